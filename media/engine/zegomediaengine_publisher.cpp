// Publishing of the media engine: one publish pipeline fed by the capture,
// pushed to the RTMP address the room was given. It fails, waits and comes
// back through the streams' shared retries (zegomediaengine_streams.cpp).

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/serverprobe.h"

#include <gst/video/video.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// How long a publish stays up before a drop counts as one of a working
// publish, asked of no server; a shorter one was dropped at once.
constexpr std::chrono::milliseconds kStablePublish(ZegoMediaEngine::kStablePublishMs);

// Counts the media buffers reaching the RTMP sink: the sink holds the first
// until the server answered the publish with its start, so a second one
// means the server took the stream. The stream's headers (flagged so) pass
// before that and are not counted. `taken` is set with `connected` and read
// by the encoder's thread.
void WatchConnect(MediaPipeline& pipe, std::shared_ptr<std::atomic<bool>> taken, std::function<void()> connected)
{
    pipe.WatchBuffers(pipe.Element("sink"), "sink",
                      [taken = std::move(taken), connected = std::move(connected), count = 0](GstBuffer* buffer) mutable {
                          if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER))
                              return true;
                          if (++count == 2) {
                              taken->store(true);
                              connected();
                          }
                          return true;
                      });
}

// Viewers ask for a stream as it comes up and join a little after the server
// took it, each waiting for a key frame before its first picture: for the
// first `window` frames after each connect, every `every`-th is a key frame.
void AddStartKeyFrames(MediaPipeline& pipe, std::shared_ptr<std::atomic<bool>> taken, int every, int window)
{
    GstElement* encoder = pipe.Element("venc");
    if (!encoder)
        return;
    // A reference of ours, let go with the probe.
    std::shared_ptr<GstPad> encoderSrc(gst_element_get_static_pad(encoder, "src"), [](GstPad* pad) {
        if (pad)
            gst_object_unref(pad);
    });
    pipe.WatchBuffers(encoder, "sink",
                      [taken = std::move(taken), encoderSrc, every, window, sinceTaken = 0](GstBuffer*) mutable {
                          if (encoderSrc && sinceTaken < window && taken->load()) {
                              // The encoder takes the request with the frame this probe lets through.
                              if (++sinceTaken % every == 0)
                                  gst_pad_send_event(encoderSrc.get(), gst_video_event_new_upstream_force_key_unit(
                                                                           GST_CLOCK_TIME_NONE, TRUE, 0));
                          }
                          return true;
                      });
}

// The muxer runs live with no latency: it sends what it has in the order of
// its stamps, so sound that reached it after a later picture would be
// stamped as that picture. The sound comes later than the pictures (the
// capture's buffers and the AAC frame), so each picture waits before the
// muxer until the sound up to its stamp went out: every sound tag keeps its
// own stamp, at the cost of the sound's delay past the picture's, never of
// a latency added to both. Sound the capture already handed over is on its
// way, however long a busy machine keeps the encoder's threads from it: it
// is waited for up to kMaxOnItsWayMs. Sound not yet handed over is waited
// for kMaxHoldMs (the capture gone quiet before the silence that stands in
// for it), after which the pictures go on unheld until sound goes out
// again. A viewer holds each picture for its sound as well, for as long as
// it hears sound, so a wait costs it a longer freeze only where the sound
// stopped for longer than that.
constexpr int kMaxHoldMs = 100;
constexpr int kMaxOnItsWayMs = 1000;
constexpr int kFlushLookMs = 10; // how often a waiting picture looks whether the pipeline stops
constexpr GstClockTime kAacFrame = GstClockTime(ZegoMediaEngine::kAacFrameSamples) * GST_SECOND / PublishFeed::kAudioRate;

struct SoundOut {
    std::mutex mutex;
    std::condition_variable sent;
    // The ends of the sound in the muxer, in running time, and when each came.
    std::deque<std::pair<GstClockTime, std::chrono::steady_clock::time_point>> entered;
    GstClockTime sentUntil = GST_CLOCK_TIME_NONE; // where the sound the muxer sent ends
    GstClockTime waitedInVain = GST_CLOCK_TIME_NONE; // where it ended when a picture gave up waiting
    GstClockTime handedUntil = GST_CLOCK_TIME_NONE; // where the sound handed to the encoder's source ends
};

