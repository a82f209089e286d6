/*
 * Puts a flat, C-like set of calls over one process-wide ZegoMediaEngine. An init takes the
 * devices that a prepare call read, on this thread or an earlier one, and builds the engine from
 * them; the other engine calls then forward to it, or answer ZEGO_ERROR_CODE_ENGINE_NOT_CREATED,
 * an empty list or 0 when there is none. Prepared devices are guarded by a mutex because preparing
 * may run on another thread, while the engine pointer and the remembered play addresses have no
 * lock and belong to the engine's thread. Settings and handlers therefore have to come after a
 * successful init, and an uninit drops them with the engine.
 */
#include "media/engine/zegoexpress.h"

#include "media/engine/zegomediaengine.h"

#include "media/engine/mediapipeline.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Null means no engine. It is set by init and cleared by uninit, without a lock, so both and every
// forwarding call must stay on one thread.
std::unique_ptr<ZegoMediaEngine> g_engine;
// Atomic because RealDevices reads it without taking a lock itself.
std::atomic<bool> g_syntheticOnly{false};

// Devices read ahead of an engine init, possibly on another thread.
std::mutex g_preparedMutex;
// Non-null from the end of a prepare until an init takes it or the device choice changes. Guarded
// by g_preparedMutex.
std::unique_ptr<MediaDevices> g_prepared;

// Either switch is enough to leave real devices out. With the flag false and the variable unset,
// qgetenv gives an empty array, which differs from "synthetic", so real devices are used.
bool RealDevices()
{
    // OSTRA_MEDIA_DEVICES=synthetic leaves the machine's devices out (tests, headless runs).
    return !g_syntheticOnly && qgetenv("OSTRA_MEDIA_DEVICES") != "synthetic";
}
// Filled by plays that carry an address and read by plays without one. Stopping a stream keeps its
// entry; uninit clears them all.
std::map<std::string, std::string> g_playUrls; // stream id to the address it last played from

// Runs `fn` on the engine, or answers that there is none.
template <typename F>
int WithEngine(F fn)
{
    // `fn` is not run at all without an engine, so whatever it captured stays untouched. It runs
    // before this returns, which is why callers may capture their arguments by reference.
    if (!g_engine)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    fn(*g_engine);
    // Success here means that the engine was there. A result of `fn` is not passed on, so calls
    // whose engine method returns a code do not go through this helper.
    return 0;
}

} // namespace

int zego_express_engine_init_with_profile(const ZegoEngineProfile& profile)
{
    // A second init keeps the running engine and ignores the new profile, even one with appID 0,
    // since this test comes first. Uninit is needed before another profile can take effect.
    if (g_engine)
        return 0;
    if (profile.appID == 0)
        return ZEGO_ERROR_CODE_ENGINE_APPID_ZERO;
    zego_express_prepare_engine(); // at once unless a start beside the GUI did it
    std::unique_ptr<MediaDevices> devices;
    {
        // The lock covers the handover alone, so the engine is built without holding it. Moving
        // leaves g_prepared null, and an init after an uninit reads the devices afresh.
        std::lock_guard<std::mutex> lock(g_preparedMutex);
        devices = std::move(g_prepared);
    }
    // The engine gets a reference to devices that are freed when this function returns.
    g_engine.reset(new ZegoMediaEngine(profile, *devices));
    return 0;
}

void zego_express_prepare_engine()
{
    // Held during the whole slow read: a second caller waits here, then finds the result and
    // returns. That is how concurrent calls read the devices once.
    std::lock_guard<std::mutex> lock(g_preparedMutex);
    if (g_prepared)
        return;
    EnsureGStreamer();
    std::unique_ptr<MediaDevices> devices(new MediaDevices);
    devices->Refresh(RealDevices());
    ZegoMediaEngine::PreparePlayElements();
    // Stored last, so a non-null g_prepared means that the framework, the device list and the play
    // elements are all done.
    g_prepared = std::move(devices);
}

bool zego_express_engine_prepared()
{
    // Waits for a prepare in progress on another thread. Once an init has taken the devices this
    // answers false again, although an engine exists.
    std::lock_guard<std::mutex> lock(g_preparedMutex);
    return g_prepared != nullptr;
}

