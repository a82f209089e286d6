#pragma once
// An icon file holding one PNG image. Windows (since Vista), Qt and the web
// engine all read PNG icons; the web engine keeps a bitmap icon in more
// memory than the same picture as PNG, and the chat pages show the fallback
// picture on many lines.

#include <QImage>
#include <QString>

// Writes `image` (at most 256 x 256) as an icon of one PNG-compressed entry.
bool WritePngIcon(const QString& path, const QImage& image);
