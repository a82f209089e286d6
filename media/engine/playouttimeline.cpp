#include "media/engine/playouttimeline.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A speaker whose sound left its queue this long ago no longer paces the pictures.
constexpr gint64 kHeardFreshUs = 200000;
// Without a speaker, the pictures ease from their arrival into the delay at this share of the time passed.
constexpr double kEase = 0.1;
// A picture is shown at most this much later than its stamp's distance from
// the one before: a later due (the speaker left or taken again, the delay
// grown) is eased into over a few pictures instead of freezing one.
constexpr gint64 kSlipUs = 20000;
// Stamps further apart than this are a jump of the stream's own.
constexpr gint64 kPictureJumpUs = 1000000;
// The screen's lag is followed at this share of each new figure, and one
// figure counts for at most this much: a view stalled once (a dialog, a
// busy machine) moves the pictures by little.
constexpr double kScreenFollow = 0.125;
constexpr gint64 kScreenLagMostUs = 100000;

gint64 Us(GstClockTime t)
{
    return gint64(t / GST_USECOND);
}

} // namespace

void PlayoutTimeline::Arrived(GstClockTime pts)
{
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    clock_.Arrived(g_get_monotonic_time(), Us(pts));
    arrived_ = true;
}

PlayoutTimeline::Leave PlayoutTimeline::Leaving(GstClockTime pts, GstClockTime duration, int heldMs, gint64 aheadUs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const gint64 now = g_get_monotonic_time();
    const int idleMs = lastLeaveUs_ ? int((now - lastLeaveUs_) / 1000) : 0;
    lastLeaveUs_ = now;
    Leave leave;
    if (!arrived_ || !GST_CLOCK_TIME_IS_VALID(pts))
        return leave;
    const int delay = clock_.DelayMs(now);
    // The speaker was silent anyway: what piled up meanwhile goes at once
    // instead of being played late for seconds.
    catchingUp_ = (catchingUp_ || clock_.LetGoAfterDry(idleMs)) && heldMs > delay;
    if (catchingUp_) {
        nextStampUs_ = -1; // the stamps jump by what is let go
        leave.letGo = true;
        leave.pace = pace_;
        return leave;
    }
    // A stamp this far from where the sound is counted to be is a jump of the stream's own.
    constexpr gint64 kJumpUs = 150000;
    // Counted stamps follow the stream's own slowly, should they drift apart.
    constexpr int kFollow = 32;
    gint64 stamp = Us(pts);
    if (nextStampUs_ >= 0 && std::abs(stamp - nextStampUs_) < kJumpUs)
        stamp = nextStampUs_ + (stamp - nextStampUs_) / kFollow;
    nextStampUs_ = GST_CLOCK_TIME_IS_VALID(duration) ? stamp + Us(duration) : -1;
    if (aheadUs < 0)
        aheadUs = gint64(kHeardAfterMs) * 1000;
    leave.pace = pace_ = clock_.Pace(stamp, now, aheadUs - gint64(kHeardAfterMs) * 1000);
    heardStampUs_ = stamp;
    leftAtUs_ = now;
    heardAtUs_ = now + aheadUs;
    return leave;
}

gint64 PlayoutTimeline::HoldUs(GstClockTime pts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const gint64 now = g_get_monotonic_time();
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return 0;
    if (!firstShownUs_) {
        firstShownUs_ = lastShownUs_ = now;
        lastPictureUs_ = Us(pts);
        return 0;
    }
    const gint64 holdUs = HeldFor(Us(pts), now);
    const gint64 apartUs = Us(pts) - lastPictureUs_;
    gint64 shownUs = now + holdUs;
    if (lastPictureUs_ >= 0 && apartUs >= 0 && apartUs < kPictureJumpUs)
        shownUs = std::min(shownUs, std::max(now, lastShownUs_ + apartUs + kSlipUs));
    lastPictureUs_ = Us(pts);
    lastShownUs_ = shownUs;
    return shownUs - now;
}

gint64 PlayoutTimeline::HeldFor(gint64 ptsUs, gint64 now)
{
    gint64 due;
    if (leftAtUs_ && now - leftAtUs_ < kHeardFreshUs)
        due = heardAtUs_ + gint64(double(ptsUs - heardStampUs_) / pace_);
    else if (arrived_) {
        const gint64 easeUs = gint64(double(now - firstShownUs_) * kEase);
        const gint64 delayUs = gint64(clock_.DelayMs(now)) * 1000;
        due = clock_.PlayAtUs(ptsUs, now) - std::max<gint64>(0, delayUs - easeUs);
    } else
        return 0; // a stream without sound: shown as it comes
    due -= gint64(screenLagUs_);
    return std::clamp<gint64>(due - now, 0, gint64(clock_.RuleOf().maxMs + kHeardAfterMs) * 1000);
}

void PlayoutTimeline::Shown(gint64 lagUs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    screenLagUs_ += (double(std::clamp<gint64>(lagUs, 0, kScreenLagMostUs)) - screenLagUs_) * kScreenFollow;
}

int PlayoutTimeline::DelayMs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_.DelayMs(g_get_monotonic_time());
}
