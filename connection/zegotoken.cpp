/*
 * Turns the stored token block into plain fields, checks them against a user and tells a
 * registered callback when a new token is there. The callback gets no arguments: whoever is called
 * reads the token from the store. It must therefore be registered before the first delivery, which
 * otherwise ends in an error line. The callback is the only state kept here, guarded by its own
 * mutex.
 */
#include "connection/zegotoken.h"

#include "core/logger.h"
#include "core/tdatawork.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex callbackMutex;
std::function<void()> tokenReady;
} // namespace

ZegoServerToken ReadZegoServerToken()
{
    const ZegoTokenBlock block = TDataWork::GetInstance()->GetZegoTokenBlock();
    ZegoServerToken out;
    out.token_userid = block.token_userid();
    out.app_id = block.app_id();
    out.expire = block.expire();
    out.token = block.token();
    return out;
}

// Each getter takes a fresh copy of the block, so two calls in a row may see different tokens.
// Where fields must belong together, call ReadZegoServerToken once and use its result.
uint32_t GetZegoAppId()
{
    return ReadZegoServerToken().app_id;
}

uint32_t GetZegoTokenExpire()
{
    return ReadZegoServerToken().expire;
}

bool HasZegoToken()
{
    return !ReadZegoServerToken().token.empty();
}

std::string GetZegoToken()
{
    return ReadZegoServerToken().token;
}

bool ValidateZegoToken(const ZegoServerToken& token, int userid, std::string* reason)
{
    if (token.token.empty()) {
        if (reason)
            *reason = "zego token is empty";
        return false;
    }
    // The comparison is unsigned. A token for user 7 checked for user 9 fails with both numbers in
    // the reason; a userid of -1 becomes 4294967295 and fits no ordinary token.
    if (token.token_userid != 0 && token.token_userid != uint32_t(userid)) {
        if (reason) {
            char text[128];
            std::snprintf(text, sizeof text, "zego token userid mismatch token_userid:%u current_userid:%d",
                          token.token_userid, userid);
            *reason = text;
        }
        return false;
    }
    // Cleared on success, so a text left from an earlier failure can't be taken for this result.
    if (reason)
        reason->clear();
    return true;
}

bool CheckZegoTokenForUser(int userid, std::string* reason)
{
    return ValidateZegoToken(ReadZegoServerToken(), userid, reason);
}

void SetZegoTokenReadyCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(callbackMutex);
    // Replaces the earlier callback; an empty function unregisters it.
    tokenReady = std::move(callback);
}

void DeliverZegoToken(int roomid)
{
    CLogger::GetInstance()->LogInfo("[ZEGO_TOKEN] deliver latest token to ZEGO module roomid:%d", roomid);
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        // Copied under the lock and called outside it: a callback that registers another one would
        // otherwise lock the same mutex twice and hang.
        callback = tokenReady;
    }
    if (callback)
        callback();
    else
        CLogger::GetInstance()->Log(LogLevel::Error, "[ZEGO_TOKEN] no media bridge registered roomid:%d", roomid);
}
