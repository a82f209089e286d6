/*
 * Pass resets its window lazily when a call arrives, so no timer is needed.
 */
#include "room/giftratelimit.h"

#include <chrono>

bool GiftRateLimit::Pass(int64_t nowMs)
{
    if (!started) {
        started = true;
        start = nowMs;
    }
    // With a start of 5000, a call at 5999 still counts in the old window and one at 6000 opens
    // the next.
    if (nowMs - start >= 1000) {
        counter = 0;
        start = nowMs;
    }
    if (counter >= kPerWindow)
        return false;
    ++counter;
    return true;
}

GiftRateLimit& GiftRateLimit::Shared()
{
    static GiftRateLimit limit;
    return limit;
}

int64_t GiftRateLimit::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
