// The request side of a connection: the one table of request types and the
// builders that read a request record's keys and send its payload.

#include "connection/messagesender.h"
#include "connection/payloadwriter.h"
#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "core/helpers.h"
#include "core/logger.h"

#include <chrono>
#include <thread>

namespace {

// One row ties a request type to the member function that sends it, so ProcessRequest can dispatch
// without a switch. Every builder shares this signature: it gets the type, reads its values from
// the record by key, and returns an int result. A new request needs a builder of this shape and a
// row in the table.
struct RequestRow {
    int type;
    const char* name;
    int (WorkHandler::*build)(int type, const MsgData& data);
};

const RequestRow kRequests[] = {
    { kReqHello, "hello", &WorkHandler::BuildHello },
    { kReqLogin, "login", &WorkHandler::BuildLogin },
    { kReqJoinRoom, "join room", &WorkHandler::BuildJoinRoom },
    { kReqKickout, "kick out", &WorkHandler::BuildKickout },
    { kReqChatMsg, "chat message", &WorkHandler::BuildChatMsg },
    { kReqRoomNotify, "room notice", &WorkHandler::BuildRoomNotify },
    { kReqRoomSpeak, "speaker message", &WorkHandler::BuildRoomSpeak },
    { kReqTradeGift, "gift", &WorkHandler::BuildTradeGift },
    { kReqMic, "microphone", &WorkHandler::BuildMicRequest },
    { kReqKeepAlive, "keep-alive", &WorkHandler::BuildKeepAlive },
    { kReqExitRoom, "exit room", &WorkHandler::BuildExitRoom },
    { kReqRequestLink, "video-link request", &WorkHandler::BuildRequestLink },
    { kReqLinkAnswer, "video-link answer", &WorkHandler::BuildLinkAnswer },
    { kReqSendRedPacket, "send red packet", &WorkHandler::BuildSendRedPacket },
    { kReqRobRedPacket, "grab red packet", &WorkHandler::BuildRobRedPacket },
    { kReqForwardMessage, "forward message", &WorkHandler::BuildForwardMessage },
    { kReqGroupGift, "group gift", &WorkHandler::BuildGroupGift },
    { kReqUpdateNickname, "change nickname", &WorkHandler::BuildUpdateNickname },
    { kReqZegoToken, "media token", &WorkHandler::BuildZegoToken },
};

// Scans the table from the top, so the first row with a matching type wins. Returns null for a
// type without a row, which ProcessRequest drops silently.
const RequestRow* FindRequest(int type)
{
    for (const RequestRow& row : kRequests) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

CLogger* Log()
{
    return CLogger::GetInstance();
}

} // namespace

// Takes one queued request, finds its row and runs the builder on this thread. The builder's
// result is not passed on: each path returns 0.
int WorkHandler::ProcessRequest(int slot)
{
    MsgSlot request;
    // Take empties the slot, so a request is never sent twice.
    if (!requests_.Take(slot, &request)) {
        Log()->LogInfo("request slot:%d was overwritten before it was sent", slot);
        return 0;
    }
    const RequestRow* row = FindRequest(request.kind);
    if (!row)
        return 0;
    // This check is what lets most builders use Sender() without testing it. kReqZegoToken is let
    // through because BuildZegoToken tests for null itself and logs its own error.
    if (!Sender() && request.kind != kReqZegoToken) {
        // Not started yet: the frame writer's own line for a send without a socket.
        Log()->LogInfo("send msgid :%d result:%d", request.kind, -1);
        return 0;
    }
    (this->*row->build)(request.kind, request.data);
    // Runs after the builder, whatever it returned, so the exit request is handed over before the
    // socket closes.
    if (request.kind == kReqExitRoom)
        StopAfterExit(request.data);
    return 0;
}

// Blocks the calling thread for kExitCloseDelayMs between handing over the exit request and
// closing, so no other request is handled on this thread meanwhile.
void WorkHandler::StopAfterExit(const MsgData& data)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitCloseDelayMs));
    Log()->LogInfo("[VIDEO_TRACE] event=BUSINESS_SOCKET_CLOSE_BEGIN roomid:%d userid:%d work_type:%d "
                   "reconnect:%d client:%p",
                   data.GetInt("roomid"), data.GetInt("userid"), work_type, int(auto_reconnect.load()),
                   static_cast<void*>(Client()));
    // Without a client there is nothing to close, and receiver_ stays as it is.
    if (ClientHandler* client = Client()) {
        client->Close(-1);
        receiver_ = nullptr; // nothing more is posted for this connection
    }
}

