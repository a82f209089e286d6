#include "media/engine/capturedevices.h"

#include "media/engine/backoff.h"
#include "media/engine/statetable.h"

#include <QtGlobal>

#include <algorithm>

// How a device moves between its states, each move made by Enter, which
// does its entry work; the capture is built again where it says "rebuild":
//   any -> Chosen or Off       chosen anew, switched on or off (rebuild by
//                              the caller), or the capture ended: count, wait
//                              and notice afresh
//   Chosen -> InCapture        a capture opens it
//   Chosen, InCapture, Retaken -> Failed
//                              it could not be added, its error in the
//                              capture, its open not returned by the start's
//                              limit, no first data by the try's limit, or
//                              none for the stall gap (rebuild); from Retaken once
//                              it delivered there: the long waits
//   Chosen, InCapture, Retaken -> Hanging
//                              as Failed, with its open, or an earlier open
//                              of it, still under way (rebuild)
//   Failed, Hanging -> Trying  its wait over and no open of it under way
//   Failed, Hanging -> Hanging its wait over, an earlier open still under way
//   Trying -> Retaken          its try held (rebuild once its close ended and
//                              a settle passed)
//   Trying -> Failed, Hanging  its try failed, ran out, or could not be made
//   InCapture, Retaken -> InCapture
//                              it worked in the capture: waits and notice start over
// Every failure arms the device's own timer; a new failure of a device not
// yet worked again is not said again.

namespace {

using State = CaptureDevices::State;

constexpr auto Bit = StateBit<State>;
constexpr unsigned kFresh = kFreshStates<State>, kFailures = kFailureStates<State>;
// The moves above, by state: the states each may move to.
constexpr unsigned kAllowed[] = {
    /* Off */ kFresh,
    /* Chosen */ kFresh | Bit(State::InCapture) | kFailures,
    /* InCapture */ kFresh | Bit(State::InCapture) | kFailures,
    /* Failed */ kFresh | Bit(State::Trying) | Bit(State::Hanging),
    /* Trying */ kFresh | Bit(State::Retaken) | kFailures,
    /* Retaken */ kFresh | Bit(State::InCapture) | kFailures,
    /* Hanging */ kFresh | Bit(State::Trying) | Bit(State::Hanging),
};

// The names the capture gives its devices' elements, which its errors name.
const char* const kCameraElement = "camera";
const char* const kMicrophoneElement = "microphone";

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

// Stamps each buffer the device hands to `after` with the time it came.
void StampDeviceData(MediaPipeline& pipe, const char* after, std::shared_ptr<std::atomic<gint64>> last)
{
    pipe.WatchBuffers(pipe.Element(after), "sink", [last = std::move(last)](GstBuffer*) {
        last->store(g_get_monotonic_time());
        return true;
    });
}

// The element of the capture's, or a try's, own that a device feeds first.
const char* FirstAfter(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera ? "vin" : "ain";
}

bool InCaptureState(State state)
{
    return state == State::Chosen || state == State::InCapture || state == State::Retaken;
}

} // namespace

CaptureDevices::Device::Device(MediaDeviceKind kind)
    : kind(kind),
      lastData(std::make_shared<std::atomic<gint64>>(0)),
      leftOut(std::make_shared<std::atomic<bool>>(false))
{
}

CaptureDevices::Device::~Device() = default;

CaptureDevices::CaptureDevices(const MediaDevices& list, Owner owner, QObject* parent)
    : QObject(parent), list_(list), owner_(std::move(owner))
{
    for (Device* dev : {&camera_, &mic_}) {
        dev->retry.setSingleShot(true);
        connect(&dev->retry, &QTimer::timeout, this, [this, dev] { RetryDue(*dev); });
    }
    captureRetry_.setSingleShot(true);
    connect(&captureRetry_, &QTimer::timeout, this, [this] {
        owner_.rebuild();
        if (!owner_.capture())
            RetryCapture();
    });
    connect(&judge_, &QTimer::timeout, this, [this] { Judge(); });
}

CaptureDevices::~CaptureDevices() = default;

