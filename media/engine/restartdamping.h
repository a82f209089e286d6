#pragma once
// How long a stream whose link went quiet waits before it is taken up again,
// told of its transitions as they happen: a stream that ran (a play showed
// pictures, a publish was taken) and went quiet again and again waits longer
// each time, so that a cause that keeps coming back does not restart it
// every few seconds; a run that lasted clears the restarts before it. A
// stream that showed nothing since it last started is looking for its
// source (a publisher away) and is never held back. One rule for plays and
// the publish.

#include "media/engine/backoff.h"

#include <chrono>

class RestartDamping {
public:
    using Clock = std::chrono::steady_clock;

    // Restarts in a row count until a run lasted `steadyRunMs`; the second
    // waits `firstMs`, each one after it twice as long, never more than `maxMs`.
    RestartDamping(int steadyRunMs, int firstMs, int maxMs) : steadyRun_(steadyRunMs), firstMs_(firstMs), maxMs_(maxMs)
    {
    }

    // It runs from `at`.
    void Running(Clock::time_point at)
    {
        if (!running_)
            since_ = at;
        running_ = true;
    }
    // It stopped at `at` (its pipeline ended, or starts again).
    void Stopped(Clock::time_point at)
    {
        if (running_ && at - since_ >= steadyRun_)
            restarts_ = 0;
        running_ = false;
    }
    // Its link went quiet at `at`: the wait before it is tried again.
    int Quiet(Clock::time_point at)
    {
        if (!running_)
            return 0;
        Stopped(at);
        ++restarts_;
        return restarts_ <= 1 ? 0 : BackoffDelayMs(restarts_ - 2, firstMs_, maxMs_);
    }
    // Quiet restarts in a row, after runs.
    int Restarts() const { return restarts_; }

private:
    std::chrono::milliseconds steadyRun_;
    int firstMs_, maxMs_;
    bool running_ = false;
    Clock::time_point since_;
    int restarts_ = 0;
};
