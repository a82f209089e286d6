#pragma once
// For tests of races between a pipeline's owner and its threads: this thread
// and the threads it makes kept on one CPU, and GLib's criticals (what
// touching a freed object says, when it does not crash) counted.

#include <QtGlobal>

#include <glib.h>
#include <sched.h>

#include <atomic>

inline std::atomic<int> g_criticals{0};

inline void CountCriticals(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        ++g_criticals;
        qWarning("%s: %s", domain ? domain : "", message);
    }
}

// Keeps this thread, and the threads it makes, on one CPU while it lives:
// there the start a destructor wakes runs before the destructor goes on.
class OneCpu {
public:
    OneCpu()
    {
        pinned_ = sched_getaffinity(0, sizeof old_, &old_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; pinned_ && cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &one);
                break;
            }
        pinned_ = pinned_ && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof old_, &old_);
    }
    bool Pinned() const { return pinned_; }

private:
    cpu_set_t old_;
    bool pinned_ = false;
};
