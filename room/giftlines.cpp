/*
 * Turns one gift, lottery or red packet record into ready-made display data and shows nothing
 * itself. The two event builders read the raw fields first, settle which sender label may be
 * shown, and then run separate blocks that append a line or fill runway data, so one record can
 * produce several results. HTML lines take escaped labels, while the runway structs take plain
 * text from the same fields. A lottery announced to all also fills a roll record, which
 * RunwayFromRoll later turns back into a runway entry.
 */
#include "room/giftlines.h"

#include "core/helpers.h"
#include "core/logger.h"
#include "core/msgdata.h"
#include "core/tdatawork.h"
#include "room/chatcompose.h"

#include <QFileInfo>

namespace {

// The stored bytes are read as UTF-8 and come back unescaped, so a caller that puts the result
// into HTML has to escape it.
QString Text(const MsgData& record, const char* key)
{
    return QString::fromStdString(record.GetString(key));
}

// Gives "Ann(1205)" for "Ann" and "1205". Nothing is escaped, so this is for runway labels and not
// for chat lines.
QString Plain(const QString& nickname, const QString& alias)
{
    return nickname + QLatin1Char('(') + alias + QLatin1Char(')');
}

QString GiftImage(int giftid)
{
    return FillTemplateText(QStringLiteral("<img src = '%1' >"),
                            {HtmlEscape(TDataWork::GetInstance()->GetGiftImagePath(giftid, 1))});
}

// The effect file of a gift when it may be played: a safe name that exists.
QString EffectFile(const GiftInfo& gift)
{
    if (gift.effect.empty())
        return QString();
    // Only the file name part of the gift's effect value is used, and it must pass the name check
    // before it is joined to the folder. An empty value, a refused name and a missing file all
    // give "", which the event reads as no animation.
    const std::string name = FileNameFromUrl(gift.effect);
    if (!IsSafeFileName(name))
        return QString();
    const QString file =
        TDataWork::GetSystemPath() + QStringLiteral("/skin/res_gift/") + QString::fromStdString(name);
    return QFileInfo::exists(file) ? file : QString();
}

} // namespace

