#include "media/engine/zegomediaengine_p.h"

#include "media/engine/testpattern.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsrc.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <cmath>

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
    cameraId_ = first(devices_.List(MediaDeviceKind::Camera));
    microphoneId_ = first(devices_.List(MediaDeviceKind::Microphone));
    speakerId_ = first(devices_.List(MediaDeviceKind::Speaker));
    quality_ = new QTimer(this);
    connect(quality_, &QTimer::timeout, this, [this] { ReportQuality(); });
    quality_->start(kQualityIntervalMs);
    deviceRetry_ = new QTimer(this);
    deviceRetry_->setSingleShot(true);
    connect(deviceRetry_, &QTimer::timeout, this, [this] { RetryDevices(); });
}

ZegoMediaEngine::~ZegoMediaEngine()
{
    Uninit();
}

void ZegoMediaEngine::Uninit()
{
    ++epoch_; // callbacks already queued are dropped
    alive_ = false;
    quality_->stop();
    deviceRetry_->stop();
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target_.reset();
    }
    publisher_.reset();
    players_.clear();
    rooms_.clear();
    capture_.reset();
    previewOn_ = false;
    handler_.reset();
    apiHandler_.reset();
    render_ = nullptr;
    std::lock_guard<std::mutex> lock(framesMutex_);
    frames_.clear();
}

int ZegoMediaEngine::PipelineCount() const
{
    int n = capture_ ? 1 : 0;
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
void ZegoMediaEngine::DeliverFrame(const std::string& streamId, const QImage& frame)
{
    std::shared_ptr<FrameSlot> slot;
    {
        std::lock_guard<std::mutex> lock(framesMutex_);
        std::shared_ptr<FrameSlot>& s = frames_[streamId];
        if (!s)
            s = std::make_shared<FrameSlot>();
        s->latest = frame;
        if (s->posted)
            return;
        s->posted = true;
        slot = s;
    }
    Post([this, streamId, slot] {
        QImage image;
        {
            std::lock_guard<std::mutex> lock(framesMutex_);
            image = std::move(slot->latest);
            slot->latest = QImage();
            slot->posted = false;
        }
        if (!render_ || image.isNull())
            return;
        if (!streamId.empty()) {
            auto it = players_.find(streamId);
            if (it == players_.end() || it->second->renderOff)
                return;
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
        if (d.deviceID == deviceId && d.deviceID != cameraId_) {
            cameraId_ = deviceId;
            cameraFailed_ = false; // the new one is tried
            capture_.reset(); // restarted below with the new device
            UpdateCapture();
        }
}

void ZegoMediaEngine::UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId)
{
    for (const ZegoDeviceInfo& d : AudioDevices(type)) {
        if (d.deviceID != deviceId)
            continue;
        if (type == ZEGO_AUDIO_DEVICE_TYPE_INPUT && microphoneId_ != deviceId) {
            microphoneId_ = deviceId;
            micFailed_ = false; // the new one is tried
            capture_.reset();
            UpdateCapture();
        } else if (type == ZEGO_AUDIO_DEVICE_TYPE_OUTPUT) {
            speakerId_ = deviceId; // played streams started from now on
        }
    }
}

void ZegoMediaEngine::EnableCamera(bool enable)
{
    if (cameraOn_ == enable)
        return;
    cameraOn_ = enable;
    capture_.reset(); // restarted below with or without the camera
    UpdateCapture();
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

// The names the capture gives its devices' elements, which its errors name.
const char* const kCameraElement = "camera";
const char* const kMicrophoneElement = "microphone";

// Adds the device's element (named `name`) before the element `before`.
bool AddDevice(MediaPipeline& pipe, GstElement* device, const char* name, const char* before)
{
    if (device)
        gst_object_set_name(GST_OBJECT(device), name);
    return AddAndLink(pipe, device, before, true);
}

} // namespace

void ZegoMediaEngine::UpdateCapture()
{
    const bool needed = alive_ && (previewOn_ || publisher_);
    if (!needed) {
        // A device that failed is tried first again by the next capture.
        capture_.reset();
        cameraFailed_ = micFailed_ = false;
        deviceRetry_->stop();
        deviceRetries_ = 0;
        return;
    }
    if (capture_)
        return;
    // With the camera off, black pictures keep a publish's video going; a
    // camera that failed gives the test pattern, a microphone that failed silence.
    const bool syntheticCamera = cameraId_ == kSyntheticCameraId || cameraFailed_ || !cameraOn_;
    drawPattern_ = (cameraId_ == kSyntheticCameraId || cameraFailed_) && cameraOn_;
    const unsigned serial = ++captureSerial_;
    const bool syntheticMic = microphoneId_ == kSyntheticMicrophoneId || micFailed_;
    const std::string caps = "video/x-raw,format=BGRx,width=" + std::to_string(video_.captureWidth)
                             + ",height=" + std::to_string(video_.captureHeight)
                             + ",framerate=" + std::to_string(qBound(1, video_.fps, 60)) + "/1";
    std::string description = syntheticCamera ? "videotestsrc is-live=true pattern=black ! " + caps
                                              : "videoconvert name=vin ! videoscale ! videorate ! " + caps;
    description += " ! appsink name=vsink sync=false max-buffers=2 drop=true ";
    // The test tone beeps half a second of every second.
    if (micFailed_)
        description += "audiotestsrc is-live=true wave=silence ! ";
    else if (syntheticMic)
        description += "audiotestsrc is-live=true wave=ticks freq=880 sine-periods-per-tick=440 volume=0.4 ! ";
    else
        description += "audioconvert name=ain ! audioresample ! ";
    description += "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
                   "volume name=mute ! " + SpectrumElement() + " ! appsink name=asink sync=false";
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
            if (element == kCameraElement)
                DeviceFailed(MediaDeviceKind::Camera);
            else if (element == kMicrophoneElement)
                DeviceFailed(MediaDeviceKind::Microphone);
            else
                CaptureFailed();
        });
    };
    capture_ = MediaPipeline::Create(description, cb);
    if (!capture_)
        return;
    if (!syntheticCamera
        && !AddDevice(*capture_, devices_.CreateElement(MediaDeviceKind::Camera, cameraId_), kCameraElement, "vin")) {
        DeviceFailed(MediaDeviceKind::Camera);
        return;
    }
    if (!syntheticMic
        && !AddDevice(*capture_, devices_.CreateElement(MediaDeviceKind::Microphone, microphoneId_),
                      kMicrophoneElement, "ain")) {
        DeviceFailed(MediaDeviceKind::Microphone);
        return;
    }
    // One clock for capture and publishing, so captured time stamps hold in both.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(capture_->Pipeline()), clock);
    gst_object_unref(clock);
    MuteMicrophone(micMuted_);
    capture_->Play();
}

