#pragma once
// TPanelRunWay: the 60-pixel strip above the chat panes in which one gift or
// lottery announcement scrolls from right to left, 2 pixels every 30 ms.
// TRoolRunWay is that line: labels and pictures built once and reused, each
// announcement replacing what it shows. Names are plain text. GUI thread only.

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QTimer;
class UIImage;

class TRoolRunWay : public QWidget {
    Q_OBJECT
public:
    explicit TRoolRunWay(QWidget* parent);

    void LayoutGift(const QString& sender, const QString& receiver, const QString& senderLevelIcon,
                    const QString& receiverLevelIcon, int giftId);
    void LayoutLottery(const QString& sender, const QString& receiver, int multiple, const QString& total,
                       const QString& time);
    // Sender, receiver, gift name, multiple, (unused), total.
    QLabel* NameLabel(int index) const { return names.value(index); }
    int BaseHeight() const;

private:
    QLabel* MakeLabel(const QString& color, const QString& text = QString());
    void Clear();
    void Add(QWidget* part);
    static void SetLevelImage(UIImage* image, const QString& path);

    QHBoxLayout* box = nullptr;
    QList<QLabel*> names;
    QLabel* congrats = nullptr;
    QLabel* give = nullptr;
    QLabel* gain = nullptr;
    QLabel* times = nullptr;
    QLabel* coins = nullptr;
    QLabel* timeLabel = nullptr;
    UIImage* genderImages[2] = {};
    UIImage* levelImages[2] = {};
    UIImage* giftImage = nullptr;
    QList<QWidget*> parts;
    int lineWidth = 0;
};

class TPanelRunWay : public QWidget {
    Q_OBJECT
public:
    explicit TPanelRunWay(QWidget* parent);

    void ShowGift(QString sender, QString receiver, QString senderGenderIcon, QString receiverGenderIcon,
                  QString senderLevelIcon, QString receiverLevelIcon, int giftId);
    void ShowLottery(QString sender, QString receiver, int multiple, QString total, QString time);

    TRoolRunWay* Line() const { return line; }
    QTimer* ScrollTimer() const { return timer; }
    // One scroll step (the timer's timeout).
    void ScrollStep();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void EnsureLine();
    void PlaceLine();

    TRoolRunWay* line = nullptr;
    QTimer* timer = nullptr;
};
