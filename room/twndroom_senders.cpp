// Requests the member menu, the video-link dialog and the settings send through
// the room window: kick, microphones, video links and the nickname. Each
// fills its record in the order of the request's keys; the payload is the
// connection's.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "room/micindex.h"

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

void TWndRoom::SendOwnMicRequest(int index)
{
    if (!work || !work->IsNetUp()) {
        // It would be lost with the link: the next square decides again.
        CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=OWN_MIC_REQUEST_HELD roomid:%d index:%d reason=link_down", roomid, index);
        return;
    }
    const MsgData request = MicRecord(roomid, TDataWork::GetInstance()->GetUserId(), 0, index);
    QueueRequest(kReqMic, request);
    NoteAnswerable(kReqMic, request);
    if (index == 0)
        OwnLeaveSent();
}

void TWndRoom::Request_KickoutUserRoom(int userid)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    // The member removed first, then the acting user: the order message 8 reports a kick in.
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", userid);
    request.SetInt("toid", self);
    UserRequest(kReqKickout, request, [&] {
        if (userid == self) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("no_selfthis")));
            return false;
        }
        tagMemberInfo own;
        dfg->GetMemberInfoById(self, own);
        if (own.admin != 0 && own.admin != 1) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("no_permission")));
            return false;
        }
        return true;
    });
}

void TWndRoom::Request_UpMic(int userid, int runid, int micType)
{
    int index = 0;
    if (mic::IsPublic(micType))
        index = mic::kAnyPublic; // the server picks a free public microphone
    else if (mic::IsPrivateKind(micType))
        index = micType;
    else
        return;
    UserRequest(kReqMic, MicRecord(roomid, userid, runid, index));
}

void TWndRoom::Request_DownMic(int userid, int runid)
{
    UserRequest(kReqMic, MicRecord(roomid, userid, runid, 0));
}

void TWndRoom::Request_RequestLink(int toid)
{
    const int self = TDataWork::GetInstance()->GetUserId();
    const int micIndex = ownMic.Granted();
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", self);
    request.SetInt("toid", toid);
    request.SetInt("index", micIndex);
    // Only a member on a public microphone of this room invites a partner.
    UserRequest(kReqRequestLink, request, [&] {
        return toid != self && mic::IsPublic(micIndex);
    });
}

bool TWndRoom::Request_UserAgreeLink(int type, int srcid, int index, bool automatic)
{
    // A refusal the user never gave is not said as refused.
    if (automatic && !NetRefusal().isEmpty())
        return true;
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", srcid);
    request.SetInt("toid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("index", index);
    request.SetInt("type", type);
    return UserRequest(kReqLinkAnswer, request);
}

void TWndRoom::Request_UpdateNickname(QString nickname)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetString("nickname", nickname.toStdString());
    UserRequest(kReqUpdateNickname, request);
}
