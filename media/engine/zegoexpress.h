#pragma once
// The flat calls of our media engine: one engine per process, created by
// zego_express_engine_init_with_profile on the calling thread. Every call is
// made on that thread; handlers run there too, through queued calls.
// Calls return 0 or an error code of ZegoErrorCode.

#include "media/engine/zegoexpresshandler.h"

#include <memory>

int zego_express_engine_init_with_profile(const ZegoEngineProfile& profile);
// Frees every pipeline at once; no handler is called afterwards.
int zego_express_engine_uninit_async();
bool zego_express_engine_exists();
// Ours: leave real devices out (tests, benchmarks). Read by the next engine init.
void zego_express_use_synthetic_devices_only(bool only);
// Ours, any thread: starts the media framework and reads the devices, the slow
// part of an engine init (a first start waits for the framework's plugin scan),
// so that the init which follows on the engine's thread takes the devices read
// here and is quick. Several calls read the devices once.
void zego_express_prepare_engine();
// True when an engine init now would not wait for the framework or the devices.
bool zego_express_engine_prepared();

void zego_express_set_event_handler(std::shared_ptr<IZegoEventHandler> handler);
void zego_express_set_api_called_handler(std::shared_ptr<IZegoApiCalledEventHandler> handler);
void zego_express_set_custom_render_callback(ZegoCustomRenderCallback callback);

int zego_express_set_video_config(const ZegoVideoConfig& config, ZegoPublishChannel channel);
int zego_express_set_audio_config_by_channel(const ZegoAudioConfig& config, ZegoPublishChannel channel);
int zego_express_enable_aec(bool enable);
int zego_express_enable_ans(bool enable);
int zego_express_enable_agc(bool enable);

std::vector<ZegoDeviceInfo> zego_express_get_video_device_list();
std::vector<ZegoDeviceInfo> zego_express_get_audio_device_list(ZegoAudioDeviceType type);
int zego_express_use_video_device(const std::string& deviceID, ZegoPublishChannel channel);
int zego_express_use_audio_device(ZegoAudioDeviceType type, const std::string& deviceID);
int zego_express_enable_camera(bool enable, ZegoPublishChannel channel);
int zego_express_set_video_mirror_mode(ZegoVideoMirrorMode mode, ZegoPublishChannel channel);
int zego_express_start_preview(const ZegoCanvas* canvas, ZegoPublishChannel channel);
int zego_express_stop_preview(ZegoPublishChannel channel);

int zego_express_start_audio_spectrum_monitor(unsigned int millisecond);
int zego_express_stop_audio_spectrum_monitor();
int zego_express_start_sound_level_monitor(unsigned int millisecond);
int zego_express_stop_sound_level_monitor();
int zego_express_mute_microphone(bool mute);
int zego_express_mute_play_stream_audio(const std::string& streamID, bool mute);
int zego_express_set_all_play_stream_volume(int volume);
int zego_express_mute_all_play_stream_audio(bool mute);

// The chat server's clock (Unix seconds now), against which tokens expire.
int zego_express_set_server_time(int64_t serverSeconds);
int zego_express_login_room_with_callback(const std::string& roomID, const ZegoUser& user,
                                          const ZegoRoomConfig& config);
int zego_express_logout_room(const std::string& roomID);
// The result comes as onApiCalledResult (code, "renewToken", "roomID=<id>").
int zego_express_renew_token(const std::string& roomID, const std::string& token);

int zego_express_enable_publish_direct_to_cdn(bool enable, const ZegoCDNConfig* config, ZegoPublishChannel channel);
int zego_express_start_publishing_stream(const std::string& streamID, ZegoPublishChannel channel);
int zego_express_stop_publishing_stream(ZegoPublishChannel channel);
// Without a configuration the stream plays from the address it last played from.
int zego_express_start_playing_stream(const std::string& streamID, const ZegoCanvas* canvas);
int zego_express_start_playing_stream_with_config(const std::string& streamID, const ZegoCanvas* canvas,
                                                  const ZegoPlayerConfig& config);
int zego_express_stop_playing_stream(const std::string& streamID);
int zego_express_enable_remote_video_custom_video_render(bool enable, const std::string& streamID);
// The size frames of a stream (empty id: the own preview) are rendered at; 0 by 0 for the stream's own.
int zego_express_set_custom_render_size(const std::string& streamID, int width, int height);
// The view shows the frame of a played stream last rendered.
int zego_express_custom_render_shown(const std::string& streamID);

// For tests: pipelines the process's engine runs.
int zego_express_pipeline_count();
