/*
 * Builds the HTML lines for the room window's panes from received records and member data. A
 * function picks a message template by number, fills its places in the order that template
 * expects, and pairs the result with a ChatPane or returns the bare line. ChatEnv::Current takes
 * the user id, time and shield switches beforehand, and the builders that filter decide from that
 * snapshot. Templates insert arguments unchanged: plain text goes through HtmlEscape, peers' chat
 * content through ContentHtml, and values that are HTML already go in as they are.
 */
#include "room/chatlines.h"

#include "core/logger.h"
#include "core/msgdata.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/chatcompose.h"
#include "room/htmlsanitizer.h"

#include <QTime>

namespace {

QString Text(const MsgData& record, const char* key)
{
    return QString::fromStdString(record.GetString(key));
}

QString Number(int value)
{
    return QString::number(value);
}

QString Icons(int userid)
{
    return TDataWork::GetInstance()->GetIdentityIconsHtml(userid);
}

QString AliasOf(int userid)
{
    tagMemberInfo member;
    TDataWork::GetInstance()->GetMemberInfoById(userid, member);
    return QString::fromStdString(member.alias);
}

// Peers' chat content: sanitized first, then our own emoticon pictures.
QString ContentHtml(const QString& content)
{
    return TDataWork::GetInstance()->EmoticonsToHtml(SanitizeChatHtml(content));
}

// The content holds the faces separated by a comma: "3,5" shows pictures 3 and 5 and the sum 8.
// The result is "" when there are fewer than two parts or a face has no picture, and the caller
// then adds no line.
QString DiceLine(const QString& content, int senderId, const QString& senderName, const ChatEnv& env)
{
    const QStringList parts = content.split(QLatin1Char(','));
    if (parts.size() < 2)
        return QString();
    if (!IsKnownDiceFace(parts.at(0)) || !IsKnownDiceFace(parts.at(1))) {
        CLogger::GetInstance()->LogInfo("dice line of userid:%d dropped: no such dice picture", senderId);
        return QString();
    }
    int sum = 0;
    for (const QString& part : parts)
        sum += part.toInt();
    // Filled before it goes into template 5. As an argument there it is not scanned again, so a
    // percent sign in the installation path stays literal.
    const QString image = QStringLiteral("<IMG src='%1/skin/dice/%2.gif' width='40' height='40'>");
    return FillTemplate(5, {FillTemplateText(image, {env.installHtml, parts.at(0)}),
                            FillTemplateText(image, {env.installHtml, parts.at(1)}), Icons(senderId),
                            Number(senderId), senderName, Number(sum)});
}

} // namespace

// A snapshot: the time is the moment of this call, so an env kept for later would put an old time
// and old switches on new lines. The user configuration must exist by now, as it is read without a
// check.
ChatEnv ChatEnv::Current(int roomId)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const UserConfig* config = dfg->GetUserConfig();
    ChatEnv env;
    env.selfId = dfg->GetUserId();
    env.roomId = roomId;
    // Escaped once here; the builders insert it as it is.
    env.installHtml = HtmlEscape(TDataWork::GetSystemPath());
    env.time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    env.shieldPrivateChat = config->room_shield_private_chat;
    env.shieldPublicChat = config->room_shield_public_chat;
    env.shieldNotice = config->room_shield_temp_pub_notice;
    env.shieldInout = config->room_shield_inout_msg;
    env.shieldGiftInfo = config->room_shield_gift_info;
    env.shieldSceneFlash = config->room_shield_scene_flash;
    return env;
}

