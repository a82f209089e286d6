// Publishing and playing of the media engine: one publish pipeline fed by the
// capture, one play pipeline per stream. A failed stream is tried again for
// as long as its room may run it; while the room's media server is away or its
// token has run out, the room holds it and restarts it (zegomediaengine_rooms.cpp).

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/serverprobe.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

// How long a publish stays up before it counts as taken by the server.
constexpr std::chrono::seconds kStablePublish(3);
// Drops of a publish that never stayed up, with the server still there,
// before it counts as refused: a server restarted meanwhile takes it again.
constexpr int kRefusalDrops = 2;

bool IsRtmpUrl(const std::string& url)
{
    if (url.compare(0, 7, "rtmp://") != 0 || url.size() > 1536)
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// Counts the buffers reaching the RTMP sink: the sink holds the first until
// it is connected, so a second one means the server took the stream.
struct ConnectProbe {
    ZegoMediaEngine* engine;
    std::function<void()> connected;
    int count = 0;
    std::shared_ptr<std::atomic<bool>> taken; // set with `connected`, read by the encoder's thread
};

// Viewers ask for a stream as it comes up and join a little after the server
// took it, each waiting for a key frame before its first picture: for the
// first `window` frames after each connect, every `every`-th is a key frame.
struct StartKeyFrames {
    std::shared_ptr<std::atomic<bool>> taken;
    GstPad* encoderSrc; // a reference of ours
    int every;
    int window;
    int sinceTaken = 0;
};

void AddStartKeyFrames(GstElement* encoder, std::shared_ptr<std::atomic<bool>> taken, int every, int window)
{
    GstPad* sink = encoder ? gst_element_get_static_pad(encoder, "sink") : nullptr;
    if (!sink)
        return;
    auto* keys = new StartKeyFrames{std::move(taken), gst_element_get_static_pad(encoder, "src"), every, window};
    TsanRelease(keys);
    gst_pad_add_probe(
        sink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* k = static_cast<StartKeyFrames*>(data);
            TsanAcquire(k);
            if (k->encoderSrc && k->sinceTaken < k->window && k->taken->load()) {
                // The encoder takes the request with the frame this probe lets through.
                if (++k->sinceTaken % k->every == 0)
                    gst_pad_send_event(k->encoderSrc, gst_video_event_new_upstream_force_key_unit(
                                                          GST_CLOCK_TIME_NONE, TRUE, 0));
            }
            TsanRelease(k);
            return GST_PAD_PROBE_OK;
        },
        keys,
        [](gpointer data) {
            TsanAcquire(data);
            auto* k = static_cast<StartKeyFrames*>(data);
            if (k->encoderSrc)
                gst_object_unref(k->encoderSrc);
            delete k;
        });
    gst_object_unref(sink);
}

// Counts the buffers through a pad; `first` runs on the first one.
struct CountProbe {
    std::shared_ptr<StreamCounters> counters;
    bool video;
    std::function<void()> first;
    std::atomic<bool> seen{false};
};

void CountBuffers(MediaPipeline& pipe, const char* element, const char* padName,
                  const std::shared_ptr<StreamCounters>& counters, bool video, std::function<void()> first = {})
{
    GstElement* e = pipe.Element(element);
    GstPad* pad = e ? gst_element_get_static_pad(e, padName) : nullptr;
    if (!pad)
        return;
    auto* probe = new CountProbe{counters, video, std::move(first)};
    TsanRelease(probe); // the pad's lock hands it to the streaming thread
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* p = static_cast<CountProbe*>(data);
            TsanAcquire(p);
            const uint64_t bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
            StreamCounters& c = *p->counters;
            (p->video ? c.videoFrames : c.audioFrames) += 1;
            (p->video ? c.videoBytes : c.audioBytes) += bytes;
            if (!p->seen.exchange(true) && p->first)
                p->first();
            TsanRelease(p);
            return GST_PAD_PROBE_OK;
        },
        probe,
        [](gpointer data) {
            TsanAcquire(data);
            delete static_cast<CountProbe*>(data);
        });
    gst_object_unref(pad);
}