// A buffer's running time through `pad`, at its end with `end`.
GstClockTime RunningTime(GstPad* pad, GstBuffer* buffer, bool end)
{
    GstClockTime time = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return GST_CLOCK_TIME_NONE;
    if (end && GST_BUFFER_DURATION_IS_VALID(buffer))
        time += GST_BUFFER_DURATION(buffer);
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, time);
    gst_event_unref(event);
    return running;
}

// Returns what is told where the sound handed to the encoder's source ends,
// in running time.
std::function<void(GstClockTime)> HoldPicturesForSound(MediaPipeline& pipe)
{
    GstElement* mux = pipe.Element("mux");
    if (!mux)
        return {};
    // The muxer's request pads are named by their order: found by their template.
    std::shared_ptr<GstPad> sound, pictures;
    GstIterator* pads = gst_element_iterate_sink_pads(mux);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto* pad = GST_PAD(g_value_get_object(&item));
        GstPadTemplate* kind = GST_PAD_PAD_TEMPLATE(pad);
        std::shared_ptr<GstPad>* which = !kind                                        ? nullptr
                                         : g_strcmp0(kind->name_template, "audio") == 0 ? &sound
                                         : g_strcmp0(kind->name_template, "video") == 0 ? &pictures
                                                                                        : nullptr;
        if (which)
            which->reset(GST_PAD(gst_object_ref(pad)), [](GstPad* p) { gst_object_unref(p); });
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    if (!sound || !pictures)
        return {};
    auto out = std::make_shared<SoundOut>();
    pipe.WatchBuffers(mux, GST_PAD_NAME(sound.get()), [out, sound](GstBuffer* buffer) {
        const GstClockTime end = RunningTime(sound.get(), buffer, true);
        std::lock_guard<std::mutex> lock(out->mutex);
        out->entered.emplace_back(end, std::chrono::steady_clock::now());
        return true;
    });
    // Each sound tag the muxer sends is one buffer that came in, in order;
    // the AAC set-up (a packet of type 0) is none.
    pipe.WatchBuffers(mux, "src", [out](GstBuffer* buffer) {
        guint8 tag[13] = {};
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) || gst_buffer_extract(buffer, 0, tag, 13) != 13
            || (tag[0] & 0x1f) != 8 || tag[12] == 0)
            return true;
        {
            std::lock_guard<std::mutex> lock(out->mutex);
            if (out->entered.empty())
                return true;
            if (GST_CLOCK_TIME_IS_VALID(out->entered.front().first))
                out->sentUntil = out->entered.front().first;
            out->entered.pop_front();
        }
        out->sent.notify_all();
        return true;
    });
    pipe.WatchBuffers(mux, GST_PAD_NAME(pictures.get()), [out, pictures](GstBuffer* buffer) {
        using std::chrono::milliseconds;
        const GstClockTime at = RunningTime(pictures.get(), buffer, false);
        std::unique_lock<std::mutex> lock(out->mutex);
        // Before the first sound there is none to wait for, nor while the
        // sound that one picture waited for in vain has not come on.
        if (!GST_CLOCK_TIME_IS_VALID(at) || !GST_CLOCK_TIME_IS_VALID(out->sentUntil) || out->sentUntil == out->waitedInVain)
            return true;
        const auto from = std::chrono::steady_clock::now();
        while (out->sentUntil < at) {
            const auto now = std::chrono::steady_clock::now();
            // The whole AAC frame the picture's moment lies in was handed
            // over, and the muxer takes its sound (one that keeps sound it
            // took unsent cannot send its way out: the server not taking it).
            const bool onItsWay = GST_CLOCK_TIME_IS_VALID(out->handedUntil) && out->handedUntil >= at + kAacFrame
                                  && (out->entered.empty() || now - out->entered.front().second < milliseconds(kMaxHoldMs));
            const auto until = from + milliseconds(onItsWay ? kMaxOnItsWayMs : kMaxHoldMs);
            if (now >= until) {
                out->waitedInVain = out->sentUntil;
                break;
            }
            // A pipeline being stopped flushes the muxer: no sound comes.
            if (GST_PAD_IS_FLUSHING(pictures.get()))
                break;
            out->sent.wait_until(lock, std::min(until, now + milliseconds(kFlushLookMs)));
        }
        return true;
    });
    return [out](GstClockTime end) {
        {
            std::lock_guard<std::mutex> lock(out->mutex);
            out->handedUntil = end;
        }
        out->sent.notify_all();
    };
}

