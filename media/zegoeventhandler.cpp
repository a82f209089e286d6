/*
 * Turns the media engine's callbacks into Qt signals, so that the rest of the program can connect
 * to them like to any other signal. ZegoEventHandlerQt emits one signal for each callback with the
 * same values in the same order, and its constructor registers argument types so that they can
 * also travel through queued connections. ZegoEventHandlerWithLogger overrides many of these
 * callbacks: it first emits sigPrintLogToView with a readable text and then calls the base method,
 * which emits the real signal. Nothing is filtered or stored on the way, so what an event means is
 * decided by the receivers.
 */
#include "media/zegoeventhandler.h"

#include <QStringList>

namespace {

// Decodes the text as UTF-8, as fromStdString does. The log texts use it for the engine's strings.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Has two answers only: a value other than ZEGO_UPDATE_TYPE_ADD reads as "Remove".
QString UpdateName(ZegoUpdateType type)
{
    return type == ZEGO_UPDATE_TYPE_ADD ? QStringLiteral("Add") : QStringLiteral("Remove");
}

} // namespace

// A queued connection has to copy its arguments and can do so only for types the meta-type system
// knows; with an unknown type Qt prints a warning and the slot is not called. Registering in the
// constructor makes the types known before this object can emit anything. Registering a type again
// returns the same id, so creating several handlers does no harm.
ZegoEventHandlerQt::ZegoEventHandlerQt()
{
    qRegisterMetaType<ZegoDeviceInfo>("ZegoDeviceInfo");
    qRegisterMetaType<ZegoNetworkSpeedTestQuality>("ZegoNetworkSpeedTestQuality");
    qRegisterMetaType<ZegoPerformanceStatus>("ZegoPerformanceStatus");
    qRegisterMetaType<ZegoPlayStreamQuality>("ZegoPlayStreamQuality");
    qRegisterMetaType<ZegoPublishStreamQuality>("ZegoPublishStreamQuality");
    qRegisterMetaType<ZegoUser>("ZegoUser");
    qRegisterMetaType<std::string>("std::string");
    // The map types are registered under alias names without a comma. A name given here should
    // match the way the type is spelled in the signal's declaration, because Qt can look types up
    // by that text.
    qRegisterMetaType<UnorderedMapWithUnsignedIntFloat>("UnorderedMapWithUnsignedIntFloat");
    qRegisterMetaType<UnorderedMapWithStringFloat>("UnorderedMapWithStringFloat");
    qRegisterMetaType<UnorderedMapWithStringZegoAudioSpectrum>("UnorderedMapWithStringZegoAudioSpectrum");
    qRegisterMetaType<std::vector<unsigned char>>("std::vector<unsigned char>");
    qRegisterMetaType<ZegoAudioSpectrum>("ZegoAudioSpectrum");
    qRegisterMetaType<std::vector<ZegoBarrageMessageInfo>>("std::vector<ZegoBarrageMessageInfo>");
    qRegisterMetaType<std::vector<ZegoBroadcastMessageInfo>>("std::vector<ZegoBroadcastMessageInfo>");
    qRegisterMetaType<std::vector<ZegoRoomExtraInfo>>("std::vector<ZegoRoomExtraInfo>");
    qRegisterMetaType<std::vector<ZegoStream>>("std::vector<ZegoStream>");
    qRegisterMetaType<std::vector<ZegoStreamRelayCDNInfo>>("std::vector<ZegoStreamRelayCDNInfo>");
    qRegisterMetaType<std::vector<ZegoUser>>("std::vector<ZegoUser>");
    qRegisterMetaType<ZegoAudioDeviceType>("ZegoAudioDeviceType");
    qRegisterMetaType<ZegoEngineState>("ZegoEngineState");
    qRegisterMetaType<ZegoNetworkSpeedTestType>("ZegoNetworkSpeedTestType");
    qRegisterMetaType<ZegoPlayerMediaEvent>("ZegoPlayerMediaEvent");
    qRegisterMetaType<ZegoPlayerState>("ZegoPlayerState");
    qRegisterMetaType<ZegoPublishChannel>("ZegoPublishChannel");
    qRegisterMetaType<ZegoPublisherState>("ZegoPublisherState");
    qRegisterMetaType<ZegoRemoteDeviceState>("ZegoRemoteDeviceState");
    qRegisterMetaType<ZegoRoomState>("ZegoRoomState");
    qRegisterMetaType<ZegoRoomStateChangedReason>("ZegoRoomStateChangedReason");
    qRegisterMetaType<ZegoUpdateType>("ZegoUpdateType");
    qRegisterMetaType<ZegoVideoCodecID>("ZegoVideoCodecID");
}

