#include "platform/soundthread.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Among ordinary threads: about nine times the share of one at the default.
constexpr int kFavouredNice = -10;

#if defined(__linux__)
id_t ThisThread()
{
    return id_t(::syscall(SYS_gettid));
}

// How the thread ran before it was raised.
struct Before {
    bool raised = false;
    int policy = SCHED_OTHER;
    sched_param param{};
    int nice = 0;
};
thread_local Before g_before;
#endif

} // namespace

SoundThreadRank SoundThreadRankNow()
{
#if defined(__linux__)
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_RR || policy == SCHED_FIFO)
        return SoundThreadRank::RealTime;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, ThisThread());
    if (errno == 0 && nice <= kFavouredNice)
        return SoundThreadRank::Favoured;
#endif
    return SoundThreadRank::Ordinary;
}

SoundThreadRank RaiseSoundThread()
{
#if defined(__linux__)
    if (g_before.raised)
        return SoundThreadRankNow();
    // The kernel's calls, not pthread's: those keep a copy of their own that
    // a thread made later is given as it stands, whatever this thread asks.
    Before before;
    before.policy = sched_getscheduler(0);
    if (before.policy < 0 || sched_getparam(0, &before.param) != 0)
        return SoundThreadRank::Ordinary;
    errno = 0;
    before.nice = getpriority(PRIO_PROCESS, ThisThread());
    if (errno != 0)
        before.nice = 0;
    before.raised = true;
    // A thread it makes starts ordinary.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
        g_before = before;
        return SoundThreadRank::RealTime;
    }
    // On Linux a nice applies to the one thread it names.
    if (before.nice > kFavouredNice && setpriority(PRIO_PROCESS, ThisThread(), kFavouredNice) == 0) {
        param.sched_priority = 0;
        sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
        g_before = before;
        return SoundThreadRank::Favoured;
    }
#endif
    // A thread already ahead (a process started with a lower nice) says nothing.
    const SoundThreadRank now = SoundThreadRankNow();
    static std::atomic<bool> said{false};
    if (now == SoundThreadRank::Ordinary && !said.exchange(true))
        qInfo("sound threads run at the ordinary priority: the system allows no higher one");
    return now;
}

void LowerSoundThread()
{
#if defined(__linux__)
    if (!g_before.raised)
        return;
    sched_setscheduler(0, g_before.policy, &g_before.param);
    setpriority(PRIO_PROCESS, ThisThread(), g_before.nice);
    g_before = Before();
#endif
}