// The pictures are stamped as much later as the sound encoder's sound lies
// after its frames' stamps, so that sound and picture keep their relation
// on the wire; a picture then waits for the AAC frame that holds its moment
// and that delay, no more.
void StampPicturesWithSoundDelay(MediaPipeline& pipe)
{
    GstElement* parse = pipe.Element("vparse");
    GstPad* pad = parse ? gst_element_get_static_pad(parse, "src") : nullptr;
    if (!pad)
        return;
    gst_pad_set_offset(pad, GstClockTimeDiff(ZegoMediaEngine::kSoundEncoderDelaySamples) * GST_SECOND
                                 / PublishFeed::kAudioRate);
    gst_object_unref(pad);
}

} // namespace

void ZegoMediaEngine::EnablePublishDirectToCdn(bool enable, const std::string& url)
{
    publishUrl_ = enable ? url : std::string();
}

int ZegoMediaEngine::StartPublishing(const std::string& streamId)
{
    if (!alive_)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    const std::string room = RoomOfStream(streamId);
    int code = 0;
    if (room.empty())
        code = ZEGO_ERROR_CODE_ROOM_NOT_LOGGED_IN;
    else if (!IsRtmpUrl(publishUrl_))
        code = ZEGO_ERROR_CODE_PUBLISHER_URL_INVALID;
    if (code != 0) {
        NotifyStreamState(true, streamId, StreamState::Stopped, code);
        return code;
    }
    if (publisher_)
        EndPublisher(0);
    publisher_.reset(new Publisher);
    publisher_->streamId = streamId;
    publisher_->roomId = room;
    publisher_->url = publishUrl_;
    publisher_->flaps = RestartDamping(kSteadyRunMs, timings_.refusedFirstMs, timings_.refusedMaxMs);
    publisher_->settle.setSingleShot(true);
    connect(&publisher_->settle, &QTimer::timeout, this, [this] {
        if (publisher_ && publisher_->up)
            SayPublishing(*publisher_);
    });
    SetUpStream(*publisher_);
    UpdateCapture();
    if (StreamMayRun(*publisher_)) // else it starts when the room may run it
        StartPublisherPipeline();
    return 0;
}

