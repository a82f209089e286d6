#include "media/engine/soundqueue.h"

#include "core/tsanhooks.h"

bool SoundBacklog::LetGo(gint64 nowUs, GstClockTime level)
{
    if (atTargetUs_ < 0 || level <= target_) {
        atTargetUs_ = nowUs;
        return level > target_ && settleUs_ == 0;
    }
    return nowUs - atTargetUs_ >= settleUs_;
}

namespace {

// The probe's own: the rule, and whether the buffer after those let go is
// marked as following a gap.
struct Drain {
    Drain(int targetMs, int settleMs, std::shared_ptr<SoundFlow> flow)
        : backlog(targetMs, settleMs), flow(std::move(flow))
    {
    }
    SoundBacklog backlog;
    std::shared_ptr<SoundFlow> flow;
    GstElement* queue; // borrowed: the probe lives on its pad
    bool gap = false;
};

// Called on the queue's own thread as a buffer leaves it, so the call after
// a push also tells that the speaker took the one before.
GstPadProbeReturn Leave(Drain& drain, GstPadProbeInfo* info)
{
    const gint64 now = g_get_monotonic_time();
    drain.flow->takenUs.store(now);
    guint64 level = 0;
    g_object_get(drain.queue, "current-level-time", &level, nullptr);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (drain.backlog.LetGo(now, level)) {
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            drain.flow->letGoNs += GST_BUFFER_DURATION(buffer);
        drain.gap = true;
        return GST_PAD_PROBE_DROP;
    }
    if (drain.gap) {
        drain.gap = false;
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnLeaving(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    // Made on the owner's thread, handed over by GStreamer's locks.
    TsanAcquire(data);
    auto* drain = static_cast<Drain*>(data);
    const GstPadProbeReturn ret = Leave(*drain, info);
    TsanRelease(data);
    return ret;
}

// The speaker's failure stays its own: what it returns never reaches the
// play's decoding, which would stop the play's picture too; its error is
// said on the bus, and the speaker taken out. (Once the bin closes, its pad
// says so before this is called.)
GstFlowReturn IntoSpeaker(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    gst_proxy_pad_chain_default(pad, parent, buffer);
    return GST_FLOW_OK;
}

GstFlowReturn ListIntoSpeaker(GstPad* pad, GstObject* parent, GstBufferList* list)
{
    gst_proxy_pad_chain_list_default(pad, parent, list);
    return GST_FLOW_OK;
}

} // namespace

GstElement* NewSpeakerBin(GstElement* device, int targetMs, int settleMs, int maxMs, std::shared_ptr<SoundFlow> flow)
{
    GstElement* queue = gst_element_factory_make("queue", "sq");
    if (!queue) {
        gst_object_unref(gst_object_ref_sink(device));
        return nullptr;
    }
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(maxMs) * GST_MSECOND, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), queue, device, nullptr);
    gst_element_link(queue, device);
    GstPad* sink = gst_element_get_static_pad(queue, "sink");
    GstPad* ghost = gst_ghost_pad_new("sink", sink);
    gst_pad_set_chain_function(ghost, IntoSpeaker);
    gst_pad_set_chain_list_function(ghost, ListIntoSpeaker);
    gst_element_add_pad(bin, ghost);
    gst_object_unref(sink);
    auto* drain = new Drain(targetMs, settleMs, std::move(flow));
    drain->queue = queue;
    GstPad* src = gst_element_get_static_pad(queue, "src");
    TsanRelease(drain);
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &OnLeaving, drain, [](gpointer data) {
        TsanAcquire(data);
        delete static_cast<Drain*>(data);
    });
    gst_object_unref(src);
    return bin;
}

GstClockTime QueuedSound(GstElement* speakerBin)
{
    GstElement* queue = GST_IS_BIN(speakerBin) ? gst_bin_get_by_name(GST_BIN(speakerBin), "sq") : nullptr;
    if (!queue)
        return 0;
    guint64 level = 0;
    g_object_get(queue, "current-level-time", &level, nullptr);
    gst_object_unref(queue);
    return level;
}
