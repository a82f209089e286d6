// Red packets on a room connection: decoders of messages 22, 26 and 28
// (receive thread) and the readers the room window asks (GUI thread).

#include "connection/redpacket.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"

// Turns red packet payloads into table updates and posted records. Each decoder returns without
// posting when its payload does not decode; otherwise it updates red_packets_ and then hands a
// record to PostResponse. Announcements and grabs reach the table only when their roomid matches
// this connection, but are posted either way. The readers at the end forward to the same table and
// take no lock of their own.
void WorkHandler::OnResponse_SendRedPacket(const tagMsgDataInfo& info, const char* p)
{
    MsgData record;
    if (!redpacket::DecodeAnnounce(p, info.datalen, &record))
        return;
    // The table first, so the window never sees an announced packet it cannot find.
    if (record.GetInt("roomid") == RoomId()) {
        RedPacketInfo packet;
        packet.token = record.GetInt("token");
        packet.roomid = record.GetInt("roomid");
        packet.userid = record.GetInt("userid");
        packet.nickname = record.GetString("nickname");
        red_packets_.Announce(packet);
    }
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_RobRedPacket(const tagMsgDataInfo& info, const char* p)
{
    MsgData record;
    if (!redpacket::DecodeGrab(p, info.datalen, &record))
        return;
    // For example, 3000000000 reads as -1294967296 in an int; the cast back to uint32_t logs the
    // original number. Returning here skips both the table and the post.
    if (record.GetInt("total") < 0) { // an unsigned amount past an int
        drops_.Dropped(info.mainid, info.datalen, "grabbed amount " + std::to_string(uint32_t(record.GetInt("total")))
                                                      + " refused");
        return;
    }
    if (record.GetInt("roomid") == RoomId()) {
        const int local = TDataWork::GetInstance()->GetUserId();
        RedPacketRobber grab;
        grab.roomid = record.GetInt("roomid");
        grab.userid = record.GetInt("userid");
        grab.amount = record.GetInt("total");
        grab.SetNickname(record.GetString("nickname"));
        red_packets_.Grab(record.GetInt("token"), local, grab);
    }
    PostResponse(info.mainid, std::move(record));
}

// Decodes the whole list before changing anything, so a single negative amount refuses all of it.
// The posted record carries only token and userid; the robbers themselves are read from the table
// through GetRedPacketRobbers.
void WorkHandler::OnResponse_ListRedPacket(const tagMsgDataInfo& info, const char* p)
{
    CLogger* log = CLogger::GetInstance();
    redpacket::ListHeader header;
    std::vector<RedPacketRobber> robbers;
    int stop = -1;
    if (!redpacket::DecodeList(p, info.datalen, &header, &robbers, &stop))
        return;
    for (const RedPacketRobber& robber : robbers) {
        if (robber.amount < 0) {
            drops_.Dropped(info.mainid, info.datalen, "grabbed amount " + std::to_string(uint32_t(robber.amount))
                                                          + " refused");
            return;
        }
    }
    red_packets_.MarkRobbed(header.token);
    // stop keeps its initial -1 unless decoding sets an offset. An offset is only logged here, and
    // the robbers decoded so far are still used.
    if (stop >= 0)
        log->LogInfo("%s invalid payload mainid:%d datalen:%d offset:%d required:%d",
                     "WorkHandler::OnResponse_ListRedPacket", info.mainid, info.datalen, stop,
                     RedPacketRobber::kWireSize);
    // A zero token keeps the robbers out of the table, but the member update and the post below
    // still happen.
    if (header.token == 0) {
        log->Log(LogLevel::Error, "token is fail");
    } else {
        red_packets_.SetRobbers(header.token, std::move(robbers));
        log->Log(LogLevel::Error, "token:%d list ", header.token);
    }
    MsgData record;
    record.SetInt("token", header.token);
    record.SetInt("userid", header.userid);
    // The lambda holds header by reference, so it must have run before this method returns.
    TDataWork::GetInstance()->ModifyMember(header.userid, [&header](tagMemberInfo& m) {
        m.role = header.role;
        m.level = header.level;
        m.nickname = header.nickname;
    });
    PostResponse(info.mainid, std::move(record));
}

bool WorkHandler::HasRobbedRedPacket(int token) const
{
    return red_packets_.HasRobbed(token);
}

bool WorkHandler::GetRedPacket(int token, RedPacketInfo* out) const
{
    return red_packets_.Get(token, out);
}

int WorkHandler::GetRedPacketRobbers(int token, std::vector<RedPacketRobber>* out) const
{
    return red_packets_.GetRobbers(token, out);
}