// Type 0 is chat, 12 dice and 13 a colour word; another type gives no lines. The room check and
// the shield switches apply to type 0 only. *flash is set to true but not cleared, so the caller
// initialises it; the pointer may be null.
ChatLines UserChatLines(const MsgData& record, const ChatEnv& env, bool* flash)
{
    const int roomid = record.GetInt("vcbid");
    int srcid = record.GetInt("srcid");
    const int toid = record.GetInt("toid");
    const int isprivate = record.GetInt("isprivate");
    const int type = record.GetInt("type");
    const QString content = Text(record, "content");

    // The alias is looked up while srcid is still the real id; for an anonymous sender it becomes
    // 0 further down.
    QString senderName = MemberLabel(Text(record, "src_nickname"), AliasOf(srcid));
    QString targetName = MemberLabel(Text(record, "to_nickname"), AliasOf(toid));
    // Taken before an anonymous sender's id is blanked, so senders still see their own anonymous
    // private line.
    const bool involved = srcid == env.selfId || toid == env.selfId;
    if (srcid == env.selfId) {
        senderName = HtmlEscape(GetText(QStringLiteral("ni")));
    } else if (toid == env.selfId) {
        targetName = HtmlEscape(GetText(QStringLiteral("ni")));
        if (flash)
            *flash = true;
    }
    // Comes after the names are built, so it also replaces the "ni" text of the user's own line.
    // With srcid at 0, the icons, the number and the log lines below no longer carry the real id.
    if (record.GetInt("banonymous") != 0) {
        senderName = HtmlEscape(GetText(QStringLiteral("mystery")));
        srcid = 0;
    }
    if (toid == 0)
        targetName = HtmlEscape(GetText(QStringLiteral("all_user"))) + QStringLiteral("(0)");

    ChatLines lines;
    if (type == 0) {
        if (roomid != env.roomId)
            return lines;
        const QString line =
            FillTemplate(isprivate != 0 ? 31 : 1, {Icons(srcid), Number(srcid), senderName, Icons(toid), Number(toid),
                                                   targetName, ContentHtml(content), env.time});
        // A private line is shown to its two parties alone, and returns before the shield switches
        // are looked at.
        if (isprivate == 1) {
            if (involved)
                lines.append({ChatPane::Private, line});
            return lines;
        }
        // A line to one user obeys the private switch, a line to everyone the public one.
        const bool shielded = toid != 0 ? env.shieldPrivateChat : env.shieldPublicChat;
        if (!shielded) {
            // Tested afresh with the possibly blanked srcid: the user's own anonymous line to
            // everyone goes to the public pane, as a stranger's would.
            const bool own = srcid == env.selfId || toid == env.selfId;
            lines.append({own ? ChatPane::Private : ChatPane::Public, line});
        }
    } else if (type == 12) {
        const QString line = DiceLine(content, srcid, senderName, env);
        if (!line.isEmpty())
            lines.append({ChatPane::Public, line});
    } else if (type == 13) {
        if (!IsKnownColourWord(content)) {
            CLogger::GetInstance()->LogInfo("colour word of userid:%d dropped: no such picture", srcid);
            return lines;
        }
        const QString image = FillTemplateText(QStringLiteral("<img src='%1/skin/ColorWord/%2'>"),
                                               {env.installHtml, content});
        lines.append({ChatPane::PublicSub, FillTemplate(6, {Icons(srcid), Number(srcid), senderName, Icons(toid),
                                                            Number(toid), targetName, image, env.time})});
    }
    return lines;
}

// Type 1 goes to the private pane unless shieldNotice hides it; type 2 goes to the speaker pane
// whatever the switches say. Other types yield an empty list.
ChatLines NotifyLines(const MsgData& record, const ChatEnv& env)
{
    const int type = record.GetInt("type");
    int userid = record.GetInt("userid");
    QString roomName = Text(record, "roomname");
    // A room without a name is shown by its number.
    if (roomName.isEmpty())
        roomName = Number(record.GetInt("vcbid"));
    QString name = HtmlEscape(Text(record, "username"));
    const QString content = ContentHtml(Text(record, "content"));
    // The alias is added only for an id above 0; otherwise the name stands alone.
    if (userid > 0)
        name += QLatin1Char('(') + HtmlEscape(Text(record, "alias")) + QLatin1Char(')');
    // Replaces the whole name, alias included, and blanks the id that template 3 receives.
    if (record.GetInt("banonymous") == 1) {
        name = HtmlEscape(GetText(QStringLiteral("mystery")));
        userid = 0;
    }
    ChatLines lines;
    if (type == 1) {
        const QString line = FillTemplate(3, {env.installHtml, content, Number(userid), name});
        if (!env.shieldNotice)
            lines.append({ChatPane::Private, line});
    } else if (type == 2) {
        const QString level = QStringLiteral("<IMG src='%1' >")
                                  .arg(HtmlEscape(TDataWork::GetInstance()->GetLevelIconPath(
                                      record.GetInt("role"), record.GetInt("level"))));
        const QString line = FillTemplate(
            4, {env.installHtml, QString(), level + name, QString(), content, HtmlEscape(roomName), env.time});
        lines.append({ChatPane::Speaker, line});
    }
    return lines;
}

