#include "media/engine/publishfeed.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cmath>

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
// A device's clock that runs fast or slow is followed by resampling its
// sound by kResampleTimeUs's share of how far the anchor is off (2 ms off
// resamples by 500 ppm), so that its sound is never cut for it; the anchor
// jumps when it is more than kJumpUs off (sound the device lost, a burst it
// handed over at its start). A device whose deliveries all say later for
// kLossConfirmUs lost sound: its stamps jump then, not once the earlier
// deliveries left the window; a held delivery is followed at once by those
// it kept, which say earlier again.
constexpr int64_t kResampleTimeUs = 4000000;
constexpr int64_t kJumpUs = 20000;
constexpr int64_t kLossConfirmUs = 100000;
// How much earlier than its first delivery says the capture's sound is first anchored.
constexpr int64_t kStartEarlyUs = 5000;
// The longest piece of sound a device may hand over to be stamped where it was captured.
constexpr int64_t kBlockUs = 20000;

int64_t SamplesUs(int64_t samples)
{
    return samples * 1000000 / PublishFeed::kAudioRate;
}

} // namespace

PublishFeed::Sink PublishFeed::ToAppSrc(GstElement* appsrc, std::function<void(GstClockTime)> pushed)
{
    std::shared_ptr<GstElement> src(GST_ELEMENT(gst_object_ref(appsrc)), [](GstElement* e) { gst_object_unref(e); });
    // How far the pipeline's clock is from the steady one, as last read
    // within a millisecond: a thread held between the two reads would
    // otherwise move a stamp by as long as it was held.
    return [src, pushed = std::move(pushed), offset = GstClockTimeDiff(0), haveOffset = false](GstBuffer* buffer) mutable {
        GstClock* clock = GST_BUFFER_PTS_IS_VALID(buffer) ? gst_element_get_clock(src.get()) : nullptr;
        if (clock) {
            const gint64 before = g_get_monotonic_time();
            const GstClockTimeDiff now = GstClockTimeDiff(gst_clock_get_time(clock));
            const gint64 after = g_get_monotonic_time();
            if (after - before <= 1000 || !haveOffset) {
                offset = now - GstClockTimeDiff((before + after) / 2) * GST_USECOND;
                haveOffset = after - before <= 1000;
            }
            const GstClockTimeDiff base = GstClockTimeDiff(gst_element_get_base_time(src.get()));
            const GstClockTimeDiff stamp = GstClockTimeDiff(GST_BUFFER_PTS(buffer)) + offset - base;
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(std::max<GstClockTimeDiff>(0, stamp));
            gst_object_unref(clock);
        } else {
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        }
        const GstClockTime end = GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)
                                     ? GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)
                                     : GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer);
        if (pushed && GST_CLOCK_TIME_IS_VALID(end))
            pushed(end);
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
        havePrevious_ = false;
    }
    audioDueUs_ = now + SamplesUs(samples);
    const double rate = FollowAnchorLocked(now, samples, audioGap_);
    buffer = ResampleLocked(buffer, samples, rate);
    const int64_t out = int64_t(gst_buffer_get_size(buffer)) / kAudioFrameBytes;
    int64_t start = originUs_ + SamplesUs(samples_);
    samples_ += out;
    const int64_t end = originUs_ + SamplesUs(samples_);
    // The silence runs on up to this buffer's first sample, and fills what
    // the stamps jumped over: the sound stays continuous on the wire.
    if (audioGap_ || start > audioUs_)
        PushSilenceLocked(start);
    audioGap_ = false;
    // What falls under sound already pushed is let go: sound that silence
    // already stood in for, a block that came at once with the one after it.
    if (start < audioUs_) {
        const int64_t skip = ((audioUs_ - start) * kAudioRate + 999999) / 1000000;
        if (skip >= out) {
            gst_buffer_unref(buffer);
            return;
        }
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, gssize(skip * kAudioFrameBytes), gssize((out - skip) * kAudioFrameBytes));
        start += SamplesUs(skip);
    }
    PushAudioLocked(buffer, start, end);
}