std::string RenderCaps(int width, int height)
{
    std::string caps = "video/x-raw,format=BGRx";
    if (width > 0 && height > 0)
        caps += ",width=" + std::to_string(width) + ",height=" + std::to_string(height) + ",pixel-aspect-ratio=1/1";
    return caps;
}

std::string PlayerDescription(int renderWidth, int renderHeight, bool nullSink)
{
    // Frames are scaled to what the view shows and converted on the
    // decoding thread; the render callback gets them ready to draw. The
    // decoder's planes are scaled first and only the small picture is
    // converted: one element doing both works through four bytes a pixel
    // and costs about twice as much.
    return "rtmp2src name=src ! flvdemux name=d d.video ! queue name=vq ! h264parse ! avdec_h264 name=vdec "
           "thread-type=slice ! videoscale add-borders=false ! videoconvert ! capsfilter name=vcaps caps="
           + RenderCaps(renderWidth, renderHeight)
           + " ! appsink name=vsink sync=false async=false max-buffers=1 drop=true "
             "d.audio ! queue name=aq ! aacparse ! avdec_aac ! audioconvert ! audioresample ! "
             "audio/x-raw,rate=48000,channels=2 ! "
           + SpectrumElement() + " ! volume name=vol"
           + (nullSink ? " ! fakesink sync=false async=false" : " ! audioconvert name=aout");
}

// A measured frame rate against the one expected.
ZegoStreamQualityLevel QualityLevel(double fps, double expected)
{
    if (expected <= 0)
        return ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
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
        Notify([streamId, code](IZegoEventHandler& h) {
            h.onPublisherStateUpdate(streamId, ZEGO_PUBLISHER_STATE_NO_PUBLISH, code, "{}");
        });
        return code;
    }
    if (publisher_)
        EndPublisher(0);
    publisher_.reset(new Publisher);
    publisher_->streamId = streamId;
    publisher_->roomId = room;
    publisher_->url = publishUrl_;
    publisher_->retry.setSingleShot(true);
    connect(&publisher_->retry, &QTimer::timeout, this, [this] {
        if (publisher_ && StreamsMayRun(publisher_->roomId))
            StartPublisherPipeline();
    });
    Notify([streamId](IZegoEventHandler& h) {
        h.onPublisherStateUpdate(streamId, ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING, 0, "{}");
    });
    UpdateCapture();
    if (StreamsMayRun(room)) // else it starts when the room may run it
        StartPublisherPipeline();
    return 0;
}

void ZegoMediaEngine::StartPublisherPipeline()
{
    if (!publisher_ || !capture_) {
        if (publisher_)
            EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_PIPELINE);
        return;
    }
    Publisher& pub = *publisher_;
    pub.serial = ++serial_;
    pub.connected = false;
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
        + "! rtmp2sink name=sink async-connect=true "
        + "appsrc name=asrc is-live=true format=time do-timestamp=true "
          "caps=audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
          "queue max-size-time=500000000 leaky=downstream ! audioconvert ! avenc_aac ! aacparse name=aparse ! queue ! mux.";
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
    auto* probe =
        new ConnectProbe{this, [this, serial] { Post([this, serial] { OnPublisherConnected(serial); }); }, 0, taken};
    TsanRelease(probe); // the pad's lock hands it to the streaming thread
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* p = static_cast<ConnectProbe*>(data);
            TsanAcquire(p);
            if (++p->count == 2) {
                p->taken->store(true);
                p->connected();
            }
            TsanRelease(p);
            return GST_PAD_PROBE_OK;
        },
        probe,
        [](gpointer data) {
            TsanAcquire(data);
            delete static_cast<ConnectProbe*>(data);
        });
    gst_object_unref(pad);
    const int every = std::max(1, qBound(1, video_.fps, 60) * kStartKeyIntervalMs / 1000);
    AddStartKeyFrames(pub.pipe->Element("venc"), taken, every, qBound(1, video_.fps, 60) * kStartKeyWindowMs / 1000);
    CountBuffers(*pub.pipe, "vparse", "src", pub.counters, true);
    CountBuffers(*pub.pipe, "aparse", "src", pub.counters, false);
    auto target = std::make_shared<PublishTarget>();
    target->video = GST_ELEMENT(gst_object_ref(pub.pipe->Element("vsrc")));
    target->audio = GST_ELEMENT(gst_object_ref(pub.pipe->Element("asrc")));
    pub.pipe->Play();
    std::lock_guard<std::mutex> lock(targetsMutex_);
    target_ = target;
}

