#include "media/engine/mediapipeline.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

namespace {

std::atomic<int> g_live{0};
std::atomic<bool> g_failNextStart{false};
// Every start's and close's state, guarded by `mutex`. Never freed: a start
// left to its thread may end after the process began to exit.
struct Starts {
    std::mutex mutex;
    std::condition_variable leftFreed; // also when a device of a pipeline let go was closed
    int left = 0; // pipelines let go, still starting or closing
};

Starts& TheStarts()
{
    static Starts* const starts = new Starts;
    return *starts;
}

void NotifyLeft(bool freed)
{
    Starts& starts = TheStarts();
    std::lock_guard<std::mutex> lock(starts.mutex);
    if (freed)
        --starts.left;
    starts.leftFreed.notify_all();
}

// A thread of its own for `work`, which runs here when none can be made.
template <typename Work>
void Detached(Work work)
{
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// How often a start that waits for a device's earlier open looks again
// besides being told: an element let go inside another pipeline may end
// without a word.
constexpr std::chrono::milliseconds kReadyLook(50);

// The name of the pipeline's child that holds `source` (or is it).
std::string OutermostName(GstElement* pipeline, GstObject* source)
{
    if (!source)
        return std::string();
    GstObject* object = GST_OBJECT(gst_object_ref(source));
    for (;;) {
        GstObject* parent = gst_object_get_parent(object);
        if (!parent || parent == GST_OBJECT(pipeline)) {
            if (parent)
                gst_object_unref(parent);
            break;
        }
        gst_object_unref(object);
        object = parent;
    }
    gchar* own = gst_object_get_name(object);
    const std::string name = own ? own : "";
    g_free(own);
    gst_object_unref(object);
    return name;
}

} // namespace

struct MediaPipeline::BusGate {
    std::mutex mutex;
    std::condition_variable idle;
    MediaPipeline* pipe = nullptr; // null once the destructor began
    int inside = 0;                // callbacks under way
};

// A callback's pass through the gate: `Pipe()` is the pipeline, or null once
// its destructor began, which waits for every pass under way. Streaming
// threads come from GStreamer's thread pool and its locks, which
// ThreadSanitizer cannot see: the gate and the callbacks are marked as
// handed over from Create; the gate's mutex orders the rest.
class MediaPipeline::CallbackScope {
public:
    explicit CallbackScope(gpointer gate) : gate_(static_cast<BusGate*>(gate))
    {
        TsanAcquire(gate_);
        std::lock_guard<std::mutex> lock(gate_->mutex);
        pipe_ = gate_->pipe;
        if (!pipe_)
            return;
        ++gate_->inside;
        TsanAcquire(&pipe_->callbacks_);
    }
    // The gate is freed with the bus, on whichever thread lets the bus go last.
    ~CallbackScope()
    {
        if (pipe_) {
            std::lock_guard<std::mutex> lock(gate_->mutex);
            if (--gate_->inside == 0)
                gate_->idle.notify_all();
        }
        TsanRelease(&gate_->inside);
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    MediaPipeline* Pipe() const { return pipe_; }

private:
    BusGate* gate_;
    MediaPipeline* pipe_ = nullptr;
};

// Guarded by the mutex of TheStarts().
struct MediaPipeline::Start {
    bool running = true;
    bool left = false; // the owner let go meanwhile: the start's thread frees the pipeline
};

// An element opened apart from its pipeline's start: outside the pipeline
// until it is open (a bin's state change waits for every child's, locked
// ones too), then added to it, locked. Its fields but the references are
// guarded by the mutex of TheStarts(); it holds the pipeline too, which is
// freed only once the element is closed.
struct MediaPipeline::Apart {
    Apart(GstElement* e, GstPad* from, GstElement* p)
        : element(GST_ELEMENT(gst_object_ref_sink(e))), upstream(from), pipeline(GST_ELEMENT(gst_object_ref(p)))
    {
    }
    ~Apart()
    {
        gst_object_unref(upstream);
        gst_object_unref(element);
        gst_object_unref(pipeline);
    }
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;
    void Close() { gst_element_set_state(element, GST_STATE_NULL); }
    void Join();

