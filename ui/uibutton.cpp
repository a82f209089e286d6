/*
 * Draws one current picture stretched over the widget, reloading it from its path whenever the
 * pointer enters or leaves. A left press emits buttonclicked at once, without waiting for the
 * release.
 */
#include "ui/uibutton.h"

#include <QMouseEvent>
#include <QPainter>

UIButton::UIButton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

void UIButton::SetImages(const QString& normal, const QString& hover)
{
    normalPath = normal;
    hoverPath = hover;
    picture = QPixmap(normalPath);
}

void UIButton::SetNormalImage(const QString& path)
{
    normalPath = path;
    picture = QPixmap(normalPath);
}

void UIButton::SetHoverImage(const QString& path)
{
    // Takes effect at the next enter; the picture on show stays as it is.
    hoverPath = path;
}

void UIButton::mousePressEvent(QMouseEvent* event)
{
    // Reported on the press itself; the base handler is not called.
    if (event->button() == Qt::LeftButton)
        emit buttonclicked(this, objectName());
}

void UIButton::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    // An empty hover path gives a null picture, so paintEvent draws none while the pointer is
    // inside.
    picture = hoverPath.isEmpty() ? QPixmap() : QPixmap(hoverPath);
    update();
}

void UIButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    picture = normalPath.isEmpty() ? QPixmap() : QPixmap(normalPath);
    update();
}

void UIButton::paintEvent(QPaintEvent* event)
{
    if (!picture.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(rect(), picture);
    }
    QWidget::paintEvent(event);
}
