#pragma once
// A stand-in for the room window that panels and dialogs talk to: each call
// becomes one line of `calls`; `members` is what the room lists.

#include "roomfeatures/roomactions.h"

#include <QHash>
#include <QStringList>

struct RecordingRoom : RoomActions {
    QStringList calls;
    QList<int> members;
    // Who holds which microphone, as the room's connection lists it.
    QHash<int, int> mics;
    // The senders' answer: false as while the room's connection is down.
    bool mayAct = true;

    bool Request_TradeGift(int toid, int giftid, int count) override
    {
        calls << QStringLiteral("gift %1 %2 %3").arg(toid).arg(giftid).arg(count);
        return mayAct;
    }
    void ResizeSpeakPanel(bool expanded) override { calls << QStringLiteral("resize %1").arg(expanded); }
    void ShowTipLine(QString key) override { calls << QStringLiteral("tip ") + key; }
    void ShowMessageDialog(int type) override { calls << QStringLiteral("composer %1").arg(type); }
    bool Request_GroupGift(QList<int> ids, int giftid, int quantity, bool anonymous) override
    {
        calls << QStringLiteral("group %1 to %2 x%3 %4").arg(giftid).arg(ids.size()).arg(quantity).arg(anonymous);
        return mayAct;
    }
    QList<int> RoomMemberIds() const override { return members; }
    int MemberMic(int userid) const override { return mics.value(userid); }
    bool Request_SendRedPacket(int total, int quantity, int isall) override
    {
        calls << QStringLiteral("send %1 %2 %3").arg(total).arg(quantity).arg(isall);
        return mayAct;
    }
    bool Request_RobRedPacket(int token) override
    {
        calls << QStringLiteral("grab %1").arg(token);
        return mayAct;
    }
    // The member list's calls, not used by these panels.
    void Member_SetChatTarget(int userid, QString) override { calls << QStringLiteral("target %1").arg(userid); }
    void Member_Refuse(QString key) override { calls << QStringLiteral("refuse ") + key; }
    void Member_OpenPrivateVideo(int userid, int) override { calls << QStringLiteral("video %1").arg(userid); }
    void Member_RequestLink(int toid) override { calls << QStringLiteral("link %1").arg(toid); }
    void Member_Kickout(int userid) override { calls << QStringLiteral("kick %1").arg(userid); }
    void Member_AddManager(int userid) override { calls << QStringLiteral("manager %1").arg(userid); }
    void Member_AddBlacklist(int userid) override { calls << QStringLiteral("blacklist %1").arg(userid); }
    void Member_UpMic(int userid, int, int) override { calls << QStringLiteral("upmic %1").arg(userid); }
    void Member_DownMic(int userid, int) override { calls << QStringLiteral("downmic %1").arg(userid); }
};
