/*
 * Runs the chat server on one dispatcher thread, which takes the recorded frames, routes each by
 * message number to its handler and answers through Send. Between batches the same thread looks
 * for closed connections and lets the talkers speak. What is known of each connection sits in
 * peers_, and the mutex guards it against control calls from other threads. A connection must give
 * a valid hello before any other request is served; a login or a join then ties it to a user.
 * Start opens the port before the thread runs, and Stop ends the thread before the port closes.
 */
#include "tools/platformserver/chatservice.h"

#include "tools/platformserver/chatrequests.h"
#include "tools/platformserver/chatwire.h"
#include "tools/testchatserver/responses.h"
#include "media/engine/mediatoken.h"

#include <QRandomGenerator>

#include <algorithm>

namespace platform_chat {

using platform_demo::Account;
using platform_demo::DemoData;
using testchat::Frame;
namespace clock = std::chrono;

namespace {

// Limits the wait for frames, so that without traffic the loop still comes round to the probe, the
// talkers and the test of running_.
constexpr int kWaitMs = 100;
// Tested once per pass, so this is a minimum: with idle passes of 100 ms the probe comes at about
// 300 ms.
constexpr int kProbeEveryMs = 250;

// One row per request the server answers; the others are recorded and ignored.
struct RequestRow {
    int msgid;
    const char* name;
    bool needsHello;
};
// A new request needs a row here and a case in Handle. Without a row it is dropped before the
// switch; with only a row it falls through to the default and gets no answer. Just the hello
// itself may come before a hello.
const RequestRow kRequests[] = {
    { 1, "hello", false },        { 3, "login", true },          { 4, "join", true },
    { 8, "kick", true },          { 9, "chat", true },           { 10, "notice", true },
    { 11, "speaker", true },      { 14, "microphone", true },    { 17, "keep-alive", true },
    { 18, "exit", true },         { 19, "video link", true },    { 20, "link answer", true },
    { 31, "forward", true },      { 34, "nickname", true },      { 36, "media token", true },
    { 12, "gift", true },          { 33, "group gift", true },    { 22, "send red packet", true },
    { 26, "grab red packet", true },
};

const RequestRow* FindRequest(int msgid)
{
    for (const RequestRow& row : kRequests) {
        if (row.msgid == msgid)
            return &row;
    }
    return nullptr;
}

} // namespace

ChatService::ChatService(const DemoData& demo, platform_demo::SharedState& shared)
    : demo_(demo)
    , shared_(shared)
{
    // Done before Start can create the dispatcher thread, so no lock is needed.
    shared_.Staff().Seed(demo_);
}

ChatService::~ChatService()
{
    // The thread must be joined before its member is destroyed; destroying a joinable std::thread
    // ends the process.
    Stop();
}

bool ChatService::Start(uint16_t port)
{
    // A second Start fails on running_ without touching the port.
    if (running_ || !server_.Start(port))
        return false;
    // Set before the thread is created, or Run could find it false and end at once.
    running_ = true;
    thread_ = std::thread(&ChatService::Run, this);
    Note("chat server listening on 127.0.0.1:" + std::to_string(server_.Port()));
    return true;
}

// Joins the dispatcher thread, so it must be called neither from that thread nor with the mutex
// held: the thread may need the mutex to finish its pass.
void ChatService::Stop()
{
    // The exchange lets only one caller go on; joining the thread a second time would throw.
    if (!running_.exchange(false))
        return;
    thread_.join();
    server_.Stop();
}

// The dispatcher thread keeps running, so Return only has to restart the server. Probing here, not
// at the next turn, handles the exits at once and starts the login grace of the users affected.
void ChatService::GoAway()
{
    server_.Refuse();
    server_.DropAll();
    std::lock_guard<std::mutex> lock(mutex_);
    ProbeClosed(); // what it knew of the connections goes with them
    Note("chat server away");
}

bool ChatService::Return()
{
    const bool ok = server_.Restart();
    Note(ok ? "chat server back" : "chat server cannot listen again");
    return ok;
}

// Mostly called with the mutex held, from the dispatcher thread or a control call. A journal
// function must therefore not call back into a method that takes the mutex.
void ChatService::Note(const std::string& line)
{
    if (journal_)
        journal_(line);
}

void ChatService::Send(int conn, int msgid, const std::vector<unsigned char>& payload)
{
    server_.SendFrame(msgid, std::string(payload.begin(), payload.end()), 0, conn);
}

// Dispatcher thread.
void ChatService::Run()
{
    auto lastProbe = clock::steady_clock::now();
    std::vector<Frame> frames;
    while (running_) {
        frames.clear();
        // The wait happens without the mutex, so control calls can get in between batches.
        if (server_.WaitForFrames(1, kWaitMs))
            TakeFrames(&frames);
        std::lock_guard<std::mutex> lock(mutex_);
        // Frames come before the probe, so the last requests of a connection that has just closed
        // are handled before it is removed.
        for (const Frame& f : frames)
            Handle(f);
        const auto now = clock::steady_clock::now();
        if (now - lastProbe >= clock::milliseconds(kProbeEveryMs)) {
            lastProbe = now;
            ProbeClosed();
        }
        RunTalkers();
    }
}

// Takes the recorded frames without losing one: while the server is stalled
// it reads nothing, so no frame can arrive between the copy and the clear.
void ChatService::TakeFrames(std::vector<Frame>* out)
{
    server_.SetStalled(true);
    *out = server_.Frames();
    server_.ClearFrames();
    server_.SetStalled(false);
}

// Dispatcher thread, mutex held: a connection that is no longer open has left.
void ChatService::ProbeClosed()
{
    for (auto it = peers_.begin(); it != peers_.end();) {
        // Sending an empty string puts nothing on the wire; only the result matters, and false
        // means the connection is gone.
        if (server_.SendRaw(std::string(), it->first)) {
            ++it;
            continue;
        }
        // Copied because the erase destroys the entry. The erase comes first so that OnClosed
        // finds only the user's other connections when it looks for a login or a presence in the
        // room.
        const Peer gone = it->second;
        it = peers_.erase(it);
        OnClosed(gone);
    }
}

void ChatService::Handle(const Frame& f)
{
    // The first frame of a connection creates its entry, even if the request is unknown, and from
    // then on ProbeClosed watches it.
    Peer& s = peers_[f.conn];
    s.conn = f.conn;
    const RequestRow* row = FindRequest(f.msgid);
    if (!row)
        return;
    // Comes before the hello test, so even a correct hello can't revive a connection that was
    // rejected.
    if (s.rejected) {
        Note("conn " + std::to_string(f.conn) + ": " + row->name + " ignored after a bad hello");
        return;
    }
    if (row->needsHello && !s.hello) {
        Note("conn " + std::to_string(f.conn) + ": " + row->name + " before hello ignored");
        return;
    }
    if (s.roomid)
        Note("room request " + std::string(row->name) + " by " + std::to_string(s.userid) + " room " +
             std::to_string(s.roomid));
    switch (f.msgid) {
    case 1: OnHello(s, f); break;
    case 3: OnLogin(s, f); break;
    case 4: OnJoin(s, f); break;
    case 8: OnKick(s, f); break;
    case 9: OnChat(s, f); break;
    case 10: OnNotice(s, f, false); break;
    case 11: OnNotice(s, f, true); break;
    case 14: OnMic(s, f); break;
    case 18: OnExit(s, f); break;
    case 19: OnLink(s, f); break;
    case 20: OnLinkAnswer(s, f); break;
    case 31: OnForward(s, f); break;
    case 34: OnRename(s, f); break;
    case 12: OnGift(s, f); break; // chatgifts.cpp
    case 33: OnGroupGift(s, f); break;
    case 22: OnSendRedPacket(s, f); break; // chatredpackets.cpp
    case 26: OnRobRedPacket(s, f); break;
    case 36: OnToken(s, f); break;
    default: break; // keep-alive: nothing to answer
    }
}

void ChatService::OnHello(Peer& s, const Frame& f)
{
    HelloReq hello;
    if (!ReadHello(f.payload, &hello) || hello.check != CheckWord(hello.userid)) {
        // A peer that does not know the agreement gets nothing more.
        s.rejected = true;
        Note("conn " + std::to_string(s.conn) + ": bad hello, connection ignored");
        Send(s.conn, 2, testresp::ErrorInfo(2005, "消息无效"));
        return;
    }
    s.hello = true;
    // Kept apart from userid, which only a login, a join or an accepted token request sets.
    s.helloUserid = int(hello.userid);
    const auto now = clock::duration_cast<clock::seconds>(clock::system_clock::now().time_since_epoch());
    Send(s.conn, 1, testresp::Hello(uint32_t(now.count()), uint32_t(s.conn), hello.roomid));
}

void ChatService::OnLogin(Peer& s, const Frame& f)
{
    LoginReq login;
    if (!ReadLogin(f.payload, f.flag, &login)) {
        Send(s.conn, 2, testresp::ErrorInfo(2005, "消息无效"));
        return;
    }
    // Sent before the account is checked, so a client whose login is then refused gets it too.
    if (!versionNotice_.empty()) {
        Send(s.conn, 21, testresp::Version(versionNotice_, updateUrl_));
        Note("version notice " + versionNotice_ + " sent");
    }
    // Kind 1 looks the account up by alias, any other kind by number.
    const Account* account = login.kind == 1 ? demo_.FindLoginByAlias(login.alias)
                                             : demo_.FindLogin(int(login.userid));
    const std::string who = login.kind == 1 ? login.alias : std::to_string(login.userid);
    uint32_t code = 0;
    const char* text = "";
    // The order picks the message: an unknown account comes first, then an empty password, which
    // gets its own code and is never compared.
    if (!account) {
        code = 2002;
        text = "没有发现该注册会员";
    } else if (login.password.empty()) {
        code = 2008;
        text = "请输入密码";
    } else if (!shared_.Profiles().PasswordMatches(*account, login.password)) {
        code = 2001;
        text = "登录密码错误";
    }
    if (code != 0) {
        Send(s.conn, 2, testresp::ErrorInfo(code, text));
        Note("login refused " + who + " code " + std::to_string(code));
        return;
    }
    s.userid = account->userid;
    s.loggedIn = true;
    // The user has an open login again, so the time of the earlier loss must no longer count.
    loginLost_.erase(account->userid);
    SendLoginBundle(s.conn, *account);
    Note("login ok " + std::to_string(account->userid));
}

// The login reply and what the client keeps from the login connection.
void ChatService::SendLoginBundle(int conn, const Account& account)
{
    testresp::WireUser self = WireUserOf(demo_, account, 0, &shared_.Profiles());
    const platform_demo::Wallet::Balance balance = shared_.Wallets().Of(account);
    self.nk = std::to_string(balance.coins);
    self.nb = std::to_string(balance.points);
    Send(conn, 3, testresp::UserRecord(self));

    std::vector<testresp::RoomRecord> rooms;
    for (const platform_demo::Room& r : demo_.Rooms())
        rooms.push_back({ uint32_t(r.id), server_.Port(), r.name, "127.0.0.1" });
    if (rooms.size() > 127)
        rooms.resize(127); // the count is one signed byte
    Send(conn, 27, testresp::RoomList(rooms));

    std::vector<std::pair<std::string, std::string>> settings = demo_.Settings();
    if (settings.size() > 50)
        settings.resize(50);
    Send(conn, 16, testresp::ServerConfig(settings));

    for (const std::vector<unsigned char>& payload : RightsPayloads(demo_))
        Send(conn, 38, payload);

    Send(conn, 36, TokenReply(account.userid));
}

namespace {

// The token's signature part: 32 random hex digits.
std::string RandomHex32()
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 32; ++i)
        hex += digits[QRandomGenerator::system()->bounded(16)];
    return hex;
}

} // namespace

