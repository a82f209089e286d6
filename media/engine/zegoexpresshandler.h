#pragma once
// Handler interfaces of our media engine. Every callback reaches the thread
// that created the engine through a queued call, never inside an API call.
// Callbacks not overridden keep the empty default.

#include "media/engine/zegoexpressdefines.h"

#include <functional>

class QImage;

class IZegoEventHandler {
public:
    virtual ~IZegoEventHandler() = default;

    virtual void onDebugError(int /*errorCode*/, const std::string& /*funcName*/, const std::string& /*info*/) {}
    virtual void onEngineStateUpdate(ZegoEngineState /*state*/) {}
    virtual void onRoomStateUpdate(const std::string& /*roomID*/, ZegoRoomState /*state*/, int /*errorCode*/,
                                   const std::string& /*extendedData*/) {}
    virtual void onRoomStateChanged(const std::string& /*roomID*/, ZegoRoomStateChangedReason /*reason*/,
                                    int /*errorCode*/, const std::string& /*extendedData*/) {}
    virtual void onRoomTokenWillExpire(const std::string& /*roomID*/, int /*remainTimeInSecond*/) {}
    virtual void onRoomUserUpdate(const std::string& /*roomID*/, ZegoUpdateType /*updateType*/,
                                  const std::vector<ZegoUser>& /*userList*/) {}
    virtual void onRoomStreamUpdate(const std::string& /*roomID*/, ZegoUpdateType /*updateType*/,
                                    const std::vector<ZegoStream>& /*streamList*/,
                                    const std::string& /*extendedData*/) {}
    virtual void onRoomExtraInfoUpdate(const std::string& /*roomID*/,
                                       const std::vector<ZegoRoomExtraInfo>& /*roomExtraInfoList*/) {}
    virtual void onRoomStreamExtraInfoUpdate(const std::string& /*roomID*/,
                                             const std::vector<ZegoStream>& /*streamList*/) {}
    virtual void onPublisherStateUpdate(const std::string& /*streamID*/, ZegoPublisherState /*state*/,
                                        int /*errorCode*/, const std::string& /*extendedData*/) {}
    virtual void onPublisherQualityUpdate(const std::string& /*streamID*/,
                                          const ZegoPublishStreamQuality& /*quality*/) {}
    virtual void onPublisherCapturedAudioFirstFrame() {}
    virtual void onPublisherCapturedVideoFirstFrame(ZegoPublishChannel /*channel*/) {}
    virtual void onPublisherSendVideoFirstFrame(ZegoPublishChannel /*channel*/) {}
    virtual void onPublisherVideoSizeChanged(int /*width*/, int /*height*/, ZegoPublishChannel /*channel*/) {}
    virtual void onPublisherRelayCDNStateUpdate(const std::string& /*streamID*/,
                                                const std::vector<ZegoStreamRelayCDNInfo>& /*infoList*/) {}
    virtual void onPublisherVideoEncoderChanged(ZegoVideoCodecID /*fromCodecID*/, ZegoVideoCodecID /*toCodecID*/,
                                                ZegoPublishChannel /*channel*/) {}
    virtual void onVideoObjectSegmentationStateChanged(ZegoObjectSegmentationState /*state*/,
                                                       ZegoPublishChannel /*channel*/, int /*errorCode*/) {}
    virtual void onPublisherDummyCaptureImagePathError(int /*errorCode*/, const std::string& /*path*/,
                                                       ZegoPublishChannel /*channel*/) {}
    virtual void onPlayerStateUpdate(const std::string& /*streamID*/, ZegoPlayerState /*state*/, int /*errorCode*/,
                                     const std::string& /*extendedData*/) {}
    virtual void onPlayerQualityUpdate(const std::string& /*streamID*/, const ZegoPlayStreamQuality& /*quality*/) {}
    virtual void onPlayerMediaEvent(const std::string& /*streamID*/, ZegoPlayerMediaEvent /*event*/) {}
    virtual void onPlayerRecvAudioFirstFrame(const std::string& /*streamID*/) {}
    virtual void onPlayerRecvVideoFirstFrame(const std::string& /*streamID*/) {}
    virtual void onPlayerRenderVideoFirstFrame(const std::string& /*streamID*/) {}
    virtual void onPlayerVideoSizeChanged(const std::string& /*streamID*/, int /*width*/, int /*height*/) {}
    virtual void onPlayerRecvSEI(const std::string& /*streamID*/, const unsigned char* /*data*/,
                                 unsigned int /*dataLength*/) {}
    virtual void onAudioDeviceStateChanged(ZegoUpdateType /*updateType*/, ZegoAudioDeviceType /*deviceType*/,
                                           const ZegoDeviceInfo& /*deviceInfo*/) {}
    virtual void onVideoDeviceStateChanged(ZegoUpdateType /*updateType*/, const ZegoDeviceInfo& /*deviceInfo*/) {}
    virtual void onLocalDeviceExceptionOccurred(int /*exceptionType*/, int /*deviceType*/,
                                                const std::string& /*deviceID*/) {}
    virtual void onRemoteCameraStateUpdate(const std::string& /*streamID*/, ZegoRemoteDeviceState /*state*/) {}
    virtual void onRemoteMicStateUpdate(const std::string& /*streamID*/, ZegoRemoteDeviceState /*state*/) {}
    virtual void onCapturedSoundLevelUpdate(float /*soundLevel*/) {}
    virtual void onRemoteSoundLevelUpdate(const std::unordered_map<std::string, float>& /*soundLevels*/) {}
    virtual void onCapturedAudioSpectrumUpdate(const ZegoAudioSpectrum& /*audioSpectrum*/) {}
    virtual void onRemoteAudioSpectrumUpdate(
        const std::unordered_map<std::string, ZegoAudioSpectrum>& /*audioSpectrums*/) {}
    virtual void onMixerRelayCDNStateUpdate(const std::string& /*taskID*/,
                                            const std::vector<ZegoStreamRelayCDNInfo>& /*infoList*/) {}
    virtual void onMixerSoundLevelUpdate(const std::unordered_map<unsigned int, float>& /*soundLevels*/) {}
    virtual void onAutoMixerSoundLevelUpdate(const std::unordered_map<std::string, float>& /*soundLevels*/) {}
    virtual void onIMRecvBroadcastMessage(const std::string& /*roomID*/,
                                          const std::vector<ZegoBroadcastMessageInfo>& /*messageList*/) {}
    virtual void onIMRecvBarrageMessage(const std::string& /*roomID*/,
                                        const std::vector<ZegoBarrageMessageInfo>& /*messageList*/) {}
    virtual void onIMRecvCustomCommand(const std::string& /*roomID*/, const ZegoUser& /*fromUser*/,
                                       const std::string& /*command*/) {}
    virtual void onPerformanceStatusUpdate(const ZegoPerformanceStatus& /*status*/) {}
    virtual void onNetworkSpeedTestError(int /*errorCode*/, ZegoNetworkSpeedTestType /*type*/) {}
    virtual void onNetworkSpeedTestQualityUpdate(const ZegoNetworkSpeedTestQuality& /*quality*/,
                                                 ZegoNetworkSpeedTestType /*type*/) {}
    // userID empty: the own user.
    virtual void onNetworkQuality(const std::string& /*userID*/, ZegoStreamQualityLevel /*upstreamQuality*/,
                                  ZegoStreamQualityLevel /*downstreamQuality*/) {}
    virtual void onRecvExperimentalAPI(const std::string& /*content*/) {}
};

class IZegoApiCalledEventHandler {
public:
    virtual ~IZegoApiCalledEventHandler() = default;
    virtual void onApiCalledResult(int /*errorCode*/, const std::string& /*funcName*/, const std::string& /*info*/) {}
};

// Decoded frames: the stream id (empty for the own camera) and the picture,
// RGB32 at the size asked for. The receiver gets the only reference, so it
// can make a pixmap of it without a copy.
using ZegoCustomRenderCallback = std::function<void(const std::string& streamID, QImage frame)>;
