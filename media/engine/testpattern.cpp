/*
 * Turns a user id and a capture time into two rows of black and white cells under a moving
 * picture, and turns such a picture back into the two numbers. Drawing and reading derive the cell
 * edges by the same arithmetic from the image size, so a change to the layout on one side must be
 * made on the other.
 */
#include "media/engine/testpattern.h"

#include <QDateTime>
#include <QPainter>

namespace {

constexpr int kCells = 32;

// The cells fill the two bottom bands of the picture, each band one cell high.
int CellHeight(const QImage& image)
{
    return image.height() / 16;
}

void DrawRow(QPainter& painter, const QImage& image, int row, uint32_t value)
{
    const int h = CellHeight(image);
    // At a height of 480 a cell is 30 high, so row 0 starts at 420 and row 1 at 450.
    const int top = image.height() - 2 * h + row * h;
    for (int i = 0; i < kCells; ++i) {
        // Edges are scaled from the index, so widths not divisible by 32 leave no gap: at width
        // 100 cells are 3 or 4 wide.
        const int x0 = i * image.width() / kCells;
        const int x1 = (i + 1) * image.width() / kCells;
        const bool one = (value >> (kCells - 1 - i)) & 1u;
        painter.fillRect(x0, top, x1 - x0, h, one ? Qt::white : Qt::black);
    }
}

bool ReadRow(const QImage& image, int row, uint32_t* value)
{
    const int h = CellHeight(image);
    const int top = image.height() - 2 * h + row * h;
    uint32_t v = 0;
    for (int i = 0; i < kCells; ++i) {
        const int x0 = i * image.width() / kCells;
        const int x1 = (i + 1) * image.width() / kCells;
        // Mean brightness of the cell's middle, clear of the encoder's blur at the edges.
        int sum = 0, count = 0;
        for (int y = top + h / 4; y < top + h - h / 4; ++y)
            for (int x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x) {
                sum += qGray(image.pixel(x, y));
                ++count;
            }
        if (count == 0)
            return false;
        const int mean = sum / count;
        // A mean of 64 still reads as black and 192 as white.
        if (mean > 64 && mean < 192)
            return false; // neither black nor white: no cells here
        v = (v << 1) | (mean >= 128 ? 1u : 0u);
    }
    *value = v;
    return true;
}

} // namespace

void DrawTestPattern(QImage& image, const QString& userName, uint32_t userId, int64_t captureMs, int frame)
{
    if (image.width() < 64 || image.height() < 32)
        return;
    QPainter painter(&image);
    const int w = image.width();
    const int h = image.height();
    painter.fillRect(image.rect(), QColor(32, 48, 80));
    // A bar sweeping across shows that the picture moves.
    const int bar = w / 8;
    // At width 640 the bar is 80 wide and x runs from -80 up to 636, entering and leaving fully
    // hidden.
    const int x = (frame * 4) % (w + bar) - bar;
    painter.fillRect(x, 0, bar, h - 2 * CellHeight(image), QColor(200, 120, 40));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(qMax(10, h / 12));
    painter.setFont(font);
    const QString clock = QDateTime::fromMSecsSinceEpoch(captureMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    painter.drawText(QRect(0, h / 8, w, h / 6), Qt::AlignCenter, userName);
    painter.drawText(QRect(0, h / 3, w, h / 6), Qt::AlignCenter, clock);
    DrawRow(painter, image, 0, userId);
    // The value wraps about every 49.7 days, so times read back compare only modulo 2^32.
    DrawRow(painter, image, 1, uint32_t(uint64_t(captureMs) & 0xffffffffu));
}

bool ReadTestPatternCells(const QImage& image, TestPatternCells* cells)
{
    if (image.width() < 64 || image.height() < 32)
        return false;
    // Read into a local first, so a failed second row leaves the caller's cells untouched.
    TestPatternCells read;
    if (!ReadRow(image, 0, &read.userId) || !ReadRow(image, 1, &read.captureMs))
        return false;
    *cells = read;
    return true;
}
