#pragma once
// Pictures of the demo world (avatars, gift icons and animations, level
// badges, cars, room thumbnails, zone banners), served by the web side. A file
// under the data folder with the same relative path wins; otherwise the
// picture is drawn once and kept. Thread: the web server's thread.

#include "tools/platformserver/demodata.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>

namespace platform_web {

class PictureStore {
public:
    PictureStore(const platform_demo::DemoData& demo, const QString& dataDir);

    // False when the path names no picture of the demo world.
    bool Get(const QByteArray& path, QByteArray* bytes, QByteArray* contentType);

    // A GIF89a of the frames (one size), looping when more than one.
    static QByteArray EncodeGif(const QVector<QImage>& frames, int delayCs);

private:
    bool Draw(const QString& path, QByteArray* bytes);

    const platform_demo::DemoData& demo_;
    QString dataDir_;
    QHash<QByteArray, QByteArray> cache_;
};

} // namespace platform_web
