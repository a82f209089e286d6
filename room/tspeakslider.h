#pragma once
// TSpeakSlider: the popup volume slider of the room's speaker button. It
// reports every change of its value (0 to 200, the playback volume of all
// played streams). Top-level popup; the room keeps it. GUI thread only.

#include <QWidget>

class QSlider;

class TSpeakSlider : public QWidget {
    Q_OBJECT
public:
    explicit TSpeakSlider(QWidget* parent = nullptr);
    QSlider* Slider() const { return slider; }

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* slider = nullptr;
};