// A media token for the user, in the text the media engine reads, with the
// media server's push and pull bases.
std::vector<unsigned char> ChatService::TokenReply(int userid)
{
    const platform_demo::TokenParams& t = demo_.Token();
    const int64_t set = tokenLifetime_;
    // A negative setting means none, and the lifetime of the demo data applies. Zero counts as set
    // and gives a token that expires at the moment it is made.
    const uint32_t lifetime = set >= 0 ? uint32_t(set) : t.expire;
    const auto now = clock::duration_cast<clock::seconds>(clock::system_clock::now().time_since_epoch());
    ++tokenSerial_;
    const std::string token = MakeMediaToken(t.appId, uint32_t(userid), int64_t(now.count()) + lifetime, RandomHex32());
    std::string pull = pullBase_.empty() ? t.pullBase : pullBase_;
    const size_t host = pull.find("127.0.0.1:");
    // Only the one chosen user gets the other port, and only if the pull base names the local
    // host; everyone else keeps the base as it is.
    if (pullPort_ != 0 && userid == pullUser_ && host != std::string::npos) {
        // The searched text is 10 characters long, so host + 10 is the first digit of the port.
        // Found at 7, the port starts at 17; with the next slash at 21, four characters are
        // replaced. Without a slash, everything to the end of the text is.
        const size_t port = host + 10, end = pull.find('/', port);
        pull.replace(port, end == std::string::npos ? std::string::npos : end - port, std::to_string(pullPort_));
    }
    return testresp::ZegoToken(uint32_t(userid), t.appId, lifetime, token, pushBase_.empty() ? t.pushBase : pushBase_,
                               pull);
}

