// A pipeline's making, its callbacks and what it tells; its start and its
// letting go are in mediapipeline_start.cpp.

#include "media/engine/mediapipeline.h"
#include "media/engine/mediapipeline_p.h"

#include "core/tsanhooks.h"
#include "platform/soundthread.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Counts up in Create once the object holds its pipeline and down as the last step of Free, so a
// pipeline still being stopped counts. Atomic because those two need not run on the same thread.
std::atomic<int> g_live{0};

// The name of the pipeline's child that holds `source` (or is it).
std::string OutermostName(GstElement* pipeline, GstObject* source)
{
    // A message may carry no source; the name is then empty.
    if (!source)
        return std::string();
    // The walk owns one reference at a time: gst_object_get_parent returns a new one, and the
    // child's is dropped only after it. Example: an error posted by an element inside a bin "mic"
    // climbs to "mic", whose parent is the pipeline, and gives "mic". The pipeline itself has no
    // parent and gives its own name.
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

bool EnsureGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    // A failed setup is not tried again: later calls return the first result. Callers arriving
    // meanwhile wait for it.
    std::call_once(once, [] {
        ok = gst_init_check(nullptr, nullptr, nullptr);
        // A streaming thread whose pipeline ended would otherwise wait idle
        // for up to 15 s, under its device's name, for another task: none
        // is kept, so a device's threads go with its last user.
        g_thread_pool_set_max_unused_threads(0);
    });
    return ok;
}

std::unique_ptr<MediaPipeline> MediaPipeline::Create(const std::string& description, Callbacks callbacks)
{
    if (!EnsureGStreamer())
        return nullptr;
    GError* error = nullptr;
    // Without the fatal flag the parser may return a partly built pipeline along with the error,
    // for instance when one element is missing.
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
    // The gate, not the object, is handed to each callback, since a GStreamer thread may enter one
    // after the object is gone. Tied to the bus as its data, it is deleted when the last reference
    // to the bus goes.
    pipe->gate_ = new BusGate;
    pipe->gate_->pipe = pipe.get();
    g_object_set_data_full(G_OBJECT(bus), "ostra-bus-gate", pipe->gate_, [](gpointer gate) {
        TsanAcquire(&static_cast<BusGate*>(gate)->inside);
        delete static_cast<BusGate*>(gate);
    });
    TsanRelease(pipe->gate_);
    // Set only once the gate points at the object and belongs to the bus: from here on any thread
    // that posts a message may read it.
    gst_bus_set_sync_handler(bus, &MediaPipeline::OnBusMessage, pipe->gate_, nullptr);
    gst_object_unref(bus);
    // Both sinks are optional. A description without "vsink" or "asink" just gives no samples of
    // that sort.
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

void MediaPipeline::Free(GstElement* pipeline)
{
    // Setting NULL joins every streaming thread.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The handler is taken off only after the stop: it drops and frees the messages posted
    // meanwhile, and lowers a sound thread as that leaves its task.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    --g_live;
}

int MediaPipeline::LiveCount()
{
    return g_live;
}

GstElement* MediaPipeline::Element(const char* name) const
{
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    // gst_bin_get_by_name returned a reference of ours. The pointer stays good only while the
    // element is in the pipeline.
    if (e)
        gst_object_unref(e); // the pipeline keeps it alive
    return e;
}

bool MediaPipeline::Play()
{
    // An asynchronous change counts as success here; a device or server that fails later is told
    // through the bus as an error.
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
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
                     // The caps belong to the event: a callback that keeps them must take its own
                     // reference.
                     gst_event_parse_caps(event, &caps);
                     if (caps)
                         onCaps(caps);
                 }
                 // Every downstream event passes here, so the probe stays on for later caps
                 // changes too.
                 return true;
             });
}

// Probes and signals are handed to a streaming thread by GStreamer's locks,
// which ThreadSanitizer cannot see: marked as handed over here.
template <typename Call>
struct MediaPipeline::Gated {
    // Borrowed from the bus. The rest belongs to the probe or signal, which calls Free when it is
    // removed or its element goes.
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
    // Only a pad that exists now is found; one the element makes later needs WatchNoMorePads
    // first.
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
            // Named so that it lasts through the call below; a temporary would end before it.
            const CallbackScope scope(watch->gate);
            // With the pipeline gone the call is skipped and the data flows on. A call that
            // returns false removes the probe, but the data in hand still passes.
            const bool more = !scope.Pipe() || watch->call(info);
            TsanRelease(data);
            return more ? GST_PAD_PROBE_OK : GST_PAD_PROBE_REMOVE;
        },
        watch, &Watch::Free);
    // The probe stays with the pad, which the element holds.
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