// The arguments are references to the engine's objects. A directly connected slot sees those
// objects during the callback, while a queued one gets copies. This holds for the other relays
// here that pass references on.
void ZegoEventHandlerQt::onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info)
{
    emit sigApiCalledResult(errorCode, funcName, info);
}

// Takes the same argument types as onApiCalledResult, so mixing up the two signals would still
// compile.
void ZegoEventHandlerQt::onDebugError(int errorCode, const std::string& funcName, const std::string& info)
{
    emit sigDebugError(errorCode, funcName, info);
}

void ZegoEventHandlerQt::onEngineStateUpdate(ZegoEngineState state)
{
    emit sigEngineStateUpdate(state);
}

// Relayed independently of onRoomStateChanged, which carries a reason in place of a state. A
// receiver that connects to both has to cope with both.
void ZegoEventHandlerQt::onRoomStateUpdate(const std::string& roomID, ZegoRoomState state, int errorCode,
                                           const std::string& extendedData)
{
    emit sigRoomStateUpdate(roomID, state, errorCode, extendedData);
}

void ZegoEventHandlerQt::onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason,
                                            int errorCode, const std::string& extendedData)
{
    emit sigRoomStateChanged(roomID, reason, errorCode, extendedData);
}

void ZegoEventHandlerQt::onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond)
{
    emit sigRoomTokenWillExpire(roomID, remainTimeInSecond);
}

// The list is passed on whole in one signal. It names the users that were added or removed, so a
// receiver has to look at updateType before it touches its own list.
void ZegoEventHandlerQt::onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                                          const std::vector<ZegoUser>& userList)
{
    emit sigRoomUserUpdate(roomID, updateType, userList);
}

// As with users, updateType applies to the whole list, and so does the single extendedData.
void ZegoEventHandlerQt::onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                                            const std::vector<ZegoStream>& streamList,
                                            const std::string& extendedData)
{
    emit sigRoomStreamUpdate(roomID, updateType, streamList, extendedData);
}

void ZegoEventHandlerQt::onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state,
                                                int errorCode, const std::string& extendedData)
{
    emit sigPublisherStateUpdate(streamID, state, errorCode, extendedData);
}

void ZegoEventHandlerQt::onPublisherCapturedAudioFirstFrame()
{
    emit sigPublisherCapturedAudioFirstFrame();
}

void ZegoEventHandlerQt::onPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel)
{
    emit sigPublisherCapturedVideoFirstFrame(channel);
}

// Width comes before height. Both are int, so the compiler would not notice a swap.
void ZegoEventHandlerQt::onPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel)
{
    emit sigPublisherVideoSizeChanged(width, height, channel);
}

void ZegoEventHandlerQt::onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                                             const std::string& extendedData)
{
    emit sigPlayerStateUpdate(streamID, state, errorCode, extendedData);
}

void ZegoEventHandlerQt::onPlayerRecvAudioFirstFrame(const std::string& streamID)
{
    emit sigPlayerRecvAudioFirstFrame(streamID);
}

void ZegoEventHandlerQt::onPlayerRecvVideoFirstFrame(const std::string& streamID)
{
    emit sigPlayerRecvVideoFirstFrame(streamID);
}

void ZegoEventHandlerQt::onPlayerRenderVideoFirstFrame(const std::string& streamID)
{
    emit sigPlayerRenderVideoFirstFrame(streamID);
}

// Here the stream id comes first, since there can be several played streams, while the publisher's
// size change names a channel instead.
void ZegoEventHandlerQt::onPlayerVideoSizeChanged(const std::string& streamID, int width, int height)
{
    emit sigPlayerVideoSizeChanged(streamID, width, height);
}

void ZegoEventHandlerQt::onAudioDeviceStateChanged(ZegoUpdateType updateType, ZegoAudioDeviceType deviceType,
                                                   const ZegoDeviceInfo& deviceInfo)
{
    emit sigAudioDeviceStateChanged(updateType, deviceType, deviceInfo);
}

void ZegoEventHandlerQt::onVideoDeviceStateChanged(ZegoUpdateType updateType, const ZegoDeviceInfo& deviceInfo)
{
    emit sigVideoDeviceStateChanged(updateType, deviceInfo);
}

// Exception and device type arrive as plain int, which Qt knows already, so they need no
// registration in the constructor.
void ZegoEventHandlerQt::onLocalDeviceExceptionOccurred(int exceptionType, int deviceType,
                                                        const std::string& deviceID)
{
    emit sigLocalDeviceExceptionOccurred(exceptionType, deviceType, deviceID);
}

void ZegoEventHandlerQt::onCapturedSoundLevelUpdate(float soundLevel)
{
    emit sigCapturedSoundLevelUpdate(soundLevel);
}