void ZegoMediaEngine::OnPublisherConnected(unsigned serial)
{
    if (!publisher_ || publisher_->serial != serial || publisher_->connected)
        return;
    Publisher& pub = *publisher_;
    pub.connected = true;
    pub.connectedAt = std::chrono::steady_clock::now();
    // The sink held the first (key) frame until the server took the stream: it goes out now.
    const bool firstSent = !pub.everConnected;
    pub.everConnected = true;
    pub.marks = CounterMarks::Of(*pub.counters, pub.connectedAt);
    const std::string id = pub.streamId;
    const int width = video_.encodeWidth, height = video_.encodeHeight;
    Notify([id, firstSent, width, height](IZegoEventHandler& h) {
        h.onPublisherStateUpdate(id, ZEGO_PUBLISHER_STATE_PUBLISHING, 0, "{}");
        if (firstSent) {
            h.onPublisherSendVideoFirstFrame(ZEGO_PUBLISH_CHANNEL_MAIN);
            h.onPublisherVideoSizeChanged(width, height, ZEGO_PUBLISH_CHANNEL_MAIN);
        }
    });
}

void ZegoMediaEngine::OnPublisherError(unsigned serial)
{
    if (!publisher_ || publisher_->serial != serial || !publisher_->pipe)
        return;
    Publisher& pub = *publisher_;
    StopPublisherPipeline();
    if (pub.connected && std::chrono::steady_clock::now() - pub.connectedAt >= kStablePublish) {
        pub.everStable = true;
        pub.attempts = 0; // a working publish dropped: a fresh round of attempts
    }
    // Dropped before it ever stayed up, or never taken: the server refused
    // it, or is away (a restart, or down before the room noticed). Only a
    // server that is still there refuses. Asked without holding up this thread.
    if (!pub.everStable) {
        ProbeServer(this, pub.url, [this, serial](bool reachable) { OnPublisherDropped(serial, reachable); });
        return;
    }
    OnPublisherDropped(serial, false);
}

void ZegoMediaEngine::OnPublisherDropped(unsigned serial, bool reachable)
{
    // A restart or a stop meanwhile made this answer stale.
    if (!alive_ || !publisher_ || publisher_->serial != serial || publisher_->pipe)
        return;
    Publisher& pub = *publisher_;
    // A server there that never took it refused it; one that took it before
    // refuses each try.
    if (reachable && (!pub.everConnected || ++pub.unstableDrops > kRefusalDrops)) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
        return;
    }
    const std::string id = pub.streamId;
    if (pub.connected) {
        pub.connected = false;
        Notify([id](IZegoEventHandler& h) {
            h.onPublisherStateUpdate(id, ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING, 0, "{}");
        });
    }
    if (!reachable) // a server that just answered needs no second look
        CheckRoomServer(pub.roomId, pub.url);
    if (StreamsMayRun(pub.roomId))
        ScheduleStreamRetry(pub.retry, pub.attempts);
}

void ZegoMediaEngine::StopPublisherPipeline()
{
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    if (publisher_)
        publisher_->pipe.reset();
}

void ZegoMediaEngine::EndPublisher(int errorCode)
{
    if (!publisher_)
        return;
    const std::string id = publisher_->streamId;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    publisher_.reset();
    UpdateCapture();
    Notify([id, errorCode](IZegoEventHandler& h) {
        h.onPublisherStateUpdate(id, ZEGO_PUBLISHER_STATE_NO_PUBLISH, errorCode, "{}");
    });
}

void ZegoMediaEngine::StopPublishing()
{
    EndPublisher(0);
}