void CaptureDevices::Choose(MediaDeviceKind kind, const std::string& id)
{
    Device& dev = Of(kind);
    dev.id = id;
    Enter(dev, Fresh(dev));
    owner_.rebuild();
}

void CaptureDevices::SwitchOn(MediaDeviceKind kind, bool on)
{
    Device& dev = Of(kind);
    dev.on = on;
    Enter(dev, Fresh(dev));
    owner_.rebuild();
}

CaptureDevices::State CaptureDevices::Fresh(const Device& dev) const
{
    return dev.on && !IsSyntheticDevice(dev.kind, dev.id) ? State::Chosen : State::Off;
}

void CaptureDevices::End()
{
    for (Device* dev : {&camera_, &mic_}) {
        Enter(*dev, Fresh(*dev));
        dev->reported.clear(); // the user acted: a device that still fails is said again
    }
    captureRetry_.stop();
    judge_.stop();
    captureAttempts_ = 0;
    captureSerial_ = 0;
    rebuildDue_ = false;
}

void CaptureDevices::Enter(Device& dev, State to)
{
    const State from = dev.state;
    CheckMove("capture devices", kAllowed, from, to);
    dev.state = to;
    switch (to) {
    case State::Off:
    case State::Chosen:
        // Its armed retry and its try go with the old choice; a failure said
        // of the same device is not said again until it worked.
        dev.retry.stop();
        dev.tryPipe.reset();
        dev.element = nullptr;
        dev.attempts = 0;
        dev.longWait = false;
        return;
    case State::InCapture:
        if (from != State::Chosen) { // it worked there
            dev.attempts = 0;
            dev.longWait = false;
            dev.reported.clear();
            captureAttempts_ = 0;
        }
        return;
    case State::Trying:
        Try(dev);
        return;
    case State::Retaken:
        // Let go before the capture takes it, and left alone a moment once closed.
        dev.tryPipe.reset();
        Settle(dev, dev.trySerial);
        return;
    case State::Failed:
    case State::Hanging:
        // Retaken, it failed again once it delivered there; failing before
        // (busy for a moment after its try closed) is a failed try.
        if (from == State::Retaken && dev.element && dev.lastData->load() != 0)
            dev.longWait = true;
        if (InCaptureState(from))
            rebuildDue_ = true;
        dev.element = nullptr;
        dev.tryPipe.reset();
        Arm(dev);
        if (dev.reported == dev.id)
            return;
        dev.reported = dev.id;
        owner_.failed(dev.kind, dev.id);
        return;
    }
}

// How often a device that waits for its earlier element's close looks again.
constexpr int kCloseLookMs = 20;

void CaptureDevices::Settle(Device& dev, unsigned serial)
{
    // Unless a capture built meanwhile took it, or it moved on.
    if (dev.state != State::Retaken || dev.trySerial != serial || dev.element)
        return;
    if (dev.tryElement && dev.tryElement->Holding()) {
        QTimer::singleShot(kCloseLookMs, this, [this, &dev, serial] { Settle(dev, serial); });
        return;
    }
    dev.tryElement.reset();
    QTimer::singleShot(timings_.settleMs, this, [this, &dev, serial] {
        if (dev.state == State::Retaken && dev.trySerial == serial && !dev.element)
            owner_.rebuild();
    });
}

void CaptureDevices::RebuildIfDue()
{
    if (std::exchange(rebuildDue_, false))
        owner_.rebuild();
}

void CaptureDevices::PrepareCapture()
{
    for (Device* dev : {&camera_, &mic_})
        if (InCaptureState(dev->state) && dev->opens.UnderWay(dev->id, timings_.captureOpenMaxMs))
            Fail(*dev, true);
    rebuildDue_ = false; // the capture about to be built leaves them out
}

bool CaptureDevices::Opens(MediaDeviceKind kind) const
{
    return InCaptureState(Of(kind).state);
}

bool CaptureDevices::ShowsStandIn(MediaDeviceKind kind) const
{
    const State state = Of(kind).state;
    return state == State::Failed || state == State::Trying || state == State::Hanging;
}

