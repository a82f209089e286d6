#include "media/engine/mediadevices.h"

#include "media/engine/mediapipeline.h"

const char* const kSyntheticCameraId = "synthetic:pattern";
const char* const kSyntheticMicrophoneId = "synthetic:tone";
const char* const kNullSpeakerId = "synthetic:null";

namespace {

// A sound server's source hands its sound over in blocks as long as its
// latency, which some keep fixed at two seconds (a sine or network source).
// The element's buffer holds two such blocks, else it keeps only its
// buffer's worth of each and drops the rest; a source of a low latency still
// delivers every few milliseconds. Its sound is not slaved to the capture's
// clock: that drops a whole block whenever one comes at once, and the
// publish stamps the sound as it comes anyway.
constexpr gint64 kSoundServerBufferUs = 4000000;
// The buffer asked of a sound server's speaker. The server keeps only part of
// it in the stream (PulseAudio: 60 of 100 ms, the rest is its own latency);
// the play counts what it keeps (SpeakerHoldUs). That hold is part of the
// play's delay (the sound waits there instead of in the play's own queue,
// soundqueue.h), and what covers a play's thread held back by a busy
// machine, which holds it 60-120 ms now and then: a hold of 40 ms was heard
// as a break at most of them.
constexpr gint64 kSpeakerBufferUs = 100000;
constexpr gint64 kSpeakerSegmentUs = 10000;

GstElement* DeviceElement(MediaDeviceKind kind, GstDevice* device)
{
    GstElement* element = gst_device_create_element(device, nullptr);
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    if (kind == MediaDeviceKind::Microphone && factory
        && g_strcmp0(GST_OBJECT_NAME(factory), "pulsesrc") == 0) {
        g_object_set(element, "buffer-time", kSoundServerBufferUs, nullptr);
        gst_util_set_object_arg(G_OBJECT(element), "slave-method", "none");
    }
    if (kind == MediaDeviceKind::Speaker && factory && g_strcmp0(GST_OBJECT_NAME(factory), "pulsesink") == 0)
        g_object_set(element, "buffer-time", kSpeakerBufferUs, "latency-time", kSpeakerSegmentUs, nullptr);
    return element;
}

} // namespace

const char* SyntheticDeviceId(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera       ? kSyntheticCameraId
           : kind == MediaDeviceKind::Microphone ? kSyntheticMicrophoneId
                                                 : kNullSpeakerId;
}

bool IsSyntheticDevice(MediaDeviceKind kind, const std::string& id)
{
    return id == SyntheticDeviceId(kind);
}

MediaDevices::~MediaDevices()
{
    Clear();
}

void MediaDevices::Clear()
{
    for (Entry& e : entries_)
        if (e.device)
            gst_object_unref(e.device);
    entries_.clear();
}

void MediaDevices::Refresh(bool real)
{
    Clear();
    if (real && EnsureGStreamer()) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor);
        int serial = 0;
        for (GList* l = devices; l; l = l->next) {
            GstDevice* device = GST_DEVICE(l->data);
            Entry e;
            if (gst_device_has_classes(device, "Video/Source"))
                e.kind = MediaDeviceKind::Camera;
            else if (gst_device_has_classes(device, "Audio/Source"))
                e.kind = MediaDeviceKind::Microphone;
            else if (gst_device_has_classes(device, "Audio/Sink"))
                e.kind = MediaDeviceKind::Speaker;
            else
                continue;
            gchar* name = gst_device_get_display_name(device);
            e.info.deviceName = name ? name : "";
            g_free(name);
            e.info.deviceID = "device:" + std::to_string(++serial);
            e.device = GST_DEVICE(gst_object_ref(device));
            entries_.push_back(e);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_object_unref(monitor);
    }
    // Shown by the settings pages as they are: in the interface's language.
    const struct {
        MediaDeviceKind kind;
        const char* id;
        const char* name;
    } synthetic[] = {{MediaDeviceKind::Camera, kSyntheticCameraId, "测试图案"},
                     {MediaDeviceKind::Microphone, kSyntheticMicrophoneId, "测试音"},
                     {MediaDeviceKind::Speaker, kNullSpeakerId, "无扬声器"}};
    for (const auto& s : synthetic)
        if (List(s.kind).empty())
            entries_.push_back(Entry{s.kind, ZegoDeviceInfo{s.id, s.name, "synthetic"}, nullptr, std::string()});
}

std::vector<ZegoDeviceInfo> MediaDevices::List(MediaDeviceKind kind) const
{
    std::vector<ZegoDeviceInfo> list;
    for (const Entry& e : entries_)
        if (e.kind == kind)
            list.push_back(e.info);
    return list;
}

GstElement* MediaDevices::CreateElement(MediaDeviceKind kind, const std::string& deviceId) const
{
    for (const Entry& e : entries_) {
        if (e.kind != kind || e.info.deviceID != deviceId)
            continue;
        if (e.device)
            return DeviceElement(kind, e.device);
        if (!e.description.empty())
            return gst_parse_bin_from_description(e.description.c_str(), TRUE, nullptr);
    }
    return nullptr;
}

void MediaDevices::AddDescribed(MediaDeviceKind kind, const ZegoDeviceInfo& info, const std::string& description)
{
    for (Entry& old : entries_)
        if (old.kind == kind && old.info.deviceID == info.deviceID && !old.device) {
            old.info = info;
            old.description = description;
            return;
        }
    Entry e;
    e.kind = kind;
    e.info = info;
    e.description = description;
    entries_.push_back(e);
}
