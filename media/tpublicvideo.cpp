#include "media/tpublicvideo.h"

#include <QPainter>

TPublicVideo::TPublicVideo(QWidget* room) : QWidget(room) {}

void TPublicVideo::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
}
