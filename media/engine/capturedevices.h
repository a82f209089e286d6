#pragma once
// The capture's two devices, the camera and the microphone: which is chosen,
// whether the capture opens it or its stand-in (the test pattern, silence),
// and the tries of one that failed, each device in one state of its own with
// its own wait. The owner keeps the capture's pipeline and its frames: it
// asks which devices to open, lets them add their elements, and builds the
// capture again when told. Everything here runs on the owner's thread; what
// GStreamer's threads report comes through the owner's Post.

#include "media/engine/mediadevices.h"

#include <gst/gst.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MediaPipeline;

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
        Held,      // its try held: back in the capture until it has worked there
        Hanging,   // an open of it given up has not returned: not opened again until it does
    };
    // A failed device is tried again after kRetryMs, its wait doubling for
    // as long as it keeps failing, up to kRetryMaxMs while its tries fail:
    // they run beside the capture and disturb nothing, so a device plugged
    // back in, or let go by another program, is picked up soon. Each time
    // one that held its try fails again in the capture, the capture was
    // rebuilt twice, a gap in the pictures of the device that works: from
    // then on its wait grows up to kRetakeMaxMs, so such a device interrupts
    // the other at most every two minutes. Each device waits on its own.
    static constexpr int kRetryMs = 1000;
    static constexpr int kRetryMaxMs = 8000;
    static constexpr int kRetakeMaxMs = 120000;
    // A device is tried on its own, away from the capture, and counts as
    // back once it delivered this much data (by its time stamps) without an
    // error: one that opens but fails as soon as data flows (a USB camera
    // short of bandwidth) fails within its first buffers.
    static constexpr int kHoldMs = 2000;
    // A try that has not held by then (a device that opens but sends
    // nothing) is given up and made again later. The capture's start has
    // the same limit: a device whose open has not returned by then counts
    // as failed, and the capture goes on with its stand-in.
    static constexpr int kTryMaxMs = 10000;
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
        int retakeMaxMs = kRetakeMaxMs;
        int holdMs = kHoldMs;
        int workedMs = kWorkedMs;
        int tryMaxMs = kTryMaxMs;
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

    const std::string& ChosenId(MediaDeviceKind kind) const { return Of(kind).id; }
    // Chosen anew or switched on or off: the device starts afresh and the
    // capture is built again, which opens it first.
    void Choose(MediaDeviceKind kind, const std::string& id);
    void SwitchOn(MediaDeviceKind kind, bool on);

    // Whether the next capture opens the device (else its stand-in). A
    // device whose earlier open still hangs fails here, and is reported.
    bool Opens(MediaDeviceKind kind);
    // Whether the device failed: its stand-in is the test pattern or silence.
    bool Failing(MediaDeviceKind kind) const;
    // Adds the devices the capture opens to it, before the elements they
    // feed, and limits its start. False when a device could not be added: it
    // failed and the capture was built again.
    bool AddTo(MediaPipeline& capture, unsigned serial);
    // The capture's element `element` failed: true when it was a device's.
    bool FailedInCapture(const std::string& element);
    // The capture failed in neither device: it is built again later.
    void RetryCapture();
    // The capture is no longer needed: every device starts afresh (its
    // count, its wait, its notice) with the next one.
    void End();

    State StateOf(MediaDeviceKind kind) const { return Of(kind).state; }
    int Tries(MediaDeviceKind kind) const { return int(Of(kind).trySerial); }
    int TryPipelines() const { return (camera_.tryPipe ? 1 : 0) + (mic_.tryPipe ? 1 : 0); }

private:
    class ElementRef;
    struct Device {
        explicit Device(MediaDeviceKind kind);
        ~Device();
        const MediaDeviceKind kind;
        std::string id;
        bool on = true;
        State state = State::Chosen;
        int attempts = 0;       // tries since it failed, for its wait
        bool retaken = false;   // failed again after its try held: the long wait
        std::string reported;   // the device whose failure was said
        QTimer retry;
        std::unique_ptr<MediaPipeline> tryPipe;
        unsigned trySerial = 0;
        GstElement* element = nullptr; // borrowed: in the capture `capture_` names, while that runs
        // Every element made for it that is still alive: past the capture or
        // try that holds it, only in a pipeline left to its start.
        std::vector<std::unique_ptr<ElementRef>> made;
    };
    Device& Of(MediaDeviceKind kind) { return kind == MediaDeviceKind::Camera ? camera_ : mic_; }
    const Device& Of(MediaDeviceKind kind) const { return kind == MediaDeviceKind::Camera ? camera_ : mic_; }

    void Reset(Device& dev);
    State Fresh(const Device& dev) const;
    // An open of it in a pipeline let go has not returned. Asked only while
    // no pipeline held opens it.
    bool OpenUnderWay(Device& dev);
    void Fail(Device& dev, bool hanging);
    void Arm(Device& dev);
    void RetryDue(Device& dev);
    void Try(Device& dev);
    void TryEnded(Device& dev, unsigned serial, bool held);
    void Worked(MediaDeviceKind kind, unsigned serial);
    void StartLimitReached(unsigned serial);
    GstElement* AddElement(MediaPipeline& pipe, MediaDeviceKind kind);

    const MediaDevices& list_;
    Owner owner_;
    Timings timings_;
    Device camera_{MediaDeviceKind::Camera}, mic_{MediaDeviceKind::Microphone};
    unsigned capture_ = 0; // the serial of the capture the devices were added to
    QTimer captureRetry_;
    int captureAttempts_ = 0;
};
