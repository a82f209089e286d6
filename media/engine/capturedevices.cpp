#include "media/engine/capturedevices.h"

#include "media/engine/backoff.h"
#include "media/engine/mediapipeline.h"

#include <algorithm>

// How a device moves between its states; the capture is built again where
// it says "rebuild":
//   any -> Chosen or Off      chosen anew, switched on or off (rebuild), or
//                             the capture ended: count, wait and notice afresh
//   Chosen -> InCapture       a capture opens it
//   InCapture, Held -> Failed its error in the capture (rebuild); from Held
//                             it failed again after its try held: long waits
//   InCapture, Held, Chosen -> Hanging
//                             its open not done at the capture's start limit
//                             (rebuild), or an earlier open of it still hangs
//   Failed, Hanging -> Trying its wait over and no open of it under way
//   Failed -> Hanging         its wait over, an earlier open still under way
//   Trying -> Held            its try held (rebuild)
//   Trying -> Failed, Hanging its try failed or ran out
//   InCapture, Held -> InCapture
//                             it worked in the capture: waits and notice start over
// Every failure arms the device's own timer; a new failure of a device not
// yet worked again is not said again.

namespace {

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

// The element of the capture's, or a try's, own that a device feeds first.
const char* FirstAfter(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera ? "vin" : "ain";
}

// Whether the element is inside a change of its state: a device in its open.
bool InStateChange(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    return pending != GST_STATE_VOID_PENDING;
}

bool InCaptureState(CaptureDevices::State state)
{
    return state == CaptureDevices::State::Chosen || state == CaptureDevices::State::InCapture
           || state == CaptureDevices::State::Held;
}

} // namespace

// An element made for a device, known as long as it lives: a pipeline left
// to its start keeps it alive until its open returned.
class CaptureDevices::ElementRef {
public:
    explicit ElementRef(GstElement* element) { g_weak_ref_init(&ref_, element); }
    ~ElementRef() { g_weak_ref_clear(&ref_); }
    ElementRef(const ElementRef&) = delete;
    ElementRef& operator=(const ElementRef&) = delete;
    // A reference of the caller's, null once the element is gone.
    GstElement* Get() { return static_cast<GstElement*>(g_weak_ref_get(&ref_)); }

private:
    GWeakRef ref_;
};

CaptureDevices::Device::Device(MediaDeviceKind kind) : kind(kind) {}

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
}

CaptureDevices::~CaptureDevices() = default;

void CaptureDevices::Choose(MediaDeviceKind kind, const std::string& id)
{
    Of(kind).id = id;
    Reset(Of(kind));
    owner_.rebuild();
}

void CaptureDevices::SwitchOn(MediaDeviceKind kind, bool on)
{
    Of(kind).on = on;
    Reset(Of(kind));
    owner_.rebuild();
}

// Its armed retry and its try go with the old choice; a failure said of the
// same device is not said again until it worked.
void CaptureDevices::Reset(Device& dev)
{
    dev.retry.stop();
    dev.tryPipe.reset();
    dev.element = nullptr;
    dev.attempts = 0;
    dev.retaken = false;
    dev.state = Fresh(dev);
}

CaptureDevices::State CaptureDevices::Fresh(const Device& dev) const
{
    const char* synthetic = dev.kind == MediaDeviceKind::Camera ? kSyntheticCameraId : kSyntheticMicrophoneId;
    return dev.on && dev.id != synthetic ? State::Chosen : State::Off;
}

void CaptureDevices::End()
{
    for (Device* dev : {&camera_, &mic_}) {
        Reset(*dev);
        dev->reported.clear(); // the user acted: a device that still fails is said again
    }
    captureRetry_.stop();
    captureAttempts_ = 0;
    capture_ = 0;
}

bool CaptureDevices::Opens(MediaDeviceKind kind)
{
    Device& dev = Of(kind);
    if (!InCaptureState(dev.state))
        return false;
    if (OpenUnderWay(dev)) {
        Fail(dev, true);
        return false;
    }
    return true;
}

bool CaptureDevices::Failing(MediaDeviceKind kind) const
{
    const State state = Of(kind).state;
    return state == State::Failed || state == State::Trying || state == State::Hanging;
}

bool CaptureDevices::OpenUnderWay(Device& dev)
{
    bool underWay = false;
    dev.made.erase(std::remove_if(dev.made.begin(), dev.made.end(),
                                  [&underWay](const std::unique_ptr<ElementRef>& ref) {
                                      GstElement* element = ref->Get();
                                      if (!element)
                                          return true;
                                      underWay = underWay || InStateChange(element);
                                      gst_object_unref(element);
                                      return false;
                                  }),
                   dev.made.end());
    return underWay;
}

// Adds the chosen device's element before the elements it feeds, named so
// that its errors tell which device failed. Borrowed; null when it failed.
GstElement* CaptureDevices::AddElement(MediaPipeline& pipe, MediaDeviceKind kind)
{
    Device& dev = Of(kind);
    GstElement* element = list_.CreateElement(kind, dev.id);
    if (!element)
        return nullptr;
    gst_object_set_name(GST_OBJECT(element), kind == MediaDeviceKind::Camera ? kCameraElement : kMicrophoneElement);
    dev.made.push_back(std::make_unique<ElementRef>(element));
    return AddAndLink(pipe, element, FirstAfter(kind), true) ? element : nullptr;
}

