#pragma once
// A stand-in for the room window that panels and dialogs talk to: each call
// becomes one line of `calls`; `members` is what the room lists.

#include "roomfeatures/roomactions.h"

#include <QStringList>

struct RecordingRoom : RoomActions {
    QStringList calls;
    QList<int> members;

    void Request_TradeGift(int toid, int giftid, int count) override
    {
        calls << QStringLiteral("gift %1 %2 %3").arg(toid).arg(giftid).arg(count);
    }
    void ResizeSpeakPanel(bool expanded) override { calls << QStringLiteral("resize %1").arg(expanded); }
    void ShowTipLine(QString key) override { calls << QStringLiteral("tip ") + key; }
    void ShowMessageDialog(int type) override { calls << QStringLiteral("composer %1").arg(type); }
    void Request_GroupGift(QList<int> ids, int giftid, int quantity, bool anonymous) override
    {
        calls << QStringLiteral("group %1 to %2 x%3 %4").arg(giftid).arg(ids.size()).arg(quantity).arg(anonymous);
    }
    QList<int> RoomMemberIds() const override { return members; }
    void Request_SendRedPacket(int total, int quantity, int isall) override
    {
        calls << QStringLiteral("send %1 %2 %3").arg(total).arg(quantity).arg(isall);
    }
    void Request_RobRedPacket(int token) override { calls << QStringLiteral("grab %1").arg(token); }
};
