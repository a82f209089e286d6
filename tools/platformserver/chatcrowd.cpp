// Generated crowds for rooms of thousands, and the siege and nickname
// messages played from the control calls. Functions without a lock run with
// the service's mutex held.

#include "tools/platformserver/chatservice.h"
#include "tools/testchatserver/responses.h"

#include <chrono>

namespace platform_chat {

namespace {

// Limits a single AddCrowd call; a room can grow beyond it over several calls.
constexpr int kMaxCrowd = 16000;

// Member i of a crowd. The first few are staff and microphone holders; the
// rest cycle through roles, levels, genders, devices, stars and robots.
testresp::WireUser CrowdRecord(int userid, int i)
{
    // Depends on its two arguments alone, so the same id and index give the same member in every
    // run.
    testresp::WireUser u;
    u.userid = uint32_t(userid);
    u.nickname = "路人" + std::to_string(i + 1);
    u.alias = "c" + std::to_string(userid);
    u.nk = std::to_string(i * 10);
    u.nb = "0";
    u.gender = i % 2;
    // The last digit of i decides: 0 gives role 3, 1 and 2 give role 4, the rest role 5. Member 17
    // has role 5 and level 17 % 6 = 5; member 12 has role 4 and level 1 + 12 % 3 = 1.
    u.role = i % 10 == 0 ? 3 : (i % 10 < 3 ? 4 : 5);
    u.level = unsigned(u.role == 5 ? i % 6 : (u.role == 4 ? 1 + i % 3 : 1 + i % 2));
    u.logintype = i % 4 == 0 ? 1 : 0;
    u.rechargeStar = uint32_t(i % 7);
    u.robot = i % 50 == 49 ? 1 : 0;
    // 1 vice owner and 2 managers; 4 on microphones: public, its link partner, private, secret.
    static const int kAdmins[] = {11, 1, 2, 2};
    static const unsigned kMics[] = {0, 0, 0, 0, 1, 4, 11, 12};
    u.admin = i < 4 ? kAdmins[i] : 11;
    u.mic = i < 8 ? kMics[i] : 0;
    // Some share an avatar, customer-service members (role 3) often have none.
    if (!(u.role == 3 && i % 20 == 0))
        u.header = platform_demo::DemoData::AvatarPath(3000000 + i % 400);
    return u;
}

} // namespace

// Takes the lock itself, so it must not be called with the mutex held. The room is sent no message
// about the new members.
bool ChatService::AddCrowd(int roomid, int count, std::vector<int>* ids)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindRoom(roomid) || count < 1 || count > kMaxCrowd)
        return false;
    std::vector<CrowdEntry>& crowd = crowds_[roomid];
    // Numbering goes on from the members already there: after 100, the next is 路人101. The staff
    // and microphone places of the first eight are therefore given out once per room.
    const int first = int(crowd.size());
    for (int i = 0; i < count; ++i) {
        CrowdEntry entry;
        // The id counter is shared by all rooms, so no two crowd members get the same id from it.
        entry.user = CrowdRecord(nextCrowdId_++, first + i);
        if (entry.user.mic)
            mics_[roomid][int(entry.user.userid)] = int(entry.user.mic);
        if (ids)
            ids->push_back(int(entry.user.userid));
        // The entry is moved last because the lines above still read its user.
        crowd.push_back(std::move(entry));
    }
    Note("crowd of " + std::to_string(count) + " added to room " + std::to_string(roomid));
    return true;
}

void ChatService::AppendCrowd(int roomid, std::vector<testresp::WireUser>* users) const
{
    auto crowd = crowds_.find(roomid);
    if (crowd == crowds_.end())
        return;
    for (const CrowdEntry& entry : crowd->second) {
        if (!entry.inside)
            continue;
        testresp::WireUser u = entry.user;
        // The live microphone state replaces the one the member was created with; only its lowest
        // byte is kept.
        u.mic = unsigned(MicOf(roomid, int(u.userid))) & 0xFF;
        users->push_back(std::move(u));
    }
}

std::vector<testresp::WireUser> ChatService::MemberRecords(int roomid) const
{
    // The locking way in to RoomRecords. Functions that already hold the mutex call RoomRecords
    // directly, since std::mutex cannot be taken twice.
    std::lock_guard<std::mutex> lock(mutex_);
    return RoomRecords(roomid);
}

