#include "media/engine/zegomediaengine_p.h"

#include "media/engine/testpattern.h"

#include "core/tsanhooks.h"


#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

ZegoMediaEngine::ZegoMediaEngine(const ZegoEngineProfile& profile, bool realDevices)
    : appId_(profile.appID), thread_(QThread::currentThread())
{
    EnsureGStreamer();
    devices_.Refresh(realDevices);
    ChooseFirstDevices();
}

ZegoMediaEngine::ZegoMediaEngine(const ZegoEngineProfile& profile, MediaDevices& devices)
    : appId_(profile.appID), thread_(QThread::currentThread())
{
    EnsureGStreamer();
    devices_.Swap(devices);
    ChooseFirstDevices();
}

void ZegoMediaEngine::ChooseFirstDevices()
{
    const auto first = [](const std::vector<ZegoDeviceInfo>& list) {
        return list.empty() ? std::string() : list.front().deviceID;
    };
    CaptureDevices::Owner owner;
    owner.post = [this](std::function<void()> fn) { Post(std::move(fn)); };
    owner.rebuild = [this] {
        capture_.reset();
        UpdateCapture();
    };
    owner.needed = [this] { return CaptureNeeded(); };
    owner.capture = [this] { return capture_ ? captureSerial_ : 0u; };
    owner.branch = [this](MediaDeviceKind kind) { return DeviceBranch(kind); };
    owner.failed = [this](MediaDeviceKind kind, const std::string& id) {
        const bool camera = kind == MediaDeviceKind::Camera;
        Notify([id, camera](IZegoEventHandler& h) {
            h.onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED,
                                             camera ? ZEGO_DEVICE_TYPE_CAMERA : ZEGO_DEVICE_TYPE_MICROPHONE, id);
        });
    };
    captureDevices_ = new CaptureDevices(devices_, std::move(owner), this);
    held_ = new HeldConnections(this);
    captureDevices_->Choose(MediaDeviceKind::Camera, first(devices_.List(MediaDeviceKind::Camera)));
    captureDevices_->Choose(MediaDeviceKind::Microphone, first(devices_.List(MediaDeviceKind::Microphone)));
    speakerId_ = first(devices_.List(MediaDeviceKind::Speaker));
    SetUpSpeaker();
    quality_ = new QTimer(this);
    connect(quality_, &QTimer::timeout, this, [this] { ReportQuality(); });
    quality_->start(kQualityIntervalMs);
}

ZegoMediaEngine::~ZegoMediaEngine()
{
    Uninit();
}

void ZegoMediaEngine::Uninit()
{
    ++epoch_; // callbacks already queued are dropped
    const bool wasAlive = std::exchange(alive_, false);
    quality_->stop();
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    publisher_.reset();
    players_.clear();
    rooms_.clear();
    capture_.reset();
    captureDevices_->End();
    speaker_->Choose(false);
    speakerTry_.reset();
    // Pipelines let go while a device still opened end on their own
    // threads; the engine's end waits a while for them to let a camera or
    // microphone go, never for a device that hangs, and never for a
    // speaker, which nothing needs closed.
    if (wasAlive && !MediaPipeline::WaitForLeftStarts(kShutdownWaitMs, false))
        qWarning("media engine: a camera or microphone is still opening; its pipeline is left to end later");
    if (wasAlive && speakerOpens_.UnderWay(speakerId_))
        qWarning("media engine: the speaker is still opening; it is left to end later");
    previewOn_ = false;
    handler_.reset();
    apiHandler_.reset();
    render_ = nullptr;
    std::lock_guard<std::mutex> lock(framesMutex_);
    frames_.clear();
}

int ZegoMediaEngine::PipelineCount() const
{
    int n = (capture_ ? 1 : 0) + captureDevices_->TryPipelines() + (speakerTry_ ? 1 : 0);
    if (publisher_ && publisher_->pipe)
        ++n;
    for (const auto& p : players_)
        if (p.second->pipe)
            ++n;
    return n;
}

namespace {

const QEvent::Type kEngineCall = static_cast<QEvent::Type>(QEvent::registerEventType());

// A call queued for the engine's thread. It is complete before it is posted,
// and the hand-over through Qt's queue is marked for ThreadSanitizer: also
// where Qt frees it unrun, when the engine goes first.
class EngineCall : public QEvent {
public:
    explicit EngineCall(std::function<void()> call)
        : QEvent(kEngineCall), call(std::move(call))
    {
        TsanRelease(this);
    }
    ~EngineCall() override { TsanAcquire(this); }
    std::function<void()> call;
};

} // namespace

