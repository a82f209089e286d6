/*
 * Keeps a list of tiles, at most one of them selected, and draws them under a header strip with an
 * add button into an off-screen picture that paint events merely copy to the screen. Drawing and
 * click testing both take tile positions from TileRects, so they agree as long as the picture has
 * the widget's size, which the resize handler restores. Adding an entry or changing the tile size
 * alters only the data: Render() and then a repaint must follow before it shows.
 */
#include "ui/uiiteminfo.h"

#include <QMouseEvent>
#include <QPainter>

UIItemInfo::UIItemInfo(QWidget* parent)
    : QWidget(parent)
    , addPicture(QStringLiteral(":/image/image/new1.png"))
    , tilePicture(QStringLiteral(":/image/image/link.png"))
{
    // Without tracking, move events arrive only while a button is held, and the hover colour would
    // not follow the pointer.
    setAttribute(Qt::WA_MouseTracking);
    backing = std::make_unique<QImage>(size(), QImage::Format_RGB32);
    backing->fill(Qt::white); // never shows uninitialised memory
}

void UIItemInfo::AddItem(const QString& key, const QString& name, const QString& text)
{
    UIItemInfoEntry entry;
    entry.key = key;
    entry.name = name;
    entry.text = text;
    entries.push_back(entry);
}

void UIItemInfo::SetItemSize(int width, int height)
{
    tileSize = QSize(width, height);
}

// A step is the tile size minus one plus the margin. With 50 by 50 tiles and a right edge of 199,
// x runs 10, 69, 128; the next would be 187, and 187 + 50 exceeds 199, so the second row starts at
// x 10, y 89. The first tile is placed without a width test, so a narrow widget still gets one
// column.
std::vector<QRect> UIItemInfo::TileRects(int rightEdge) const
{
    std::vector<QRect> rects;
    int x = margin;
    int y = 30;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QRect tile(x, y, tileSize.width(), tileSize.height());
        rects.push_back(tile);
        const int bottom = y + tileSize.height() - 1;
        x = x + tileSize.width() - 1 + margin;
        if (rightEdge < x + tileSize.width()) {
            x = margin;
            y = bottom + margin;
        }
    }
    return rects;
}

void UIItemInfo::DrawAddButton(const QColor& ground)
{
    QPainter painter(backing.get());
    painter.fillRect(addButton, ground);
    if (!addPicture.isNull())
        painter.drawPixmap(QRect(addButton.left() + 2, addButton.top() + 1, 18, 18), addPicture);
}

void UIItemInfo::Render()
{
    // A widget of zero width or height gives a null image, which cannot be painted on.
    if (!backing || backing->isNull())
        return;
    {
        // This scope ends the painter before DrawAddButton opens its own on the same image; Qt
        // allows one at a time.
        QPainter painter(backing.get());
        backing->fill(Qt::white);
        painter.fillRect(QRect(0, 0, backing->width(), 25), QColor(QStringLiteral("#F0F0F0")));
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(14);
        painter.setFont(font);
        const std::vector<QRect> tiles = TileRects(backing->width() - 1);
        for (size_t i = 0; i < entries.size(); ++i) {
            const QRect& tile = tiles[i];
            const int bottom = tile.top() + tile.height() - 1;
            if (!tilePicture.isNull())
                painter.drawPixmap(QRect(tile.left() + 10, tile.top() + 5, 32, 32), tilePicture);
            // Set again for each tile because the previous tile's frame left its own pen behind.
            painter.setPen(QColor(QStringLiteral("#505050")));
            painter.drawText(QRect(tile.left() + 3, bottom - 40, tile.width(), 20), Qt::AlignLeft, entries[i].name);
            painter.drawText(QRect(tile.left() + 3, bottom - 20, tile.width(), 20), Qt::AlignLeft, entries[i].text);
            if (entries[i].selected)
                painter.setPen(QPen(Qt::red, 2));
            else
                painter.setPen(QPen(QColor(QStringLiteral("#A2A2A5")), 1));
            painter.drawRect(tile);
        }
    }
    DrawAddButton(QColor(QStringLiteral("#F0F0F0")));
}

void UIItemInfo::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = addButton.contains(event->pos());
    if (inside != addHovered) {
        addHovered = inside;
        DrawAddButton(QColor(inside ? QStringLiteral("#CCE8FF") : QStringLiteral("#F0F0F0")));
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void UIItemInfo::mousePressEvent(QMouseEvent* event)
{
    if (addButton.contains(event->pos())) {
        emit addClicked();
    } else {
        const std::vector<QRect> tiles = TileRects(width() - 1);
        for (size_t i = 0; i < tiles.size(); ++i) {
            if (!tiles[i].contains(event->pos()))
                continue;
            // Selects the hit tile and clears the others in one pass; a press in a gap never gets
            // here and keeps the selection.
            for (size_t j = 0; j < entries.size(); ++j)
                entries[j].selected = j == i;
            Render();
            update();
            break;
        }
    }
    QWidget::mousePressEvent(event);
}

void UIItemInfo::resizeEvent(QResizeEvent* event)
{
    if (!backing || backing->size() != size()) {
        backing = std::make_unique<QImage>(size(), QImage::Format_RGB32);
        Render();
    }
    QWidget::resizeEvent(event);
}

void UIItemInfo::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (backing && !backing->isNull()) {
        QPainter painter(this);
        painter.drawImage(rect(), *backing);
    }
}
