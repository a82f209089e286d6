/*
 * Carries engine events from callback interfaces into Qt's signal system. In ZegoEventHandlerQt
 * each on* override has a sig* signal with the same rest of the name, so an event enters through
 * the override and reaches listeners through that signal. The metatype declarations at the top let
 * Qt store and copy the engine's structs, enums and containers as signal arguments.
 * ZegoEventHandlerWithLogger overrides a subset of the callbacks to add text for a log view; the
 * rest go straight to the base class. Neither class declares a data member, so no event state is
 * kept here between callbacks.
 */
#pragma once
// The engine's callbacks as Qt signals for the media bridge. The engine calls
// them on the thread that created it (the GUI thread), so the signals are
// emitted there. ZegoEventHandlerWithLogger also writes a readable line per
// callback as sigPrintLogToView.

#include "media/engine/zegoexpresshandler.h"

#include <QObject>
#include <QString>

// Q_DECLARE_METATYPE specialises a Qt template, so these lines must stay at global scope, after
// the full definition of each type and before the first use of it as a metatype. Declaring the
// same type again in another header that is included alongside this one is a redefinition error. A
// queued connection written with SIGNAL() and SLOT() strings may also need qRegisterMetaType at
// run time. A new argument type for a signal belongs in this list too.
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
Q_DECLARE_METATYPE(ZegoNetworkSpeedTestQuality)
Q_DECLARE_METATYPE(ZegoPerformanceStatus)
Q_DECLARE_METATYPE(ZegoPlayStreamQuality)
Q_DECLARE_METATYPE(ZegoPublishStreamQuality)
Q_DECLARE_METATYPE(std::vector<unsigned char>)
Q_DECLARE_METATYPE(std::vector<ZegoBarrageMessageInfo>)
Q_DECLARE_METATYPE(std::vector<ZegoBroadcastMessageInfo>)
Q_DECLARE_METATYPE(std::vector<ZegoRoomExtraInfo>)
Q_DECLARE_METATYPE(std::vector<ZegoStreamRelayCDNInfo>)
Q_DECLARE_METATYPE(ZegoNetworkSpeedTestType)
Q_DECLARE_METATYPE(ZegoPlayerMediaEvent)
Q_DECLARE_METATYPE(ZegoRemoteDeviceState)
Q_DECLARE_METATYPE(ZegoVideoCodecID)
Q_DECLARE_METATYPE(ZegoStreamQualityLevel)
Q_DECLARE_METATYPE(ZegoObjectSegmentationState)
using UnorderedMapWithUnsignedIntFloat = std::unordered_map<unsigned int, float>;
// The alias is needed because the macro takes one argument: the preprocessor would split
// std::unordered_map<unsigned int, float> at its comma and see two. The alias names the same type,
// so a callback's map can be passed to the signal without conversion.
Q_DECLARE_METATYPE(UnorderedMapWithUnsignedIntFloat)
using UnorderedMapWithStringFloat = std::unordered_map<std::string, float>;
using UnorderedMapWithStringZegoAudioSpectrum = std::unordered_map<std::string, ZegoAudioSpectrum>;
// Same comma problem as above, here for maps with string keys. The signals spell their parameters
// with these alias names, and moc records that spelling, so string-based connections have to use
// the alias as well.
Q_DECLARE_METATYPE(UnorderedMapWithStringFloat)
Q_DECLARE_METATYPE(UnorderedMapWithStringZegoAudioSpectrum)

class ZegoEventHandlerQt : public QObject, public IZegoEventHandler, public IZegoApiCalledEventHandler {
    Q_OBJECT
public:
    // Takes no parent, so a caller can't attach the object to a QObject tree here and has to
    // arrange its lifetime separately. Give it one owner only: a smart pointer and a QObject
    // parent would each delete it. The logger subclass declares no constructor, so its implicit
    // one runs this.
    ZegoEventHandlerQt();