int zego_express_engine_uninit_async()
{
    g_engine.reset();
    g_playUrls.clear();
    return 0;
}

bool zego_express_engine_exists()
{
    return g_engine != nullptr;
}

void zego_express_use_synthetic_devices_only(bool only)
{
    std::lock_guard<std::mutex> lock(g_preparedMutex);
    // Changed under the same lock as the reset, so a prepare sees the flag either before or after
    // both steps. A running engine is not touched.
    g_syntheticOnly = only;
    g_prepared.reset(); // read with the other choice
}

void zego_express_set_event_handler(std::shared_ptr<IZegoEventHandler> handler)
{
    // Without an engine the handler is released when this call returns, and the error code is not
    // reported.
    WithEngine([&](ZegoMediaEngine& e) { e.SetEventHandler(std::move(handler)); });
}

void zego_express_set_api_called_handler(std::shared_ptr<IZegoApiCalledEventHandler> handler)
{
    WithEngine([&](ZegoMediaEngine& e) { e.SetApiCalledHandler(std::move(handler)); });
}

void zego_express_set_custom_render_callback(ZegoCustomRenderCallback callback)
{
    WithEngine([&](ZegoMediaEngine& e) { e.SetCustomRenderCallback(std::move(callback)); });
}

int zego_express_set_video_config(const ZegoVideoConfig& config, ZegoPublishChannel)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.SetVideoConfig(config); });
}

int zego_express_set_audio_config_by_channel(const ZegoAudioConfig& config, ZegoPublishChannel)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.SetAudioConfig(config); });
}

// Echo cancellation, noise suppression and gain control are left to the devices.
int zego_express_enable_aec(bool)
{
    // The value is ignored; the answer still tells whether an engine exists.
    return WithEngine([](ZegoMediaEngine&) {});
}

int zego_express_enable_ans(bool)
{
    return WithEngine([](ZegoMediaEngine&) {});
}

int zego_express_enable_agc(bool)
{
    return WithEngine([](ZegoMediaEngine&) {});
}

std::vector<ZegoDeviceInfo> zego_express_get_video_device_list()
{
    // An empty list can mean no engine as well as no devices.
    return g_engine ? g_engine->VideoDevices() : std::vector<ZegoDeviceInfo>();
}

std::vector<ZegoDeviceInfo> zego_express_get_audio_device_list(ZegoAudioDeviceType type)
{
    return g_engine ? g_engine->AudioDevices(type) : std::vector<ZegoDeviceInfo>();
}

int zego_express_use_video_device(const std::string& deviceID, ZegoPublishChannel)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.UseVideoDevice(deviceID); });
}

int zego_express_use_audio_device(ZegoAudioDeviceType type, const std::string& deviceID)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.UseAudioDevice(type, deviceID); });
}

int zego_express_enable_camera(bool enable, ZegoPublishChannel)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.EnableCamera(enable); });
}

// Frames go out unmirrored to the render callback; the mode is accepted and not applied.
int zego_express_set_video_mirror_mode(ZegoVideoMirrorMode, ZegoPublishChannel)
{
    return WithEngine([](ZegoMediaEngine&) {});
}

int zego_express_start_preview(const ZegoCanvas*, ZegoPublishChannel)
{
    return WithEngine([](ZegoMediaEngine& e) { e.StartPreview(); });
}

int zego_express_stop_preview(ZegoPublishChannel)
{
    return WithEngine([](ZegoMediaEngine& e) { e.StopPreview(); });
}

int zego_express_start_audio_spectrum_monitor(unsigned int millisecond)
{
    // Limited while still unsigned, because a large value could turn negative as an int:
    // 4000000000 becomes 60000. Zero passes through unchanged.
    return WithEngine([&](ZegoMediaEngine& e) { e.StartSpectrumMonitor(int(std::min(millisecond, 60000u))); });
}

int zego_express_stop_audio_spectrum_monitor()
{
    return WithEngine([](ZegoMediaEngine& e) { e.StopSpectrumMonitor(); });
}

