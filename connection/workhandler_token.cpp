// The media token on the login connection: the request with its pending state
// and hello wait (GUI thread), the token and publish-authorisation decoders
// (receive thread) and the queued hand-over to the media bridge. Token texts
// and CDN secrets never reach a log: the lines carry ids, lengths and flags.

#include "connection/dispatchrule.h"
#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/guicall.h"
#include "core/logger.h"
#include "core/tdatawork.h"

#include <QCoreApplication>

#include <cstring>

namespace {
CLogger* Log()
{
    return CLogger::GetInstance();
}
constexpr int kTokenReconnectSeconds = 1;
constexpr int kTokenReconnectTries = 5;
} // namespace

// Takes one of three ways out: with the connection up and the hello answered it calls SendPending,
// with the hello outstanding it returns at once, and otherwise it starts a reconnect. True means
// that the request is queued or waits on one of the other two ways, not that a token has arrived;
// OnResponse_ZegoToken deals with that.
bool WorkHandler::RequestZegoToken(int roomid, bool force)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int userid = dfg->GetUserId();
    ClientHandler* client = Client();
    MessageSender* writer = Sender();
    const bool socketUp = client && client->IsConnected();
    Log()->LogInfo("[ZEGO_TOKEN] RequestZegoToken enter work_type:%d roomid:%d userid:%d force:%d net:%d socket:%d "
                   "wait_hello:%d sent:%d",
                   work_type, roomid, userid, int(force), int(net.load()), int(socketUp), int(wait_hello.load()),
                   int(sent.load()));
    // A refusal comes before the shared state is touched, so an earlier pending request keeps its
    // ids and flags.
    if (work_type != 0 || !client || !writer || roomid <= 0 || userid <= 0) {
        Log()->Log(LogLevel::Error,
                   "[ZEGO_TOKEN] RequestZegoToken invalid work_type:%d roomid:%d userid:%d client:%p interface:%p",
                   work_type, roomid, userid, static_cast<void*>(client), static_cast<void*>(writer));
        return false;
    }
    {
        // Both ids change under one lock, because the receive thread reads them as a pair; without
        // it a reply could be logged and delivered with the room of one request and the user of
        // another.
        std::lock_guard<std::mutex> lock(token_request_mutex);
        pending_roomid = roomid;
        pending_userid = userid;
    }
    // Set before the connection is looked at, so the request is on record on every way out below.
    // A false result further down does not take it back: a good reply in OnResponse_ZegoToken
    // clears it.
    pending = true;

    // Both signs must agree. With net set but the socket down, for example, the code goes on to
    // the reconnect instead of queueing on a dead connection.
    if (net.load() && socketUp) {
        if (wait_hello.load()) {
            Log()->LogInfo("[ZEGO_TOKEN] login server connected but waiting hello roomid:%d userid:%d force:%d",
                           roomid, userid, int(force));
            // Without force the call just waits for the hello already under way; force queues
            // another one with the same ids. Neither case touches the sent flag.
            if (force) {
                MsgData hello;
                hello.SetInt("userid", userid);
                hello.SetInt("roomid", roomid);
                const int slot = AddRequest(kReqHello, std::move(hello));
                Log()->LogInfo("[ZEGO_TOKEN] hello resend queued roomid:%d userid:%d queue_index:%d", roomid, userid,
                               slot);
            }
            return true; // the request follows the hello reply
        }
        const bool queued = SendPending(force);
        Log()->LogInfo("[ZEGO_TOKEN] send token request through existing login connection roomid:%d result:%d",
                       roomid, int(queued));
        return queued;
    }

    std::string host;
    int port = 0;
    dfg->GetChatHost(&host, &port);
    Log()->LogInfo("[ZEGO_TOKEN] reconnect login server roomid:%d userid:%d host:%s port:%d", roomid, userid,
                   host.c_str(), port);
    const bool started = client->StartReconnect(kTokenReconnectSeconds, kTokenReconnectTries);
    Log()->LogInfo("[ZEGO_TOKEN] login server reconnect start result roomid:%d result:%d", roomid, int(started));
    return started;
}

// Queues the token request for the ids that RequestZegoToken stored; they are read from the shared
// state because the caller passes none. True also covers a request that was queued earlier, so a
// caller can't tell a new one from a repeat.
bool WorkHandler::SendPending(bool force)
{
    int roomid, userid;
    {
        // The ids are copied out and the lock is released before AddRequest, so the mutex is never
        // held across the queue call.
        std::lock_guard<std::mutex> lock(token_request_mutex);
        roomid = pending_roomid;
        userid = pending_userid;
    }
    MessageSender* writer = Sender();
    Log()->LogInfo("[ZEGO_TOKEN] SendPending enter roomid:%d userid:%d force:%d net:%d interface:%p already_sent:%d",
                   roomid, userid, int(force), int(net.load()), static_cast<void*>(writer), int(sent.load()));
    if (!net.load() || !writer || roomid <= 0 || userid <= 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] SendPending invalid roomid:%d userid:%d net:%d interface:%p",
                   roomid, userid, int(net.load()), static_cast<void*>(writer));
        return false;
    }
    // Must come before the exchange below: it gives up the earlier claim, so a forced call queues
    // a second request even when the first is still unanswered.
    if (force) {
        Log()->LogInfo("[ZEGO_TOKEN] force reset sent flag roomid:%d userid:%d", roomid, userid);
        sent = false;
    }
    // Test and claim are one atomic step. If two threads arrive with sent false, one reads false
    // and queues, the other reads true and leaves; a separate load and store would let both queue.
    if (sent.exchange(true)) {
        Log()->LogInfo("[ZEGO_TOKEN] request already queued or sent roomid:%d userid:%d", roomid, userid);
        return true;
    }
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", userid);
    const int slot = AddRequest(kReqZegoToken, std::move(request));
    // A negative slot means nothing was queued, so the claim is given back. Left set, it would
    // make each later call without force report success while no request is on its way.
    if (slot < 0) {
        sent = false;
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] AddRequest failed roomid:%d userid:%d queue_index:%d", roomid,
                   userid, slot);
        return false;
    }
    Log()->LogInfo("[ZEGO_TOKEN] token request queued roomid:%d userid:%d queue_index:%d", roomid, userid, slot);
    return true;
}

