#include "media/engine/publishfeed.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>

namespace {

// Silence filled in at once at most, after the filling thread was held.
constexpr int64_t kSilenceMaxUs = 1000000;
// How often silence is filled in while a gap lasts.
constexpr int64_t kSilenceStepUs = 20000;
// How late the capture's sound may come before silence stands in for it:
// a capture thread held on a loaded machine hands over what it kept once it
// runs again, and that sound belongs where it was captured.
constexpr int64_t kAudioLateMaxUs = 2 * int64_t(PublishFeed::kGapMs) * 1000;
// How long the deliveries that place the anchor are kept: longer than a
// delivery that comes late and the sound that then comes at once.
constexpr int64_t kAnchorWindowUs = 3000000;
// The anchor follows a device's clock by no more than kFollowPerMille of the
// sound's length, once it is more than kFollowFromUs off (jitter in the
// arrivals moves nothing), and jumps when it is more than kJumpUs off (sound
// the device lost, a burst it handed over at its start).
constexpr int64_t kFollowFromUs = 5000;
constexpr int64_t kFollowPerMille = 5;
constexpr int64_t kFollowStepUs = 1000;
constexpr int64_t kJumpUs = 20000;
// The longest piece of sound a device may hand over to be stamped where it was captured.
constexpr int64_t kBlockUs = 20000;

int64_t SamplesUs(int64_t samples)
{
    return samples * 1000000 / PublishFeed::kAudioRate;
}

} // namespace

PublishFeed::Sink PublishFeed::ToAppSrc(GstElement* appsrc)
{
    std::shared_ptr<GstElement> src(GST_ELEMENT(gst_object_ref(appsrc)), [](GstElement* e) { gst_object_unref(e); });
    return [src](GstBuffer* buffer) {
        GstClock* clock = GST_BUFFER_PTS_IS_VALID(buffer) ? gst_element_get_clock(src.get()) : nullptr;
        if (clock) {
            // Its time now on the pipeline's clock, less how long ago the stamp was.
            const GstClockTime base = gst_element_get_base_time(src.get());
            const GstClockTimeDiff stamp = GstClockTimeDiff(gst_clock_get_time(clock)) - GstClockTimeDiff(base)
                                           - (GstClockTimeDiff(g_get_monotonic_time()) * GST_USECOND
                                              - GstClockTimeDiff(GST_BUFFER_PTS(buffer)));
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(std::max<GstClockTimeDiff>(0, stamp));
            gst_object_unref(clock);
        } else {
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        }
        gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer);
    };
}

PublishFeed::PublishFeed(Sink video, Sink audio, int width, int height, int fps, Clock clock)
    : video_(std::move(video)),
      audio_(std::move(audio)),
      frameUs_(1000000 / std::max(1, fps)),
      clock_(clock ? std::move(clock) : Clock([] { return int64_t(g_get_monotonic_time()); })),
      black_(std::max(1, width), std::max(1, height), QImage::Format_RGB32)
{
    black_.fill(Qt::black);
    last_ = black_;
    // The capture has its first kGapMs to deliver before anything is filled in.
    capturedVideoUs_ = audioUs_ = audioDueUs_ = clock_();
}

PublishFeed::~PublishFeed()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PublishFeed::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void PublishFeed::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const int64_t now = clock_();
        const int64_t next = FillGapsLocked(now);
        wake_.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(1000, next - now)));
    }
}

void PublishFeed::PushVideo(const QImage& frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capturedVideoUs_ = clock_();
    videoGap_ = false;
    if (cameraOn_)
        last_ = frame;
    PushVideoLocked(frame);
}

void PublishFeed::PushAudio(GstBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = clock_();
    const int64_t samples = int64_t(gst_buffer_get_size(buffer)) / kAudioFrameBytes;
    // After a gap filled with silence the device's count starts afresh: the
    // sound it lost meanwhile is not in it.
    if (audioGap_) {
        samples_ = 0;
        anchored_ = false;
        origins_.clear();
    }
    audioDueUs_ = now + SamplesUs(samples);
    const int64_t before = samples_;
    const int64_t origin = FollowAnchorLocked(now, samples, audioGap_);
    int64_t start = origin + SamplesUs(before);
    const int64_t end = origin + SamplesUs(samples_);
    // The silence runs on up to this buffer's first sample.
    if (audioGap_)
        PushSilenceLocked(start);
    audioGap_ = false;
    // What falls under sound already pushed is let go: a few samples while
    // the anchor follows a fast clock, a block that came at once with the one
    // after it, sound that silence already stood in for.
    if (start < audioUs_) {
        const int64_t skip = ((audioUs_ - start) * kAudioRate + 999999) / 1000000;
        if (skip >= samples) {
            gst_buffer_unref(buffer);
            return;
        }
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, gssize(skip * kAudioFrameBytes), gssize((samples - skip) * kAudioFrameBytes));
        start += SamplesUs(skip);
    }
    PushAudioLocked(buffer, start, end);
}