    GstElement* const element;
    GstPad* const upstream; // the source pad it follows
    GstElement* const pipeline;
    bool opening = true;   // its thread runs
    bool left = false;     // the pipeline was let go: whoever ends last closes it
    bool leftOut = false;  // its owner dropped it
    bool joined = false;   // opened and put in its place
};

// What follows `upstream` is swapped for the element while no data passes;
// when the element cannot be linked, the old peer stays.
void MediaPipeline::Apart::Join()
{
    gst_bin_add(GST_BIN(pipeline), element);
    gst_pad_add_probe(
        upstream, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
            GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
            GstPad* old = gst_pad_get_peer(pad);
            if (sink && old)
                gst_pad_unlink(pad, old);
            if (sink && GST_PAD_LINK_FAILED(gst_pad_link(pad, sink)) && old)
                gst_pad_link(pad, old);
            if (old)
                gst_object_unref(old);
            if (sink)
                gst_object_unref(sink);
            return GST_PAD_PROBE_REMOVE;
        },
        gst_object_ref(element), gst_object_unref);
}

bool EnsureGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
    return ok;
}

std::unique_ptr<MediaPipeline> MediaPipeline::Create(const std::string& description, Callbacks callbacks)
{
    if (!EnsureGStreamer())
        return nullptr;
    GError* error = nullptr;
    GstElement* element = gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error) {
        g_error_free(error);
        if (element)
            gst_object_unref(element);
        return nullptr;
    }
    if (!element)
        return nullptr;
    std::unique_ptr<MediaPipeline> pipe(new MediaPipeline);
    pipe->pipeline_ = element;
    pipe->callbacks_ = std::move(callbacks);
    ++g_live;
    GstBus* bus = gst_element_get_bus(element);
    pipe->gate_ = new BusGate;
    pipe->gate_->pipe = pipe.get();
    g_object_set_data_full(G_OBJECT(bus), "ostra-bus-gate", pipe->gate_, [](gpointer gate) {
        TsanAcquire(&static_cast<BusGate*>(gate)->inside);
        delete static_cast<BusGate*>(gate);
    });
    TsanRelease(pipe->gate_);
    gst_bus_set_sync_handler(bus, &MediaPipeline::OnBusMessage, pipe->gate_, nullptr);
    gst_object_unref(bus);
    if (GstElement* sink = pipe->Element("vsink")) {
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer gate) { return OnVideoSample(GST_ELEMENT(s), gate); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, pipe->gate_, nullptr);
    }
    if (GstElement* sink = pipe->Element("asink")) {
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer gate) { return OnAudioSample(GST_ELEMENT(s), gate); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, pipe->gate_, nullptr);
    }
    TsanRelease(&pipe->callbacks_);
    return pipe;
}

MediaPipeline::~MediaPipeline()
{
    // Streaming threads, threads outside them (the RTMP connection's) and a
    // start may still call: the gate turns later calls away and waits for
    // those under way, which are short (they post, or hand a buffer on).
    {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        gate_->pipe = nullptr;
        gate_->idle.wait(lock, [this] { return gate_->inside == 0; });
    }
    bool leftToStart = false;
    if (start_) {
        Starts& starts = TheStarts();
        std::lock_guard<std::mutex> lock(starts.mutex);
        if (start_->running) {
            // Its device may take long to open: the start's thread frees it.
            start_->left = true;
            ++starts.left;
            starts.leftFreed.notify_all(); // a start that waits for others no longer does
            starter_.detach();
            leftToStart = true;
        }
    }
    if (starter_.joinable())
        starter_.join();
    if (apart_) {
        Starts& starts = TheStarts();
        bool opening;
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            apart_->left = true;
            ++starts.left;
            starts.leftFreed.notify_all(); // an open that waits for others no longer does
            opening = apart_->opening;
        }
        if (!opening)
            Detached([apart = std::move(apart_)] {
                apart->Close();
                NotifyLeft(true);
            });
        apart_.reset();
    }
    LetGo(pipeline_, std::move(devices_), leftToStart);
}