int ZegoMediaEngine::StartPlaying(const std::string& streamId, const std::string& url, const std::string& roomId)
{
    if (!alive_)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    const std::string room = rooms_.count(roomId) ? roomId : RoomOfStream(streamId);
    int code = 0;
    if (room.empty())
        code = ZEGO_ERROR_CODE_ROOM_NOT_LOGGED_IN;
    else if (!IsRtmpUrl(url) || streamId.empty())
        code = ZEGO_ERROR_CODE_PLAYER_URL_INVALID;
    if (code != 0) {
        Notify([streamId, code](IZegoEventHandler& h) {
            h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_NO_PLAY, code, "{}");
        });
        return code;
    }
    players_.erase(streamId); // a second start replaces the first
    std::unique_ptr<Player>& player = players_[streamId];
    player.reset(new Player);
    player->streamId = streamId;
    player->roomId = room;
    player->url = url;
    player->retry.setSingleShot(true);
    connect(&player->retry, &QTimer::timeout, this, [this, streamId] {
        auto it = players_.find(streamId);
        if (it != players_.end() && StreamsMayRun(it->second->roomId))
            StartPlayerPipeline(*it->second);
    });
    Notify([streamId](IZegoEventHandler& h) {
        h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
    });
    if (StreamsMayRun(room)) // else it starts when the room may run it
        StartPlayerPipeline(*player);
    return 0;
}

void ZegoMediaEngine::PreparePlayElements()
{
    // The first pipeline built of them loads their plugins and sets up the
    // decoders' tables: done once ahead, the first play starts sooner.
    if (!EnsureGStreamer())
        return;
    GError* error = nullptr;
    GstElement* pipe =
        gst_parse_launch_full(PlayerDescription(0, 0, true).c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error)
        g_error_free(error);
    if (pipe)
        gst_object_unref(pipe);
}

