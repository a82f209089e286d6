// Requests the member menu, the video-link dialog and the settings send through
// the room window: kick, microphones, video links and the nickname. Each
// fills its record in the order of the request's keys; the payload is the
// connection's.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"

namespace {

MsgData MicRecord(int roomid, int userid, int runid, int index)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", userid);
    request.SetInt("runid", runid);
    request.SetInt("index", index);
    return request;
}

} // namespace

void TWndRoom::QueueRequest(int type, const MsgData& request)
{
    if (work)
        work->AddRequest(type, request);
}

void TWndRoom::Request_KickoutUserRoom(int userid)
{
    if (!MayAct())
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    if (userid == self) {
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("no_selfthis")));
        return;
    }
    tagMemberInfo own;
    dfg->GetMemberInfoById(self, own);
    if (own.admin != 0 && own.admin != 1) {
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("no_permission")));
        return;
    }
    // The member removed first, then the acting user: the order message 8 reports a kick in.
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", userid);
    request.SetInt("toid", self);
    QueueRequest(kReqKickout, request);
}

void TWndRoom::Request_UpMic(int userid, int runid, int micType)
{
    int index = 0;
    if (micType >= 1 && micType <= 3)
        index = -1; // the server picks a free public microphone
    else if (micType == 11 || micType == 12)
        index = micType;
    else
        return;
    QueueRequest(kReqMic, MicRecord(roomid, userid, runid, index));
}

void TWndRoom::Request_DownMic(int userid, int runid)
{
    QueueRequest(kReqMic, MicRecord(roomid, userid, runid, 0));
}

void TWndRoom::Request_RequestLink(int toid)
{
    if (!MayAct())
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    const int micIndex = dfg->GetSelfMicIndex();
    // Only a member on a public microphone invites a partner.
    if (toid == self || micIndex < 1 || micIndex > 3)
        return;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", self);
    request.SetInt("toid", toid);
    request.SetInt("index", micIndex);
    QueueRequest(kReqRequestLink, request);
}

void TWndRoom::Request_UserAgreeLink(int type, int srcid, int index)
{
    if (!MayAct())
        return;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", srcid);
    request.SetInt("toid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("index", index);
    request.SetInt("type", type);
    QueueRequest(kReqLinkAnswer, request);
}

void TWndRoom::Request_UpdateNickname(QString nickname)
{
    if (!MayAct())
        return;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetString("nickname", nickname.toStdString());
    QueueRequest(kReqUpdateNickname, request);
}
