/*
 * Asks the kernel for the thread id once per thread and keeps it thread-local; off Linux, hashes
 * the standard library's id.
 */
#include "platform/threadid.h"

#include <functional>
#include <thread>
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

uint64_t CurrentThreadId()
{
#if defined(__linux__)
    static thread_local const uint64_t id = uint64_t(::syscall(SYS_gettid));
    return id;
#else
    return uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
}
