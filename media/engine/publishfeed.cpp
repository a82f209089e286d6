#include "media/engine/publishfeed.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace {

// The publish's sound: 48 kHz, two channels of 16 bits.
constexpr int64_t kAudioRate = 48000;
constexpr int64_t kAudioFrameBytes = 4;
// Silence filled in at once at most, after a thread that fills was held.
constexpr int64_t kSilenceMaxUs = 200000;

} // namespace

PublishFeed::PublishFeed(GstElement* video, GstElement* audio, int width, int height, int fps)
    : video_(GST_ELEMENT(gst_object_ref(video))),
      audio_(GST_ELEMENT(gst_object_ref(audio))),
      frameUs_(1000000 / std::max(1, fps)),
      last_(std::max(1, width), std::max(1, height), QImage::Format_RGB32)
{
    last_.fill(Qt::black);
    // The capture has its first kGapMs to deliver before anything is filled in.
    capturedVideoUs_ = capturedAudioUs_ = videoUs_ = audioUs_ = g_get_monotonic_time();
}

PublishFeed::~PublishFeed()
{
    gst_object_unref(video_);
    gst_object_unref(audio_);
}

void PublishFeed::PushVideo(const QImage& frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capturedVideoUs_ = g_get_monotonic_time();
    last_ = frame;
    PushVideoLocked(frame, capturedVideoUs_);
}

void PublishFeed::PushAudio(GstBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capturedAudioUs_ = g_get_monotonic_time();
    PushAudioLocked(buffer, capturedAudioUs_);
}

void PublishFeed::FillGaps()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = g_get_monotonic_time();
    const int64_t gapUs = int64_t(kGapMs) * 1000;
    // A frame's time less half a fill's interval, so that the fills keep the frame rate.
    if (now - capturedVideoUs_ >= gapUs && now - videoUs_ >= frameUs_ - frameUs_ / 4)
        PushVideoLocked(last_, now);
    if (now - capturedAudioUs_ >= gapUs) {
        // As long as since the last fill; the first of a gap as long as the fills' interval.
        const int64_t lengthUs = audioUs_ == capturedAudioUs_ ? int64_t(FillIntervalMs()) * 1000 : now - audioUs_;
        const int64_t samples = std::min(lengthUs, kSilenceMaxUs) * kAudioRate / 1000000;
        if (samples > 0) {
            GstBuffer* silence = gst_buffer_new_allocate(nullptr, gsize(samples * kAudioFrameBytes), nullptr);
            gst_buffer_memset(silence, 0, 0, gsize(samples * kAudioFrameBytes));
            PushAudioLocked(silence, now);
        }
    }
}

void PublishFeed::PushVideoLocked(const QImage& frame, int64_t now)
{
    videoUs_ = now;
    // The buffer keeps the picture; it is freed on whichever streaming thread lets go last.
    auto* held = new QImage(frame);
    TsanRelease(held);
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<uchar*>(held->constBits()), gsize(held->sizeInBytes()), 0,
        gsize(held->sizeInBytes()), held, [](gpointer p) {
            TsanAcquire(p);
            delete static_cast<QImage*>(p);
        });
    gst_app_src_push_buffer(GST_APP_SRC(video_), buffer);
}

void PublishFeed::PushAudioLocked(GstBuffer* buffer, int64_t now)
{
    audioUs_ = now;
    gst_app_src_push_buffer(GST_APP_SRC(audio_), buffer);
}
