#pragma once
// One gift cell of a gift grid (ImageTextButton: picture above, name below)
// and the hover card it shows (TGiftInfoPanel: picture, name, price). Gift
// names are plain text. GUI thread only.

#include "core/resourceinfo.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QLabel;
class UIImage;

class TGiftInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGiftInfoPanel(QWidget* parent);
    void SetGift(const GiftInfo& gift) { info = gift; }
    // Fills the card from its record and shows it.
    void ShowGift();
    QLabel* NameLabel() const { return nameLabel; }
    QLabel* PriceLabel() const { return priceLabel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GiftInfo info;
    UIImage* picture = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* priceLabel = nullptr;
};

class ImageTextButton : public QPushButton {
    Q_OBJECT
public:
    ImageTextButton(int giftId, QString name, QString iconPath, QWidget* parent);
    ~ImageTextButton() override;

    int GiftId() const { return giftId; }
    QString Name() const { return name; }
    bool IsSelected() const { return selected; }
    void SetSelected(bool on);
    TGiftInfoPanel* Card() const { return card; }

signals:
    void Itemclicked(QObject* pSender, int id);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int giftId = 0;
    QString iconPath;
    QString name;
    QPixmap icon;
    QColor hoverColor;
    QColor normalColor = Qt::transparent;
    QColor textColor = QColor(50, 50, 50);
    bool hovered = false;
    bool selected = false;
    TGiftInfoPanel* card = nullptr;
};
