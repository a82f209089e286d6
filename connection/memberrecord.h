#pragma once
// The 199-byte wire user record of the login reply (3), the one-member
// message (6) and each element of the member list (7), and the rule that
// turns it into a tagMemberInfo. Read field by field, bounds-checked.

#include "core/memberinfo.h"

#include <cstdint>
#include <string>

constexpr int kWireUserRecordSize = 199;

// A decimal text's value (leading white space and a sign allowed, trailing
// characters ignored); `def` when it is empty, holds no number or is out of range.
int64_t ParseInt64(const std::string& text, int64_t def);

// Which message the record came from: decides the fields taken from the wire.
enum class MemberRecordKind {
    LoginReply, // 3: admin stays 11, siege stays 0
    OneMember,  // 6: uuid stays empty
    ListMember, // 7: every field
};

// Any thread. Builds `member` from the record at `offset`; false (member
// untouched) when the record does not lie wholly inside the payload.
// Siege titles are the caller's (ApplySiegeTitle).
bool ReadMemberRecord(const void* payload, int len, int offset, MemberRecordKind kind,
                      tagMemberInfo& member);
// Any thread. The own user's element of a member list: a copy of `self`
// without its password that takes the balances, admin level and microphone
// state from the wire; the alias rule applies to the alias of `self`.
bool ReadOwnMemberRecord(const void* payload, int len, int offset, const tagMemberInfo& self,
                         tagMemberInfo& member);
// siege = 1 for the king's id, 2 for the queen's, else unchanged.
void ApplySiegeTitle(tagMemberInfo& member, int king, int queen);