// The capture goes on without the failed device until it opens again; the
// other device is kept.
void ZegoMediaEngine::DeviceFailed(MediaDeviceKind kind)
{
    const bool camera = kind == MediaDeviceKind::Camera;
    const std::string id = camera ? cameraId_ : microphoneId_;
    (camera ? cameraFailed_ : micFailed_) = true;
    capture_.reset();
    UpdateCapture();
    ScheduleDeviceRetry();
    Notify([id, camera](IZegoEventHandler& h) {
        h.onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED,
                                         camera ? ZEGO_DEVICE_TYPE_CAMERA : ZEGO_DEVICE_TYPE_MICROPHONE, id);
    });
}

void ZegoMediaEngine::CaptureFailed()
{
    capture_.reset();
    ScheduleDeviceRetry();
    Notify([](IZegoEventHandler& h) { h.onLocalDeviceExceptionOccurred(0, 0, std::string()); });
}

void ZegoMediaEngine::ScheduleDeviceRetry()
{
    if (deviceRetry_->isActive() || !alive_)
        return;
    deviceRetry_->start(Backoff(deviceRetries_, kDeviceRetryMs, kDeviceRetryMaxMs));
}

// A failed device that opens again is taken back into the capture; one that
// does not is looked at again later.
void ZegoMediaEngine::RetryDevices()
{
    bool rebuild = !capture_;
    if (cameraFailed_ && devices_.CanOpen(MediaDeviceKind::Camera, cameraId_)) {
        cameraFailed_ = false;
        rebuild = true;
    }
    if (micFailed_ && devices_.CanOpen(MediaDeviceKind::Microphone, microphoneId_)) {
        micFailed_ = false;
        rebuild = true;
    }
    if (rebuild) {
        capture_.reset();
        UpdateCapture();
    }
    if (cameraFailed_ || micFailed_ || (!capture_ && alive_ && (previewOn_ || publisher_)))
        ScheduleDeviceRetry();
}

void ZegoMediaEngine::AddDeviceForTest(MediaDeviceKind kind, const ZegoDeviceInfo& info,
                                       const std::string& description)
{
    devices_.AddDescribed(kind, info, description);
}

// Capture streaming thread.
void ZegoMediaEngine::OnCapturedVideo(const QImage& captured, GstClockTime)
{
    std::shared_ptr<PublishTarget> target;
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
    if (!target || !target->video)
        return;
    // The buffer keeps the picture; it is freed on whichever streaming thread lets go last.
    auto* held = new QImage(frame);
    TsanRelease(held);
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<uchar*>(held->constBits()), gsize(held->sizeInBytes()), 0,
        gsize(held->sizeInBytes()), held, [](gpointer p) {
            TsanAcquire(p);
            delete static_cast<QImage*>(p);
        });
    gst_app_src_push_buffer(GST_APP_SRC(target->video), buffer);
}

// Capture streaming thread.
void ZegoMediaEngine::OnCapturedAudio(GstSample* sample)
{
    std::shared_ptr<PublishTarget> target;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        target = target_;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (target && target->audio && buffer)
    {
        // Stamped again by the publisher's source on arrival.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(target->audio), copy);
    }
}
