/*
 * Paints a selected mark on a push button; a click sets it and emits Select, and only
 * SetSelected(false) clears it.
 */
#include "ui/tfbutton.h"

#include <QPainter>

TFButton::TFButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    connect(this, &QPushButton::clicked, this, &TFButton::Clicked);
}

void TFButton::SetSelected(bool value)
{
    selected = value;
    update();
}

void TFButton::Clicked()
{
    selected = true;
    update();
    emit Select(objectName());
}

void TFButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // The fill hides the text the base painted, hence the drawText after it.
    if (selected)
        painter.fillRect(rect(), QColor(175, 206, 235));
    painter.setPen(selected ? selectedTextColor : QColor(Qt::black));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
