#pragma once
// Gives the heap's free pages back to the system. The C library keeps what
// a burst freed (closed web views leave tens of MB in scattered blocks) for
// reuse, and the process would stay that large for good. Returns whether
// anything was given back; a no-op where the heap does this by itself.

bool ReleaseFreeHeap();
