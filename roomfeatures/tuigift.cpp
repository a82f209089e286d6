#include "roomfeatures/tuigift.h"

#include <QLabel>
#include <QVBoxLayout>

TUIGift::TUIGift(QWidget* room) : QWidget(room), recipient(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    recipient->setTextFormat(Qt::PlainText);
    layout->addWidget(recipient);
    layout->addStretch();
}

void TUIGift::AddCategoryButton(int, const QString& name)
{
    categories.append(name);
}

void TUIGift::SetGiveTo(int userid, const QString& name)
{
    giveToId = userid;
    recipient->setText(name);
}

void TUIGift::RemoveGiveTo(int userid)
{
    if (userid != giveToId)
        return;
    giveToId = 0;
    recipient->clear();
}

void TUIGift::UpdateSkin()
{
    update();
}
