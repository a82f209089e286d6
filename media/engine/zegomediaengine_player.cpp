// Playing of the media engine: one play pipeline per stream, pulled from
// the RTMP address the room names. A stream not there yet is asked for
// again; one that was there and is gone is looked for at a short pace until
// it is back, its room saying when it really ended (see kSourceLookMs).
// Failures wait and come back through the streams' shared retries
// (zegomediaengine_streams.cpp).

#include "media/engine/zegomediaengine_p.h"

namespace {

// Holds each picture until its time on the play's clock, on the pictures'
// own thread, as a sink waits on its clock: the hold is bounded by the
// largest delay, so a pipeline stopped meanwhile waits no longer.
void HoldPictures(MediaPipeline& pipe, std::shared_ptr<PlayoutTimeline> playout)
{
    GstElement* sink = pipe.Element("vsink");
    GstPad* pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    if (!pad)
        return;
    auto* held = new std::shared_ptr<PlayoutTimeline>(std::move(playout));
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            const gint64 holdUs =
                (*static_cast<std::shared_ptr<PlayoutTimeline>*>(data))->HoldUs(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
            if (holdUs > 0)
                g_usleep(gulong(holdUs));
            return GST_PAD_PROBE_OK;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<PlayoutTimeline>*>(data); });
    gst_object_unref(pad);
}

std::string PlayerDescription(int renderWidth, int renderHeight)
{
    // Frames are scaled to what the view shows and converted on the
    // decoding thread; the render callback gets them ready to draw. The
    // decoder's planes are scaled first and only the small picture is
    // converted: one element doing both works through four bytes a pixel
    // and costs about twice as much. The sound's queue lets go of its oldest
    // when full, so a decoder that falls behind never holds the pictures.
    // The speaker, opened apart with a queue of its own (soundqueue.h), takes
    // the null sink's place after the sound's end, and gives it back while
    // it fails. The pictures are held by the play's clock (HoldPictures).
    return "rtmp2src name=src ! flvdemux name=d d.video ! queue name=vq ! h264parse ! avdec_h264 name=vdec "
           "thread-type=slice ! videoscale add-borders=false ! videoconvert ! capsfilter name=vcaps caps="
           + RenderCaps(renderWidth, renderHeight)
           + " ! appsink name=vsink sync=false async=false max-buffers=1 drop=true "
             "d.audio ! queue name=aq leaky=downstream ! aacparse ! avdec_aac ! audioconvert ! audioresample ! "
             "audio/x-raw,rate=48000,channels=2 ! "
           + SpectrumElement() + " ! volume name=vol ! audioconvert name=aout"
           + " ! fakesink sync=false async=false";
}

} // namespace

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
        NotifyStreamState(false, streamId, StreamState::Stopped, code);
        return code;
    }
    auto replaced = players_.find(streamId);
    if (replaced != players_.end()) { // a second start replaces the first
        ForgetUnusedServers(replaced->second->roomId);
        players_.erase(replaced);
    }
    std::unique_ptr<Player>& player = players_[streamId];
    player.reset(new Player);
    player->streamId = streamId;
    player->roomId = room;
    player->url = url;
    SetUpStream(*player);
    if (StreamMayRun(*player)) // else it starts when the room may run it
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
        gst_parse_launch_full(PlayerDescription(0, 0).c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error)
        g_error_free(error);
    if (pipe)
        gst_object_unref(pipe);
}

