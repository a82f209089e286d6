// What the member list and its menu ask of the room window (RoomActions), and
// the events that only re-sort or repaint the list: siege titles (29) and a
// member's nickname, role or level (34).

#include "room/twndroom.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "roomfeatures/tuimember.h"

void TWndRoom::Member_SetChatTarget(int userid, QString name)
{
    SetChatTarget(userid, std::move(name), false);
}

void TWndRoom::Member_Refuse(QString textKey)
{
    AppendMsg(ChatPane::Private, TipLine(textKey));
}

void TWndRoom::Member_OpenPrivateVideo(int userid, int micType)
{
    OpenPrivateVideo(userid, micType);
}

void TWndRoom::Member_RequestLink(int toid)
{
    Request_RequestLink(toid);
}

void TWndRoom::Member_Kickout(int userid)
{
    Request_KickoutUserRoom(userid);
}

void TWndRoom::Member_AddManager(int userid)
{
    AddManager(userid);
}

void TWndRoom::Member_AddBlacklist(int userid)
{
    AddBlacklist(userid);
}

void TWndRoom::Member_UpMic(int userid, int runid, int micType)
{
    Request_UpMic(userid, runid, micType);
}

// The member menu puts other members off; the own microphone is left
// through the microphone menu (Request_Mic).
void TWndRoom::Member_DownMic(int userid, int runid)
{
    Request_DownMic(userid, runid);
}

void TWndRoom::Response_UpdateSiege(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    if (memberPanel)
        memberPanel->Resort(record.GetInt("king"), record.GetInt("queen"));
}

void TWndRoom::Response_UpdateLevel(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int userid = record.GetInt("userid");
    // The decoder stored the change in the app context; role and level come from there.
    tagMemberInfo member;
    const bool known = TDataWork::GetInstance()->GetMemberInfoById(userid, member);
    CLogger::GetInstance()->LogInfo("[MEMBER_LEVEL] event=ROOM_LEVEL_UPDATE roomid:%d userid:%d role:%d level:%d",
                                    roomid, userid, member.role, member.level);
    if (known && memberPanel)
        memberPanel->UpdateMember(userid);
    if (known)
        RenameMember(userid, QString::fromStdString(member.nickname));
    else if (userid == TDataWork::GetInstance()->GetUserId())
        RenameMember(userid, TDataWork::GetInstance()->GetNickname());
}
