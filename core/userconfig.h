#pragma once
// UserConfig: the logged-in user's settings kept in "%1/UserData/%2/user.cfg"
// as one JSON object (devices, volumes, video format, chat shields, fonts,
// auto reply). Defaults live in the member initialisers below and nowhere else;
// each member's JSON key is its name (see UserConfigKey). GUI thread only.

#include <QColor>
#include <QString>

namespace UserConfigKey {
constexpr const char* AudioInputDeviceId = "audio_input_device_id";
constexpr const char* AudioOutputDeviceId = "audio_output_device_id";
constexpr const char* AudioInputVolume = "audio_input_volume";
constexpr const char* AudioInputMute = "audio_input_mute";
constexpr const char* AudioInputEnforce = "audio_input_enforce";
constexpr const char* AudioOutputVolume = "audio_output_volume";
constexpr const char* AudioOutputMute = "audio_output_mute";
constexpr const char* VideoInputDeviceId = "video_input_device_id";
constexpr const char* VideoFormat = "video_format";
constexpr const char* VideoResolution = "video_resolution";
constexpr const char* RoomShieldPrivateChat = "room_shield_private_chat";
constexpr const char* RoomShieldShock = "room_shield_shock";
constexpr const char* RoomShieldPublicChat = "room_shield_public_chat";
constexpr const char* RoomShieldTempPubNotice = "room_shield_temp_pub_notice";
constexpr const char* RoomShieldGiftInfo = "room_shield_gift_info";
constexpr const char* RoomShieldInoutMsg = "room_shield_inout_msg";
constexpr const char* RoomShieldSceneInfo = "room_shield_scene_info";
constexpr const char* RoomShieldSceneFlash = "room_shield_scene_flash";
constexpr const char* RoomAutoOpenPrivateMic = "room_auto_open_private_mic";
constexpr const char* AutoReply = "auto_reply";
constexpr const char* RoomShowPublicChatSubScreen = "room_show_public_chat_sub_screen";
constexpr const char* RoomShowPrivateChatSubScreen = "room_show_private_chat_sub_screen";
constexpr const char* RoomInputFontName = "RoomInputFontName";
constexpr const char* RoomInputFontColor = "RoomInputFontColor";
// "Bont" is the spelling the files have always used.
constexpr const char* RoomInputBontBold = "RoomInputBontBold";
constexpr const char* RoomInputFontItalic = "RoomInputFontItalic";
constexpr const char* RoomInputFontUnderline = "RoomInputFontUnderline";
constexpr const char* RoomInputFontSize = "RoomInputFontSize";
constexpr const char* NotifyMsgFontName = "NotifyMsgFontName";
constexpr const char* NotifyMsgFontColor = "NotifyMsgFontColor";
constexpr const char* NotifyMsgBontBold = "NotifyMsgBontBold";
constexpr const char* NotifyMsgFontItalic = "NotifyMsgFontItalic";
constexpr const char* NotifyMsgFontUnderline = "NotifyMsgFontUnderline";
constexpr const char* NotifyMsgFontSize = "NotifyMsgFontSize";
constexpr int Count = 34;
} // namespace UserConfigKey

class UserConfig {
public:
    int audio_input_device_id = 0;
    int audio_output_device_id = 0;
    int audio_input_volume = 0;
    bool audio_input_mute = false;
    bool audio_input_enforce = false;
    int audio_output_volume = 0;
    bool audio_output_mute = false;
    int video_input_device_id = 0;
    int video_format = 0;
    int video_resolution = 0;
    bool room_shield_private_chat = false;
    bool room_shield_shock = false;
    bool room_shield_public_chat = false;
    bool room_shield_temp_pub_notice = false;
    bool room_shield_gift_info = false;
    bool room_shield_inout_msg = false;
    bool room_shield_scene_info = false;
    bool room_shield_scene_flash = false;
    bool room_auto_open_private_mic = false;
    QString auto_reply;
    bool room_show_public_chat_sub_screen = true;
    bool room_show_private_chat_sub_screen = false;
    QString RoomInputFontName = QStringLiteral("SimSun");
    QColor RoomInputFontColor = QColor(255, 0, 0);
    bool RoomInputBontBold = false;
    bool RoomInputFontItalic = false;
    bool RoomInputFontUnderline = false;
    int RoomInputFontSize = 18;
    QString NotifyMsgFontName = QStringLiteral("SimSun");
    QColor NotifyMsgFontColor = QColor(255, 0, 0);
    bool NotifyMsgBontBold = false;
    bool NotifyMsgFontItalic = false;
    bool NotifyMsgFontUnderline = false;
    int NotifyMsgFontSize = 18;

    // Overlays the stored values; false (nothing changed) for a missing,
    // unreadable or corrupt file. A key of another JSON type keeps the member.
    bool Load(const QString& path);
    // Writes all keys through a temporary file renamed over the old one, so a
    // failed write leaves the previous file whole. False on any failure.
    bool Save(const QString& path) const;
    QByteArray ToJson() const;

    // "#RRGGBB" in upper case; "#000000" for an invalid colour.
    static QString ColorToHex(const QColor& color);
    // Qt's colour names and hash forms; opaque red for anything invalid.
    static QColor ParseColor(const QString& text);
};
