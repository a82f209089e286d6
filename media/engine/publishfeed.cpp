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
// How far the capture's sound may run ahead of its arrival (a block that
// came at once), and how late a buffer may come and still follow the sound
// before it without a hole (the capture's own unevenness).
constexpr int64_t kAheadMaxUs = int64_t(PublishFeed::kGapMs) * 1000;
constexpr int64_t kLateMaxUs = 40000;

int64_t DurationUs(GstBuffer* buffer)
{
    return int64_t(gst_buffer_get_size(buffer)) / PublishFeed::kAudioFrameBytes * 1000000 / PublishFeed::kAudioRate;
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
    capturedVideoUs_ = audioUs_ = clock_();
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
    const int64_t start = now - DurationUs(buffer);
    // The silence runs on up to this buffer's first sample.
    if (audioGap_)
        PushSilenceLocked(start);
    audioGap_ = false;
    // A buffer that came with others at once (a source that hands its sound
    // over in blocks) follows the sound pushed before it, so that none
    // overlaps another; one that would then run too far ahead of its arrival
    // (the rest of a block that came late, a device whose clock runs fast,
    // a block on time after one that came late and was preceded by silence)
    // loses as much of its start as it would run ahead, so that the sound
    // keeps to the pictures: a short buffer goes whole, a long block keeps
    // its latest sound. One that came later than the sound pushed ran out
    // (a device whose clock runs slow) starts where its first sample was
    // captured.
    const int64_t aheadUs = audioUs_ - now;
    if (aheadUs > kAheadMaxUs) {
        const gsize size = gst_buffer_get_size(buffer);
        const gsize skip = gsize(aheadUs * kAudioRate / 1000000) * kAudioFrameBytes;
        if (skip >= size) {
            gst_buffer_unref(buffer);
            return;
        }
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, gssize(skip), gssize(size - skip));
    }
    if (start - audioUs_ > kLateMaxUs)
        audioUs_ = start;
    PushAudioLocked(buffer);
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
    if (!audioGap_ && now - audioUs_ >= gapUs)
        audioGap_ = true;
    if (audioGap_)
        PushSilenceLocked(now);
    int64_t next = videoGap_ ? nextVideoUs_ : capturedVideoUs_ + gapUs;
    next = std::min(next, audioGap_ ? now + kSilenceStepUs : audioUs_ + gapUs);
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
    PushAudioLocked(silence);
}

// Stamped where the sound pushed so far ends (microseconds of the feed's
// clock): each piece follows the one before without overlap.
void PublishFeed::PushAudioLocked(GstBuffer* buffer)
{
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(audioUs_) * GST_USECOND;
    GST_BUFFER_DURATION(buffer) = GstClockTime(DurationUs(buffer)) * GST_USECOND;
    audioUs_ += DurationUs(buffer);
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
