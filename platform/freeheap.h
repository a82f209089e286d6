#pragma once
// Gives the heap's free pages back to the system. The C library keeps what
// a burst freed (closed web views leave tens of MB in scattered blocks) for
// reuse, and the process would stay that large for good. Returns whether
// anything was given back; a no-op where the heap does this by itself.

bool ReleaseFreeHeap();

// Caps the number of heap arenas the C library keeps. Left to itself it gives
// threads arenas of their own, up to eight per core; media pipelines start a
// fresh set of streaming threads each time they start, and what they freed
// stays spread over those arenas, so the process grows with every restart.
// Call early in main, before threads allocate; a no-op elsewhere.
void BoundHeapArenas();
