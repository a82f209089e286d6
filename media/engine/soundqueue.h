#pragma once
// The sound queued before a speaker. A speaker plays what reaches it at its
// device's own pace (no clock holds it), so whatever waits in front of it
// is how late the sound is heard behind its picture. It waits in one queue
// of its own, in front of the device and apart from the play's decoding:
// the decoding never waits on a speaker that stalls, and what queued beyond
// a small target for a while (the speaker's late start, a burst from the
// network, a stall) is let go once, oldest first.

#include <gst/gst.h>

#include <atomic>
#include <memory>

// When the sound queued before a speaker is let go: pure, on the times and
// levels it is handed, so that a table can drive it.
class SoundBacklog {
public:
    SoundBacklog(int targetMs, int settleMs) : target_(GstClockTime(targetMs) * GST_MSECOND), settleUs_(gint64(settleMs) * 1000) {}
    // A buffer leaves the queue at `nowUs` (monotonic) with `level` queued
    // behind it: whether it is let go. What stayed above the target for the
    // settle time, counted from when the queue was last at its target, is let
    // go down to the target, at once.
    bool LetGo(gint64 nowUs, GstClockTime level);

private:
    const GstClockTime target_;
    const gint64 settleUs_;
    gint64 atTargetUs_ = -1; // last seen at or below the target, -1: not yet looked
};

// What a speaker's queue tells its play, on any thread.
struct SoundFlow {
    // When the speaker last took a buffer (g_get_monotonic_time), 0: none yet.
    std::atomic<gint64> takenUs{0};
    // The sound let go so far, in ns.
    std::atomic<guint64> letGoNs{0};
};

// A speaker's element for a play: a bin of the queue (named "sq") and the
// device's element, which it takes. Its queue lets go of its oldest when
// full (`maxMs`), and what stands above `targetMs` for `settleMs`. Floating;
// null when the queue cannot be made.
GstElement* NewSpeakerBin(GstElement* device, int targetMs, int settleMs, int maxMs,
                          std::shared_ptr<SoundFlow> flow);
// The time level of the bin's queue; 0 when it has none.
GstClockTime QueuedSound(GstElement* speakerBin);
