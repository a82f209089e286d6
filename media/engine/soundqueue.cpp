#include "media/engine/soundqueue.h"

#include "core/tsanhooks.h"
#include "media/engine/mediapipeline.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiobasesink.h>

namespace {

// The probe's own: the queue, and the segment the stretch was last given.
struct Drain {
    explicit Drain(std::shared_ptr<SoundFlow> flow) : flow(std::move(flow)) { gst_segment_init(&segment, GST_FORMAT_TIME); }
    std::shared_ptr<SoundFlow> flow;
    GstElement* queue;  // borrowed: the probe lives on its pad
    GstElement* device; // borrowed, as the queue
    GstSegment segment;
    bool haveSegment = false;
    double pace = 1;
    bool gap = false;
};

// The stretch plays at the pace of its segment's rate. At a rate of exactly
// 1 it passes the sound through untouched and, when it leaves that, starts
// from what it held when it entered it, a jump heard at every change of
// pace: it is never given exactly 1.
double RateOf(double pace)
{
    return pace == 1 ? 1.00001 : pace;
}

// A new pace is a new segment from the buffer at `pts` on, its running time continuing.
void Repace(Drain& drain, GstPad* pad, GstClockTime pts, double pace)
{
    drain.pace = pace;
    if (!drain.haveSegment || !GST_CLOCK_TIME_IS_VALID(pts) || pts < drain.segment.start)
        return;
    GstSegment next = drain.segment;
    next.base = gst_segment_to_running_time(&drain.segment, GST_FORMAT_TIME, pts);
    next.time = gst_segment_to_stream_time(&drain.segment, GST_FORMAT_TIME, pts);
    next.start = next.position = pts;
    next.rate = RateOf(pace);
    drain.segment = next;
    gst_pad_push_event(pad, gst_event_new_segment(&next));
}

// What the stretch holds of the sound it was given, about: its stride, its
// overlap and its search.
constexpr gint64 kStretchHoldUs = 40000;

// Called on the queue's own thread as a buffer leaves it, so the call after
// a push also tells that the speaker took the one before.
GstPadProbeReturn Leave(Drain& drain, GstPad* pad, GstPadProbeInfo* info)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        // The decoding's segment, at the pace the stretch is at.
        gst_event_copy_segment(event, &drain.segment);
        drain.haveSegment = drain.segment.format == GST_FORMAT_TIME;
        if (!drain.haveSegment || !drain.flow->playout)
            return GST_PAD_PROBE_OK;
        drain.segment.rate = RateOf(drain.pace);
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&drain.segment);
        return GST_PAD_PROBE_OK;
    }
    drain.flow->takenUs.store(g_get_monotonic_time());
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!drain.flow->playout)
        return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // The sound before it: the stretch's and the device's, as the device
    // holds it now (its buffer is granted by its server as it starts).
    const gint64 deviceUs = SpeakerHoldUs(drain.device);
    const PlayoutTimeline::Leave leave =
        drain.flow->playout->Leaving(pts, GST_BUFFER_DURATION(buffer), int(HeldSound(drain.queue) / GST_MSECOND),
                                     deviceUs < 0 ? -1 : deviceUs + kStretchHoldUs);
    if (leave.letGo) {
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            drain.flow->letGoNs += GST_BUFFER_DURATION(buffer);
        drain.gap = true;
        return GST_PAD_PROBE_DROP;
    }
    if (leave.pace != drain.pace)
        Repace(drain, pad, pts, leave.pace);
    if (drain.gap) {
        drain.gap = false;
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

// What leaves the stretch, stamped anew. At each change of its rate the
// stretch starts its stamps from the new segment's start, which is ahead of
// the sound it still holds by its own hold, and then repeats that stamp until
// its hold is through: a jump of some 30 ms forth and 20 back whose sound is
// whole. A speaker that takes the stamps for a gap or an overlap writes its
// sound elsewhere, a break heard at every change of pace. So its sound is
// stamped on from where the sound before it ended, and taken by its own stamp
// only when it is that far off (a dry spell, sound let go).
struct Restamp {
    Restamp() { gst_segment_init(&segment, GST_FORMAT_TIME); }
    GstSegment segment; // the stretch's last
    bool sent = false;  // the speaker's own segment, in running time
    GstClockTime next = GST_CLOCK_TIME_NONE;
    int bytesPerFrame = 0, rate = 0;
};

// The stretch's stamps wander this far from their sound around a change of rate.
constexpr GstClockTime kStretchWobble = 80 * GST_MSECOND;

GstPadProbeReturn Stamp(Restamp& stamp, GstPad*, GstPadProbeInfo* info)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            stamp.sent = false;
            stamp.next = GST_CLOCK_TIME_NONE;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            GstAudioInfo audio;
            gst_event_parse_caps(event, &caps);
            if (caps && gst_audio_info_from_caps(&audio, caps)) {
                stamp.bytesPerFrame = audio.bpf;
                stamp.rate = audio.rate;
            }
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &stamp.segment);
            if (stamp.segment.format != GST_FORMAT_TIME || stamp.sent)
                return stamp.segment.format == GST_FORMAT_TIME ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
            stamp.sent = true;
            GstSegment running;
            gst_segment_init(&running, GST_FORMAT_TIME);
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&running);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!stamp.sent || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    GstClockTime at = gst_segment_to_running_time(&stamp.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(at))
        return GST_PAD_PROBE_OK;
    if (GST_CLOCK_TIME_IS_VALID(stamp.next) && at + kStretchWobble > stamp.next && at < stamp.next + kStretchWobble)
        at = stamp.next;
    GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (stamp.bytesPerFrame > 0 && stamp.rate > 0)
        duration = gst_util_uint64_scale(gst_buffer_get_size(buffer) / guint(stamp.bytesPerFrame), GST_SECOND,
                                         guint(stamp.rate));
    stamp.next = GST_CLOCK_TIME_IS_VALID(duration) ? at + duration : GST_CLOCK_TIME_NONE;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = at;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// A probe on `element`'s output for buffers and events, run by `Run` on its
