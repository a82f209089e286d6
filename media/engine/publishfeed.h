#pragma once
// What feeds a publish's sources: the capture's pictures and sound, and,
// while the capture sends none (a device hung in its open, a failed capture
// being built again, none yet), the last picture (black before the first and
// once the camera is switched off) and silence in their place, at the
// capture's own pace. A publish never goes idle while its capture is missing,
// so a media server that drops an idle publisher keeps it, and its viewers
// keep a playable stream. The silence runs on from the capture's last sample
// to its next one, so that the sound has no hole either side of a gap. The
// capture's sound is stamped by its own count of samples from an anchor, the
// earliest its samples can have begun by their arrivals over the last few
// seconds: a delivery that comes late, and the sound that then comes at once
// after it, keep the stamps they were captured at, and so stay with the
// pictures, which are stamped as they come. A device whose clock runs fast
// or slow is followed by a slight resample of its sound, never by cuts; one
// that lost sound is stamped anew at once, the hole filled with silence.
// Silence stands in for the capture's sound only once it is half a second
// later than due, and a device that lost sound meanwhile is counted afresh.
// The fills are made on a thread of the feed's own that sleeps until a gap
// can have begun, and keeps the frame rate while one lasts.

#include <gst/gst.h>

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class PublishFeed {
public:
    // The capture's pace counts as lost after this long without its data.
    static constexpr int kGapMs = 250;
    // The publish's sound: 48 kHz, two channels of 16 bits.
    static constexpr int64_t kAudioRate = 48000;
    static constexpr int64_t kAudioFrameBytes = 4;

    using Sink = std::function<void(GstBuffer*)>; // takes the buffer
    using Clock = std::function<int64_t()>;       // steady microseconds

    // Feeds an appsrc element (reference taken). The sound comes stamped in
    // microseconds of g_get_monotonic_time, which are made the running time
    // of the appsrc's pipeline; what comes unstamped (the pictures), and all
    // before the pipeline runs, the appsrc stamps on arrival. `pushed` is
    // told where each stamped buffer handed over ends, in running time.
    static Sink ToAppSrc(GstElement* appsrc, std::function<void(GstClockTime)> pushed = {});

    PublishFeed(Sink video, Sink audio, int width, int height, int fps, Clock clock = {});
    ~PublishFeed();
    PublishFeed(const PublishFeed&) = delete;
    PublishFeed& operator=(const PublishFeed&) = delete;

    // Starts the thread that fills the gaps; without it FillGaps is called by hand.
    void Start();

    // Capture streaming threads: a picture of the publish's capture size,
    // and a buffer of sound (taken), whose last sample came just now.
    void PushVideo(const QImage& frame);
    void PushAudio(GstBuffer* buffer);
    // Any thread: whether the camera is switched on. While it is off a gap
    // shows black, not the camera's last picture, nor one of its pictures
    // that came late.
    void SetCameraOn(bool on);
    // Fills in what the capture left out up to now; returns when it is next wanted.
    int64_t FillGaps();

private:
    int64_t FillGapsLocked(int64_t now);
    void PushSilenceLocked(int64_t untilUs);
    // Pushes a piece of sound stamped from `startUs` to `endUs` (microseconds of the clock).
    void PushAudioLocked(GstBuffer* buffer, int64_t startUs, int64_t endUs);
    // Moves the anchor the capture's sound counts from (its first sample's
    // stamp) as the delivery that came now says; returns by how much its
    // sound is resampled (samples out for each one in).
    double FollowAnchorLocked(int64_t now, int64_t samples, bool afterSilence);
    // The capture's sound resampled by `rate`, continuing from the buffer before (taken).
    GstBuffer* ResampleLocked(GstBuffer* buffer, int64_t samples, double rate);
    void PushVideoLocked(const QImage& frame);
    void Run();

    const Sink video_, audio_;
    const int64_t frameUs_;
    const Clock clock_;
    // Guards what follows and each push, so that filled data never interleaves with the capture's.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
    QImage last_, black_;
    bool cameraOn_ = true;
    int64_t capturedVideoUs_;                   // when the capture last pushed a picture
    int64_t nextVideoUs_ = 0;                   // the next filled picture, while a gap lasts
    int64_t audioUs_;                           // where the sound pushed so far ends
    int64_t audioDueUs_;                        // when the capture's next sound is due at the latest
    // The capture's sound counted from an anchor: the samples it gave (resampled)
    // since, the anchor its stamps count from, and, in order of arrival, the
    // earliest its first sample can have been captured by each delivery of
    // the last few seconds, later ones that say earlier left out.
    int64_t samples_ = 0;
    int64_t originUs_ = 0;
    bool anchored_ = false;
    double rate_ = 1.0;          // the resample that follows the device's clock
    int64_t laterSinceUs_ = -1;  // since when every delivery said later by more than a jump
    int64_t laterMinUs_ = 0;     // the earliest of those
    // The resample's place: the next sample out, in samples of the buffer
    // to come, after the last one of the buffer before.
    double position_ = -1;
    int16_t previous_[2] = {0, 0};
    bool havePrevious_ = false;
    std::deque<std::pair<int64_t, int64_t>> origins_; // arrival, origin
    bool videoGap_ = false, audioGap_ = false;  // being filled
};
