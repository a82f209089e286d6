// The chat tool bar and bottom bar of the room: the emoticon picker of the
// chat input, colour words, dice, the volume slider and the tool-bar pages.

#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "room/chatlines.h"
#include "room/temojiwidget.h"
#include "room/tspeakslider.h"
#include "ui/dialog_web.h"
#include "ui/uiselectbutton.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QUrl>

#include <random>

namespace {

// Serves the room's tool bar: it opens the emoticon picker, the flower menu, the volume slider and
// the web pages, and sends dice and flowers as chat requests. A page button goes from
// OpenToolPage() to its row in kToolPages, then to ToolPageUrl() for the address, so a new page
// needs an entry in both. Flowers and dice fill the same chat message fields and leave through
// UserRequest(). The picker, the slider and the page dialogs are made on first use and kept in the
// room for the next time.
QString Encoded(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

// The pages of the tool bars: button, title key, size (0: the user's own).
const struct ToolPageRow {
    const char* button;
    const char* title;
    // With a width of 0 OpenToolPage() does not resize the dialog, and the height is not read
    // either.
    int width;
    int height;
} kToolPages[] = {
    {"btn_recharge", "recharge", 830, 720},
    {"btn_chat_rank", "ranking", 550, 600},
    {"btn_chat_car", "mall", 610, 720},
    {"btn_chat_game", "game", 0, 0},
    {"btn_chat_shopping", "game", 728, 664},
};

// The result points into the static table, so it stays valid and must not be deleted. Null tells
// the caller that the button opens no page.
const ToolPageRow* FindToolPage(const QString& button)
{
    for (const ToolPageRow& row : kToolPages) {
        if (button == QLatin1String(row.button))
            return &row;
    }
    return nullptr;
}

} // namespace

void TUIRoom::ShowEmojiPicker(QWidget* button)
{
    auto* tool = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_tool")));
    if (!tool || !button)
        return;
    if (!emojiPicker)
        emojiPicker = new TEmojiWidget(chatInput);
    const QPoint g = mapToGlobal(tool->pos());
    const auto* center = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("centerpanel")));
    const auto* web = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("room_web_panel")));
    // Without the web panel the empty rectangle has top and height 0, so the picker is placed from
    // the tool bar's position alone.
    const QRect panel = web ? web->geometry() : QRect();
    const int left = button->x() + (center ? center->x() : 0) + g.x() - 200;
    // The 300 taken off is the picker's height, which makes its bottom edge land on the sum of the
    // other terms.
    const int top = panel.top() + panel.height() + g.y() - 300;
    emojiPicker->setGeometry(left, top, 520, 300);
    emojiPicker->show();
    emojiPicker->setFocus();
}

void TUIRoom::ShowFlowerMenu(QWidget* button)
{
    if (!button)
        return;
    auto* menu = new QMenu(button);
    // popup() returns at once, so the menu has to outlive this call. It deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TextPair& item : TDataWork::GetInstance()->GetTextGroup(QStringLiteral("chat_flower"))) {
        QAction* action = menu->addAction(item.second);
        action->setObjectName(item.first);
        const QString key = item.first;
        connect(action, &QAction::triggered, this, [this, key] { SendFlower(key); });
    }
    // The menu's bottom meets the button's top.
    const QPoint corner = button->mapToGlobal(QPoint(0, 0));
    // With the button's top at 700 and a menu 120 high, the menu starts at 580.
    menu->popup(QPoint(corner.x() - 10, corner.y() - menu->sizeHint().height()));
}

void TUIRoom::SendFlower(QString key)
{
    // A target text that is not a number becomes 0, and 0 skips the check for presence in the room
    // below.
    const int target = GetChatTargetText().toInt();
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("toid", target);
    request.SetInt("bPrivate", 0);
    request.SetInt("banonymous", 0);
    request.SetInt("itype", 13);
    request.SetString("text", (key + QStringLiteral(".gif")).toStdString());
    // The check captures by reference, so it can be used only while this call is running.
    // Returning false comes with a tip in the private pane.
    UserRequest(kReqChatMsg, request, [&] {
        if (target != 0 && !IsUserInRoom(target)) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("user_not_in_room")));
            return false;
        }
        return true;
    });
}