// The levels of several streams come in one map, keyed by stream id, and leave in one signal. A
// receiver looks up its stream and must allow for its absence.
void ZegoEventHandlerQt::onRemoteSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels)
{
    emit sigRemoteSoundLevelUpdate(soundLevels);
}

void ZegoEventHandlerQt::onCapturedAudioSpectrumUpdate(const ZegoAudioSpectrum& audioSpectrum)
{
    emit sigCapturedAudioSpectrumUpdate(audioSpectrum);
}

// One map holds the spectra of several streams. Splitting it by stream is left to the receivers.
void ZegoEventHandlerQt::onRemoteAudioSpectrumUpdate(
    const std::unordered_map<std::string, ZegoAudioSpectrum>& spectra)
{
    emit sigRemoteAudioSpectrumUpdate(spectra);
}

void ZegoEventHandlerQt::onRoomExtraInfoUpdate(const std::string& roomID,
                                               const std::vector<ZegoRoomExtraInfo>& infoList)
{
    emit sigRoomExtraInfoUpdate(roomID, infoList);
}

void ZegoEventHandlerQt::onRoomStreamExtraInfoUpdate(const std::string& roomID,
                                                     const std::vector<ZegoStream>& streamList)
{
    emit sigRoomStreamExtraInfoUpdate(roomID, streamList);
}

void ZegoEventHandlerQt::onPublisherQualityUpdate(const std::string& streamID,
                                                  const ZegoPublishStreamQuality& quality)
{
    emit sigPublisherQualityUpdate(streamID, quality);
}

void ZegoEventHandlerQt::onPublisherSendVideoFirstFrame(ZegoPublishChannel channel)
{
    emit sigPublisherSendVideoFirstFrame(channel);
}

void ZegoEventHandlerQt::onPublisherRelayCDNStateUpdate(const std::string& streamID,
                                                        const std::vector<ZegoStreamRelayCDNInfo>& infoList)
{
    emit sigPublisherRelayCDNStateUpdate(streamID, infoList);
}

// Both codec arguments have the same type, so their order, old codec first, has to be kept by hand
// here and in the logging override.
void ZegoEventHandlerQt::onPublisherVideoEncoderChanged(ZegoVideoCodecID fromCodecID, ZegoVideoCodecID toCodecID,
                                                        ZegoPublishChannel channel)
{
    emit sigPublisherVideoEncoderChanged(fromCodecID, toCodecID, channel);
}

void ZegoEventHandlerQt::onVideoObjectSegmentationStateChanged(ZegoObjectSegmentationState state,
                                                               ZegoPublishChannel channel, int errorCode)
{
    emit sigVideoObjectSegmentationStateChanged(state, channel, errorCode);
}

void ZegoEventHandlerQt::onPublisherDummyCaptureImagePathError(int errorCode, const std::string& path,
                                                               ZegoPublishChannel channel)
{
    emit sigPublisherDummyCaptureImagePathError(errorCode, path, channel);
}

void ZegoEventHandlerQt::onPlayerQualityUpdate(const std::string& streamID, const ZegoPlayStreamQuality& quality)
{
    emit sigPlayerQualityUpdate(streamID, quality);
}

void ZegoEventHandlerQt::onPlayerMediaEvent(const std::string& streamID, ZegoPlayerMediaEvent event)
{
    emit sigPlayerMediaEvent(streamID, event);
}

// The engine hands over a bare pointer and a length, which a queued receiver could not rely on
// after the callback has returned. The bytes are therefore copied into a vector that the signal
// carries: a length of 4 gives a vector of 4 bytes. With a null pointer the length is not used and
// the vector is empty, so receivers can't tell null data from zero bytes.
void ZegoEventHandlerQt::onPlayerRecvSEI(const std::string& streamID, const unsigned char* data,
                                         unsigned int dataLength)
{
    emit sigPlayerRecvSEI(streamID, data ? std::vector<unsigned char>(data, data + dataLength)
                                         : std::vector<unsigned char>());
}

void ZegoEventHandlerQt::onRemoteCameraStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state)
{
    emit sigRemoteCameraStateUpdate(streamID, state);
}

void ZegoEventHandlerQt::onRemoteMicStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state)
{
    emit sigRemoteMicStateUpdate(streamID, state);
}

void ZegoEventHandlerQt::onMixerRelayCDNStateUpdate(const std::string& taskID,
                                                    const std::vector<ZegoStreamRelayCDNInfo>& infoList)
{
    emit sigMixerRelayCDNStateUpdate(taskID, infoList);
}

// Keyed by a number, unlike the auto mixer's levels below, which are keyed by a string. That is
// why the constructor registers two map types with float values.
void ZegoEventHandlerQt::onMixerSoundLevelUpdate(const std::unordered_map<unsigned int, float>& soundLevels)
{
    emit sigMixerSoundLevelUpdate(soundLevels);
}

