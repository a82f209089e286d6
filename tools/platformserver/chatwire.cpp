/*
 * Turns demo accounts and rights into the records and payloads the chat server sends, and decides
 * from the same data whether a member has a right. RightsPayloads and GrantsRight both expand role
 * groups through DemoData::KeysOf, so what clients are told and what is granted rest on the same
 * keys. MemberKeys builds the member's side of that match.
 */
#include "tools/platformserver/chatwire.h"

#include <algorithm>

namespace platform_chat {

using platform_demo::RoleGroup;
using platform_demo::RoleKey;

testresp::WireUser WireUserOf(const platform_demo::DemoData& demo, const platform_demo::Account& account,
                              int roomid, const platform_demo::ProfileStore* profiles)
{
    testresp::WireUser u;
    u.userid = uint32_t(account.userid);
    u.nk = account.nk;
    u.nb = account.nb;
    u.nickname = profiles ? profiles->NicknameOf(account) : account.nickname;
    u.alias = account.alias;
    u.gender = account.gender;
    u.role = account.role;
    // 11 is also what AdminLevel returns for a user without a rank in the room.
    u.admin = roomid ? demo.AdminLevel(roomid, account.userid) : 11;
    u.carid = uint32_t(account.carid);
    u.level = unsigned(account.level) & 0xFF;
    u.header = profiles ? profiles->AvatarOf(account) : platform_demo::DemoData::AvatarPath(account.userid);
    u.uuid = account.uuid;
    return u;
}

std::vector<testresp::Payload> RightsPayloads(const platform_demo::DemoData& demo)
{
    std::vector<testresp::Payload> out;
    for (const platform_demo::Right& right : demo.Rights()) {
        // A right that names no target group goes out as kind 'r' with empty target lists.
        // Otherwise it is kind 't', and each entry carries the full target list.
        const bool targeted = right.on != RoleGroup::Nobody;
        std::vector<std::pair<int, int>> targets;
        if (targeted) {
            for (const RoleKey& k : demo.KeysOf(right.on))
                targets.emplace_back(k.first, k.second);
        }
        std::vector<testresp::RightEntry> entries;
        for (const RoleKey& k : demo.KeysOf(right.who)) {
            testresp::RightEntry e;
            e.group = k.first;
            e.value = k.second;
            e.targets = targets;
            entries.push_back(e);
        }
        out.push_back(testresp::RightsList(targeted ? 't' : 'r', unsigned(right.id), right.macro, entries));
    }
    return out;
}

std::vector<RoleKey> MemberKeys(int role, int level, int admin)
{
    std::vector<RoleKey> keys;
    // Admin level 0 becomes { 99, 6 } and level 2 becomes { 99, 8 }, the numbering KeysOf uses for
    // its groups. Level 11 adds no such key.
    if (admin >= 0 && admin < 10)
        keys.push_back({ 99, admin + 6 });
    // Masked to a byte just as in KeysOf, or equal roles and levels could fail to compare equal.
    keys.push_back({ role & 0xFF, level & 0xFF });
    return keys;
}

// One shared key is enough. If several rights have the same id, a match in one of them grants it.
// The target group is not looked at here.
bool GrantsRight(const platform_demo::DemoData& demo, int right, const platform_demo::Account& who, int admin)
{
    for (const platform_demo::Right& r : demo.Rights()) {
        if (r.id != right)
            continue;
        const std::vector<RoleKey> granted = demo.KeysOf(r.who);
        for (const RoleKey& k : MemberKeys(who.role, who.level, admin)) {
            if (std::find(granted.begin(), granted.end(), k) != granted.end())
                return true;
        }
    }
    return false;
}

} // namespace platform_chat
