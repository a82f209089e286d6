#pragma once
// RoomActions: what the room's panels (gifts, members, red packets, room
// management) may ask of the room window. This library does not link the room
// window; the room window base implements this interface, and panel tests
// fake it. GUI thread only.

#include <QList>
#include <QString>

class RoomActions {
public:
    virtual ~RoomActions() = default;

    // gifts
    // Sends a gift (or, for gift 1000, opens the group gift dialog); the room
    // applies its rate limit and recipient checks.
    virtual void Request_TradeGift(int toid, int giftid, int count) = 0;
    // The speaker pane at its normal height (expanded) or grown over the gift panel.
    virtual void ResizeSpeakPanel(bool expanded) = 0;
    // A tip line (template 10 with the UI text of `key`) in the private pane.
    virtual void ShowTipLine(QString key) = 0;
    // The notice (1) and speaker-message (2) composer.
    virtual void ShowMessageDialog(int type) = 0;

    // group gifts and red packets
    // Request 33: one gift to each listed member.
    virtual void Request_GroupGift(QList<int> userids, int giftid, int quantity, bool anonymous) = 0;
    // The room's member ids in list order (the connection's member table).
    virtual QList<int> RoomMemberIds() const = 0;
    // Request 22 (isall 1: to every room) and request 26 (grab a packet).
    virtual void Request_SendRedPacket(int total, int quantity, int isall) = 0;
    virtual void Request_RobRedPacket(int token) = 0;
};
