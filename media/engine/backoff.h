#pragma once
// The one growing wait of every media retry (a stream, a server look, a
// device, a room's media login): `firstMs` for the first attempt, doubling
// with each attempt after it, never longer than `maxMs`.

#include <algorithm>
#include <cstdint>

// The wait before try `attempt` (0: the first).
inline int BackoffDelayMs(int attempt, int firstMs, int maxMs)
{
    const int doublings = std::min(std::max(attempt, 0), 30);
    return int(std::min<int64_t>(int64_t(firstMs) << doublings, maxMs));
}

// The next wait of a retry that counts its attempts in `attempts`.
inline int Backoff(int& attempts, int firstMs, int maxMs)
{
    return BackoffDelayMs(attempts++, firstMs, maxMs);
}