void TUIRoom::SendDice()
{
    // Two rolls, each from a fresh generator seeded by the system.
    auto roll = [] {
        std::random_device device;
        std::mt19937 generator(device());
        // Both ends are included, so a roll is 1 to 6.
        return std::uniform_int_distribution<int>(1, 6)(generator);
    };
    const int first = roll();
    const int second = roll();
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("toid", 0);
    request.SetInt("bPrivate", 0);
    request.SetInt("banonymous", 0);
    request.SetInt("itype", 12);
    // Rolls of 3 and 5 are sent as "3,5".
    request.SetString("text", QStringLiteral("%1,%2").arg(first).arg(second).toStdString());
    UserRequest(kReqChatMsg, request);
}

void TUIRoom::ShowSpeakSlider(QWidget* button)
{
    if (!speakSlider) {
        // Made without a parent, the slider is a window of its own, which is why it is placed in
        // screen coordinates below.
        speakSlider = new TSpeakSlider;
        // Connected only now, so the slider's starting 100 is not sent.
        connect(speakSlider, &TSpeakSlider::valueChanged, CAVZego::GetInstance(), &CAVZego::SetAllPlayVolume);
    }
    if (button) {
        const QPoint corner = button->mapToGlobal(QPoint(0, 0));
        // The slider is 110 high and starts 110 above the button, so it ends at the button's top
        // edge.
        speakSlider->setGeometry(corner.x() + 8, corner.y() - 110, 18, 110);
    }
    speakSlider->show();
    speakSlider->setFocus();
    // A button of another type, or none, still shows the slider but leaves the muting unchanged.
    if (auto* speak = qobject_cast<UISelectButton*>(button)) {
        qDebug() << "OnBtnSpeak = " << speak->IsSelected();
        speakerMuted = speak->IsSelected();
        CAVZego::GetInstance()->MuteAllPlayAudio(speakerMuted);
    }
}

QString TUIRoom::ToolPageUrl(const QString& button) const
{
    TDataWork* dfg = TDataWork::GetInstance();
    const tagMemberInfo self = dfg->GetSelf();
    const QString uuid = Encoded(self.uuid);
    const QString password = Encoded(self.mw_pwd);
    const QString room = QString::number(roomid);
    // For the first three pages the configured address is only the first part of a fixed pattern.
    // For the two game pages the configured text is itself the whole template.
    if (button == QLatin1String("btn_recharge"))
        return FillTemplateText(QStringLiteral("%1/%2?room=%3"), {GetConfig(QStringLiteral("recharge_url")), uuid, room});
    if (button == QLatin1String("btn_chat_rank"))
        return FillTemplateText(QStringLiteral("%1/%2/%3"), {GetConfig(QStringLiteral("ranking_url")), uuid, room});
    if (button == QLatin1String("btn_chat_car"))
        return FillTemplateText(QStringLiteral("%1/%2?passwd=%3"), {GetConfig(QStringLiteral("car_url")), uuid, password});
    if (button == QLatin1String("btn_chat_game")) {
        tagMemberInfo listed;
        // The uuid comes from the member list here, not from the user's own record as above, and
        // is empty while the user is not listed.
        const QString listedUuid =
            dfg->GetMemberInfoById(dfg->GetUserId(), listed) ? Encoded(listed.uuid) : QString();
        return FillTemplateText(GetConfig(QStringLiteral("gamer1_url")), {listedUuid, password});
    }
    if (button == QLatin1String("btn_chat_shopping"))
        return FillTemplateText(GetConfig(QStringLiteral("gamer2_url")), {QString::number(dfg->GetUserId()), password});
    return QString();
}

bool TUIRoom::OpenToolPage(const QString& button)
{
    const ToolPageRow* row = FindToolPage(button);
    if (!row)
        return false;
    // A reference into the map, so the new dialog assigned below is kept for the next click. It is
    // taken after the row test, so that unknown buttons add no entries.
    dialog_web*& page = toolPages[button];
    if (!page)
        page = new dialog_web(GetText(QLatin1String(row->title)), this);
    if (row->width > 0)
        page->resize(row->width, row->height);
    // The address is built anew at each click, so a kept dialog follows the present room and user
    // data.
    page->OpenUrl(ToolPageUrl(button));
    return true;
}
