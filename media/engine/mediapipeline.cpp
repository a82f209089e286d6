#include "media/engine/mediapipeline.h"

#include "core/tsanhooks.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int> g_live{0};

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

// Streaming threads come from GStreamer's thread pool and its locks, which
// ThreadSanitizer cannot see: each callback is marked as seeing what Create
// set up, and the destructor, which waits for those threads, as seeing what
// every callback did. Callbacks on different threads stay unordered.
struct MediaPipeline::BusGate {
    std::mutex mutex;
    std::condition_variable idle;
    MediaPipeline* pipe = nullptr; // null once the pipeline stops
    int inside = 0;                // handler calls under way
};

class MediaPipeline::CallbackScope {
public:
    explicit CallbackScope(const MediaPipeline* pipe) : pipe_(pipe) { TsanAcquire(&pipe_->callbacks_); }
    ~CallbackScope() { TsanRelease(&pipe_->stopping_); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const MediaPipeline* pipe_;
};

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
    g_object_set_data_full(G_OBJECT(bus), "ostra-bus-gate", pipe->gate_,
                           [](gpointer gate) { delete static_cast<BusGate*>(gate); });
    TsanRelease(pipe->gate_);
    gst_bus_set_sync_handler(bus, &MediaPipeline::OnBusMessage, pipe->gate_, nullptr);
    gst_object_unref(bus);
    if (GstElement* sink = pipe->Element("vsink")) {
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer self) { return OnVideoSample(GST_ELEMENT(s), self); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, pipe.get(), nullptr);
    }
    if (GstElement* sink = pipe->Element("asink")) {
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer self) { return OnAudioSample(GST_ELEMENT(s), self); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, pipe.get(), nullptr);
    }
    TsanRelease(&pipe->callbacks_);
    return pipe;
}

MediaPipeline::~MediaPipeline()
{
    stopping_ = true;
    if (starter_.joinable())
        starter_.join();
    // Setting NULL joins every streaming thread, so no callback outlives this.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    TsanAcquire(&stopping_);
    // Threads outside the streaming ones (the RTMP connection's) may still be
    // posting: the gate turns later calls away and waits for one under way.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        gate_->pipe = nullptr;
        gate_->idle.wait(lock, [this] { return gate_->inside == 0; });
    }
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    --g_live;
}

int MediaPipeline::LiveCount()
{
    return g_live;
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

void MediaPipeline::PlayAsync()
{
    if (starter_.joinable())
        return;
    starter_ = std::thread([this] {
        if (stopping_ || gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
            return;
        const CallbackScope scope(this);
        ReportError(false, std::string()); // in case no element said why
    });
}

void MediaPipeline::ReportError(bool notFound, const std::string& element)
{
    if (callbacks_.failed)
        callbacks_.failed(notFound, element);
    else if (callbacks_.error)
        callbacks_.error(notFound);
}

GstBusSyncReply MediaPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* gate = static_cast<BusGate*>(data);
    TsanAcquire(gate); // set up in Create, handed over by the bus's own lock
    MediaPipeline* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->pipe) {
            self = gate->pipe;
            ++gate->inside;
        }
    }
    if (!self) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    HandleBusMessage(self, message);
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (--gate->inside == 0)
        gate->idle.notify_all();
    return GST_BUS_DROP;
}

void MediaPipeline::HandleBusMessage(MediaPipeline* self, GstMessage* message)
{
    const CallbackScope scope(self);
    // A sync handler that drops a message owns it: every message posted
    // (the spectrum ten times a second) would stay allocated otherwise.
    if (self->stopping_) {
        gst_message_unref(message);
        return;
    }
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        // The error text may hold the stream address with its secret: only its code is read.
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // The RTMP source says so in its text only.
        const bool notFound = error && error->message && std::strstr(error->message, "StreamNotFound");
        if (error)
            g_error_free(error);
        self->ReportError(notFound, OutermostName(self->pipeline_, GST_MESSAGE_SRC(message)));
        break;
    }
    case GST_MESSAGE_EOS:
        if (self->callbacks_.eos)
            self->callbacks_.eos();
        break;
    case GST_MESSAGE_ELEMENT:
        self->HandleElementMessage(message);
        break;
    default:
        break;
    }
    gst_message_unref(message);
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

GstFlowReturn MediaPipeline::OnVideoSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<MediaPipeline*>(data);
    const CallbackScope scope(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    GstMapInfo map;
    if (!self->stopping_ && buffer && s && gst_structure_get_int(s, "width", &width)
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

GstFlowReturn MediaPipeline::OnAudioSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<MediaPipeline*>(data);
    const CallbackScope scope(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    if (!self->stopping_ && self->callbacks_.audio)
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