// Adds the chosen device's element before the elements it feeds, named so
// that its errors tell which device failed. Borrowed; null when it failed.
GstElement* CaptureDevices::AddElement(MediaPipeline& pipe, Device& dev)
{
    GstElement* element = list_.CreateElement(dev.kind, dev.id);
    if (!element)
        return nullptr;
    gst_object_set_name(GST_OBJECT(element), dev.kind == MediaDeviceKind::Camera ? kCameraElement : kMicrophoneElement);
    if (dev.kind == MediaDeviceKind::Microphone)
        MediaPipeline::FeedsSound(element);
    dev.latest = dev.opens.Add(dev.id, element);
    if (!AddAndLink(pipe, element, FirstAfter(dev.kind), true))
        return nullptr;
    pipe.CloseWhenLeft(element);
    return element;
}

bool CaptureDevices::AddTo(MediaPipeline& capture, unsigned serial)
{
    captureSerial_ = serial;
    judge_.stop();
    captureReadyAt_ = std::make_shared<std::atomic<gint64>>(0);
    std::vector<DeviceOpens::Wait> waits;
    for (MediaDeviceKind kind : {MediaDeviceKind::Camera, MediaDeviceKind::Microphone}) {
        Device& dev = Of(kind);
        dev.element = nullptr;
        if (!InCaptureState(dev.state))
            continue;
        GstElement* element = AddElement(capture, dev);
        if (!element) {
            Fail(dev, false);
            RebuildIfDue();
            return false;
        }
        dev.element = element;
        dev.lastData = std::make_shared<std::atomic<gint64>>(0);
        dev.leftOut = std::make_shared<std::atomic<bool>>(false);
        if (dev.state == State::Chosen)
            Enter(dev, State::InCapture);
        StampDeviceData(capture, FirstAfter(kind), dev.lastData);
        WatchDeviceData(capture, FirstAfter(kind), timings_.workedMs, [this, serial, kind] {
            owner_.post([this, serial, kind] { Worked(kind, serial); });
        });
        waits.push_back(DeviceOpens::Wait{dev.opens.Earlier(dev.id, element), dev.latest, dev.leftOut});
    }
    captureReady_ = DeviceOpens::LetGoOrLeaveOut(std::move(waits), timings_.closeWaitMs, captureReadyAt_);
    return true;
}

void CaptureDevices::Start(MediaPipeline& capture)
{
    captureStart_ = Clock::now();
    capture.PlayAsync(std::exchange(captureReady_, {}), timings_.captureWaitMaxMs);
    if (camera_.element || mic_.element)
        judge_.start(qBound(50, std::min(timings_.captureOpenMaxMs, timings_.stallMs) / 4, 250));
}

// A device of the running capture whose open has not returned by its open's
// limit, that opened and delivered nothing by the try's limit after
// the capture's wait ended, or nothing for the stall gap since, failed:
// Hanging while its open (or an earlier one) is under way. Only the ones
// that hang, or else the ones that never sent, are failed; the other goes
// on in the capture built without them. A device left out while its earlier
// element closed is not judged: the capture is built again once it closed.
void CaptureDevices::Judge()
{
    if (!captureSerial_ || owner_.capture() != captureSerial_) {
        judge_.stop();
        return;
    }
    for (Device* dev : {&camera_, &mic_})
        if (dev->element && dev->leftOut->load() && !dev->opens.Holding(dev->id, dev->element))
            rebuildDue_ = true;
    const Clock::duration running = Clock::now() - captureStart_;
    if (running < std::chrono::milliseconds(timings_.captureOpenMaxMs)) {
        RebuildIfDue();
        return;
    }
    const gint64 now = g_get_monotonic_time();
    const gint64 readyAt = captureReadyAt_->load();
    const bool firstDataDue = readyAt != 0
                                  ? now - readyAt >= gint64(timings_.tryMaxMs) * 1000
                                  : running >= std::chrono::milliseconds(timings_.captureWaitMaxMs + timings_.tryMaxMs);
    enum Verdict { Hung, NeverSent, Stalled, Kinds };
    std::vector<Device*> found[Kinds];
    for (Device* dev : {&camera_, &mic_}) {
        if (!dev->element || !InCaptureState(dev->state))
            continue;
        if (dev->leftOut->load())
            continue;
        const gint64 last = dev->lastData->load();
        if (last != 0 && now - last < gint64(timings_.stallMs) * 1000)
            continue;
        const bool hung = IsOpening(dev->element) || (last == 0 && dev->opens.UnderWay(dev->id));
        if (!hung && last == 0 && !firstDataDue)
            continue; // opened, and not yet past its limit to its first data
        found[hung ? Hung : last == 0 ? NeverSent : Stalled].push_back(dev);
    }
    for (const std::vector<Device*>& devices : found) {
        if (devices.empty())
            continue;
        for (Device* dev : devices)
            Fail(*dev, &devices == &found[Hung]);
        break;
    }
    RebuildIfDue();
}

