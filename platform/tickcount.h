#pragma once
// Milliseconds of a monotonic clock counted from boot, wrapping at 2^32,
// in place of the Windows tick count. Compare ticks by unsigned difference.

#include <cstdint>

uint32_t GetTickCount();
