#include "roomfeatures/tmemberinfopanel.h"

#include <QLabel>
#include <QVBoxLayout>

TMemberInfoPanel::TMemberInfoPanel(QWidget* parent) : QWidget(parent), text(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    hide();
}

void TMemberInfoPanel::SetInfo(tagMemberInfo info)
{
    text->setText(QStringLiteral("%1(%2)").arg(QString::fromStdString(info.nickname), QString::number(info.userid)));
    show();
    raise();
}
