#pragma once
// MemberPictures: the pictures of the member rows, loaded once per file and
// shared by every row that shows them. A room of thousands holds a handful of
// distinct level, gender and title pictures, so each animated one plays once
// here instead of once per row. GUI thread only.

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QVector>

class QMovie;

class MemberPictures : public QObject {
    Q_OBJECT
public:
    explicit MemberPictures(QObject* parent = nullptr);

    // The first frame of a picture; null for an empty or unreadable file.
    QPixmap Still(const QString& path);
    // The running animation of a picture with more than one frame; null
    // otherwise (the row then draws the still picture).
    QMovie* Movie(const QString& path);
    // Every frame of a picture, in order (the recharge star steps through
    // them one per repaint); empty for an unreadable file.
    const QVector<QPixmap>& Frames(const QString& path);
    // Grows each time a downloaded picture is saved: rows that drew a
    // fallback avatar look again once it has moved.
    int AvatarGeneration() const { return avatarGeneration; }
    // Number of animations playing (one per distinct animated file).
    int MovieCount() const { return movies.size(); }

private:
    QHash<QString, QPixmap> stills;
    QHash<QString, QMovie*> movies;
    QHash<QString, QVector<QPixmap>> frames;
    int avatarGeneration = 0;
};
