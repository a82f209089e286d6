#pragma once
// A small GIF89a writer: Qt reads GIF but cannot write it, and the client names
// several .gif pictures (some animated) that the chat pages show as well.

#include <QImage>
#include <QString>
#include <QVector>

// Writes the frames (all of one size) as one GIF with a shared palette of at
// most 255 colours plus one transparent entry. Pixels with alpha below 128 are
// transparent; partly transparent edges are blended onto white, the ground of
// the chat panes and member rows. More than one frame loops forever with the
// given delay (hundredths of a second). Deterministic for equal input.
bool WriteGif(const QString& path, const QVector<QImage>& frames, int delayCs = 12);