// The blocks after the labels do not exclude one another, and their order is the order of the
// lines. For example, when the own user sends a gift outside the first category in the room on
// show, with gift info not shielded, the result holds a Private line from template 8 and then a
// PublicSub line from template 17.
GiftEvent TradeGiftEvent(const MsgData& record, const ChatEnv& env)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int roomid = record.GetInt("vcbid");
    const int giftid = record.GetInt("giftid");
    const int count = record.GetInt("count");
    const bool anonymous = record.GetInt("banonymous") != 0;
    const int srcid = record.GetInt("srcid");
    const int toid = record.GetInt("toid");
    const QString srcAlias = Text(record, "srcalias");
    const QString toAlias = Text(record, "toalias");
    const QString srcAccount = Text(record, "srcAccount");
    QString toAccount = Text(record, "toAccount");
    // A blank account falls back to the numeric id, so the runway label reads "Ann(1205)" and not
    // "Ann()".
    if (toAccount.trimmed().isEmpty())
        toAccount = QString::number(toid);

    QString srcIcons = dfg->GetIdentityIconsHtml(srcid);
    const QString toIcons = dfg->GetIdentityIconsHtml(toid);
    const QString giftName = HtmlEscape(dfg->GetGiftName(giftid));
    const QString image = GiftImage(giftid);
    QString srcName = MemberLabel(srcAlias, srcAccount);
    QString toName = MemberLabel(toAlias, toAccount);

    GiftEvent event;
    // The sender is tested first. Someone who gives a gift to themselves therefore appears as "ni"
    // on the sending side only, and flash stays false.
    if (srcid == env.selfId) {
        srcName = HtmlEscape(GetText(QStringLiteral("ni")));
    } else if (toid == env.selfId) {
        toName = HtmlEscape(GetText(QStringLiteral("ni")));
        event.flash = true;
    }
    // This has to follow the test for the own user, because it overwrites that label: an anonymous
    // gift shows the mystery name even to its sender. srcid itself stays unchanged for the
    // comparisons below, so every place that writes it into a line must put 0 instead.
    if (anonymous) {
        srcName = HtmlEscape(GetText(QStringLiteral("mystery")));
        srcIcons.clear();
    }
    GiftInfo gift;
    dfg->GetGiftInfo(giftid, &gift);
    const QString category = QString::fromStdString(gift.category);
    const QString countText = QString::number(count);

    // Categories are compared by their text, so the gift table and the text table must use the
    // same wording or the gift falls into the wrong branch.
    if (category != GetText(QStringLiteral("changyong"))) {
        // Exactly one of these three views is chosen. Sender and receiver get their line whatever
        // room the gift was made in, while an onlooker gets one only for the room on show.
        if (srcid == env.selfId) {
            event.lines.append({ChatPane::Private, FillTemplate(8, {srcIcons, srcName, toIcons, QString::number(toid),
                                                                    toName, countText, giftName, env.time})});
        } else if (toid == env.selfId) {
            const QString thanks = FillTemplateText(
                QStringLiteral("<A href='thanks://%1-%2-%3'>[%4]</A>"),
                {QString::number(anonymous ? 0 : srcid), QString::number(giftid), countText,
                 HtmlEscape(GetText(QStringLiteral("thanks")))});
            event.lines.append({ChatPane::Private, FillTemplate(7, {srcIcons, srcName, toIcons, toName, countText,
                                                                    giftName, thanks, env.time})});
        } else if (roomid == env.roomId) {
            // Template 7 is shared with the receiver's view. The empty string keeps the place of
            // the thanks link, and without it the time would move into that slot.
            event.lines.append({ChatPane::PublicSub, FillTemplate(7, {srcIcons, srcName, toIcons, toName, countText,
                                                                      giftName, QString(), env.time})});
        }
    }
    // There is no room check here, so gifts from other rooms are shown too, and the line names the
    // room for that reason.
    if (category == GetText(QStringLiteral("haohua"))) {
        event.lines.append({ChatPane::Public,
                            FillTemplate(18, {env.installHtml, srcIcons, srcName, toIcons, toName, countText, image,
                                              giftName, HtmlEscape(dfg->GetRoomName(roomid)), env.time})});
    }
    if (record.GetInt("broadcast") != 0) {
        RunwayGift& runway = event.runwayGift;
        event.runway = true;
        // The runway shows plain text, so these labels are built again from the raw fields instead
        // of reusing srcName and toName, which are HTML by now.
        runway.sender = anonymous ? GetText(QStringLiteral("mystery")) : Plain(srcAlias, srcAccount);
        runway.receiver = Plain(toAlias, toAccount);
        runway.senderGenderIcon = dfg->GetGenderIconPath(record.GetInt("src_gender"));
        runway.receiverGenderIcon = dfg->GetGenderIconPath(record.GetInt("to_gender"));
        runway.senderLevelIcon =
            anonymous ? QString() : dfg->GetLevelIconPath(record.GetInt("src_role"), record.GetInt("src_level"));
        runway.receiverLevelIcon = dfg->GetLevelIconPath(record.GetInt("to_role"), record.GetInt("to_level"));
        runway.giftId = giftid;
    }
    if (roomid == env.roomId && !env.shieldGiftInfo) {
        event.lines.append(
            {ChatPane::PublicSub,
             FillTemplate(17, {srcIcons, QString::number(anonymous ? 0 : srcid), srcName, toIcons,
                               QString::number(toid), toName, giftName,
                               FillTemplateText(QStringLiteral("<IMG src = '%1'>"),
                                                {HtmlEscape(dfg->GetGiftImagePath(giftid, 1))}),
                               countText})});
    }
    // The effect has its own shield setting, apart from the one for the line above. The disk is
    // looked at only when the animation could really be played in this room.
    if (roomid == env.roomId && !env.shieldSceneFlash)
        event.effectFile = EffectFile(gift);
    return event;
}

