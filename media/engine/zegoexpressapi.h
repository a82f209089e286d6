#pragma once
// The engine calls the media bridge makes, as an interface so that tests put
// a scripted fake engine in place of the real one. ZegoExpressFlatApi runs
// the flat calls of zegoexpress.h.

#include "media/engine/zegoexpresshandler.h"

#include <memory>

class IZegoExpressApi {
public:
    virtual ~IZegoExpressApi() = default;

    // Any thread: the slow part of creating the engine, done ahead of it.
    virtual void PrepareEngine() {}
    // True when CreateEngine would not wait for what PrepareEngine does.
    virtual bool EnginePrepared() { return true; }
    virtual bool CreateEngine(const ZegoEngineProfile& profile) = 0;
    virtual void DestroyEngine() = 0;
    virtual void SetEventHandler(std::shared_ptr<IZegoEventHandler> handler) = 0;
    virtual void SetApiCalledHandler(std::shared_ptr<IZegoApiCalledEventHandler> handler) = 0;
    virtual void SetCustomRenderCallback(ZegoCustomRenderCallback callback) = 0;
    virtual void SetVideoConfig(const ZegoVideoConfig& config) = 0;
    virtual void SetAudioConfig(const ZegoAudioConfig& config) = 0;
    virtual void EnableAudioProcessing(bool aec, bool ans, bool agc) = 0;
    virtual std::vector<ZegoDeviceInfo> VideoDevices() = 0;
    virtual std::vector<ZegoDeviceInfo> AudioDevices(ZegoAudioDeviceType type) = 0;
    virtual void UseVideoDevice(const std::string& deviceId) = 0;
    virtual void UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId) = 0;
    virtual void EnableCamera(bool enable) = 0;
    virtual void SetMirrorMode(ZegoVideoMirrorMode mode) = 0;
    virtual void StartPreview(void* view) = 0;
    virtual void StopPreview() = 0;
    virtual void StartSpectrumMonitor(unsigned intervalMs) = 0;
    virtual void StopSpectrumMonitor() = 0;
    virtual void MuteMicrophone(bool mute) = 0;
    virtual void MutePlayStreamAudio(const std::string& streamId, bool mute) = 0;
    virtual void SetAllPlayVolume(int volume) = 0;
    virtual void MuteAllPlayAudio(bool mute) = 0;
    // The chat server's clock; an engine that judges no token leaves it.
    virtual void SetServerTime(int64_t /*serverSeconds*/) {}
    virtual void LoginRoom(const std::string& roomId, const ZegoUser& user, const ZegoRoomConfig& config) = 0;
    virtual void LogoutRoom(const std::string& roomId) = 0;
    virtual void RenewToken(const std::string& roomId, const std::string& token) = 0;
    virtual void StopPublishing() = 0;
    virtual void StopPlaying(const std::string& streamId) = 0;
    virtual void EnableRemoteRender(bool enable, const std::string& streamId) = 0;
    // The size a stream's frames (empty id: the own preview) reach the render callback at.
    virtual void SetRenderSize(const std::string& streamId, int width, int height) = 0;
    // The view shows the frame of a played stream last handed to the render callback.
    virtual void PictureShown(const std::string& /*streamId*/) {}
    // Direct publishing to a CDN address (empty: switched off), main channel.
    virtual void EnablePublishDirectToCdn(bool enable, const std::string& url) = 0;
    virtual void StartPublishing(const std::string& streamId) = 0;
    // With an empty address the stream plays without a player configuration.
    virtual void StartPlaying(const std::string& streamId, void* view, const std::string& url) = 0;
};

class ZegoExpressFlatApi : public IZegoExpressApi {
public:
    void PrepareEngine() override;
    bool EnginePrepared() override;
    bool CreateEngine(const ZegoEngineProfile& profile) override;
    void DestroyEngine() override;
    void SetEventHandler(std::shared_ptr<IZegoEventHandler> handler) override;
    void SetApiCalledHandler(std::shared_ptr<IZegoApiCalledEventHandler> handler) override;
    void SetCustomRenderCallback(ZegoCustomRenderCallback callback) override;
    void SetVideoConfig(const ZegoVideoConfig& config) override;
    void SetAudioConfig(const ZegoAudioConfig& config) override;
    void EnableAudioProcessing(bool aec, bool ans, bool agc) override;
    std::vector<ZegoDeviceInfo> VideoDevices() override;
    std::vector<ZegoDeviceInfo> AudioDevices(ZegoAudioDeviceType type) override;
    void UseVideoDevice(const std::string& deviceId) override;
    void UseAudioDevice(ZegoAudioDeviceType type, const std::string& deviceId) override;
    void EnableCamera(bool enable) override;
    void SetMirrorMode(ZegoVideoMirrorMode mode) override;
    void StartPreview(void* view) override;
    void StopPreview() override;
    void StartSpectrumMonitor(unsigned intervalMs) override;
    void StopSpectrumMonitor() override;
    void MuteMicrophone(bool mute) override;
    void MutePlayStreamAudio(const std::string& streamId, bool mute) override;
    void SetAllPlayVolume(int volume) override;
    void MuteAllPlayAudio(bool mute) override;
    void SetServerTime(int64_t serverSeconds) override;
    void LoginRoom(const std::string& roomId, const ZegoUser& user, const ZegoRoomConfig& config) override;
    void LogoutRoom(const std::string& roomId) override;
    void RenewToken(const std::string& roomId, const std::string& token) override;
    void StopPublishing() override;
    void StopPlaying(const std::string& streamId) override;
    void EnableRemoteRender(bool enable, const std::string& streamId) override;
    void SetRenderSize(const std::string& streamId, int width, int height) override;
    void PictureShown(const std::string& streamId) override;
    void EnablePublishDirectToCdn(bool enable, const std::string& url) override;
    void StartPublishing(const std::string& streamId) override;
    void StartPlaying(const std::string& streamId, void* view, const std::string& url) override;
};