// Started whether or not the capture delivers yet: until it does, and
// whenever it stops (a device hung in its open, a failed capture built
// again), the feed fills in black or the last picture, and silence.
void ZegoMediaEngine::StartPublisherPipeline()
{
    if (!publisher_)
        return;
    Publisher& pub = *publisher_;
    // Each try takes the address last handed in: one built from a fresh
    // authorisation while the server refused the one before.
    if (IsRtmpUrl(publishUrl_) && publishUrl_ != pub.url) {
        const std::string server = pub.server;
        pub.url = publishUrl_;
        pub.server = ServerOf(pub.url);
        if (pub.server != server)
            ForgetUnusedServers(pub.roomId);
    }
    // A connection dropped on a quiet link to this server is reset once the
    // server answers: looked for now, so that a server that keeps an idle
    // publisher lets the stream go before this publish asks for it.
    held_->LookNow(pub.server);
    pub.damping.Stopped(std::chrono::steady_clock::now());
    pub.sentData.Reset();
    pub.connectionsBefore = ConnectionsToServer(pub.url);
    pub.serial = ++serial_;
    pub.up = false;
    const unsigned serial = pub.serial;
    const std::string fps = std::to_string(qBound(1, video_.fps, 60));
    const std::string description =
        "appsrc name=vsrc is-live=true format=time do-timestamp=true caps=video/x-raw,format=BGRx,width="
        + std::to_string(video_.captureWidth) + ",height=" + std::to_string(video_.captureHeight)
        + ",framerate=" + fps + "/1 ! queue max-size-buffers=8 leaky=downstream ! videoconvert ! videoscale ! "
        + "video/x-raw,format=I420,width=" + std::to_string(video_.encodeWidth)
        + ",height=" + std::to_string(video_.encodeHeight)
        + " ! x264enc name=venc tune=zerolatency speed-preset=ultrafast bitrate=" + std::to_string(qBound(50, video_.bitrate, 8000))
        // A key frame every second whatever the configuration: a viewer who
        // joins waits for the next one before its first picture.
        + " key-int-max=" + fps + " ! h264parse name=vparse ! queue ! flvmux name=mux streamable=true "
        // Sent as the muxer hands it over: the sources are live, and a wait for
        // the pipeline's latency would only age the pictures held for their sound.
        + "! rtmp2sink name=sink async-connect=true sync=false "
        + "appsrc name=asrc is-live=true format=time do-timestamp=true "
          "caps=audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
          "queue max-size-time=500000000 leaky=downstream ! audioconvert ! " + std::string(kSoundEncoder) + " ! aacparse name=aparse ! queue ! mux.";
    MediaPipeline::Callbacks cb;
    cb.error = [this, serial](bool) { Post([this, serial] { OnPublisherError(serial); }); };
    pub.pipe = MediaPipeline::Create(description, cb);
    if (!pub.pipe) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_PIPELINE);
        return;
    }
    GstElement* sink = pub.pipe->Element("sink");
    g_object_set(sink, "location", pub.url.c_str(), nullptr);
    auto taken = std::make_shared<std::atomic<bool>>(false);
    WatchConnect(*pub.pipe, taken, [this, serial] { Post([this, serial] { OnPublisherConnected(serial); }); });
    const int every = std::max(1, qBound(1, video_.fps, 60) * kStartKeyIntervalMs / 1000);
    AddStartKeyFrames(*pub.pipe, taken, every, qBound(1, video_.fps, 60) * kStartKeyWindowMs / 1000);
    StampPicturesWithSoundDelay(*pub.pipe);
    std::function<void(GstClockTime)> soundHanded = HoldPicturesForSound(*pub.pipe);
    pub.pipe->WatchBuffers(pub.pipe->Element("asrc"), "src", [hold = publishSoundHold_](GstBuffer*) {
        if (const int ms = hold->exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    });
    CountBuffers(*pub.pipe, "vparse", "src", pub.counters, true);
    CountBuffers(*pub.pipe, "aparse", "src", pub.counters, false);
    auto target = std::make_shared<PublishFeed>(PublishFeed::ToAppSrc(pub.pipe->Element("vsrc")),
                                                PublishFeed::ToAppSrc(pub.pipe->Element("asrc"), soundHanded), video_.captureWidth,
                                                video_.captureHeight, qBound(1, video_.fps, 60));
    target->SetCameraOn(captureDevices_->IsOn(MediaDeviceKind::Camera));
    pub.pipe->Play();
    target->Start();
    std::lock_guard<std::mutex> lock(targetsMutex_);
    target_ = target;
}

void ZegoMediaEngine::OnPublisherConnected(unsigned serial)
{
    if (!publisher_ || publisher_->serial != serial || publisher_->up)
        return;
    Publisher& pub = *publisher_;
    pub.up = true;
    pub.connectedAt = std::chrono::steady_clock::now();
    // The sink held the first (key) frame until the server took the stream: it goes out now.
    const bool firstSent = !pub.everConnected;
    pub.everConnected = true;
    pub.refusals = pub.longRefusals = 0;
    pub.marks = CounterMarks::Of(*pub.counters, pub.connectedAt);
    pub.damping.Running(pub.connectedAt);
    pub.flaps.Running(pub.connectedAt);
    ServerAnswered(pub);
    // A take right after a drop may be dropped at once again: it counts once it stayed up.
    if (pub.afterDrop) {
        pub.settle.start(kStablePublishMs);
        return;
    }
    SayPublishing(pub);
    if (firstSent) {
        const int width = video_.encodeWidth, height = video_.encodeHeight;
        Notify([width, height](IZegoEventHandler& h) {
            h.onPublisherSendVideoFirstFrame(ZEGO_PUBLISH_CHANNEL_MAIN);
            h.onPublisherVideoSizeChanged(width, height, ZEGO_PUBLISH_CHANNEL_MAIN);
        });
    }
}

