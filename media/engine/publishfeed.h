#pragma once
// What feeds a publish's sources: the capture's pictures and sound, and,
// while the capture sends none (a device hung in its open, a failed capture
// being built again, none yet), the last picture (black before the first) and
// silence in their place, at the capture's own pace. A publish never goes
// idle while its capture is missing, so a media server that drops an idle
// publisher keeps it, and its viewers keep a playable stream.

#include <gst/gst.h>

#include <QImage>

#include <cstdint>
#include <mutex>

class PublishFeed {
public:
    // The capture's pace counts as lost after this long without its data.
    static constexpr int kGapMs = 250;

    // Takes references of the two sources, which stamp what they get on arrival.
    PublishFeed(GstElement* video, GstElement* audio, int width, int height, int fps);
    ~PublishFeed();
    PublishFeed(const PublishFeed&) = delete;
    PublishFeed& operator=(const PublishFeed&) = delete;

    // Capture streaming threads: a picture of the publish's capture size,
    // and a buffer of sound (taken).
    void PushVideo(const QImage& frame);
    void PushAudio(GstBuffer* buffer);
    // Any thread, several times a frame: fills in what the capture left out.
    void FillGaps();
    // How often FillGaps is wanted.
    int FillIntervalMs() const { return frameUs_ / 2000 > 5 ? int(frameUs_ / 2000) : 5; }

private:
    void PushVideoLocked(const QImage& frame, int64_t now);
    void PushAudioLocked(GstBuffer* buffer, int64_t now);

    GstElement* const video_;
    GstElement* const audio_;
    const int64_t frameUs_;
    // Guards what follows and each push, so that filled data never interleaves with the capture's.
    std::mutex mutex_;
    QImage last_;
    int64_t capturedVideoUs_, capturedAudioUs_; // when the capture last pushed
    int64_t videoUs_, audioUs_;                 // when anything was last pushed
};
