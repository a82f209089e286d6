// Requests the room window sends from the chat input.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/htmlsanitizer.h"
#include "room/roomlog.h"

#include <QDebug>
#include <QCheckBox>
#include <QTextEdit>

// Turns the chat input into one chat request and hands it to UserRequest. The text is encoded and
// sanitized first, so the emptiness and size checks measure exactly what is sent: 400 characters
// of three UTF-8 bytes make 1200 bytes, over the 1023 TextFits allows. The target checks run
// inside the callback given to UserRequest. The input is cleared only after they pass; every
// earlier return leaves the text for another try.
void TWndRoom::Request_SendMsg()
{
    if (!CheckRight(1))
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    const int target = GetChatTargetText().toInt();
    // Emoticon pictures become codes; what leaves stays inside the allow-list
    // every receiver applies.
    const QString line = SanitizeChatHtml(dfg->HtmlToEmoticons(ComposeInputHtml()));
    if (line.trimmed().isEmpty())
        return;
    if (!TextFits(line))
        return; // the input keeps the text
    const int self = dfg->GetUserId();
    const auto* whisper = qobject_cast<QCheckBox*>(form.FindWidget(QStringLiteral("check_private")));
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", self);
    request.SetInt("toid", target);
    request.SetInt("bPrivate", whisper && whisper->isChecked() ? 1 : 0);
    request.SetInt("itype", 0);
    request.SetString("text", line.toStdString());
    // Set by the callback alone, so it stays false if UserRequest never reaches it, a check fails,
    // or there is no connection worker.
    bool queued = false;
    UserRequest(kReqChatMsg, request, [&] {
        if (!IsUserInRoom(target)) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("user_not_in_room")));
            return false;
        }
        if (target == self) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("notselfmessage")));
            return false;
        }
        queued = work != nullptr;
        return true;
    });
    if (!queued)
        return; // the input keeps the text
    qCDebug(lcRoomChat).noquote() << "Request_SendMsg text_tm: " << line;
    if (chatInput)
        chatInput->clear();
    ApplyInputFont();
}
