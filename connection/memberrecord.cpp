/*
 * Builds a tagMemberInfo from the user record at a given offset. Both readers check that the whole
 * record fits, fill a local copy and move it out only at the end, sharing the balance and alias
 * rules. Siege titles are applied by a separate call, which must come after the read because the
 * read overwrites the whole member.
 */
#include "connection/memberrecord.h"

#include "core/logger.h"
#include "core/wirereader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Wire offsets of the user record.
enum : int {
    kUserId = 0,
    kCoin1 = 4,
    kCoin2 = 20,
    kNickname = 36,
    kAlias = 68,
    kGender = 84,
    kRole = 85,
    kLoginType = 86,
    kRobot = 87,
    kAdmin = 88,
    kCarId = 89,
    kRechargeStar = 93,
    kLevel = 97,
    kMic = 98,
    kHeader = 99,
    kUuid = 163,
};

void FillAlias(tagMemberInfo& member)
{
    // Gives a member without an alias its id as decimal text, so userid must be set first.
    if (member.alias.empty())
        member.alias = std::to_string(member.userid);
}

// Balances are never below zero; one that says so is shown as 0.
void ReadBalances(const void* p, int len, int offset, tagMemberInfo& m)
{
    // Unreadable or out-of-range text counts as 0. The id in the warning below is why userid is
    // filled before this call.
    m.nk = ParseInt64(wire::ReadText(p, len, offset + kCoin1, 16), 0);
    m.nb = ParseInt64(wire::ReadText(p, len, offset + kCoin2, 16), 0);
    if (m.nk < 0 || m.nb < 0) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "member record userid:%d balance below zero, 0 kept", m.userid);
        m.nk = std::max<int64_t>(0, m.nk);
        m.nb = std::max<int64_t>(0, m.nb);
    }
}

} // namespace

int64_t ParseInt64(const std::string& text, int64_t def)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. "12abc" gives 12; "abc" leaves end at begin and gives the default.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return def;
    return int64_t(value);
}

bool ReadMemberRecord(const void* p, int len, int offset, MemberRecordKind kind, tagMemberInfo& member)
{
    if (!p || !wire::Fits(len, offset, kWireUserRecordSize))
        return false;
    tagMemberInfo m;
    m.userid = wire::ReadInt(p, len, offset + kUserId);
    ReadBalances(p, len, offset, m);
    m.nickname = wire::ReadText(p, len, offset + kNickname, 32);
    m.alias = wire::ReadText(p, len, offset + kAlias, 16);
    m.gender = wire::ReadI8(p, len, offset + kGender);
    m.role = wire::ReadI8(p, len, offset + kRole);
    m.logintype = wire::ReadI8(p, len, offset + kLoginType);
    m.robot = wire::ReadI8(p, len, offset + kRobot);
    // For a login reply the admin level keeps the default of tagMemberInfo.
    if (kind != MemberRecordKind::LoginReply)
        m.admin = wire::ReadI8(p, len, offset + kAdmin);
    m.carid = wire::ReadInt(p, len, offset + kCarId);
    m.rechargeStar = wire::ReadInt(p, len, offset + kRechargeStar);
    m.level = wire::ReadU8(p, len, offset + kLevel);
    m.mic = wire::ReadU8(p, len, offset + kMic);
    m.header = wire::ReadText(p, len, offset + kHeader, 64);
    if (kind != MemberRecordKind::OneMember)
        m.uuid = wire::ReadText(p, len, offset + kUuid, 36);
    FillAlias(m);
    member = std::move(m);
    return true;
}

bool ReadOwnMemberRecord(const void* p, int len, int offset, const tagMemberInfo& self,
                         tagMemberInfo& member)
{
    if (!p || !wire::Fits(len, offset, kWireUserRecordSize))
        return false;
    tagMemberInfo m = self;
    // The result is meant for member lists, so mw_pwd must not travel with the copy.
    m.mw_pwd.clear();
    ReadBalances(p, len, offset, m);
    m.admin = wire::ReadI8(p, len, offset + kAdmin);
    m.mic = wire::ReadU8(p, len, offset + kMic);
    FillAlias(m);
    member = std::move(m);
    return true;
}

// Sets a title but does not take one away, so a caller that changes the holders has to clear the
// old titles first.
void ApplySiegeTitle(tagMemberInfo& member, int king, int queen)
{
    // Id 0 stands for "no holder", never for a member.
    if (king != 0 && member.userid == king)
        member.siege = 1;
    else if (queen != 0 && member.userid == queen)
        member.siege = 2;
}
