/*
 * Reads a picture file at the first request for its path and answers later requests from one of
 * three caches: stills, movies or frame lists. Failed reads are cached too, as null or empty
 * entries, so a bad file is not opened again at each repaint. A saved picture drops just its
 * still, so the next call of Still reads the new file.
 */
#include "roomfeatures/memberpictures.h"

#include "core/picturenotifier.h"
#include "core/tdatawork.h"

#include <QImageReader>
#include <QMovie>

MemberPictures::MemberPictures(QObject* parent) : QObject(parent)
{
    // Queued, so the lambda runs from this object's event loop and does not change the cache in
    // the middle of a caller's work.
    connect(TDataWork::GetPictureNotifier(), &PictureNotifier::pictureSaved, this,
            [this](const QString& saved) {
                ++avatarGeneration;
                // The saved file may replace one read before; the other
                // pictures stay (thousands of avatars arrive after an entry).
                stills.remove(saved);
            },
            Qt::QueuedConnection);
}

QPixmap MemberPictures::Still(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    auto found = stills.constFind(path);
    if (found != stills.constEnd())
        return *found;
    QPixmap picture;
    QImageReader reader(path);
    const QImage first = reader.read();
    if (!first.isNull())
        picture = QPixmap::fromImage(first);
    stills.insert(path, picture);
    return picture;
}

QMovie* MemberPictures::Movie(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    auto found = movies.constFind(path);
    if (found != movies.constEnd())
        return *found;
    QMovie* movie = nullptr;
    QImageReader probe(path);
    if (probe.supportsAnimation() && probe.imageCount() > 1) {
        // The movie is a child of this object, so rows must not delete the pointer they get.
        movie = new QMovie(path, QByteArray(), this);
        movie->setCacheMode(QMovie::CacheAll);
        movie->start();
    }
    movies.insert(path, movie);
    return movie;
}

const QVector<QPixmap>& MemberPictures::Frames(const QString& path)
{
    auto found = frames.find(path);
    if (found != frames.end())
        return *found;
    QVector<QPixmap> list;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        // Bounded: a broken file cannot keep the reader going.
        while (reader.canRead() && list.size() < 256) {
            const QImage image = reader.read();
            if (image.isNull())
                break;
            list.append(QPixmap::fromImage(image));
        }
    }
    // Returns the cached entry, since the local list ends with this call.
    return *frames.insert(path, list);
}
