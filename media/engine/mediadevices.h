#pragma once
// Cameras, microphones and speakers from GStreamer's device monitor. Without
// a real device of a kind, or when real devices are switched off, the list
// holds one synthetic entry: the test pattern, the test tone, the null sink.

#include "media/engine/zegoexpressdefines.h"

#include <gst/gst.h>

#include <string>
#include <vector>

enum class MediaDeviceKind { Camera, Microphone, Speaker };

extern const char* const kSyntheticCameraId;
extern const char* const kSyntheticMicrophoneId;
extern const char* const kNullSpeakerId;
// The synthetic entry of the kind.
const char* SyntheticDeviceId(MediaDeviceKind kind);
bool IsSyntheticDevice(MediaDeviceKind kind, const std::string& id);

class MediaDevices {
public:
    MediaDevices() = default;
    ~MediaDevices();
    MediaDevices(const MediaDevices&) = delete;
    MediaDevices& operator=(const MediaDevices&) = delete;

    // Reads the devices once; `real` false leaves only the synthetic entries.
    // Any thread: the device monitor loads plugins and probes sound servers,
    // which is why a start reads them away from the GUI thread.
    void Refresh(bool real);
    // Takes over the entries another list read.
    void Swap(MediaDevices& other) { entries_.swap(other.entries_); }
    std::vector<ZegoDeviceInfo> List(MediaDeviceKind kind) const;
    // A new element for a real device (floating reference), null for a synthetic one.
    GstElement* CreateElement(MediaDeviceKind kind, const std::string& deviceId) const;
    // A device whose element is built from a GStreamer description (tests);
    // one of the same kind and id is replaced (the device unplugged, plugged
    // back in).
    void AddDescribed(MediaDeviceKind kind, const ZegoDeviceInfo& info, const std::string& description);

private:
    struct Entry {
        MediaDeviceKind kind;
        ZegoDeviceInfo info;
        GstDevice* device = nullptr;
        std::string description; // else a bin made from this
    };
    void Clear();
    std::vector<Entry> entries_;
};
