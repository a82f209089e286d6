#pragma once
// What the gift (12) and lottery (13) events of a room show: the chat lines,
// the runway entries (plain texts for labels), the animation to play, the
// win display and the latest lottery announcement. Pure over the record, the
// environment and the app context's tables; outside text is escaped in every
// line. GUI thread.

#include "core/rollrecord.h"
#include "room/chatlines.h"

#include <QString>

class MsgData;

struct RunwayGift {
    QString sender, receiver; // plain text
    QString senderGenderIcon, receiverGenderIcon, senderLevelIcon, receiverLevelIcon;
    int giftId = 0;
};

struct RunwayLottery {
    QString sender, receiver; // plain text
    int multiple = 0;
    QString total, time;
};

struct GiftEvent {
    ChatLines lines;
    bool flash = false;     // the own user received the gift
    bool runway = false;    // runwayGift is to be shown
    RunwayGift runwayGift;
    QString effectFile;     // animation to play (exists on disk), "" for none
};

struct LotteryEvent {
    ChatLines lines;
    bool win = false;       // the own user won: show the win display
    int winMultiple = 0;
    bool announce = false;  // site-wide: runway entry and a new roll.mbb
    RunwayLottery runway;
    RollRecord roll;
};

GiftEvent TradeGiftEvent(const MsgData& record, const ChatEnv& env);
// time32: the local time as "%m-%d %H:%M", for the runway and roll.mbb.
LotteryEvent GiftLotteryEvent(const MsgData& record, const ChatEnv& env, const QString& time32);

// The lottery's detail "receiver;multiple:quantity;...": the receiver label
// (the first part, else fallback) and the prize list HTML of the other parts.
QString LotteryPrizeList(const QString& detail, const QString& fallbackLabel, QString* receiverLabel);

// Red packets: template 19 (a member sent one; "" when the sender is not
// known) and template 20 (a member grabbed one), both for pane 0.
QString RedPacketSentLine(const MsgData& record, const ChatEnv& env);
QString RedPacketGrabbedLine(const MsgData& record, const ChatEnv& env);

// The runway replay of a stored announcement.
RunwayLottery RunwayFromRoll(const RollRecord& roll);
