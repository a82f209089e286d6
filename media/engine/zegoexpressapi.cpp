/*
 * Adapts the IZegoExpressApi interface to the flat calls, so that its users depend on an object
 * which tests can replace. The class holds no state: the engine, its devices and the remembered
 * addresses live behind the flat calls, and two instances would share them. CreateEngine has to
 * succeed before settings, handlers or streams have any effect. Apart from creation, the codes of
 * the flat calls are dropped here.
 */
#include "media/engine/zegoexpressapi.h"

#include "media/engine/zegoexpress.h"

namespace {
// The interface has no channel parameter, so each flat call that asks for one gets this.
constexpr ZegoPublishChannel kMain = ZEGO_PUBLISH_CHANNEL_MAIN;
}

void ZegoExpressFlatApi::PrepareEngine()
{
    zego_express_prepare_engine();
}

bool ZegoExpressFlatApi::EnginePrepared()
{
    return zego_express_engine_prepared();
}

bool ZegoExpressFlatApi::CreateEngine(const ZegoEngineProfile& profile)
{
    // Also true when an engine is already running, which then keeps its earlier profile. False for
    // a profile with appID 0.
    return zego_express_engine_init_with_profile(profile) == 0;
}

void ZegoExpressFlatApi::DestroyEngine()
{
    zego_express_engine_uninit_async();
}

void ZegoExpressFlatApi::SetEventHandler(std::shared_ptr<IZegoEventHandler> handler)
{
    // Needs a created engine: the flat call keeps nothing for a later one. The same holds for the
    // next two setters.
    zego_express_set_event_handler(std::move(handler));
}

void ZegoExpressFlatApi::SetApiCalledHandler(std::shared_ptr<IZegoApiCalledEventHandler> handler)
{
    zego_express_set_api_called_handler(std::move(handler));
}

void ZegoExpressFlatApi::SetCustomRenderCallback(ZegoCustomRenderCallback callback)
{
    zego_express_set_custom_render_callback(std::move(callback));
}

void ZegoExpressFlatApi::SetVideoConfig(const ZegoVideoConfig& config)
{
    zego_express_set_video_config(config, kMain);
}

void ZegoExpressFlatApi::SetAudioConfig(const ZegoAudioConfig& config)
{
    zego_express_set_audio_config_by_channel(config, kMain);
}

void ZegoExpressFlatApi::EnableAudioProcessing(bool aec, bool ans, bool agc)
{
    // Three independent flat calls, none of which changes the sound in this engine.
    zego_express_enable_aec(aec);
    zego_express_enable_ans(ans);
    zego_express_enable_agc(agc);
}

std::vector<ZegoDeviceInfo> ZegoExpressFlatApi::VideoDevices()
{
    return zego_express_get_video_device_list();
}

std::vector<ZegoDeviceInfo> ZegoExpressFlatApi::AudioDevices(ZegoAudioDeviceType type)
{
    return zego_express_get_audio_device_list(type);
}

void ZegoExpressFlatApi::UseVideoDevice(const std::string& deviceId)
{
    zego_express_use_video_device(deviceId, kMain);
}

void ZegoExpressFlatApi::UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId)
{
    zego_express_use_audio_device(type, deviceId);
}

void ZegoExpressFlatApi::EnableCamera(bool enable)
{
    zego_express_enable_camera(enable, kMain);
}

void ZegoExpressFlatApi::SetMirrorMode(ZegoVideoMirrorMode mode)
{
    zego_express_set_video_mirror_mode(mode, kMain);
}

void ZegoExpressFlatApi::StartPreview(void* view)
{
    // Lives on the stack, so its pointer is good for the duration of the flat call and must not be
    // kept.
    ZegoCanvas canvas;
    canvas.view = view;
    canvas.viewMode = ZEGO_VIEW_MODE_ASPECT_FILL;
    // A null view becomes a null canvas rather than a canvas with an empty handle. The preview
    // starts either way, as the flat call does not read the canvas.
    zego_express_start_preview(view ? &canvas : nullptr, kMain);
}

