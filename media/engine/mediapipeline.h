#pragma once
// One GStreamer pipeline with its bus read on GStreamer's threads. Events
// reach the owner through the callbacks below, called on GStreamer threads:
// the owner posts them to its own thread. Destroying the object lets the
// pipeline go: it is stopped on a thread of its own (a device or sound server
// may take long to close), or left to a start still under way (PlayAsync); no
// callback runs after the destructor returns.

#include <gst/gst.h>

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MediaPipeline {
public:
    struct Callbacks {
        std::function<void(bool notFound)> error;                     // failed; notFound: the server has no such stream
        // Failed, with the name of the pipeline's own element the error came
        // from (the outermost one holding the element that posted it); when
        // set it is called in place of `error`.
        std::function<void(bool notFound, const std::string& element)> failed;
        std::function<void()> eos;                                    // the source ended
        std::function<void(const std::vector<float>&)> spectrum;       // band powers, see kSpectrumFloorDb
        std::function<void(const QImage&, GstClockTime pts)> video;   // from the appsink "vsink"
        std::function<void(GstSample*)> audio;                        // from the appsink "asink"
    };

    // Null when the description does not parse (a missing plugin).
    static std::unique_ptr<MediaPipeline> Create(const std::string& description, Callbacks callbacks);
    ~MediaPipeline();
    MediaPipeline(const MediaPipeline&) = delete;
    MediaPipeline& operator=(const MediaPipeline&) = delete;

    GstElement* Element(const char* name) const; // borrowed, null when absent
    GstElement* Pipeline() const { return pipeline_; }
    bool Play();
    // Starts playing on a thread of its own, so that a device that takes
    // long to open holds up nobody; a start that fails, its thread too, is
    // reported as an error. The destructor does not wait for the start: a
    // pipeline destroyed while its start still runs is stopped and freed by
    // that thread once the start returned. With `ready`, the start first
    // waits until it is true (called on the start's thread, whenever a
    // pipeline let go was stopped), `readyWaitMs` at the most; then it does
    // not start, and reports nothing: its owner's limit judges it.
    void PlayAsync(std::function<bool()> ready = {}, int readyWaitMs = 0);
    // A device's element of this pipeline: when the pipeline is let go while
    // its start still waits on another element, this one is closed at once
    // and kept closed, so that its device is free for the next open.
    void CloseWhenLeft(GstElement* element);
    // A device's element for this pipeline that its start leaves out, so
    // that a device slow to open, or hanging in its open, holds nothing else:
    // it is opened on a thread of its own once `ready` is true (`readyWaitMs`
    // at the most, else it stays closed; called as PlayAsync's), then joins
    // the pipeline in the place of what follows the element named
    // `upstream`, at its next data. An open that fails is reported as an
    // error of the element's name. Its state stays its own: it is closed
    // when the pipeline is let go, by its open's thread once the open
    // returned. Takes the element's reference; one at a time.
    void OpenApart(GstElement* element, const char* upstream, std::function<bool()> ready, int readyWaitMs);
    // Leaves the element opened apart closed, its open dropped or closed once
    // it returns; false when it already opened and took its place.
    bool LeaveOutApart();
    // Takes the element opened apart out: left out as above, or, once in its
    // place, what it replaced takes it back between two buffers and it is
    // closed on a thread of its own, the pipeline going on. Another may be
    // opened apart then.
    void TakeOutApart();
    // Calls `onBuffer` on the streaming thread with each buffer through the
    // pad `padName` of `element`, one of this pipeline's (nothing when either
    // is missing), until it returns false or the pipeline is destroyed. What
    // it captures lives as long as the probe.
    void WatchBuffers(GstElement* element, const char* padName, std::function<bool(GstBuffer*)> onBuffer);
    // Calls `onCaps` on the streaming thread with the caps of each caps event
    // through the pad `padName` of `element`, as WatchBuffers does.
    void WatchCaps(GstElement* element, const char* padName, std::function<void(GstCaps*)> onCaps);
    // Calls `onNoMorePads` when `element`, one of this pipeline's, has made
    // all its pads, on the thread that made them.
    void WatchNoMorePads(GstElement* element, std::function<void(GstElement*)> onNoMorePads);

    // Pipelines alive in this process, for tests that check teardown: also
    // those let go and still closing or starting.
    static int LiveCount();
    // Waits until the pipelines let go are stopped and freed, `limitMs` at
    // the most; false when some are still starting or closing. Without
    // `speakers`, those of a speaker are not waited for: nothing needs a
    // speaker closed.
    static bool WaitForLeftStarts(int limitMs, bool speakers = true);
    // This pipeline plays into a speaker (see WaitForLeftStarts); elements
    // opened apart are taken as a speaker's.
    void MarkSpeaker() { speaker_ = true; }
    // The streaming thread `element` runs (a speaker's queue, a microphone)
    // feeds or reads a sound device: it runs ahead of ordinary threads while
    // it does (platform/soundthread.h). Set before the pipeline starts.
    static void FeedsSound(GstElement* element);
    // For tests: the next start's thread cannot be made.
    static void FailNextStartThreadForTest();

private:
    class CallbackScope;
    struct Start;
    struct Apart;
    MediaPipeline() = default;
    static void Free(GstElement* pipeline);
    static void LetGo(GstElement* pipeline, std::vector<GstElement*> devices, bool leftToStart, bool speaker);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer gate);
    void HandleBusMessage(GstMessage* message);
    static GstFlowReturn OnVideoSample(GstElement* sink, gpointer gate);
    static GstFlowReturn OnAudioSample(GstElement* sink, gpointer gate);
    void HandleElementMessage(GstMessage* message);
    void ReportError(bool notFound, const std::string& element);
    void AddProbe(GstElement* element, const char* padName, GstPadProbeType type,
                  std::function<bool(GstPadProbeInfo*)> onProbe);

    GstElement* pipeline_ = nullptr;
    Callbacks callbacks_;
    std::shared_ptr<Start> start_; // PlayAsync's, shared with its thread
    std::thread starter_;
    std::shared_ptr<Apart> apart_; // OpenApart's, shared with its thread
    std::vector<GstElement*> devices_; // CloseWhenLeft's, references of this object's
    bool speaker_ = false;
    // What every callback passes (bus handler, sinks, probes, signals, the
    // start): it lives as long as the bus, so a thread that fetched a
    // handler before the destructor finds the pipeline gone instead of
    // freed memory.
    struct BusGate;
    BusGate* gate_ = nullptr; // owned by the bus
    template <typename Call>
    struct Gated; // a probe's or signal's call with the gate it passes
};

