/*
 * Carries traffic between the GUI and the socket of one connection. Login, JoinRoom, RejoinRoom
 * and OnSocketState pack values into records for the request ring, whose worker calls
 * ProcessRequest. The other way, OnResponse_DataNotify checks a frame against its dispatch row
 * before a decoder sees it, and PostResponse stores a record and announces it by slot and sequence
 * number. Between the two calls of OnResponse_Burst these events collect in burst_events_.
 * OnSocketState queues the hello and the repeated join on a new link, and decides whether a lost
 * link is retried quietly or reported.
 */
#include "connection/workhandler.h"

#include "connection/dispatch.h"
#include "connection/messagesender.h"
#include "connection/payloadwriter.h"
#include "connection/socketclient.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"

#include <QCoreApplication>
#include <QObject>

#include <utility>

namespace {

// Incremented before use, so the first connection gets serial 1 and 0 stays free.
std::atomic<int> g_lastSerial { 0 };

// The connection whose burst the running thread is in.
thread_local WorkHandler* t_burstOwner = nullptr;

CLogger* Log()
{
    return CLogger::GetInstance();
}

} // namespace

// The unsigned product wraps, so a negative id is valid input too. For userid 1 the product is
// 0x9E3779B1 and the result 0x9B42DC14; for userid 0 it is the constant itself, 0x0575A5A5.
uint32_t HelloCheckWord(int userid)
{
    return (uint32_t(userid) * 2654435761u) ^ 0x0575A5A5u;
}

void StopBackgroundThreads()
{
    TDataWork* dfg = TDataWork::GetInstance();
    WorkHandler* login = dfg->GetLoginHandler();
    // Unhooked before the delete, so a lookup during the shutdown gets null and not a
    // half-destroyed handler.
    dfg->SetLoginHandler(nullptr);
    delete login;
    dfg->StopWorkers();
}

// lifetime_ has an empty deleter: it owns nothing and exists only so that weak pointers can watch
// this object. The worker starts last, once both rings have their slots, because it may call
// ProcessRequest at once.
WorkHandler::WorkHandler(QObject* receiver, int work_type)
    : work_type(work_type)
    , receiver_(receiver)
    , serial_(++g_lastSerial)
    , lifetime_(this, [](WorkHandler*) {})
{
    responses_.Resize(kRingSlots);
    requests_.Resize(kRingSlots);
    requests_.Queue().Start([this](int slot) { return ProcessRequest(slot); }, 1);
}

WorkHandler::~WorkHandler()
{
    lifetime_.reset();
    // No request may be built or sent while the socket goes away, and no
    // decoder or state handler may run while the rest is freed.
    requests_.Queue().Stop();
    // The exchange makes client_ null before the destructor runs, so a disconnect reported
    // meanwhile finds no client in OnSocketState and starts no reconnect.
    delete client_.exchange(nullptr);
    delete sender_.exchange(nullptr);
}

// Both fields are plain ints that OnSocketState reads on whichever thread raised the state, so
// they must not change once the socket is in use.
void WorkHandler::SetReconnectPolicy(int intervalMs, int tries)
{
    reconnect_interval_ms = intervalMs < 0 ? 0 : intervalMs;
    max_reconnect_tries = tries;
}

void WorkHandler::Start(const std::string& host, int port, int roomid)
{
    Log()->LogInfo("[VIDEO_TRACE] event=BUSINESS_SOCKET_START roomid:%d userid:%d work_type:%d host:%s port:%d",
                   roomid, userid_.load(), work_type, host.c_str(), port);
    ClientHandler* client = client_.load();
    // The client and its sender are made once and reused by later calls. The callbacks are in
    // place before Connect, which already reports its state through them.
    if (!client) {
        client = new ClientHandler;
        client->SetStateCallback([this](int code, const char* text) { OnSocketState(code, text); });
        client->SetMessageCallback(
            [this](tagMsgDataInfo info, const char* payload) { OnResponse_DataNotify(info, payload); });
        client->SetBurstCallback([this](bool begins) { OnResponse_Burst(begins); });
        sender_ = new MessageSender(client);
        client_ = client;
    }
    // Stored before Connect, because OnSocketState runs inside that call and copies roomid_ into
    // the hello.
    roomid_ = roomid;
    TDataWork::GetInstance()->SetChatHost(host, port);
    client->Connect(host.c_str(), port);
}

void WorkHandler::SetReceiver(QObject* receiver)
{
    // A decoder that hands over (or drops) the receiver in a burst: what it
    // announced before goes to the receiver of then.
    if (t_burstOwner == this)
        PostBurst();
    receiver_ = receiver;
}

int WorkHandler::AddRequest(int type, MsgData data)
{
    return requests_.Put(type, data);
}

int WorkHandler::PutResponse(int msgid, MsgData data)
{
    return responses_.Put(msgid, data, nullptr, false);
}