void ZegoMediaEngine::Post(std::function<void()> fn)
{
    const unsigned epoch = epoch_;
    QCoreApplication::postEvent(this, new EngineCall([this, epoch, fn = std::move(fn)] {
        if (alive_ && epoch == epoch_)
            fn();
    }));
}

bool ZegoMediaEngine::event(QEvent* event)
{
    TsanAcquire(event); // before the type is read: an engine call is written on another thread
    if (event->type() != kEngineCall)
        return QObject::event(event);
    static_cast<EngineCall*>(event)->call();
    return true;
}

void ZegoMediaEngine::Notify(std::function<void(IZegoEventHandler&)> fn)
{
    Post([this, fn = std::move(fn)] {
        if (std::shared_ptr<IZegoEventHandler> handler = handler_)
            fn(*handler);
    });
}

// Any thread. Only the newest frame of a stream waits: a slow receiver drops frames, never queues them.
void ZegoMediaEngine::DeliverFrame(const std::string& streamId, const QImage& frame, gint64 handedOverUs)
{
    std::shared_ptr<FrameSlot> slot;
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        std::shared_ptr<FrameSlot>& s = frames_[streamId];
        if (!s)
            s = std::make_shared<FrameSlot>();
        s->latest = frame;
        s->handedOverUs = handedOverUs;
        if (s->posted)
            return;
        s->posted = true;
        slot = s;
    }
    Post([this, streamId, slot] {
        QImage image;
        gint64 handedOverUs = 0;
        {
            std::lock_guard<std::mutex> lock(framesMutex_);
            image = std::move(slot->latest);
            handedOverUs = slot->handedOverUs;
            slot->latest = QImage();
            slot->posted = false;
        }
        if (!render_ || image.isNull())
            return;
        if (!streamId.empty()) {
            auto it = players_.find(streamId);
            if (it == players_.end() || it->second->renderOff)
                return;
            it->second->renderedUs = handedOverUs;
        }
        render_(streamId, std::move(image));
    });
}

float SoundLevel(const std::vector<float>& bands)
{
    float power = 0;
    for (float b : bands)
        power = std::max(power, b);
    if (!(power > 1.0f)) // the floor, or NaN
        return 0.0f;
    return std::min(100.0f, 10.0f * std::log10(power) / float(-kSpectrumFloorDb) * 100.0f);
}

std::vector<ZegoDeviceInfo> ZegoMediaEngine::AudioDevices(ZegoAudioDeviceType type) const
{
    return devices_.List(type == ZEGO_AUDIO_DEVICE_TYPE_INPUT ? MediaDeviceKind::Microphone
                                                              : MediaDeviceKind::Speaker);
}

void ZegoMediaEngine::UseVideoDevice(const std::string& deviceId)
{
    for (const ZegoDeviceInfo& d : VideoDevices())
        if (d.deviceID == deviceId && d.deviceID != captureDevices_->ChosenId(MediaDeviceKind::Camera))
            captureDevices_->Choose(MediaDeviceKind::Camera, deviceId);
}

void ZegoMediaEngine::UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId)
{
    for (const ZegoDeviceInfo& d : AudioDevices(type)) {
        if (d.deviceID != deviceId)
            continue;
        if (type == ZEGO_AUDIO_DEVICE_TYPE_INPUT
            && captureDevices_->ChosenId(MediaDeviceKind::Microphone) != deviceId)
            captureDevices_->Choose(MediaDeviceKind::Microphone, deviceId);
        else if (type == ZEGO_AUDIO_DEVICE_TYPE_OUTPUT && speakerId_ != deviceId)
            ChooseSpeaker(deviceId);
    }
}

void ZegoMediaEngine::EnableCamera(bool enable)
{
    if (captureDevices_->IsOn(MediaDeviceKind::Camera) == enable)
        return;
    // A camera switched off is not tried; switched on, it is tried first.
    captureDevices_->SwitchOn(MediaDeviceKind::Camera, enable);
    // Its last picture is not shown again in a gap.
    std::lock_guard<std::mutex> lock(targetsMutex_);
    if (target_)
        target_->SetCameraOn(enable);
}

