#pragma once
// UIShowWin: the lucky-gift win display, a 232 x 232 frameless picture window
// that shows the multiple of a win with digit pictures and closes itself
// 500 ms after the last ShowWin. GUI thread only.

#include <QPixmap>
#include <QVector>
#include <QWidget>

class QTimer;

class UIShowWin : public QWidget {
    Q_OBJECT
public:
    explicit UIShowWin(QWidget* parent);
    void ShowWin(int multiple);
    int Multiple() const { return multiple; }
    // Left edges of the digit cells and of the times sign, as painted.
    QVector<int> DigitPositions(int* timesX) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background;
    QPixmap banner;
    QPixmap timesSign;
    QVector<QPixmap> digits;
    int multiple = 0;
    QTimer* closeTimer = nullptr;
};