int zego_express_start_sound_level_monitor(unsigned int millisecond)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.StartSoundLevelMonitor(int(std::min(millisecond, 60000u))); });
}

int zego_express_stop_sound_level_monitor()
{
    return WithEngine([](ZegoMediaEngine& e) { e.StopSoundLevelMonitor(); });
}

int zego_express_mute_microphone(bool mute)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.MuteMicrophone(mute); });
}

int zego_express_mute_play_stream_audio(const std::string& streamID, bool mute)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.MutePlayStreamAudio(streamID, mute); });
}

int zego_express_set_all_play_stream_volume(int volume)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.SetAllPlayVolume(volume); });
}

int zego_express_mute_all_play_stream_audio(bool mute)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.MuteAllPlayAudio(mute); });
}

int zego_express_set_server_time(int64_t serverSeconds)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.SetServerTime(serverSeconds); });
}

int zego_express_login_room_with_callback(const std::string& roomID, const ZegoUser& user,
                                          const ZegoRoomConfig& config)
{
    // Returns the engine's own code, which WithEngine would drop.
    return g_engine ? g_engine->LoginRoom(roomID, user, config) : int(ZEGO_ERROR_CODE_ENGINE_NOT_CREATED);
}

int zego_express_logout_room(const std::string& roomID)
{
    return g_engine ? g_engine->LogoutRoom(roomID) : int(ZEGO_ERROR_CODE_ENGINE_NOT_CREATED);
}

int zego_express_renew_token(const std::string& roomID, const std::string& token)
{
    return g_engine ? g_engine->RenewToken(roomID, token) : int(ZEGO_ERROR_CODE_ENGINE_NOT_CREATED);
}

int zego_express_enable_publish_direct_to_cdn(bool enable, const ZegoCDNConfig* config, ZegoPublishChannel)
{
    return WithEngine([&](ZegoMediaEngine& e) {
        // Direct publishing is on only with both the switch and a configuration. A null config
        // gives false and an empty address, even when `enable` is true.
        e.EnablePublishDirectToCdn(enable && config, config ? config->url : std::string());
    });
}

int zego_express_start_publishing_stream(const std::string& streamID, ZegoPublishChannel)
{
    return g_engine ? g_engine->StartPublishing(streamID) : int(ZEGO_ERROR_CODE_ENGINE_NOT_CREATED);
}

int zego_express_stop_publishing_stream(ZegoPublishChannel)
{
    return WithEngine([](ZegoMediaEngine& e) { e.StopPublishing(); });
}

int zego_express_start_playing_stream(const std::string& streamID, const ZegoCanvas*)
{
    if (!g_engine)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    // Looked up with find, as indexing would add an empty entry for a stream never played with an
    // address. Such a stream starts with an empty address.
    auto it = g_playUrls.find(streamID);
    return g_engine->StartPlaying(streamID, it == g_playUrls.end() ? std::string() : it->second, std::string());
}

int zego_express_start_playing_stream_with_config(const std::string& streamID, const ZegoCanvas*,
                                                  const ZegoPlayerConfig& config)
{
    if (!g_engine)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    const std::string url = config.cdnConfig ? config.cdnConfig->url : std::string();
    // Remembered before the play is tried, so the address stays even if StartPlaying returns an
    // error. An empty one does not overwrite an earlier address, nor is the earlier one used in
    // this call.
    if (!url.empty())
        g_playUrls[streamID] = url;
    return g_engine->StartPlaying(streamID, url, config.roomID);
}

int zego_express_stop_playing_stream(const std::string& streamID)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.StopPlaying(streamID); });
}

int zego_express_enable_remote_video_custom_video_render(bool enable, const std::string& streamID)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.EnableRemoteRender(enable, streamID); });
}

int zego_express_set_custom_render_size(const std::string& streamID, int width, int height)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.SetRenderSize(streamID, width, height); });
}

int zego_express_custom_render_shown(const std::string& streamID)
{
    return WithEngine([&](ZegoMediaEngine& e) { e.PictureShown(streamID); });
}

int zego_express_pipeline_count()
{
    return g_engine ? g_engine->PipelineCount() : 0;
}