void ZegoMediaEngine::SetDeviceTimingsForTest(const DeviceTimings& timings)
{
    captureDevices_->SetTimings(timings);
}

CaptureDevices::State ZegoMediaEngine::DeviceStateForTest(MediaDeviceKind kind) const
{
    return captureDevices_->StateOf(kind);
}

int ZegoMediaEngine::DeviceTries(MediaDeviceKind kind) const
{
    return captureDevices_->Tries(kind);
}

int ZegoMediaEngine::DeviceTries() const
{
    return DeviceTries(MediaDeviceKind::Camera) + DeviceTries(MediaDeviceKind::Microphone);
}

void ZegoMediaEngine::MuteMicrophone(bool mute)
{
    micMuted_ = mute;
    if (capture_)
        if (GstElement* volume = capture_->Element("mute"))
            g_object_set(volume, "mute", gboolean(mute), nullptr);
}

void ZegoMediaEngine::StartPreview()
{
    previewOn_ = true;
    UpdateCapture();
}

void ZegoMediaEngine::StopPreview()
{
    previewOn_ = false;
    UpdateCapture();
}

void ZegoMediaEngine::StartSpectrumMonitor(int intervalMs)
{
    spectrumMs_ = qMax(10, intervalMs);
}

void ZegoMediaEngine::StopSpectrumMonitor()
{
    spectrumMs_ = 0;
}

void ZegoMediaEngine::StartSoundLevelMonitor(int intervalMs)
{
    levelMs_ = qMax(10, intervalMs);
}

void ZegoMediaEngine::StopSoundLevelMonitor()
{
    levelMs_ = 0;
}

namespace {

std::string CaptureCaps(const ZegoVideoConfig& video)
{
    return "video/x-raw,format=BGRx,width=" + std::to_string(video.captureWidth) + ",height="
           + std::to_string(video.captureHeight) + ",framerate=" + std::to_string(qBound(1, video.fps, 60)) + "/1";
}

} // namespace

// The elements a device feeds, in the capture and in its try alike.
std::string ZegoMediaEngine::DeviceBranch(MediaDeviceKind kind) const
{
    if (kind != MediaDeviceKind::Camera)
        return "audioconvert name=ain ! audioresample";
    return "videoconvert name=vin ! videoscale ! videorate ! " + CaptureCaps(video_);
}

bool ZegoMediaEngine::CaptureNeeded() const
{
    return alive_ && (previewOn_ || publisher_);
}

void ZegoMediaEngine::UpdateCapture()
{
    cameraOn_ = captureDevices_->IsOn(MediaDeviceKind::Camera);
    if (!CaptureNeeded()) {
        // Each device starts afresh with the next capture.
        capture_.reset();
        captureDevices_->End();
        return;
    }
    if (capture_)
        return;
    // With the camera off, black pictures keep a publish's video going; a
    // camera that failed gives the test pattern, a microphone that failed silence.
    captureDevices_->PrepareCapture();
    const bool camera = captureDevices_->Opens(MediaDeviceKind::Camera);
    const bool microphone = captureDevices_->Opens(MediaDeviceKind::Microphone);
    const bool syntheticCameraChosen =
        IsSyntheticDevice(MediaDeviceKind::Camera, captureDevices_->ChosenId(MediaDeviceKind::Camera));
    drawPattern_ = (syntheticCameraChosen || captureDevices_->ShowsStandIn(MediaDeviceKind::Camera)) && cameraOn_;
    const unsigned serial = ++captureSerial_;
    std::string description = camera ? DeviceBranch(MediaDeviceKind::Camera)
                                     : "videotestsrc is-live=true pattern=black ! " + CaptureCaps(video_);
    // The sinks do not wait for a first buffer: a device that has not sent
    // yet holds neither the other device's data nor the capture's start.
    description += " ! appsink name=vsink sync=false async=false max-buffers=2 drop=true ";
    // The test tone beeps half a second of every second. Like a sound
    // server's source, the stand-ins hand their sound over every 10 ms: a
    // picture goes out once the sound up to its moment did.
    if (microphone)
        description += DeviceBranch(MediaDeviceKind::Microphone) + " ! ";
    else if (captureDevices_->ShowsStandIn(MediaDeviceKind::Microphone))
        description += "audiotestsrc is-live=true wave=silence samplesperbuffer=480 ! ";
    else
        description += "audiotestsrc is-live=true wave=ticks freq=880 sine-periods-per-tick=440 volume=0.4 samplesperbuffer=480 ! ";
    description += "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
                   "volume name=mute ! " + SpectrumElement() + " ! appsink name=asink sync=false async=false";
    capture_ = CreateCapture(description, serial);
    if (!capture_) {
        captureDevices_->RetryCapture(); // a publish is fed meanwhile
        return;
    }
    if (!captureDevices_->AddTo(*capture_, serial))
        return; // a device that could not be added built the capture again without it
    // One clock for capture and publishing, so captured time stamps hold in both.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(capture_->Pipeline()), clock);
    gst_object_unref(clock);
    MuteMicrophone(micMuted_);
    captureDevices_->Start(*capture_); // its devices open away from this thread
}

