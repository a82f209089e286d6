// The room window's notice and speaker composer and the requests it sends.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/tdialog_message.h"

namespace {
// The text field of requests 9 to 11 carries this many bytes before its end mark.
constexpr int kWireTextBytes = 1023;
} // namespace

void TWndRoom::ShowMessageDialog(int type)
{
    if (!messageDialog)
        messageDialog = new TDialog_Message(type, this);
    messageDialog->SetMode(type);
}

bool TWndRoom::TextFits(const QString& text)
{
    if (text.toUtf8().size() > kWireTextBytes) {
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("text_too_long")));
        return false;
    }
    return true;
}

bool TWndRoom::Request_RoomNotify(int, QString text, int mode)
{
    if (!TextFits(text))
        return false;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("itype", mode);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetString("text", text.toStdString());
    return UserRequest(mode == 1 ? kReqRoomNotify : kReqRoomSpeak, request);
}