GstBuffer* PublishFeed::ResampleLocked(GstBuffer* buffer, int64_t samples, double rate)
{
    GstMapInfo in;
    if (samples <= 0 || !gst_buffer_map(buffer, &in, GST_MAP_READ))
        return buffer;
    // Each output sample lies between two of the device's, the last one of
    // the buffer before included: the sound runs one sample late.
    const auto* from = reinterpret_cast<const int16_t*>(in.data);
    if (!havePrevious_) {
        previous_[0] = from[0];
        previous_[1] = from[1];
        havePrevious_ = true;
        position_ = -1;
    }
    const double step = 1.0 / rate;
    const int64_t count = std::max<int64_t>(0, int64_t(std::ceil((double(samples - 1) - position_) / step)));
    GstBuffer* resampled = gst_buffer_new_allocate(nullptr, gsize(count * kAudioFrameBytes), nullptr);
    GstMapInfo out;
    if (!resampled || !gst_buffer_map(resampled, &out, GST_MAP_WRITE)) {
        gst_buffer_unmap(buffer, &in);
        if (resampled)
            gst_buffer_unref(resampled);
        return buffer;
    }
    auto* to = reinterpret_cast<int16_t*>(out.data);
    const auto at = [&](int64_t i, int channel) { return i < 0 ? previous_[channel] : from[i * 2 + channel]; };
    int64_t made = 0;
    double position = position_;
    for (; made < count && position < double(samples - 1); ++made, position = position_ + double(made) * step) {
        const int64_t i = int64_t(std::floor(position));
        const double fraction = position - double(i);
        for (int channel = 0; channel < 2; ++channel) {
            const double a = at(i, channel), b = at(i + 1, channel);
            to[made * 2 + channel] = int16_t(std::lround(a + (b - a) * fraction));
        }
    }
    position_ = position - double(samples);
    previous_[0] = from[(samples - 1) * 2];
    previous_[1] = from[(samples - 1) * 2 + 1];
    gst_buffer_unmap(resampled, &out);
    gst_buffer_unmap(buffer, &in);
    gst_buffer_unref(buffer);
    gst_buffer_resize(resampled, 0, gssize(made * kAudioFrameBytes));
    return resampled;
}

double PublishFeed::FollowAnchorLocked(int64_t now, int64_t samples, bool afterSilence)
{
    // The earliest this delivery's first sample can have been captured: its
    // last one came just now. A source that hands its sound over in long
    // blocks cannot be in step with pictures that are sent as they come: its
    // block is stamped as if no more than kBlockUs of it had been waited for,
    // so that the publish sends it at its pace, that much behind them.
    const int64_t origin = now - SamplesUs(samples_ + samples) + std::max<int64_t>(0, SamplesUs(samples) - kBlockUs);
    while (!origins_.empty() && origins_.back().second >= origin)
        origins_.pop_back();
    origins_.emplace_back(now, origin);
    while (origins_.front().first < now - kAnchorWindowUs)
        origins_.pop_front();
    int64_t target = origins_.front().second;
    if (!anchored_) {
        // The first delivery came some time after its last sample: the anchor
        // starts a little earlier, so that the deliveries that come closer to
        // their sound leave it be. The sound follows what was pushed before
        // it (the silence, the publish's start) when it would start less than
        // a jump before its end.
        originUs_ = afterSilence ? target : target - kStartEarlyUs;
        if (audioUs_ > originUs_ && audioUs_ - originUs_ <= kJumpUs)
            originUs_ = audioUs_;
        anchored_ = true;
        laterSinceUs_ = -1;
        return rate_;
    }
    // Deliveries that all say later, for long enough: the device lost sound.
    if (origin - originUs_ > kJumpUs) {
        if (laterSinceUs_ < 0) {
            laterSinceUs_ = now;
            laterMinUs_ = origin;
        }
        laterMinUs_ = std::min(laterMinUs_, origin);
        if (now - laterSinceUs_ >= kLossConfirmUs) {
            origins_.clear();
            origins_.emplace_back(now, laterMinUs_);
            target = laterMinUs_;
        }
    } else {
        laterSinceUs_ = -1;
    }
    const int64_t off = target - originUs_;
    if (std::abs(off) > kJumpUs) {
        originUs_ = target;
        laterSinceUs_ = -1;
        return rate_;
    }
    // Stamped too early (the device's clock runs slow): more samples out of
    // each, else fewer.
    rate_ = 1.0 + double(off) / double(kResampleTimeUs);
    return rate_;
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
