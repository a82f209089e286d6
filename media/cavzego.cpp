// The media bridge: engine creation and teardown, devices, mute and volume,
// the camera test and the local preview, and the binding of engine events.

#include "media/cavzego.h"

#include "connection/zegotoken.h"
#include "media/cavzego_p.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

using cavzego::Escaped;
using cavzego::Log;

namespace {

// Without an application object there is no other thread to hand work to, so any thread counts as
// the right one and the callers go on directly.
bool OnAppThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// The static's initialiser runs once, even when two threads make the first call together, so the
// token callback is registered once. A bridge first asked for on another thread is moved to the
// application's thread, because its queued calls and timers run in the thread it belongs to.
CAVZego* CAVZego::GetInstance()
{
    static CAVZego* instance = [] {
        auto* bridge = new CAVZego;
        if (QCoreApplication* app = QCoreApplication::instance())
            if (bridge->thread() != app->thread())
                bridge->moveToThread(app->thread());
        SetZegoTokenReadyCallback([bridge] { bridge->OnServerTokenReady(); });
        return bridge;
    }();
    return instance;
}

// api_ is set before flatApi_ is constructed, which is fine because only the address is taken
// here.
CAVZego::CAVZego(QObject* parent) : QObject(parent), api_(&flatApi_) {}

// Only the pointer changes: the engine flags and device lists stay, so a swap while an engine runs
// would send that engine's teardown to the new object.
void CAVZego::SetEngineApi(IZegoExpressApi* api)
{
    api_ = api ? api : &flatApi_;
}

// The positions are read when the engine is created; a running engine keeps its devices. They are
// not checked here, and one outside its list selects no device then.
void CAVZego::SetDevicePositions(int camera, int microphone, int speaker)
{
    cameraIndex = camera;
    microphoneIndex = microphone;
    speakerIndex = speaker;
}

// A call from another thread blocks until the application's thread has done the work, which is why
// the lambda may write to the local by reference. The application's thread must not be waiting for
// the caller meanwhile, or neither goes on.
bool CAVZego::Init()
{
    if (!OnAppThread()) {
        bool ok = false;
        QMetaObject::invokeMethod(this, [this, &ok] { ok = InitOnThisThread(); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    return InitOnThisThread();
}

// Ends in one of four ways: nothing to do, waiting for a token, an immediate Init when the engine
// is already prepared, or a worker thread whose end is reported to OnEnginePrepared.
void CAVZego::StartEngine()
{
    if (!OnAppThread()) {
        QMetaObject::invokeMethod(this, [this] { StartEngine(); }, Qt::QueuedConnection);
        return;
    }
    // IsStarting stays true until the worker is joined, even after its function has returned. This
    // check also protects the assignment to preparer_ below: assigning to a joinable std::thread
    // ends the program.
    if ((initialised_ && engine_) || IsStarting())
        return;
    if (GetZegoAppId() == 0 || !HasZegoToken()) {
        Log()->LogInfo("%s the engine starts when the media token comes", "CAVZego::StartEngine");
        return;
    }
    if (api_->EnginePrepared()) {
        Init();
        return;
    }
    // The worker gets its own copy of the pointer, so it does not read the member while the
    // application's thread may set it.
    IZegoExpressApi* api = api_;
    // A program that ends before the start is over (a login refused at once)
    // must wait for it: its thread loads the media framework's plugins, which
    // the end's library teardown must not meet.
    ShutdownAtQuit();
    // The worker only prepares. Creating the engine is posted back to the bridge's thread, where
    // Init joins this worker before it goes on.
    preparer_ = std::thread([this, api] {
        api->PrepareEngine();
        QMetaObject::invokeMethod(this, [this] { OnEnginePrepared(); }, Qt::QueuedConnection);
    });
}

// Both the start and the engine's creation call this, and the flag keeps it to one connection.
// Without an application the flag stays clear, so a later call can still connect.
void CAVZego::ShutdownAtQuit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || aboutToQuitConnected_)
        return;
    connect(app, &QCoreApplication::aboutToQuit, this, &CAVZego::Shutdown);
    aboutToQuitConnected_ = true;
}

// Also runs when a direct Init overtook the start; Init then finds the engine running and returns
// true. The waiting logins are run only once an engine exists.
void CAVZego::OnEnginePrepared()
{
    if (!Init()) { // joins the start's thread, unless an Init already did
        Log()->Log(LogLevel::Error, "%s initialize after the engine start failed", "CAVZego::StartEngine");
        return;
    }
    RunPendingLogins();
}

// Creates and configures the engine on the calling thread, which Init makes the application's. A
// missing app id or token, or a refused creation, returns before any flag is set, so a later call
// tries again from the beginning.
bool CAVZego::InitOnThisThread()
{
    if (IsStarting())
        preparer_.join(); // the engine takes what the start read

    // Counts attempts, including those that fail or find the engine already running.
    ++initCount_;
    if (initialised_ && engine_)
        return true;
    const uint32_t appId = GetZegoAppId();
    if (appId == 0) {
        Log()->Log(LogLevel::Error, "%s zego appid from server token response is empty", "CAVZego::Init");
        return false;
    }
    if (!HasZegoToken()) {
        Log()->Log(LogLevel::Error, "%s zego token from server is empty", "CAVZego::Init");
        return false;
    }
    ZegoEngineProfile profile;
    profile.appID = appId;
    profile.scenario = ZEGO_SCENARIO_GENERAL;
    if (!api_->CreateEngine(profile)) {
        Log()->Log(LogLevel::Error, "%s create zego engine failed appid:%u", "CAVZego::Init", appId);
        return false;
    }
    // Set right after creation because BindEventHandler refuses to work without it. initialised_
    // follows only at the end, when the configuration is complete.
    engine_ = true;
    ShutdownAtQuit();
    ZegoVideoConfig video; // 320x240 at 15 fps, 300 kbit/s, a key frame every 2 s
    api_->SetVideoConfig(video);
    ZegoAudioConfig audio;
    audio.bitrate = 48000;
    audio.channel = 2;
    audio.codecID = 1;
    api_->SetAudioConfig(audio);
    api_->EnableAudioProcessing(true, true, false);
    BindEventHandler();
    api_->SetCustomRenderCallback([this](const std::string& streamId, QImage frame) {
        // The frame is ready to draw: the pixmap takes its pixels as they are.
        const QPixmap pixmap = QPixmap::fromImage(std::move(frame));
        // An empty stream id stands for the own camera, the same convention StartLocalPreview uses
        // when it binds its view.
        if (streamId.empty())
            emit NotifyCapturedVideoFrameData(pixmap);
        else
            emit NotifyRemoteVideoFrameData(streamId, pixmap);
    });
    // The lists must be read before the configured positions are looked up. With two cameras,
    // position 1 selects the second, while position 2 fails the range check and leaves the
    // engine's own choice.
    videoDevices_ = api_->VideoDevices();
    audioInputs_ = api_->AudioDevices(ZEGO_AUDIO_DEVICE_TYPE_INPUT);
    audioOutputs_ = api_->AudioDevices(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT);
    // The configured camera too: a capture prepared before the publish opens it, not the first.
    if (cameraIndex >= 0 && cameraIndex < int(videoDevices_.size()))
        api_->UseVideoDevice(videoDevices_[size_t(cameraIndex)].deviceID);
    if (microphoneIndex >= 0 && microphoneIndex < int(audioInputs_.size()))
        api_->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, audioInputs_[size_t(microphoneIndex)].deviceID);
    if (speakerIndex >= 0 && speakerIndex < int(audioOutputs_.size()))
        api_->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, audioOutputs_[size_t(speakerIndex)].deviceID);
    api_->StartSpectrumMonitor(100);
    engineAppId_ = appId;
    initialised_ = true;
    Log()->LogInfo("%s zego token-only engine initialized appid:%u video_devices:%u", "CAVZego::Init", appId,
                   unsigned(videoDevices_.size()));
    return true;
}