// Stopping joins streaming threads and closes devices, which may take long:
// done on a thread of its own. A pipeline left to its start is freed by that
// start; its devices that are not the one it waits on are closed meanwhile.
// `devices` are references of the caller's, which this takes: the start may
// free the pipeline before they are closed.
void MediaPipeline::LetGo(GstElement* pipeline, std::vector<GstElement*> devices, bool leftToStart)
{
    if (!leftToStart) {
        for (GstElement* device : devices)
            gst_object_unref(device);
        {
            Starts& starts = TheStarts();
            std::lock_guard<std::mutex> lock(starts.mutex);
            ++starts.left;
        }
        Detached([pipeline] {
            Free(pipeline);
            NotifyLeft(true);
        });
        return;
    }
    if (devices.empty())
        return;
    Detached([devices] {
        for (GstElement* device : devices) {
            // Locked, the start leaves it closed once its other open
            // returned. The one in its open is left to the start, which
            // stops it with the pipeline: a locked element would be freed
            // running. What it sent is flushed first: its thread may wait in
            // a sink that waits for the pipeline's start, which waits for it.
            if (!InStateChange(device)) {
                gst_element_set_locked_state(device, TRUE);
                if (GstPad* src = gst_element_get_static_pad(device, "src")) {
                    gst_pad_push_event(src, gst_event_new_flush_start());
                    gst_object_unref(src);
                }
                gst_element_set_state(device, GST_STATE_NULL);
            }
            gst_object_unref(device);
        }
        NotifyLeft(false);
    });
}

void MediaPipeline::Free(GstElement* pipeline)
{
    // Setting NULL joins every streaming thread.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    --g_live;
}

int MediaPipeline::LiveCount()
{
    return g_live;
}

bool MediaPipeline::WaitForLeftStarts(int limitMs)
{
    Starts& starts = TheStarts();
    std::unique_lock<std::mutex> lock(starts.mutex);
    return starts.leftFreed.wait_for(lock, std::chrono::milliseconds(limitMs), [&starts] { return starts.left == 0; });
}

GstElement* MediaPipeline::Element(const char* name) const
{
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    if (e)
        gst_object_unref(e); // the pipeline keeps it alive
    return e;
}

bool MediaPipeline::Play()
{
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaPipeline::FailNextStartThreadForTest()
{
    g_failNextStart = true;
}

void MediaPipeline::CloseWhenLeft(GstElement* element)
{
    if (element)
        devices_.push_back(GST_ELEMENT(gst_object_ref(element)));
}

void MediaPipeline::PlayAsync(std::function<bool()> ready, int readyWaitMs)
{
    if (start_)
        return;
    auto start = std::make_shared<Start>();
    // The thread holds no pointer to this object, which may be gone before it ends.
    auto run = [start, pipeline = pipeline_, gate = gate_, ready = std::move(ready),
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyWaitMs)] {
        Starts& starts = TheStarts();
        bool play;
        {
            std::unique_lock<std::mutex> lock(starts.mutex);
            while (ready && !start->left && !ready() && std::chrono::steady_clock::now() < until)
                starts.leftFreed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kReadyLook));
            play = !start->left && (!ready || ready());
        }
        if (play && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            const CallbackScope scope(gate);
            if (scope.Pipe())
                scope.Pipe()->ReportError(false, std::string()); // in case no element said why
        }
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            start->running = false;
            if (!start->left)
                return;
        }
        Free(pipeline);
        NotifyLeft(true);
    };
    try {
        if (g_failNextStart.exchange(false))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        starter_ = std::thread(std::move(run));
    } catch (const std::system_error&) {
        // No thread to start on: a failed start, which its owner retries.
        ReportError(false, std::string());
        return;
    }
    // Only a start whose thread runs is one the destructor may leave to it.
    start_ = std::move(start);
}

