#pragma once
// Hand-overs that ThreadSanitizer cannot see by itself: through the event
// queues of Qt and the queues, locks and thread pools of GLib and GStreamer,
// none of which is built with it. The thread that hands data over calls
// TsanRelease(key) before it lets go; the thread that takes it calls
// TsanAcquire(key) before it reads. Header only; nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define OSTRA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTRA_TSAN 1
#endif
#endif
#ifdef OSTRA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

inline void TsanRelease(const void* key)
{
#ifdef OSTRA_TSAN
    __tsan_release(const_cast<void*>(key));
#else
    (void)key;
#endif
}

inline void TsanAcquire(const void* key)
{
#ifdef OSTRA_TSAN
    __tsan_acquire(const_cast<void*>(key));
#else
    (void)key;
#endif
}
