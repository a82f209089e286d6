/*
 * Holds, for each right, a map from role keys to the target keys they may act on, and answers
 * permission questions from it. A key that is present grants the right itself; acting on a member
 * also needs that member's key among the targets. ApplyRightsList replaces one right at a time,
 * while the questions try the member's pseudo key first and then the fallback key. The private
 * lookups do not lock, so their callers must hold the mutex.
 */
#include "connection/rightstable.h"

#include "core/logger.h"
#include "core/wirereader.h"

#include <algorithm>

RightsTable* RightsTable::GetInstance()
{
    static RightsTable table;
    return &table;
}

// The siege value goes before the admin level. Admin level 2 without a siege value of 1 or 2 gives
// value 8 and the key 99 * 65536 + 8 = 6488072; a level of 10 or more gives no key and leaves *key
// untouched.
bool RightsTable::PseudoKey(const tagMemberInfo& member, uint32_t* key)
{
    // A negative admin level from the wire means "none", like 11.
    const int admin = member.admin < 0 ? 11 : member.admin;
    int value;
    if (member.siege == 1)
        value = 9;
    else if (member.siege == 2)
        value = 10;
    else if (admin < 10)
        value = admin + 6;
    else
        return false;
    *key = RoleKey(kPseudoGroup, value);
    return true;
}

void RightsTable::ClearRight(int right)
{
    rights_[uint32_t(right)].clear();
}

// Creates the key if it is missing. An entry with no targets still satisfies HasKey, so this alone
// grants the right without allowing an action on anyone.
void RightsTable::ResetEntry(int right, int group, int value)
{
    rights_[uint32_t(right)][RoleKey(group, value)].clear();
}

void RightsTable::AddTarget(int right, int group, int value, int targetGroup, int targetValue)
{
    rights_[uint32_t(right)][RoleKey(group, value)].push_back(RoleKey(targetGroup, targetValue));
}

bool RightsTable::HasKeyValue(int right, uint32_t key) const
{
    auto r = rights_.find(uint32_t(right));
    return r != rights_.end() && r->second.count(key) != 0;
}

bool RightsTable::HasTargetValue(int right, uint32_t key, uint32_t target) const
{
    auto r = rights_.find(uint32_t(right));
    if (r == rights_.end())
        return false;
    auto e = r->second.find(key);
    return e != r->second.end() && std::find(e->second.begin(), e->second.end(), target) != e->second.end();
}

bool RightsTable::HasKey(int right, int group, int value) const
{
    return HasKeyValue(right, RoleKey(group, value));
}

bool RightsTable::HasTarget(int right, int group, int value, int targetGroup, int targetValue) const
{
    return HasTargetValue(right, RoleKey(group, value), RoleKey(targetGroup, targetValue));
}

bool RightsTable::HasRight(int right, const tagMemberInfo& member) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t pseudo;
    if (PseudoKey(member, &pseudo) && HasKeyValue(right, pseudo))
        return true;
    return HasKeyValue(right, FallbackKey(member));
}

bool RightsTable::CanActOn(int right, const tagMemberInfo& actor, const tagMemberInfo& target) const
{
    uint32_t targetKey;
    // The target is matched by one key only: its fallback key counts just when it has no pseudo
    // key. The actor, in contrast, may pass with either of its keys.
    if (!PseudoKey(target, &targetKey))
        targetKey = FallbackKey(target);
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t pseudo;
    if (PseudoKey(actor, &pseudo) && HasTargetValue(right, pseudo, targetKey))
        return true;
    return HasTargetValue(right, FallbackKey(actor), targetKey);
}

bool RightsTable::CanActOnAll(std::initializer_list<int> rights, const tagMemberInfo& actor,
                              const tagMemberInfo& target) const
{
    if (rights.size() == 0)
        return false;
    // No lock is held here, because CanActOn takes the mutex itself and std::mutex cannot be
    // locked twice by one thread. An empty list of rights is refused above rather than passing as
    // trivially fulfilled.
    for (int right : rights)
        if (!CanActOn(right, actor, target))
            return false;
    return true;
}

void RightsTable::ApplyRightsList(int mainid, const void* payload, int len)
{
    CLogger* log = CLogger::GetInstance();
    log->LogInfo("[RightsList]  response arrived mainid:%d datalen:%d  ", mainid, len);
    if (!payload || len < kHeaderSize) {
        log->LogInfo("%s invalid payload mainid:%d datalen:%d required:%d", "RightsList", mainid, len,
                     kHeaderSize);
        return;
    }
    // Only a list marked 't' carries targets after each entry. In other lists an entry is four
    // bytes long and its target count is ignored.
    const bool targets = wire::ReadU8(payload, len, 0) == 't';
    const int right = wire::ReadU16(payload, len, 2);
    const int count = wire::ReadInt(payload, len, 4);
    const std::string macro = wire::ReadText(payload, len, 8, 48);
    log->LogInfo("[RightsList]  id:%d , macro:%s, count:%d  ", right, macro.c_str(), count);
    if (count < 0) {
        log->LogInfo("%s invalid count mainid:%d count:%d", "RightsList", mainid, count);
        return;
    }

    // The whole message is checked before anything changes: a malformed list
    // must not take away a right it fails to replace.
    int offset = kHeaderSize;
    for (int i = 0; i < count; ++i) {
        const int n = wire::ReadU16(payload, len, offset + 2);
        // An entry is group, value and a 16-bit target count, then two bytes per target. With
        // three targets it needs 4 + 2 * 3 = 10 bytes, so the first one spans 56 to 65. Since an
        // entry takes at least four bytes, an inflated count ends at the first entry that does not
        // fit.
        const int need = targets ? 4 + 2 * n : 4;
        if (!wire::Fits(len, offset, need)) {
            log->LogInfo("%s invalid payload mainid:%d datalen:%d offset:%d required:%d", "RightsList", mainid,
                         len, offset, need);
            return;
        }
        offset += need;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // With a count of 0 nothing is put back, which takes the right away from everyone.
    ClearRight(right);
    offset = kHeaderSize;
    for (int i = 0; i < count; ++i) {
        const int n = wire::ReadU16(payload, len, offset + 2);
        const int group = wire::ReadU8(payload, len, offset);
        const int value = wire::ReadU8(payload, len, offset + 1);
        // If a key occurs twice in one message, the later entry drops the targets of the earlier
        // one.
        ResetEntry(right, group, value);
        for (int t = 0; targets && t < n; ++t) {
            const int at = offset + 4 + 2 * t;
            AddTarget(right, group, value, wire::ReadU8(payload, len, at), wire::ReadU8(payload, len, at + 1));
        }
        offset += targets ? 4 + 2 * n : 4;
    }
}