void MediaPipeline::OpenApart(GstElement* element, const char* upstream, std::function<bool()> ready,
                              int readyWaitMs)
{
    GstElement* peer = Element(upstream);
    GstPad* from = peer ? gst_element_get_static_pad(peer, "src") : nullptr;
    if (apart_ || !element || !from) {
        if (from)
            gst_object_unref(from);
        if (element)
            gst_object_unref(gst_object_ref_sink(element));
        return;
    }
    gst_element_set_locked_state(element, TRUE);
    auto apart = std::make_shared<Apart>(element, from, pipeline_);
    auto run = [apart, gate = gate_, ready = std::move(ready),
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyWaitMs)] {
        Starts& starts = TheStarts();
        bool open;
        {
            std::unique_lock<std::mutex> lock(starts.mutex);
            while (ready && !apart->left && !apart->leftOut && !ready() && std::chrono::steady_clock::now() < until)
                starts.leftFreed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kReadyLook));
            open = !apart->left && !apart->leftOut && (!ready || ready());
        }
        const bool opened =
            open && gst_element_set_state(apart->element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        bool joined, left;
        {
            std::lock_guard<std::mutex> lock(starts.mutex);
            apart->opening = false;
            apart->joined = joined = opened && !apart->left && !apart->leftOut;
            left = apart->left;
        }
        if (joined)
            apart->Join();
        else
            apart->Close();
        if (open && !opened) { // outside the pipeline, its error reached no bus
            gchar* name = gst_object_get_name(GST_OBJECT(apart->element));
            const CallbackScope scope(gate);
            if (scope.Pipe())
                scope.Pipe()->ReportError(false, name ? name : "");
            g_free(name);
        }
        if (left)
            NotifyLeft(true);
    };
    apart_ = apart;
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to open it on: it stays closed, which its owner's limit judges.
        std::lock_guard<std::mutex> lock(TheStarts().mutex);
        apart->opening = false;
    }
}

bool MediaPipeline::LeaveOutApart()
{
    if (!apart_)
        return true;
    Starts& starts = TheStarts();
    std::lock_guard<std::mutex> lock(starts.mutex);
    if (apart_->joined)
        return false;
    apart_->leftOut = true;
    starts.leftFreed.notify_all();
    return true;
}

void MediaPipeline::WatchBuffers(GstElement* element, const char* padName, std::function<bool(GstBuffer*)> onBuffer)
{
    AddProbe(element, padName, GST_PAD_PROBE_TYPE_BUFFER, [onBuffer = std::move(onBuffer)](GstPadProbeInfo* info) {
        return onBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
    });
}

void MediaPipeline::WatchCaps(GstElement* element, const char* padName, std::function<void(GstCaps*)> onCaps)
{
    AddProbe(element, padName, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
             [onCaps = std::move(onCaps)](GstPadProbeInfo* info) {
                 GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                 if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                     GstCaps* caps = nullptr;
                     gst_event_parse_caps(event, &caps);
                     if (caps)
                         onCaps(caps);
                 }
                 return true;
             });
}

// Probes and signals are handed to a streaming thread by GStreamer's locks,
// which ThreadSanitizer cannot see: marked as handed over here.
template <typename Call>
struct MediaPipeline::Gated {
    BusGate* gate;
    Call call;
    static void Free(gpointer data)
    {
        TsanAcquire(data);
        delete static_cast<Gated*>(data);
    }
};

void MediaPipeline::AddProbe(GstElement* element, const char* padName, GstPadProbeType type,
                             std::function<bool(GstPadProbeInfo*)> onProbe)
{
    using Watch = Gated<std::function<bool(GstPadProbeInfo*)>>;
    GstPad* pad = element ? gst_element_get_static_pad(element, padName) : nullptr;
    if (!pad)
        return;
    auto* watch = new Watch{gate_, std::move(onProbe)};
    TsanRelease(watch);
    gst_pad_add_probe(
        pad, type,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            TsanAcquire(data);
            auto* watch = static_cast<Watch*>(data);
            const CallbackScope scope(watch->gate);
            const bool more = !scope.Pipe() || watch->call(info);
            TsanRelease(data);
            return more ? GST_PAD_PROBE_OK : GST_PAD_PROBE_REMOVE;
        },
        watch, &Watch::Free);
    gst_object_unref(pad);
}

void MediaPipeline::WatchNoMorePads(GstElement* element, std::function<void(GstElement*)> onNoMorePads)
{
    using Watch = Gated<std::function<void(GstElement*)>>;
    if (!element)
        return;
    auto* watch = new Watch{gate_, std::move(onNoMorePads)};
    TsanRelease(watch);
    g_signal_connect_data(
        element, "no-more-pads", G_CALLBACK(+[](GstElement* e, gpointer data) {
            TsanAcquire(data);
            auto* watch = static_cast<Watch*>(data);
            const CallbackScope scope(watch->gate);
            if (scope.Pipe())
                watch->call(e);
            TsanRelease(data);
        }),
        watch, [](gpointer data, GClosure*) { Watch::Free(data); }, GConnectFlags(0));
}

void MediaPipeline::ReportError(bool notFound, const std::string& element)
{
    if (callbacks_.failed)
        callbacks_.failed(notFound, element);
    else if (callbacks_.error)
        callbacks_.error(notFound);
}

