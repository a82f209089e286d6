#pragma once
// RightsTable: who may do what in a room, as the chat server's rights list
// (message 38, one right per message) says. Filled on a connection's receive
// thread, asked on the GUI thread; one mutex guards every map.
//
// A role key is (group << 16) | value. A member is looked up by its pseudo key
// in group 99 (king 9, queen 10, admin level + 6 for admin levels 0 to 9) when
// it has one, and by its fallback key (role, level), each cut to a byte.

#include "core/memberinfo.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

class RightsTable {
public:
    static constexpr int kPseudoGroup = 99;
    static constexpr int kHeaderSize = 56;
    static constexpr int kDownMicRight1 = 40;
    static constexpr int kDownMicRight2 = 41;

    // Any thread: the process-wide table, created on first use.
    static RightsTable* GetInstance();

    RightsTable() = default;
    RightsTable(const RightsTable&) = delete;
    RightsTable& operator=(const RightsTable&) = delete;

    static uint32_t RoleKey(int group, int value) { return uint32_t(group & 0xff) << 16 | uint32_t(value & 0xff); }
    // False when the member has no pseudo key.
    static bool PseudoKey(const tagMemberInfo& member, uint32_t* key);
    static uint32_t FallbackKey(const tagMemberInfo& member) { return RoleKey(member.role, member.level); }

    // The caller holds Mutex() around these five.
    void ClearRight(int right);
    void ResetEntry(int right, int group, int value);
    void AddTarget(int right, int group, int value, int targetGroup, int targetValue);
    bool HasKey(int right, int group, int value) const;
    bool HasTarget(int right, int group, int value, int targetGroup, int targetValue) const;
    std::mutex& Mutex() const { return mutex_; }

    // GUI thread; take the mutex themselves.
    bool HasRight(int right, const tagMemberInfo& member) const;
    bool CanActOn(int right, const tagMemberInfo& actor, const tagMemberInfo& target) const;
    // Actions guarded by several rights (taking a member off the microphone
    // needs both kDownMicRight1 and kDownMicRight2) are allowed only when every one of them allows.
    bool CanActOnAll(std::initializer_list<int> rights, const tagMemberInfo& actor,
                     const tagMemberInfo& target) const;

    // Receive thread: one rights-list payload (message 38), applied under the
    // mutex from the clearing of its right to its last entry.
    void ApplyRightsList(int mainid, const void* payload, int len);

private:
    using Entry = std::map<uint32_t, std::vector<uint32_t>>; // role key -> target keys
    bool HasKeyValue(int right, uint32_t key) const;
    bool HasTargetValue(int right, uint32_t key, uint32_t target) const;

    std::map<uint32_t, Entry> rights_;
    mutable std::mutex mutex_;
};
