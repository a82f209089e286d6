#pragma once
// WorkHandler: the client's side of one chat-server connection (kind 0 login,
// kind 1 room). Requests go from any thread into a 128-slot ring served by one
// worker thread that builds and sends each payload; received frames are
// decoded on the socket's receive thread into a 128-slot response store and
// announced to the receiver (GUI thread) with a posted mainEvent that carries
// this connection's serial and the slot's sequence number.
//
// Threads: the GUI thread constructs, starts, sets the receiver, takes records
// and destroys; the worker runs ProcessRequest and the builders; the receive
// thread runs the dispatcher and decoders; the reconnect thread raises states.
// Locks: the socket's connect mutex before the request ring's and the response
// store's; the member-list mutex before the response store's, never the reverse.

#include "connection/droplog.h"
#include "connection/memberrecord.h"
#include "connection/redpacket.h"
#include "core/mainevent.h"
#include "core/memberinfo.h"
#include "core/msgdata.h"
#include "core/waitqueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class ClientHandler;
class MessageSender;
class QObject;

// Request types (= the frame's message id of a request).
enum RequestType : int {
    kReqHello = 1,
    kReqLogin = 3,
    kReqJoinRoom = 4,
    kReqKickout = 8,
    kReqChatMsg = 9,
    kReqRoomNotify = 10,
    kReqRoomSpeak = 11,
    kReqTradeGift = 12,
    kReqMic = 14,
    kReqKeepAlive = 17,
    kReqExitRoom = 18,
    kReqRequestLink = 19,
    kReqLinkAnswer = 20,
    kReqSendRedPacket = 22,
    kReqRobRedPacket = 26,
    kReqForwardMessage = 31,
    kReqGroupGift = 33,
    kReqUpdateNickname = 34,
    kReqZegoToken = 36,
};

// GUI thread, at program exit: ends the login connection (its request worker,
// receive and reconnect threads) and the app context's workers, so no thread
// of ours runs on while static objects it uses are destroyed.
void StopBackgroundThreads();

// The hello's check word, the same rule on the chat server:
// (userid * 2654435761) mod 2^32 XOR 0x0575A5A5, unsigned 32-bit.
uint32_t HelloCheckWord(int userid);

class WorkHandler {
public:
    static constexpr int kRingSlots = 128;
    static constexpr int kReconnectIntervalMs = 2000;
    static constexpr int kReconnectTries = 30;
    static constexpr int kExitCloseDelayMs = 500;

    // GUI thread. Starts the worker thread; no socket yet.
    WorkHandler(QObject* receiver, int work_type);
    // GUI thread: stops the worker, then the socket's threads, then frees the rest.
    ~WorkHandler();
    WorkHandler(const WorkHandler&) = delete;
    WorkHandler& operator=(const WorkHandler&) = delete;

    // GUI thread. Connects synchronously; the state-0 or -2 event is posted
    // (and on success the hello queued) before it returns.
    void Start(const std::string& host, int port, int roomid);
    // Any thread. Events go to this object from now on (null: nowhere); also
    // those of a burst under way on another thread, which are posted at its end.
    void SetReceiver(QObject* receiver);
    QObject* Receiver() const { return receiver_.load(); }

    // Any thread: queues a request for the worker; returns the slot used.
    int AddRequest(int type, MsgData data);
    // Worker thread: builds and sends the request in a slot. Returns 0.
    int ProcessRequest(int slot);

    // Receive thread (decoders) or any thread: stores a record, returns its slot.
    int PutResponse(int msgid, MsgData data);
    // Any thread: stores a record and posts mainEvent(code, slot, Serial(), seq)
    // to the receiver (when there is one). Returns the slot. Within a burst
    // on the receive thread the event waits for the burst's end, and goes
    // with the others of the burst in one post.
    int PostResponse(int code, MsgData data);
    // GUI thread. False (out left as it is) for a slot outside the store; false
    // with out cleared and a log line when the slot no longer holds the record
    // announced with `seq` (0: whatever it holds), e.g. it was taken or overwritten.
    bool TakeResponse(int slot, MsgData& out, uint64_t seq = 0);
    bool PeekResponse(int slot, MsgData& out, uint64_t seq = 0);

    // GUI thread.
    void Login(std::string account, std::string password, int itype);
    void JoinRoom(int roomid, int userid);
    // Any thread: the join again from the stored room, user and password; sets rejoined.
    void RejoinRoom();

    // The socket client's callbacks: states on the thread that raised them,
    // frames on the receive thread.
    void OnSocketState(int code, const char* text);
    void OnResponse_DataNotify(tagMsgDataInfo info, const char* payload);
    // Receive thread, around the frames of one received chunk: the events
    // their records announce are posted together when the chunk ends.
    void OnResponse_Burst(bool begins);

