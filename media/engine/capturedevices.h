#pragma once
// The capture's two devices, the camera and the microphone: which is chosen,
// whether the capture opens it or its stand-in (the test pattern, silence),
// and the tries of one that failed, each device in one state of its own with
// its own wait. The owner keeps the capture's pipeline and its frames: it
// asks which devices to open, lets them add their elements, and builds the
// capture again when told. Everything here runs on the owner's thread; what
// GStreamer's threads report comes through the owner's Post.

#include "media/engine/deviceopens.h"
#include "media/engine/mediadevices.h"
#include "media/engine/mediapipeline.h"

#include <gst/gst.h>

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CaptureDevices : public QObject {
    Q_OBJECT
public:
    // A device's state; it moves only on the transitions named in capturedevices.cpp.
    enum class State {
        Off,       // switched off, or a stand-in chosen: never opened
        Chosen,    // afresh: the next capture opens it
        InCapture, // the capture opens or holds it
        Failed,    // its stand-in in the capture; waits for its next try
        Trying,    // tried on its own beside the capture
        Retaken,   // its try held: back in the capture until it has worked there
        Hanging,   // an open of it given up has not returned: not opened again until it does
    };
    // A failed device is tried again after kRetryMs, its wait doubling for
    // as long as it keeps failing, up to kRetryMaxMs while its tries fail:
    // they run beside the capture and disturb nothing, so a device plugged
    // back in, or let go by another program, is picked up soon. Each time
    // one that was retaken fails again in the capture after delivering data,
    // the capture was rebuilt twice, a gap in the pictures of the device
    // that works: from then on its wait grows up to kLongWaitMaxMs, so such
    // a device interrupts the other at most every two minutes. Each device
    // waits on its own.
    static constexpr int kRetryMs = 1000;
    static constexpr int kRetryMaxMs = 8000;
    static constexpr int kLongWaitMaxMs = 120000;
    // A device is tried on its own, away from the capture, and counts as
    // back once it delivered this much data (by its time stamps) without an
    // error: one that opens but fails as soon as data flows (a USB camera
    // short of bandwidth) fails within its first buffers.
    static constexpr int kHoldMs = 2000;
    // A try that has not held by then (a device that opens but sends
    // nothing) is given up and made again later.
    static constexpr int kTryMaxMs = 10000;
    // A device in the capture whose open has not returned by kStartMaxMs
    // after the capture's start, one that opened and delivered nothing by
    // kTryMaxMs after the capture's wait for its earlier opens ended (some
    // take seconds to their first data), or one that delivered nothing for
    // kStallMs once it ran, counts as failed: its stand-in takes over and the
    // other device goes on. The first is below the media server's 5 s idle
    // drop, and the publish is fed meanwhile, so it loses nothing.
    static constexpr int kStartMaxMs = 4000;
    static constexpr int kStallMs = 3000;
    // A device whose earlier element is still closing when the capture
    // starts holds the capture this long at the most: then the capture starts
    // without it, and it joins a capture built again once that close ended.
    // Nothing is said of it: it is slow to let go, not failed.
    static constexpr int kCloseWaitMs = 500;
    // A device whose try held is closed, and once its close ended left alone
    // this long before the capture opens it again: some report busy for a
    // moment after a close.
    static constexpr int kSettleMs = 300;
    // A device counts as having worked again (a new failure is said again,
    // the waits start over) only after this much data in the capture: far
    // longer than its try's hold, so that one that fails a few seconds into
    // each run (a loose plug, a driver that gives up) is said once and waits
    // ever longer before it is taken back.
    static constexpr int kWorkedMs = 60000;
    // The waits above; tests shorten them.
    struct Timings {
        int retryMs = kRetryMs;
        int retryMaxMs = kRetryMaxMs;
        int longWaitMaxMs = kLongWaitMaxMs;
        int holdMs = kHoldMs;
        int workedMs = kWorkedMs;
        int tryMaxMs = kTryMaxMs;
        // A device whose open in the capture, or an earlier open of it, has
        // not returned this long after the capture's start (or its own)
        // hangs; its judge looks at least four times as often.
        int captureOpenMaxMs = kStartMaxMs;
        // The capture's start waits this long at the most for its devices'
        // earlier elements to let them go, then does not start: their first
        // data is then due a try's limit after this one.
        int captureWaitMaxMs = kStartMaxMs;
        // A device's try waits this long at the most for its earlier
        // elements to let it go, then does not start: its own limit judges it.
        int tryWaitMaxMs = kStartMaxMs;
        // A play's speaker not open by then, its wait for earlier opens
        // included, is left out (as a capture device at its open's limit).
        int speakerOpenMaxMs = kStartMaxMs;
        int stallMs = kStallMs;
        int closeWaitMs = kCloseWaitMs;
        int settleMs = kSettleMs;
    };
    struct Owner {
        std::function<void(std::function<void()>)> post; // later on this thread, unless the owner ended
        std::function<void()> rebuild; // builds the capture again (or drops it when not needed)
        std::function<bool()> needed; // whether a capture is wanted (a preview, a publish)
        std::function<unsigned()> capture; // the serial of the running capture, 0: none
        std::function<std::string(MediaDeviceKind)> branch; // the elements a device feeds
        std::function<void(MediaDeviceKind, const std::string& id)> failed; // to be reported
    };

    CaptureDevices(const MediaDevices& list, Owner owner, QObject* parent = nullptr);
    ~CaptureDevices() override;

    void SetTimings(const Timings& timings) { timings_ = timings; }
    const Timings& Timing() const { return timings_; }

    const std::string& ChosenId(MediaDeviceKind kind) const { return Of(kind).id; }
    // Chosen anew or switched on or off: the device starts afresh and the
    // capture is built again, which opens it first.
    void Choose(MediaDeviceKind kind, const std::string& id);
    void SwitchOn(MediaDeviceKind kind, bool on);
    bool IsOn(MediaDeviceKind kind) const { return Of(kind).on; }

    // Before a capture is built: a device whose earlier open hangs past its
    // open's limit fails here, and is reported.
    void PrepareCapture();
    // Whether the next capture opens the device (else its stand-in).
    bool Opens(MediaDeviceKind kind) const;
    // Whether the device failed: its stand-in is the test pattern or silence.
    bool ShowsStandIn(MediaDeviceKind kind) const;
    // Adds the devices the capture opens to it, before the elements they
    // feed. False when a device could not be added: it failed and the
    // capture was built again.
    bool AddTo(MediaPipeline& capture, unsigned serial);
    // Starts the capture once the earlier opens of its devices let them go
    // (one whose earlier element is still closing after the close wait is
    // left out until that close ended), and judges its devices by the data
    // they deliver.
    void Start(MediaPipeline& capture);
    // The capture's element `element` failed: true when it was a device's.
    bool FailedInCapture(const std::string& element);
    // The capture failed in neither device: it is built again later.
    void RetryCapture();
    // The capture is no longer needed: every device starts afresh (its
    // count, its wait, its notice) with the next one.
    void End();

    State StateOf(MediaDeviceKind kind) const { return Of(kind).state; }
    int Tries(MediaDeviceKind kind) const { return int(Of(kind).trySerial); }
    // Failed again after it was retaken, and waiting for its next try.
    bool InLongWait(MediaDeviceKind kind) const { return Of(kind).longWait && Of(kind).retry.isActive(); }
    int TryPipelines() const { return (camera_.tryPipe ? 1 : 0) + (mic_.tryPipe ? 1 : 0); }
    // Moves the device as the unit itself would, the table not consulted
    // first: a move the table does not allow fails the run in debug builds
    // and where OSTRA_STRICT_STATES is set (the tests).
    void MoveForTest(MediaDeviceKind kind, State to) { Enter(Of(kind), to); }

private:
    using Clock = std::chrono::steady_clock;
    struct Device {
        explicit Device(MediaDeviceKind kind);
        ~Device();
        const MediaDeviceKind kind;
        std::string id;
        bool on = true;
        State state = State::Chosen;
        int attempts = 0;       // tries since it failed, for its wait
        bool longWait = false;  // failed again after it was retaken: the long wait
        std::string reported;   // the device whose failure was said
        QTimer retry;
        std::unique_ptr<MediaPipeline> tryPipe;
        unsigned trySerial = 0;
        GstElement* element = nullptr; // borrowed: in the capture `captureSerial_` names, while that runs
        // When its last buffer in that capture came (g_get_monotonic_time), 0: none yet.
        std::shared_ptr<std::atomic<gint64>> lastData;
        // Left out of that capture by its start: its earlier element was still closing.
        std::shared_ptr<std::atomic<bool>> leftOut;
        std::shared_ptr<WeakElement> tryElement; // the element of its latest try
        // Every element made for it that is still alive: past the capture or
        // try that holds it, only in a pipeline let go and not yet stopped.
        DeviceOpens opens;
        std::shared_ptr<WeakElement> latest; // the element made last
    };
    Device& Of(MediaDeviceKind kind) { return kind == MediaDeviceKind::Camera ? camera_ : mic_; }
    const Device& Of(MediaDeviceKind kind) const { return kind == MediaDeviceKind::Camera ? camera_ : mic_; }

    // The one place a device changes its state: checks the move and does
    // its entry work.
    void Enter(Device& dev, State to);
    State Fresh(const Device& dev) const;
    void Fail(Device& dev, bool hanging);
    // Builds the capture again when a move asked for it.
    void RebuildIfDue();
    void Arm(Device& dev);
    void RetryDue(Device& dev);
    void Try(Device& dev);
    void TryEnded(Device& dev, unsigned serial, bool held);
    void Worked(MediaDeviceKind kind, unsigned serial);
    void Judge();
    // Retaken: its try's close ended and the settle passed, the capture is built again.
    void Settle(Device& dev, unsigned serial);
    GstElement* AddElement(MediaPipeline& pipe, Device& dev);

    const MediaDevices& list_;
    Owner owner_;
    Timings timings_;
    Device camera_{MediaDeviceKind::Camera}, mic_{MediaDeviceKind::Microphone};
    unsigned captureSerial_ = 0; // the serial of the capture the devices were added to
    Clock::time_point captureStart_;
    std::function<bool()> captureReady_;
    // When the capture's wait for its devices' earlier elements ended (g_get_monotonic_time), 0: not yet.
    std::shared_ptr<std::atomic<gint64>> captureReadyAt_ = std::make_shared<std::atomic<gint64>>(0);
    QTimer judge_; // looks at the capture's devices' data while it runs
    QTimer captureRetry_;
    int captureAttempts_ = 0;
    bool rebuildDue_ = false;
};