void ZegoMediaEngine::StartPlayerPipeline(Player& player)
{
    player.damping.Stopped(std::chrono::steady_clock::now());
    player.serial = ++serial_;
    player.up = false;
    const unsigned serial = player.serial;
    const std::string id = player.streamId;
    const bool nullSink = !PlaysThroughSpeaker();
    player.withoutSpeaker = nullSink && !IsSyntheticDevice(MediaDeviceKind::Speaker, speakerId_);
    player.speaker = nullptr;
    player.soundFlow.reset();
    player.playout = std::make_shared<PlayoutTimeline>();
    const std::string description = PlayerDescription(player.renderWidth, player.renderHeight);
    auto first = std::make_shared<std::atomic<bool>>(false);
    MediaPipeline::Callbacks cb;
    cb.failed = [this, id, serial](bool notFound, const std::string& element) {
        Post([this, id, serial, notFound, element] {
            if (!SpeakerFailed(id, serial, element))
                OnPlayerError(id, serial, notFound);
        });
    };
    cb.eos = [this, id, serial] { Post([this, id, serial] { OnPlayerEos(id, serial); }); };
    std::shared_ptr<StreamCounters> counters = player.counters;
    cb.video = [this, id, serial, first, counters](const QImage& frame, GstClockTime) {
        ++counters->rendered;
        DeliverFrame(id, frame, g_get_monotonic_time());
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
    g_object_set(player.pipe->Element("src"), "location", player.url.c_str(), nullptr);
    ApplyPlayerAudio(player);
    WatchPlayerTracks(player);
    // The sound's arrivals, before its decoding, set the play's delay.
    player.pipe->WatchBuffers(player.pipe->Element("aq"), "sink", [playout = player.playout](GstBuffer* buffer) {
        playout->Arrived(GST_BUFFER_PTS(buffer));
        return true;
    });
    HoldPictures(*player.pipe, player.playout);
    if (!nullSink)
        AddSpeaker(player);
    // A failed start, its thread's too, comes back as an error.
    player.pipe->PlayAsync();
}

// What the stream carries: its tracks, and its picture's size and rate.
void ZegoMediaEngine::WatchPlayerTracks(Player& player)
{
    const unsigned serial = player.serial;
    const std::string id = player.streamId;
    std::shared_ptr<StreamCounters> counters = player.counters;
    // What its link brings, as its source passes it on (see CheckQuiet).
    player.pipe->WatchBuffers(player.pipe->Element("src"), "src", [counters](GstBuffer*) {
        ++counters->sourcePushes;
        return true;
    });
    // A stream's tracks tell whether its publisher sends a camera and a microphone.
    CountBuffers(*player.pipe, "vq", "sink", counters, true, [this, id, serial] {
        Post([this, id, serial] { OnPlayerTrack(id, serial, true, ZEGO_REMOTE_DEVICE_STATE_OPEN); });
    });
    CountBuffers(*player.pipe, "aq", "sink", counters, false, [this, id, serial] {
        Post([this, id, serial] { OnPlayerTrack(id, serial, false, ZEGO_REMOTE_DEVICE_STATE_OPEN); });
    });
    // Every track the stream announced has its pad now: a missing one was never sent.
    player.pipe->WatchNoMorePads(player.pipe->Element("d"), [this, id, serial](GstElement* demux) {
        GstPad* videoPad = gst_element_get_static_pad(demux, "video");
        GstPad* audioPad = gst_element_get_static_pad(demux, "audio");
        const bool video = videoPad != nullptr, audio = audioPad != nullptr;
        if (videoPad)
            gst_object_unref(videoPad);
        if (audioPad)
            gst_object_unref(audioPad);
        Post([this, id, serial, video, audio] {
            if (!video)
                OnPlayerTrack(id, serial, true, ZEGO_REMOTE_DEVICE_STATE_DISABLE);
            if (!audio)
                OnPlayerTrack(id, serial, false, ZEGO_REMOTE_DEVICE_STATE_DISABLE);
        });
    });
    player.pipe->WatchCaps(player.pipe->Element("vdec"), "src", [this, id, serial, counters](GstCaps* caps) {
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        int width = 0, height = 0, fpsN = 0, fpsD = 1;
        if (!st || !gst_structure_get_int(st, "width", &width) || !gst_structure_get_int(st, "height", &height))
            return;
        gst_structure_get_fraction(st, "framerate", &fpsN, &fpsD);
        counters->fpsN = fpsN;
        counters->fpsD = fpsD > 0 ? fpsD : 1;
        Post([this, id, serial, width, height] { OnPlayerVideoSize(id, serial, width, height); });
    });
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
    if (it == players_.end() || it->second->serial != serial || it->second->up)
        return;
    Player& player = *it->second;
    const bool first = !player.everPlayed;
    player.up = true;
    player.attempts = 0;
    player.resuming = false;
    player.away = false;
    player.everPlayed = true;
    player.said = true;
    held_->Answered(player.server);
    player.marks = CounterMarks::Of(*player.counters, std::chrono::steady_clock::now());
    player.damping.Running(player.marks.at);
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
    // A stream asked for with its microphone message, or resumed with its
    // room, is often not up yet, its publisher still connecting: asked again
    // soon at first, so that the picture waits for the publish rather than
    // for the retry delay.
    if (notFound && !player.resuming && player.quickRetries < kQuickRetries) {
        ++player.quickRetries;
        player.retry.start(kQuickRetryMs);
        return;
    }
    // A stream that was there is looked for at a short pace for as long as it
    // is away; one never seen, at the gentle pace of the retries.
    if (notFound && (player.resuming || player.everPlayed)) {
        player.retry.start(SourceLookWaitMs(player));
        return;
    }
    if (player.resuming) {
        player.resuming = false;
        player.up = true; // still reported as playing: told that it is asked for again
    }
    // "No such stream" came from a server that is there.
    RetryStream(player, notFound);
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
    if (player.up || player.resuming) {
        ProbeStreamServer(player, [this](Stream& s, bool reachable) {
            OnPlayerEnded(static_cast<Player&>(s), reachable);
        });
        return;
    }
    OnPlayerEnded(player, false);
}

void ZegoMediaEngine::OnPlayerEnded(Player& player, bool reachable)
{
    if ((player.up || player.resuming) && reachable) {
        SourceEnded(player, 0);
        return;
    }
    if (player.resuming) {
        player.resuming = false;
        player.up = true; // still reported as playing: told that it is asked for again
    }
    RetryStream(player, false);
}

// Still reported as playing: its publisher is away for a while, or stopped,
// which its room tells by the publisher's microphone (and ends the play).
void ZegoMediaEngine::SourceEnded(Player& player, int waitMs)
{
    player.up = false;
    player.resuming = true;
    waitMs = std::max(waitMs, SourceLookWaitMs(player, false));
    if (waitMs > 0)
        player.retry.start(waitMs);
    else
        StartPlayerPipeline(player);
}

// Every kSourceLookMs while it was away for under sourceAwayLongMs, then on
// a growing wait: a publisher away for minutes is not asked for twice a
// second for ever. `shortLook`: the wait while it was away briefly, else none.
int ZegoMediaEngine::SourceLookWaitMs(Player& player, bool shortLook)
{
    const auto now = std::chrono::steady_clock::now();
    if (!player.away) {
        player.away = true;
        player.awaySince = now;
        player.longLooks = 0;
    }
    if (now - player.awaySince < std::chrono::milliseconds(timings_.sourceAwayLongMs))
        return shortLook ? timings_.sourceLookMs : 0;
    return Backoff(player.longLooks, 2 * timings_.sourceLookMs, timings_.sourceLookMaxMs);
}

void ZegoMediaEngine::EndPlayer(const std::string& streamId, int errorCode)
{
    auto it = players_.find(streamId);
    if (it == players_.end())
        return;
    ForgetUnusedServers(it->second->roomId);
    players_.erase(it);
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        frames_.erase(streamId);
    }
    NotifyStreamState(false, streamId, StreamState::Stopped, errorCode);
}

void ZegoMediaEngine::StopPlaying(const std::string& streamId)
{
    EndPlayer(streamId, 0);
}