void ZegoMediaEngine::StartPlayerPipeline(Player& player)
{
    player.serial = ++serial_;
    player.playing = false;
    const unsigned serial = player.serial;
    const std::string id = player.streamId;
    const bool nullSink = speakerId_ == kNullSpeakerId;
    const std::string description = PlayerDescription(player.renderWidth, player.renderHeight, nullSink);
    auto first = std::make_shared<std::atomic<bool>>(false);
    MediaPipeline::Callbacks cb;
    cb.error = [this, id, serial](bool notFound) {
        Post([this, id, serial, notFound] { OnPlayerError(id, serial, notFound); });
    };
    cb.eos = [this, id, serial] { Post([this, id, serial] { OnPlayerEos(id, serial); }); };
    std::shared_ptr<StreamCounters> counters = player.counters;
    cb.video = [this, id, serial, first, counters](const QImage& frame, GstClockTime) {
        ++counters->rendered;
        DeliverFrame(id, frame);
        if (!first->exchange(true))
            Post([this, id, serial] { OnPlayerFrame(id, serial); });
    };
    cb.spectrum = [this, id](const std::vector<float>& bands) {
        Post([this, id, bands] {
            std::shared_ptr<IZegoEventHandler> h = handler_;
            if (!h)
                return;
            if (spectrumMs_ > 0)
                h->onRemoteAudioSpectrumUpdate({{id, bands}});
            if (levelMs_ > 0)
                h->onRemoteSoundLevelUpdate({{id, SoundLevel(bands)}});
        });
    };
    player.pipe = MediaPipeline::Create(description, cb);
    if (!player.pipe) {
        EndPlayer(id, ZEGO_ERROR_CODE_PLAYER_PIPELINE);
        return;
    }
    if (!nullSink)
        AddAndLink(*player.pipe, devices_.CreateElement(MediaDeviceKind::Speaker, speakerId_), "aout", false);
    g_object_set(player.pipe->Element("src"), "location", player.url.c_str(), nullptr);
    ApplyPlayerAudio(player);
    // A stream's tracks tell whether its publisher sends a camera and a microphone.
    CountBuffers(*player.pipe, "vq", "sink", counters, true, [this, id, serial] {
        Post([this, id, serial] { OnPlayerTrack(id, serial, true, ZEGO_REMOTE_DEVICE_STATE_OPEN); });
    });
    CountBuffers(*player.pipe, "aq", "sink", counters, false, [this, id, serial] {
        Post([this, id, serial] { OnPlayerTrack(id, serial, false, ZEGO_REMOTE_DEVICE_STATE_OPEN); });
    });
    if (GstElement* demux = player.pipe->Element("d")) {
        // Every track the stream announced has its pad now: a missing one was never sent.
        auto* tracks = new std::function<void(bool, bool)>([this, id, serial](bool video, bool audio) {
            Post([this, id, serial, video, audio] {
                if (!video)
                    OnPlayerTrack(id, serial, true, ZEGO_REMOTE_DEVICE_STATE_DISABLE);
                if (!audio)
                    OnPlayerTrack(id, serial, false, ZEGO_REMOTE_DEVICE_STATE_DISABLE);
            });
        });
        TsanRelease(tracks);
        g_signal_connect_data(
            demux, "no-more-pads", G_CALLBACK(+[](GstElement* d, gpointer data) {
                TsanAcquire(data);
                GstPad* video = gst_element_get_static_pad(d, "video");
                GstPad* audio = gst_element_get_static_pad(d, "audio");
                (*static_cast<std::function<void(bool, bool)>*>(data))(video != nullptr, audio != nullptr);
                if (video)
                    gst_object_unref(video);
                if (audio)
                    gst_object_unref(audio);
                TsanRelease(data);
            }),
            tracks,
            [](gpointer data, GClosure*) {
                TsanAcquire(data);
                delete static_cast<std::function<void(bool, bool)>*>(data);
            },
            GConnectFlags(0));
    }
    if (GstElement* dec = player.pipe->Element("vdec"))
        if (GstPad* pad = gst_element_get_static_pad(dec, "src")) {
            auto* sized = new std::function<void(int, int, int, int)>(
                [this, id, serial, counters](int width, int height, int fpsN, int fpsD) {
                    counters->fpsN = fpsN;
                    counters->fpsD = fpsD > 0 ? fpsD : 1;
                    Post([this, id, serial, width, height] { OnPlayerVideoSize(id, serial, width, height); });
                });
            TsanRelease(sized);
            gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
                        return GST_PAD_PROBE_OK;
                    TsanAcquire(data);
                    GstCaps* caps = nullptr;
                    gst_event_parse_caps(event, &caps);
                    const GstStructure* st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
                    int width = 0, height = 0, fpsN = 0, fpsD = 1;
                    if (st && gst_structure_get_int(st, "width", &width) && gst_structure_get_int(st, "height", &height)) {
                        gst_structure_get_fraction(st, "framerate", &fpsN, &fpsD);
                        (*static_cast<std::function<void(int, int, int, int)>*>(data))(width, height, fpsN, fpsD);
                    }
                    TsanRelease(data);
                    return GST_PAD_PROBE_OK;
                },
                sized,
                [](gpointer data) {
                    TsanAcquire(data);
                    delete static_cast<std::function<void(int, int, int, int)>*>(data);
                });
            gst_object_unref(pad);
        }
    player.pipe->Play();
}

void ZegoMediaEngine::OnPlayerTrack(const std::string& streamId, unsigned serial, bool video,
                                    ZegoRemoteDeviceState state)
{
    auto it = players_.find(streamId);
    if (it == players_.end() || it->second->serial != serial)
        return;
    Player& player = *it->second;
    int& last = video ? player.cameraState : player.micState;
    if (last == int(state))
        return;
    const bool firstAudio = !video && state == ZEGO_REMOTE_DEVICE_STATE_OPEN && last == -1;
    last = int(state);
    Notify([streamId, video, state, firstAudio](IZegoEventHandler& h) {
        if (video)
            h.onRemoteCameraStateUpdate(streamId, state);
        else
            h.onRemoteMicStateUpdate(streamId, state);
        if (firstAudio)
            h.onPlayerRecvAudioFirstFrame(streamId);
    });
}

void ZegoMediaEngine::OnPlayerVideoSize(const std::string& streamId, unsigned serial, int width, int height)
{
    auto it = players_.find(streamId);
    if (it == players_.end() || it->second->serial != serial)
        return;
    Player& player = *it->second;
    if (player.videoWidth == width && player.videoHeight == height)
        return;
    player.videoWidth = width;
    player.videoHeight = height;
    Notify([streamId, width, height](IZegoEventHandler& h) { h.onPlayerVideoSizeChanged(streamId, width, height); });
}