void ZegoMediaEngine::SayPublishing(Publisher& pub)
{
    if (std::exchange(pub.said, true))
        return;
    pub.afterDrop = false;
    NotifyStreamState(true, pub.streamId, StreamState::Running);
}

void ZegoMediaEngine::OnPublisherError(unsigned serial)
{
    if (!publisher_ || publisher_->serial != serial || !publisher_->pipe)
        return;
    Publisher& pub = *publisher_;
    const auto now = std::chrono::steady_clock::now();
    const bool taken = pub.up;
    const bool atOnce = taken && now - pub.connectedAt < kStablePublish;
    StopPublisherPipeline();
    pub.afterDrop = taken; // a take that follows refusals, or a server away, is said at once
    pub.flapWaitMs = 0;
    if (atOnce)
        pub.flapWaitMs = pub.flaps.Quiet(now);
    else if (taken)
        pub.flaps.Stopped(now);
    if (taken && !atOnce)
        WorkingPublishDropped(pub);
    // Not taken, or dropped before it ever stayed up: the server refused it,
    // or is away (a restart, or down before the room noticed). Only a server
    // that is still there refuses. Asked without holding up this thread.
    if (!taken || !pub.everStable) {
        ProbeStreamServer(pub, [this, taken](Stream& s, bool reachable) {
            OnPublisherDropped(static_cast<Publisher&>(s), reachable, taken);
        });
        return;
    }
    OnPublisherDropped(pub, false, taken);
}

// It ran for a while: its drops need no look at the server.
void ZegoMediaEngine::WorkingPublishDropped(Publisher& pub)
{
    pub.everStable = true;
}

void ZegoMediaEngine::OnPublisherDropped(Publisher& pub, bool reachable, bool taken)
{
    // A server there that never took it refused it (a bad token or name).
    // One that took it before and refuses it now (a restart, a publish check
    // that stalls, the old connection still holding the name) may take it
    // again soon, or never (see RetryTimings).
    if (reachable && !taken) {
        if (!pub.everConnected)
            EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
        else
            PublishRefused(pub);
        return;
    }
    if (pub.everConnected)
        pub.attempts = 0; // each try waits the first retry delay, or its damping's
    RetryStream(pub, reachable, pub.flapWaitMs > 0 ? pub.flapWaitMs : -1);
}

void ZegoMediaEngine::PublishRefused(Publisher& pub)
{
    const auto now = std::chrono::steady_clock::now();
    if (pub.refusals++ == 0)
        pub.refusedSince = now;
    // A server that still keeps a silent old connection of this publish
    // refuses it until the reset reaches it.
    const auto from = std::max(pub.refusedSince, held_->LastReset(pub.server));
    if (!held_->Holding(pub.server) && now - from >= std::chrono::milliseconds(timings_.refusedBoundMs)) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
        return;
    }
    pub.said = false;
    NotifyStreamState(true, pub.streamId, StreamState::Requesting, ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
    int waitMs = timings_.refusedFirstMs;
    if (now - pub.refusedSince >= std::chrono::milliseconds(timings_.refusedSteadyMs))
        waitMs = Backoff(pub.longRefusals, 2 * timings_.refusedFirstMs, timings_.refusedMaxMs);
    // The last try comes at the bound, so that the publish ends there.
    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            from + std::chrono::milliseconds(timings_.refusedBoundMs) - now).count();
    if (leftMs > 0)
        waitMs = int(std::min<int64_t>(waitMs, leftMs));
    RetryStream(pub, true, waitMs);
}

void ZegoMediaEngine::StopPublisherPipeline()
{
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    if (publisher_) {
        publisher_->pipe.reset();
        publisher_->settle.stop();
    }
}

void ZegoMediaEngine::EndPublisher(int errorCode)
{
    if (!publisher_)
        return;
    const std::string id = publisher_->streamId;
    const std::string room = publisher_->roomId;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    publisher_.reset();
    UpdateCapture();
    NotifyStreamState(true, id, StreamState::Stopped, errorCode);
    ForgetUnusedServers(room);
}

void ZegoMediaEngine::StopPublishing()
{
    EndPublisher(0);
}
