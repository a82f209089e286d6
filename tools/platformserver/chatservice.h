#pragma once
// The chat side of the local platform server, on the test chat server: one
// listening port for the login connections and every room (the room list names
// this port). A dispatcher thread of its own takes the received frames in
// arrival order and answers them: hello, login (with the room list, server
// settings, rights and a media token), join, member lists, chat, notices,
// speaker lines, forwarded links, kicks and exits, microphones, video links
// and nickname changes. It can also play members
// who are not connected: enter, talk, leave.
//
// Threads: Start/Stop on the owner's thread; the control calls from any thread
// (they take the same mutex as the dispatcher); frames go out through the test
// chat server's own thread.

#include "tools/platformserver/demodata.h"
#include "tools/platformserver/roomrules.h"
#include "tools/platformserver/sharedstate.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform_chat {

class ChatService {
public:
    using Journal = std::function<void(const std::string& line)>;

    ChatService(const platform_demo::DemoData& demo, platform_demo::SharedState& shared);
    ~ChatService();
    ChatService(const ChatService&) = delete;
    ChatService& operator=(const ChatService&) = delete;

    // Listens on 127.0.0.1:port (0: a free port).
    bool Start(uint16_t port);
    void Stop();
    // A restart: connects are refused and every connection is closed, its
    // member leaving its room and microphone, until Return listens again.
    void GoAway();
    bool Return();
    uint16_t Port() const { return server_.Port(); }
    // Called with one line per thing that happened (no password, no token).
    // Set before Start.
    void SetJournal(Journal journal) { journal_ = std::move(journal); }

    // ---- control calls, any thread ----
    // A version notice (message 21) before every later login reply; an empty
    // version switches it off.
    void SetVersionNotice(const std::string& version, const std::string& url);
    // Media token: push and pull bases in place of the demo data's (set
    // before Start), and the lifetime of the tokens given from now on (0: run
    // out already, refused by the media engine).
    void SetMediaBases(const std::string& push, const std::string& pull)
    {
        pushBase_ = push;
        pullBase_ = pull;
    }
    // The pull base given to `userid` names `port` on 127.0.0.1 in place of
    // the media server's (a relay of the caller's in front of it).
    void SetPullPort(int userid, uint16_t port)
    {
        pullUser_ = userid;
        pullPort_ = port;
    }
    void SetTokenLifetime(uint32_t seconds) { tokenLifetime_ = int64_t(seconds); }
    // How long after a user's last login connection was lost a hello alone
    // still gets that user a media token (a link coming back), which makes
    // that connection the user's login; 0: the default.
    void SetLoginGraceMs(int ms);
    // Kicks a member out of a room as the server (message 8 to the member,
    // 18 to the others). False when the member is not in the room.
    bool Kick(int roomid, int userid, int reason);
    // A played member (any demo user) enters, talks, leaves. False when the
    // room or the user is unknown, or (talk) the member is not in the room.
    bool PlayEnter(int roomid, int userid);
    bool PlayLeave(int roomid, int userid);
    bool PlaySay(int roomid, int userid, int toid, bool isPrivate, const std::string& text);
    // A room notice (10) or a speaker line (11) sent in a member's name.
    bool PlayNotice(int roomid, int userid, bool speaker, const std::string& text);
    bool PlayForward(int roomid, int srcid, int toid, const std::string& text);
    bool PlaySystemMessage(int roomid, const std::string& text);
    // A played member enters and says one of the demo talk lines every interval.
    void StartTalker(int roomid, int userid, int intervalMs);
    // gifts: a member in the room (played or connected) gives a gift, checked
    // and charged as a client's; a lottery result sent as the server; the
    // next lucky draws (one multiple per unit) before random ones.
    bool PlayGift(int roomid, int userid, int toid, int giftid, int count, bool anonymous);
    bool PlayLottery(int roomid, int userid, int toid, int giftid, int multiple, bool anonymous);
    void SetNextDraws(const std::vector<int>& multiples);
    // red packets: a member in the room sends or grabs one (false when refused).
    bool PlaySendRedPacket(int roomid, int userid, int total, int quantity, bool isall);
    bool PlayRobRedPacket(int roomid, int userid, int token);
    // Message 23 with a member's balances to each of the member's room connections.
    void PushBalance(int userid);
    // The token of the latest packet, 0 before the first.
    int LastRedPacketToken() const;

