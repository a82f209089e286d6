/*
 * Defines the plain data that passes between the engine, its flat calls and their users. The types
 * have no methods: enumerations carry fixed numbers, and records start from defaults so that a
 * caller sets just the fields it needs. Larger records embed smaller ones by value, such as the
 * user inside a stream or a message, so a copy stands on its own; the raw pointers in the canvas
 * and the player configuration are the exceptions and own nothing.
 */
#pragma once
// Records, enumerations and error codes of our media engine. The names follow
// what the media bridge speaks; the values are ours.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

using ZegoAudioSpectrum = std::vector<float>;

// The numbers are not contiguous, so a scenario cannot serve as an index.
enum ZegoScenario { ZEGO_SCENARIO_DEFAULT = 0, ZEGO_SCENARIO_GENERAL = 8 };

// The flat calls take a channel but do not read it; ZegoExpressFlatApi passes the main one.
enum ZegoPublishChannel { ZEGO_PUBLISH_CHANNEL_MAIN = 0, ZEGO_PUBLISH_CHANNEL_AUX = 1 };

// Finer than ZegoRoomState: it tells apart, for instance, a first login from a reconnect, which
// the three states alone cannot.
enum ZegoRoomStateChangedReason {
    ZEGO_ROOM_STATE_CHANGED_REASON_LOGINING = 0,
    ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED = 1,
    ZEGO_ROOM_STATE_CHANGED_REASON_LOGIN_FAILED = 2,
    ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING = 3,
    ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED = 4,
    ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECT_FAILED = 5,
    ZEGO_ROOM_STATE_CHANGED_REASON_KICK_OUT = 6,
    ZEGO_ROOM_STATE_CHANGED_REASON_LOGOUT = 7,
    ZEGO_ROOM_STATE_CHANGED_REASON_LOGOUT_FAILED = 8,
};

enum ZegoRoomState { ZEGO_ROOM_STATE_DISCONNECTED = 0, ZEGO_ROOM_STATE_CONNECTING = 1, ZEGO_ROOM_STATE_CONNECTED = 2 };

// Numbered like ZegoPlayerState, with 0 idle, 1 requesting and 2 running, but a separate type, so
// values of the two should not be mixed.
enum ZegoPublisherState {
    ZEGO_PUBLISHER_STATE_NO_PUBLISH = 0,
    ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING = 1,
    ZEGO_PUBLISHER_STATE_PUBLISHING = 2,
};

enum ZegoPlayerState {
    ZEGO_PLAYER_STATE_NO_PLAY = 0,
    ZEGO_PLAYER_STATE_PLAY_REQUESTING = 1,
    ZEGO_PLAYER_STATE_PLAYING = 2,
};

enum ZegoUpdateType { ZEGO_UPDATE_TYPE_ADD = 0, ZEGO_UPDATE_TYPE_DELETE = 1 };

// Selects the list in a device query, and the side to switch when a device is chosen. The numbers
// differ from ZegoDeviceType, where a microphone is 2 and not 0.
enum ZegoAudioDeviceType { ZEGO_AUDIO_DEVICE_TYPE_INPUT = 0, ZEGO_AUDIO_DEVICE_TYPE_OUTPUT = 1 };
// What onLocalDeviceExceptionOccurred reports.
enum ZegoDeviceType {
    ZEGO_DEVICE_TYPE_UNKNOWN = 0,
    ZEGO_DEVICE_TYPE_CAMERA = 1,
    ZEGO_DEVICE_TYPE_MICROPHONE = 2,
    ZEGO_DEVICE_TYPE_SPEAKER = 3
};
enum ZegoDeviceExceptionType { ZEGO_DEVICE_EXCEPTION_TYPE_UNKNOWN = 0, ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED = 1 };

// A fresh ZegoCanvas starts with the fit mode; ZegoExpressFlatApi sets fill.
enum ZegoViewMode { ZEGO_VIEW_MODE_ASPECT_FIT = 0, ZEGO_VIEW_MODE_ASPECT_FILL = 1, ZEGO_VIEW_MODE_SCALE_TO_FILL = 2 };