// own state, which it takes.
template <typename State, GstPadProbeReturn (*Run)(State&, GstPad*, GstPadProbeInfo*)>
void WatchOutput(GstElement* element, State* state)
{
    GstPad* src = gst_element_get_static_pad(element, "src");
    TsanRelease(state);
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            // Made on the owner's thread, handed over by GStreamer's locks.
            TsanAcquire(data);
            const GstPadProbeReturn ret = Run(*static_cast<State*>(data), pad, info);
            TsanRelease(data);
            return ret;
        },
        state,
        [](gpointer data) {
            TsanAcquire(data);
            delete static_cast<State*>(data);
        });
    gst_object_unref(src);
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

GstElement* NewSpeakerBin(GstElement* device, int maxMs, std::shared_ptr<SoundFlow> flow)
{
    GstElement* queue = gst_element_factory_make("queue", "sq");
    GstElement* stretch = gst_element_factory_make("scaletempo", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    if (!queue || !stretch || !convert) {
        for (GstElement* e : {queue, stretch, convert, device})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    // Short strides keep what the stretch itself holds small.
    g_object_set(stretch, "stride", 20u, "search", 10u, nullptr);
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(maxMs) * GST_MSECOND, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    MediaPipeline::FeedsSound(queue);
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), queue, stretch, convert, device, nullptr);
    gst_element_link_many(queue, stretch, convert, device, nullptr);
    GstPad* sink = gst_element_get_static_pad(queue, "sink");
    GstPad* ghost = gst_ghost_pad_new("sink", sink);
    gst_pad_set_chain_function(ghost, IntoSpeaker);
    gst_pad_set_chain_list_function(ghost, ListIntoSpeaker);
    gst_element_add_pad(bin, ghost);
    gst_object_unref(sink);
    auto* drain = new Drain(std::move(flow));
    drain->queue = queue;
    drain->device = device;
    WatchOutput<Drain, Leave>(queue, drain);
    WatchOutput<Restamp, Stamp>(stretch, new Restamp);
    return bin;
}

namespace {

// The ring's layout as the sound server granted it. GStreamer keeps it in a
// field of the ring with no getter; the ring's fields are taken here by
// their order, under our own names. A GStreamer that changes them fails
// the build, not the reading.
const auto& GrantedLayout(const GstAudioRingBuffer& ring)
{
    const auto& [object, cond, open, acquired, memory, size, timestamps, layout, samplesPerSegment, emptySegment,
                 state, segmentsDone, segmentBase, waiting, callback, callbackData, needReorder, channelReorderMap,
                 flushing, mayStart, active, callbackDataNotify, reserved] = ring;
    return layout;
}

} // namespace

gint64 SpeakerHoldUs(GstElement* device)
{
    if (GST_IS_AUDIO_BASE_SINK(device)) {
        GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK(device)->ringbuffer;
        if (ring && gst_audio_ring_buffer_is_acquired(ring)) {
            const auto& layout = GrantedLayout(*ring);
            const int bpf = GST_AUDIO_INFO_BPF(&layout.info), rate = GST_AUDIO_INFO_RATE(&layout.info);
            if (bpf > 0 && rate > 0 && layout.segsize > 0 && layout.segtotal > 0)
                return gint64(gst_util_uint64_scale(guint64(layout.segsize) * guint(layout.segtotal) / guint(bpf), GST_SECOND,
                                                    guint(rate))
                              / GST_USECOND);
        }
    }
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "buffer-time"))
        return -1;
    gint64 us = 0;
    g_object_get(device, "buffer-time", &us, nullptr);
    return us;
}

GstClockTime HeldSound(GstElement* queue, int frameSamples)
{
    guint bytes = 0, buffers = 0;
    g_object_get(queue, "current-level-bytes", &bytes, "current-level-buffers", &buffers, nullptr);
    GstPad* sink = gst_element_get_static_pad(queue, "sink");
    GstCaps* caps = sink ? gst_pad_get_current_caps(sink) : nullptr;
    if (sink)
        gst_object_unref(sink);
    if (!caps)
        return 0;
    GstClockTime held = 0;
    if (frameSamples > 0) {
        int rate = 0;
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        if (s && gst_structure_get_int(s, "rate", &rate) && rate > 0)
            held = gst_util_uint64_scale(guint64(buffers) * guint(frameSamples), GST_SECOND, guint(rate));
    } else {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, caps) && info.bpf > 0 && info.rate > 0)
            held = gst_util_uint64_scale(bytes / guint(info.bpf), GST_SECOND, guint(info.rate));
    }
    gst_caps_unref(caps);
    return held;
}

GstClockTime QueuedSound(GstElement* speakerBin)
{
    GstElement* queue = GST_IS_BIN(speakerBin) ? gst_bin_get_by_name(GST_BIN(speakerBin), "sq") : nullptr;
    if (!queue)
        return 0;
    const GstClockTime held = HeldSound(queue);
    gst_object_unref(queue);
    return held;
}