void ZegoMediaEngine::OnPlayerFrame(const std::string& streamId, unsigned serial)
{
    auto it = players_.find(streamId);
    if (it == players_.end() || it->second->serial != serial || it->second->playing)
        return;
    Player& player = *it->second;
    const bool first = !player.everPlayed;
    player.playing = true;
    player.attempts = 0;
    player.resuming = false;
    player.everPlayed = true;
    player.marks = CounterMarks::Of(*player.counters, std::chrono::steady_clock::now());
    Notify([streamId, first](IZegoEventHandler& h) {
        h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAYING, 0, "{}");
        if (first) {
            h.onPlayerRecvVideoFirstFrame(streamId);
            h.onPlayerRenderVideoFirstFrame(streamId);
        }
    });
}

// The server answers "no such stream" for a stream not yet published or
// already ended, and refuses or drops the connection when it is away.
void ZegoMediaEngine::OnPlayerError(const std::string& streamId, unsigned serial, bool notFound)
{
    auto it = players_.find(streamId);
    // One failure can bring several messages: the first ends the pipeline.
    if (it == players_.end() || it->second->serial != serial || !it->second->pipe)
        return;
    Player& player = *it->second;
    player.pipe.reset();
    if (player.resuming && notFound) {
        if (std::chrono::steady_clock::now() >= player.resumeUntil) {
            StreamDeleted(streamId);
            return;
        }
        player.retry.start(kRetryDelayMs);
        return;
    }
    const bool wasUp = player.playing || player.resuming;
    player.playing = false;
    player.resuming = false;
    if (wasUp) {
        Notify([streamId](IZegoEventHandler& h) {
            h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
        });
    }
    // A stream asked for with its microphone message is often not up yet,
    // its publisher still connecting: asked again soon at first, so that the
    // first picture waits for the publish rather than for the retry delay.
    if (notFound && !player.everPlayed && player.quickRetries < kQuickRetries) {
        ++player.quickRetries;
        player.retry.start(kQuickRetryMs);
        return;
    }
    if (!notFound) // "no such stream" came from a server that is there
        CheckRoomServer(player.roomId, player.url);
    if (StreamsMayRun(player.roomId))
        ScheduleStreamRetry(player.retry, player.attempts);
}

// The connection ended: either the publisher stopped or the server went away.
// Playing again tells which (see OnPlayerError).
void ZegoMediaEngine::OnPlayerEos(const std::string& streamId, unsigned serial)
{
    auto it = players_.find(streamId);
    // One failure can bring several messages: the first ends the pipeline.
    if (it == players_.end() || it->second->serial != serial || !it->second->pipe)
        return;
    Player& player = *it->second;
    player.pipe.reset();
    if (player.playing || player.resuming) {
        ProbeServer(this, player.url, [this, streamId, serial](bool reachable) {
            OnPlayerEnded(streamId, serial, reachable);
        });
        return;
    }
    OnPlayerEnded(streamId, serial, false);
}

void ZegoMediaEngine::OnPlayerEnded(const std::string& streamId, unsigned serial, bool reachable)
{
    auto it = players_.find(streamId);
    // A restart or a stop meanwhile made this answer stale.
    if (!alive_ || it == players_.end() || it->second->serial != serial || it->second->pipe)
        return;
    Player& player = *it->second;
    if ((player.playing || player.resuming) && reachable) {
        player.playing = false;
        if (!player.resuming) {
            player.resuming = true;
            player.resumeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResumeWindowMs);
        }
        StartPlayerPipeline(player);
        return;
    }
    if (player.playing) {
        player.playing = false;
        Notify([streamId](IZegoEventHandler& h) {
            h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
        });
    }
    CheckRoomServer(player.roomId, player.url);
    if (StreamsMayRun(player.roomId))
        ScheduleStreamRetry(player.retry, player.attempts);
}