void ZegoEventHandlerQt::onAutoMixerSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels)
{
    emit sigAutoMixerSoundLevelUpdate(soundLevels);
}

void ZegoEventHandlerQt::onIMRecvBroadcastMessage(const std::string& roomID,
                                                  const std::vector<ZegoBroadcastMessageInfo>& messageList)
{
    emit sigIMRecvBroadcastMessage(roomID, messageList);
}

void ZegoEventHandlerQt::onIMRecvBarrageMessage(const std::string& roomID,
                                                const std::vector<ZegoBarrageMessageInfo>& messageList)
{
    emit sigIMRecvBarrageMessage(roomID, messageList);
}

void ZegoEventHandlerQt::onIMRecvCustomCommand(const std::string& roomID, const ZegoUser& fromUser,
                                               const std::string& command)
{
    emit sigIMRecvCustomCommand(roomID, fromUser, command);
}

void ZegoEventHandlerQt::onPerformanceStatusUpdate(const ZegoPerformanceStatus& status)
{
    emit sigPerformanceStatusUpdate(status);
}

void ZegoEventHandlerQt::onNetworkSpeedTestError(int errorCode, ZegoNetworkSpeedTestType type)
{
    emit sigNetworkSpeedTestError(errorCode, type);
}

void ZegoEventHandlerQt::onNetworkSpeedTestQualityUpdate(const ZegoNetworkSpeedTestQuality& quality,
                                                         ZegoNetworkSpeedTestType type)
{
    emit sigNetworkSpeedTestQualityUpdate(quality, type);
}

// Upstream comes before downstream. Both have the same type, so a swap would go unnoticed by the
// compiler.
void ZegoEventHandlerQt::onNetworkQuality(const std::string& userID, ZegoStreamQualityLevel upstreamQuality,
                                          ZegoStreamQualityLevel downstreamQuality)
{
    emit sigNetworkQuality(userID, upstreamQuality, downstreamQuality);
}

// The content is passed on as it came, without being parsed.
void ZegoEventHandlerQt::onRecvExperimentalAPI(const std::string& content)
{
    emit sigRecvExperimentalAPI(content);
}

// ---- the logging overrides: a line first, then the signal ----

QString ZegoEventHandlerWithLogger::NameAt(const QStringList& names, int value)
{
    // Uses an enum's number as an index, so the order of a name list has to follow the enum's
    // values. A number outside the list gives an empty string instead of a failed index check:
    // with two names, 1 gives the second and 2 gives nothing after the equals sign in the log.
    return value >= 0 && value < names.size() ? names.at(value) : QString();
}

// The pattern of the overrides below: log first, so that the line stands before whatever direct
// receivers of the real signal log in turn, then call the base method. The call needs the class
// name in front; without it the override would call itself without end, and without the call the
// real signal would be lost.
void ZegoEventHandlerWithLogger::onApiCalledResult(int errorCode, const std::string& funcName,
                                                   const std::string& info)
{
    // The values go into one arg call, which fills the markers together. With chained calls, a
    // function name that contained %3 would be filled with the info text by a later call. This
    // form takes strings only, hence QString::number for the error code.
    emit sigPrintLogToView(
        QStringLiteral("onApiCalledResult: errorCode=%1, funcName=%2, info=%3")
            .arg(QString::number(errorCode), Q(funcName), Q(info)));
    ZegoEventHandlerQt::onApiCalledResult(errorCode, funcName, info);
}

void ZegoEventHandlerWithLogger::onDebugError(int errorCode, const std::string& funcName, const std::string& info)
{
    emit sigPrintLogToView(
        QStringLiteral("onDebugError: errorCode=%1, funcName=%2, info=%3")
            .arg(QString::number(errorCode), Q(funcName), Q(info)));
    ZegoEventHandlerQt::onDebugError(errorCode, funcName, info);
}

void ZegoEventHandlerWithLogger::onEngineStateUpdate(ZegoEngineState state)
{
    // Built once, on the first call, and kept for later ones. The index is the state's number: 0
    // is start, 1 is stop.
    static const QStringList names{"ZEGO_ENGINE_STATE_START", "ZEGO_ENGINE_STATE_STOP"};
    emit sigPrintLogToView(QStringLiteral("onEngineStateUpdate: state=%1").arg(NameAt(names, state)));
    ZegoEventHandlerQt::onEngineStateUpdate(state);
}