// With detail "1205;50:2;500:1" the receiver label is "1205" and the prizes read 2 of 50 times,
// then 1 of 500 times: the quantity is printed before the multiple, the reverse of the input
// order. receiverLabel may be null.
QString LotteryPrizeList(const QString& detail, const QString& fallbackLabel, QString* receiverLabel)
{
    const QStringList parts = detail.split(QLatin1Char(';'));
    // Splitting an empty text still gives one empty part, so first() is valid, but the fallback is
    // needed to get a usable label.
    if (receiverLabel)
        *receiverLabel = detail.isEmpty() ? fallbackLabel : parts.first();
    // The list starts with a space and each prize ends with a comma and a space, so the result is
    // not empty even without prizes.
    QString prizes = QStringLiteral(" ");
    // Our own texts, and the numbers are parsed: nothing outside reaches the line.
    const QString quantity = GetText(QStringLiteral("unit_quantity"));
    const QString multiple = GetText(QStringLiteral("unit_multiple"));
    for (int i = 1; i < parts.size(); ++i) {
        const QStringList pieces = parts.at(i).split(QLatin1Char(':'));
        // A part without a colon is skipped. A part whose numbers do not parse is kept and shows 0
        // in their place, because toInt gives 0 on failure.
        if (pieces.size() < 2)
            continue;
        prizes += FillTemplateText(
            QStringLiteral("<SPAN style='color:#FFD153'>%1</SPAN>%2 <SPAN style='color:#FFD153'>%3</SPAN>%4, "),
            {QString::number(pieces.at(1).toInt()), quantity, QString::number(pieces.at(0).toInt()), multiple});
    }
    return prizes;
}

// The room line, the win display, the speaker line and the announcement each have their own
// condition. A win of the own user in another room still sets win, for instance, though it adds no
// room line.
LotteryEvent GiftLotteryEvent(const MsgData& record, const ChatEnv& env, const QString& time32)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int roomid = record.GetInt("vcbid");
    int srcid = record.GetInt("userid");
    const int giftid = record.GetInt("giftid");
    const int toid = record.GetInt("toid");
    const int topublic = record.GetInt("topublic");
    const bool anonymous = record.GetInt("banonymous") != 0;
    const int multiple = record.GetInt("multiple");
    const QString total = Text(record, "total");
    const QString srcAlias = Text(record, "srcalias");
    QString srcNickname = Text(record, "src_nickname");
    const QString toNickname = Text(record, "to_nickname");

    QString receiverLabel;
    const QString prizes = LotteryPrizeList(Text(record, "detail"), QString::number(toid), &receiverLabel);
    // The id is cleared before any link or line is built, so each later use of srcid, the roll
    // record included, holds 0 for a hidden winner.
    if (anonymous) {
        srcNickname = GetText(QStringLiteral("mystery"));
        srcid = 0;
    }
    const QString link = FillTemplateText(QStringLiteral("<A class='chat-name' href='durryid://u_%1'>&nbsp;%2(%3)</A>"),
                                          {QString::number(srcid), HtmlEscape(srcNickname), HtmlEscape(srcAlias)});
    const QString mystery = HtmlEscape(GetText(QStringLiteral("mystery")));
    // The link contains the winner's alias, so for an anonymous win it is replaced as a whole.
    // Otherwise the speaker line keeps the clickable name for everyone, and only the room line
    // below changes the own user to "ni".
    const QString runwaySender = anonymous ? mystery : link;
    QString lineSender = link;
    if (anonymous)
        lineSender = mystery;
    else if (srcid == env.selfId)
        lineSender = HtmlEscape(GetText(QStringLiteral("ni")));
    const QString giftName = HtmlEscape(dfg->GetGiftName(giftid));
    const QString giftIcon = HtmlEscape(dfg->GetGiftImagePath(giftid, 0));
    const QString multipleText = QString::number(multiple);
    const QString totalHtml = HtmlEscape(total);

    LotteryEvent event;
    if (roomid == env.roomId) {
        // Template arguments go by position. The ids, multiple and total after the first total are
        // a second set for the template, so the repeated values must stay.
        event.lines.append({ChatPane::PrivateSub,
                            FillTemplate(2, {anonymous ? QString() : dfg->GetIdentityIconsHtml(srcid), lineSender,
                                             giftName, giftIcon, prizes, multipleText, totalHtml,
                                             QString::number(srcid), QString::number(giftid), multipleText, totalHtml,
                                             QString::number(env.selfId), env.time})});
    }
    if (!anonymous && srcid == env.selfId) {
        event.win = true;
        event.winMultiple = multiple;
    }
    // A topublic of 1 gives the speaker line only, 2 gives that line and the announcement, and
    // other values give neither.
    if (topublic == 1 || topublic == 2) {
        // The icons are made from the role, level and gender in the record, whereas the room line
        // looks them up by user id.
        const QString icons = anonymous ? QString()
                                        : dfg->MakeIdentityIconsHtml(record.GetInt("stcrole"), record.GetInt("srclevel"),
                                                                     record.GetInt("srcgender"));
        event.lines.append({ChatPane::Speaker, FillTemplate(21, {icons, runwaySender, giftName, giftIcon, multipleText,
                                                                 totalHtml, env.time})});
    }
    if (topublic == 2) {
        event.announce = true;
        event.runway.sender = anonymous ? GetText(QStringLiteral("mystery")) : Plain(srcNickname, srcAlias);
        event.runway.receiver = Plain(toNickname, receiverLabel);
        event.runway.multiple = multiple;
        event.runway.total = total;
        event.runway.time = time32;
        // The roll repeats the runway data as standard strings for a later replay. It keeps the
        // bare nicknames, without the part in brackets that the live labels have.
        RollRecord& roll = event.roll;
        roll.valid = 1;
        roll.userid = srcid;
        roll.srcNickname = srcNickname.toStdString(); // the anonymous label for a hidden winner
        roll.toid = toid;
        roll.toNickname = toNickname.toStdString();
        roll.multiple = multiple;
        roll.total = total.toStdString();
        roll.time = time32.toStdString();
    }
    return event;
}