    void onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info) override;
    void onDebugError(int errorCode, const std::string& funcName, const std::string& info) override;
    void onEngineStateUpdate(ZegoEngineState state) override;
    // Reports a ZegoRoomState, while onRoomStateChanged below reports a
    // ZegoRoomStateChangedReason. The two enums are separate types with their own signals, so a
    // slot written for one can't be connected to the other by mistake.
    void onRoomStateUpdate(const std::string& roomID, ZegoRoomState state, int errorCode,
                           const std::string& extendedData) override;
    void onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                            const std::string& extendedData) override;
    // The remaining time is in seconds, whereas Qt timers take milliseconds: a value of 30 has to
    // become 30000 before it goes to QTimer.
    void onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond) override;
    // One updateType covers the whole userList, so a single call can't mix additions with
    // removals. A listener that keeps its own member list has to apply that one type to each
    // entry.
    void onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                          const std::vector<ZegoUser>& userList) override;
    // As with users, updateType applies to the whole streamList, and extendedData is one string
    // for the call, not one per stream.
    void onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                            const std::vector<ZegoStream>& streamList, const std::string& extendedData) override;
    void onRoomExtraInfoUpdate(const std::string& roomID, const std::vector<ZegoRoomExtraInfo>& infoList) override;
    void onRoomStreamExtraInfoUpdate(const std::string& roomID, const std::vector<ZegoStream>& streamList) override;
    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string& extendedData) override;
    void onPublisherQualityUpdate(const std::string& streamID, const ZegoPublishStreamQuality& quality) override;
    // Has no channel argument, unlike the video callbacks that follow, so a listener can't tell
    // from this event which publish channel it concerns.
    void onPublisherCapturedAudioFirstFrame() override;
    void onPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel) override;
    void onPublisherSendVideoFirstFrame(ZegoPublishChannel channel) override;
    // Publisher size changes are identified by channel, player size changes by stream ID. Width
    // comes before height in both, and since both are plain ints the compiler won't notice a swap.
    void onPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel) override;
    void onPublisherRelayCDNStateUpdate(const std::string& streamID,
                                        const std::vector<ZegoStreamRelayCDNInfo>& infoList) override;
    // Both codecs have the same type, so only the order tells them apart: the old one first, then
    // the new one.
    void onPublisherVideoEncoderChanged(ZegoVideoCodecID fromCodecID, ZegoVideoCodecID toCodecID,
                                        ZegoPublishChannel channel) override;
    void onVideoObjectSegmentationStateChanged(ZegoObjectSegmentationState state, ZegoPublishChannel channel,
                                               int errorCode) override;
    void onPublisherDummyCaptureImagePathError(int errorCode, const std::string& path,
                                               ZegoPublishChannel channel) override;
    void onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                             const std::string& extendedData) override;
    void onPlayerQualityUpdate(const std::string& streamID, const ZegoPlayStreamQuality& quality) override;
    void onPlayerMediaEvent(const std::string& streamID, ZegoPlayerMediaEvent event) override;
    void onPlayerRecvAudioFirstFrame(const std::string& streamID) override;
    void onPlayerRecvVideoFirstFrame(const std::string& streamID) override;
    void onPlayerRenderVideoFirstFrame(const std::string& streamID) override;
    void onPlayerVideoSizeChanged(const std::string& streamID, int width, int height) override;
    // The only callback here that gets its payload as a raw pointer and a length. The bytes are
    // binary and may contain zeros, so dataLength is the sole measure of their extent; treating
    // them as a C string could cut them short.
    void onPlayerRecvSEI(const std::string& streamID, const unsigned char* data, unsigned int dataLength) override;
    void onAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                   const ZegoDeviceInfo& deviceInfo) override;
    void onVideoDeviceStateChanged(ZegoUpdateType updateType, const ZegoDeviceInfo& deviceInfo) override;
    // exceptionType and deviceType arrive as plain ints, not as the enums used by the other device
    // callbacks. Keep their order when forwarding them, as swapped values would still compile.
    void onLocalDeviceExceptionOccurred(int exceptionType, int deviceType, const std::string& deviceID) override;
    void onRemoteCameraStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state) override;
    void onRemoteMicStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state) override;
    void onCapturedSoundLevelUpdate(float soundLevel) override;
    // The map holds one level per string key, so a single call can cover several remote streams.
    // The reference is only borrowed for the call; whatever must outlast it has to be copied.
    void onRemoteSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels) override;
    void onCapturedAudioSpectrumUpdate(const ZegoAudioSpectrum& audioSpectrum) override;
    void onRemoteAudioSpectrumUpdate(const std::unordered_map<std::string, ZegoAudioSpectrum>& spectra) override;
    void onMixerRelayCDNStateUpdate(const std::string& taskID,
                                    const std::vector<ZegoStreamRelayCDNInfo>& infoList) override;
    // The keys here are unsigned numbers, while the auto mixer variant below uses strings. That is
    // why the two have different map aliases and signals.
    void onMixerSoundLevelUpdate(const std::unordered_map<unsigned int, float>& soundLevels) override;
    void onAutoMixerSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels) override;
    void onIMRecvBroadcastMessage(const std::string& roomID,
                                  const std::vector<ZegoBroadcastMessageInfo>& messageList) override;
    void onIMRecvBarrageMessage(const std::string& roomID, const std::vector<ZegoBarrageMessageInfo>& messageList) override;
    void onIMRecvCustomCommand(const std::string& roomID, const ZegoUser& fromUser, const std::string& command) override;
    void onPerformanceStatusUpdate(const ZegoPerformanceStatus& status) override;
    void onNetworkSpeedTestError(int errorCode, ZegoNetworkSpeedTestType type) override;
    void onNetworkSpeedTestQualityUpdate(const ZegoNetworkSpeedTestQuality& quality,
                                         ZegoNetworkSpeedTestType type) override;
    // Keyed by user rather than by stream, with the upstream level before the downstream one. Both
    // share one type, so a swap would go unnoticed.
    void onNetworkQuality(const std::string& userID, ZegoStreamQualityLevel upstreamQuality,
                          ZegoStreamQualityLevel downstreamQuality) override;
    void onRecvExperimentalAPI(const std::string& content) override;

