#pragma once
// The media token text the local platform server issues and the engine reads:
// "v1.<app id>.<user id>.<expiry, Unix seconds>.<32 hex digits>".

#include <cstdint>
#include <string>

struct MediaToken {
    uint32_t appId = 0;
    uint32_t userId = 0;
    int64_t expiry = 0; // Unix seconds
};

// Parses the text; false for anything but the exact form (whole decimal
// numbers in range, 32 hex digits).
bool ParseMediaToken(const std::string& text, MediaToken* token);

// 0 when the token lets `userId` into a room of engine `appId` at `now`
// (Unix seconds), else the engine's error code for why not.
int CheckMediaToken(const std::string& text, uint32_t appId, const std::string& userId, int64_t now,
                    MediaToken* token = nullptr);

// Builds a token text; the 32 hex digits come from `nonce`.
std::string MakeMediaToken(uint32_t appId, uint32_t userId, int64_t expiry, const std::string& nonceHex32);