// The check word is computed from the userid at send time, so both values must come from the same
// record.
int WorkHandler::BuildHello(int type, const MsgData& data)
{
    const int userid = data.GetInt("userid");
    return Sender()->SendMsg_Hello_Req(type, userid, data.GetInt("roomid"), HelloCheckWord(userid));
}

int WorkHandler::BuildLogin(int type, const MsgData& data)
{
    const int itype = data.GetInt("itype");
    // Only 0 and 1 are accepted; another itype returns -1 with nothing sent. The MAC and IP
    // addresses below come from this machine, not from the record.
    if (itype != 0 && itype != 1)
        return -1;
    return Sender()->SendMsg_Login_Req(type, itype, data.GetInt("userid"), data.GetString("alias"),
                                      data.GetString("pwd"), GetMacAddress(), GetLocalIp());
}

// The sender takes userid before roomid here, while most other builders pass roomid first. Both
// are ints, so a swap would compile unnoticed.
int WorkHandler::BuildJoinRoom(int type, const MsgData& data)
{
    return Sender()->SendMsg_JoinRoom_Req(type, data.GetInt("userid"), data.GetInt("roomid"),
                                         data.GetString("pwd"));
}

int WorkHandler::BuildKickout(int type, const MsgData& data)
{
    return Sender()->SendMsg_KickoutUserRoom_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                                data.GetInt("toid"));
}

// The two flags are folded differently: bPrivate counts only when it is exactly 1, banonymous when
// it is anything but 0. A value of 2 therefore sends 0 for the first and 1 for the second.
int WorkHandler::BuildChatMsg(int type, const MsgData& data)
{
    return Sender()->SendMsg_ChatMsg_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                        data.GetInt("toid"), data.GetInt("itype"), data.GetString("text"),
                                        data.GetInt("bPrivate") == 1 ? 1 : 0,
                                        data.GetInt("banonymous") != 0 ? 1 : 0);
}

int WorkHandler::BuildRoomNotify(int type, const MsgData& data)
{
    return Sender()->SendMsg_RoomNotify_Req(type, data.GetInt("roomid"), data.GetInt("userid"),
                                           data.GetString("text"), data.GetInt("banonymous") != 0 ? 1 : 0);
}

// A speaker message uses the same keys and sender call as a room notice; only the type passed
// along differs, so a change to BuildRoomNotify affects both.
int WorkHandler::BuildRoomSpeak(int type, const MsgData& data)
{
    return BuildRoomNotify(type, data);
}

// Unlike the chat and notice builders, this one passes banonymous through as stored, without
// folding it to 0 or 1.
int WorkHandler::BuildTradeGift(int type, const MsgData& data)
{
    return Sender()->SendMsg_TradeGift_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                          data.GetInt("toid"), data.GetInt("giftid"), data.GetInt("count"),
                                          data.GetInt("banonymous"));
}

// The index chooses the message: negative sends action 1, zero sends action 0, and 11 or 12 sends
// the index itself. Another value, such as 5, returns -1 with nothing sent, although the request
// line has already been logged.
int WorkHandler::BuildMicRequest(int type, const MsgData& data)
{
    const int roomid = data.GetInt("roomid");
    const int userid = data.GetInt("userid");
    const int runid = data.GetInt("runid");
    const int index = data.GetInt("index");
    Log()->LogInfo("[VIDEO_TRACE] event=MIC_REQUEST_SEND roomid:%d userid:%d operator_userid:%d micindex:%d "
                   "msgid:%d",
                   roomid, userid, runid, index, type);
    // A zero runid falls back to the user: userid 7 with runid 0 sends 7 as the last value. The
    // zero-index case below has no such fallback and sends runid as it is.
    if (index < 0)
        return Sender()->SendMsg_MicAction1_Req(type, roomid, userid, runid != 0 ? runid : userid);
    if (index == 0)
        return Sender()->SendMsg_MicAction0_Req(type, roomid, userid, runid);
    // This message carries the index in place of runid, so the operator appears only in the log
    // line above.
    if (index == 11 || index == 12)
        return Sender()->SendMsg_MicIndex_Req(type, roomid, userid, index);
    return -1;
}