signals:
    // Signal bodies are generated by moc, so none is written by hand. Arguments are passed by
    // value, which gives the signal its own copy of what the callback only lent by reference. With
    // a direct connection the slot runs before the emit returns, so a slow slot holds up the
    // engine's callback; a queued slot runs later on copied arguments.
    void sigApiCalledResult(int errorCode, std::string funcName, std::string info);
    void sigDebugError(int errorCode, std::string funcName, std::string info);
    void sigEngineStateUpdate(ZegoEngineState state);
    void sigRoomStateUpdate(std::string roomID, ZegoRoomState state, int errorCode, std::string extendData);
    void sigRoomStateChanged(std::string roomID, ZegoRoomStateChangedReason reason, int errorCode,
                             std::string extendedData);
    void sigRoomTokenWillExpire(std::string roomID, int remainTimeInSecond);
    void sigRoomUserUpdate(std::string roomID, ZegoUpdateType updateType, std::vector<ZegoUser> userList);
    void sigRoomExtraInfoUpdate(std::string roomID, std::vector<ZegoRoomExtraInfo> roomExtraInfoList);
    void sigRoomStreamUpdate(std::string roomID, ZegoUpdateType updateType, std::vector<ZegoStream> streamList,
                             std::string extendData);
    void sigRoomStreamExtraInfoUpdate(std::string roomID, std::vector<ZegoStream> streamList);
    void sigPublisherStateUpdate(std::string streamID, ZegoPublisherState state, int errorCode,
                                 std::string extendData);
    void sigPublisherQualityUpdate(std::string streamID, ZegoPublishStreamQuality quality);
    void sigPublisherCapturedAudioFirstFrame();
    void sigPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel);
    void sigPublisherSendVideoFirstFrame(ZegoPublishChannel channel);
    void sigPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel);
    void sigPublisherRelayCDNStateUpdate(std::string streamID, std::vector<ZegoStreamRelayCDNInfo> infoList);
    void sigPublisherVideoEncoderChanged(ZegoVideoCodecID fromCodecID, ZegoVideoCodecID toCodecID,
                                         ZegoPublishChannel channel);
    void sigVideoObjectSegmentationStateChanged(ZegoObjectSegmentationState state, ZegoPublishChannel channel,
                                                int errorCode);
    void sigPublisherDummyCaptureImagePathError(int errorCode, std::string path, ZegoPublishChannel channel);
    void sigPlayerStateUpdate(std::string streamID, ZegoPlayerState state, int errorCode, std::string extendData);
    void sigPlayerQualityUpdate(std::string streamID, ZegoPlayStreamQuality quality);
    void sigPlayerMediaEvent(std::string streamID, ZegoPlayerMediaEvent event);
    void sigPlayerRecvAudioFirstFrame(std::string streamID);
    void sigPlayerRecvVideoFirstFrame(std::string streamID);
    void sigPlayerRenderVideoFirstFrame(std::string streamID);
    void sigPlayerVideoSizeChanged(std::string streamID, int width, int height);
    // The pointer and length of onPlayerRecvSEI become one vector, which owns its bytes and can
    // therefore outlive the callback. No separate length is passed: receivers use data.size(),
    // which is 4 for a 4-byte payload.
    void sigPlayerRecvSEI(std::string streamID, std::vector<unsigned char> data);
    void sigAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                    ZegoDeviceInfo deviceInfo);
    void sigVideoDeviceStateChanged(ZegoUpdateType updateType, ZegoDeviceInfo deviceInfo);
    void sigLocalDeviceExceptionOccurred(int exceptionType, int deviceType, std::string deviceID);
    void sigRemoteCameraStateUpdate(std::string streamID, ZegoRemoteDeviceState state);
    void sigRemoteMicStateUpdate(std::string streamID, ZegoRemoteDeviceState state);
    void sigCapturedSoundLevelUpdate(float soundLevel);
    // Passing a map by value copies all its entries, so the cost of an emission grows with the
    // number of streams. Slots should take it by const reference to avoid a further copy.
    void sigRemoteSoundLevelUpdate(UnorderedMapWithStringFloat soundLevels);
    void sigCapturedAudioSpectrumUpdate(ZegoAudioSpectrum frequencySpectrum);
    void sigRemoteAudioSpectrumUpdate(UnorderedMapWithStringZegoAudioSpectrum frequencySpectrums);
    void sigMixerRelayCDNStateUpdate(std::string taskID, std::vector<ZegoStreamRelayCDNInfo> infoList);
    void sigMixerSoundLevelUpdate(UnorderedMapWithUnsignedIntFloat soundLevels);
    void sigAutoMixerSoundLevelUpdate(UnorderedMapWithStringFloat soundLevels);
    void sigIMRecvBroadcastMessage(std::string roomID, std::vector<ZegoBroadcastMessageInfo> messageList);
    void sigIMRecvBarrageMessage(std::string roomID, std::vector<ZegoBarrageMessageInfo> messageList);
    void sigIMRecvCustomCommand(std::string roomID, ZegoUser fromUser, std::string command);
    void sigPerformanceStatusUpdate(ZegoPerformanceStatus status);
    void sigNetworkSpeedTestError(int errorCode, ZegoNetworkSpeedTestType type);
    void sigNetworkSpeedTestQualityUpdate(ZegoNetworkSpeedTestQuality quality, ZegoNetworkSpeedTestType type);
    void sigNetworkQuality(std::string userID, ZegoStreamQualityLevel upstreamQuality,
                           ZegoStreamQualityLevel downstreamQuality);
    void sigRecvExperimentalAPI(std::string content);
};