    // ---- crowds, siege and nicknames (chatcrowd.cpp), any thread ----
    // Adds `count` generated members (every role, admin level, microphone,
    // device and star kind) to the room's later member lists; they can be
    // played entering and leaving. False for an unknown room or a count
    // outside 1 .. 16000. The new members' ids in `ids` when given.
    bool AddCrowd(int roomid, int count, std::vector<int>* ids = nullptr);
    // Message 29 to the room: the new king and queen (0: none).
    bool PlaySiege(int roomid, int king, int queen);
    // Message 34 to the room: a member's new nickname, kept for later lists.
    bool PlayNickname(int roomid, int userid, const std::string& nickname);
    // Live video (chatvideo.cpp). The media server asks before it takes a
    // publish: only a held microphone's stream with the secret and time last
    // sent for it passes, and none while publishes are switched off.
    bool CheckPublish(const std::string& streamId, const std::string& secret, const std::string& time) const;
    void SetPublishRefused(bool refused);
    // An invitation (19) in a member's name; a played member takes (index
    // 1..3, 11, 12) or leaves (0) a microphone. False when not done.
    bool PlayInvite(int roomid, int srcid, int toid, int index);
    bool PlayMic(int roomid, int userid, int index);
    // The next microphone the user asks for that would be given is refused
    // with `code` instead, as if taken meanwhile.
    void RefuseNextMic(int userid, int code);
    // A publish secret and time for a played member's microphone (the member
    // sits on it), for a publisher the platform runs in its name. False
    // when the member holds no such microphone.
    bool PlayPublishAuth(int roomid, int userid, int index, std::string* secret, std::string* time);

    // ---- what is going on, any thread ----
    std::vector<int> ClientsInRoom(int roomid) const; // user ids, one per connection
    // The records a member list of the room would carry now, in list order.
    std::vector<testresp::WireUser> MemberRecords(int roomid) const;
    int LoggedInCount() const;

private:
    struct Peer {
        int conn = 0;
        bool hello = false;
        bool rejected = false;
        int userid = 0;     // after a login or a join
        int helloUserid = 0; // the user its valid hello named
        bool loggedIn = false;
        int roomid = 0;     // joined room, 0 when none
    };
    struct Talker {
        int roomid = 0, userid = 0, intervalMs = 0;
        size_t next = 0;
        std::chrono::steady_clock::time_point due;
    };

    void Run();
    void TakeFrames(std::vector<testchat::Frame>* out);
    void ProbeClosed();
    void RunTalkers();
    void Handle(const testchat::Frame& frame);
    void Note(const std::string& line);
    void Send(int conn, int msgid, const std::vector<unsigned char>& payload);

    // Connection-level requests (chatservice.cpp).
    void OnHello(Peer& s, const testchat::Frame& f);
    void OnLogin(Peer& s, const testchat::Frame& f);
    void SendLoginBundle(int conn, const platform_demo::Account& account);
    void OnToken(Peer& s, const testchat::Frame& f);
    // Whether the user holds an open login connection here; or that, or
    // lost the last one within the grace.
    bool LoginOpen(int userid) const;
    bool HoldsLogin(int userid) const;

    // Room traffic (chatroom.cpp).
    void OnJoin(Peer& s, const testchat::Frame& f);
    void OnExit(Peer& s, const testchat::Frame& f);
    void OnKick(Peer& s, const testchat::Frame& f);
    void OnChat(Peer& s, const testchat::Frame& f);
    void OnNotice(Peer& s, const testchat::Frame& f, bool speaker);
    void OnForward(Peer& s, const testchat::Frame& f);
    void OnClosed(const Peer& s);
    void Leave(int roomid, int userid, int exceptConn);
    bool InRoom(int roomid, int userid) const;
    std::vector<int> ConnsInRoom(int roomid, int userid = 0) const; // 0: everyone
    void SendToRoom(int roomid, int msgid, const std::vector<unsigned char>& payload, int exceptConn = 0);
    void SendMemberList(int conn, int roomid);
    void RelayChat(int roomid, int srcid, int toid, bool isPrivate, bool anonymous, int type,
                   const std::string& text);
    void RelayNotice(int roomid, int userid, bool speaker, bool anonymous, const std::string& text);
    // Crowd members (chatcrowd.cpp): a played enter or leave, false when the
    // member is not of the room's crowd; whether one is inside.
    bool CrowdEnter(int roomid, int userid);
    bool CrowdLeave(int roomid, int userid);
    bool CrowdInside(int roomid, int userid) const;
    // A crowd member's nickname as now, "" when not of the room's crowd.
    std::string CrowdNickname(int roomid, int userid) const;
    // The wire records of the crowd members inside the room.
    void AppendCrowd(int roomid, std::vector<testresp::WireUser>* users) const;
    // Every room member's record, in list order: background, played, clients, crowd.
    std::vector<testresp::WireUser> RoomRecords(int roomid) const;
    bool DoKick(int roomid, int userid, int actor, int reason);
    void UpdateShared(int roomid);
    bool HasRight(int right, const platform_demo::Account& who, int roomid) const;
    // Administrator level in a room from the shared manager list; a member's
    // wire record with that level and its microphone.
    int AdminOf(int roomid, int userid) const;
    testresp::WireUser MemberRecord(const platform_demo::Account& account, int roomid) const;
    void Refuse(const Peer& s, uint32_t code, const std::string& what);
    // Whether the room's preferences let the member do this (room management).
    bool RoomAllows(int roomid, platform_demo::RoomAct act, int userid) const;