void ZegoEventHandlerWithLogger::onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason,
                                                    int errorCode, const std::string& extendedData)
{
    // These texts are short labels and not the enum's own names. The index is the reason's number,
    // 0 to 8, so a reason of 6 is logged as Kickout. A new reason has to be added at its own
    // position, or the names after it shift.
    static const QStringList names{"Loining",     "Logined",         "LoginFailed", "Reconnecting", "Reconnected",
                                   "ReconnectFailed", "Kickout", "Logout",      "LogoutFailed"};
    emit sigPrintLogToView(QStringLiteral("onRoomStateChanged: roomID=%1, reason=%2, errorCode=%3, extendedData=%4")
                               .arg(Q(roomID), NameAt(names, reason), QString::number(errorCode), Q(extendedData)));
    ZegoEventHandlerQt::onRoomStateChanged(roomID, reason, errorCode, extendedData);
}

void ZegoEventHandlerWithLogger::onRoomUserUpdate(const std::string& roomID, ZegoUpdateType updateType,
                                                  const std::vector<ZegoUser>& userList)
{
    // The ids are joined so that the update takes one log line, however many users it has: users a
    // and b give "userIDs=a,b". An empty list still logs a line, with nothing after the last
    // equals sign.
    QStringList ids;
    for (const ZegoUser& u : userList)
        ids << Q(u.userID);
    emit sigPrintLogToView(QStringLiteral("onRoomUserUpdate: roomID=%1, updateType=%2, userIDs=%3")
                               .arg(Q(roomID), UpdateName(updateType), ids.join(',')));
    ZegoEventHandlerQt::onRoomUserUpdate(roomID, updateType, userList);
}

void ZegoEventHandlerWithLogger::onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                                                    const std::vector<ZegoStream>& streamList,
                                                    const std::string& extendedData)
{
    // Writes one line for each stream, then one for the data that belongs to the whole update. Two
    // streams give three lines, and an empty list only the last one. The base method is called
    // once, after the loop, so receivers still get the list in one piece.
    for (const ZegoStream& s : streamList)
        emit sigPrintLogToView(QStringLiteral("onRoomStreamUpdate: roomID=%1, updateType=%2, streamID=%3, extraInfo=%4")
                                   .arg(Q(roomID), UpdateName(updateType), Q(s.streamID), Q(s.extraInfo)));
    emit sigPrintLogToView(QStringLiteral("onRoomStreamUpdate: extendData=%1").arg(Q(extendedData)));
    ZegoEventHandlerQt::onRoomStreamUpdate(roomID, updateType, streamList, extendedData);
}

void ZegoEventHandlerWithLogger::onRoomTokenWillExpire(const std::string& roomID, int remainTimeInSecond)
{
    // The seconds must be turned into a string first. A bare int as the second argument of arg
    // would be taken as a field width, and %2 would stay in the text.
    emit sigPrintLogToView(QStringLiteral("onRoomTokenWillExpire: roomID=%1, remainTimeInSecond=%2")
                               .arg(Q(roomID), QString::number(remainTimeInSecond)));
    ZegoEventHandlerQt::onRoomTokenWillExpire(roomID, remainTimeInSecond);
}

void ZegoEventHandlerWithLogger::onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state,
                                                        int errorCode, const std::string& extendedData)
{
    // The three names stand for the states 0, 1 and 2, so state 2 is logged as publishing. The
    // error code is logged beside the state whatever its value, 0 included.
    static const QStringList names{"ZEGO_PUBLISHER_STATE_NO_PUBLISH", "ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING",
                                   "ZEGO_PUBLISHER_STATE_PUBLISHING"};
    emit sigPrintLogToView(QStringLiteral("onPublisherStateUpdate: streamID=%1, state=%2, errorCode=%3, extendData=%4")
                               .arg(Q(streamID), NameAt(names, state), QString::number(errorCode), Q(extendedData)));
    ZegoEventHandlerQt::onPublisherStateUpdate(streamID, state, errorCode, extendedData);
}

void ZegoEventHandlerWithLogger::onPublisherCapturedAudioFirstFrame()
{
    emit sigPrintLogToView(QStringLiteral("onPublisherCapturedAudioFirstFrame"));
    ZegoEventHandlerQt::onPublisherCapturedAudioFirstFrame();
}

void ZegoEventHandlerWithLogger::onPublisherCapturedVideoFirstFrame(ZegoPublishChannel channel)
{
    // The channel has no name list and is logged as its number. The cast makes it a plain int for
    // arg.
    emit sigPrintLogToView(QStringLiteral("onPublisherCapturedVideoFirstFrame: channel=%1").arg(int(channel)));
    ZegoEventHandlerQt::onPublisherCapturedVideoFirstFrame(channel);
}

void ZegoEventHandlerWithLogger::onPublisherVideoSizeChanged(int width, int height, ZegoPublishChannel channel)
{
    // With three values in one arg call, the numbers have to be strings, the channel too.
    emit sigPrintLogToView(QStringLiteral("onPublisherVideoSizeChanged: width=%1, height=%2 channel=%3")
                               .arg(QString::number(width), QString::number(height), QString::number(int(channel))));
    ZegoEventHandlerQt::onPublisherVideoSizeChanged(width, height, channel);
}

