/*
 * Moves the room's settings between the form's controls and the server. Loading sends two
 * requests, detail and preferences, whose answers fill separate groups of controls. SaveInfo sends
 * two posts and has SaveDone count their answers, so that SaveAnswered goes out once with the
 * combined result. Controls are found by name, and each use allows for one the form does not have.
 */
#include "roomfeatures/panel_room_info.h"

#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "roomfeatures/roommgrcall.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>

namespace {

// The form's edits are named roomViceEdit1 to roomViceEdit8, so loops over them count from 1.
constexpr int kViceOwners = 8;

// The position here is the gift_scroll_mode value exchanged with the server: checkGiftScroll10
// stands at index 2 and is sent as 2. Reordering the names would change the meaning of saved
// modes.
const char* const kGiftBoxes[4] = {"checkGiftNoScroll", "checkGiftScroll1", "checkGiftScroll10", "checkGiftScroll50"};

// A whole number sent as JSON, as decimal text; empty when it is not one.
QString Decimal(const QJsonValue& value)
{
    if (!value.isDouble())
        return QString();
    // Going through qint64 keeps long ids in plain digits: QString::number on the double itself
    // would turn 12345678 into 1.23457e+07.
    return QString::number(static_cast<qint64>(value.toDouble()));
}

} // namespace