    // Unique for the run, never 0 (0 marks the app context's event ring).
    int Serial() const { return serial_; }
    int WorkType() const { return work_type; }
    int RoomId() const { return roomid_.load(); }
    int UserId() const { return userid_.load(); }
    void SetUserId(int userid) { userid_ = userid; }
    bool IsNetUp() const { return net.load(); }
    // Counts the links this connection came up on (0 before the first): a
    // request is answered only on the link it went out on.
    uint32_t LinkSerial() const { return link_serial_.load(); }
    // Null until the first Start.
    ClientHandler* Client() const { return client_.load(); }
    MessageSender* Sender() const { return sender_.load(); }
    // GUI thread, before Start: the automatic reconnect's interval and tries.
    void SetReconnectPolicy(int intervalMs, int tries);

    // Cleared by the room window when the user leaves, so the closing socket
    // does not start a reconnect.
    std::atomic<bool> auto_reconnect { false };
    // Set when RejoinRoom has queued a join after a reconnect; the room window clears it.
    std::atomic<bool> rejoined { false };

    // ---- Request builders (worker thread; workhandler_requests.cpp) ----
    // Each reads its keys from the record and sends with the frame writer;
    // returns the send result (-1 when nothing was sent).
    int BuildHello(int type, const MsgData& data);
    int BuildLogin(int type, const MsgData& data);
    int BuildJoinRoom(int type, const MsgData& data);
    int BuildKickout(int type, const MsgData& data);
    int BuildChatMsg(int type, const MsgData& data);
    int BuildRoomNotify(int type, const MsgData& data);
    int BuildRoomSpeak(int type, const MsgData& data);
    int BuildTradeGift(int type, const MsgData& data);
    int BuildMicRequest(int type, const MsgData& data);
    int BuildKeepAlive(int type, const MsgData& data);
    int BuildExitRoom(int type, const MsgData& data);
    int BuildRequestLink(int type, const MsgData& data);
    int BuildLinkAnswer(int type, const MsgData& data);
    int BuildSendRedPacket(int type, const MsgData& data);
    int BuildRobRedPacket(int type, const MsgData& data);
    int BuildForwardMessage(int type, const MsgData& data);
    int BuildGroupGift(int type, const MsgData& data);
    int BuildUpdateNickname(int type, const MsgData& data);
    int BuildZegoToken(int type, const MsgData& data);

