#pragma once
// The gift request's rate limit: a window starts at the first call and is
// started again by the first call at least one whole second later; within a
// window 11 calls pass and the rest are dropped. Times come from a monotonic
// clock, so a wall clock set back cannot stop gifts. GUI thread only.

#include <cstdint>

class GiftRateLimit {
public:
    static constexpr int kPerWindow = 11;
    // True when a call at nowMs (monotonic milliseconds) may pass.
    bool Pass(int64_t nowMs);
    // The process-wide limit of all room windows.
    static GiftRateLimit& Shared();
    // Milliseconds of the monotonic clock.
    static int64_t NowMs();

private:
    bool started = false;
    int64_t start = 0;
    int counter = 0;
};
