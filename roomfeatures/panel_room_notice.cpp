/*
 * Drives two text pages from one base class, which a Calls record tells the form, the edit, the
 * request keys and the save type. Load puts the server's text into the edit; Save posts the edit's
 * text and reports the outcome through SaveAnswered.
 */
#include "roomfeatures/panel_room_notice.h"

#include "core/httpclient.h"
#include "roomfeatures/roommgrcall.h"

#include <QJsonObject>
#include <QLineEdit>

// The base class is built before the calls member, so the form name must come from the parameter.
// The record keeps bare pointers, which string literals satisfy because they last as long as the
// program.
panel_room_text::panel_room_text(const Calls& pageCalls, QWidget* parent)
    : TPanelBase(QLatin1String(pageCalls.form), parent)
    , calls(pageCalls)
{
}

QLineEdit* panel_room_text::TextEdit() const
{
    return qobject_cast<QLineEdit*>(ui.FindWidget(QLatin1String(calls.edit)));
}

void panel_room_text::Load(int id)
{
    if (id <= 0)
        return;
    const QString uuid = RoomMgrCall::Credentials(false).value(QStringLiteral("uuid")).toString();
    RoomMgrCall::Restart(loadClient, this, calls.loadKey, HttpClient::TypeGet, QLatin1String(calls.loadKey),
                         {uuid, QString::number(id)}, QVariantMap(), [this](const RoomMgrReply& reply) {
                             QLineEdit* edit = TextEdit();
                             if (!reply.Success() || !edit)
                                 return;
                             // Data that is not an object yields an empty one here, so content is
                             // undefined and the edit keeps its text.
                             const QJsonValue content = reply.data.toObject().value(QStringLiteral("content"));
                             if (content.isString()) // missing or mistyped: kept
                                 edit->setText(content.toString());
                         });
}

void panel_room_text::Save(int id)
{
    QLineEdit* edit = TextEdit();
    if (!edit)
        return;
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("serial"), QString::number(id));
    body.insert(QStringLiteral("content"), edit->text());
    // The room id travels in the body as serial, so the address takes no arguments.
    RoomMgrCall::Start(this, calls.saveKey, calls.saveType, QLatin1String(calls.saveKey), {}, body,
                       [this](const RoomMgrReply& reply) {
                           if (!reply.Success())
                               RoomMgrUi::ShowSaveFailure(reply, this);
                           emit SaveAnswered(reply.Success());
                       });
}

panel_room_notice::panel_room_notice(QWidget* parent)
    : panel_room_text({"panel_room_notice", "textNotice", "open_room_notice_1_2_url", "open_room_notice_notice",
                       HttpClient::TypePostJson},
                      parent)
{
}

// Differs from the notice page in its record alone, which also makes the save a form post instead
// of JSON.
panel_room_greet::panel_room_greet(QWidget* parent)
    : panel_room_text({"panel_room_greet", "greetInfo", "open_room_greetings_1_2_url",
                       "open_room_greetings_greetings_url", HttpClient::TypePostForm},
                      parent)
{
}
