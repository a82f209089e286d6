/*
 * Keeps a whole RoomProfile for each room that was changed and answers from the demo room for the
 * rest. Get copies out the stored profile or builds one from demo data, and the level and
 * preference lookups go through it. Set replaces the stored profile entirely, so a caller that
 * changes one field must Get, edit the copy and Set it back. The lock covers a single call, not
 * that sequence.
 */
#include "tools/platformserver/roomsettings.h"

#include "tools/platformserver/roomstaff.h"

#include <algorithm>

namespace platform_demo {

bool RoomSettings::Get(const DemoData& demo, int roomid, RoomProfile* out) const
{
    {
        // The inner scope drops the lock before the demo data is read, as only changed_ needs it.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = changed_.find(roomid);
        if (it != changed_.end()) {
            *out = it->second;
            return true;
        }
    }
    const Room* room = demo.FindRoom(roomid);
    if (!room)
        return false;
    *out = RoomProfile();
    // Vice owners and preferences are not filled here: they keep the RoomProfile defaults, so an
    // unchanged room has no vice owners and gift mode 1.
    out->name = room->name;
    out->password = room->password;
    out->notice = room->notice;
    out->greetings = room->greetings;
    out->owner = room->owner;
    out->thumb = DemoData::RoomThumbPath(roomid);
    return true;
}

void RoomSettings::Set(int roomid, const RoomProfile& profile)
{
    std::lock_guard<std::mutex> lock(mutex_);
    changed_[roomid] = profile;
}

std::string RoomSettings::NameOf(const Room& room) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = changed_.find(room.id);
    return it != changed_.end() ? it->second.name : room.name;
}

int RoomSettings::OwnerOf(const Room& room) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = changed_.find(room.id);
    return it != changed_.end() ? it->second.owner : room.owner;
}

std::string RoomSettings::ThumbOf(const Room& room) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = changed_.find(room.id);
    return it != changed_.end() ? it->second.thumb : DemoData::RoomThumbPath(room.id);
}

RoomPreferences RoomSettings::PreferencesOf(const DemoData& demo, int roomid) const
{
    RoomProfile profile;
    return Get(demo, roomid, &profile) ? profile.preferences : RoomPreferences();
}

int RoomSettings::AdminLevel(const DemoData& demo, const RoomStaff& staff, int roomid, int userid) const
{
    RoomProfile profile;
    if (!Get(demo, roomid, &profile))
        return 11;
    // The owner is tested before the vice owners, so a user who is both gets 0.
    if (profile.owner == userid)
        return 0;
    if (std::find(profile.viceOwners.begin(), profile.viceOwners.end(), userid) != profile.viceOwners.end())
        return 1;
    const int level = staff.AdminLevel(demo, roomid, userid);
    // The demo owner of a room that changed hands is no longer its owner.
    return level == 0 ? 11 : level;
}

} // namespace platform_demo