int WorkHandler::PostResponse(int code, MsgData data)
{
    uint64_t seq = 0;
    const int slot = responses_.Put(code, data, &seq, false);
    // Without a receiver at this moment the record stays stored but unannounced, even if a
    // receiver is set before the burst ends.
    QObject* receiver = receiver_.load();
    if (slot < 0 || !receiver)
        return slot;
    if (t_burstOwner == this)
        burst_events_.push_back({code, slot, serial_, seq});
    else
        PostMainEvent(receiver, new mainEvent(code, slot, serial_, seq));
    return slot;
}

// Calls may nest: begin, begin, end, end posts once, at the last end. burst_outer_ remembers
// another connection's burst on the same thread, which resumes afterwards. An end without a begin
// is ignored.
void WorkHandler::OnResponse_Burst(bool begins)
{
    if (begins) {
        if (burst_depth_++ == 0) {
            burst_outer_ = t_burstOwner;
            t_burstOwner = this;
        }
        return;
    }
    if (burst_depth_ == 0 || --burst_depth_ > 0)
        return;
    t_burstOwner = burst_outer_;
    burst_outer_ = nullptr;
    PostBurst();
}

void WorkHandler::PostBurst()
{
    // The events are posted now, so they go to the receiver of now.
    std::vector<MainEventRecord> records = std::exchange(burst_events_, {});
    // The list was already emptied above, so with no receiver these events are dropped for good;
    // only their records remain in the store.
    QObject* receiver = receiver_.load();
    if (!receiver || records.empty())
        return;
    if (records.size() == 1) {
        const MainEventRecord& r = records.front();
        PostMainEvent(receiver, new mainEvent(r.code, r.slot, r.source, r.seq));
        return;
    }
    PostMainEvent(receiver, new mainEventBatch(receiver, std::move(records)));
}

bool WorkHandler::TakeResponse(int slot, MsgData& out, uint64_t seq)
{
    if (slot < 0 || slot >= kRingSlots)
        return false;
    MsgSlot taken;
    if (!responses_.Take(slot, &taken, seq)) {
        Log()->LogInfo("response slot:%d seq:%llu no longer holds its record", slot,
                       static_cast<unsigned long long>(seq));
        out.Clear();
        return false;
    }
    out = std::move(taken.data);
    return true;
}

bool WorkHandler::PeekResponse(int slot, MsgData& out, uint64_t seq)
{
    if (slot < 0 || slot >= kRingSlots)
        return false;
    MsgSlot copy;
    if (!responses_.Peek(slot, &copy, seq)) {
        Log()->LogInfo("response slot:%d seq:%llu no longer holds its record", slot,
                       static_cast<unsigned long long>(seq));
        out.Clear();
        return false;
    }
    out = std::move(copy.data);
    return true;
}

void WorkHandler::Login(std::string account, std::string password, int itype)
{
    {
        std::lock_guard<std::mutex> lock(joinMutex_);
        account_ = account;
    }
    MsgData data;
    data.SetInt("itype", itype);
    data.SetString("alias", account);
    data.SetString("pwd", password);
    // Only itype 0 takes a user id from the account text; other types send 0.
    data.SetInt("userid", itype == 0 ? LeadingInt(account) : 0);
    Log()->LogInfo("user login account:%s", account.c_str());
    AddRequest(kReqLogin, std::move(data));
}

void WorkHandler::JoinRoom(int roomid, int userid)
{
    const std::string password = TDataWork::GetInstance()->GetSelf().mw_pwd;
    roomid_ = roomid;
    userid_ = userid;
    {
        // The password is kept under the lock because RejoinRoom reads it from the thread that
        // reports the new link.
        std::lock_guard<std::mutex> lock(joinMutex_);
        password_ = password;
    }
    MsgData data;
    data.SetInt("roomid", roomid);
    data.SetInt("userid", userid);
    data.SetString("pwd", password);
    Log()->LogInfo("user joinroom account:%d", userid);
    AddRequest(kReqJoinRoom, std::move(data));
}

void WorkHandler::RejoinRoom()
{
    MsgData data;
    data.SetInt("roomid", roomid_.load());
    data.SetInt("userid", userid_.load());
    {
        std::lock_guard<std::mutex> lock(joinMutex_);
        data.SetString("pwd", password_);
    }
    Log()->LogInfo("user joinroom account:%d", userid_.load());
    // Both flags are set before the join is queued, since the worker may send it, and the reply
    // may arrive, before AddRequest returns.
    rejoined = true;
    // The list that answers this join is the room as it is now: it replaces
    // the one held, whose members may have left while this side heard nothing.
    replace_member_list_ = true;
    AddRequest(kReqJoinRoom, std::move(data));
}

