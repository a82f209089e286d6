#pragma once
// ScrollingLabel: a one-line plain text that scrolls from right to left over a
// translucent rounded strip. GUI thread only.

#include <QWidget>

class QLabel;
class QTimer;

class ScrollingLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    // Reads the pixel step; a value above 0 sets the tick interval in ms.
    Q_PROPERTY(int speed READ speed WRITE setSpeed)
public:
    explicit ScrollingLabel(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    int speed() const { return step; }
    void setSpeed(int intervalMs);

    QLabel* Label() const { return label; }
    QTimer* Timer() const { return timer; }
    int Position() const { return x; }

public slots:
    void updateScrollPosition();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fontSize = 12;
    QLabel* label;
    QTimer* timer;
    int step = 8;
    int x = 0;
};
