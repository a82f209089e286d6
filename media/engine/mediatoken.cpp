/*
 * Turns media token texts into numbers, checks them against a caller's values and builds new ones,
 * keeping no state. Parsing splits at the dots, then reads each number into a bounded integer. The
 * check stops at its first mismatch, so the order of its tests decides which error code a caller
 * sees.
 */
#include "media/engine/mediatoken.h"

#include "media/engine/zegoexpressdefines.h"

#include <limits>
#include <vector>

namespace {

bool ReadDecimal(const std::string& text, uint64_t max, uint64_t* value)
{
    // Twenty digits is the length of the largest uint64_t; leading zeros count towards it.
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so v never passes `max` or wraps: with max 4294967295 and v
        // 429496729, digit 5 passes but 6 fails.
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Empty pieces are kept, so "a..b" gives three parts and an empty text one; the caller's part
// count relies on that.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

} // namespace

bool ParseMediaToken(const std::string& text, MediaToken* token)
{
    if (text.size() > 128)
        return false;
    const std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 5 || parts[0] != "v1" || parts[4].size() != 32)
        return false;
    for (char c : parts[4]) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    uint64_t app = 0, user = 0, expiry = 0;
    if (!ReadDecimal(parts[1], std::numeric_limits<uint32_t>::max(), &app)
        || !ReadDecimal(parts[2], std::numeric_limits<uint32_t>::max(), &user)
        || !ReadDecimal(parts[3], uint64_t(std::numeric_limits<int64_t>::max()), &expiry))
        return false;
    if (token) {
        token->appId = uint32_t(app);
        token->userId = uint32_t(user);
        token->expiry = int64_t(expiry);
    }
    return true;
}

int CheckMediaToken(const std::string& text, uint32_t appId, const std::string& userId, int64_t now,
                    MediaToken* out)
{
    if (text.empty())
        return ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING;
    // Parsed into a local, so `out` is written only on success.
    MediaToken token;
    if (!ParseMediaToken(text, &token))
        return ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED;
    if (token.appId != appId)
        return ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH;
    uint64_t user = 0;
    // Compared as numbers; a `userId` that is no decimal number gives the same code as another
    // user's.
    if (!ReadDecimal(userId, std::numeric_limits<uint32_t>::max(), &user) || user != token.userId)
        return ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH;
    // A token whose expiry equals `now` has already expired.
    if (token.expiry <= now)
        return ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED;
    if (out)
        *out = token;
    return ZEGO_ERROR_CODE_COMMON_SUCCESS;
}

std::string MakeMediaToken(uint32_t appId, uint32_t userId, int64_t expiry, const std::string& nonceHex32)
{
    return "v1." + std::to_string(appId) + "." + std::to_string(userId) + "." + std::to_string(expiry) + "."
           + nonceHex32;
}
