#pragma once
// What a room's preferences (room management's gift display and chat
// settings) do on the chat side: the room's staff (owner, vice owners,
// managers) is held by none of them; anyone else may not talk where the
// owner forbade it, nor enter a closed room; and the gift display mode
// decides which gifts go on the rooms' runway (the "broadcast" of message 12).
// Pure functions; the chat service reads the preferences as they stand.

#include "tools/platformserver/roomsettings.h"

#include <cstdint>

namespace platform_demo {

enum class RoomAct { PublicChat, PrivateChat, Notice, Enter };

// adminLevel as RoomSettings::AdminLevel: 0 owner, 1 vice owner, 2 manager, 11 none.
bool PreferencesAllow(const RoomPreferences& preferences, RoomAct act, int adminLevel);

// A gift worth at least this many coins is announced on the runway, unless the
// room's display mode holds it back: 0 never, 1 every such gift, 2 only ten
// or more of it, 3 only fifty or more. Any other mode announces nothing.
constexpr int64_t kBroadcastValue = 520;
bool AnnouncesGift(const RoomPreferences& preferences, int64_t value, int count);

} // namespace platform_demo
