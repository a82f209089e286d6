#pragma once
// RoomActions: what the room's panels (gifts, members, red packets, room
// management) may ask of the room window. This library does not link the room
// window; the room window base implements this interface, and panel tests
// fake it. GUI thread only.

#include <QList>
#include <QString>

// The gift that opens the group gift dialog instead of being sent.
constexpr int kGroupGiftId = 1000;

class RoomActions {
public:
    virtual ~RoomActions() = default;

    // ---- members: the member list and its menu ----
    // Makes the member the chat and gift target (no check that it is listed).
    virtual void Member_SetChatTarget(int userid, QString name) = 0;
    // A refusal or tip line (the text of a UI text key) in the private pane.
    virtual void Member_Refuse(QString textKey) = 0;
    // The menu's room actions; each makes the checks of its sender.
    virtual void Member_OpenPrivateVideo(int userid, int micType) = 0;
    virtual void Member_RequestLink(int toid) = 0;
    virtual void Member_Kickout(int userid) = 0;
    virtual void Member_AddManager(int userid) = 0;
    virtual void Member_AddBlacklist(int userid) = 0;
    // Request 14 for another member: on a microphone (1 public, 11 private)
    // or off it; runid is the acting (own) user.
    virtual void Member_UpMic(int userid, int runid, int micType) = 0;
    virtual void Member_DownMic(int userid, int runid) = 0;
    // The microphone the member holds by the room connection's member list
    // (1 to 6 public and link, 11 private, 12 secret), 0 for none or a member
    // not listed: the one word on who holds which microphone.
    virtual int MemberMic(int userid) const = 0;
    // composer
    // Opens the room's notice (1) or speaker (2) message composer.
    virtual void ShowMessageDialog(int type) = 0;

    // Each sender below returns false when the room may not act now (its
    // connection is down; a tip line says so): nothing is sent or kept for
    // later, and the caller keeps what the user entered for another try.

    // gifts
    // Sends a gift (or, for gift 1000, opens the group gift dialog); the room
    // applies its rate limit and recipient checks.
    virtual bool Request_TradeGift(int toid, int giftid, int count) = 0;
    // The speaker pane at its normal height (expanded) or grown over the gift panel.
    virtual void ResizeSpeakPanel(bool expanded) = 0;
    // A tip line (template 10 with the UI text of `key`) in the private pane.
    virtual void ShowTipLine(QString key) = 0;

    // group gifts and red packets
    // Request 33: one gift to each listed member.
    virtual bool Request_GroupGift(QList<int> userids, int giftid, int quantity, bool anonymous) = 0;
    // The room's member ids in list order (the connection's member table).
    virtual QList<int> RoomMemberIds() const = 0;
    // Request 22 (isall 1: to every room) and request 26 (grab a packet).
    virtual bool Request_SendRedPacket(int total, int quantity, int isall) = 0;
    virtual bool Request_RobRedPacket(int token) = 0;
};