bool CaptureDevices::AddTo(MediaPipeline& capture, unsigned serial)
{
    capture_ = serial;
    for (MediaDeviceKind kind : {MediaDeviceKind::Camera, MediaDeviceKind::Microphone}) {
        Device& dev = Of(kind);
        dev.element = nullptr;
        if (!InCaptureState(dev.state))
            continue;
        GstElement* element = AddElement(capture, kind);
        if (!element) {
            Fail(dev, false);
            owner_.rebuild();
            return false;
        }
        dev.element = element;
        if (dev.state == State::Chosen)
            dev.state = State::InCapture;
        WatchDeviceData(capture, FirstAfter(kind), timings_.workedMs, [this, serial, kind] {
            owner_.post([this, serial, kind] { Worked(kind, serial); });
        });
    }
    QTimer::singleShot(timings_.tryMaxMs, this, [this, serial] { StartLimitReached(serial); });
    return true;
}

// The capture's start has the limit of a try's: a device still in its open
// then is left to it and counts as failed; the capture goes on without it.
void CaptureDevices::StartLimitReached(unsigned serial)
{
    if (serial != capture_ || owner_.capture() != serial)
        return; // a capture already replaced: its elements are gone
    bool hung = false;
    for (Device* dev : {&camera_, &mic_})
        if (dev->element && InCaptureState(dev->state) && InStateChange(dev->element)) {
            Fail(*dev, true);
            hung = true;
        }
    if (hung)
        owner_.rebuild();
}

bool CaptureDevices::FailedInCapture(const std::string& element)
{
    Device* dev = element == kCameraElement ? &camera_ : element == kMicrophoneElement ? &mic_ : nullptr;
    if (!dev)
        return false;
    if (InCaptureState(dev->state)) {
        Fail(*dev, false);
        owner_.rebuild();
    }
    return true;
}

void CaptureDevices::Fail(Device& dev, bool hanging)
{
    if (dev.state == State::Held)
        dev.retaken = true;
    dev.state = hanging ? State::Hanging : State::Failed;
    dev.element = nullptr;
    Arm(dev);
    if (dev.reported == dev.id)
        return;
    dev.reported = dev.id;
    owner_.failed(dev.kind, dev.id);
}

void CaptureDevices::Arm(Device& dev)
{
    if (owner_.needed())
        dev.retry.start(Backoff(dev.attempts, timings_.retryMs,
                                dev.retaken ? timings_.retakeMaxMs : timings_.retryMaxMs));
}

void CaptureDevices::RetryDue(Device& dev)
{
    if (dev.state != State::Failed && dev.state != State::Hanging)
        return;
    if (OpenUnderWay(dev)) {
        dev.state = State::Hanging; // one open of a device at a time
        Arm(dev);
        return;
    }
    Try(dev);
}

// The capture, and the device that works in it, go on undisturbed meanwhile;
// the try's start opens the device away from this thread.
void CaptureDevices::Try(Device& dev)
{
    const MediaDeviceKind kind = dev.kind;
    const unsigned serial = ++dev.trySerial;
    dev.state = State::Trying;
    MediaPipeline::Callbacks cb;
    cb.failed = [this, kind, serial](bool, const std::string&) {
        owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, false); });
    };
    cb.eos = [this, kind, serial] { owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, false); }); };
    dev.tryPipe = MediaPipeline::Create(owner_.branch(kind) + " ! fakesink sync=false", cb);
    if (!dev.tryPipe || !AddElement(*dev.tryPipe, kind)) {
        dev.tryPipe.reset();
        dev.state = State::Failed;
        Arm(dev);
        return;
    }
    WatchDeviceData(*dev.tryPipe, FirstAfter(kind), timings_.holdMs, [this, kind, serial] {
        owner_.post([this, kind, serial] { TryEnded(Of(kind), serial, true); });
    });
    QTimer::singleShot(timings_.tryMaxMs, this, [this, kind, serial] { TryEnded(Of(kind), serial, false); });
    dev.tryPipe->PlayAsync();
}

void CaptureDevices::TryEnded(Device& dev, unsigned serial, bool held)
{
    if (dev.state != State::Trying || !dev.tryPipe || dev.trySerial != serial)
        return; // a try already over
    dev.tryPipe.reset(); // lets the device go before the capture takes it
    if (!held) {
        dev.state = OpenUnderWay(dev) ? State::Hanging : State::Failed;
        Arm(dev);
        return;
    }
    dev.state = State::Held;
    owner_.rebuild();
}

void CaptureDevices::Worked(MediaDeviceKind kind, unsigned serial)
{
    Device& dev = Of(kind);
    if (serial != capture_ || owner_.capture() != serial || !InCaptureState(dev.state))
        return;
    dev.state = State::InCapture;
    dev.attempts = 0;
    dev.retaken = false;
    dev.reported.clear();
    captureAttempts_ = 0;
}

void CaptureDevices::RetryCapture()
{
    if (!captureRetry_.isActive() && owner_.needed())
        captureRetry_.start(Backoff(captureAttempts_, timings_.retryMs, timings_.retryMaxMs));
}