// Makes a fresh event object for each engine and routes its signals to the bridge's handlers.
// Needs engine_ to be set already.
void CAVZego::BindEventHandler()
{
    if (!engine_) {
        Log()->Log(LogLevel::Error, "%s zego engine is null", "CAVZego::BindEventHandler");
        return;
    }
    events_ = std::make_shared<ZegoEventHandlerWithLogger>();
    ZegoEventHandlerWithLogger* e = events_.get();
    connect(e, &ZegoEventHandlerWithLogger::sigPrintLogToView, this,
            [](const QString& line) { Log()->LogInfo("ZEGO %s", Escaped(line.toStdString()).c_str()); });
    connect(e, &ZegoEventHandlerQt::sigRoomStateChanged, this, &CAVZego::onRoomStateChanged);
    connect(e, &ZegoEventHandlerQt::sigApiCalledResult, this, &CAVZego::onApiCalledResult);
    connect(e, &ZegoEventHandlerQt::sigRoomTokenWillExpire, this, &CAVZego::onRoomTokenWillExpire);
    connect(e, &ZegoEventHandlerQt::sigPublisherStateUpdate, this, &CAVZego::onPublisherStateUpdate);
    connect(e, &ZegoEventHandlerQt::sigPlayerStateUpdate, this, &CAVZego::onPlayerStateUpdate);
    connect(e, &ZegoEventHandlerQt::sigRoomStreamUpdate, this, &CAVZego::onRoomStreamUpdate);
    // The event names no stream, so the own stream id is read when it arrives, not when the
    // connection is made. The numbers start at 0 for an id that cannot be parsed.
    connect(e, &ZegoEventHandlerQt::sigPublisherCapturedVideoFirstFrame, this, [this](ZegoPublishChannel channel) {
        int r = 0, u = 0, m = 0;
        ParseStreamId(ownStreamId_, &r, &u, &m);
        Log()->LogInfo("[VIDEO_TRACE] event=LOCAL_VIDEO_FIRST_FRAME roomid:%d userid:%d micindex:%d stream:%s channel:%d",
                       r, u, m, Escaped(ownStreamId_).c_str(), int(channel));
    });
    // userid is the remote user taken from the stream id; local_userid is the user of this
    // program.
    connect(e, &ZegoEventHandlerQt::sigPlayerRecvVideoFirstFrame, this, [this](const std::string& id) {
        int r = 0, u = 0, m = 0;
        ParseStreamId(id, &r, &u, &m);
        Log()->LogInfo("[VIDEO_TRACE] event=REMOTE_VIDEO_FIRST_FRAME roomid:%d userid:%d local_userid:%d micindex:%d stream:%s",
                       r, u, ownUserId_, m, Escaped(id).c_str());
    });
    connect(e, &ZegoEventHandlerQt::sigPlayerRenderVideoFirstFrame, this, [this](const std::string& id) {
        int r = 0, u = 0, m = 0;
        ParseStreamId(id, &r, &u, &m);
        Log()->LogInfo("[VIDEO_TRACE] event=REMOTE_VIDEO_FIRST_RENDER roomid:%d userid:%d local_userid:%d micindex:%d stream:%s",
                       r, u, ownUserId_, m, Escaped(id).c_str());
    });
    // Logs the failure with and without its stream and passes only the device type on. No stream
    // is ended here.
    connect(e, &ZegoEventHandlerQt::sigLocalDeviceExceptionOccurred, this,
            [this](int type, int deviceType, const std::string& device) {
                int r = 0, u = 0, m = 0;
                ParseStreamId(ownStreamId_, &r, &u, &m);
                Log()->Log(LogLevel::Error,
                           "[VIDEO_TRACE] event=LOCAL_DEVICE_EXCEPTION roomid:%d userid:%d micindex:%d stream:%s exception:%d device_type:%d device:%s",
                           r, u, m, Escaped(ownStreamId_).c_str(), type, deviceType, Escaped(device).c_str());
                Log()->Log(LogLevel::Error, "zego local device exception type:%d device_type:%d device:%s", type,
                           deviceType, Escaped(device).c_str());
                emit NotifyLocalDeviceFailed(deviceType);
            });
    connect(e, &ZegoEventHandlerQt::sigCapturedAudioSpectrumUpdate, this, &CAVZego::onCapturedAudioSpectrumUpdate);
    connect(e, &ZegoEventHandlerQt::sigRemoteAudioSpectrumUpdate, this, &CAVZego::onRemoteAudioSpectrumUpdate);
    // Handed over only after every signal is connected, so that no event finds a handler missing.
    // The engine interface gets the same shared object for both roles.
    api_->SetEventHandler(events_);
    api_->SetApiCalledHandler(events_);
}

