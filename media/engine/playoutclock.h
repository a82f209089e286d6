#pragma once
// The playout clock of a play: sound and picture are played at one common
// delay after their on-time arrival, a delay that follows the link's jitter.
// The delay is the most the chunks arrived late over the last seconds,
// plus one device period, within bounds: it grows at once when the link
// gets worse and comes down slowly when it calms. Not late: the backlog
// that comes at once as a play starts, older the earlier it was made. The
// sound held before the speaker is brought to it by stretching time (played
// a little slower or faster), never by cutting. Pure: driven by the times
// it is handed, so that a table can drive it.

#include <cstdint>
#include <deque>

class PlayoutClock {
public:
    struct Rule {
        int minMs = 40;
        int maxMs = 250;
        int windowMs = 10000;  // the lateness looked at
        // Of the lateness in the window: all of it. A chunk later than the
        // delay leaves the speaker dry (its own buffer covers some 20 ms),
        // and the latest twentieth of a jittery link is that much later than
        // the rest: a break every few seconds.
        int percentile = 100;
        int devicePeriodMs = 10;
        int fallMsPerS = 25;   // how fast the delay comes down once the link calmed
        int bandMs = 25;       // the sound this far off its time (on average) is let be
        int averageMs = 200;   // how long the sound's distance from its time is averaged over
        int dryMs = 150;       // a speaker that took nothing this long went dry
    };
    // The pace at which the sound before the speaker is played.
    static constexpr double kSlower = 0.95, kSlowest = 0.9, kFaster = 1.05, kFastest = 1.1;
    // Past this distance from the delay the pace is the slowest or fastest.
    static constexpr int kFarMs = 80;

    PlayoutClock() : PlayoutClock(Rule()) {}
    explicit PlayoutClock(Rule rule);

    // A chunk stamped `stampUs` (its media time) arrived at `nowUs` (monotonic).
    void Arrived(int64_t nowUs, int64_t stampUs);
    // The playout delay at `nowUs`, in ms.
    int DelayMs(int64_t nowUs);
    // How late the chunk stamped `stampUs` plays when on time: the earliest
    // transit of the window plus the delay; -1 before any arrival.
    int64_t PlayAtUs(int64_t stampUs, int64_t nowUs);
    // The pace for the sound while the speaker plays the chunk stamped
    // `playingUs`: 1 when it plays near its time (PlayAtUs), slower when
    // early (sound added), faster when late (sound let go). It keeps its
    // pace until the sound is back at its time. By the stamp played, not
    // by what is held, which jumps with every arrival; averaged, as a
    // speaker takes its sound in steps, and every change of pace is heard.
    // `laterUs`: how much later than its time the chunk taken at `nowUs`
    // is heard, beyond what the way to the ear always adds (a speaker that
    // holds more of the delay than usual in its own buffer).
    double Pace(int64_t playingUs, int64_t nowUs, int64_t laterUs = 0);
    // The speaker takes sound again after taking none for `idleMs`: whether
    // what is held beyond the delay is let go at once. Only after a dry
    // spell, so nothing heard is cut.
    bool LetGoAfterDry(int idleMs) const { return idleMs >= rule_.dryMs; }
    const Rule& RuleOf() const { return rule_; }

private:
    void Recompute();
    int64_t Earliest() const;

    Rule rule_;
    struct Transit {
        int64_t arrivalUs, transitUs; // transit: arrival - stamp
        bool backlog;
    };
    std::deque<Transit> transits_;
    bool opening_ = true; // no chunk has yet come at its own pace
    int64_t lastArrivalUs_ = -1, lastStampUs_ = 0;
    int targetMs_ = 0;  // of the lateness now in the window
    double delayMs_ = 0; // the delay, following the target
    int64_t lastUs_ = -1; // when the delay was last moved
    double pace_ = 1;
    double offMs_ = 0;     // the sound's distance from its time, averaged
    int64_t offAtUs_ = -1; // when it was last looked at
};