bool ChatService::CrowdInside(int roomid, int userid) const
{
    auto crowd = crowds_.find(roomid);
    if (crowd == crowds_.end())
        return false;
    for (const CrowdEntry& entry : crowd->second) {
        // False means either that the member has left or that the room has no such crowd member.
        if (int(entry.user.userid) == userid)
            return entry.inside;
    }
    return false;
}

std::string ChatService::CrowdNickname(int roomid, int userid) const
{
    auto crowd = crowds_.find(roomid);
    if (crowd == crowds_.end())
        return std::string();
    for (const CrowdEntry& entry : crowd->second) {
        // Members who have left are still found, since leaving keeps their entry.
        if (int(entry.user.userid) == userid)
            return entry.user.nickname;
    }
    return std::string();
}

// The pointer leads into the room's vector. AddCrowd may move the entries when it grows, so use
// the pointer under the same lock and do not keep it.
ChatService::CrowdEntry* ChatService::FindCrowd(int roomid, int userid)
{
    auto crowd = crowds_.find(roomid);
    if (crowd == crowds_.end())
        return nullptr;
    for (CrowdEntry& entry : crowd->second) {
        if (int(entry.user.userid) == userid)
            return &entry;
    }
    return nullptr;
}

bool ChatService::CrowdEnter(int roomid, int userid)
{
    CrowdEntry* entry = FindCrowd(roomid, userid);
    if (!entry)
        return false;
    // Entering twice sends only one message, yet both calls return true; false is kept for ids
    // outside the crowd.
    if (!entry->inside) {
        entry->inside = true;
        SendToRoom(roomid, 6, testresp::UserRecord(entry->user));
    }
    Note("played enter " + std::to_string(userid) + " room " + std::to_string(roomid));
    return true;
}

bool ChatService::CrowdLeave(int roomid, int userid)
{
    CrowdEntry* entry = FindCrowd(roomid, userid);
    if (!entry)
        return false;
    if (entry->inside) {
        entry->inside = false;
        // The microphone is released before the exit message goes out, and only on a real change
        // from inside to outside.
        FreeMic(roomid, userid, userid);
        SendToRoom(roomid, 18, testresp::KickOrExit(uint32_t(roomid), uint32_t(userid), uint32_t(userid), 0));
    }
    Note("played leave " + std::to_string(userid) + " room " + std::to_string(roomid));
    return true;
}

bool ChatService::PlaySiege(int roomid, int king, int queen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!demo_.FindRoom(roomid))
        return false;
    // A name stays empty when its id is not among the room's records; the siege is sent all the
    // same.
    std::string kingName, queenName;
    for (const testresp::WireUser& u : RoomRecords(roomid)) {
        if (int(u.userid) == king)
            kingName = u.nickname;
        if (int(u.userid) == queen)
            queenName = u.nickname;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t seconds = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    SendToRoom(roomid, 29, testresp::Siege(uint32_t(king), uint32_t(queen), 1, seconds, kingName, queenName));
    Note("siege room " + std::to_string(roomid) + " king " + std::to_string(king) + " queen " +
         std::to_string(queen));
    return true;
}

bool ChatService::PlayNickname(int roomid, int userid, const std::string& nickname)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The limit counts bytes, not characters: a Chinese character takes three in UTF-8, so ten fit
    // and eleven do not.
    if (!demo_.FindRoom(roomid) || nickname.empty() || nickname.size() > 31)
        return false;
    // The room's crowd is searched before the accounts. A crowd name changes in this room's entry,
    // an account's name in the shared profiles, and an id found in neither sends nothing.
    if (CrowdEntry* entry = FindCrowd(roomid, userid)) {
        entry->user.nickname = nickname;
    } else {
        const platform_demo::Account* account = demo_.FindUser(userid);
        if (!account)
            return false;
        shared_.Profiles().SetNickname(userid, nickname);
    }
    SendToRoom(roomid, 34, testresp::Nickname(uint32_t(userid), nickname));
    Note("nickname " + std::to_string(userid) + " room " + std::to_string(roomid) + " now " + nickname);
    return true;
}

} // namespace platform_chat