// An override here replaces the base version instead of running beside it. The matching sig*
// signal still reaches its listeners only if the override calls the ZegoEventHandlerQt method or
// emits that signal itself, so keep that step when editing or adding one.
class ZegoEventHandlerWithLogger : public ZegoEventHandlerQt {
    Q_OBJECT
public:
    void onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info) override;
    void onDebugError(int errorCode, const std::string& funcName, const std::string& info) override;
    void onEngineStateUpdate(ZegoEngineState state) override;
    // Of the two room state callbacks only this one is overridden; onRoomStateUpdate goes directly
    // to the base class. The quality callbacks and the captured and remote sound levels are
    // likewise left to the base.
    void onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                            const std::string& extendedData) override;
    void onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                          const std::vector<ZegoUser>& userList) override;
    void onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                            const std::vector<ZegoStream>& streamList, const std::string& extendedData) override;
    void onRoomStreamExtraInfoUpdate(const std::string& roomID, const std::vector<ZegoStream>& streamList) override;
    void onRoomExtraInfoUpdate(const std::string& roomID, const std::vector<ZegoRoomExtraInfo>& infoList) override;
    void onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond) override;
    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string& extendedData) override;
    void onPublisherVideoEncoderChanged(ZegoVideoCodecID fromCodecID, ZegoVideoCodecID toCodecID,
                                        ZegoPublishChannel channel) override;
    void onPlayerMediaEvent(const std::string& streamID, ZegoPlayerMediaEvent event) override;
    // The mixer levels are overridden here although the captured and remote levels are not, so a
    // change to how levels are logged concerns this method and the auto mixer one below.
    void onMixerSoundLevelUpdate(const std::unordered_map<unsigned int, float>& soundLevels) override;
    void onAutoMixerSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels) override;
    // Camera and microphone updates carry the same ZegoRemoteDeviceState enum, so one list of
    // names can serve both.
    void onRemoteCameraStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state) override;
    void onRemoteMicStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state) override;
    void onIMRecvBroadcastMessage(const std::string& roomID,
                                  const std::vector<ZegoBroadcastMessageInfo>& messageList) override;
    void onIMRecvBarrageMessage(const std::string& roomID, const std::vector<ZegoBarrageMessageInfo>& messageList) override;
    void onIMRecvCustomCommand(const std::string& roomID, const ZegoUser& fromUser, const std::string& command) override;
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
    // Meant for lookup by position with NameAt, so the order of the names has to follow the
    // numeric values of the enum, starting at 0. With names A, B, C, value 1 gives B, while 3 and
    // -1 give an empty string. Inserting a name in the middle shifts each later one. The list is
    // returned by reference, so it must outlive the call and can't be a plain local.
    static const QStringList& RemoteDeviceStateNames();

signals:
    // Declared in this subclass, so a connection needs a ZegoEventHandlerWithLogger pointer; one
    // to the base class doesn't expose it. QString is a type Qt already knows, so it needs no
    // metatype declaration above.
    void sigPrintLogToView(QString log);
};