namespace {

// The key FeedsSound sets on an element and RankStreamingThread looks for; only its presence
// counts.
const char* const kFeedsSound = "feeds-sound";

// Said on the streaming thread itself as it takes up or leaves its task.
void RankStreamingThread(GstMessage* message)
{
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (!owner || !g_object_get_data(G_OBJECT(owner), kFeedsSound))
        return;
    // The other types, such as a task's creation, may be posted by another thread, whose rank must
    // not change.
    if (type == GST_STREAM_STATUS_TYPE_ENTER)
        RaiseSoundThread();
    else if (type == GST_STREAM_STATUS_TYPE_LEAVE)
        LowerSoundThread();
}

} // namespace

// For an element outside a pipeline, whose messages reach no pipeline's handler. Its streaming
// threads are still ranked; everything else, errors included, is dropped, so a failure must be
// noticed by the result of its state change.
void GiveOwnBus(GstElement* element)
{
    GstBus* bus = gst_bus_new();
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS)
                RankStreamingThread(message);
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_element_set_bus(element, bus);
    gst_object_unref(bus);
}

void MediaPipeline::FeedsSound(GstElement* element)
{
    g_object_set_data(G_OBJECT(element), kFeedsSound, GINT_TO_POINTER(1));
}

GstBusSyncReply MediaPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer gate)
{
    // Done before the gate: a marked thread often leaves its task while the pipeline is stopped
    // after its object is gone, and must be lowered all the same.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS)
        RankStreamingThread(message);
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
    // A pipeline posts this once all its sinks have reached the end, not at the first one.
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
            // A value of another type counts as the floor, so that each index keeps its band.
            bands.push_back(SpectrumBandPower(G_VALUE_HOLDS_FLOAT(v) ? g_value_get_float(v) : float(kSpectrumFloorDb)));
        }
        callbacks_.spectrum(bands);
    }
}

GstFlowReturn MediaPipeline::OnVideoSample(GstElement* sink, gpointer gate)
{
    const CallbackScope scope(gate);
    MediaPipeline* self = scope.Pipe();
    // Pulled even when the pipeline is gone, else the sample would stay in the sink's queue.
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    GstMapInfo map;
    // Mapping comes last in the condition, so the unmap below runs only after a map that
    // succeeded.
    if (self && buffer && s && gst_structure_get_int(s, "width", &width)
        && gst_structure_get_int(s, "height", &height) && width > 0 && height > 0
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int stride = GST_ROUND_UP_4(width * 4);
        // A buffer shorter than its caps claim is skipped, as the image would read past its end.
        // 1280x720 needs 5120 * 720 = 3686400 bytes; the product is taken in gsize so that a large
        // frame does not overflow an int.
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
    // The sample is lent for the call; a receiver that keeps it takes a reference.
    if (self && self->callbacks_.audio)
        self->callbacks_.audio(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

std::string SpectrumElement()
{
    // The interval is in nanoseconds. The threshold is the floor itself, so a quieter band arrives
    // as -80 and SpectrumBandPower makes it 0.
    return "spectrum name=analyser bands=" + std::to_string(kSpectrumBands)
           + " threshold=" + std::to_string(kSpectrumFloorDb) + " interval=100000000";
}

float SpectrumBandPower(float db)
{
    if (!(db > kSpectrumFloorDb)) // NaN too
        return 0.0f;
    // Levels above 0 dB are capped. -50 dB gives 10^(30/10) = 1000, 0 dB gives 10^8, and a band
    // just above the floor about 1.
    return std::pow(10.0f, (std::min(db, 0.0f) - kSpectrumFloorDb) / 10.0f);
}

bool InStateChange(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    // A timeout of zero reads the states without waiting for the change to end.
    gst_element_get_state(element, &state, &pending, 0);
    return pending != GST_STATE_VOID_PENDING;
}

bool IsOpening(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    // The states are ordered from NULL up to PLAYING: NULL with PLAYING pending is an open,
    // PLAYING with NULL pending a close.
    return pending != GST_STATE_VOID_PENDING && pending > state;
}

bool WeakElement::Opening()
{
    // The reference keeps the element alive while its state is read; it may be the last one by the
    // time it is dropped.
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
    // An element still at NULL counts too when a change is pending, since its open may already
    // have the device.
    return state != GST_STATE_NULL || pending != GST_STATE_VOID_PENDING;
}

bool AddAndLink(MediaPipeline& pipe, GstElement* element, const char* name, bool upstream)
{
    GstElement* peer = pipe.Element(name);
    // The caller's reference is used up on failure as well, so it must not touch the element
    // afterwards.
    if (!element || !peer) {
        if (element)
            gst_object_unref(element);
        return false;
    }
    // Added first, as elements link only within a common bin. The bin now owns the element and
    // keeps it even if the link fails. Its state is not changed here: in a running pipeline the
    // caller has to bring it up.
    gst_bin_add(GST_BIN(pipe.Pipeline()), element);
    return upstream ? gst_element_link(element, peer) : gst_element_link(peer, element);
}
