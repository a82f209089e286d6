// The room window's events that carry text: chat lines, room notices and
// speaker lines, forwarded link commands and server texts. The lines are
// built (escaped and sanitized) in chatlines.cpp.

#include "room/twndroom.h"

#include "core/logger.h"
#include "core/msgdata.h"
#include "room/roomlog.h"


void TWndRoom::Response_UserChatMsg(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    qCDebug(lcRoomChat) << "Response_UserChatMsg msg:" << record.GetInt("srcid") << " toid:" << record.GetInt("toid")
             << " content:" << QString::fromStdString(record.GetString("content"));
    bool flash = false;
    const ChatLines lines = UserChatLines(record, ChatEnv::Current(roomid), &flash);
    if (flash)
        emit notifyFlashWindow(true);
    AppendLines(lines);
}

void TWndRoom::Response_NotifyMessage(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const ChatLines lines = NotifyLines(record, ChatEnv::Current(roomid));
    for (const ChatLine& line : lines)
        qCDebug(lcRoomChat).noquote() << "Response_NotifyMessage" << record.GetInt("type") << ":" << line.html;
    AppendLines(lines);
}

void TWndRoom::Response_ForwardMessage(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int srcid = record.GetInt("srcid");
    QString command, payload;
    if (!SplitForwardText(QString::fromStdString(record.GetString("text")), &command, &payload))
        return;
    if (command == QLatin1String("luckyinfo")) {
        ShowLuckyInfoLine(srcid, payload);
    } else if (command == QLatin1String("thanks")) {
        ShowThanksLine(srcid, payload);
    } else if (command == QLatin1String("welcome")) {
        ShowWelcomeLine(srcid, payload);
    } else if (command == QLatin1String("durryid")) {
        // Our pages never forward this command; a peer does not get to pick
        // our chat target.
        CLogger::GetInstance()->LogInfo("forwarded durryid from userid:%d ignored", srcid);
    }
}

void TWndRoom::Response_RoomMessage(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    AppendLines(RoomMessageLines(record, ChatEnv::Current(roomid)));
}
