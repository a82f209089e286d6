#pragma once
// Records, enumerations and error codes of our media engine. The names follow
// what the media bridge speaks; the values are ours.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

using ZegoAudioSpectrum = std::vector<float>;

enum ZegoScenario { ZEGO_SCENARIO_DEFAULT = 0, ZEGO_SCENARIO_GENERAL = 8 };

enum ZegoPublishChannel { ZEGO_PUBLISH_CHANNEL_MAIN = 0, ZEGO_PUBLISH_CHANNEL_AUX = 1 };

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

enum ZegoAudioDeviceType { ZEGO_AUDIO_DEVICE_TYPE_INPUT = 0, ZEGO_AUDIO_DEVICE_TYPE_OUTPUT = 1 };

enum ZegoViewMode { ZEGO_VIEW_MODE_ASPECT_FIT = 0, ZEGO_VIEW_MODE_ASPECT_FILL = 1, ZEGO_VIEW_MODE_SCALE_TO_FILL = 2 };

enum ZegoVideoMirrorMode {
    ZEGO_VIDEO_MIRROR_MODE_ONLY_PREVIEW_MIRROR = 0,
    ZEGO_VIDEO_MIRROR_MODE_BOTH_MIRROR = 1,
    ZEGO_VIDEO_MIRROR_MODE_NO_MIRROR = 2,
    ZEGO_VIDEO_MIRROR_MODE_ONLY_PUBLISH_MIRROR = 3,
};

enum ZegoEngineState { ZEGO_ENGINE_STATE_START = 0, ZEGO_ENGINE_STATE_STOP = 1 };

// Error codes the engine reports (ours).
enum ZegoErrorCode {
    ZEGO_ERROR_CODE_COMMON_SUCCESS = 0,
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
    ZEGO_ERROR_CODE_RECONNECT_GAVE_UP_PUBLISH = 1003050,
    ZEGO_ERROR_CODE_PLAYER_URL_INVALID = 1004001,
    ZEGO_ERROR_CODE_PLAYER_PIPELINE = 1004024,
    ZEGO_ERROR_CODE_PLAYER_GAVE_UP = 1004050,
};

struct ZegoEngineProfile {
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

struct ZegoRoomConfig {
    unsigned int maxMemberCount = 0;
    bool isUserStatusNotify = false;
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
    void* view = nullptr;
    ZegoViewMode viewMode = ZEGO_VIEW_MODE_ASPECT_FIT;
    int backgroundColor = 0;
};

struct ZegoCDNConfig {
    std::string url;
    std::string authParam;
    std::string protocol;
    std::string quicVersion;
    int httpdns = 0;
};

struct ZegoPlayerConfig {
    ZegoCDNConfig* cdnConfig = nullptr;
    int resourceMode = 0;
    int videoLayer = 0;
    std::string roomID;
};

struct ZegoVideoConfig {
    int captureWidth = 320;
    int captureHeight = 240;
    int encodeWidth = 320;
    int encodeHeight = 240;
    int fps = 15;
    int bitrate = 300; // kbit/s
    int codecID = 0;
    int keyFrameInterval = 2; // seconds
};

struct ZegoAudioConfig {
    int bitrate = 48; // the bridge passes 48000, read as a sample rate when above 1000
    int channel = 2;
    int codecID = 1;
};
