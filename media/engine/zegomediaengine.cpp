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
    const bool wasAlive = std::exchange(alive_, false);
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
    camera_.tryPipe.reset();
    mic_.tryPipe.reset();
    // Pipelines let go while a device still opened (this engine's or
    // another's) end on their own threads; the engine's end waits a while
    // for them to let the devices go, never for a device that hangs.
    if (wasAlive && !MediaPipeline::WaitForLeftStarts(kShutdownWaitMs))
        qWarning("media engine: a camera or microphone is still opening; its pipeline is left to end later");
    previewOn_ = false;
    handler_.reset();
    apiHandler_.reset();
    render_ = nullptr;
    std::lock_guard<std::mutex> lock(framesMutex_);
    frames_.clear();
}

int ZegoMediaEngine::PipelineCount() const
{
    int n = (capture_ ? 1 : 0) + (camera_.tryPipe ? 1 : 0) + (mic_.tryPipe ? 1 : 0);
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
            ResetDevice(MediaDeviceKind::Camera);
        }
}

void ZegoMediaEngine::UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId)
{
    for (const ZegoDeviceInfo& d : AudioDevices(type)) {
        if (d.deviceID != deviceId)
            continue;
        if (type == ZEGO_AUDIO_DEVICE_TYPE_INPUT && microphoneId_ != deviceId) {
            microphoneId_ = deviceId;
            ResetDevice(MediaDeviceKind::Microphone);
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
    // A camera switched off is not tried; switched on, it is tried first.
    ResetDevice(MediaDeviceKind::Camera);
}

// The capture is built again with the device (chosen anew, switched on or
// off), which it tries first.
void ZegoMediaEngine::ResetDevice(MediaDeviceKind kind)
{
    ForgetDeviceFailure(kind);
    Device(kind).failures = 0;
    if (!Device(kind == MediaDeviceKind::Camera ? MediaDeviceKind::Microphone : MediaDeviceKind::Camera).failed)
        deviceRetries_ = 0; // its waits start short, unless the other device keeps failing
    capture_.reset();
    UpdateCapture();
}

void ZegoMediaEngine::ForgetDeviceFailure(MediaDeviceKind kind)
{
    CaptureDevice& dev = Device(kind);
    dev.failed = false;
    dev.tryPipe.reset();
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

// The element of the capture's, or a try's, own that a device feeds first.
const char* FirstAfter(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera ? "vin" : "ain";
}

// Calls `held` once, on the streaming thread, when the element `after` has
// taken `holdMs` of data from the device before it: measured by the
// data's time stamps, so the same on a slow machine, or by the clock where
// the device sends none.
void WatchDeviceData(MediaPipeline& pipe, const char* after, int holdMs, std::function<void()> held)
{
    // `stamped`: the first buffer had a time stamp, which the others are measured by.
    pipe.WatchBuffers(pipe.Element(after), "sink",
                      [holdMs, held = std::move(held), first = GST_CLOCK_TIME_NONE,
                       stamped = false](GstBuffer* buffer) mutable {
                          const bool own = GST_BUFFER_PTS_IS_VALID(buffer);
                          const GstClockTime start = own ? GST_BUFFER_PTS(buffer)
                                                         : GstClockTime(g_get_monotonic_time()) * GST_USECOND;
                          if (!GST_CLOCK_TIME_IS_VALID(first)) {
                              first = start;
                              stamped = own;
                          }
                          const GstClockTime end =
                              start + (own && GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
                          const bool done = own == stamped
                                            && end >= first + GstClockTime(holdMs) * GST_MSECOND;
                          if (done)
                              held();
                          return !done;
                      });
}

std::string CaptureCaps(const ZegoVideoConfig& video)
{
    return "video/x-raw,format=BGRx,width=" + std::to_string(video.captureWidth) + ",height="
           + std::to_string(video.captureHeight) + ",framerate=" + std::to_string(qBound(1, video.fps, 60)) + "/1";
}

// The elements a device feeds, in the capture and in its try alike.
std::string DeviceBranch(MediaDeviceKind kind, const ZegoVideoConfig& video)
{
    if (kind != MediaDeviceKind::Camera)
        return "audioconvert name=ain ! audioresample";
    return "videoconvert name=vin ! videoscale ! videorate ! " + CaptureCaps(video);
}

} // namespace

void ZegoMediaEngine::UpdateCapture()
{
    const bool needed = alive_ && (previewOn_ || publisher_);
    if (!needed) {
        // A device that failed is tried first again by the next capture.
        capture_.reset();
        ForgetDeviceFailure(MediaDeviceKind::Camera);
        ForgetDeviceFailure(MediaDeviceKind::Microphone);
        deviceRetry_->stop();
        deviceRetries_ = 0;
        return;
    }
    if (capture_)
        return;
    // With the camera off, black pictures keep a publish's video going; a
    // camera that failed gives the test pattern, a microphone that failed silence.
    const bool syntheticCamera = cameraId_ == kSyntheticCameraId || camera_.failed || !cameraOn_;
    drawPattern_ = (cameraId_ == kSyntheticCameraId || camera_.failed) && cameraOn_;
    const unsigned serial = ++captureSerial_;
    const bool syntheticMic = microphoneId_ == kSyntheticMicrophoneId || mic_.failed;
    std::string description = syntheticCamera ? "videotestsrc is-live=true pattern=black ! " + CaptureCaps(video_)
                                              : DeviceBranch(MediaDeviceKind::Camera, video_);
    description += " ! appsink name=vsink sync=false max-buffers=2 drop=true ";
    // The test tone beeps half a second of every second.
    if (mic_.failed)
        description += "audiotestsrc is-live=true wave=silence ! ";
    else if (syntheticMic)
        description += "audiotestsrc is-live=true wave=ticks freq=880 sine-periods-per-tick=440 volume=0.4 ! ";
    else
        description += DeviceBranch(MediaDeviceKind::Microphone, video_) + " ! ";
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
    for (MediaDeviceKind kind : {MediaDeviceKind::Camera, MediaDeviceKind::Microphone}) {
        if (kind == MediaDeviceKind::Camera ? syntheticCamera : syntheticMic)
            continue;
        if (!AddChosenDevice(*capture_, kind)) {
            DeviceFailed(kind);
            return;
        }
        WatchDeviceData(*capture_, FirstAfter(kind), deviceTimings_.workedMs, [this, serial, kind] {
            Post([this, serial, kind] {
                if (serial == captureSerial_ && capture_)
                    DeviceWorked(kind);
            });
        });
    }
    // One clock for capture and publishing, so captured time stamps hold in both.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(capture_->Pipeline()), clock);
    gst_object_unref(clock);
    MuteMicrophone(micMuted_);
    capture_->PlayAsync(); // its devices open away from this thread
}

// Adds the chosen device's element before the elements it feeds, named so
// that its errors tell which device failed.
bool ZegoMediaEngine::AddChosenDevice(MediaPipeline& pipe, MediaDeviceKind kind)
{
    const bool camera = kind == MediaDeviceKind::Camera;
    GstElement* device = devices_.CreateElement(kind, camera ? cameraId_ : microphoneId_);
    if (device)
        gst_object_set_name(GST_OBJECT(device), camera ? kCameraElement : kMicrophoneElement);
    return AddAndLink(pipe, device, FirstAfter(kind), true);
}

// The capture goes on without the failed device, which is tried again on its
// own; the other device is kept. The failure is said once until the device
// worked again.
void ZegoMediaEngine::DeviceFailed(MediaDeviceKind kind)
{
    const bool camera = kind == MediaDeviceKind::Camera;
    const std::string id = camera ? cameraId_ : microphoneId_;
    CaptureDevice& dev = Device(kind);
    dev.failed = true;
    ++dev.failures;
    capture_.reset();
    UpdateCapture();
    ScheduleDeviceRetry();
    if (dev.reported == id)
        return;
    dev.reported = id;
    Notify([id, camera](IZegoEventHandler& h) {
        h.onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED,
                                         camera ? ZEGO_DEVICE_TYPE_CAMERA : ZEGO_DEVICE_TYPE_MICROPHONE, id);
    });
}

void ZegoMediaEngine::DeviceWorked(MediaDeviceKind kind)
{
    CaptureDevice& dev = Device(kind);
    dev.reported.clear();
    dev.failures = 0;
    if (!camera_.failed && !mic_.failed)
        deviceRetries_ = 0; // a later failure is tried again soon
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
    const bool retaken = camera_.failures > 1 || mic_.failures > 1; // failed again after it held its try
    deviceRetry_->start(Backoff(deviceRetries_, deviceTimings_.retryMs,
                                retaken ? deviceTimings_.retakeMaxMs : deviceTimings_.retryMaxMs));
}

// A failed device is tried on its own; a capture that failed in neither
// device is built again.
void ZegoMediaEngine::RetryDevices()
{
    for (MediaDeviceKind kind : {MediaDeviceKind::Camera, MediaDeviceKind::Microphone}) {
        const CaptureDevice& dev = Device(kind);
        if (dev.failed && !dev.tryPipe)
            TryDevice(kind);
    }
    if (!capture_)
        UpdateCapture();
    if (!capture_ && alive_ && (previewOn_ || publisher_))
        ScheduleDeviceRetry();
}

// The capture, and the device that works in it, go on undisturbed meanwhile;
// the try's start opens the device away from this thread.
void ZegoMediaEngine::TryDevice(MediaDeviceKind kind)
{
    CaptureDevice& dev = Device(kind);
    const unsigned serial = ++dev.trySerial;
    MediaPipeline::Callbacks cb;
    cb.failed = [this, kind, serial](bool, const std::string&) {
        Post([this, kind, serial] { TryEnded(kind, serial, false); });
    };
    cb.eos = [this, kind, serial] { Post([this, kind, serial] { TryEnded(kind, serial, false); }); };
    dev.tryPipe = MediaPipeline::Create(DeviceBranch(kind, video_) + " ! fakesink sync=false", cb);
    if (!dev.tryPipe || !AddChosenDevice(*dev.tryPipe, kind)) {
        dev.tryPipe.reset();
        ScheduleDeviceRetry();
        return;
    }
    WatchDeviceData(*dev.tryPipe, FirstAfter(kind), deviceTimings_.holdMs, [this, kind, serial] {
        Post([this, kind, serial] { TryEnded(kind, serial, true); });
    });
    QTimer::singleShot(deviceTimings_.tryMaxMs, this, [this, kind, serial] { TryEnded(kind, serial, false); });
    dev.tryPipe->PlayAsync();
}

void ZegoMediaEngine::TryEnded(MediaDeviceKind kind, unsigned serial, bool held)
{
    CaptureDevice& dev = Device(kind);
    if (!dev.tryPipe || dev.trySerial != serial)
        return; // a try already over
    dev.tryPipe.reset(); // lets the device go before the capture takes it
    if (!held) {
        ScheduleDeviceRetry();
        return;
    }
    dev.failed = false;
    capture_.reset();
    UpdateCapture();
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