bool CaptureDevices::FailedInCapture(const std::string& element)
{
    Device* dev = element == kCameraElement ? &camera_ : element == kMicrophoneElement ? &mic_ : nullptr;
    if (!dev)
        return false;
    if (InCaptureState(dev->state)) {
        Fail(*dev, false);
        RebuildIfDue();
    }
    return true;
}

void CaptureDevices::Fail(Device& dev, bool hanging)
{
    Enter(dev, hanging ? State::Hanging : State::Failed);
}

void CaptureDevices::Arm(Device& dev)
{
    if (owner_.needed())
        dev.retry.start(Backoff(dev.attempts, timings_.retryMs,
                                dev.longWait ? timings_.longWaitMaxMs : timings_.retryMaxMs));
}

void CaptureDevices::RetryDue(Device& dev)
{
    if (dev.state != State::Failed && dev.state != State::Hanging)
        return;
    // One open of a device at a time.
    Enter(dev, dev.opens.UnderWay(dev.id) ? State::Hanging : State::Trying);
}

// The capture, and the device that works in it, go on undisturbed meanwhile;
// the try's start opens the device away from this thread.
void CaptureDevices::Try(Device& dev)
{
    const MediaDeviceKind kind = dev.kind;
    const unsigned serial = ++dev.trySerial;
    MediaPipeline::Callbacks cb;
    cb.failed = [this, kind, serial](bool, const std::string&) {
        owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, false); });
    };
    cb.eos = [this, kind, serial] { owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, false); }); };
    dev.tryPipe = MediaPipeline::Create(owner_.branch(kind) + " ! fakesink sync=false", cb);
    GstElement* element = dev.tryPipe ? AddElement(*dev.tryPipe, dev) : nullptr;
    if (!element) {
        Enter(dev, State::Failed);
        return;
    }
    dev.tryElement = dev.latest;
    WatchDeviceData(*dev.tryPipe, FirstAfter(kind), timings_.holdMs, [this, kind, serial] {
        owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, true); });
    });
    QTimer::singleShot(timings_.tryMaxMs, this, [this, kind, serial] { TryEnded(Of(kind), serial, false); });
    dev.tryPipe->PlayAsync(DeviceOpens::LetGo(dev.opens.Earlier(dev.id, element)), timings_.tryWaitMaxMs);
}

void CaptureDevices::TryEnded(Device& dev, unsigned serial, bool held)
{
    if (dev.state != State::Trying || !dev.tryPipe || dev.trySerial != serial)
        return; // a try already over
    if (held) {
        Enter(dev, State::Retaken);
        return;
    }
    dev.tryPipe.reset(); // let go: an open of it still under way is known as such
    Enter(dev, dev.opens.UnderWay(dev.id) ? State::Hanging : State::Failed);
}

void CaptureDevices::Worked(MediaDeviceKind kind, unsigned serial)
{
    Device& dev = Of(kind);
    if (serial != captureSerial_ || owner_.capture() != serial || !InCaptureState(dev.state))
        return;
    Enter(dev, State::InCapture);
}

void CaptureDevices::RetryCapture()
{
    if (!captureRetry_.isActive() && owner_.needed())
        captureRetry_.start(Backoff(captureAttempts_, timings_.retryMs, timings_.retryMaxMs));
}
