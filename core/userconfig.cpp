/*
 * Moves a user's settings between a UserConfig object and a JSON file, driven by one table that
 * ties each key to a member. Load parses the whole file before it walks the table, so a bad file
 * is turned down before a member is touched. Save gets its bytes from ToJson, which walks the same
 * table, and replaces the old file only once everything is written. Colours pass through
 * ColorToHex on the way out and ParseColor on the way in. Because both directions share the table,
 * a key cannot be written as one type and read as another.
 */
#include "core/userconfig.h"

#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// One row per key, in file order; exactly one member pointer is set.
struct Field {
    const char* key;
    // These are pointers to members, not to data, so the one table serves any UserConfig object
    // through this->*.
    int UserConfig::*i;
    bool UserConfig::*b;
    QString UserConfig::*s;
    QColor UserConfig::*c;
};

// These four helpers fill one pointer and null the others. Load and ToJson test i, b and s in turn
// and treat what is left as a colour, so a row with no pointer set would be dereferenced as a null
// colour member.
constexpr Field I(const char* k, int UserConfig::*m) { return {k, m, nullptr, nullptr, nullptr}; }
constexpr Field B(const char* k, bool UserConfig::*m) { return {k, nullptr, m, nullptr, nullptr}; }
constexpr Field S(const char* k, QString UserConfig::*m) { return {k, nullptr, nullptr, m, nullptr}; }
constexpr Field C(const char* k, QColor UserConfig::*m) { return {k, nullptr, nullptr, nullptr, m}; }

namespace K = UserConfigKey;
using U = UserConfig;
// A new setting needs a member, a key, a raised Count and a row here; Load and ToJson then handle
// it without further code.
const Field kFields[] = {
    I(K::AudioInputDeviceId, &U::audio_input_device_id),
    I(K::AudioOutputDeviceId, &U::audio_output_device_id),
    I(K::AudioInputVolume, &U::audio_input_volume),
    B(K::AudioInputMute, &U::audio_input_mute),
    B(K::AudioInputEnforce, &U::audio_input_enforce),
    I(K::AudioOutputVolume, &U::audio_output_volume),
    B(K::AudioOutputMute, &U::audio_output_mute),
    I(K::VideoInputDeviceId, &U::video_input_device_id),
    I(K::VideoFormat, &U::video_format),
    I(K::VideoResolution, &U::video_resolution),
    B(K::RoomShieldPrivateChat, &U::room_shield_private_chat),
    B(K::RoomShieldShock, &U::room_shield_shock),
    B(K::RoomShieldPublicChat, &U::room_shield_public_chat),
    B(K::RoomShieldTempPubNotice, &U::room_shield_temp_pub_notice),
    B(K::RoomShieldGiftInfo, &U::room_shield_gift_info),
    B(K::RoomShieldInoutMsg, &U::room_shield_inout_msg),
    B(K::RoomShieldSceneInfo, &U::room_shield_scene_info),
    B(K::RoomShieldSceneFlash, &U::room_shield_scene_flash),
    B(K::RoomAutoOpenPrivateMic, &U::room_auto_open_private_mic),
    S(K::AutoReply, &U::auto_reply),
    B(K::RoomShowPublicChatSubScreen, &U::room_show_public_chat_sub_screen),
    B(K::RoomShowPrivateChatSubScreen, &U::room_show_private_chat_sub_screen),
    S(K::RoomInputFontName, &U::RoomInputFontName),
    C(K::RoomInputFontColor, &U::RoomInputFontColor),
    B(K::RoomInputBontBold, &U::RoomInputBontBold),
    B(K::RoomInputFontItalic, &U::RoomInputFontItalic),
    B(K::RoomInputFontUnderline, &U::RoomInputFontUnderline),
    I(K::RoomInputFontSize, &U::RoomInputFontSize),
    S(K::NotifyMsgFontName, &U::NotifyMsgFontName),
    C(K::NotifyMsgFontColor, &U::NotifyMsgFontColor),
    B(K::NotifyMsgBontBold, &U::NotifyMsgBontBold),
    B(K::NotifyMsgFontItalic, &U::NotifyMsgFontItalic),
    B(K::NotifyMsgFontUnderline, &U::NotifyMsgFontUnderline),
    I(K::NotifyMsgFontSize, &U::NotifyMsgFontSize),
};
// Catches a key that was counted but given no row, which would otherwise be neither loaded nor
// saved, with no message.
static_assert(sizeof kFields / sizeof kFields[0] == UserConfigKey::Count, "one row per key");

} // namespace

bool UserConfig::Load(const QString& path)
{
    QFile file(path);
    // A missing file returns without a log entry, unlike a corrupt one.
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON whose root is an array also fails here, since the keys can only be looked up in
    // an object.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        CLogger::GetInstance()->Log(LogLevel::Error, "user settings not readable, kept as they were. path=%s",
                                    path.toUtf8().constData());
        return false;
    }
    const QJsonObject o = doc.object();
    for (const Field& f : kFields) {
        // A key absent from the file yields an undefined value. For numbers, switches and text the
        // conversions below then return their argument, the member's present value. A volume
        // stored as the text "50" is likewise ignored, because toInt does not convert strings.
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (f.i)
            this->*f.i = v.toInt(this->*f.i);
        else if (f.b)
            this->*f.b = v.toBool(this->*f.b);
        else if (f.s)
            this->*f.s = v.toString(this->*f.s);
        else
            this->*f.c = ParseColor(v.toString(QStringLiteral("#FF0000")));
    }
    return true;
}

// Writes each key in the table, including those still at their default, so later changes to the
// defaults do not reach a user whose file has been saved.
QByteArray UserConfig::ToJson() const
{
    QJsonObject o;
    for (const Field& f : kFields) {
        const QString key = QLatin1String(f.key);
        if (f.i)
            o.insert(key, this->*f.i);
        else if (f.b)
            o.insert(key, this->*f.b);
        else if (f.s)
            o.insert(key, this->*f.s);
        else
            o.insert(key, ColorToHex(this->*f.c));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool UserConfig::Save(const QString& path) const
{
    const QByteArray bytes = ToJson();
    // The result is not tested: if the folder could not be made, open() below fails and reports
    // it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile commits a short write (a full disk) as
    // if it were whole; written straight through, write() reports the shortfall.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        CLogger::GetInstance()->Log(LogLevel::Error, "user settings not saved. path=%s error=%s",
                                    path.toUtf8().constData(), file.errorString().toUtf8().constData());
        return false;
    }
    // The order matters: commit() runs only after a full write, so a cut-off temporary file is not
    // renamed over the settings.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        CLogger::GetInstance()->Log(LogLevel::Error, "user settings not saved. path=%s error=%s",
                                    path.toUtf8().constData(), file.errorString().toUtf8().constData());
        file.cancelWriting();
        return false;
    }
    return true;
}

QString UserConfig::ColorToHex(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("#000000");
    // Each channel is padded to two digits: (255, 8, 0) gives "#FF0800", where an unpadded 8 would
    // shorten the text and change its meaning. Alpha is not stored, so a translucent colour comes
    // back opaque.
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor UserConfig::ParseColor(const QString& text)
{
    // Text that ColorToHex wrote always parses. An invalid colour is therefore saved as black and
    // loaded as black, not as the red used for unreadable text.
    QColor color(text);
    return color.isValid() ? color : QColor(255, 0, 0);
}