void ZegoEventHandlerWithLogger::onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state,
                                                     int errorCode, const std::string& extendedData)
{
    // Has the same layout as the publisher's list, but for played streams: no play, requesting,
    // playing. The two lists are separate because they follow different enums.
    static const QStringList names{"ZEGO_PLAYER_STATE_NO_PLAY", "ZEGO_PLAYER_STATE_PLAY_REQUESTING",
                                   "ZEGO_PLAYER_STATE_PLAYING"};
    emit sigPrintLogToView(QStringLiteral("onPlayerStateUpdate: streamID=%1, state=%2, errorCode=%3, extenData=%4")
                               .arg(Q(streamID), NameAt(names, state), QString::number(errorCode), Q(extendedData)));
    ZegoEventHandlerQt::onPlayerStateUpdate(streamID, state, errorCode, extendedData);
}

void ZegoEventHandlerWithLogger::onPlayerRecvAudioFirstFrame(const std::string& streamID)
{
    emit sigPrintLogToView(QStringLiteral("onPlayerRecvAudioFirstFrame: streamID=%1").arg(Q(streamID)));
    ZegoEventHandlerQt::onPlayerRecvAudioFirstFrame(streamID);
}

void ZegoEventHandlerWithLogger::onPlayerRecvVideoFirstFrame(const std::string& streamID)
{
    emit sigPrintLogToView(QStringLiteral("onPlayerRecvVideoFirstFrame: streamID=%1").arg(Q(streamID)));
    ZegoEventHandlerQt::onPlayerRecvVideoFirstFrame(streamID);
}

void ZegoEventHandlerWithLogger::onPlayerRenderVideoFirstFrame(const std::string& streamID)
{
    emit sigPrintLogToView(QStringLiteral("onPlayerRenderVideoFirstFrame: streamID=%1").arg(Q(streamID)));
    ZegoEventHandlerQt::onPlayerRenderVideoFirstFrame(streamID);
}

void ZegoEventHandlerWithLogger::onPlayerVideoSizeChanged(const std::string& streamID, int width, int height)
{
    // The stream id comes from outside, so it shares one arg call with the sizes; a percent marker
    // inside it then stays plain text.
    emit sigPrintLogToView(QStringLiteral("onPlayerVideoSizeChanged: streamID=%1, width=%2, height=%3")
                               .arg(Q(streamID), QString::number(width), QString::number(height)));
    ZegoEventHandlerQt::onPlayerVideoSizeChanged(streamID, width, height);
}

void ZegoEventHandlerWithLogger::onAudioDeviceStateChanged(ZegoUpdateType updateType,
                                                           ZegoAudioDeviceType deviceType,
                                                           const ZegoDeviceInfo& deviceInfo)
{
    // The device type has two texts, so a value other than input reads as "Output". The signal
    // below still carries the type as it came.
    emit sigPrintLogToView(
        QStringLiteral("onAudioDeviceStateChanged: updateType=%1, deviceType=%2, deviceID=%3, deviceName=%4")
            .arg(UpdateName(updateType),
                 deviceType == ZEGO_AUDIO_DEVICE_TYPE_INPUT ? QStringLiteral("Input") : QStringLiteral("Output"),
                 Q(deviceInfo.deviceID), Q(deviceInfo.deviceName)));
    ZegoEventHandlerQt::onAudioDeviceStateChanged(updateType, deviceType, deviceInfo);
}

void ZegoEventHandlerWithLogger::onVideoDeviceStateChanged(ZegoUpdateType updateType,
                                                           const ZegoDeviceInfo& deviceInfo)
{
    // Logs both id and name, since two devices of the same model can have the same name.
    emit sigPrintLogToView(QStringLiteral("onVideoDeviceStateChanged: updateType=%1, deviceID=%2, deviceName=%3")
                               .arg(UpdateName(updateType), Q(deviceInfo.deviceID), Q(deviceInfo.deviceName)));
    ZegoEventHandlerQt::onVideoDeviceStateChanged(updateType, deviceInfo);
}

void ZegoEventHandlerWithLogger::onLocalDeviceExceptionOccurred(int exceptionType, int deviceType,
                                                                const std::string& deviceID)
{
    // Both types are logged as bare numbers, since they arrive as int and not as an enum with a
    // name list here.
    emit sigPrintLogToView(QStringLiteral("onLocalDeviceExceptionOccurred: exceptionType=%1, deviceType=%2, deviceID=%3")
                               .arg(QString::number(exceptionType), QString::number(deviceType), Q(deviceID)));
    ZegoEventHandlerQt::onLocalDeviceExceptionOccurred(exceptionType, deviceType, deviceID);
}

