// Microphones, video links and nickname changes of the chat side. Every
// request is taken only from the connection's own member in its room; a
// refusal is message 2 with its result code. Every function here runs with
// the service's mutex held.

#include "tools/platformserver/chatrequests.h"
#include "tools/platformserver/chatservice.h"
#include "tools/testchatserver/responses.h"

namespace platform_chat {

using platform_demo::Account;
using testchat::Frame;

namespace {

// Result codes sent with Refuse.
constexpr int kCodeRefused = 2007;
constexpr int kCodeOnMic = 2020;
constexpr int kCodeMicTaken = 2021;
constexpr int kCodeNotOnMic = 2023;
constexpr int kCodeNotInRoom = 2029;
// Public microphones are 1 to 3, and the link partner of microphone n sits on n + 3, so 4 to 6
// belong to links. Index 0 means no microphone throughout, so it cannot be given out.
constexpr int kPublicMics = 3;
constexpr int kPrivateMic = 11;
constexpr int kSecretMic = 12;
constexpr int kLinkAction = 4;
// Counted in bytes, not characters, and one less than the 32 bytes the request reserves for the
// name.
constexpr size_t kMaxNickname = 31;

std::string Num(int value)
{
    return std::to_string(value);
}

} // namespace

// A member holds at most one microphone per room, since the map keeps one index per user.
int ChatService::MicOf(int roomid, int userid) const
{
    auto room = mics_.find(roomid);
    if (room == mics_.end())
        return 0;
    auto held = room->second.find(userid);
    return held == room->second.end() ? 0 : held->second;
}

// The reverse of MicOf, found by going through the room's holders. 0 means the microphone is free.
int ChatService::HolderOf(int roomid, int index) const
{
    auto room = mics_.find(roomid);
    if (room == mics_.end())
        return 0;
    for (const auto& held : room->second) {
        if (held.second == index)
            return held.first;
    }
    return 0;
}

// Stores and announces without any check, so callers must first make sure that the member holds no
// microphone; a previous index would simply be overwritten, and no message would say it was left.
// `actor` is who caused the change: the requester, or the inviter for a link.
void ChatService::SetMic(int roomid, int userid, int actor, int index, int action)
{
    mics_[roomid][userid] = index;
    SendPublishAuth(roomid, userid, index); // the taker has its secret before the room hears of it
    Note("mic " + Num(userid) + " room " + Num(roomid) + " on " + Num(index) + " by " + Num(actor));
    SendToRoom(roomid, 15, testresp::MicStatus(uint32_t(userid), uint32_t(actor), unsigned(index), unsigned(action)));
}

// Takes the member off whatever microphone they hold and undoes what hangs on it: the publish
// secret, open invitations and the link partner. Returns false, with nothing changed or sent, when
// there was none.
bool ChatService::FreeMic(int roomid, int userid, int actor)
{
    // Read before the entry is erased, because the secret's key, the message and the partner
    // lookup below all need the old index.
    const int index = MicOf(roomid, userid);
    if (index == 0)
        return false;
    mics_[roomid].erase(userid);
    publishAuth_.erase(std::to_string(roomid) + "_" + std::to_string(userid) + "_" + std::to_string(index));
    Note("mic " + Num(userid) + " room " + Num(roomid) + " off " + Num(index) + " by " + Num(actor));
    SendToRoom(roomid, 15, testresp::MicStatus(uint32_t(userid), uint32_t(actor), unsigned(index), 0));
    auto invites = invites_.find(roomid);
    if (invites != invites_.end()) {
        // Invitations are stored under the invitee, so the one addressed to this member goes by
        // key, while those the member sent have to be searched for. Without this an old invitation
        // could still be accepted after its microphone was given up.
        invites->second.erase(userid);
        for (auto it = invites->second.begin(); it != invites->second.end();)
            it = it->second.first == userid ? invites->second.erase(it) : std::next(it);
    }
    // The link partner of a public microphone goes with it.
    if (index >= 1 && index <= kPublicMics) {
        // Leaving 2 also frees the holder of 5. The call goes only one level deep, because 4 to 6
        // are not public. The other way round, a partner who leaves does not take the public
        // holder along.
        if (const int partner = HolderOf(roomid, index + kPublicMics))
            FreeMic(roomid, partner, actor);
    }
    return true;
}

// Puts `userid` on a microphone: action 1 any free public one, 2 the private
// and 3 the secret one.
bool ChatService::TakeMic(const Peer& s, int userid, int action, int index)
{
    // Refusals go to the requesting connection, which may belong to somebody other than `userid`.
    if (MicOf(s.roomid, userid) != 0) {
        Refuse(s, kCodeOnMic, "mic for " + Num(userid));
        return false;
    }
    // A refusal planned for this member is used once: it is removed as it is sent, so the next
    // attempt goes through. The code is copied first, because erasing makes the iterator invalid.
    const auto refusal = micRefusals_.find(userid);
    if (refusal != micRefusals_.end()) {
        const int code = refusal->second;
        micRefusals_.erase(refusal);
        Refuse(s, uint32_t(code), "mic for " + Num(userid));
        return false;
    }
    // The lowest free public microphone is taken and the passed index ignored. With 1 and 3 held
    // it becomes 2. Actions 2 and 3 keep the index that OnMic chose.
    if (action == 1) {
        index = 0;
        for (int i = 1; i <= kPublicMics && index == 0; ++i) {
            if (HolderOf(s.roomid, i) == 0)
                index = i;
        }
        if (index == 0) {
            Refuse(s, kCodeMicTaken, "mic for " + Num(userid));
            return false;
        }
    }
    SetMic(s.roomid, userid, s.userid, index, action);
    return true;
}

// Sorts a request by action and picks the right it needs, which differs between the member's own
// microphone and another's. Malformed requests and unknown pairs of action and index are dropped
// silently; missing rights and absent members get a refusal.
void ChatService::OnMic(Peer& s, const Frame& f)
{
    MicReq req;
    if (!ReadMic(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid)
        return;
    const int actor = s.userid;
    const int target = int(req.userid);
    const int runid = int(req.runid);
    // The operator field names the connection's member (or the member acted on).
    if (runid != 0 && runid != actor && runid != target)
        return;
    const Account* who = demo_.FindLogin(actor);
    if (!who)
        return;
    const bool self = target == actor;
    if (!self && !InRoom(s.roomid, target)) {
        Refuse(s, kCodeNotInRoom, "mic for " + Num(target));
        return;
    }
    const int action = int(req.action);
    int right = 0;
    int index = 0;
    if (action == 0) {
        // Members may always leave their own microphone; taking somebody else off needs both
        // rights.
        if (!self && !(HasRight(40, *who, s.roomid) && HasRight(41, *who, s.roomid))) {
            Refuse(s, kCodeRefused, "mic off for " + Num(target));
            return;
        }
        if (!FreeMic(s.roomid, target, actor))
            Refuse(s, kCodeNotOnMic, "mic off for " + Num(target));
        return;
    } else if (action == 1) {
        right = self ? 15 : 37;
    } else if (action == 2 && req.index == uint32_t(kPrivateMic)) {
        // For actions 2 and 3 the index in the request must match the action, while for action 1
        // it is not looked at.
        right = self ? 16 : 38;
        index = kPrivateMic;
    } else if (action == 3 && req.index == uint32_t(kSecretMic)) {
        right = self ? 17 : 38;
        index = kSecretMic;
    } else {
        return;
    }
    if (!HasRight(right, *who, s.roomid)) {
        Refuse(s, kCodeRefused, "mic for " + Num(target));
        return;
    }
    TakeMic(s, target, action, index);
}

// Only records and delivers the invitation. The microphone is assigned in OnLinkAnswer, once the
// invitee agrees.
void ChatService::OnLink(Peer& s, const Frame& f)
{
    LinkReq req;
    if (!ReadLink(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.srcid) != s.userid)
        return;
    const int invitee = int(req.toid);
    const int mic = MicOf(s.roomid, s.userid);
    if (invitee == s.userid) {
        Refuse(s, kCodeRefused, "link to self");
        return;
    }
    if (mic < 1 || mic > kPublicMics) {
        Refuse(s, kCodeNotOnMic, "link to " + Num(invitee));
        return;
    }
    // The invitee needs a live connection in this room, since the invitation has to reach a client
    // that can answer it.
    const std::vector<int> conns = ConnsInRoom(s.roomid, invitee);
    if (conns.empty()) {
        Refuse(s, kCodeNotInRoom, "link to " + Num(invitee));
        return;
    }
    if (MicOf(s.roomid, invitee) != 0) {
        Refuse(s, kCodeOnMic, "link to " + Num(invitee));
        return;
    }
    if (HolderOf(s.roomid, mic + kPublicMics) != 0) {
        Refuse(s, kCodeMicTaken, "link to " + Num(invitee));
        return;
    }
    // One open invitation is kept per invitee, so a newer one replaces the older, whose inviter
    // can then no longer be accepted.
    invites_[s.roomid][invitee] = { s.userid, mic };
    for (int conn : conns)
        Send(conn, 19, testresp::RequestLink(uint32_t(s.roomid), uint32_t(s.userid), uint32_t(invitee), unsigned(mic)));
    Note("link " + Num(s.userid) + " invites " + Num(invitee) + " room " + Num(s.roomid) + " mic " + Num(mic));
}

void ChatService::OnLinkAnswer(Peer& s, const Frame& f)
{
    LinkReq req;
    if (!ReadLinkAnswer(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid ||
        int(req.toid) != s.userid)
        return;
    const int inviter = int(req.srcid);
    // Only the answer to an open invitation counts.
    auto invites = invites_.find(s.roomid);
    if (invites == invites_.end())
        return;
    auto open = invites->second.find(s.userid);
    if (open == invites->second.end() || open->second.first != inviter)
        return;
    // Copied before the erase, which makes `open` invalid. The invitation is used up by either
    // answer, so it cannot be answered twice.
    const int mic = open->second.second;
    invites->second.erase(open);
    const bool agreed = req.agreed == 1;
    // The inviter hears the answer before the checks below, so an agreed link can still be refused
    // to the answering member afterwards.
    for (int conn : ConnsInRoom(s.roomid, inviter))
        Send(conn, 20, testresp::AgreeLink(uint32_t(s.roomid), uint32_t(inviter), uint32_t(s.userid),
                                           unsigned(mic), agreed ? 1 : 0));
    Note("link answer " + Num(s.userid) + " to " + Num(inviter) + " room " + Num(s.roomid) +
         (agreed ? " agreed" : " refused"));
    if (!agreed)
        return;
    // Things may have changed since the invitation. If the holder of microphone 1 invited two
    // members and both agree, the first gets microphone 4 and the second is refused because it is
    // taken.
    if (MicOf(s.roomid, inviter) != mic) {
        Refuse(s, kCodeNotOnMic, "link with " + Num(inviter));
        return;
    }
    if (MicOf(s.roomid, s.userid) != 0) {
        Refuse(s, kCodeOnMic, "link with " + Num(inviter));
        return;
    }
    if (HolderOf(s.roomid, mic + kPublicMics) != 0) {
        Refuse(s, kCodeMicTaken, "link with " + Num(inviter));
        return;
    }
    SetMic(s.roomid, s.userid, inviter, mic + kPublicMics, kLinkAction);
}

// The nickname is stored under the connection's own user id, and the room is told only after it
// was stored. An empty or too long name is refused and the old one stays.
void ChatService::OnRename(Peer& s, const Frame& f)
{
    NicknameReq req;
    if (!ReadNickname(f.payload, &req) || s.roomid == 0 || int(req.userid) != s.userid)
        return;
    if (req.nickname.empty() || req.nickname.size() > kMaxNickname) {
        Refuse(s, kCodeRefused, "nickname");
        return;
    }
    // Kept for the account's later member records, chat lines and logins.
    shared_.Profiles().SetNickname(s.userid, req.nickname);
    SendToRoom(s.roomid, 34, testresp::Nickname(uint32_t(s.userid), req.nickname));
    Note("nickname " + Num(s.userid) + " room " + Num(s.roomid) + " now " + req.nickname);
}

} // namespace platform_chat
