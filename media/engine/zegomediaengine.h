#pragma once
// ZegoMediaEngine: our media engine. Captures the camera and microphone (or
// the test pattern and tone), publishes them to an RTMP address, plays
// streams from RTMP addresses, and keeps the rooms a user is logged into with
// their tokens. Every call is made on the thread that created the engine;
// handlers and the render callback are called there too, through queued
// calls, never inside a call. One engine per process sits behind the flat
// calls of zegoexpress.h; tests may create more.

#include "media/engine/capturedevices.h"
#include "media/engine/mediadevices.h"
#include "media/engine/mediatoken.h"
#include "media/engine/speakerdevice.h"
#include "media/engine/zegoexpresshandler.h"
#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class HeldConnections;
class MediaPipeline;
class QTimer;
class PublishFeed;
struct SoundFlow;

class ZegoMediaEngine : public QObject {
    Q_OBJECT
public:
    explicit ZegoMediaEngine(const ZegoEngineProfile& profile, bool realDevices = true);
    // With a device list read before (on any thread); the engine takes its entries.
    ZegoMediaEngine(const ZegoEngineProfile& profile, MediaDevices& devices);
    ~ZegoMediaEngine() override; // uninit

    unsigned int AppId() const { return appId_; }
    void SetEventHandler(std::shared_ptr<IZegoEventHandler> handler) { handler_ = std::move(handler); }
    void SetApiCalledHandler(std::shared_ptr<IZegoApiCalledEventHandler> handler) { apiHandler_ = std::move(handler); }
    void SetCustomRenderCallback(ZegoCustomRenderCallback callback) { render_ = std::move(callback); }
    // Stops every pipeline and timer; no handler or render call follows.
    void Uninit();

    // Configuration, read when a pipeline starts.
    void SetVideoConfig(const ZegoVideoConfig& config) { video_ = config; }
    void SetAudioConfig(const ZegoAudioConfig& config) { audio_ = config; }