void ZegoEventHandlerWithLogger::onRoomStreamExtraInfoUpdate(const std::string& roomID,
                                                             const std::vector<ZegoStream>& streamList)
{
    // Logs one line for each stream. An empty list logs nothing, but the signal is still emitted.
    for (const ZegoStream& s : streamList)
        emit sigPrintLogToView(QStringLiteral("onRoomStreamExtraInfoUpdate: roomID=%1, streamID=%2, extraInfo=%3")
                                   .arg(Q(roomID), Q(s.streamID), Q(s.extraInfo)));
    ZegoEventHandlerQt::onRoomStreamExtraInfoUpdate(roomID, streamList);
}

void ZegoEventHandlerWithLogger::onRoomExtraInfoUpdate(const std::string& roomID,
                                                       const std::vector<ZegoRoomExtraInfo>& infoList)
{
    // Logs one line for each key and value, so a room with three changed entries gives three
    // lines. The room id is repeated in each, so that a line can be read by itself.
    for (const ZegoRoomExtraInfo& info : infoList)
        emit sigPrintLogToView(QStringLiteral("onRoomExtraInfoUpdate: roomID=%1, key=%2, value=%3")
                                   .arg(Q(roomID), Q(info.key), Q(info.value)));
    ZegoEventHandlerQt::onRoomExtraInfoUpdate(roomID, infoList);
}

void ZegoEventHandlerWithLogger::onPublisherVideoEncoderChanged(ZegoVideoCodecID fromCodecID,
                                                                ZegoVideoCodecID toCodecID,
                                                                ZegoPublishChannel channel)
{
    // The names cover the numbers 0 to 4; a codec number beyond them leaves its place in the text
    // empty. Both codecs are looked up in the same list.
    static const QStringList names{"ZEGO_VIDEO_CODEC_ID_DEFAULT", "ZEGO_VIDEO_CODEC_ID_SVC",
                                   "ZEGO_VIDEO_CODEC_ID_VP8", "ZEGO_VIDEO_CODEC_ID_H265",
                                   "ZEGO_VIDEO_CODEC_ID_UNKNOWN"};
    // Chaining a second arg is harmless here, because the names put in by the first contain no
    // percent sign. The second call fills the lowest marker left, %3.
    emit sigPrintLogToView(QStringLiteral("onPublisherVideoEncoderChanged: fromCodecID:%1, toCodecID:%2, channel:%3")
                               .arg(NameAt(names, fromCodecID), NameAt(names, toCodecID))
                               .arg(int(channel)));
    ZegoEventHandlerQt::onPublisherVideoEncoderChanged(fromCodecID, toCodecID, channel);
}

void ZegoEventHandlerWithLogger::onPlayerMediaEvent(const std::string& streamID, ZegoPlayerMediaEvent event)
{
    // The order is audio break, audio resume, video break, video resume, for the numbers 0 to 3.
    // Event 2 is thus logged as the start of a video break.
    static const QStringList names{"ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_OCCUR",
                                   "ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_RESUME",
                                   "ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_OCCUR",
                                   "ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_RESUME"};
    emit sigPrintLogToView(
        QStringLiteral("onPlayerMediaEvent: streamID=%1, event=%2").arg(Q(streamID), NameAt(names, event)));
    ZegoEventHandlerQt::onPlayerMediaEvent(streamID, event);
}

void ZegoEventHandlerWithLogger::onMixerSoundLevelUpdate(const std::unordered_map<unsigned int, float>& soundLevels)
{
    // An unordered map has no fixed order, so the lines of one update can come in a different
    // order from one update to the next. Chained arg calls do here, since both values are numbers
    // and can't contain a marker.
    for (const auto& level : soundLevels)
        emit sigPrintLogToView(QStringLiteral("onMixerSoundLevelUpdate\t: soudnLevelID=%1, soundLevel=%2")
                                   .arg(level.first)
                                   .arg(level.second));
    ZegoEventHandlerQt::onMixerSoundLevelUpdate(soundLevels);
}

void ZegoEventHandlerWithLogger::onAutoMixerSoundLevelUpdate(const std::unordered_map<std::string, float>& soundLevels)
{
    // The key is a string from outside and could contain a percent marker, so both values go into
    // one arg call. QString::number keeps six significant digits: 12.3456789 is logged as 12.3457.
    for (const auto& level : soundLevels)
        emit sigPrintLogToView(QStringLiteral("onAutoMixerSoundLevelUpdate\t: streamID=%1, soundLevel=%2")
                                   .arg(Q(level.first), QString::number(level.second)));
    ZegoEventHandlerQt::onAutoMixerSoundLevelUpdate(soundLevels);
}