// Takes everything down in a fixed order: the starting worker, the callbacks, the bridge's tables,
// the capture, then the engine itself. A second call finds engine_ false and only resets flags.
// Mute and volume settings are kept.
void CAVZego::Shutdown()
{
    if (!OnAppThread()) {
        QMetaObject::invokeMethod(this, [this] { Shutdown(); }, Qt::BlockingQueuedConnection);
        return;
    }
    if (IsStarting())
        preparer_.join(); // no thread of the bridge outlives the application
    // Cleared before the engine check, so a timer still pending from PrepareLocalCapture finds
    // nothing to stop.
    capturePrepared_ = false;
    if (!engine_) {
        initialised_ = false;
        return;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=ENGINE_SHUTDOWN_BEGIN userid:%d engine:%p", ownUserId_,
                   static_cast<void*>(api_));
    // The callbacks are detached before the event object and the tables go, so that the engine
    // does not report into state being cleared.
    api_->SetEventHandler(nullptr);
    api_->SetApiCalledHandler(nullptr);
    api_->SetCustomRenderCallback(nullptr);
    events_.reset();
    {
        // Each table group is cleared under its own mutex in its own block. No two are held
        // together here, so this adds no locking order to respect.
        std::lock_guard<std::mutex> lock(streamMutex_);
        streams_.clear();
        failedPublish_.clear();
        refusedPublish_.clear();
        failedPlay_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        pendingPush_.clear();
        pendingPull_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        auth_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        renewRequested_.clear();
        renewCallPending_.clear();
        renewGeneration_.clear();
    }
    // Monitor and preview are stopped while the engine still exists; both calls must come before
    // DestroyEngine.
    api_->StopSpectrumMonitor();
    api_->StopPreview();
    ownStreamId_.clear();
    previewRunning_ = false;
    previewRunningView_ = nullptr;
    previewView_ = nullptr;
    api_->DestroyEngine();
    engine_ = false;
    engineAppId_ = 0;
    initialised_ = false;
    Log()->LogInfo("[VIDEO_TRACE] event=ENGINE_SHUTDOWN_DONE userid:%d", ownUserId_);
}

