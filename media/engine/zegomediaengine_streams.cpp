// Publishing and playing of the media engine: one publish pipeline fed by the
// capture, one play pipeline per stream, each restarted while the media
// server is away and given up after a while.

#include "media/engine/zegomediaengine_p.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>

#include <QTcpSocket>
#include <QUrl>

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
};

// Whether the media server of an address takes connections: tells a stream
// that ended at its source from a server that went away.
bool ServerReachable(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    QTcpSocket socket;
    socket.connectToHost(parsed.host(), quint16(parsed.port(1935)));
    return socket.waitForConnected(300);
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
    connect(&publisher_->retry, &QTimer::timeout, this, [this] { StartPublisherPipeline(); });
    Notify([streamId](IZegoEventHandler& h) {
        h.onPublisherStateUpdate(streamId, ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING, 0, "{}");
    });
    UpdateCapture();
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
        + " ! x264enc tune=zerolatency speed-preset=ultrafast bitrate=" + std::to_string(qBound(50, video_.bitrate, 8000))
        + " key-int-max=" + std::to_string(qBound(1, video_.keyFrameInterval, 10) * qBound(1, video_.fps, 60))
        + " ! h264parse ! queue ! flvmux name=mux streamable=true ! rtmp2sink name=sink async-connect=true "
        + "appsrc name=asrc is-live=true format=time do-timestamp=true "
          "caps=audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
          "queue max-size-time=500000000 leaky=downstream ! audioconvert ! avenc_aac ! aacparse ! queue ! mux.";
    MediaPipeline::Callbacks cb;
    cb.error = [this, serial](bool) { Post([this, serial] { OnPublisherError(serial); }); };
    pub.pipe = MediaPipeline::Create(description, cb);
    if (!pub.pipe) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_PIPELINE);
        return;
    }
    GstElement* sink = pub.pipe->Element("sink");
    g_object_set(sink, "location", pub.url.c_str(), nullptr);
    auto* probe = new ConnectProbe{this, [this, serial] { Post([this, serial] { OnPublisherConnected(serial); }); }};
    TsanRelease(probe); // the pad's lock hands it to the streaming thread
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* p = static_cast<ConnectProbe*>(data);
            TsanAcquire(p);
            if (++p->count == 2)
                p->connected();
            TsanRelease(p);
            return GST_PAD_PROBE_OK;
        },
        probe,
        [](gpointer data) {
            TsanAcquire(data);
            delete static_cast<ConnectProbe*>(data);
        });
    gst_object_unref(pad);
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
    if (pub.everConnected)
        StreamRecovered(pub.roomId, pub.streamId);
    pub.everConnected = true;
    const std::string id = pub.streamId;
    Notify([id](IZegoEventHandler& h) { h.onPublisherStateUpdate(id, ZEGO_PUBLISHER_STATE_PUBLISHING, 0, "{}"); });
}

void ZegoMediaEngine::OnPublisherError(unsigned serial)
{
    if (!publisher_ || publisher_->serial != serial || !publisher_->pipe)
        return;
    Publisher& pub = *publisher_;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    pub.pipe.reset();
    if (pub.connected && std::chrono::steady_clock::now() - pub.connectedAt >= kStablePublish) {
        pub.everStable = true;
        pub.attempts = 0; // a working publish dropped: a fresh round of attempts
    }
    if (!pub.everConnected) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_REFUSED); // the server never took it
        return;
    }
    // Dropped before it ever stayed up: the server refused it, or went away
    // (a restart) meanwhile. Only a server that is still there refuses, and
    // it refuses each try.
    if (!pub.everStable && ServerReachable(pub.url) && ++pub.unstableDrops > kRefusalDrops) {
        EndPublisher(ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
        return;
    }
    const std::string id = pub.streamId;
    if (pub.connected) {
        pub.connected = false;
        StreamLost(pub.roomId, id);
        Notify([id](IZegoEventHandler& h) {
            h.onPublisherStateUpdate(id, ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING, 0, "{}");
        });
    }
    if (++pub.attempts > kRetryLimit) {
        StreamGaveUp(pub.roomId, id);
        EndPublisher(ZEGO_ERROR_CODE_RECONNECT_GAVE_UP_PUBLISH);
        return;
    }
    pub.retry.start(kRetryDelayMs);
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
        if (it != players_.end())
            StartPlayerPipeline(*it->second);
    });
    Notify([streamId](IZegoEventHandler& h) {
        h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
    });
    StartPlayerPipeline(*player);
    return 0;
}