QString RedPacketSentLine(const MsgData& record, const ChatEnv& env)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int userid = record.GetInt("userid");
    tagMemberInfo member;
    // Alias, role, level and gender come from the member table only, so without an entry no line
    // can be made. The caller must treat "" as nothing to show.
    if (!dfg->GetMemberInfoById(userid, member)) {
        CLogger::GetInstance()->Log(LogLevel::Error, "%s not found user:%d", "TWndRoom::Response_SendRedpacket", userid);
        return QString();
    }
    const QString name = MemberLabel(Text(record, "nickname"), QString::fromStdString(member.alias));
    const QString icons =
        FillTemplateText(QStringLiteral("<IMG src='%1'><IMG src='%2' >"),
                         {HtmlEscape(dfg->GetLevelIconPath(member.role, member.level)),
                          HtmlEscape(dfg->GetGenderIconPath(member.gender))});
    return FillTemplate(19, {env.installHtml, icons, name, QString::number(userid),
                             QString::number(record.GetInt("token")), env.installHtml, env.time});
}

QString RedPacketGrabbedLine(const MsgData& record, const ChatEnv& env)
{
    const int userid = record.GetInt("userid");
    // This label from the record is the fallback. Unlike the sent line, a grabbed line is still
    // made for a member the table does not know, with the user id in place of the alias.
    QString name = MemberLabel(Text(record, "nickname"), QString::number(userid));
    tagMemberInfo member;
    if (TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        name = MemberLabel(QString::fromStdString(member.nickname), QString::fromStdString(member.alias));
    return FillTemplate(20, {env.installHtml, name, QString::number(record.GetInt("total")),
                             QString::number(record.GetInt("token")), QString::number(userid), env.installHtml,
                             env.time});
}

RunwayLottery RunwayFromRoll(const RollRecord& roll)
{
    RunwayLottery runway;
    // Names were stored as UTF-8 and must be read back that way. Total and time are read as
    // Latin-1, which gives the same result as long as they are ASCII.
    runway.sender = QString::fromUtf8(roll.srcNickname.c_str());
    runway.receiver = QString::fromUtf8(roll.toNickname.c_str());
    runway.multiple = roll.multiple;
    runway.total = QString::fromLatin1(roll.total.c_str());
    runway.time = QString::fromLatin1(roll.time.c_str());
    return runway;
}