    // Devices.
    std::vector<ZegoDeviceInfo> VideoDevices() const { return devices_.List(MediaDeviceKind::Camera); }
    std::vector<ZegoDeviceInfo> AudioDevices(ZegoAudioDeviceType type) const;
    void UseVideoDevice(const std::string& deviceId);
    void UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId);
    // Off: the camera is let go, the preview gets no frames and a publish
    // goes on with black pictures, so its viewers keep a playable stream.
    void EnableCamera(bool enable);
    void MuteMicrophone(bool mute);
    bool MicrophoneMuted() const { return micMuted_; }

    // Local preview: own frames reach the render callback with an empty stream id.
    void StartPreview();
    void StopPreview();

    // Rooms. Tokens expire by the server's clock: the chat server's Unix
    // seconds now, when known; the local clock until then.
    void SetServerTime(int64_t serverSeconds);
    int LoginRoom(const std::string& roomId, const ZegoUser& user, const ZegoRoomConfig& config);
    int LogoutRoom(const std::string& roomId);
    int RenewToken(const std::string& roomId, const std::string& token);
    // Logged in with a token that has not run out.
    bool IsLoggedIn(const std::string& roomId) const;
    // Whether the room last found each media server that its streams name
    // there (true until a stream of it lost its server; a server that no
    // stream of the room names any more is forgotten).
    bool MediaServerUp(const std::string& roomId) const;

    // Publishing (one main channel) and playing.
    void EnablePublishDirectToCdn(bool enable, const std::string& url);
    int StartPublishing(const std::string& streamId);
    void StopPublishing();
    int StartPlaying(const std::string& streamId, const std::string& url, const std::string& roomId);
    void StopPlaying(const std::string& streamId);
    void EnableRemoteRender(bool enable, const std::string& streamId);
    // The size the frames of a played stream (empty id: the own preview)
    // reach the render callback at, scaled on the streaming thread; empty
    // for the stream's own size. A played stream takes it without
    // restarting; it lasts as long as the play.
    void SetRenderSize(const std::string& streamId, int width, int height);
    // The view shows the picture of a played stream last rendered: the time
    // since its hand-over is the screen's lag, by which its pictures are let
    // go earlier to be seen with their sound.
    void PictureShown(const std::string& streamId);
    void MutePlayStreamAudio(const std::string& streamId, bool mute);
    void SetAllPlayVolume(int volume);
    void MuteAllPlayAudio(bool mute);

    // Spectrum and sound level reports, every `intervalMs`.
    void StartSpectrumMonitor(int intervalMs);
    void StopSpectrumMonitor();
    void StartSoundLevelMonitor(int intervalMs);
    void StopSoundLevelMonitor();

    // Any thread, before the first play: builds and drops a play pipeline,
    // so that the first one a stream needs finds its elements loaded.
    static void PreparePlayElements();

    // For tests: running pipelines of this engine; a device made from a
    // GStreamer description (a camera that cannot open, say).
    int PipelineCount() const;
    void AddDeviceForTest(MediaDeviceKind kind, const ZegoDeviceInfo& info, const std::string& description);
    // For tests: capture pipelines built so far, tries of a failed device
    // (of either device, or of one), and a device's state.
    unsigned CaptureBuilds() const { return captureSerial_; }
    int DeviceTries() const;
    int DeviceTries(MediaDeviceKind kind) const;
    CaptureDevices::State DeviceStateForTest(MediaDeviceKind kind) const;
    SpeakerDevice::State SpeakerStateForTest() const { return speaker_->StateOf(); }
    bool DeviceInLongWaitForTest(MediaDeviceKind kind) const { return captureDevices_->InLongWait(kind); }

    // A stream is tried again after kRetryDelayMs, the interval doubling on
    // each failure up to kStreamRetryMaxMs; while its room has the server it
    // never gives up. Each try builds a pipeline: a stream that is not there
    // is asked for at this gentle rate once the quick tries of its start are
    // over, and still picked up within a few seconds when it comes (its
    // microphone message asks for it again at once). A room whose media
    // server went away looks for it after kServerProbeFirstMs, doubling up to
    // kServerProbeMaxMs, and its streams wait for it. A look is one connect:
    // kept this short however long the server was away, so that video is
    // back soon after the server is.
    static constexpr int kRetryDelayMs = 1000;
    static constexpr int kStreamRetryMaxMs = 5000;
    static constexpr int kServerProbeFirstMs = 250;
    static constexpr int kServerProbeMaxMs = 1000;
    // A stream whose own connection shows nothing for kQuietMs is on a link
    // gone quiet: a play whose source passes nothing on while nothing after
    // it holds it up (longer than a key-frame interval and a delivering
    // link's jitter; before its first picture, once connected,
    // kFirstQuietMs), a publish that the server took whose data in flight its
    // connection's TCP acknowledges nothing of (where that cannot be read:
    // whose server acknowledges nothing of what it owes). Looked at every
    // kQuietCheckMs.
    // Its server is looked for at once; a look that gets no answer within
    // kQuietLookMs finds the link quiet, not only the stream: the server
    // counts as away and every stream on it, running or not, waits for it
    // and comes back with it. It is then looked for every kQuietProbeMs,
    // each look a fresh connect that may overlap the ones before: a quiet
    // link drops their connects, which TCP sends again only ever later, and
    // video is due back within a second of the link's return however long
    // it was quiet. A look that gets its answer finds only the stream's own
    // connection quiet: a publish is tried again, a play counts as a stream
    // whose source ended (kSourceLookMs). Such restarts of a stream that ran
    // are counted until it ran kSteadyRunMs, and each one in a row waits
    // longer (RestartDamping).
    static constexpr int kQuietMs = 3000;
    static constexpr int kQuietCheckMs = 500;
    static constexpr int kQuietLookMs = 2000;
    static constexpr int kQuietProbeMs = 500;
    // A stream not found at its start, or when its room resumes it (its
    // publisher being taken again meanwhile), is asked for again this soon,
    // this many times, before the usual delay.
    static constexpr int kQuickRetryMs = 200;
    static constexpr int kQuickRetries = 10;
    // For as long as those quick retries go on, a publish that the server
    // took sends a key frame this often, so that a viewer who joins then
    // waits no longer for its first picture (else a key frame a second).
    static constexpr int kStartKeyIntervalMs = 200;
    static constexpr int kStartKeyWindowMs = kQuickRetryMs * kQuickRetries;
    // A play whose stream was there and is gone from a server that answers
    // (its publisher's link dropped, or it stopped) keeps the stream and
    // looks for it every kSourceLookMs, so that it shows again within about
    // a second of the publish's return while it was away for under a minute,
    // and less often the longer it stays away (RetryTimings). A server
    // that keeps an idle stream takes such a play and sends nothing: it is
    // played again once it heard nothing for kSourceLookQuietMs (longer than
    // a key-frame interval of a publish that starts). Only its room ends it,
    // by its publisher's microphone message.
    static constexpr int kSourceLookMs = 500;
    static constexpr int kSourceLookQuietMs = 1500;
    // A publish's sound encoder hands each AAC frame over as soon as its last
    // sample came in (libav's looks at one frame more, holding each picture
    // a frame longer for the sound up to its moment), and its sound lies this
    // many samples after the stamps of its frames.
    static constexpr const char* kSoundEncoder = "voaacenc";
    static constexpr int kSoundEncoderDelaySamples = 576;
    // Plays whose sound reaches the chosen speaker, which plays.
    int PlaysHeardForTest() const;
    // The sound a play holds queued before its speaker's own buffer, in ms,
    // by what its queues hold.
    int QueuedSoundMsForTest(const std::string& streamId) const;
    // The play's playout delay (see PlayoutClock), in ms; -1 when it has none.
    int PlayoutDelayMsForTest(const std::string& streamId) const;
    // The publish's sound is held this long once, on the thread that takes
    // it from the capture towards its encoder, as a busy machine holds a thread.
    void HoldPublishSoundForTest(int ms) { publishSoundHold_->store(ms); }
    // Past this the speaker's queue lets go of its oldest as the sound comes
    // (a speaker that stopped taking sound, before it is found stalled).
    static constexpr int kSoundQueueMaxMs = 1000;
    // The samples of a coded sound frame (AAC), for what a play's decoding queue holds.
    static constexpr int kAacFrameSamples = 1024;
    // Before its first picture a play's connection may lie silent while its
    // server holds the stream back until a key frame (one every 2 s at the
    // most): only a silence this long counts then.
    static constexpr int kFirstQuietMs = kQuietMs + 2000;
    // Quiet restarts of a stream that ran are counted until it ran this long;
    // each one in a row waits longer before the stream is tried again, so
    // that a cause that comes back does not restart it every few seconds.
    static constexpr int kSteadyRunMs = 30000;
    // Publish and play quality and the network quality are reported this often.
    static constexpr int kQualityIntervalMs = 2000;
    // The token warning comes this many seconds before expiry.
    static constexpr int kTokenWarnSeconds = 30;
    // The engine's shutdown waits this long for pipelines it let go while
    // their start still waited on a device, then leaves them to end on their
    // own threads.
    static constexpr int kShutdownWaitMs = 2000;
    // The waits of a failed camera or microphone (see CaptureDevices); tests shorten them.
    using DeviceTimings = CaptureDevices::Timings;
    void SetDeviceTimingsForTest(const DeviceTimings& timings);
    // A publish the server took before and now refuses (a server there that
    // does not take it: a publish check that says no, an authorisation that
    // lapsed, the name held by another publisher) is tried again every
    // `refusedFirstMs` for `refusedSteadyMs` (a restart or a stalled check
    // takes seconds, and is taken again within about a second of its end),
    // then on a wait that doubles up to `refusedMaxMs`. Each refusal is
    // reported as REQUESTING with ZEGO_ERROR_CODE_PUBLISHER_REFUSED, each
    // next try taking the address last handed to EnablePublishDirectToCdn.
    // Refused for `refusedBoundMs` (counted from the last reset of a
    // connection held to that server, when later, and never while one still
    // waits for it), it ends as refused. A publish taken and dropped at once
    // (within kStablePublishMs) is damped like a quiet restart, its waits
    // growing to `refusedMaxMs`; one that follows such a drop is said
    // PUBLISHING only once it stayed up kStablePublishMs.
    // A play whose stream was there and is gone looks for it every
    // `sourceLookMs` for `sourceAwayLongMs`, then on a wait that doubles from
    // twice that up to `sourceLookMaxMs`: short enough that a publisher back
    // after however long is seen within about 10 s (a look and a play's
    // start on top of the wait), long enough that a room of thousands of
    // viewers asks for an absent stream a few hundred times a second at most.
    struct RetryTimings {
        int refusedFirstMs = kRetryDelayMs;
        int refusedSteadyMs = 20000;
        int refusedMaxMs = 30000;
        int refusedBoundMs = 120000;
        int sourceLookMs = kSourceLookMs;
        int sourceAwayLongMs = 60000;
        int sourceLookMaxMs = 8000;
    };
    static constexpr int kStablePublishMs = 3000;
    void SetRetryTimingsForTest(const RetryTimings& timings) { timings_ = timings; }
    // For tests: whether a connection to the server `key` ("host:port") is held.
    bool HoldsConnectionForTest(const std::string& key) const;

