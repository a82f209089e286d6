// What the room says about its own media: a login that failed and why, its
// return, and an own device that failed.

#include "room/twndroom.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/engine/zegoexpressdefines.h"
#include "room/chatlines.h"

namespace {

// Turns media login results and device failures into tip lines in the private chat pane. A login
// result is said only when it changes mediaRefused, so repeated results stay quiet.
CLogger* Log()
{
    return CLogger::GetInstance();
}

// The UI text that names why a media login failed.
QString LoginFailureReason(int errorCode)
{
    // Gives a text key, not the text: the caller passes it through GetText. Codes not listed fall
    // to the general refusal.
    switch (errorCode) {
    case ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED:
        return QStringLiteral("media_token_expired");
    case ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING:
    case ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED:
    case ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH:
        return QStringLiteral("media_token_invalid");
    case ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH:
    case ZEGO_ERROR_CODE_ENGINE_APPID_ZERO:
    case ZEGO_ERROR_CODE_ENGINE_NOT_CREATED:
        return QStringLiteral("media_config_wrong");
    default:
        return QStringLiteral("media_login_refused");
    }
}

} // namespace

void TWndRoom::onNotifyZegoRoomLoginResult(int mediaRoom, bool success, int errorCode)
{
    // With mediaRefused false, a success is dropped as ordinary and a failure passes; once it is
    // true, further failures are dropped and the first success passes. Results for other rooms are
    // ignored.
    if (mediaRoom != roomid || success != mediaRefused)
        return;
    // Set before anything is shown, so the next result is compared with this one.
    mediaRefused = !success;
    if (success) {
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("media_login_back")));
        return;
    }
    Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=ROOM_MEDIA_UNAVAILABLE roomid:%d error:%d", roomid, errorCode);
    AppendMsg(ChatPane::Private,
              TipLine(QStringLiteral("media_login_failed"), {GetText(LoginFailureReason(errorCode))}));
}

void TWndRoom::onNotifyLocalDeviceFailed(int deviceType)
{
    // Other device types are passed over without a line.
    if (deviceType == ZEGO_DEVICE_TYPE_CAMERA)
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("camera_failed")));
    else if (deviceType == ZEGO_DEVICE_TYPE_MICROPHONE)
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("microphone_failed")));
    else if (deviceType == ZEGO_DEVICE_TYPE_SPEAKER)
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("speaker_failed")));
}