// Zero mirrors the preview, so a zeroed value does not mean unmirrored; that is 2.
enum ZegoVideoMirrorMode {
    ZEGO_VIDEO_MIRROR_MODE_ONLY_PREVIEW_MIRROR = 0,
    ZEGO_VIDEO_MIRROR_MODE_BOTH_MIRROR = 1,
    ZEGO_VIDEO_MIRROR_MODE_NO_MIRROR = 2,
    ZEGO_VIDEO_MIRROR_MODE_ONLY_PUBLISH_MIRROR = 3,
};

// Start is 0 here, so the value must not be tested as a running flag.
enum ZegoEngineState { ZEGO_ENGINE_STATE_START = 0, ZEGO_ENGINE_STATE_STOP = 1 };

enum ZegoVideoCodecID {
    ZEGO_VIDEO_CODEC_ID_DEFAULT = 0,
    ZEGO_VIDEO_CODEC_ID_SVC = 1,
    ZEGO_VIDEO_CODEC_ID_VP8 = 2,
    ZEGO_VIDEO_CODEC_ID_H265 = 3,
    ZEGO_VIDEO_CODEC_ID_UNKNOWN = 4,
};

// Audio and video each have an occur and resume pair. Even values begin a break and odd ones end
// it: 3 is the end of a video break.
enum ZegoPlayerMediaEvent {
    ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_OCCUR = 0,
    ZEGO_PLAYER_MEDIA_EVENT_AUDIO_BREAK_RESUME = 1,
    ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_OCCUR = 2,
    ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_RESUME = 3,
};

// The positions of the names the event log prints.
enum ZegoRemoteDeviceState {
    // Since names are found by position, the values must stay contiguous from 0 to 14, and a new
    // state needs its name at the same place.
    ZEGO_REMOTE_DEVICE_STATE_OPEN = 0,
    ZEGO_REMOTE_DEVICE_STATE_GENERIC_ERROR = 1,
    ZEGO_REMOTE_DEVICE_STATE_INVALID_ID = 2,
    ZEGO_REMOTE_DEVICE_STATE_NO_AUTHORIZATION = 3,
    ZEGO_REMOTE_DEVICE_STATE_ZERO_FPS = 4,
    ZEGO_REMOTE_DEVICE_STATE_IN_USE_BY_OTHER = 5,
    ZEGO_REMOTE_DEVICE_STATE_UNPLUGGED = 6,
    ZEGO_REMOTE_DEVICE_STATE_REBOOT_REQUIRED = 7,
    ZEGO_REMOTE_DEVICE_STATE_SYSTEM_MEDIA_SERVICES_LOST = 8,
    ZEGO_REMOTE_DEVICE_STATE_DISABLE = 9,
    ZEGO_REMOTE_DEVICE_STATE_MUTE = 10,
    ZEGO_REMOTE_DEVICE_STATE_INTERRUPTION = 11,
    ZEGO_REMOTE_DEVICE_STATE_IN_BACKGROUND = 12,
    ZEGO_REMOTE_DEVICE_STATE_MULTI_FOREGROUND_APP = 13,
    ZEGO_REMOTE_DEVICE_STATE_BY_SYSTEM_PRESSURE = 14,
};

// From 0 to 4 a higher number is worse. UNKNOWN is 5 and no grade, so it must be set aside before
// levels are compared, or it would rank below DIE.
enum ZegoStreamQualityLevel {
    ZEGO_STREAM_QUALITY_LEVEL_EXCELLENT = 0,
    ZEGO_STREAM_QUALITY_LEVEL_GOOD = 1,
    ZEGO_STREAM_QUALITY_LEVEL_MEDIUM = 2,
    ZEGO_STREAM_QUALITY_LEVEL_BAD = 3,
    ZEGO_STREAM_QUALITY_LEVEL_DIE = 4,
    ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN = 5,
};

enum ZegoNetworkSpeedTestType { ZEGO_NETWORK_SPEED_TEST_TYPE_UPLINK = 0, ZEGO_NETWORK_SPEED_TEST_TYPE_DOWNLINK = 1 };

