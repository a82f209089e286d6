/*
 * Shows an off-screen picture that is replaced by a blank white one whenever the widget's size
 * changes.
 */
#include "ui/uiitemlist.h"

#include <QPainter>

UIItemList::UIItemList(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    backing = std::make_unique<QImage>(size(), QImage::Format_RGB32);
    backing->fill(Qt::white); // never shows uninitialised memory
}

void UIItemList::SetItemSize(int width, int height)
{
    itemSize = QSize(width, height);
}

void UIItemList::resizeEvent(QResizeEvent* event)
{
    // A new image starts with undefined pixels, hence the fill; an unchanged size keeps the
    // picture and its content.
    if (!backing || backing->size() != size()) {
        backing = std::make_unique<QImage>(size(), QImage::Format_RGB32);
        backing->fill(Qt::white);
    }
    QWidget::resizeEvent(event);
}

void UIItemList::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (backing && !backing->isNull()) {
        QPainter painter(this);
        painter.drawImage(rect(), *backing);
    }
}
