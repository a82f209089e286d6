#pragma once
// TMemberItem: one member's row of the member list. It is no widget: a room
// of thousands would build thousands of them on entry. It keeps a copy of
// the member's record and the files of the row's pictures and paints the row
// for the list's delegate; both are read when the row is first used (painted
// or asked), so listing a member costs next to nothing. Animated pictures
// come from the panel's shared MemberPictures, so a row holds no animation of
// its own. GUI thread only.

#include "core/memberinfo.h"

#include <QPixmap>
#include <QString>

class MemberPictures;
class QPainter;
class QRect;

class TMemberItem {
public:
    // The member's record is read from the app context at the first use
    // (defaults when unknown).
    TMemberItem(int userid, MemberPictures* pictures);
    TMemberItem(const TMemberItem&) = delete;
    TMemberItem& operator=(const TMemberItem&) = delete;

    int UserId() const { return userid; }
    const tagMemberInfo& Record() const;
    // True once the app context has known the member.
    bool IsKnown() const;
    // Whether the record has been read (the row was used) since the last Reload.
    bool IsLoaded() const { return loaded; }

    // Level or title changed (also a new nickname): record, level and title
    // pictures read again. Nothing changes for an unknown member: false then.
    bool RefreshLevel();
    // Microphone changed: record and microphone picture read again (the
    // record is kept when the member is unknown). True.
    bool RefreshMic();
    // Everything is read again at the next use (a member list that lists the
    // member anew).
    void Reload();

    // Paints the row into `rect` (the painter's origin at the row's corner).
    void PaintRow(QPainter* painter, const QRect& rect);

    // The files the row shows; empty when none.
    QString LevelFile() const { return Loaded().levelFile; }
    QString GenderFile() const { return Loaded().genderFile; }
    QString TitleFile() const { return Loaded().titleFile; }
    QString AdminFile() const { return Loaded().adminFile; }
    QString DeviceFile() const { return Loaded().deviceFile; }
    QString MicFile() const { return Loaded().micFile; }
    QString StarFile() const { return Loaded().starFile; }
    // Looked up when the row is first painted.
    QString AvatarFile() const { return avatarFile; }

    // The microphone picture's file name for a state (under skin/room);
    // empty for a state that keeps the previous picture.
    static QString MicIconName(int micState);
    // The admin picture's file name for a role and admin level; empty for none.
    static QString AdminIconName(int role, int admin);

private:
    // The row with record and picture files read (reads them at the first call).
    const TMemberItem& Loaded() const;
    void Load();
    bool ReadRecord();
    void SetLevelAndTitle();
    void SetMicIcon();
    void ResolveAvatar();
    QPixmap Current(const QString& file) const;

    int userid;
    MemberPictures* pictures;
    bool loaded = false;
    tagMemberInfo record;
    QString levelFile, genderFile, titleFile, adminFile, deviceFile, micFile, starFile;
    QString avatarFile;
    QPixmap avatar;
    int avatarGeneration = -1;
    int starFrame = 0;
    bool known = false;
};