    // Microphones, video links and nicknames (chatmic.cpp).
    void OnMic(Peer& s, const testchat::Frame& f);
    void OnLink(Peer& s, const testchat::Frame& f);
    void OnLinkAnswer(Peer& s, const testchat::Frame& f);
    void OnRename(Peer& s, const testchat::Frame& f);
    bool TakeMic(const Peer& s, int userid, int action, int index);
    // Frees the member's microphone (and the link partner of a public one),
    // telling the room; false when it held none.
    bool FreeMic(int roomid, int userid, int actor);
    void SetMic(int roomid, int userid, int actor, int index, int action);
    int MicOf(int roomid, int userid) const;      // 0: none
    int HolderOf(int roomid, int index) const;    // 0: free
    // Message 37 to the member's connections: a fresh secret for the stream.
    void SendPublishAuth(int roomid, int userid, int index);

    // Gifts and lotteries (chatgifts.cpp).
    void OnGift(Peer& s, const testchat::Frame& f);
    // Checks, charges and announces a gift; 0 or the refusal code.
    uint32_t GiveGift(int roomid, int srcid, int toid, int giftid, int count, bool anonymous);
    // Message 12 for one recipient (to every room for a luxury gift), then the lucky draw.
    void AnnounceGift(int roomid, const platform_demo::Account& src, const platform_demo::Account& to,
                      const platform_demo::Gift& gift, int count, bool anonymous);
    const platform_demo::Gift* FindGift(int giftid) const; // null for unknown ids and the group gift
    void OnGroupGift(Peer& s, const testchat::Frame& f);
    void DrawLottery(int roomid, const platform_demo::Account& src, const platform_demo::Account& to,
                     const platform_demo::Gift& gift, int count, bool anonymous);
    void SendLottery(int roomid, const platform_demo::Account& src, const platform_demo::Account& to, int giftid,
                     int multiple, int64_t total, const std::string& detail, bool anonymous);
    // Message 23 with a member's balances to the member's room connections.
    void SendBalance(int roomid, const platform_demo::Account& account);
    // Every connection inside any room.
    void SendToAllRooms(int msgid, const std::vector<unsigned char>& payload);
    // In the room: connected, played or one of its background members.
    bool Present(int roomid, int userid) const;
    // Red packets (chatredpackets.cpp).
    struct RedPacket {
        int token = 0, roomid = 0, sender = 0;
        std::vector<int> shares; // still to grab
        std::vector<testresp::Robber> robbers;
    };
    void OnSendRedPacket(Peer& s, const testchat::Frame& f);
    void OnRobRedPacket(Peer& s, const testchat::Frame& f);
    uint32_t SendRedPacket(int roomid, int userid, int total, int quantity, bool isall);
    uint32_t RobRedPacket(int roomid, int userid, int token);
    void SendRedPacketList(int roomid, int userid, const RedPacket& packet);
    std::map<int, RedPacket> redPackets_;
    int nextToken_ = 65536;
    std::vector<int> nextDraws_;
    uint32_t drawSeed_ = 0x2545F491u;

    const platform_demo::DemoData& demo_;
    platform_demo::SharedState& shared_;
    testchat::TestChatServer server_;
    Journal journal_;
    std::thread thread_;
    std::atomic<bool> running_ { false };

    mutable std::mutex mutex_;                 // everything below
    std::map<int, Peer> peers_;          // by connection number
    // Users whose last login connection (a password login here) was lost,
    // and when; a user with one open is not listed.
    std::map<int, std::chrono::steady_clock::time_point> loginLost_;
    // Long enough for a client to find its link dead and connect again.
    static constexpr int kLoginGraceMs = 60000;
    int loginGraceMs_ = kLoginGraceMs;
    std::map<int, std::set<int>> played_;      // room -> played members inside
    std::map<int, std::map<int, int>> mics_;   // room -> member -> microphone index
    std::map<int, int> micRefusals_;           // member -> code for its next microphone
    // room -> invited member -> (inviting member, its public microphone)
    std::map<int, std::map<int, std::pair<int, int>>> invites_;
    std::vector<Talker> talkers_;
    struct CrowdEntry {
        testresp::WireUser user;
        bool inside = true;
    };
    std::map<int, std::vector<CrowdEntry>> crowds_; // room -> generated members, in list order
    CrowdEntry* FindCrowd(int roomid, int userid);  // null when not of the room's crowd
    int nextCrowdId_ = 3000000;
    std::string versionNotice_, updateUrl_;
    uint32_t tokenSerial_ = 0;
    std::vector<unsigned char> TokenReply(int userid);
    std::string pushBase_, pullBase_;
    int pullUser_ = 0;
    uint16_t pullPort_ = 0;
    std::atomic<int64_t> tokenLifetime_{-1};
    struct PublishAuth {
        std::string secret, time;
    };
    std::map<std::string, PublishAuth> publishAuth_; // stream id -> last sent
    // A fresh secret and time, kept for the publish check of the stream.
    PublishAuth NewPublishAuth(int roomid, int userid, int index);
    bool publishRefused_ = false;
};

} // namespace platform_chat
