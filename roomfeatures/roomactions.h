#pragma once
// RoomActions: what the room's panels (gifts, members, red packets, room
// management) may ask of the room window. This library does not link the room
// window; the room window base implements this interface, and panel tests
// fake it. GUI thread only.

#include <QString>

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
    // composer
    // Opens the room's notice (1) or speaker (2) message composer.
    virtual void ShowMessageDialog(int type) = 0;
};
