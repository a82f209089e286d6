/*
 * Builds the member card from a named form and fills its widgets from one member record. The same
 * card is reused for each member, so a picture that SetInfo does not set again stays from the one
 * shown before. Each widget is looked up by name and type, and one that the form lacks is skipped.
 */
#include "roomfeatures/tmemberinfopanel.h"

#include "core/tdatawork.h"
#include "roomfeatures/tmemberitem.h"
#include "ui/uiimage.h"

#include <QLabel>
#include <QPainter>

TMemberInfoPanel::TMemberInfoPanel(QWidget* room) : QWidget(room, Qt::ToolTip | Qt::FramelessWindowHint)
{
    BuildNamedForm(ui, QStringLiteral("panel_member"), this);
    hide();
}

void TMemberInfoPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(QColor(QStringLiteral("#D8E0E8")), 1));
    // A one-pixel outline reaches one pixel past the rectangle at the right and bottom; without
    // the adjustment those two edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TMemberInfoPanel::SetInfo(tagMemberInfo member)
{
    info = std::move(member);
    TDataWork* dfg = TDataWork::GetInstance();
    const QString install = TDataWork::GetSystemPath();
    if (auto* header = qobject_cast<UIImage*>(ui.FindWidget(QStringLiteral("image_header"))))
        header->SetImage(dfg->GetAvatarPath(info.userid));
    if (auto* name = qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("label_nickname")))) {
        // A nickname is user text, so markup in it must show as typed.
        name->setTextFormat(Qt::PlainText);
        name->setText(GetText(QStringLiteral("nickname")).replace(QLatin1String("%1"),
                                                                   QString::fromStdString(info.nickname)));
    }
    // The member's own microphone and gender, not the form's fixed pictures.
    if (auto* video = qobject_cast<UIImage*>(ui.FindWidget(QStringLiteral("image_video")))) {
        const QString mic = TMemberItem::MicIconName(info.mic);
        // An unknown microphone state has no icon name and leaves the picture as it is.
        if (!mic.isEmpty())
            video->SetImage(install + QStringLiteral("/skin/room/") + mic);
    }
    if (auto* gender = qobject_cast<UIImage*>(ui.FindWidget(QStringLiteral("image_gender"))))
        gender->SetImage(dfg->GetGenderIconPath(info.gender));
    if (auto* level = qobject_cast<UIImage*>(ui.FindWidget(QStringLiteral("image_level")))) {
        std::string file;
        level->SetImage(QString()); // never the level of the member shown before
        if (dfg->GetLevelIconFile(info.level, &file, info.role)) {
            level->SetImage(QStringLiteral("%1/skin/res_level/%2/%3")
                                .arg(install, QString::number(info.role), QString::fromStdString(file)));
            // The badges of these two roles differ in width; for other roles the widget keeps the
            // size it had.
            if (info.role == 5)
                level->setFixedSize(43, 19);
            else if (info.role == 4)
                level->setFixedSize(26, 19);
        }
    }
    show();
    raise();
}
