/*
 * Turns arrival times into a playout delay and a playing pace. Each arrival joins a sliding window
 * whose earliest transit is the on-time reference and whose lateness sets the target the delay
 * follows. Pace then measures how far the sound is from its scheduled time. Nothing locks here,
 * and even DelayMs changes state, so callers on several threads must serialize.
 */
#include "media/engine/playoutclock.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

PlayoutClock::PlayoutClock(Rule rule) : rule_(rule), targetMs_(rule.minMs), delayMs_(rule.minMs) {}

void PlayoutClock::Arrived(int64_t nowUs, int64_t stampUs)
{
    // The play's opening backlog: the first chunk and each that came on its
    // heels, sooner than half its own length after the one before.
    if (opening_ && lastArrivalUs_ >= 0 && (nowUs - lastArrivalUs_) * 2 >= stampUs - lastStampUs_)
        opening_ = false;
    lastArrivalUs_ = nowUs;
    lastStampUs_ = stampUs;
    transits_.push_back({nowUs, nowUs - stampUs, opening_});
    const int64_t since = nowUs - int64_t(rule_.windowMs) * 1000;
    while (!transits_.empty() && transits_.front().arrivalUs < since)
        transits_.pop_front();
    Recompute();
    DelayMs(nowUs);
}

// Needs a non-empty window; the chunk just pushed ensures that for Recompute.
int64_t PlayoutClock::Earliest() const
{
    int64_t earliest = transits_.front().transitUs;
    for (const Transit& t : transits_)
        earliest = std::min(earliest, t.transitUs);
    return earliest;
}

void PlayoutClock::Recompute()
{
    const int64_t earliest = Earliest();
    std::vector<int64_t> late;
    late.reserve(transits_.size());
    for (const Transit& t : transits_)
        late.push_back(t.backlog ? 0 : t.transitUs - earliest);
    // With 50 entries, percentile 100 gives index 50, capped to 49, the latest.
    const size_t at = std::min(late.size() - 1, late.size() * size_t(rule_.percentile) / 100);
    std::nth_element(late.begin(), late.begin() + long(at), late.end());
    targetMs_ = std::clamp(int(late[at] / 1000) + rule_.devicePeriodMs, rule_.minMs, rule_.maxMs);
}

int PlayoutClock::DelayMs(int64_t nowUs)
{
    // Falling follows the time passed: 2 s at 25 ms/s takes off 50 ms, stopping at the target.
    if (targetMs_ >= delayMs_)
        delayMs_ = targetMs_; // at once
    else if (lastUs_ >= 0)
        delayMs_ = std::max(double(targetMs_), delayMs_ - double(nowUs - lastUs_) / 1e6 * rule_.fallMsPerS);
    lastUs_ = nowUs;
    return int(delayMs_ + 0.5);
}

int64_t PlayoutClock::PlayAtUs(int64_t stampUs, int64_t nowUs)
{
    if (transits_.empty())
        return -1;
    return stampUs + Earliest() + int64_t(DelayMs(nowUs)) * 1000;
}

double PlayoutClock::Pace(int64_t playingUs, int64_t nowUs, int64_t laterUs)
{
    int64_t at = PlayAtUs(playingUs, nowUs);
    if (at < 0)
        return pace_;
    at -= laterUs;
    // Late: more held than the delay.
    const double step = offAtUs_ < 0 ? 1 : std::min(1.0, double(nowUs - offAtUs_) / 1000 / rule_.averageMs);
    offAtUs_ = nowUs;
    // A look 50 ms after the last, averaged over 200 ms, moves a quarter of the way.
    offMs_ += (double(nowUs - at) / 1000 - offMs_) * step;
    const int off = int(offMs_);
    // Hysteresis: at pace 1 the offset must leave the band, but a changed pace lasts until it
    // reaches zero.
    if (pace_ < 1 ? off >= 0 : pace_ > 1 ? off <= 0 : std::abs(off) <= rule_.bandMs)
        pace_ = 1;
    else if (off < 0)
        pace_ = off < -kFarMs ? kSlowest : kSlower;
    else
        pace_ = off > kFarMs ? kFastest : kFaster;
    return pace_;
}