int64_t PublishFeed::FollowAnchorLocked(int64_t now, int64_t samples, bool afterSilence)
{
    samples_ += samples;
    // The earliest this delivery's first sample can have been captured: its
    // last one came just now. A source that hands its sound over in long
    // blocks cannot be in step with pictures that are sent as they come: its
    // block is stamped as if no more than kBlockUs of it had been waited for,
    // so that the publish sends it at its pace, that much behind them.
    const int64_t origin = now - SamplesUs(samples_) + std::max<int64_t>(0, SamplesUs(samples) - kBlockUs);
    while (!origins_.empty() && origins_.back().second >= origin)
        origins_.pop_back();
    origins_.emplace_back(now, origin);
    while (origins_.front().first < now - kAnchorWindowUs)
        origins_.pop_front();
    const int64_t target = origins_.front().second;
    const int64_t off = target - originUs_;
    if (!anchored_) {
        // The first delivery came some time after its last sample: the anchor
        // starts a little earlier, so that the deliveries that come closer to
        // their sound leave it be. The sound follows what was pushed before
        // it (the silence, the publish's start) when it would start less than
        // a jump before its end.
        originUs_ = afterSilence ? target : target - kFollowFromUs;
        if (audioUs_ > originUs_ && audioUs_ - originUs_ <= kJumpUs)
            originUs_ = audioUs_;
        anchored_ = true;
        followUs_ = 0;
    } else if (std::abs(off) > kJumpUs) {
        originUs_ = target;
    } else {
        // In steps of kFollowStepUs, so that little is let go or left out at a time.
        followUs_ = std::min(followUs_ + SamplesUs(samples) * kFollowPerMille / 1000, kFollowStepUs);
        if (std::abs(off) > kFollowFromUs && followUs_ >= kFollowStepUs) {
            originUs_ += std::clamp(off, -kFollowStepUs, kFollowStepUs);
            followUs_ = 0;
        }
    }
    return originUs_;
}

void PublishFeed::SetCameraOn(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cameraOn_ = on;
    if (!on)
        last_ = black_;
}

int64_t PublishFeed::FillGaps()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return FillGapsLocked(clock_());
}

int64_t PublishFeed::FillGapsLocked(int64_t now)
{
    const int64_t gapUs = int64_t(kGapMs) * 1000;
    if (!videoGap_ && now - capturedVideoUs_ >= gapUs) {
        videoGap_ = true;
        nextVideoUs_ = now;
    }
    if (videoGap_ && now >= nextVideoUs_) {
        PushVideoLocked(last_);
        // On the frames' pace, unless this thread was held for more than a frame.
        nextVideoUs_ = std::max(nextVideoUs_ + frameUs_, now + frameUs_ / 2);
    }
    // From the end of the sound pushed on, whatever the gap's start took to notice.
    if (!audioGap_ && now - audioDueUs_ >= kAudioLateMaxUs)
        audioGap_ = true;
    if (audioGap_)
        PushSilenceLocked(now);
    int64_t next = videoGap_ ? nextVideoUs_ : capturedVideoUs_ + gapUs;
    next = std::min(next, audioGap_ ? now + kSilenceStepUs : audioDueUs_ + kAudioLateMaxUs);
    return next;
}

void PublishFeed::PushSilenceLocked(int64_t untilUs)
{
    const int64_t lengthUs = std::min(untilUs - audioUs_, kSilenceMaxUs);
    const int64_t samples = lengthUs * kAudioRate / 1000000;
    if (samples <= 0)
        return;
    // After a held thread, the sound owed past the most filled at once is skipped.
    audioUs_ = std::max(audioUs_, untilUs - kSilenceMaxUs);
    GstBuffer* silence = gst_buffer_new_allocate(nullptr, gsize(samples * kAudioFrameBytes), nullptr);
    gst_buffer_memset(silence, 0, 0, gsize(samples * kAudioFrameBytes));
    PushAudioLocked(silence, audioUs_, audioUs_ + SamplesUs(samples));
}

void PublishFeed::PushAudioLocked(GstBuffer* buffer, int64_t startUs, int64_t endUs)
{
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(startUs) * GST_USECOND;
    GST_BUFFER_DURATION(buffer) = GstClockTime(endUs - startUs) * GST_USECOND;
    audioUs_ = endUs;
    audio_(buffer);
}

void PublishFeed::PushVideoLocked(const QImage& frame)
{
    // The buffer keeps the picture; it is freed on whichever streaming thread lets go last.
    auto* held = new QImage(frame);
    TsanRelease(held);
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<uchar*>(held->constBits()), gsize(held->sizeInBytes()), 0,
        gsize(held->sizeInBytes()), held, [](gpointer p) {
            TsanAcquire(p);
            delete static_cast<QImage*>(p);
        });
    video_(buffer);
}
