// Streams of the media engine, publish and play alike: one logic for their
// retries, and for how they wait and come back with their room's state (its
// token, its media server; zegomediaengine_rooms.cpp). Also their quality
// reports and the settings a play takes while it runs.

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/serverprobe.h"

#include <algorithm>

// The whole text may hold at most 1536 bytes, prefix included. The prefix must be lower case, and
// a text shorter than seven bytes fails the comparison. What follows the prefix is checked only
// for forbidden bytes, not for a host or a path.
bool IsRtmpUrl(const std::string& url)
{
    if (url.compare(0, 7, "rtmp://") != 0 || url.size() > 1536)
        return false;
    // Read as unsigned, the bytes of a UTF-8 character lie above 0x7f and pass; as signed chars
    // they would be negative and count as control characters.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// The callback shares ownership of the counters, so they outlive the stream for as long as the
// watch exists. One watch serves one track, chosen by `video`, and `first` may be empty.
void CountBuffers(MediaPipeline& pipe, const char* element, const char* padName,
                  const std::shared_ptr<StreamCounters>& counters, bool video, std::function<void()> first)
{
    pipe.WatchBuffers(pipe.Element(element), padName,
                      [counters, video, first = std::move(first), seen = false](GstBuffer* buffer) mutable {
                          const uint64_t bytes = gst_buffer_get_size(buffer);
                          (video ? counters->videoFrames : counters->audioFrames) += 1;
                          (video ? counters->videoBytes : counters->audioBytes) += bytes;
                          // The buffer is counted before this, so `first` already finds it in the
                          // counters. The flag lives in the callback: each new watch fires `first`
                          // once more.
                          if (!std::exchange(seen, true) && first)
                              first();
                          return true;
                      });
}

// A size of 640x360 adds `width=640,height=360` with square pixels. If either side is 0 or less,
// no size is demanded at all, only the pixel format.
std::string RenderCaps(int width, int height)
{
    std::string caps = "video/x-raw,format=BGRx";
    if (width > 0 && height > 0)
        caps += ",width=" + std::to_string(width) + ",height=" + std::to_string(height) + ",pixel-aspect-ratio=1/1";
    return caps;
}

namespace {

// A measured frame rate against the one expected.
ZegoStreamQualityLevel QualityLevel(double fps, double expected)
{
    // Without an expected rate there is nothing to divide by. A play whose fpsN is still 0 ends
    // here.
    if (expected <= 0)
        return ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
    // 12 frames measured against 15 expected give 0.8, which is GOOD. Each bound belongs to the
    // better level.
    const double ratio = fps / expected;
    if (ratio >= 0.9)
        return ZEGO_STREAM_QUALITY_LEVEL_EXCELLENT;
    if (ratio >= 0.7)
        return ZEGO_STREAM_QUALITY_LEVEL_GOOD;
    if (ratio >= 0.5)
        return ZEGO_STREAM_QUALITY_LEVEL_MEDIUM;
    return ratio > 0 ? ZEGO_STREAM_QUALITY_LEVEL_BAD : ZEGO_STREAM_QUALITY_LEVEL_DIE;
}

} // namespace

void ZegoMediaEngine::NotifyStreamState(bool publish, const std::string& streamId, StreamState state, int errorCode)
{
    // Both state lists count the same way: stopped, asked for, running.
    const int value = state == StreamState::Stopped ? 0 : state == StreamState::Requesting ? 1 : 2;
    // The id is captured by value, so the callback does not depend on the caller's string.
    Notify([publish, streamId, value, errorCode](IZegoEventHandler& h) {
        if (publish)
            h.onPublisherStateUpdate(streamId, ZegoPublisherState(value), errorCode, "{}");
        else
            h.onPlayerStateUpdate(streamId, ZegoPlayerState(value), errorCode, "{}");
    });
}

// There is at most one publisher, while plays are looked up by id. The pointer is borrowed from
// its owner: look the stream up again after anything asynchronous instead of keeping it.
ZegoMediaEngine::Stream* ZegoMediaEngine::FindStream(bool publish, const std::string& streamId)
{
    if (publish)
        return publisher_ && publisher_->streamId == streamId ? publisher_.get() : nullptr;
    auto it = players_.find(streamId);
    return it == players_.end() ? nullptr : it->second.get();
}

// Prepares the timers and reports Requesting, but starts no pipeline; that is left to the caller.
// The timers capture the stream by reference, so it must keep its address for life.
void ZegoMediaEngine::SetUpStream(Stream& stream)
{
    stream.server = ServerOf(stream.url);
    stream.retry.setSingleShot(true);
    // The timer goes with its stream, and the connection with it.
    connect(&stream.retry, &QTimer::timeout, this, [this, &stream] {
        // Asked again when the timer fires, because the stream may have lost its permission to run
        // during the wait.
        if (StreamMayRun(stream))
            StartStreamPipeline(stream);
    });
    connect(&stream.quietCheck, &QTimer::timeout, this, [this, &stream] { CheckQuiet(stream); });
    stream.quietCheck.start(kQuietCheckMs);
    NotifyStreamState(stream.publish, stream.streamId, StreamState::Requesting);
}

void ZegoMediaEngine::StartStreamPipeline(Stream& stream)
{
    if (stream.publish)
        StartPublisherPipeline();
    else
        StartPlayerPipeline(static_cast<Player&>(stream));
}

// For a play, dropping the pipeline is the whole stop. An empty `pipe` is also how
// ProbeStreamServer recognises a stream that is not running.
void ZegoMediaEngine::StopStreamPipeline(Stream& stream)
{
    if (stream.publish)
        StopPublisherPipeline();
    else
        stream.pipe.reset();
}

// The answer comes later, when the stream may be gone, so the callback carries copies of its id,
// serial and server instead of the reference. `then` runs only if the same run of the stream is
// still waiting without a pipeline. A limitMs of 0 or less means the default timeout.
void ZegoMediaEngine::ProbeStreamServer(Stream& stream, std::function<void(Stream&, bool)> then, int limitMs)
{
    const bool publish = stream.publish;
    const std::string id = stream.streamId;
    const unsigned serial = stream.serial;
    const std::string server = stream.server;
    ProbeServer(
        this, stream.url,
        [this, publish, id, serial, server, then = std::move(then)](bool reachable) {
            // A reachable server is recorded even if the asking stream has gone, since the answer
            // concerns the server and not that stream.
            if (reachable && alive_)
                held_->Answered(server);
            Stream* s = alive_ ? FindStream(publish, id) : nullptr;
            // A restart or a stop meanwhile made this answer stale.
            if (s && s->serial == serial && !s->pipe)
                then(*s, reachable);
        },
        limitMs > 0 ? limitMs : kServerProbeTimeoutMs);
}

// Plans the next start after a failure and leaves the pipeline itself alone. A waitMs of 0 or more
// is used as it is; a negative one leaves the wait to ScheduleStreamRetry and the attempts counted
// so far.
void ZegoMediaEngine::RetryStream(Stream& stream, bool reachable, int waitMs)
{
    if (stream.up) {
        stream.up = false;
        // `said` is cleared as it is read, so one loss gives one Requesting report however often
        // the retry fails afterwards.
        if (std::exchange(stream.said, false))
            NotifyStreamState(stream.publish, stream.streamId, StreamState::Requesting);
    }
    if (!reachable) // a server that just answered needs no second look
        CheckStreamServer(stream);
    // Asked after the server check, so that whatever the check changed counts. A stream that may
    // not run gets no timer here and needs ResumeStream to start again.
    if (!StreamMayRun(stream))
        return;
    if (waitMs >= 0)
        stream.retry.start(waitMs);
    else
        ScheduleStreamRetry(stream.retry, stream.attempts);
}

void ZegoMediaEngine::HoldStream(Stream& stream)
{
    // The timer stops first; a retry still pending would otherwise start the pipeline again during
    // the hold.
    stream.retry.stop();
    StopStreamPipeline(stream);
    if (!stream.publish)
        static_cast<Player&>(stream).resuming = false; // it runs again with its server, asked for afresh
    if (stream.up) {
        stream.up = false;
        if (std::exchange(stream.said, false))
            NotifyStreamState(stream.publish, stream.streamId, StreamState::Requesting);
    }
}

// Starts at once and with fresh counts, so failures from before the hold do not lengthen later
// waits. StreamMayRun is not asked here: the caller must know that the stream may run.
void ZegoMediaEngine::ResumeStream(Stream& stream)
{
    stream.retry.stop();
    stream.attempts = 0;
    if (!stream.publish)
        static_cast<Player&>(stream).quickRetries = 0;
    StartStreamPipeline(stream);
}

// Sets a flag on an existing play. An unknown id is ignored and not remembered for a later play.
void ZegoMediaEngine::EnableRemoteRender(bool enable, const std::string& streamId)
{
    auto it = players_.find(streamId);
    if (it != players_.end())
        it->second->renderOff = !enable;
}

// Passes the time from rendering to showing on to the playout, in microseconds. renderedUs must
// come from the same monotonic clock, and 0 means that no picture is waiting to be shown.
void ZegoMediaEngine::PictureShown(const std::string& streamId)
{
    auto it = players_.find(streamId);
    if (it == players_.end() || !it->second->renderedUs || !it->second->playout)
        return;
    it->second->playout->Shown(g_get_monotonic_time() - it->second->renderedUs);
    it->second->renderedUs = 0; // a repaint of the same picture says nothing more
}

void ZegoMediaEngine::SetRenderSize(const std::string& streamId, int width, int height)
{
    // One missing side drops both: 640x0 becomes 0x0, for which RenderCaps demands no size.
    if (width <= 0 || height <= 0)
        width = height = 0;
    width = std::min(width, 7680);
    height = std::min(height, 4320);
    // An empty id means the local preview, whose size is written under framesMutex_.
    if (streamId.empty()) {
        std::lock_guard<std::mutex> lock(framesMutex_);
        previewWidth_ = width;
        previewHeight_ = height;
        return;
    }
    auto it = players_.find(streamId);
    if (it == players_.end())
        return;
    Player& player = *it->second;
    // An unchanged size stops here, which spares the pipeline a needless renegotiation.
    if (player.renderWidth == width && player.renderHeight == height)
        return;
    player.renderWidth = width;
    player.renderHeight = height;
    ApplyRenderSize(player);
}

// The caps filter renegotiates the scaler on its next frame: the play goes on.
void ZegoMediaEngine::ApplyRenderSize(Player& player)
{
    // Without a pipeline the size just stays stored in the player.
    if (!player.pipe)
        return;
    GstElement* filter = player.pipe->Element("vcaps");
    if (!filter)
        return;
    GstCaps* caps = gst_caps_from_string(RenderCaps(player.renderWidth, player.renderHeight).c_str());
    g_object_set(filter, "caps", caps, nullptr);
    // Setting the property takes a reference of its own, so the one created here has to be
    // released.
    gst_caps_unref(caps);
}

void ZegoMediaEngine::ReportQuality()
{
    // The local copy keeps the handler alive to the end of the report, even if a callback replaces
    // handler_.
    std::shared_ptr<IZegoEventHandler> h = handler_;
    if (!h)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Rates since the last report, per second.
    struct Rates {
        double videoFps, videoKbps, audioFps, audioKbps, renderFps;
    };
    // Turns counter differences into rates and moves the marks forward. It may run only once per
    // stream and report, as a second call would measure an almost empty period.
    const auto rates = [now](const StreamCounters& c, CounterMarks& m) {
        // The floor of a millisecond avoids a division by zero. As an example of the rates below,
        // 250000 bytes in 2 s give 1000 kbit/s.
        const double s = std::max(0.001, std::chrono::duration<double>(now - m.at).count());
        const CounterMarks next = CounterMarks::Of(c, now);
        const Rates r{(next.videoFrames - m.videoFrames) / s, (next.videoBytes - m.videoBytes) * 8 / 1000.0 / s,
                      (next.audioFrames - m.audioFrames) / s, (next.audioBytes - m.audioBytes) * 8 / 1000.0 / s,
                      (next.rendered - m.rendered) / s};
        m = next;
        return r;
    };
    ZegoStreamQualityLevel up = ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN, down = ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
    bool any = false;
    if (publisher_ && publisher_->up) {
        Publisher& pub = *publisher_;
        const Rates r = rates(*pub.counters, pub.marks);
        ZegoPublishStreamQuality q;
        q.videoCaptureFPS = q.videoEncodeFPS = q.videoSendFPS = r.videoFps;
        q.videoKBPS = r.videoKbps;
        q.audioCaptureFPS = q.audioSendFPS = r.audioFps;
        q.audioKBPS = r.audioKbps;
        // The target is the configured rate, held within 1 to 60, so a publish always gets a known
        // level.
        q.level = up = QualityLevel(r.videoFps, qBound(1, video_.fps, 60));
        q.videoSendBytes = double(pub.counters->videoBytes.load());
        q.audioSendBytes = double(pub.counters->audioBytes.load());
        q.totalSendBytes = q.videoSendBytes + q.audioSendBytes;
        h->onPublisherQualityUpdate(pub.streamId, q);
        any = true;
    }
    for (auto& entry : players_) {
        Player& player = *entry.second;
        if (!player.up)
            continue;
        const StreamCounters& c = *player.counters;
        const Rates r = rates(c, player.marks);
        ZegoPlayStreamQuality q;
        q.videoRecvFPS = q.videoDejitterFPS = q.videoDecodeFPS = r.videoFps;
        q.videoRenderFPS = r.renderFps;
        q.videoKBPS = r.videoKbps;
        q.audioRecvFPS = q.audioDejitterFPS = q.audioDecodeFPS = q.audioRenderFPS = r.audioFps;
        q.audioKBPS = r.audioKbps;
        // The expected rate is a fraction, such as 30000/1001 for about 29.97. The denominator is
        // kept at 1 or more; an unset numerator then gives 0 and the level UNKNOWN.
        const int fpsD = std::max(1, c.fpsD.load());
        q.level = QualityLevel(r.videoFps, double(c.fpsN) / fpsD);
        // `down` ends as the worst level among the plays, a greater value being worse. UNKNOWN is
        // left out because it is no measurement.
        if (q.level != ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN
            && (down == ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN || q.level > down))
            down = q.level;
        q.videoRecvBytes = double(c.videoBytes.load());
        q.audioRecvBytes = double(c.audioBytes.load());
        q.totalRecvBytes = q.videoRecvBytes + q.audioRecvBytes;
        const std::string id = player.streamId;
        h->onPlayerQualityUpdate(id, q);
        any = true;
        // A track that sent nothing for a whole report has a break.
        const auto mediaEvent = [&](bool& broken, double fps, ZegoPlayerMediaEvent occur, ZegoPlayerMediaEvent resume) {
            // The flag lets a break be reported once, and a resume only after a break.
            if (!broken && fps == 0) {
                broken = true;
                h->onPlayerMediaEvent(id, occur);
            } else if (broken && fps > 0) {
                broken = false;
                h->onPlayerMediaEvent(id, resume);
            }
        };
        // A camera that is not open sends nothing by intent, so its silence is no break. The
        // microphone below follows the same rule.
        if (player.cameraState == ZEGO_REMOTE_DEVICE_STATE_OPEN)
            mediaEvent(player.videoBroken, r.videoFps, ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_OCCUR,
                       ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_RESUME);
        if (player.micState == ZEGO_REMOTE_DEVICE_STATE_OPEN)
            mediaEvent(player.audioBroken, r.audioFps, ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_OCCUR,
                       ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_RESUME);
    }
    if (any)
        h->onNetworkQuality(std::string(), up, down);
}

// Volume 150 becomes a factor of 1.5. The two mutes are combined, so lifting the mute for all
// leaves a play silent that was muted by itself.
void ZegoMediaEngine::ApplyPlayerAudio(Player& player)
{
    if (!player.pipe)
        return;
    if (GstElement* volume = player.pipe->Element("vol"))
        g_object_set(volume, "volume", qBound(0, playVolume_, 200) / 100.0, "mute",
                     gboolean(allPlayMuted_ || player.audioMuted), nullptr);
}

void ZegoMediaEngine::MutePlayStreamAudio(const std::string& streamId, bool mute)
{
    auto it = players_.find(streamId);
    if (it == players_.end())
        return;
    it->second->audioMuted = mute;
    ApplyPlayerAudio(*it->second);
}

void ZegoMediaEngine::SetAllPlayVolume(int volume)
{
    // Stored as given; the bounds 0 to 200 are applied in ApplyPlayerAudio.
    playVolume_ = volume;
    for (auto& p : players_)
        ApplyPlayerAudio(*p.second);
}

void ZegoMediaEngine::MuteAllPlayAudio(bool mute)
{
    allPlayMuted_ = mute;
    for (auto& p : players_)
        ApplyPlayerAudio(*p.second);
}