ChatLines RoomMessageLines(const MsgData& record, const ChatEnv& env)
{
    ChatLines lines;
    const QString line = FillTemplate(30, {env.installHtml, HtmlEscape(Text(record, "message"))});
    // FillTemplate gives "" when template 30 is unknown, and an empty line is not added.
    if (!line.isEmpty())
        lines.append({ChatPane::Speaker, line});
    return lines;
}

bool SplitForwardText(const QString& text, QString* command, QString* payload)
{
    // Needs a non-empty command and at least three characters after the colon, which keeps the
    // mid() below within the text. After the colon, "welcome" skips one character and other
    // commands two: "welcome:x12" gives "12", and "thanks:xy7-3-1" gives "7-3-1". On false neither
    // output is written.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || text.size() - colon - 1 < 3)
        return false;
    *command = text.left(colon);
    *payload = text.mid(colon + (*command == QLatin1String("welcome") ? 2 : 3));
    return true;
}

ChatLines EnterLines(const tagMemberInfo& member, const ChatEnv& env)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const QString id = Number(member.userid);
    const QString name =
        MemberLabel(QString::fromStdString(member.alias), QString::fromStdString(member.nickname));
    const QString icons = Icons(member.userid);
    ChatLines lines;
    // The first match wins: a siege of 1 or 2 outranks a car, and a car outranks the plain form.
    // shieldInout silences the plain form only.
    if (member.siege == 1 || member.siege == 2) {
        const QString crown = FillTemplateText(QStringLiteral("<IMG src='%1/skin/room/%2'>"),
                                               {env.installHtml, member.siege == 1 ? QStringLiteral("king1.gif")
                                                                                   : QStringLiteral("queen1.gif")});
        lines.append({ChatPane::Public,
                      FillTemplate(32, {dfg->GetKingQueenIconHtml(member.siege), icons, id, name, crown, id})});
    } else if (member.carid < 1) {
        if (!env.shieldInout)
            lines.append({ChatPane::Public, FillTemplate(11, {icons, id, name, id})});
    } else {
        lines.append({ChatPane::Public,
                      FillTemplate(29, {HtmlEscape(dfg->GetCarIconPath(member.carid)), QString(), icons, id, name,
                                        HtmlEscape(dfg->GetCarName(member.carid))})});
    }
    return lines;
}

QString PrivateMicNoticeLine(int userid, int micType, const ChatEnv& env)
{
    // The user's own id yields an empty line, so there is no notice about oneself.
    if (userid == env.selfId)
        return QString();
    tagMemberInfo member;
    TDataWork::GetInstance()->GetMemberInfoById(userid, member);
    const QString label = GetText(micType == 11 ? QStringLiteral("PrivateMic") : QStringLiteral("SecretMic"));
    return FillTemplate(28, {Number(userid),
                             MemberLabel(QString::fromStdString(member.nickname), QString::fromStdString(member.alias)),
                             HtmlEscape(label), Number(micType)});
}

QString ExitLine(const tagMemberInfo& member)
{
    // The label comes from the record passed in, so it does not depend on the member still being
    // in the table.
    return FillTemplate(12, {Icons(member.userid), MemberLabel(QString::fromStdString(member.nickname),
                                                               QString::fromStdString(member.alias))});
}

QString TipLine(const QString& key)
{
    return FillTemplate(10, {HtmlEscape(GetText(key))});
}

QString TipLine(const QString& key, const QStringList& args)
{
    // Arguments go in as plain text and the finished sentence is escaped once; arguments escaped
    // beforehand would show their entities.
    return FillTemplate(10, {HtmlEscape(FillTemplateText(GetText(key), args))});
}

QString ErrorLine(int code)
{
    // The code becomes part of the text key: 5 looks up "result_code_5".
    return FillTemplate(10, {HtmlEscape(GetText(QStringLiteral("result_code_%1").arg(code)))});
}

QString NetworkLossStamp(const QString& time, int state)
{
    // Joined without a separator: "12:30:05" and state 2 give "12:30:052". NetworkLine puts this
    // same string into its text, so a line can be recognised by its stamp.
    return time + Number(state);
}

QString NetworkLine(const QString& time, int state)
{
    const QString stamp = NetworkLossStamp(time, state);
    return FillTemplate(22, {HtmlEscape(FillTemplateText(GetText(QStringLiteral("network_disabled")), {stamp}))});
}

QString GreetingLine(const QString& text)
{
    // Escaped as plain text, so markup in a greeting is shown as typed.
    return FillTemplate(23, {HtmlEscape(text)});
}