    // ---- Response decoders (receive thread; dispatch_*.cpp) ----
    // One member per message id, listed in dispatch_table.cpp.
    // Connection responses (dispatch_connection.cpp).
    void OnResponse_Hello(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_ErrorInfo(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_Login(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_JoinRoom(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_JoinRoomFail(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_Version(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_RoomList(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_ServerConfig(const tagMsgDataInfo& info, const char* payload);
    void RightsList(const tagMsgDataInfo& info, const char* payload);
    // Member events (dispatch_member.cpp).
    void OnResponse_OneMemberInRoom(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_MemberList(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_KickoutUserRoom(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UserMicStatus(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UserExitRoom(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UpdateSiege(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UpdateNickname(const tagMsgDataInfo& info, const char* payload);
    // Chat, notices and gifts (dispatch_chat.cpp).
    void OnResponse_ChatMsg(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_RoomNotify(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_RoomSpeak(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_SystemMessage(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_ForwardMessage(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_TradeGift(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_GiftLottery(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UpdateCoin(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_RequestLink(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_UserAgreeLink(const tagMsgDataInfo& info, const char* payload);
    // Red packets and the media token: their sections below.
    void OnResponse_SendRedPacket(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_RobRedPacket(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_ListRedPacket(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_ZegoToken(const tagMsgDataInfo& info, const char* payload);
    void OnResponse_CdnPublishAuth(const tagMsgDataInfo& info, const char* payload);
    // Set by a version message that differs from the built-in version; from
    // then on login replies on this connection are ignored. Never cleared.
    std::atomic<bool> version_mismatch { false };

    // ---- Member list and siege ids (workhandler_members.cpp) ----
    // Receive thread (messages 6, 7): the member's position; a member already
    // in the list keeps its stored record.
    int UpsertMember(tagMemberInfo member);
    // Receive thread (message 7): one part of a member list, placed as
    // UpsertMember would place each in turn, in one pass over the list.
    void UpsertMembers(MemberInfoList batch);
    // GUI thread: replaces `out` by a copy of the list; returns the count.
    int GetMemberList(MemberInfoList& out) const;
    // GUI thread: the position of `userid` with a copy in *out, or the count
    // (out untouched) when absent.
    int FindMember(int userid, tagMemberInfo* out) const;
    // The king and queen of this connection's last siege message.
    void GetSiegeIds(int* king, int* queen) const;
    // Receive thread (message 15): the member's microphone, 0 when off; also
    // in the parts of a rejoin's list received so far.
    void SetMemberMic(int userid, int mic);
    // Any thread: the number of members listed.
    int MemberCount() const;
    // Any thread: how many member lists have arrived whole (their last part
    // decoded); a room shows each whole list once. The reply to a join carries
    // the count at its decoding ("memberlists"): a larger count later means
    // the list that answers that join is whole.
    uint64_t MemberListGeneration() const { return member_list_generation_.load(); }
    // Stops the socket for good after the own user was kicked or left (or
    // the server refused the join repeated after a reconnect).
    void StopAfterOwnExit();
private:
    // Receive thread: the list of a rejoin, whole, in place of the one held,
    // in one step (a reader never sees it half-built).
    void ReplaceMembers(MemberInfoList whole);
    // member_mutex_ held: the work of ClearMembers and UpsertMembers.
    void ClearMembersLocked();
    void UpsertMembersLocked(MemberInfoList batch);
    // Receive thread: the parts of a rejoin's list received so far, and
    // whether one is being received.
    MemberInfoList rejoin_list_;
    bool rejoin_list_open_ = false;
    // member_mutex_ held: removes the member; false when not listed.
    bool RemoveMemberLocked(int userid);
    // member_mutex_ held: where a new member of that weight goes.
    size_t InsertPositionLocked(int sortweight) const;
    mutable std::mutex member_mutex_;   // before the response store's mutex, never after
    MemberInfoList members_;            // member_mutex_, highest sortweight first
    std::unordered_set<int> member_ids_; // member_mutex_, the ids in members_
    // member_mutex_: the ids of members_ in its order, so a member's place is
    // found in one short pass instead of one over the whole records.
    std::vector<int> member_order_;
    void RebuildMemberOrderLocked();
    // member_mutex_: no weight is above the one before it (false after a siege
    // put a king or queen of a lower weight on top; positions are then found
    // by a pass from the front).
    bool members_ordered_ = true;
    int siege_king_ = 0;                // member_mutex_
    int siege_queen_ = 0;               // member_mutex_
    std::atomic<uint64_t> member_list_generation_ { 0 };
    // Set by a rejoin: the first part of the next member list empties the list.
    std::atomic<bool> replace_member_list_ { false };
public:

    // ---- Red packets (workhandler_redpacket.cpp) ----
    // GUI thread: the packet and grabber tables of this room connection.
    bool HasRobbedRedPacket(int token) const;
    bool GetRedPacket(int token, RedPacketInfo* out) const;
    int GetRedPacketRobbers(int token, std::vector<RedPacketRobber>* out) const;
private:
    RedPacketTables red_packets_;       // its own mutex
public:

    // ---- Media token (workhandler_token.cpp) ----
    // RequestZegoToken, SendPending and the token decoders belong here.
    // GUI thread (the media bridge's token retry step), login connection only:
    // records a pending request and sends it now, after the hello, or after a
    // reconnect. True when accepted.
    bool RequestZegoToken(int roomid, bool force);
    // GUI thread or receive thread (hello reply): queues request 36 for the
    // pending ids once; true when queued or already on its way.
    bool SendPending(bool force);

private:
    void StopAfterExit(const MsgData& data);

    std::atomic<MessageSender*> sender_ { nullptr };
    std::atomic<int> roomid_ { 0 };
    const int work_type;
    std::atomic<int> userid_ { 0 };
    std::string password_;          // joinMutex_
    std::string account_;           // joinMutex_
    mutable std::mutex joinMutex_;
    // Connected, and the hello (and after a reconnect the join) queued.
    std::atomic<bool> net { false };
    std::atomic<uint32_t> link_serial_ { 0 };
    std::atomic<QObject*> receiver_;
    // The receive thread's burst: its depth and the events it waits to post.
    int burst_depth_ = 0;
    WorkHandler* burst_outer_ = nullptr; // whose burst this one began inside of
    std::vector<MainEventRecord> burst_events_;
    void PostBurst();
    TMsgRing requests_;             // 128 slots, one worker
    TMsgRing responses_;            // 128 slots, the response store
    std::atomic<ClientHandler*> client_ { nullptr };
    std::atomic<int> reconnecting { 0 };
    int max_reconnect_tries = kReconnectTries;
    int reconnect_interval_ms = kReconnectIntervalMs;
    const int serial_;
    DropLog drops_;                 // lines about dropped messages, rate-limited
    // Expires first thing in the destructor; WorkHandlerRef watches it.
    std::shared_ptr<WorkHandler> lifetime_;
    friend class WorkHandlerRef;

public:
    // ---- Media-token request state (login connection): written by the
    // token logic, cleared by OnSocketState on connection changes ----
    std::mutex token_request_mutex;
    int pending_roomid = 0;         // token_request_mutex
    int pending_userid = 0;         // token_request_mutex
    std::atomic<bool> pending { false };
    std::atomic<bool> sent { false };
    std::atomic<bool> wait_hello { false };
};

// A handle on a connection held by someone else (a room window holds the one
// the main window owns): it reads as null once the connection is destroyed,
// so a timer or a late click can never reach a freed connection.
// GUI thread only, as are the connection's construction and destruction.
class WorkHandlerRef {
public:
    WorkHandlerRef() = default;
    WorkHandlerRef(WorkHandler* handler) // NOLINT: implicit, it stands for the pointer
        : handler_(handler ? std::weak_ptr<WorkHandler>(handler->lifetime_) : std::weak_ptr<WorkHandler>())
    {
    }
    // Null when none was given or it is gone.
    WorkHandler* get() const { return handler_.lock().get(); }
    operator WorkHandler*() const { return get(); }
    WorkHandler* operator->() const { return get(); }

private:
    std::weak_ptr<WorkHandler> handler_;
};