// Reads the devices afresh and may create the engine to do so. Returns 0 with an empty list for an
// unknown kind or when the engine cannot be created, so 0 does not prove that no device is
// attached.
int CAVZego::getDeviceList(std::vector<ZegoDeviceInfo>& list, int kind)
{
    list.clear();
    if (kind < 0 || kind > 2)
        return 0;
    if (!initialised_ && !Init())
        return 0;
    // A reference, so the assignment below renews the bridge's own list as well: kind 2 refreshes
    // audioOutputs_, and the caller gets a copy of it.
    std::vector<ZegoDeviceInfo>& kept = kind == 0 ? videoDevices_ : kind == 1 ? audioInputs_ : audioOutputs_;
    kept = kind == 0 ? api_->VideoDevices()
                     : api_->AudioDevices(kind == 1 ? ZEGO_AUDIO_DEVICE_TYPE_INPUT : ZEGO_AUDIO_DEVICE_TYPE_OUTPUT);
    list = kept;
    return int(list.size());
}

void CAVZego::SetMicrophoneMuted(bool muted)
{
    MuteMicrophone(muted);
}

// The state is kept and announced even without an engine, so that the controls showing it agree.
// The signal is also sent when nothing changed, so a listener must not answer it by calling this
// again.
void CAVZego::MuteMicrophone(bool muted)
{
    micMuted_ = muted;
    if (engine_)
        api_->MuteMicrophone(muted);
    emit NotifyMicrophoneMuted(muted);
}

// Nothing is remembered here: without an engine the request is dropped.
void CAVZego::MutePlayStreamAudio(std::string streamID, bool mute)
{
    if (engine_)
        api_->MutePlayStreamAudio(streamID, mute);
}

// Kept even without an engine, so AllPlayVolume reports the last request. The value is passed on
// without a range check.
void CAVZego::SetAllPlayVolume(int volume)
{
    playVolume_ = volume;
    if (engine_)
        api_->SetAllPlayVolume(volume);
}

void CAVZego::MuteAllPlayAudio(bool mute)
{
    playMuted_ = mute;
    if (engine_)
        api_->MuteAllPlayAudio(mute);
}

// Shows the chosen camera in the given view, creating the engine if needed. The test takes over
// the one local preview, so a preview already running is stopped and started again on the new
// device.
void CAVZego::zego_test(int deviceIndex, void* view)
{
    if ((!initialised_ || !engine_) && !Init()) {
        Log()->Log(LogLevel::Error, "%s zego is not initialized", "CAVZego::zego_test");
        return;
    }
    videoDevices_ = api_->VideoDevices();
    if (videoDevices_.empty()) {
        Log()->Log(LogLevel::Error, "%s no video capture device", "CAVZego::zego_test");
        return;
    }
    // The list was just read again, so an index from an older list may no longer fit: index 3 with
    // two cameras falls back to 0.
    if (deviceIndex < 0 || deviceIndex >= int(videoDevices_.size()))
        deviceIndex = 0;
    // The running flag must be cleared too: with an unchanged view, StartLocalPreview would
    // otherwise return at once and the new camera would not be started.
    if (previewRunning_) {
        api_->StopPreview();
        previewRunning_ = false;
        previewRunningView_ = nullptr;
    }
    api_->UseVideoDevice(videoDevices_[size_t(deviceIndex)].deviceID);
    api_->EnableCamera(true);
    api_->SetMirrorMode(ZEGO_VIDEO_MIRROR_MODE_NO_MIRROR);
    cameraTest_ = true;
    previewView_ = view;
    StartLocalPreview();
    Log()->LogInfo("%s start custom camera preview device_index:%d device:%s", "CAVZego::zego_test", deviceIndex,
                   Escaped(videoDevices_[size_t(deviceIndex)].deviceName).c_str());
}