panel_room_info::panel_room_info(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_room_info"), parent)
{
    for (int i = 0; i < 4; ++i) {
        giftBoxes[i] = qobject_cast<QCheckBox*>(ui.FindWidget(QLatin1String(kGiftBoxes[i])));
        if (!giftBoxes[i])
            continue;
        // Exclusive like radio buttons, yet all four may be left unchecked.
        connect(giftBoxes[i], &QCheckBox::toggled, this, [this, i](bool checked) {
            // Unchecking a box below fires its own toggled(false), which must end here. Without
            // this return, that box would in turn uncheck the one just chosen.
            if (!checked)
                return;
            for (int k = 0; k < 4; ++k) {
                if (k != i && giftBoxes[k])
                    giftBoxes[k]->setChecked(false);
            }
        });
    }
    forbidPublic = qobject_cast<QCheckBox*>(ui.FindWidget(QStringLiteral("checkChatForbidPublic")));
    forbidPrivate = qobject_cast<QCheckBox*>(ui.FindWidget(QStringLiteral("checkChatForbidPrivate")));
    forbidNotice = qobject_cast<QCheckBox*>(ui.FindWidget(QStringLiteral("checkChatForbidTemp")));
    closeRoom = qobject_cast<QCheckBox*>(ui.FindWidget(QStringLiteral("checkChatCloseRoom")));
    // This page neither loads nor saves these two settings, so their boxes are not offered.
    for (const char* hidden : {"checkChatToVip", "checkChatCloseFlim"}) {
        if (auto* box = qobject_cast<QWidget*>(ui.FindWidget(QLatin1String(hidden))))
            box->hide();
    }
}

QLineEdit* panel_room_info::Edit(const QString& name) const
{
    return qobject_cast<QLineEdit*>(ui.FindWidget(name));
}

QString panel_room_info::EditText(const QString& name) const
{
    // An edit the form lacks reads as empty text, so callers need no null check.
    QLineEdit* edit = Edit(name);
    return edit ? edit->text() : QString();
}

void panel_room_info::LoadDetail(int id)
{
    if (id <= 0)
        return;
    RoomMgrCall::Restart(detailClient, this, "room detail", HttpClient::TypeGet,
                         QStringLiteral("open_room_wnd_detail_1_url"), {QString::number(id)}, QVariantMap(),
                         [this](const RoomMgrReply& reply) { OnDetail(reply); });
    // Sent without waiting for the detail answer. The two answers may come in either order because
    // they fill different controls.
    LoadPreferences(id);
}

void panel_room_info::LoadPreferences(int id)
{
    if (id <= 0)
        return;
    RoomMgrCall::Restart(preferencesClient, this, "room preferences", HttpClient::TypeGet,
                         QStringLiteral("open_room_wnd_preferences_1_url"), {QString::number(id)}, QVariantMap(),
                         [this](const RoomMgrReply& reply) { OnPreferences(reply); });
}

void panel_room_info::OnDetail(const RoomMgrReply& reply)
{
    if (!reply.Success() || !reply.data.isObject()) {
        // The edits would otherwise pass for the room's data.
        RoomMgrUi::ShowLoadFailure(reply, this);
        return;
    }
    const QJsonObject data = reply.data.toObject();
    // A field that is missing or of another type leaves its control as it is.
    const QJsonValue name = data.value(QStringLiteral("name"));
    if (name.isString() && Edit(QStringLiteral("roomNameEdit")))
        Edit(QStringLiteral("roomNameEdit"))->setText(name.toString());
    const QJsonValue owner = data.value(QStringLiteral("owner"));
    if (owner.isDouble() && Edit(QStringLiteral("roomOwnerEdit")))
        Edit(QStringLiteral("roomOwnerEdit"))->setText(Decimal(owner));
    const QJsonValue subOwners = data.value(QStringLiteral("sub_owners"));
    if (subOwners.isArray()) {
        const QJsonArray ids = subOwners.toArray();
        // With ids [501, 502], edits 1 and 2 get those numbers and edits 3 to 8 are cleared, so no
        // vice owner of a room shown before remains. An entry that is not a number leaves its edit
        // alone, and entries past the eighth are ignored.
        for (int k = 1; k <= kViceOwners; ++k) {
            QLineEdit* edit = Edit(QStringLiteral("roomViceEdit%1").arg(k));
            // The size test comes first, so ids.at() is reached just for positions the array has.
            if (edit && (k > ids.size() || ids.at(k - 1).isDouble()))
                edit->setText(k <= ids.size() ? Decimal(ids.at(k - 1)) : QString());
        }
    }
    const QJsonValue thumb = data.value(QStringLiteral("thumb"));
    // A missing thumb is passed on as an empty address, which tells the receiver that the room has
    // none; a value of another type sends no signal.
    if (thumb.isString() || thumb.isUndefined())
        emit NotifyUpdateRoomThumb(thumb.toString());
}

void panel_room_info::SetChecked(QCheckBox* box, const QJsonValue& value)
{
    if (box && value.isBool())
        box->setChecked(value.toBool());
}

void panel_room_info::OnPreferences(const RoomMgrReply& reply)
{
    if (!reply.Success() || !reply.data.isObject())
        return;
    const QJsonObject data = reply.data.toObject();
    const QJsonValue mode = data.value(QStringLiteral("gift_scroll_mode"));
    if (mode.isDouble()) {
        // A fraction becomes -1 here. That, like any number outside 0 to 3, matches no box and
        // leaves all four unchecked.
        const int wanted = mode.toInt(-1);
        for (int k = 0; k < 4; ++k) {
            if (giftBoxes[k])
                giftBoxes[k]->setChecked(k == wanted);
        }
    }
    SetChecked(forbidPublic, data.value(QStringLiteral("forbid_public_chat")));
    SetChecked(forbidPrivate, data.value(QStringLiteral("forbid_private_chat")));
    SetChecked(forbidNotice, data.value(QStringLiteral("forbid_notice")));
    SetChecked(closeRoom, data.value(QStringLiteral("room_closed")));
}

bool panel_room_info::SaveInfo(int id)
{
    const QString password = EditText(QStringLiteral("roomPwdEdit"));
    const QString confirm = EditText(QStringLiteral("roomPwdConfirmEdit"));
    // A typo must not set a password nobody knows.
    if (password != confirm) {
        RoomMgrUi::ShowBox(RoomMgrUi::BoxKind::Critical, this, GetText(QStringLiteral("msgbox_title_tips")),
                           GetText(QStringLiteral("two_pwd_not_equal")));
        return false;
    }
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("name"), EditText(QStringLiteral("roomNameEdit")));
    // Always sent, empty when both edits are: the server keeps the password then.
    body.insert(QStringLiteral("room_password"), confirm);
    body.insert(QStringLiteral("owner"), EditText(QStringLiteral("roomOwnerEdit")));
    QStringList subOwners;
    for (int k = 1; k <= kViceOwners; ++k)
        subOwners << EditText(QStringLiteral("roomViceEdit%1").arg(k));
    // Sends eight texts, one per edit in order, with empty ones for edits left blank.
    body.insert(QStringLiteral("sub_owners"), subOwners);
    RoomMgrCall::Start(this, "room save", HttpClient::TypePostJson, QStringLiteral("open_room_wnd_edit_1_url"),
                       {QString::number(id)}, body, [this](const RoomMgrReply& reply) { OnSaved(reply); });
    // Two answers are awaited, that of the post above and that of the preferences post below.
    // savesOk starts true so that either failure can turn it false.
    savesPending = 2;
    savesOk = true;
    SavePreferences(id);
    return true;
}

