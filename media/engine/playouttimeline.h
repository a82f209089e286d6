#pragma once
// A play's playout clock shared between its threads: the sound's arrivals
// set its delay, the speaker's queue paces its sound by it, and the picture
// is held until its sound is heard. Every call takes its lock; none blocks.

#include "media/engine/playoutclock.h"

#include <gst/gst.h>

#include <mutex>

class PlayoutTimeline {
public:
    // How long after it leaves the speaker's queue the sound is heard when
    // on time: the stretch's own hold and the least of the speaker's buffer.
    // What a speaker holds beyond it is part of the delay, which covers a
    // late delivery or a stalled thread from the device's side as well.
    static constexpr int kHeardAfterMs = 70;

    // The sound's chunk stamped `pts` arrived from the link (before its decoding).
    void Arrived(GstClockTime pts);
    // The chunk stamped `pts`, `duration` long, leaves the speaker's queue,
    // `heldMs` of sound behind it and `aheadUs` before it (in the stretch
    // and the device; -1 when not known, taken as kHeardAfterMs): whether
    // it is let go (only after a dry spell, back down to the delay), and the
    // pace to play it at. Where the sound is, is counted by the durations of
    // what left since its stamps last jumped: stamps that come in groups (a
    // muxer that holds the sound to its last picture's stamp) would swing
    // the pace back and forth.
    struct Leave {
        bool letGo = false;
        double pace = 1;
    };
    Leave Leaving(GstClockTime pts, GstClockTime duration, int heldMs, gint64 aheadUs = -1);
    // How long the picture stamped `pts` is held before it is shown, in µs:
    // until its sound is heard while a speaker plays, else at the playout
    // delay, eased into from the first picture, which shows at once.
    gint64 HoldUs(GstClockTime pts);
    // The picture handed over `lagUs` ago is now on screen: pictures are let
    // go that much earlier (smoothed), so they are seen, not handed over,
    // when their sound is heard.
    void Shown(gint64 lagUs);
    int DelayMs();

private:
    // The hold its clock asks for the picture stamped `ptsUs`; the lock held.
    gint64 HeldFor(gint64 ptsUs, gint64 now);

    std::mutex mutex_;
    PlayoutClock clock_;
    bool arrived_ = false;
    gint64 lastLeaveUs_ = 0;  // 0: none yet
    bool catchingUp_ = false; // letting go after a dry spell
    gint64 heardStampUs_ = 0, leftAtUs_ = 0, heardAtUs_ = 0; // the sound's last chunk, when it left and is heard
    gint64 nextStampUs_ = -1; // where the sound after it is, by their durations; -1: not known
    double pace_ = 1;
    gint64 firstShownUs_ = 0; // 0: no picture shown yet
    gint64 lastPictureUs_ = -1, lastShownUs_ = 0; // the last picture's stamp and when it was shown
    double screenLagUs_ = 0; // from a picture's hand-over to the screen, smoothed
};
