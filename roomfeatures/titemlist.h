#pragma once
// TItemList: a grid of gift cells in a scroll area. Mode 0 shows every gift
// of a category, mode 1 (the group gift dialog) leaves out gift 1000 (the
// group gift itself) and gift 6. GUI thread only.

#include <QList>
#include <QRect>
#include <QScrollArea>
#include <QSize>

class ImageTextButton;
class UIWidget;

class TItemList : public QScrollArea {
    Q_OBJECT
public:
    TItemList(QWidget* parent, int mode, int columns = 4);

    void FillCategory(QString category);
    void AddItem(int giftId, QString name, QString icon);

    int Columns() const { return columns; }
    QSize ItemSize() const { return itemSize; }
    UIWidget* Content() const { return content; }
    struct Item {
        QRect geometry;
        ImageTextButton* button = nullptr;
    };
    const QList<Item>& Items() const { return items; }

signals:
    void ItemClicked(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnCellClicked(QObject* sender, int id);

    int columns = 4;
    int mode = 0;
    QSize itemSize{64, 60};
    UIWidget* content = nullptr;
    QList<Item> items;
};
