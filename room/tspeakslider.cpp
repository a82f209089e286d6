/*
 * Wraps a vertical slider in a frameless popup and passes its value changes on through the popup's
 * own signal, so users of the popup need not connect to the inner slider. The popup paints its own
 * white background and grey border.
 */
#include "room/tspeakslider.h"

#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

TSpeakSlider::TSpeakSlider(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    slider = new QSlider(Qt::Vertical, this);
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:vertical{width:6px;background-color:#2196F3;border-radius:3px;margin:0px 0;}"
        "QSlider::sub-page:vertical{background-color:#e0e0e0;border-radius:3px;}"
        "QSlider::handle:vertical{width:10px;height:10px;background-color:#2196F3;border-radius:5px;"
        "margin:0 -5px;border:none;}"
        "QSlider::handle:vertical:hover{background-color:#1976D2;transform:scale(1.1);}"
        "QSlider::handle:vertical:pressed{background-color:#0D47A1;transform:scale(1.05);}"));
    layout->addWidget(slider);
    connect(slider, &QSlider::valueChanged, this, &TSpeakSlider::valueChanged);
    slider->setRange(0, 200);
    // The relay is already connected, so this emits valueChanged(100) during construction, before
    // a creator can connect. Whoever needs the starting value has to read it from Slider().
    slider->setValue(100);
}

void TSpeakSlider::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    painter.setPen(QColor("#D5D5D5"));
    // The border comes after the fill, which would cover it. QRect's corners are the last pixels
    // inside, so the lines aren't clipped.
    const QRect r = rect();
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.drawLine(r.bottomLeft(), r.bottomRight());
}
