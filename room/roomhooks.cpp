/*
 * Keeps one opener for the whole process and calls it when a room asks for its settings.
 */
#include "room/roomhooks.h"

#include "core/logger.h"

namespace RoomHooks {
namespace {
SettingsOpener& Opener()
{
    // Made at the first call, so it exists whichever function runs first.
    static SettingsOpener opener;
    return opener;
}
} // namespace

void SetSettingsOpener(SettingsOpener opener)
{
    Opener() = std::move(opener);
}

bool OpenSettings(TUIRoom* room)
{
    if (!Opener()) {
        CLogger::GetInstance()->LogInfo("settings dialog not available: no opener installed");
        return false;
    }
    Opener()(room);
    return true;
}

} // namespace RoomHooks
