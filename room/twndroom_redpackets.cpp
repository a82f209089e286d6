// The room window's red packets: sending and grabbing (requests 22 and 26)
// and the events of a packet sent (22), grabbed (26) and its results (28).

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/giftlines.h"

// Builds the red packet requests with the room and the own user id, and shows the events as
// private chat lines or as the packet itself. The requests return what UserRequest says; the
// handlers do nothing when their record cannot be taken.
bool TWndRoom::Request_SendRedPacket(int total, int quantity, int isall)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("total", total);
    request.SetInt("quantity", quantity);
    // Any nonzero value goes out as 1, so 5 is sent as 1.
    request.SetInt("isall", isall ? 1 : 0);
    return UserRequest(kReqSendRedPacket, request);
}

bool TWndRoom::Request_RobRedPacket(int token)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("token", token);
    return UserRequest(kReqRobRedPacket, request);
}

void TWndRoom::Response_SendRedpacket(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const QString line = RedPacketSentLine(record, ChatEnv::Current(roomid));
    // An empty line means there is nothing to say, and no blank entry is added.
    if (!line.isEmpty())
        AppendMsg(ChatPane::Private, line);
}

void TWndRoom::Response_RobRedPacket(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    AppendMsg(ChatPane::Private, RedPacketGrabbedLine(record, ChatEnv::Current(roomid)));
}

void TWndRoom::Response_ListRedPacket(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    // Results add no chat line; the user and token pick the packet to open.
    OpenRedPacket(record.GetInt("userid"), record.GetInt("token"));
}
