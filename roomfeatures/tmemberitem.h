#pragma once
// TMemberItem: one member's row of the member list. It is never shown as a
// widget: it keeps a copy of the member's record and the row's pictures and
// paints the row for the list's delegate. Animated pictures come from the
// panel's shared MemberPictures, so a row holds no animation of its own.
// GUI thread only.

#include "core/memberinfo.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class MemberPictures;
class QPainter;

class TMemberItem : public QWidget {
    Q_OBJECT
public:
    // Reads the member's record from the app context (defaults when unknown).
    TMemberItem(int userid, MemberPictures* pictures, QWidget* parent = nullptr);

    int UserId() const { return userid; }
    const tagMemberInfo& Record() const { return record; }
    // True once the app context has known the member.
    bool IsKnown() const { return known; }

    // Level or title changed (also a new nickname): record, level and title
    // pictures read again. Nothing changes for an unknown member.
    void RefreshLevel();
    // Microphone changed: record and microphone picture read again (the
    // record is kept when the member is unknown).
    void RefreshMic();
    // Everything read again (a member list that lists the member anew).
    void Reload();

    // Paints the row into `rect` (the painter's origin at the row's corner).
    void PaintRow(QPainter* painter, const QRect& rect);

    // The files the row shows; empty when none.
    QString LevelFile() const { return levelFile; }
    QString GenderFile() const { return genderFile; }
    QString TitleFile() const { return titleFile; }
    QString AdminFile() const { return adminFile; }
    QString DeviceFile() const { return deviceFile; }
    QString MicFile() const { return micFile; }
    QString StarFile() const { return starFile; }
    QString AvatarFile() const { return avatarFile; }

    // The microphone picture's file name for a state (under skin/room);
    // empty for a state that keeps the previous picture.
    static QString MicIconName(int micState);
    // The admin picture's file name for a role and admin level; empty for none.
    static QString AdminIconName(int role, int admin);

signals:
    void itemChanged(int userid);

private:
    bool ReadRecord();
    void SetLevelAndTitle();
    void SetMicIcon();
    void ResolveAvatar();
    QPixmap Current(const QString& file) const;

    int userid;
    MemberPictures* pictures;
    tagMemberInfo record;
    QString levelFile, genderFile, titleFile, adminFile, deviceFile, micFile, starFile;
    QString avatarFile;
    QPixmap avatar;
    int avatarGeneration = -1;
    int starFrame = 0;
    bool known = false;
};