// Does nothing unless a test is active, so it cannot stop a preview started for a published
// stream.
void CAVZego::zego_stop_test()
{
    if (!cameraTest_)
        return;
    cameraTest_ = false;
    Log()->LogInfo("%s camera test stopped preview_in_use:%d", "CAVZego::zego_stop_test", int(IsLocalPreviewInUse()));
    // The test flag is already cleared, so the preview now depends on the own streams alone.
    // StartLocalPreview returns at once if it still runs in the same view.
    if (IsLocalPreviewInUse()) {
        // The published stream keeps its preview; frames go on as NotifyCapturedVideoFrameData.
        StartLocalPreview();
        return;
    }
    if (engine_ && previewRunning_)
        api_->StopPreview();
    previewRunning_ = false;
    previewRunningView_ = nullptr;
    previewView_ = nullptr;
}

// Brings the preview in line with previewView_: already running there, nothing happens; running in
// another view, it is restarted; otherwise it is started. A null view is allowed, and frames still
// come out as signals.
void CAVZego::StartLocalPreview()
{
    if (!engine_)
        return;
    if (previewRunning_) {
        if (previewRunningView_ == previewView_)
            return;
        api_->StopPreview();
        previewRunning_ = false;
        previewRunningView_ = nullptr;
    }
    api_->EnableCamera(true);
    api_->StartPreview(previewView_); // a capture prepared for this goes on
    // The preview now owns the capture. With the flag left set, the timer's branch would still
    // treat it as an unused one.
    capturePrepared_ = false;
    BindRenderView(std::string(), previewView_);
    previewRunningView_ = previewView_;
    previewRunning_ = true;
    Log()->LogInfo("%s zego local preview started custom_render:1 native_view:%d", "CAVZego::StartLocalPreview",
                   previewView_ ? 1 : 0);
}

// Starts capturing without a view and leaves previewRunning_ false, so a later StartLocalPreview
// goes through and takes the capture over. A repeated request while one is prepared does not
// extend its time.
void CAVZego::PrepareLocalCapture(int keepMs)
{
    if (!engine_ || previewRunning_ || capturePrepared_)
        return;
    api_->EnableCamera(true);
    api_->StartPreview(nullptr);
    capturePrepared_ = true;
    // Ties the timer to this request. If request 1 is taken over and its preview ends, request 2
    // at 6 s gets serial 2; the first timer, firing at 10 s, carries 1 and leaves it alone instead
    // of ending it after 4 s.
    const unsigned serial = ++prepareSerial_;
    Log()->LogInfo("%s capture started for a microphone request", "CAVZego::PrepareLocalCapture");
    QTimer::singleShot(keepMs, this, [this, serial] {
        if (!capturePrepared_ || serial != prepareSerial_)
            return;
        capturePrepared_ = false;
        if (engine_ && !previewRunning_) {
            api_->StopPreview();
            Log()->LogInfo("%s unused capture stopped", "CAVZego::PrepareLocalCapture");
        }
    });
}

// Stops the preview only when neither the camera test nor an own stream needs it. previewView_ is
// kept, unlike after a camera test, so a later start uses the same view.
void CAVZego::StopLocalPreviewIfUnused()
{
    if (!engine_ || !previewRunning_ || cameraTest_ || IsLocalPreviewInUse())
        return;
    api_->StopPreview();
    previewRunning_ = false;
    previewRunningView_ = nullptr;
    Log()->LogInfo("%s zego local preview stopped", "CAVZego::StopLocalPreviewIfUnused");
}

// In use means that the stream table holds an entry of the own user. Takes streamMutex_ itself, so
// a caller must not hold it: the mutex is not recursive.
bool CAVZego::IsLocalPreviewInUse() const
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    for (const auto& entry : streams_)
        if (entry.second.userid == ownUserId_)
            return true;
    return false;
}

void CAVZego::onCapturedAudioSpectrumUpdate(ZegoAudioSpectrum audioSpectrum)
{
    emit NotifyCapturedAudioSpectrum(audioSpectrum);
}

// Splits the engine's combined report into one signal per stream; an empty report sends none.
void CAVZego::onRemoteAudioSpectrumUpdate(UnorderedMapWithStringZegoAudioSpectrum audioSpectrums)
{
    for (const auto& entry : audioSpectrums)
        emit NotifyRemoteAudioSpectrum(entry.first, entry.second);
}