// Sets up GStreamer once per process; false when it cannot start.
bool EnsureGStreamer();
// Spectrum bands and their floor in dB. A band is reported as its power
// relative to the floor (10^(dB above the floor / 10)), the scale the sound
// meter's 10*log10 expects: a silent band gives 0, a full-scale tone 10^8.
constexpr int kSpectrumBands = 32;
constexpr int kSpectrumFloorDb = -80;
// The analyser element of every pipeline, named "analyser", reporting 10 times a second.
std::string SpectrumElement();
// A band's magnitude in dB as the power reported for it.
float SpectrumBandPower(float db);

// A device's element known for as long as it lives, on any thread: a
// pipeline let go keeps its elements alive until it is stopped.
class WeakElement {
public:
    explicit WeakElement(GstElement* element) { g_weak_ref_init(&ref_, element); }
    ~WeakElement() { g_weak_ref_clear(&ref_); }
    WeakElement(const WeakElement&) = delete;
    WeakElement& operator=(const WeakElement&) = delete;
    // A reference of the caller's, null once the element is gone.
    GstElement* Get() { return static_cast<GstElement*>(g_weak_ref_get(&ref_)); }
    // Whether it is alive and on its way up: a device in its open.
    bool Opening();
    // Whether it is alive and not closed: its device may still be held.
    bool Holding();

private:
    GWeakRef ref_;
};

// Whether the element is inside a change of its state.
bool InStateChange(GstElement* element);
// Whether it is on its way up: a device in its open (not in its close).
bool IsOpening(GstElement* element);

// Adds `element` to the pipeline and links it before (`upstream`) or after
// the named element. Takes the element's reference; false when it fails.
bool AddAndLink(MediaPipeline& pipe, GstElement* element, const char* name, bool upstream);
