// Member map, member order and room table. Each operation holds its table's
// mutex only for its own lookup or copy; HTML and paths are built afterwards.

#include "core/tdatawork.h"

#include "core/helpers.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// An empty path still gives a tag, with an empty src; GetKingQueenIconHtml returns that for a
// siege other than 1 or 2.
QString ImgTag(const QString& path)
{
    return QStringLiteral("<IMG src='") + path + QStringLiteral("' >");
}

} // namespace

// Inserts an unknown member whole. For a known one it copies field by field, so whatever is not
// listed here, such as sortweight, keeps its stored value.
bool TDataWork::UpdateMember(tagMemberInfo member)
{
    std::lock_guard<std::mutex> lock(memberMutex);
    auto found = memberMap.find(member.userid);
    if (found == memberMap.end()) {
        memberMap.emplace(member.userid, std::move(member));
        return true;
    }
    tagMemberInfo& stored = found->second;
    stored.role = member.role;
    stored.level = member.level;
    stored.gender = member.gender;
    stored.mic = member.mic;
    stored.robot = member.robot;
    stored.admin = member.admin;
    stored.carid = member.carid;
    stored.rechargeStar = member.rechargeStar;
    stored.logintype = member.logintype;
    stored.nk = member.nk;
    stored.nb = member.nb;
    stored.nickname = std::move(member.nickname);
    stored.alias = std::move(member.alias);
    stored.header = std::move(member.header);
    // A siege of 0 does not take a title away: a member stored with 1 keeps it. ApplySiegeTitles
    // is what resets titles.
    if (member.siege != 0)
        stored.siege = member.siege;
    return true;
}

// member is both key and result: its userid is read first, then the whole record is overwritten if
// one is found.
bool TDataWork::GetMemberInfo(tagMemberInfo& member) const
{
    return GetMemberInfoById(member.userid, member);
}

bool TDataWork::GetMemberInfoById(int userid, tagMemberInfo& member) const
{
    std::lock_guard<std::mutex> lock(memberMutex);
    const auto found = memberMap.find(userid);
    if (found == memberMap.end())
        return false;
    member = found->second;
    return true;
}

QString TDataWork::GetMemberNickname(int userid) const
{
    std::string nickname;
    {
        std::lock_guard<std::mutex> lock(memberMutex);
        const auto found = memberMap.find(userid);
        if (found == memberMap.end())
            return QString();
        nickname = found->second.nickname;
    }
    // Only the raw string is copied under the lock; the conversion happens after its release.
    return QString::fromStdString(nickname);
}

// change runs with memberMutex held, so it must not call back into methods that take this mutex:
// it is not recursive and the thread would block on itself. For an unknown id without create,
// change is not called and the result is false.
bool TDataWork::ModifyMember(int userid, const std::function<void(tagMemberInfo&)>& change,
                             bool create)
{
    std::lock_guard<std::mutex> lock(memberMutex);
    auto found = memberMap.find(userid);
    if (found == memberMap.end()) {
        if (!create)
            return false;
        // The new record starts with nothing but its id, and change fills in the rest.
        found = memberMap.emplace(userid, tagMemberInfo(userid)).first;
    }
    change(found->second);
    return true;
}

int TDataWork::MemberCount() const
{
    std::lock_guard<std::mutex> lock(memberMutex);
    return static_cast<int>(memberMap.size());
}

QString TDataWork::GetAvatarPath(int userid) const
{
    const QString fallback = InstallPath() + QStringLiteral("/skin/image/logo.ico");
    std::string header;
    {
        std::lock_guard<std::mutex> lock(memberMutex);
        const auto found = memberMap.find(userid);
        if (found == memberMap.end())
            return fallback;
        header = found->second.header;
    }
    // Only the file name of the header address is used, the same name under which QueueAvatar
    // saves the download.
    const std::string name = FileNameFromUrl(header);
    if (!IsSafeFileName(name)) // a server address must not reach outside the folder
        return fallback;
    const QString path = InstallPath() + QStringLiteral("/skin/avatars/") + QString::fromStdString(name);
    return QFileInfo::exists(path) ? path : fallback;
}

QString TDataWork::GetIdentityIconsHtml(int userid) const
{
    int role = 0;
    int level = 0;
    int gender = 0;
    {
        std::lock_guard<std::mutex> lock(memberMutex);
        const auto found = memberMap.find(userid);
        if (found == memberMap.end())
            return QString();
        role = found->second.role;
        level = found->second.level;
        gender = found->second.gender;
    }
    // The three values were copied out above because building the tags looks up the level table
    // and needs no member lock.
    return MakeIdentityIconsHtml(role, level, gender);
}