std::unique_ptr<MediaPipeline> ZegoMediaEngine::CreateCapture(const std::string& description, unsigned serial)
{
    MediaPipeline::Callbacks cb;
    // Each capture says once when its first picture and its first sound came.
    auto firstVideo = std::make_shared<std::atomic<bool>>(false);
    auto firstAudio = std::make_shared<std::atomic<bool>>(false);
    cb.video = [this, firstVideo](const QImage& frame, GstClockTime pts) {
        if (!firstVideo->exchange(true))
            Notify([](IZegoEventHandler& h) { h.onPublisherCapturedVideoFirstFrame(ZEGO_PUBLISH_CHANNEL_MAIN); });
        OnCapturedVideo(frame, pts);
    };
    cb.audio = [this, firstAudio](GstSample* sample) {
        if (!firstAudio->exchange(true))
            Notify([](IZegoEventHandler& h) { h.onPublisherCapturedAudioFirstFrame(); });
        OnCapturedAudio(sample);
    };
    cb.spectrum = [this](const std::vector<float>& bands) {
        Post([this, bands] {
            std::shared_ptr<IZegoEventHandler> h = handler_;
            if (!h)
                return;
            if (spectrumMs_ > 0)
                h->onCapturedAudioSpectrumUpdate(bands);
            if (levelMs_ > 0)
                h->onCapturedSoundLevelUpdate(SoundLevel(bands));
        });
    };
    cb.failed = [this, serial](bool, const std::string& element) {
        Post([this, serial, element] {
            if (serial != captureSerial_ || !capture_)
                return; // a capture already replaced
            if (!captureDevices_->FailedInCapture(element))
                CaptureFailed();
        });
    };
    return MediaPipeline::Create(description, cb);
}

void ZegoMediaEngine::CaptureFailed()
{
    capture_.reset();
    captureDevices_->RetryCapture();
    Notify([](IZegoEventHandler& h) { h.onLocalDeviceExceptionOccurred(0, 0, std::string()); });
}

void ZegoMediaEngine::AddDeviceForTest(MediaDeviceKind kind, const ZegoDeviceInfo& info,
                                       const std::string& description)
{
    devices_.AddDescribed(kind, info, description);
}

// Capture streaming thread.
void ZegoMediaEngine::OnCapturedVideo(const QImage& captured, GstClockTime)
{
    std::shared_ptr<PublishFeed> target;
    std::string name;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target = target_;
        name = ownUserName_;
        id = ownUserId_;
    }
    QImage frame = captured;
    if (drawPattern_)
        DrawTestPattern(frame, QString::fromStdString(name), id, QDateTime::currentMSecsSinceEpoch(), frameNo_++);
    if (previewOn_ && cameraOn_) {
        QSize size;
        {
            std::lock_guard<std::mutex> lock(framesMutex_);
            size = QSize(previewWidth_, previewHeight_);
        }
        DeliverFrame(std::string(), size.isEmpty() || size == frame.size()
                                        ? frame
                                        : frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    if (target)
        target->PushVideo(frame);
}

// Capture streaming thread.
void ZegoMediaEngine::OnCapturedAudio(GstSample* sample)
{
    std::shared_ptr<PublishFeed> target;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target = target_;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (target && buffer)
    {
        // Stamped again by the publisher's source on arrival.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        target->PushAudio(copy);
    }
}