void ChatService::OnToken(Peer& s, const Frame& f)
{
    TokenReq req;
    if (!ReadToken(f.payload, &req))
        return;
    // A login connection that came back from a lost link says its hello and
    // asks at once, without a new login: its hello names the user. A hello
    // proves nothing by itself (anyone can work out its check word), so it
    // counts only for a user who holds a login here, or lost it just now.
    // Answered, that connection is the user's login from then on: the grace
    // covers the gap only, not the connection that closed it.
    const bool helloAlone = s.userid == 0;
    const int userid = helloAlone ? s.helloUserid : s.userid;
    const Account* account = demo_.FindLogin(userid);
    // A request for any user other than the connection's own is dropped without a reply.
    if (!account || int(req.userid) != userid)
        return;
    if (helloAlone) {
        if (!HoldsLogin(userid)) {
            Note("media token refused for " + std::to_string(userid) + " room " + std::to_string(req.roomid) +
                 ": not logged in");
            return;
        }
        s.userid = userid;
        s.loggedIn = true;
        loginLost_.erase(userid);
        Note("login of " + std::to_string(userid) + " taken up again on conn " + std::to_string(s.conn));
    }
    Send(s.conn, 36, TokenReply(account->userid));
    Note("media token for " + std::to_string(account->userid) + " room " + std::to_string(req.roomid));
}