protected:
    bool event(QEvent* event) override; // runs the calls Post queued

private:
    struct Room;
    struct MediaServer;
    struct Stream;
    struct Publisher;
    struct Player;
    struct FrameSlot;

    // Runs `fn` later on the engine's thread unless the engine was uninitialised meanwhile.
    void Post(std::function<void()> fn);
    void Notify(std::function<void(IZegoEventHandler&)> fn);
    void DeliverFrame(const std::string& streamId, const QImage& frame, gint64 handedOverUs = 0);

    // Capture pipeline: runs while the preview or a publisher needs it. Its
    // devices, their failures and tries are CaptureDevices'.
    bool CaptureNeeded() const;
    void UpdateCapture();
    std::string DeviceBranch(MediaDeviceKind kind) const;
    // The capture pipeline of `description`, its frames and errors reaching this engine.
    std::unique_ptr<MediaPipeline> CreateCapture(const std::string& description, unsigned serial);
    // The capture failed in neither device: it is built again later.
    void CaptureFailed();
    void OnCapturedVideo(const QImage& frame, GstClockTime pts);
    void OnCapturedAudio(GstSample* sample);

    // Rooms and tokens (zegomediaengine_rooms.cpp).
    int64_t ServerNowMs() const;
    void ArmTokenTimers(const std::string& roomId);
    void OnTokenExpired(const std::string& roomId);
    void EndRoomStreams(const std::string& roomId, int errorCode);
    std::string RoomOfStream(const std::string& streamId) const;
    // The room's own state: a stream runs only while its room is logged in,
    // its token is valid and the stream's media server is there.
    bool StreamMayRun(const Stream& stream) const;
    // A stream failed: its room looks whether the stream's server is there.
    void CheckStreamServer(const Stream& stream);
    // The room's record of the stream's server, made when missing; null
    // when the room is gone.
    MediaServer* StreamServer(const Stream& stream);
    void ProbeRoomServer(const std::string& roomId, const std::string& key);
    void OnRoomProbe(const std::string& roomId, const std::string& key, unsigned probe, bool reached);
    // Tells the handler when the room starts or stops waiting for a server
    // (RECONNECTING, RECONNECTED), while its token is valid.
    void ReportRoomServers(const std::string& roomId);
    // A stream of the room ended or was replaced: once the call is done, the
    // servers that no stream of the room names any more are forgotten.
    void ForgetUnusedServers(const std::string& roomId);
    std::vector<Stream*> RoomStreams(const std::string& roomId, const std::string& key);
    // Restarts every stream of the room (on server `key`, when given) that waits for it.
    void ResumeRoomStreams(const std::string& roomId, const std::string& key = std::string());
    // Stops the pipelines of the room's streams, which then wait for the room.
    void HoldRoomStreams(const std::string& roomId);
    // The room's server `key` counts as away (found so by a look, or over a
    // link gone quiet): its streams wait for it and it is looked for.
    void ServerAway(const std::string& roomId, const std::string& key, bool quiet);
    // The next attempt of a stream that failed while its room may run it.
    void ScheduleStreamRetry(QTimer& timer, int& attempts);
    void ChooseFirstDevices();

    // Streams, publish and play alike (zegomediaengine_streams.cpp): one
    // retry-and-resume logic over the state of the stream's room.
    enum class StreamState { Stopped, Requesting, Running };
    void NotifyStreamState(bool publish, const std::string& streamId, StreamState state, int errorCode = 0);
    Stream* FindStream(bool publish, const std::string& streamId);
    // Before its first start: its retry timer starts it again while its room may run it.
    void SetUpStream(Stream& stream);
    void StartStreamPipeline(Stream& stream);
    void StopStreamPipeline(Stream& stream);
    // Its pipeline ended: asks whether its server is there (no answer within
    // `limitMs`, when given, counts as none), then calls `then` unless the
    // stream was restarted or stopped meanwhile.
    void ProbeStreamServer(Stream& stream, std::function<void(Stream&, bool reachable)> then, int limitMs = 0);
    // Its pipeline ended with the server there or not: waits, and is tried
    // again while its room may run it.
    // `waitMs`, when given, is the wait before its next try.
    void RetryStream(Stream& stream, bool reachable, int waitMs = -1);
    void HoldStream(Stream& stream);
    void ResumeStream(Stream& stream);

    // A link gone quiet (zegomediaengine_quiet.cpp): what a running stream's
    // connection shows, looked at by its own timer.
    void CheckQuiet(Stream& stream);
    void OnStreamQuiet(Stream& stream);
    void OnQuietLook(Stream& stream, bool reachable);
    // The stream's server counts as away at once, as over a quiet link.
    void ServerWentQuiet(const Stream& stream);
    // The connection of a publish dropped on a quiet link is held, once, by
    // the registry of held connections until its server answered again.
    void HoldPublishConnection(Publisher& pub);
    // The stream's server answered: a connection held to it is reset now.
    void ServerAnswered(const Stream& stream);

    // Publishing (zegomediaengine_publisher.cpp).
    void StartPublisherPipeline();
    void StopPublisherPipeline();
    // Fills in what the capture left out of the running publish.
    void EndPublisher(int errorCode);
    void OnPublisherError(unsigned serial);
    void OnPublisherConnected(unsigned serial);
    void OnPublisherDropped(Publisher& pub, bool reachable, bool taken);
    // A server there did not take a publish it took before: tried again, or
    // ended once refused for the bound.
    void PublishRefused(Publisher& pub);
    // Says PUBLISHING, once per take.
    void SayPublishing(Publisher& pub);
    // A publish that the server had taken dropped, or went quiet.
    void WorkingPublishDropped(Publisher& pub);

    // Playing (zegomediaengine_player.cpp).
    void StartPlayerPipeline(Player& player);
    void WatchPlayerTracks(Player& player);
    void EndPlayer(const std::string& streamId, int errorCode);
    void OnPlayerError(const std::string& streamId, unsigned serial, bool notFound);
    void OnPlayerEos(const std::string& streamId, unsigned serial);
    void OnPlayerEnded(Player& player, bool reachable);
    // Its stream was there and is gone from a server that answers: it is
    // played again after `waitMs` and looked for until it is back.
    void SourceEnded(Player& player, int waitMs);
    // The wait before the next look for a stream that was there and is gone.
    int SourceLookWaitMs(Player& player, bool shortLook = true);
    void OnPlayerFrame(const std::string& streamId, unsigned serial);
    void ApplyPlayerAudio(Player& player);
    void ApplyRenderSize(Player& player);
    void OnPlayerTrack(const std::string& streamId, unsigned serial, bool video, ZegoRemoteDeviceState state);
    void OnPlayerVideoSize(const std::string& streamId, unsigned serial, int width, int height);

    // A play's speaker (zegomediaengine_speaker.cpp).
    void SetUpSpeaker();
    bool PlaysThroughSpeaker() const;
    void ChooseSpeaker(const std::string& deviceId);
    // The plays without a speaker take the chosen one, which plays.
    void MoveWaitingPlays();
    // A new element of the chosen speaker, the caller's, null when it cannot
    // be made; `ready` tells when its open may begin, `flow` what its queue tells.
    GstElement* NewSpeakerElement(std::function<bool()>* ready, std::shared_ptr<SoundFlow> flow);
    // Whether an element of the speaker is in its open, or let go and not yet closed.
    bool SpeakerHeld();
    // Adds the chosen speaker to the play, opened apart from its start.
    void AddSpeaker(Player& player);
    // True when `element` was the play's speaker, which the play then leaves.
    bool SpeakerFailed(const std::string& streamId, unsigned serial, const std::string& element);
    // The play goes on without its speaker, its picture undisturbed, and the
    // speaker counts as failed (`hanging`: its element has not returned).
    void LeaveSpeaker(Player& player, bool hanging);
    // The plays' speakers that stopped taking sound are left.
    void LookAtSpeakers();
    void TrySpeaker(unsigned serial);
    void SaySpeakerFailed();
    void ReportQuality();

    unsigned int appId_ = 0;
    QThread* thread_ = nullptr;
    std::atomic<unsigned> epoch_{0};
    bool alive_ = true;
    std::shared_ptr<IZegoEventHandler> handler_;
    std::shared_ptr<IZegoApiCalledEventHandler> apiHandler_;
    ZegoCustomRenderCallback render_;
    ZegoVideoConfig video_;
    ZegoAudioConfig audio_;
    MediaDevices devices_;
    std::string speakerId_;
    DeviceOpens speakerOpens_; // speaker elements alive, in plays or let go
    SpeakerDevice* speaker_ = nullptr; // a child
    std::unique_ptr<MediaPipeline> speakerTry_; // the speaker's try under way
    std::atomic<bool> cameraOn_{true}; // the capture's, for its threads: CaptureDevices knows the camera's switch
    std::atomic<bool> drawPattern_{true}; // the synthetic camera draws the test pattern
    CaptureDevices* captureDevices_ = nullptr; // a child
    unsigned captureSerial_ = 0;
    bool micMuted_ = false;
    std::atomic<bool> previewOn_{false};
    int spectrumMs_ = 0;
    int levelMs_ = 0;
    int playVolume_ = 100;
    bool allPlayMuted_ = false;
    std::string ownUserName_; // guarded by targetsMutex_: the capture thread draws them
    uint32_t ownUserId_ = 0;
    int frameNo_ = 0;
    unsigned serial_ = 0;
    int64_t serverClockOffsetMs_ = 0; // the server's clock less the local one

    QTimer* quality_ = nullptr;

    std::unique_ptr<MediaPipeline> capture_;
    // The publish the capture threads feed; guarded because those threads read it.
    std::mutex targetsMutex_;
    std::shared_ptr<PublishFeed> target_;
    std::shared_ptr<std::atomic<int>> publishSoundHold_ = std::make_shared<std::atomic<int>>(0);

    std::map<std::string, std::unique_ptr<Room>> rooms_;
    HeldConnections* held_ = nullptr; // a child
    RetryTimings timings_;
    std::string publishUrl_;
    std::unique_ptr<Publisher> publisher_;
    std::map<std::string, std::unique_ptr<Player>> players_;

    std::mutex framesMutex_;
    std::map<std::string, std::shared_ptr<FrameSlot>> frames_;
    int previewWidth_ = 0, previewHeight_ = 0; // guarded by framesMutex_
};
