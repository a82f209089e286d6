#pragma once
// UIItemInfo: a tile list with a header strip and an add button, drawn into a
// backing picture. GUI thread only.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

struct UIItemInfoEntry {
    bool selected = false;
    QString text;
    QString name;
    QString key;
};

class UIItemInfo : public QWidget {
    Q_OBJECT
public:
    explicit UIItemInfo(QWidget* parent = nullptr);

    void AddItem(const QString& key, const QString& name, const QString& text);
    void SetItemSize(int width, int height);
    const std::vector<UIItemInfoEntry>& Entries() const { return entries; }
    const QImage* BackingPicture() const { return backing.get(); }
    // Renders every entry into the backing picture.
    void Render();

signals:
    void addClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawAddButton(const QColor& ground);
    // Tile rectangles in rendering order, rows broken at `rightEdge`.
    std::vector<QRect> TileRects(int rightEdge) const;

    std::unique_ptr<QImage> backing;
    int margin = 10;
    bool addHovered = false;
    QPixmap addPicture;
    QPixmap tilePicture;
    QSize tileSize{50, 50};
    QRect addButton{10, 2, 22, 20};
    std::vector<UIItemInfoEntry> entries;
};