void ZegoExpressFlatApi::StopPreview()
{
    zego_express_stop_preview(kMain);
}

void ZegoExpressFlatApi::StartSpectrumMonitor(unsigned intervalMs)
{
    // Values above 60000 are cut to 60000 by the flat call.
    zego_express_start_audio_spectrum_monitor(intervalMs);
}

void ZegoExpressFlatApi::StopSpectrumMonitor()
{
    zego_express_stop_audio_spectrum_monitor();
}

void ZegoExpressFlatApi::MuteMicrophone(bool mute)
{
    zego_express_mute_microphone(mute);
}

void ZegoExpressFlatApi::MutePlayStreamAudio(const std::string& streamId, bool mute)
{
    zego_express_mute_play_stream_audio(streamId, mute);
}

void ZegoExpressFlatApi::SetAllPlayVolume(int volume)
{
    zego_express_set_all_play_stream_volume(volume);
}

void ZegoExpressFlatApi::MuteAllPlayAudio(bool mute)
{
    zego_express_mute_all_play_stream_audio(mute);
}

void ZegoExpressFlatApi::SetServerTime(int64_t serverSeconds)
{
    zego_express_set_server_time(serverSeconds);
}

void ZegoExpressFlatApi::LoginRoom(const std::string& roomId, const ZegoUser& user, const ZegoRoomConfig& config)
{
    // The login's code is dropped, so a return from here does not mean that the room was entered.
    zego_express_login_room_with_callback(roomId, user, config);
}

void ZegoExpressFlatApi::LogoutRoom(const std::string& roomId)
{
    zego_express_logout_room(roomId);
}

void ZegoExpressFlatApi::RenewToken(const std::string& roomId, const std::string& token)
{
    zego_express_renew_token(roomId, token);
}

void ZegoExpressFlatApi::StopPublishing()
{
    zego_express_stop_publishing_stream(kMain);
}

void ZegoExpressFlatApi::StopPlaying(const std::string& streamId)
{
    // The stream's address stays remembered, so a later StartPlaying with an empty url can use it
    // again.
    zego_express_stop_playing_stream(streamId);
}

void ZegoExpressFlatApi::EnableRemoteRender(bool enable, const std::string& streamId)
{
    zego_express_enable_remote_video_custom_video_render(enable, streamId);
}

void ZegoExpressFlatApi::SetRenderSize(const std::string& streamId, int width, int height)
{
    zego_express_set_custom_render_size(streamId, width, height);
}

void ZegoExpressFlatApi::PictureShown(const std::string& streamId)
{
    zego_express_custom_render_shown(streamId);
}

void ZegoExpressFlatApi::EnablePublishDirectToCdn(bool enable, const std::string& url)
{
    // `url` is not read when switching off; the null configuration reaches the engine as an empty
    // address.
    if (!enable) {
        zego_express_enable_publish_direct_to_cdn(false, nullptr, kMain);
        return;
    }
    ZegoCDNConfig config;
    config.url = url;
    zego_express_enable_publish_direct_to_cdn(true, &config, kMain);
}

void ZegoExpressFlatApi::StartPublishing(const std::string& streamId)
{
    zego_express_start_publishing_stream(streamId, kMain);
}

void ZegoExpressFlatApi::StartPlaying(const std::string& streamId, void* view, const std::string& url)
{
    ZegoCanvas canvas;
    canvas.view = view;
    canvas.viewMode = ZEGO_VIEW_MODE_ASPECT_FILL;
    // The choice matters: the call without a configuration looks up the stream's last address,
    // while the one with a configuration would pass the empty address on. After a play from
    // address A, a StartPlaying with an empty url plays from A again.
    if (url.empty()) {
        zego_express_start_playing_stream(streamId, &canvas);
        return;
    }
    ZegoCDNConfig cdn;
    cdn.url = url;
    ZegoPlayerConfig config;
    // Points at the local above, which outlives the call. The room id stays empty, so the engine
    // is told of no room for this stream.
    config.cdnConfig = &cdn;
    zego_express_start_playing_stream_with_config(streamId, &canvas, config);
}
