#pragma once
// Windows a room opens but does not build: room does not link shell, so the
// shell installs their creators at start-up. GUI thread only.

#include <functional>

class TUIRoom;

namespace RoomHooks {

// Creates the room's settings dialog on first use and shows it for the room.
using SettingsOpener = std::function<void(TUIRoom* room)>;
// Empty: "btnSettings" does nothing.
void SetSettingsOpener(SettingsOpener opener);
// False when no opener is installed.
bool OpenSettings(TUIRoom* room);

} // namespace RoomHooks
