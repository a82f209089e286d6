// Room traffic of the chat side: joins, member lists, exits, kicks, and the
// relay of chat lines, notices, speaker lines and forwarded links. Every
// function here runs with the service's mutex held.

#include "tools/platformserver/chatcontent.h"
#include "tools/platformserver/chatrequests.h"
#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/chatwire.h"
#include "tools/testchatserver/responses.h"

#include <algorithm>
#include <set>

namespace platform_chat {

using platform_demo::Account;
using testchat::Frame;

namespace {

// Smallest part size: SendMemberList raises it only when parts of four would need more than
// kMaxParts of them.
constexpr size_t kMembersPerPart = 4;  // small lists still come in several parts
constexpr size_t kMaxRecordsPerPart = 127;
constexpr size_t kMaxParts = 127;

// A text cut to at most `max` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    // Here text is longer than max, so text[end] can be read. Continuation bytes look like
    // 10xxxxxx; stepping back over them ends at the first byte of a character, and the one that
    // straddles the limit is dropped whole. With two three-byte characters and max 4, text[4] is a
    // continuation byte and text[3] starts the second character, so three bytes remain.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

// Presence has three sources: members played through the control calls, the generated crowd, and
// real connections. Room 0 finds no connections, because ConnsInRoom rejects it.
bool ChatService::InRoom(int roomid, int userid) const
{
    auto played = played_.find(roomid);
    if (played != played_.end() && played->second.count(userid))
        return true;
    return CrowdInside(roomid, userid) || !ConnsInRoom(roomid, userid).empty();
}

// A userid of 0 matches everyone in the room. Room 0 means "in no room" and has to be shut out, or
// all peers outside a room would count as one group. The result is a list of connection numbers,
// so callers such as DoKick can change peers_ entries while walking it.
std::vector<int> ChatService::ConnsInRoom(int roomid, int userid) const
{
    std::vector<int> conns;
    for (const auto& entry : peers_) {
        const Peer& s = entry.second;
        if (roomid != 0 && s.roomid == roomid && (userid == 0 || s.userid == userid))
            conns.push_back(s.conn);
    }
    return conns;
}

// Played and crowd members have no connection of their own, so a message goes only to real
// clients. The connection in exceptConn is left out, as for the newcomer in OnJoin.
void ChatService::SendToRoom(int roomid, int msgid, const std::vector<unsigned char>& payload, int exceptConn)
{
    for (int conn : ConnsInRoom(roomid)) {
        if (conn != exceptConn)
            Send(conn, msgid, payload);
    }
}

// Counts connections, not users: a member connected twice counts as two. It reads the roomid of
// each peer, so call it after that field has changed or the peer has been erased.
void ChatService::UpdateShared(int roomid)
{
    shared_.SetClientsInRoom(roomid, int(ConnsInRoom(roomid).size()));
}

bool ChatService::HasRight(int right, const Account& who, int roomid) const
{
    return GrantsRight(demo_, right, who, AdminOf(roomid, who.userid));
}

// Looked up anew on each call, so a change of staff takes effect with the next request. A lower
// number is a higher rank, which is how OnKick compares two members.
int ChatService::AdminOf(int roomid, int userid) const
{
    return shared_.Rooms().AdminLevel(demo_, shared_.Staff(), roomid, userid);
}

testresp::WireUser ChatService::MemberRecord(const Account& account, int roomid) const
{
    // Nickname and avatar as changed at run time, admin level and microphone as now.
    testresp::WireUser u = WireUserOf(demo_, account, roomid, &shared_.Profiles());
    u.admin = AdminOf(roomid, account.userid);
    // Only the low byte of the microphone value is kept: 256 would go out as 0, and -1 as 255.
    u.mic = unsigned(MicOf(roomid, account.userid)) & 0xFF;
    const platform_demo::Wallet::Balance balance = shared_.Wallets().Of(account);
    u.nk = std::to_string(balance.coins);
    u.nb = std::to_string(balance.points);
    return u;
}

// For a request turned down by rule: the client gets message 2 and the journal gets a line. Only
// code 2007 carries a text; other codes go out with an empty one.
void ChatService::Refuse(const Peer& s, uint32_t code, const std::string& what)
{
    const std::string text = code == 2007 ? "服务已拒绝了您的请求" : std::string();
    Send(s.conn, 2, testresp::ErrorInfo(code, text));
    Note(what + " by " + std::to_string(s.userid) + " refused code " + std::to_string(code));
}

bool ChatService::RoomAllows(int roomid, platform_demo::RoomAct act, int userid) const
{
    return platform_demo::PreferencesAllow(shared_.Rooms().PreferencesOf(demo_, roomid), act, AdminOf(roomid, userid));
}

// A join carries its own password and needs no earlier login on the connection. A payload that
// can't be read is dropped without a reply; every later refusal answers with message 30 and leaves
// the peer's user and room as they were.
void ChatService::OnJoin(Peer& s, const Frame& f)
{
    JoinReq join;
    if (!ReadJoin(f.payload, &join))
        return;
    const Account* account = demo_.FindLogin(int(join.userid));
    const platform_demo::Room* room = demo_.FindRoom(int(join.roomid));
    uint32_t code = 0;
    // The first failing check decides the code. An unknown account and a wrong password both give
    // 2001, so the reply doesn't tell which it was. The room must be found before the checks below
    // use its id.
    if (!account || !shared_.Profiles().PasswordMatches(*account, join.password))
        code = 2001;
    else if (!room)
        code = 2015;
    else if (room->refuseCode)
        code = uint32_t(room->refuseCode);
    else if (shared_.Staff().IsBlacklisted(room->id, account->userid))
        code = 2007;
    else if (!RoomAllows(room->id, platform_demo::RoomAct::Enter, account->userid))
        code = 2028; // closed by its owner
    if (code) {
        Send(s.conn, 30, testresp::JoinRoomFail(join.roomid, join.userid, code));
        Note("join refused " + std::to_string(join.userid) + " room " + std::to_string(join.roomid) + " code " +
             std::to_string(code));
        return;
    }
    // Must run while s still holds the old room and user. The connection still counts as being in
    // the old room here, so it is passed as the one to ignore; otherwise Leave would find the
    // member still inside and tell nobody.
    if (s.roomid && s.roomid != room->id)
        Leave(s.roomid, s.userid, s.conn);
    // Read before s.roomid is set. Afterwards this connection would itself make InRoom true, and
    // the others would never hear of the newcomer.
    const bool wasInside = InRoom(room->id, account->userid);
    s.userid = account->userid;
    s.roomid = room->id;
    UpdateShared(room->id);

    testresp::JoinReply reply;
    reply.userid = uint32_t(account->userid);
    reply.roomid = uint32_t(room->id);
    reply.createrid = uint32_t(room->owner);
    reply.carid = uint32_t(account->carid);
    reply.vcbname = shared_.Rooms().NameOf(*room);
    reply.vcbtheme = room->theme;
    reply.mediaserver = "127.0.0.1";
    reply.collect = shared_.IsFavourite(account->userid, room->id) ? 1 : 0;
    Send(s.conn, 4, testresp::JoinRoom(reply));
    // The newcomer is already in this list, since s.roomid is set by now. That is why message 6
    // below skips this connection, and why a second connection of a present member is not
    // announced.
    SendMemberList(s.conn, room->id);
    if (!wasInside)
        SendToRoom(room->id, 6, testresp::UserRecord(MemberRecord(*account, room->id)), s.conn);
    Note("join " + std::to_string(account->userid) + " room " + std::to_string(room->id));
}

// Collects ids from the room's own member data, the played members and the connections, in that
// order. A member found in several sources appears once, at the first place. The room's own
// members are listed even without a connection, and the crowd is added last.
std::vector<testresp::WireUser> ChatService::RoomRecords(int roomid) const
{
    const platform_demo::Room* room = demo_.FindRoom(roomid);
    std::vector<int> ids;
    if (room)
        ids.assign(room->members.begin(), room->members.end());
    auto played = played_.find(roomid);
    if (played != played_.end())
        ids.insert(ids.end(), played->second.begin(), played->second.end());
    for (const auto& entry : peers_) {
        if (entry.second.roomid == roomid)
            ids.push_back(entry.second.userid);
    }
    std::vector<testresp::WireUser> users;
    std::set<int> seen;
    for (int id : ids) {
        const Account* a = demo_.FindUser(id);
        // An id without an account is skipped, and is not put into seen because the account is
        // tested first.
        if (a && seen.insert(id).second)
            users.push_back(MemberRecord(*a, roomid));
    }
    AppendCrowd(roomid, &users);
    return users;
}

// The room's members in parts. Message 7 counts parts and records in signed
// bytes: at most 127 records in each of at most 127 parts.
void ChatService::SendMemberList(int conn, int roomid)
{
    std::vector<testresp::WireUser> users = RoomRecords(roomid);
    // The limit is 127 * 127 = 16129 records. Cutting here keeps the part size worked out below
    // from going over 127.
    if (users.size() > kMaxRecordsPerPart * kMaxParts) {
        Note("member list of room " + std::to_string(roomid) + " cut to " +
             std::to_string(kMaxRecordsPerPart * kMaxParts) + " of " + std::to_string(users.size()));
        users.resize(kMaxRecordsPerPart * kMaxParts);
    }
    // Rounded up, so that the list fits into 127 parts. Ten members give 1, raised to 4, and so
    // three parts of 4, 4 and 2. A thousand members give (1000 + 126) / 127 = 8 and so 125 parts.
    const size_t perPart = std::max(kMembersPerPart, (users.size() + kMaxParts - 1) / kMaxParts);
    // An empty list still goes out as one empty part, so the client gets an answer.
    const size_t parts = std::max<size_t>(1, (users.size() + perPart - 1) / perPart);
    for (size_t part = 0; part < parts; ++part) {
        const auto first = users.begin() + std::ptrdiff_t(std::min(users.size(), part * perPart));
        // The last part may be short: with ten members it runs from 8 to min(10, 12) = 10.
        const auto last = users.begin() + std::ptrdiff_t(std::min(users.size(), (part + 1) * perPart));
        Send(conn, 7, testresp::MemberList(int(parts), int(part), std::vector<testresp::WireUser>(first, last)));
    }
}

// A member leaves a room: the others hear of it once the member's last
// connection there is gone (a played member leaves at once).
void ChatService::Leave(int roomid, int userid, int exceptConn)
{
    bool stillInside = false;
    // The connection now leaving may still carry the room number, so it must not count as a reason
    // to stay.
    for (int conn : ConnsInRoom(roomid, userid)) {
        if (conn != exceptConn)
            stillInside = true;
    }
    if (stillInside)
        return;
    auto played = played_.find(roomid);
    if (played != played_.end() && played->second.count(userid))
        return;
    FreeMic(roomid, userid, userid);
    for (int conn : ConnsInRoom(roomid)) {
        if (conn != exceptConn)
            Send(conn, 18, testresp::KickOrExit(uint32_t(roomid), uint32_t(userid), uint32_t(userid), 0));
    }
}

// A request that names another room or user than the connection's own is dropped without a reply.
void ChatService::OnExit(Peer& s, const Frame& f)
{
    RoomUserReq req;
    if (!ReadRoomUser(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid ||
        int(req.userid) != s.userid)
        return;
    const int roomid = s.roomid;
    // Cleared first, so that neither Leave nor the count in UpdateShared still sees this
    // connection. The number is kept in a local because both calls need it.
    s.roomid = 0;
    Leave(roomid, s.userid, s.conn);
    UpdateShared(roomid);
    Note("exit " + std::to_string(s.userid) + " room " + std::to_string(roomid));
}

// Gets a copy of a peer that ProbeClosed has already erased, so the lookups here see only the
// connections that remain.
void ChatService::OnClosed(const Peer& s)
{
    // The time of loss is noted only when the user's last login connection goes; HoldsLogin
    // measures the grace from it.
    if (s.loggedIn && !LoginOpen(s.userid)) {
        loginLost_[s.userid] = std::chrono::steady_clock::now();
        Note("login connection of " + std::to_string(s.userid) + " closed");
    }
    if (s.roomid) {
        Leave(s.roomid, s.userid, s.conn);
        UpdateShared(s.roomid);
        Note("left " + std::to_string(s.userid) + " room " + std::to_string(s.roomid) + " (connection closed)");
    }
}

// Kicked connections get message 8, those who stay get message 18. Only the room is taken away:
// the connections stay open and keep their user and login. Rank is not checked here, so OnKick
// does it beforehand.
bool ChatService::DoKick(int roomid, int userid, int actor, int reason)
{
    const std::vector<int> target = ConnsInRoom(roomid, userid);
    auto played = played_.find(roomid);
    // The erase happens as part of this test and must come before the early return, since a played
    // member may have no connection at all.
    const bool playedInside = played != played_.end() && played->second.erase(userid) > 0;
    if (target.empty() && !playedInside)
        return false;
    FreeMic(roomid, userid, actor);
    for (int conn : target) {
        Send(conn, 8, testresp::KickOrExit(uint32_t(roomid), uint32_t(userid), uint32_t(actor), unsigned(reason)));
        // Clearing the room here keeps the kicked connections out of the ConnsInRoom call below,
        // so they don't get message 18 as well.
        peers_[conn].roomid = 0;
    }
    for (int conn : ConnsInRoom(roomid))
        Send(conn, 18, testresp::KickOrExit(uint32_t(roomid), uint32_t(userid), uint32_t(actor), unsigned(reason)));
    UpdateShared(roomid);
    Note("kick " + std::to_string(userid) + " room " + std::to_string(roomid) + " reason " + std::to_string(reason) +
         " by " + std::to_string(actor));
    return true;
}

// The member removed comes first (srcid), the acting member second (toid),
// the order in which message 8 reports a kick.
void ChatService::OnKick(Peer& s, const Frame& f)
{
    KickReq req;
    if (!ReadKick(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.toid) != s.userid)
        return;
    const int target = int(req.srcid);
    // Only the room's owner and managers remove members, and never one of higher rank.
    const int actorAdmin = AdminOf(s.roomid, s.userid);
    const int targetAdmin = AdminOf(s.roomid, target);
    // Equal rank is refused too: an actor of level 2 can remove level 3, but not another 2 or a 1.
    if (actorAdmin > 2 || targetAdmin <= actorAdmin || target == s.userid) {
        Refuse(s, 2007, "kick of " + std::to_string(target));
        return;
    }
    if (!DoKick(s.roomid, target, s.userid, int(req.reason)))
        Refuse(s, 2029, "kick of " + std::to_string(target));
}

// Shared by OnChat, PlaySay and RunTalkers. It checks neither rights nor content, so a caller that
// needs such checks must make them first.
void ChatService::RelayChat(int roomid, int srcid, int toid, bool isPrivate, bool anonymous, int type,
                            const std::string& text)
{
    const Account* src = demo_.FindUser(srcid);
    const Account* to = toid ? demo_.FindUser(toid) : nullptr;
    testresp::ChatLine line;
    line.vcbid = uint32_t(roomid);
    line.srcid = uint32_t(srcid);
    line.toid = uint32_t(toid);
    line.role = src ? uint32_t(src->role) : 0;
    line.type = uint32_t(type);
    line.isprivate = isPrivate ? 1 : 0;
    line.banonymous = anonymous ? 1 : 0;
    // Cut before the length is taken, so textlen counts the bytes really sent, at most 1023.
    line.content = CutUtf8(text, 1023);
    line.textlen = unsigned(std::min<size_t>(line.content.size(), 0xFFFF));
    // Generated crowd members are no accounts: their nicknames come from the crowd.
    line.srcNickname = src ? shared_.Profiles().NicknameOf(*src) : CrowdNickname(roomid, srcid);
    // A sender known neither as an account nor to the crowd is shown by number.
    if (line.srcNickname.empty())
        line.srcNickname = std::to_string(srcid);
    line.toNickname = to ? shared_.Profiles().NicknameOf(*to) : CrowdNickname(roomid, toid);
    const testresp::Payload payload = testresp::ChatMsg(line);
    if (!isPrivate) {
        SendToRoom(roomid, 9, payload);
        return;
    }
    // A private line reaches only its two ends.
    for (int conn : ConnsInRoom(roomid)) {
        const int user = peers_[conn].userid;
        // The sender gets the private line back as well, on every connection they have in this
        // room.
        if (user == srcid || user == toid)
            Send(conn, 9, payload);
    }
}

// The checks run from identity to right, room setting, content and addressee, and the first
// failure ends the request. A wrong room or user goes only to the journal; the later refusals also
// send the client message 2.
void ChatService::OnChat(Peer& s, const Frame& f)
{
    ChatReq req;
    if (!ReadChat(f.payload, &req))
        return;
    const Account* src = demo_.FindLogin(s.userid);
    // The sender must be the connection's own member, inside that room, with the chat right.
    if (!src || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.srcid) != s.userid) {
        Note("chat from conn " + std::to_string(s.conn) + " refused: not its room or not its user");
        return;
    }
    if (!HasRight(1, *src, s.roomid)) {
        Send(s.conn, 2, testresp::ErrorInfo(2007, "服务已拒绝了您的请求"));
        return;
    }
    if (!RoomAllows(s.roomid, req.isPrivate ? platform_demo::RoomAct::PrivateChat : platform_demo::RoomAct::PublicChat,
                    s.userid)) {
        Refuse(s, 2007, std::string(req.isPrivate ? "private" : "public") + " chat in room " + std::to_string(s.roomid));
        return;
    }
    if (!ChatContentAllowed(int(req.type), req.text)) {
        Send(s.conn, 2, testresp::ErrorInfo(2005, "消息无效"));
        Note("chat of type " + std::to_string(req.type) + " from " + std::to_string(s.userid) + " refused");
        return;
    }
    // A private line needs an addressee who is inside. Number 0, which means nobody in particular
    // on a public line, is refused here with the same code as an absent member.
    if (req.isPrivate && (req.toid == 0 || !InRoom(s.roomid, int(req.toid)))) {
        Send(s.conn, 2, testresp::ErrorInfo(2029, "用户不在房间中"));
        return;
    }
    RelayChat(s.roomid, s.userid, int(req.toid), req.isPrivate, req.anonymous, int(req.type), req.text);
    Note(std::string("chat ") + (req.isPrivate ? "private " : "public ") + std::to_string(s.userid) + " room " +
         std::to_string(s.roomid));
}

// Builds one record for both kinds: a notice goes to its room as message 10, a speaker line as
// message 11. An unknown user is sent with role and level 0, gender 1, an empty name and the
// number as alias.
void ChatService::RelayNotice(int roomid, int userid, bool speaker, bool anonymous, const std::string& text)
{
    const Account* src = demo_.FindUser(userid);
    const platform_demo::Room* room = demo_.FindRoom(roomid);
    testresp::Notice n;
    n.vcbid = uint32_t(roomid);
    n.userid = uint32_t(userid);
    n.role = src ? uint32_t(src->role) : 0;
    n.level = src ? uint32_t(src->level) : 0;
    n.gender = src ? uint32_t(src->gender) : 1;
    n.banonymous = anonymous ? 1 : 0;
    n.roomname = room ? room->name : std::string();
    n.username = src ? shared_.Profiles().NicknameOf(*src) : std::string();
    n.alias = src && !src->alias.empty() ? src->alias : std::to_string(userid);
    n.content = CutUtf8(text, 1023);
    n.textlen = unsigned(std::min<size_t>(n.content.size(), 0xFFFF));
    const testresp::Payload payload = testresp::RoomNotice(n);
    if (!speaker) {
        SendToRoom(roomid, 10, payload);
        return;
    }
    // A speaker line is heard in every room.
    for (const auto& entry : peers_) {
        // Connections that have not entered a room are skipped. The sender hears the line too.
        if (entry.second.roomid)
            Send(entry.first, 11, payload);
    }
}

void ChatService::OnNotice(Peer& s, const Frame& f, bool speaker)
{
    NoticeReq req;
    if (!ReadNotice(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.userid) != s.userid)
        return;
    // The room's notice setting applies to notices only; a speaker line is not tested against it.
    if (!speaker && !RoomAllows(s.roomid, platform_demo::RoomAct::Notice, s.userid)) {
        Refuse(s, 2007, "notice in room " + std::to_string(s.roomid));
        return;
    }
    RelayNotice(s.roomid, s.userid, speaker, req.anonymous, req.text);
    Note(std::string(speaker ? "speaker " : "notice ") + std::to_string(s.userid) + " room " +
         std::to_string(s.roomid));
}

void ChatService::OnForward(Peer& s, const Frame& f)
{
    ForwardReq req;
    if (!ReadForward(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.srcid) != s.userid)
        return;
    // The whole room gets the link, the sender included; toid only travels inside the message and
    // does not narrow who receives it.
    SendToRoom(s.roomid, 31, testresp::ForwardMessage(req.roomid, req.srcid, req.toid, req.text));
    Note("forward " + std::to_string(s.userid) + " room " + std::to_string(s.roomid));
}

// ---- control calls ----

bool ChatService::Kick(int roomid, int userid, int reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return DoKick(roomid, userid, 0, reason);
}

bool ChatService::PlayEnter(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The crowd is asked first; an id it accepts needs no account and never reaches played_.
    if (CrowdEnter(roomid, userid))
        return true;
    const Account* a = demo_.FindUser(userid);
    if (!a || !demo_.FindRoom(roomid))
        return false;
    // Asked before the insert, which would make it true in every case. Entering twice still
    // returns true but is announced once.
    const bool wasInside = InRoom(roomid, userid);
    played_[roomid].insert(userid);
    if (!wasInside)
        SendToRoom(roomid, 6, testresp::UserRecord(MemberRecord(*a, roomid)));
    Note("played enter " + std::to_string(userid) + " room " + std::to_string(roomid));
    return true;
}

bool ChatService::PlayLeave(int roomid, int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (CrowdLeave(roomid, userid))
        return true;
    auto played = played_.find(roomid);
    // The erase must come before Leave, which does nothing while the member is still in played_.
    // If the same user also has a real connection in the room, Leave stays silent and the member
    // remains inside.
    if (played == played_.end() || played->second.erase(userid) == 0)
        return false;
    Leave(roomid, userid, 0);
    Note("played leave " + std::to_string(userid) + " room " + std::to_string(roomid));
    return true;
}

// Needs an account that is inside the room. The chat right, the room's settings and the content
// rules of OnChat are not applied.
bool ChatService::PlaySay(int roomid, int userid, int toid, bool isPrivate, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindUser(userid) || !InRoom(roomid, userid))
        return false;
    RelayChat(roomid, userid, toid, isPrivate, false, 0, text);
    return true;
}

// Unlike PlaySay, the user needs an account but does not have to be inside the room.
bool ChatService::PlayNotice(int roomid, int userid, bool speaker, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindUser(userid) || !demo_.FindRoom(roomid))
        return false;
    RelayNotice(roomid, userid, speaker, false, text);
    return true;
}

// Only the room is checked; both user numbers are passed on as given.
bool ChatService::PlayForward(int roomid, int srcid, int toid, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindRoom(roomid))
        return false;
    SendToRoom(roomid, 31, testresp::ForwardMessage(uint32_t(roomid), uint32_t(srcid), uint32_t(toid), text));
    return true;
}

bool ChatService::PlaySystemMessage(int roomid, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindRoom(roomid))
        return false;
    SendToRoom(roomid, 32, testresp::SystemMessage(CutUtf8(text, 1023)));
    return true;
}

} // namespace platform_chat