void ChatService::SetLoginGraceMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero or a negative value brings back the default grace.
    loginGraceMs_ = ms > 0 ? ms : kLoginGraceMs;
}

// Dispatcher thread, mutex held.
bool ChatService::LoginOpen(int userid) const
{
    return std::any_of(peers_.begin(), peers_.end(), [userid](const auto& entry) {
        return entry.second.loggedIn && entry.second.userid == userid;
    });
}

// Dispatcher thread, mutex held.
bool ChatService::HoldsLogin(int userid) const
{
    if (LoginOpen(userid))
        return true;
    const auto lost = loginLost_.find(userid);
    // The limit itself is outside: with a grace of 5000 ms, 4999 still counts and 5000 does not.
    // An old entry may stay in loginLost_; it simply stops counting.
    return lost != loginLost_.end()
        && clock::steady_clock::now() - lost->second < clock::milliseconds(loginGraceMs_);
}

void ChatService::SetVersionNotice(const std::string& version, const std::string& url)
{
    // Both texts change under one lock, so a login never sees a new version with the old address.
    // An empty version turns the notice off.
    std::lock_guard<std::mutex> lock(mutex_);
    versionNotice_ = version;
    updateUrl_ = url;
}

void ChatService::StartTalker(int roomid, int userid, int intervalMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Talker t;
    t.roomid = roomid;
    t.userid = userid;
    // Shorter intervals are raised: 50 becomes 200. The first line is due one full interval after
    // the start, not at once.
    t.intervalMs = std::max(200, intervalMs);
    t.due = clock::steady_clock::now() + clock::milliseconds(t.intervalMs);
    talkers_.push_back(t);
}

// Dispatcher thread, mutex held.
void ChatService::RunTalkers()
{
    const auto now = clock::steady_clock::now();
    for (Talker& t : talkers_) {
        if (now < t.due || demo_.TalkLines().empty())
            continue;
        // Counted from now, not from the missed time, so a late pass brings no burst of lines. It
        // is set before the listener test, so an empty room is looked at again only after another
        // interval.
        t.due = now + clock::milliseconds(t.intervalMs);
        // Talk only while someone listens; enter first.
        if (ConnsInRoom(t.roomid).empty())
            continue;
        if (!InRoom(t.roomid, t.userid)) {
            // From now on InRoom finds the talker, so the entry is announced once. After a kick or
            // PlayLeave it enters again at its next turn.
            played_[t.roomid].insert(t.userid);
            const Account* a = demo_.FindUser(t.userid);
            if (!a)
                continue;
            SendToRoom(t.roomid, 6, testresp::UserRecord(MemberRecord(*a, t.roomid)));
        }
        const std::string& line = demo_.TalkLines()[t.next++ % demo_.TalkLines().size()];
        RelayChat(t.roomid, t.userid, 0, false, false, 0, line);
    }
}

// Gives one entry per connection, so a user connected twice appears twice. Played and crowd
// members are not included, and room 0 gives an empty list.
std::vector<int> ChatService::ClientsInRoom(int roomid) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const auto& entry : peers_) {
        if (entry.second.roomid == roomid && roomid != 0)
            out.push_back(entry.second.userid);
    }
    return out;
}

// Counts connections with a login, not different users.
int ChatService::LoggedInCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::count_if(peers_.begin(), peers_.end(),
                             [](const auto& entry) { return entry.second.loggedIn; }));
}

} // namespace platform_chat