// Level icon first, then gender icon; any non-zero gender takes the male one.
QString TDataWork::MakeIdentityIconsHtml(int role, int level, int gender) const
{
    const QString genderIcon = InstallPath()
        + (gender != 0 ? QStringLiteral("/skin/room/male-small.gif")
                       : QStringLiteral("/skin/room/female-small.gif"));
    return ImgTag(GetLevelIconPath(role, level)) + ImgTag(genderIcon);
}

QString TDataWork::GetKingQueenIconHtml(int siege) const
{
    QString path;
    if (siege == 1)
        path = InstallPath() + QStringLiteral("/skin/room/king.gif");
    else if (siege == 2)
        path = InstallPath() + QStringLiteral("/skin/room/queen.gif");
    return ImgTag(path);
}

QString TDataWork::GetGenderIconPath(int gender) const
{
    return InstallPath() + (IsMale(gender) ? QStringLiteral("/skin/image/male-small.gif")
                                        : QStringLiteral("/skin/image/female-small.gif"));
}

// The higher the weight, the nearer the top. The order of the tests matters: titles come before
// everything else, and robots before roles, so a robot of role 5 and level 3 weighs 103, not 503.
int TDataWork::MemberSortWeight(const tagMemberInfo& m)
{
    if (m.siege == 1)
        return 999;
    if (m.siege == 2)
        return 998;
    if (m.robot != 0)
        return 100 + m.level;
    switch (m.role) {
    case 5:
        if (m.level == 0)
            return 0;
        // Levels 0 and 1 are decided before admin is looked at: role 5, level 1, admin 0 gives
        // 201, below role 3 with its 300 + level, while level 2 with admin 0 gives 599.
        if (m.level == 1)
            return 201;
        if (m.admin == 0)
            return 599;
        if (m.admin == 1)
            return 598;
        return 500 + m.level;
    case 4:
        if (m.admin == 0)
            return 499;
        if (m.admin == 1)
            return 498;
        return 400 + m.level;
    case 3:
        return 300 + m.level;
    default:
        return 0;
    }
}

void TDataWork::SortMembers(MemberInfoList& list, int king, int queen)
{
    for (tagMemberInfo& member : list)
        member.sortweight = MemberSortWeight(member);
    // Stable, so members of equal weight keep the order they came in.
    std::stable_sort(list.begin(), list.end(), [](const tagMemberInfo& a, const tagMemberInfo& b) {
        return a.sortweight > b.sortweight;
    });
    auto moveTo = [&list](int userid, size_t position) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [userid](const tagMemberInfo& m) { return m.userid == userid; });
        if (found == list.end())
            return;
        // Taken out before erase(), which destroys the element and invalidates the iterator.
        tagMemberInfo member = std::move(*found);
        list.erase(found);
        // Clamped after the removal: if the queen is the only entry, the list is empty by now and
        // position 1 becomes 0.
        position = std::min(position, list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(member));
    };
    // The king goes first: inserting him at 0 after placing the queen could push her from 1 to 2.
    // An id that is not in the list moves nothing.
    if (king > 0)
        moveTo(king, 0);
    // When both ids are the same, the member stays at the top instead of being moved down to 1.
    if (queen > 0 && queen != king)
        moveTo(queen, 1);
}

// Replaces the whole record, including greetings and notice set earlier through SetRoomTexts.
void TDataWork::SetRoomInfo(const RoomInfo& room)
{
    std::lock_guard<std::mutex> lock(roomMutex);
    roomMap[room.roomid] = room;
}

// Changes only a room that is already in the table; an unknown id creates no entry and gives
// false.
bool TDataWork::SetRoomTexts(int roomid, const std::string& greetings, const std::string& notice)
{
    std::lock_guard<std::mutex> lock(roomMutex);
    const auto found = roomMap.find(roomid);
    if (found == roomMap.end())
        return false;
    found->second.greetings = greetings;
    found->second.notice = notice;
    return true;
}

// room.roomid is the key; on false the rest of room is left as it was.
bool TDataWork::GetRoomInfo(RoomInfo& room) const
{
    std::lock_guard<std::mutex> lock(roomMutex);
    const auto found = roomMap.find(room.roomid);
    if (found == roomMap.end())
        return false;
    room = found->second;
    return true;
}

void TDataWork::SetRoomName(int roomid, const QString& name)
{
    std::lock_guard<std::mutex> lock(roomNamesMutex);
    roomNames.insert(roomid, name);
}

// Names have their own table and mutex, so one can be known for a room that has no RoomInfo. An
// unknown id gives an empty string.
QString TDataWork::GetRoomName(int roomid) const
{
    std::lock_guard<std::mutex> lock(roomNamesMutex);
    return roomNames.value(roomid);
}
