#pragma once
// Fills the media SDK's room-login configuration from the stored media token.
// The connection library never includes the SDK: the configuration type is a
// template parameter with a bool `isUserStatusNotify` and a text `token`
// (std::string or anything assignable from one).

#include "connection/zegotoken.h"

#include <string>

// GUI thread (media room login). Switches user-status notifications on, also
// when the check fails; copies the token text when the stored token is valid
// for `userid`, else returns false with the reason and leaves the token as it
// was. `reason` may be null.
template <typename RoomConfig>
bool FillZegoRoomConfig(int userid, RoomConfig* config, std::string* reason)
{
    if (!config) {
        if (reason)
            *reason = "zego room config is null";
        return false;
    }
    config->isUserStatusNotify = true;
    const ZegoServerToken token = ReadZegoServerToken();
    if (!ValidateZegoToken(token, userid, reason))
        return false;
    config->token = token.token;
    return true;
}