void ZegoMediaEngine::StartPlayerPipeline(Player& player)
{
    player.serial = ++serial_;
    player.playing = false;
    const unsigned serial = player.serial;
    const std::string id = player.streamId;
    const bool nullSink = speakerId_ == kNullSpeakerId;
    const std::string description =
        "rtmp2src name=src ! flvdemux name=d d.video ! queue ! h264parse ! avdec_h264 thread-type=slice ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=vsink sync=false async=false max-buffers=1 drop=true "
        "d.audio ! queue ! aacparse ! avdec_aac ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=2 ! spectrum name=analyser bands="
        + std::to_string(kSpectrumBands) + " threshold=" + std::to_string(kSpectrumFloorDb)
        + " interval=100000000 ! level name=lvl interval=100000000 ! volume name=vol"
        + (nullSink ? " ! fakesink sync=false async=false" : " ! audioconvert name=aout");
    auto first = std::make_shared<std::atomic<bool>>(false);
    MediaPipeline::Callbacks cb;
    cb.error = [this, id, serial](bool notFound) {
        Post([this, id, serial, notFound] { OnPlayerError(id, serial, notFound); });
    };
    cb.eos = [this, id, serial] { Post([this, id, serial] { OnPlayerEos(id, serial); }); };
    cb.video = [this, id, serial, first](const QImage& frame, GstClockTime) {
        DeliverFrame(id, frame);
        if (!first->exchange(true))
            Post([this, id, serial] { OnPlayerFrame(id, serial); });
    };
    cb.spectrum = [this, id](const std::vector<float>& bands) {
        Post([this, id, bands] {
            if (spectrumMs_ > 0)
                if (std::shared_ptr<IZegoEventHandler> h = handler_)
                    h->onRemoteAudioSpectrumUpdate({{id, bands}});
        });
    };
    cb.level = [this, id](float level) {
        Post([this, id, level] {
            if (levelMs_ > 0)
                if (std::shared_ptr<IZegoEventHandler> h = handler_)
                    h->onRemoteSoundLevelUpdate({{id, level}});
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
    player.pipe->Play();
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
    StreamRecovered(player.roomId, streamId);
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
        StreamLost(player.roomId, streamId);
        Notify([streamId](IZegoEventHandler& h) {
            h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
        });
    }
    if (++player.attempts > kRetryLimit) {
        StreamGaveUp(player.roomId, streamId);
        EndPlayer(streamId, ZEGO_ERROR_CODE_PLAYER_GAVE_UP);
        return;
    }
    player.retry.start(kRetryDelayMs);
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
    if ((player.playing || player.resuming) && ServerReachable(player.url)) {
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
        StreamLost(player.roomId, streamId);
        Notify([streamId](IZegoEventHandler& h) {
            h.onPlayerStateUpdate(streamId, ZEGO_PLAYER_STATE_PLAY_REQUESTING, 0, "{}");
        });
    }
    if (++player.attempts > kRetryLimit) {
        EndPlayer(streamId, ZEGO_ERROR_CODE_PLAYER_GAVE_UP);
        return;
    }
    player.retry.start(kRetryDelayMs);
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
    if (enable)
        renderOff_.erase(streamId);
    else
        renderOff_.insert(streamId);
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
