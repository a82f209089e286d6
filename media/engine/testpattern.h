#pragma once
// The synthetic camera picture: a moving pattern with the user name and a
// clock, and at the bottom two rows of 32 black/white cells carrying the user
// id and the capture time (low 32 bits of the Unix time in ms), most significant
// bit first, so tests and benchmarks can read a decoded frame back.

#include <QImage>
#include <QString>

#include <cstdint>

struct TestPatternCells {
    uint32_t userId = 0;
    uint32_t captureMs = 0;
};

// Draws over the whole image (any size of at least 64x32 pixels, RGB32).
void DrawTestPattern(QImage& image, const QString& userName, uint32_t userId, int64_t captureMs, int frame);

// Reads the cells back; false when the picture holds no readable cells.
bool ReadTestPatternCells(const QImage& image, TestPatternCells* cells);