int WorkHandler::BuildKeepAlive(int type, const MsgData& data)
{
    return Sender()->SendMsg_KeepAlive_Req(type, data.GetInt("roomid"), data.GetInt("userid"));
}

// Only sends the request; the delay and the close follow in StopAfterExit, called by
// ProcessRequest.
int WorkHandler::BuildExitRoom(int type, const MsgData& data)
{
    Log()->LogInfo("[VIDEO_TRACE] event=BUSINESS_EXIT_REQUEST roomid:%d userid:%d msgid:%d",
                   data.GetInt("roomid"), data.GetInt("userid"), type);
    return Sender()->SendMsg_UserExitRoom_Req(type, data.GetInt("roomid"), data.GetInt("userid"));
}

int WorkHandler::BuildRequestLink(int type, const MsgData& data)
{
    return Sender()->SendMsg_RequestLink_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                            data.GetInt("toid"), data.GetInt("index"));
}

// Two different types meet here: the parameter is the request type, while the record's "type" key
// is a separate value sent as the last argument.
int WorkHandler::BuildLinkAnswer(int type, const MsgData& data)
{
    return Sender()->SendMsg_UserAgreeLink_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                              data.GetInt("toid"), data.GetInt("index"), data.GetInt("type"));
}

int WorkHandler::BuildSendRedPacket(int type, const MsgData& data)
{
    return Sender()->SendMsg_SendRedPacket_Req(type, data.GetInt("roomid"), data.GetInt("userid"),
                                              data.GetInt("isall"), data.GetInt("quantity"),
                                              data.GetInt("total"));
}

int WorkHandler::BuildRobRedPacket(int type, const MsgData& data)
{
    return Sender()->SendMsg_RobRedPacket_Req(type, data.GetInt("roomid"), data.GetInt("userid"),
                                             data.GetInt("token"));
}

int WorkHandler::BuildForwardMessage(int type, const MsgData& data)
{
    return Sender()->SendMsg_ForwardMessage_Req(type, data.GetInt("roomid"), data.GetInt("srcid"),
                                               data.GetInt("toid"), data.GetString("text"));
}

// The target ids arrive as strings in data.list rather than under a key, and LeadingInt converts
// them one by one in list order.
int WorkHandler::BuildGroupGift(int type, const MsgData& data)
{
    std::vector<int> ids;
    ids.reserve(data.list.size());
    for (const std::string& entry : data.list)
        ids.push_back(LeadingInt(entry));
    // Only logs the excess: ids goes to the sender at full length, so the limit is not applied in
    // this method.
    if (ids.size() > size_t(MessageSender::kGroupGiftMaxIds)) {
        Log()->LogInfo("group gift to %d members cut to the first %d", int(ids.size()),
                       MessageSender::kGroupGiftMaxIds);
    }
    return Sender()->SendMsg_GroupGift_Req(type, data.GetInt("roomid"), data.GetInt("userid"),
                                          data.GetInt("giftid"), data.GetInt("quantity"),
                                          data.GetInt("banonymous"), ids);
}

int WorkHandler::BuildUpdateNickname(int type, const MsgData& data)
{
    return Sender()->SendMsg_UpdateNickname_Req(type, data.GetInt("userid"), data.GetString("nickname"));
}

// Can run before the connection has a sender, so it has to test for null before sending. Its log
// lines record the attempt first and then the outcome.
int WorkHandler::BuildZegoToken(int type, const MsgData& data)
{
    const int roomid = data.GetInt("roomid");
    const int userid = data.GetInt("userid");
    Log()->LogInfo("[ZEGO_TOKEN] worker processing token request msgid:%d roomid:%d userid:%d interface:%p net:%d",
                   type, roomid, userid, static_cast<void*>(Sender()), int(net.load()));
    MessageSender* sender = Sender();
    if (!sender) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] token request interface is null roomid:%d userid:%d", roomid,
                   userid);
        return -1;
    }
    // Takes userid before roomid, the reverse of the log calls around it.
    const int result = sender->SendMsg_ZegoToken_Req(type, userid, roomid);
    // Only a negative result counts as failure; zero is logged as success.
    if (result < 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] socket send token request failed roomid:%d userid:%d result:%d",
                   roomid, userid, result);
    } else {
        Log()->LogInfo("[ZEGO_TOKEN] socket send token request success roomid:%d userid:%d result:%d", roomid,
                       userid, result);
    }
    return result;
}
