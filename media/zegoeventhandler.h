#pragma once
// The engine's callbacks as Qt signals for the media bridge. The engine calls
// them on the thread that created it (the GUI thread), so the signals are
// emitted there. ZegoEventHandlerWithLogger also writes a readable line per
// callback as sigPrintLogToView.

#include "media/engine/zegoexpresshandler.h"

#include <QObject>
#include <QString>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ZegoAudioSpectrum)
Q_DECLARE_METATYPE(ZegoDeviceInfo)
Q_DECLARE_METATYPE(ZegoUser)
Q_DECLARE_METATYPE(std::vector<ZegoUser>)
Q_DECLARE_METATYPE(std::vector<ZegoStream>)
Q_DECLARE_METATYPE(ZegoRoomStateChangedReason)
Q_DECLARE_METATYPE(ZegoRoomState)
Q_DECLARE_METATYPE(ZegoPublisherState)
Q_DECLARE_METATYPE(ZegoPlayerState)
Q_DECLARE_METATYPE(ZegoUpdateType)
Q_DECLARE_METATYPE(ZegoPublishChannel)
Q_DECLARE_METATYPE(ZegoAudioDeviceType)
Q_DECLARE_METATYPE(ZegoEngineState)
using UnorderedMapWithStringFloat = std::unordered_map<std::string, float>;
using UnorderedMapWithStringZegoAudioSpectrum = std::unordered_map<std::string, ZegoAudioSpectrum>;
Q_DECLARE_METATYPE(UnorderedMapWithStringFloat)
Q_DECLARE_METATYPE(UnorderedMapWithStringZegoAudioSpectrum)

class ZegoEventHandlerQt : public QObject, public IZegoEventHandler, public IZegoApiCalledEventHandler {
    Q_OBJECT
public:
    ZegoEventHandlerQt();

    void onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info) override;
    void onDebugError(int errorCode, const std::string& funcName, const std::string& info) override;
    void onEngineStateUpdate(ZegoEngineState state) override;
    void onRoomStateUpdate(const std::string& roomID, ZegoRoomState state, int errorCode,
                           const std::string& extendedData) override;
    void onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                            const std::string& extendedData) override;
    void onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond) override;
    void onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                          const std::vector<ZegoUser>& userList) override;
    void onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                            const std::vector<ZegoStream>& streamList, const std::string& extendedData) override;
    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string& extendedData) override;
    void onPublisherCapturedAudioFirstFrame() override;
    void onPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel) override;
    void onPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel) override;
    void onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                             const std::string& extendedData) override;
    void onPlayerRecvAudioFirstFrame(const std::string& streamID) override;
    void onPlayerRecvVideoFirstFrame(const std::string& streamID) override;
    void onPlayerRenderVideoFirstFrame(const std::string& streamID) override;
    void onPlayerVideoSizeChanged(const std::string& streamID, int width, int height) override;
    void onAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                   const ZegoDeviceInfo& deviceInfo) override;
    void onVideoDeviceStateChanged(ZegoUpdateType updateType, const ZegoDeviceInfo& deviceInfo) override;
    void onLocalDeviceExceptionOccurred(int exceptionType, int deviceType, const std::string& deviceID) override;
    void onCapturedSoundLevelUpdate(float soundLevel) override;
    void onRemoteSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels) override;
    void onCapturedAudioSpectrumUpdate(const ZegoAudioSpectrum& audioSpectrum) override;
    void onRemoteAudioSpectrumUpdate(const std::unordered_map<std::string, ZegoAudioSpectrum>& spectra) override;

signals:
    void sigApiCalledResult(int errorCode, std::string funcName, std::string info);
    void sigDebugError(int errorCode, std::string funcName, std::string info);
    void sigEngineStateUpdate(ZegoEngineState state);
    void sigRoomStateUpdate(std::string roomID, ZegoRoomState state, int errorCode, std::string extendData);
    void sigRoomStateChanged(std::string roomID, ZegoRoomStateChangedReason reason, int errorCode,
                             std::string extendedData);
    void sigRoomTokenWillExpire(std::string roomID, int remainTimeInSecond);
    void sigRoomUserUpdate(std::string roomID, ZegoUpdateType updateType, std::vector<ZegoUser> userList);
    void sigRoomStreamUpdate(std::string roomID, ZegoUpdateType updateType, std::vector<ZegoStream> streamList,
                             std::string extendData);
    void sigPublisherStateUpdate(std::string streamID, ZegoPublisherState state, int errorCode,
                                 std::string extendData);
    void sigPublisherCapturedAudioFirstFrame();
    void sigPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel);
    void sigPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel);
    void sigPlayerStateUpdate(std::string streamID, ZegoPlayerState state, int errorCode, std::string extendData);
    void sigPlayerRecvAudioFirstFrame(std::string streamID);
    void sigPlayerRecvVideoFirstFrame(std::string streamID);
    void sigPlayerRenderVideoFirstFrame(std::string streamID);
    void sigPlayerVideoSizeChanged(std::string streamID, int width, int height);
    void sigAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                    ZegoDeviceInfo deviceInfo);
    void sigVideoDeviceStateChanged(ZegoUpdateType updateType, ZegoDeviceInfo deviceInfo);
    void sigLocalDeviceExceptionOccurred(int exceptionType, int deviceType, std::string deviceID);
    void sigCapturedSoundLevelUpdate(float soundLevel);
    void sigRemoteSoundLevelUpdate(UnorderedMapWithStringFloat soundLevels);
    void sigCapturedAudioSpectrumUpdate(ZegoAudioSpectrum frequencySpectrum);
    void sigRemoteAudioSpectrumUpdate(UnorderedMapWithStringZegoAudioSpectrum frequencySpectrums);
};

class ZegoEventHandlerWithLogger : public ZegoEventHandlerQt {
    Q_OBJECT
public:
    void onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info) override;
    void onDebugError(int errorCode, const std::string& funcName, const std::string& info) override;
    void onEngineStateUpdate(ZegoEngineState state) override;
    void onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                            const std::string& extendedData) override;
    void onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                          const std::vector<ZegoUser>& userList) override;
    void onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                            const std::vector<ZegoStream>& streamList, const std::string& extendedData) override;
    void onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond) override;
    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string& extendedData) override;
    void onPublisherCapturedAudioFirstFrame() override;
    void onPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel) override;
    void onPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel) override;
    void onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                             const std::string& extendedData) override;
    void onPlayerRecvAudioFirstFrame(const std::string& streamID) override;
    void onPlayerRecvVideoFirstFrame(const std::string& streamID) override;
    void onPlayerRenderVideoFirstFrame(const std::string& streamID) override;
    void onPlayerVideoSizeChanged(const std::string& streamID, int width, int height) override;
    void onAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                   const ZegoDeviceInfo& deviceInfo) override;
    void onVideoDeviceStateChanged(ZegoUpdateType updateType, const ZegoDeviceInfo& deviceInfo) override;
    void onLocalDeviceExceptionOccurred(int exceptionType, int deviceType, const std::string& deviceID) override;

    // The name at a value's position, empty outside the list.
    static QString NameAt(const QStringList& names, int value);

signals:
    void sigPrintLogToView(QString log);
};