// Runs in a fixed order: check the payload, store the token, clear the request state, then queue
// the delivery. The room id copied at the top is the one delivered, since the shared one is zero
// by then.
void WorkHandler::OnResponse_ZegoToken(const tagMsgDataInfo& info, const char* p)
{
    int roomid, userid;
    {
        std::lock_guard<std::mutex> lock(token_request_mutex);
        roomid = pending_roomid;
        userid = pending_userid;
    }
    Log()->LogInfo("[ZEGO_TOKEN] server token response arrived mainid:%d datalen:%d expected:%u pending_roomid:%d "
                   "pending_userid:%d",
                   info.mainid, info.datalen, unsigned(ZegoTokenBlock::kSize), roomid, userid);
    // Has to precede the copy below, which reads the full block size from p whatever datalen says.
    if (!PayloadFits(info, p, true)) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] server token response invalid payload roomid:%d userid:%d", roomid,
                   userid);
        // Only the claim is dropped. The ids and the pending flag stay, so a later SendPending can
        // ask again for the same room and user.
        sent = false;
        return;
    }
    ZegoTokenBlock block {};
    std::memcpy(block.raw, p, sizeof block.raw);
    // The last byte of the token field is forced to zero, so the text ends inside the field even
    // if the server filled it completely; such a token loses its last byte.
    block.raw[ZegoTokenBlock::kTokenOffset + ZegoTokenBlock::kTokenWidth - 1] = 0;
    const unsigned tokenLen = unsigned(block.token().size());
    const int current = TDataWork::GetInstance()->GetUserId();
    Log()->LogInfo("[ZEGO_TOKEN] server token parsed roomid:%d response_userid:%u current_userid:%d app_id:%u "
                   "expire:%u token_len:%u user_match:%d",
                   roomid, block.token_userid(), current, block.app_id(), block.expire(), tokenLen,
                   int(block.token_userid() == uint32_t(current)));
    // This only logs: the block is stored and delivered all the same. An empty token text is
    // turned down later by ValidateZegoToken.
    if (tokenLen == 0 || block.app_id() == 0 || block.expire() == 0)
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] server returned suspicious token roomid:%d app_id:%u expire:%u "
                   "token_len:%u",
                   roomid, block.app_id(), block.expire(), tokenLen);
    // Must happen before the delivery is queued, because DeliverZegoToken gets only a room id and
    // the token itself is read from this store.
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
    Log()->LogInfo("[ZEGO_TOKEN] latest token saved to client roomid:%d userid:%u", roomid, block.token_userid());

    // A good reply ends the pending request: its ids and the pending flag.
    int takenRoom, takenUser;
    {
        std::lock_guard<std::mutex> lock(token_request_mutex);
        takenRoom = pending_roomid;
        takenUser = pending_userid;
        pending_roomid = 0;
        pending_userid = 0;
    }
    // Opens the way for the next request: with sent still true SendPending would queue nothing,
    // and with wait_hello still true RequestZegoToken would return before calling it.
    sent = false;
    wait_hello = false;
    pending = false;
    Log()->LogInfo("[ZEGO_TOKEN] clear pending request roomid:%d userid:%d", takenRoom, takenUser);

    QCoreApplication* app = QCoreApplication::instance();
    // The token stays stored in this case and can still be read; only the notification is lost.
    if (!app) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] QApplication is null, cannot deliver latest token roomid:%d",
                   roomid);
        return;
    }
    const bool queued = PostToGuiThread([roomid] { DeliverZegoToken(roomid); });
    Log()->LogInfo("[ZEGO_TOKEN] latest token delivery queued roomid:%d result:%d", roomid, int(queued));
}

void WorkHandler::OnResponse_CdnPublishAuth(const tagMsgDataInfo& info, const char* p)
{
    CdnPublishAuth auth {};
    std::memcpy(auth.raw, p, std::min<size_t>(sizeof auth.raw, size_t(info.datalen)));
    TDataWork::GetInstance()->SetCdnPublishAuth(auth);
    // The room opens the camera and microphone as soon as its member may
    // publish; the secret stays in the store.
    MsgData record;
    // The values come from the local copy, so the record describes this very reply even if another
    // one replaces the stored block meanwhile.
    record.SetInt("roomid", int(auth.roomid()));
    record.SetInt("userid", int(auth.userid()));
    record.SetInt("index", auth.micindex());
    PostResponse(info.mainid, std::move(record));
}
