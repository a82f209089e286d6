// The forwarded acknowledgement lines: congratulating a lucky-gift winner,
// thanking a gift sender and welcoming a newcomer. Their payloads come from a
// peer, so every number is checked and every text escaped.

#include "room/chatlines.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "room/chatcompose.h"

namespace {

// Accepts a whole non-negative int, with or without blanks around it: " 12 " gives 12, while "",
// "-3", "4x" and a value beyond int fail. On failure *out keeps its old value.
bool ToId(const QString& text, int* out)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return false;
    *out = value;
    return true;
}

// The 0 in the label is the id that stands for an anonymous user in these lines.
QString AnonymousLabel()
{
    return HtmlEscape(GetText(QStringLiteral("mystery"))) + QStringLiteral("(0)");
}

// "%1(%2)" of nickname and alias of a user the member table holds; false otherwise.
bool TableLabel(int userid, QString* label)
{
    // A miss leaves *label untouched, so a caller that ignores the result is left with the empty
    // string it passed in.
    tagMemberInfo member;
    if (!TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        return false;
    *label = MemberLabel(QString::fromStdString(member.nickname), QString::fromStdString(member.alias));
    return true;
}

// Escaped here, so callers hand the result to a template as it is.
QString GiftName(int giftid)
{
    return HtmlEscape(TDataWork::GetInstance()->GetGiftName(giftid));
}

// FillTemplate inserts its arguments unescaped, so inner and label must already be HTML.
QString Wrap(const QString& inner, int userid, const QString& label, const ChatEnv& env)
{
    return FillTemplate(24, {env.installHtml, inner, QString::number(userid), label});
}

void LogMalformed(const char* kind)
{
    CLogger::GetInstance()->LogInfo("forwarded %s line dropped: malformed payload", kind);
}

} // namespace

QString LuckyInfoLine(const QString& payload, const ChatEnv& env)
{
    // winner-gift-multiple-text-user; the text may itself hold a '-'.
    const QStringList fields = payload.split(QLatin1Char('-'));
    int winner = 0, gift = 0, multiple = 0, user = 0;
    // The count is tested first, as at() needs an index within the list. The user id is read from
    // the last field, not the fifth, because the text may have been split into several.
    if (fields.size() < 5 || !ToId(fields.at(0), &winner) || !ToId(fields.at(1), &gift)
        || !ToId(fields.at(2), &multiple) || !ToId(fields.last(), &user)) {
        LogMalformed("luckyinfo");
        return QString();
    }
    // Rejoins what lies between the three leading numbers and the last field: "7-3-10-a-b-9"
    // splits into six fields, mid(3, 2) takes "a" and "b", and the text is "a-b" again.
    const QString text = fields.mid(3, fields.size() - 4).join(QLatin1Char('-'));
    QString winnerLabel;
    if (winner == 0)
        winnerLabel = AnonymousLabel();
    else
        TableLabel(winner, &winnerLabel);
    QString userLabel;
    TableLabel(user, &userLabel);
    const QString inner = FillTemplate(
        25, {QString::number(winner), winnerLabel, GiftName(gift), QString::number(multiple), HtmlEscape(text)});
    return Wrap(inner, user, userLabel, env);
}

QString ThanksLine(int senderId, const QString& payload, const ChatEnv& env)
{
    // The order is from-gift-count: "12-5-3" is user 12, gift 5, count 3. There is no free text
    // here, so a different number of fields is malformed rather than rejoined.
    const QStringList fields = payload.split(QLatin1Char('-'));
    int from = 0, gift = 0, count = 0;
    if (fields.size() != 3 || !ToId(fields.at(0), &from) || !ToId(fields.at(1), &gift)
        || !ToId(fields.at(2), &count)) {
        LogMalformed("thanks");
        return QString();
    }
    QString senderLabel;
    // senderId comes from the caller, not from the payload. A sender missing from the member table
    // still gets a label, made of the nickname lookup and the id in the alias's place.
    if (senderId == 0)
        senderLabel = AnonymousLabel();
    else if (!TableLabel(senderId, &senderLabel))
        senderLabel = MemberLabel(TDataWork::GetInstance()->GetMemberNickname(senderId), QString::number(senderId));
    QString fromLabel;
    if (from == 0)
        fromLabel = AnonymousLabel();
    else
        TableLabel(from, &fromLabel);
    const QString inner =
        FillTemplate(26, {QString::number(from), fromLabel, senderLabel, QString::number(count), GiftName(gift)});
    return Wrap(inner, senderId, senderLabel, env);
}

// Does not drop a malformed payload as the two functions above do: "abc" or "-1" yields the
// anonymous welcome.
QString WelcomeLine(int senderId, const QString& payload, const ChatEnv& env)
{
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo sender;
    const QString senderLabel =
        dfg->GetMemberInfoById(senderId, sender)
            ? MemberLabel(dfg->GetMemberNickname(senderId), QString::fromStdString(sender.alias))
            : QString::number(senderId);
    int welcomed = 0;
    if (!ToId(payload, &welcomed))
        welcomed = 0; // not a number: the anonymous form, as for 0
    QString welcomedLabel;
    if (welcomed == 0)
        welcomedLabel = AnonymousLabel();
    else if (!TableLabel(welcomed, &welcomedLabel))
        welcomedLabel = MemberLabel(dfg->GetMemberNickname(welcomed), QString::number(welcomed));
    return Wrap(FillTemplate(27, {welcomedLabel}), senderId, senderLabel, env);
}