void ZegoMediaEngine::StreamDeleted(const std::string& streamId)
{
    auto it = players_.find(streamId);
    if (it == players_.end())
        return;
    const std::string room = it->second->roomId;
    EndPlayer(streamId, 0);
    ZegoStream stream;
    stream.streamID = streamId;
    stream.user.userID = StreamUserPart(streamId);
    Notify([room, stream](IZegoEventHandler& h) {
        h.onRoomStreamUpdate(room, ZEGO_UPDATE_TYPE_DELETE, {stream}, "{}");
    });
}

void ZegoMediaEngine::EndPlayer(const std::string& streamId, int errorCode)
{
    if (!players_.erase(streamId))
        return;
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        frames_.erase(streamId);
    }
    Notify([streamId, errorCode](IZegoEventHandler& h) {
        h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_NO_PLAY, errorCode, "{}");
    });
}

void ZegoMediaEngine::StopPlaying(const std::string& streamId)
{
    EndPlayer(streamId, 0);
}

void ZegoMediaEngine::EnableRemoteRender(bool enable, const std::string& streamId)
{
    auto it = players_.find(streamId);
    if (it != players_.end())
        it->second->renderOff = !enable;
}

void ZegoMediaEngine::SetRenderSize(const std::string& streamId, int width, int height)
{
    if (width <= 0 || height <= 0)
        width = height = 0;
    width = std::min(width, 7680);
    height = std::min(height, 4320);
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
    if (player.renderWidth == width && player.renderHeight == height)
        return;
    player.renderWidth = width;
    player.renderHeight = height;
    ApplyRenderSize(player);
}

// The caps filter renegotiates the scaler on its next frame: the play goes on.
void ZegoMediaEngine::ApplyRenderSize(Player& player)
{
    if (!player.pipe)
        return;
    GstElement* filter = player.pipe->Element("vcaps");
    if (!filter)
        return;
    GstCaps* caps = gst_caps_from_string(RenderCaps(player.renderWidth, player.renderHeight).c_str());
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

void ZegoMediaEngine::ReportQuality()
{
    std::shared_ptr<IZegoEventHandler> h = handler_;
    if (!h)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Rates since the last report, per second.
    struct Rates {
        double videoFps, videoKbps, audioFps, audioKbps, renderFps;
    };
    const auto rates = [now](const StreamCounters& c, CounterMarks& m) {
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
    if (publisher_ && publisher_->connected) {
        Publisher& pub = *publisher_;
        const Rates r = rates(*pub.counters, pub.marks);
        ZegoPublishStreamQuality q;
        q.videoCaptureFPS = q.videoEncodeFPS = q.videoSendFPS = r.videoFps;
        q.videoKBPS = r.videoKbps;
        q.audioCaptureFPS = q.audioSendFPS = r.audioFps;
        q.audioKBPS = r.audioKbps;
        q.level = up = QualityLevel(r.videoFps, qBound(1, video_.fps, 60));
        q.videoSendBytes = double(pub.counters->videoBytes.load());
        q.audioSendBytes = double(pub.counters->audioBytes.load());
        q.totalSendBytes = q.videoSendBytes + q.audioSendBytes;
        h->onPublisherQualityUpdate(pub.streamId, q);
        any = true;
    }
    for (auto& entry : players_) {
        Player& player = *entry.second;
        if (!player.playing)
            continue;
        const StreamCounters& c = *player.counters;
        const Rates r = rates(c, player.marks);
        ZegoPlayStreamQuality q;
        q.videoRecvFPS = q.videoDejitterFPS = q.videoDecodeFPS = r.videoFps;
        q.videoRenderFPS = r.renderFps;
        q.videoKBPS = r.videoKbps;
        q.audioRecvFPS = q.audioDejitterFPS = q.audioDecodeFPS = q.audioRenderFPS = r.audioFps;
        q.audioKBPS = r.audioKbps;
        const int fpsD = std::max(1, c.fpsD.load());
        q.level = QualityLevel(r.videoFps, double(c.fpsN) / fpsD);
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
            if (!broken && fps == 0) {
                broken = true;
                h->onPlayerMediaEvent(id, occur);
            } else if (broken && fps > 0) {
                broken = false;
                h->onPlayerMediaEvent(id, resume);
            }
        };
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
