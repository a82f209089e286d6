#include "platform/freeheap.h"

#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool ReleaseFreeHeap()
{
#if defined(__GLIBC__)
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

void BoundHeapArenas()
{
#if defined(__GLIBC__)
    // The main arena and one for all other threads: measured flattest over
    // repeated pipeline restarts, with video back as soon.
    mallopt(M_ARENA_MAX, 2);
#endif
}