void WorkHandler::OnSocketState(int code, const char* text)
{
    const char* msg = text ? text : "";
    Log()->LogInfo("----net work state =%d", code);
    // A login connection with a token request pending is handled silently: both the success and
    // the failure path return without announcing a state.
    const bool tokenWait = work_type == 0 && pending.load();
    if (tokenWait) {
        Log()->LogInfo("[ZEGO_TOKEN] login socket state changed state:%d msg:%s net_before:%d pending:%d "
                       "wait_hello:%d sent:%d",
                       code, msg, int(net.load()), int(pending.load()), int(wait_hello.load()),
                       int(sent.load()));
    }

    // The generation is cut to 31 bits so that it fits a non-negative int: 2147483648 would be
    // stored as 0.
    auto announce = [&](int state) {
        MsgData record;
        record.SetInt("model", work_type);
        record.SetInt("roomid", roomid_.load());
        record.SetInt("state", state);
        record.SetString("msg", msg);
        // A rejoin queued before this: the lists whole so far do not answer it.
        record.SetInt("memberlists", int(MemberListGeneration() & 0x7fffffff));
        PostResponse(5, std::move(record));
    };

    if (code == 0) {
        ++link_serial_;
        // Set before the hello is queued, so that its reply, decoded on another thread, cannot
        // find wait_hello still false.
        if (tokenWait) {
            wait_hello = true;
            sent = false;
        }
        MsgData hello;
        hello.SetInt("userid", TDataWork::GetInstance()->GetUserId());
        hello.SetInt("roomid", roomid_.load());
        hello.SetInt("type", 0);
        AddRequest(kReqHello, std::move(hello));
        if (tokenWait) {
            net = true;
            Log()->LogInfo("[ZEGO_TOKEN] login server reconnect success, hello queued, wait hello response");
            reconnecting = 0;
            return;
        }
        if (work_type == 1 && reconnecting.load() > 0)
            RejoinRoom();
        // Up only once the hello and the join are queued: a request that the
        // room queues from now on goes out behind them, never ahead of the join.
        net = true;
        announce(0);
        reconnecting = 0;
        // Armed only by a successful connect, so a first connect that fails is announced instead
        // of retried.
        auto_reconnect = true;
        return;
    }

    net = false;
    if (tokenWait) {
        int roomid;
        {
            std::lock_guard<std::mutex> lock(token_request_mutex);
            roomid = pending_roomid;
        }
        sent = false;
        wait_hello = false;
        // The request outlives a dropped link only if it names a room and retries are not
        // exhausted: room 42 with code -1 stays pending, with -100 it is cleared.
        if (roomid < 1 || code == kStateReconnectFail)
            pending = false;
        Log()->LogInfo("[ZEGO_TOKEN] login server connection closed state:%d pending_roomid:%d keep_pending:%d",
                       code, roomid, int(pending.load()));
        return;
    }
    ClientHandler* client = client_.load();
    if (work_type == 1 && auto_reconnect.load() && reconnecting.load() == 0 && client) {
        Log()->LogInfo("net work is disconnect, start auto reconnect...");
        // Set before the reconnect thread starts, because that thread may report state 0 at once
        // and RejoinRoom depends on this value. Example for a room: -1 starts the retries and
        // returns, a -2 during them is only logged below, and -100 resets the value and is
        // announced. If no thread could be started, the original code is announced.
        reconnecting = 1;
        if (client->StartReconnectMs(reconnect_interval_ms, max_reconnect_tries))
            return;
        reconnecting = 0;
    }
    if (reconnecting.load() > 0 && code != kStateReconnectFail) {
        Log()->LogInfo("net work reconnect failed after %d attempts.", reconnecting.load());
        return;
    }
    reconnecting = 0;
    announce(code);
}

void WorkHandler::OnResponse_DataNotify(tagMsgDataInfo info, const char* payload)
{
    const DispatchRow* row = FindDispatchRow(info.mainid);
    if (!row) {
        drops_.Dropped(info.mainid, info.datalen, "no decoder for this id");
        return;
    }
    // These rows skip the length checks, so their decoders must cope with a null payload and a
    // short datalen themselves.
    if (row->own) {
        (this->*row->decode)(info, payload);
        return;
    }
    // With minSize 12 an exact row refuses both 11 and 13 bytes, while other rows refuse 11 and
    // accept 13. A minSize of 0 on a row that is not exact checks nothing, so the payload may be
    // null there.
    if (row->exact) {
        if (!payload || info.datalen != row->minSize) {
            drops_.Dropped(info.mainid, info.datalen, "length is not " + std::to_string(row->minSize));
            return;
        }
    } else if (row->minSize > 0 && (!payload || info.datalen < row->minSize)) {
        drops_.Line(std::string(row->name) + " invalid payload mainid:" + std::to_string(info.mainid)
                    + " datalen:" + std::to_string(info.datalen) + " required:" + std::to_string(row->minSize));
        return;
    }
    (this->*row->decode)(info, payload);
}