// Shared by the camera and the microphone override, whose states have the same enum type. The list
// is created on the first call and lives until the program ends, so the returned reference stays
// valid. Its fifteen names stand for the numbers 0 to 14; state 10, for example, is logged as
// mute.
const QStringList& ZegoEventHandlerWithLogger::RemoteDeviceStateNames()
{
    static const QStringList names{"ZEGO_REMOTE_DEVICE_STATE_OPEN",
                                   "ZEGO_REMOTE_DEVICE_STATE_GENERIC_ERROR",
                                   "ZEGO_REMOTE_DEVICE_STATE_INVALID_ID",
                                   "ZEGO_REMOTE_DEVICE_STATE_NO_AUTHORIZATION",
                                   "ZEGO_REMOTE_DEVICE_STATE_ZERO_FPS",
                                   "ZEGO_REMOTE_DEVICE_STATE_IN_USE_BY_OTHER",
                                   "ZEGO_REMOTE_DEVICE_STATE_UNPLUGGED",
                                   "ZEGO_REMOTE_DEVICE_STATE_REBOOT_REQUIRED",
                                   "ZEGO_REMOTE_DEVICE_STATE_SYSTEM_MEDIA_SERVICES_LOST",
                                   "ZEGO_REMOTE_DEVICE_STATE_DISABLE",
                                   "ZEGO_REMOTE_DEVICE_STATE_MUTE",
                                   "ZEGO_REMOTE_DEVICE_STATE_INTERRUPTION",
                                   "ZEGO_REMOTE_DEVICE_STATE_IN_BACKGROUND",
                                   "ZEGO_REMOTE_DEVICE_STATE_MULTI_FOREGROUND_APP",
                                   "ZEGO_REMOTE_DEVICE_STATE_BY_SYSTEM_PRESSURE"};
    return names;
}

// The text holds the state's name, while the signal carries the enum value, so receivers need not
// parse the log. A state past the end of the shared list is logged with an empty name but is still
// passed on.
void ZegoEventHandlerWithLogger::onRemoteCameraStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state)
{
    emit sigPrintLogToView(QStringLiteral("onRemoteCameraStateUpdate: streamID=%1, state=%2")
                               .arg(Q(streamID), NameAt(RemoteDeviceStateNames(), state)));
    ZegoEventHandlerQt::onRemoteCameraStateUpdate(streamID, state);
}

void ZegoEventHandlerWithLogger::onRemoteMicStateUpdate(const std::string& streamID, ZegoRemoteDeviceState state)
{
    emit sigPrintLogToView(QStringLiteral("onRemoteMicStateUpdate: streamID=%1, state=%2")
                               .arg(Q(streamID), NameAt(RemoteDeviceStateNames(), state)));
    ZegoEventHandlerQt::onRemoteMicStateUpdate(streamID, state);
}

void ZegoEventHandlerWithLogger::onIMRecvBroadcastMessage(const std::string& roomID,
                                                          const std::vector<ZegoBroadcastMessageInfo>& messageList)
{
    // Logs one line for each message, with the sender's id but not the other fields of the sender.
    // The message text can be anything, and as the last of three values in one arg call it is put
    // in unchanged, markers included.
    for (const ZegoBroadcastMessageInfo& m : messageList)
        emit sigPrintLogToView(QStringLiteral("[recv broadcast]\t: roomID=%1,fromUser=%2, message=%3")
                                   .arg(Q(roomID), Q(m.fromUser.userID), Q(m.message)));
    ZegoEventHandlerQt::onIMRecvBroadcastMessage(roomID, messageList);
}

void ZegoEventHandlerWithLogger::onIMRecvBarrageMessage(const std::string& roomID,
                                                        const std::vector<ZegoBarrageMessageInfo>& messageList)
{
    // Works like the broadcast log. Only the tag at the start of the line tells the two kinds of
    // message apart in the log view.
    for (const ZegoBarrageMessageInfo& m : messageList)
        emit sigPrintLogToView(QStringLiteral("[recv barrage]\t: roomID=%1,fromUser=%2, message=%3")
                                   .arg(Q(roomID), Q(m.fromUser.userID), Q(m.message)));
    ZegoEventHandlerQt::onIMRecvBarrageMessage(roomID, messageList);
}

void ZegoEventHandlerWithLogger::onIMRecvCustomCommand(const std::string& roomID, const ZegoUser& fromUser,
                                                       const std::string& command)
{
    // A command comes singly and not in a list, so it gives exactly one line. Its text is logged
    // in full and, like the other texts, not interpreted here.
    emit sigPrintLogToView(QStringLiteral("[recv command]\t: roomID=%1, fromUser=%2, command=%3")
                               .arg(Q(roomID), Q(fromUser.userID), Q(command)));
    ZegoEventHandlerQt::onIMRecvCustomCommand(roomID, fromUser, command);
}
