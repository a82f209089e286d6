#pragma once
// What room owners change about their rooms while the platform server runs
// (room management): name, room password, owner, eight vice owners,
// thumbnail, preferences, notice and greeting. A room nobody changed answers
// its demo values. The hall's lists, the room batch, the join reply and the
// administrator levels read it. Thread-safe: the chat side reads it on its
// dispatcher thread, the web side writes it on its own.

#include "tools/platformserver/demodata.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform_demo {

class RoomStaff;

struct RoomPreferences {
    int giftScrollMode = 1;
    bool forbidPublicChat = false, forbidPrivateChat = false, forbidNotice = false, roomClosed = false;
};

struct RoomProfile {
    std::string name, password, notice, greetings;
    std::string thumb; // a path of this server's pictures
    int owner = 0;
    std::vector<int> viceOwners; // at most kViceOwners
    RoomPreferences preferences;
};

class RoomSettings {
public:
    static constexpr int kViceOwners = 8;

    // The room as it stands now (demo values until changed); false for an unknown room.
    bool Get(const DemoData& demo, int roomid, RoomProfile* out) const;
    void Set(int roomid, const RoomProfile& profile);

    // Shortcuts of Get for a known room.
    std::string NameOf(const Room& room) const;
    int OwnerOf(const Room& room) const;
    std::string ThumbOf(const Room& room) const;
    // The room's preferences as they stand (defaults for an unknown room).
    RoomPreferences PreferencesOf(const DemoData& demo, int roomid) const;
    // 0 owner, 1 vice owner, 2 manager, 11 none.
    int AdminLevel(const DemoData& demo, const RoomStaff& staff, int roomid, int userid) const;

private:
    mutable std::mutex mutex_;
    std::map<int, RoomProfile> changed_;
};

} // namespace platform_demo
