/*
 * Declares a widget that paints from its own off-screen picture and holds an item size and colours
 * for callers to set and read back.
 */
#pragma once
// UIItemList: a second tile canvas; nothing adds tiles to it, so it stays an
// empty white canvas. GUI thread only.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <memory>

class UIItemList : public QWidget {
    Q_OBJECT
public:
    explicit UIItemList(QWidget* parent = nullptr);

    void SetItemSize(int width, int height);
    // Only stores the colour; the picture is not redrawn.
    void SetLineColor(const QColor& color) { lineColor = color; }
    void SetSelectColor(const QColor& color) { selectColor = color; }
    QColor LineColor() const { return lineColor; }
    QColor SelectColor() const { return selectColor; }
    QSize ItemSize() const { return itemSize; }
    // The widget keeps ownership, and a resize to another size frees this image, so fetch the
    // pointer again instead of storing it.
    const QImage* BackingPicture() const { return backing.get(); }

signals:
    void deleteItem(QString name);
    void NewItem(QObject* pSender);
    void DoubleClick(QString name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<QImage> backing;
    QSize itemSize{100, 70};
    int margin = 10;
    QColor lineColor{210, 210, 210};
    QColor selectColor{10, 82, 142};
    QColor hoverColor{157, 198, 237};
};
