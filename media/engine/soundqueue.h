#pragma once
// The sound queued before a speaker. A speaker takes what reaches it at its
// device's own pace, so what waits in front of it is its play's playout
// delay: the play's clock (playouttimeline.h) holds it there by stretching
// time, playing the sound a little slower to add or a little faster to let
// go, never cutting it while it is heard. It waits in one queue of its
// own, in front of the stretch and the device and apart from the play's
// decoding: the decoding never waits on a speaker that stalls.

#include "media/engine/playouttimeline.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>

// What a speaker's queue tells its play, on any thread.
struct SoundFlow {
    // When the speaker last took a buffer (g_get_monotonic_time), 0: none yet.
    std::atomic<gint64> takenUs{0};
    // The sound let go after dry spells so far, in ns.
    std::atomic<guint64> letGoNs{0};
    // The play's clock, null for a speaker played alone (its try).
    std::shared_ptr<PlayoutTimeline> playout;
};

// A speaker's element for a play: a bin of the queue (named "sq"), the
// stretch and the device's element, which it takes. Its queue lets go of its
// oldest only when full (`maxMs`). Floating; null when an element cannot be made.
GstElement* NewSpeakerBin(GstElement* device, int maxMs, std::shared_ptr<SoundFlow> flow);
// How long the sound given to a speaker's `device` waits in it before it is
// heard while it is kept full: the buffer its sound server granted it once
// it started (which can be less than the one asked for), else the one asked
// for; -1 when the device does not say.
gint64 SpeakerHoldUs(GstElement* device);
// The sound the bin's queue holds, by its bytes; 0 when it has none.
GstClockTime QueuedSound(GstElement* speakerBin);
// The sound a queue holds by what it holds: its bytes of raw sound, or its
// coded frames, each of `frameSamples`, at the rate of the caps on its sink.
GstClockTime HeldSound(GstElement* queue, int frameSamples = 0);