GstBusSyncReply MediaPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer gate)
{
    const CallbackScope scope(gate);
    if (scope.Pipe())
        scope.Pipe()->HandleBusMessage(message);
    // A sync handler that drops a message owns it: every message posted
    // (the spectrum ten times a second) would stay allocated otherwise.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void MediaPipeline::HandleBusMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        // The error text may hold the stream address with its secret: only its code is read.
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // The RTMP source says so in its text only.
        const bool notFound = error && error->message && std::strstr(error->message, "StreamNotFound");
        if (error)
            g_error_free(error);
        ReportError(notFound, OutermostName(pipeline_, GST_MESSAGE_SRC(message)));
        break;
    }
    case GST_MESSAGE_EOS:
        if (callbacks_.eos)
            callbacks_.eos();
        break;
    case GST_MESSAGE_ELEMENT:
        HandleElementMessage(message);
        break;
    default:
        break;
    }
}

void MediaPipeline::HandleElementMessage(GstMessage* message)
{
    const GstStructure* s = gst_message_get_structure(message);
    if (!s)
        return;
    if (gst_structure_has_name(s, "spectrum") && callbacks_.spectrum) {
        const GValue* list = gst_structure_get_value(s, "magnitude");
        if (!list || !GST_VALUE_HOLDS_LIST(list))
            return;
        std::vector<float> bands;
        const guint n = gst_value_list_get_size(list);
        for (guint i = 0; i < n; ++i) {
            const GValue* v = gst_value_list_get_value(list, i);
            bands.push_back(SpectrumBandPower(G_VALUE_HOLDS_FLOAT(v) ? g_value_get_float(v) : float(kSpectrumFloorDb)));
        }
        callbacks_.spectrum(bands);
    }
}

GstFlowReturn MediaPipeline::OnVideoSample(GstElement* sink, gpointer gate)
{
    const CallbackScope scope(gate);
    MediaPipeline* self = scope.Pipe();
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    GstMapInfo map;
    if (self && buffer && s && gst_structure_get_int(s, "width", &width)
        && gst_structure_get_int(s, "height", &height) && width > 0 && height > 0
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int stride = GST_ROUND_UP_4(width * 4);
        if (map.size >= gsize(stride) * gsize(height) && self->callbacks_.video) {
            // BGRx in memory is QImage's RGB32 on little-endian machines; copy out of the buffer.
            const QImage view(map.data, width, height, stride, QImage::Format_RGB32);
            self->callbacks_.video(view.copy(), GST_BUFFER_PTS(buffer));
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn MediaPipeline::OnAudioSample(GstElement* sink, gpointer gate)
{
    const CallbackScope scope(gate);
    MediaPipeline* self = scope.Pipe();
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    if (self && self->callbacks_.audio)
        self->callbacks_.audio(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

std::string SpectrumElement()
{
    return "spectrum name=analyser bands=" + std::to_string(kSpectrumBands)
           + " threshold=" + std::to_string(kSpectrumFloorDb) + " interval=100000000";
}

float SpectrumBandPower(float db)
{
    if (!(db > kSpectrumFloorDb)) // NaN too
        return 0.0f;
    return std::pow(10.0f, (std::min(db, 0.0f) - kSpectrumFloorDb) / 10.0f);
}

bool InStateChange(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    return pending != GST_STATE_VOID_PENDING;
}

bool IsOpening(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    return pending != GST_STATE_VOID_PENDING && pending > state;
}

bool WeakElement::Opening()
{
    GstElement* element = Get();
    const bool opening = element && IsOpening(element);
    if (element)
        gst_object_unref(element);
    return opening;
}

bool WeakElement::Holding()
{
    GstElement* element = Get();
    if (!element)
        return false;
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    gst_object_unref(element);
    return state != GST_STATE_NULL || pending != GST_STATE_VOID_PENDING;
}

bool AddAndLink(MediaPipeline& pipe, GstElement* element, const char* name, bool upstream)
{
    GstElement* peer = pipe.Element(name);
    if (!element || !peer) {
        if (element)
            gst_object_unref(element);
        return false;
    }
    gst_bin_add(GST_BIN(pipe.Pipeline()), element);
    return upstream ? gst_element_link(element, peer) : gst_element_link(peer, element);
}