enum ZegoObjectSegmentationState { ZEGO_OBJECT_SEGMENTATION_STATE_OFF = 0, ZEGO_OBJECT_SEGMENTATION_STATE_ON = 1 };

// Error codes the engine reports (ours).
enum ZegoErrorCode {
    // The same 0 that the flat calls return for success, so a plain comparison with 0 works on any
    // of their results.
    ZEGO_ERROR_CODE_COMMON_SUCCESS = 0,
    // The thousands group the codes by area: 1000 for the engine, 1002 for rooms, 1003 for
    // publishing and 1004 for playing. A new code belongs in its area's range.
    ZEGO_ERROR_CODE_ENGINE_NOT_CREATED = 1000001,
    ZEGO_ERROR_CODE_ENGINE_APPID_ZERO = 1000002,
    ZEGO_ERROR_CODE_ROOM_ID_INVALID = 1002001,
    ZEGO_ERROR_CODE_ROOM_USER_INVALID = 1002002,
    ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING = 1002030,
    ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED = 1002031,
    ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH = 1002032,
    ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH = 1002033,
    ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED = 1002034,
    ZEGO_ERROR_CODE_ROOM_NOT_LOGGED_IN = 1002035,
    ZEGO_ERROR_CODE_ROOM_RECONNECT_GAVE_UP = 1002050,
    ZEGO_ERROR_CODE_PUBLISHER_URL_INVALID = 1003001,
    ZEGO_ERROR_CODE_PUBLISHER_REFUSED = 1003023,
    ZEGO_ERROR_CODE_PUBLISHER_PIPELINE = 1003024,
    // In the publishing range, although its name does not begin with PUBLISHER like its
    // neighbours.
    ZEGO_ERROR_CODE_RECONNECT_GAVE_UP_PUBLISH = 1003050,
    ZEGO_ERROR_CODE_PLAYER_URL_INVALID = 1004001,
    ZEGO_ERROR_CODE_PLAYER_PIPELINE = 1004024,
    ZEGO_ERROR_CODE_PLAYER_GAVE_UP = 1004050,
};

struct ZegoEngineProfile {
    // Must be set by the caller: an engine init refuses the default 0 with
    // ZEGO_ERROR_CODE_ENGINE_APPID_ZERO.
    unsigned int appID = 0;
    std::string appSign;
    ZegoScenario scenario = ZEGO_SCENARIO_DEFAULT;
};

struct ZegoUser {
    std::string userID;
    std::string userName;
};

struct ZegoStream {
    ZegoUser user;
    std::string streamID;
    std::string extraInfo;
};

// What the engine measures of a publish, every ZegoMediaEngine::kQualityIntervalMs.
struct ZegoPublishStreamQuality {
    double videoCaptureFPS = 0;
    double videoEncodeFPS = 0;
    double videoSendFPS = 0;
    double videoKBPS = 0;
    double audioCaptureFPS = 0;
    double audioSendFPS = 0;
    double audioKBPS = 0;
    int rtt = 0;
    double packetLostRate = 0;
    // Starts as unknown and not as 0, which would claim an excellent stream before anything was
    // measured.
    ZegoStreamQualityLevel level = ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
    bool isHardwareEncode = false;
    ZegoVideoCodecID videoCodecID = ZEGO_VIDEO_CODEC_ID_DEFAULT;
    // Bytes are counted in a double, which holds whole numbers exactly up to 2 to the power of 53.
    double totalSendBytes = 0;
    double audioSendBytes = 0;
    double videoSendBytes = 0;
};

