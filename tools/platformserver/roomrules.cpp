/*
 * Both decisions rest only on the arguments passed in and keep no state; a value outside the
 * listed cases falls through to a refusal.
 */
#include "tools/platformserver/roomrules.h"

namespace platform_demo {

bool PreferencesAllow(const RoomPreferences& preferences, RoomAct act, int adminLevel)
{
    if (adminLevel >= 0 && adminLevel <= 2)
        return true;
    switch (act) {
    case RoomAct::PublicChat: return !preferences.forbidPublicChat;
    case RoomAct::PrivateChat: return !preferences.forbidPrivateChat;
    case RoomAct::Notice: return !preferences.forbidNotice;
    case RoomAct::Enter: return !preferences.roomClosed;
    }
    return false;
}

bool AnnouncesGift(const RoomPreferences& preferences, int64_t value, int count)
{
    // The value floor comes first: 519 coins stay quiet in every mode, while 520 with a count of
    // 10 passes mode 2 but not mode 3.
    if (value < kBroadcastValue)
        return false;
    switch (preferences.giftScrollMode) {
    case 1: return true;
    case 2: return count >= 10;
    case 3: return count >= 50;
    default: return false;
    }
}

} // namespace platform_demo