// Folds one answer into the running save. If the first of two fails, savesOk turns false and
// savesPending goes from 2 to 1; a success after it leaves savesOk false, the count reaches 0 and
// SaveAnswered(false) is emitted.
void panel_room_info::SaveDone(bool success)
{
    if (savesPending <= 0)
        return; // a save of the preferences alone
    savesOk = savesOk && success;
    if (--savesPending == 0)
        emit SaveAnswered(savesOk);
}

void panel_room_info::OnSaved(const RoomMgrReply& reply)
{
    const bool success = reply.Success();
    // A password the server refused is not the room's: the boxes, which hide
    // their text, must not keep it for the next save. After a transfer failure
    // it stays, to be sent again.
    if (reply.ok && !success) {
        // Both edits are cleared together, so they still match and the next SaveInfo passes its
        // comparison.
        for (const char* name : {"roomPwdEdit", "roomPwdConfirmEdit"}) {
            if (QLineEdit* edit = Edit(QLatin1String(name)))
                edit->clear();
        }
    }
    const QString text = QStringLiteral("房间信息保存%1:%2")
                             .arg(success ? QStringLiteral("成功") : QStringLiteral("失败"),
                                  success ? reply.msg : reply.Reason());
    // Answered before the box, whose own event loop may outlast this page.
    SaveDone(success);
    RoomMgrUi::ShowBox(success ? RoomMgrUi::BoxKind::Information : RoomMgrUi::BoxKind::Critical, this,
                       QStringLiteral("提示"), text);
}

int panel_room_info::GiftScrollMode() const
{
    for (int k = 0; k < 4; ++k) {
        if (giftBoxes[k] && giftBoxes[k]->isChecked())
            return k;
    }
    // No checked box gives the same value as the first box, so the server is told 0 in both cases.
    return 0;
}

// Runs as the second half of SaveInfo or by itself. Both ways end in SaveDone, which counts the
// answer just when SaveInfo has set savesPending.
void panel_room_info::SavePreferences(int id)
{
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("gift_scroll_mode"), GiftScrollMode());
    // A box the form lacks is sent as false, like an unchecked one.
    body.insert(QStringLiteral("forbid_public_chat"), forbidPublic && forbidPublic->isChecked());
    body.insert(QStringLiteral("forbid_private_chat"), forbidPrivate && forbidPrivate->isChecked());
    body.insert(QStringLiteral("forbid_notice"), forbidNotice && forbidNotice->isChecked());
    body.insert(QStringLiteral("room_closed"), closeRoom && closeRoom->isChecked());
    RoomMgrCall::Start(this, "room preferences save", HttpClient::TypePostJson,
                       QStringLiteral("open_room_wnd_preferences_1_url"), {QString::number(id)}, body,
                       [this](const RoomMgrReply& reply) {
                           if (!reply.Success())
                               RoomMgrUi::ShowSaveFailure(reply, this);
                           SaveDone(reply.Success());
                       });
}