// What the engine measures of a play, every ZegoMediaEngine::kQualityIntervalMs.
struct ZegoPlayStreamQuality {
    double videoRecvFPS = 0;
    double videoDejitterFPS = 0;
    double videoDecodeFPS = 0;
    double videoRenderFPS = 0;
    double videoKBPS = 0;
    double videoBreakRate = 0;
    double audioRecvFPS = 0;
    double audioDejitterFPS = 0;
    double audioDecodeFPS = 0;
    double audioRenderFPS = 0;
    double audioKBPS = 0;
    double audioBreakRate = 0;
    int rtt = 0;
    double packetLostRate = 0;
    int peerToPeerDelay = 0;
    double peerToPeerPacketLostRate = 0;
    // Unknown until judged, as in the publish record.
    ZegoStreamQualityLevel level = ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
    int delay = 0;
    bool isHardwareDecode = false;
    ZegoVideoCodecID videoCodecID = ZEGO_VIDEO_CODEC_ID_DEFAULT;
    double totalRecvBytes = 0;
    double audioRecvBytes = 0;
    double videoRecvBytes = 0;
};

struct ZegoPerformanceStatus {
    double cpuUsageApp = 0;
    double cpuUsageSystem = 0;
    double memoryUsageApp = 0;
    double memoryUsageSystem = 0;
    double memoryUsedApp = 0;
};

struct ZegoNetworkSpeedTestQuality {
    int connectCost = 0;
    int rtt = 0;
    double packetLostRate = 0;
    // The overall grade, named differently from the `level` field of the stream records.
    ZegoStreamQualityLevel quality = ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN;
};

struct ZegoRoomExtraInfo {
    std::string key;
    std::string value;
    ZegoUser updateUser;
    unsigned long long updateTime = 0;
};

struct ZegoStreamRelayCDNInfo {
    std::string url;
    int state = 0;
    int updateReason = 0;
    unsigned long long stateTime = 0;
};

struct ZegoBroadcastMessageInfo {
    std::string message;
    // A number here but a string in ZegoBarrageMessageInfo, so the two ids cannot be handled
    // alike.
    unsigned long long messageID = 0;
    unsigned long long sendTime = 0;
    ZegoUser fromUser;
};

struct ZegoBarrageMessageInfo {
    std::string message;
    std::string messageID;
    unsigned long long sendTime = 0;
    ZegoUser fromUser;
};

struct ZegoRoomConfig {
    unsigned int maxMemberCount = 0;
    bool isUserStatusNotify = false;
    // Empty unless the caller fills it in; RenewToken supplies another one for a room by its id.
    std::string token;
};

struct ZegoDeviceInfo {
    std::string deviceID;
    std::string deviceName;
    std::string deviceExtraInfo;
};

// A view is an opaque handle; the engine draws into none (frames go to the
// custom-render callback) and only keeps it with the stream.
struct ZegoCanvas {
    // Not owned, and null by default.
    void* view = nullptr;
    ZegoViewMode viewMode = ZEGO_VIEW_MODE_ASPECT_FIT;
    int backgroundColor = 0;
};

// The flat calls read `url` alone; the other fields do not reach the engine through them.
struct ZegoCDNConfig {
    std::string url;
    std::string authParam;
    std::string protocol;
    std::string quicVersion;
    int httpdns = 0;
};

struct ZegoPlayerConfig {
    // Borrowed: the pointed-to configuration must live until the play call returns. Null is
    // allowed and counts as an empty address.
    ZegoCDNConfig* cdnConfig = nullptr;
    int resourceMode = 0;
    int videoLayer = 0;
    // Handed to the engine along with the address. The other two settings are not read by the flat
    // call.
    std::string roomID;
};

struct ZegoVideoConfig {
    // Capture and encode sizes are separate fields, so changing one leaves the other at 320 by
    // 240.
    int captureWidth = 320;
    int captureHeight = 240;
    int encodeWidth = 320;
    int encodeHeight = 240;
    int fps = 15;
    // With the defaults, 300 kbit/s over 15 frames leaves 20 kbit, or 2500 bytes, for an average
    // frame.
    int bitrate = 300; // kbit/s
    int codecID = 0;
    // Given in time and not in frames: 2 seconds at 15 frames a second make 30 frames between key
    // frames.
    int keyFrameInterval = 2; // seconds
};

struct ZegoAudioConfig {
    // The default 48 lies below that limit and so counts as a bit rate.
    int bitrate = 48; // the bridge passes 48000, read as a sample rate when above 1000
    int channel = 2;
    int codecID = 1;
};
