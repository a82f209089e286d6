// Request 34: the own nickname changed on the profile page.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"

void TWndRoom::Request_UpdateNickname(QString nickname)
{
    if (!work)
        return;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetString("nickname", nickname.toStdString());
    work->AddRequest(kReqUpdateNickname, request);
}
