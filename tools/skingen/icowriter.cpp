#include "tools/skingen/icowriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageWriter>
#include <QSaveFile>

bool WritePngIcon(const QString& path, const QImage& image)
{
    if (image.isNull() || image.width() > 256 || image.height() > 256)
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(0); // strongest compression
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        return false;

    QByteArray icon;
    QDataStream out(&icon, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    constexpr quint32 kHeaderBytes = 6 + 16; // the directory and its one entry
    out << quint16(0) << quint16(1) << quint16(1); // reserved, type icon, one image
    // Width and height of 256 are written as 0.
    out << quint8(image.width() & 0xFF) << quint8(image.height() & 0xFF) << quint8(0) << quint8(0);
    out << quint16(1) << quint16(32) << quint32(png.size()) << kHeaderBytes; // planes, bits, size, offset
    icon += png;

    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(icon) == icon.size() && file.commit();
}
