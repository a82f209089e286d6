/*
 * Draws one picture stretched over the whole widget and flips its state on each mouse press.
 * Setters and mouse events load the picture that fits the state from the stored paths and schedule
 * a repaint. While selected, painting loads the selected picture from its path, so the stored
 * pixmap matters only when unselected.
 */
#include "ui/uiselectbutton.h"

#include <QPainter>

namespace {
QPixmap Load(const QString& path)
{
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}
} // namespace

UISelectButton::UISelectButton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

void UISelectButton::SetImages(const QString& normal, const QString& hover, const QString& select)
{
    normalPath = normal;
    hoverPath = hover;
    selectPath = select;
    picture = Load(normalPath);
    update();
}

void UISelectButton::SetNormalImage(const QString& path)
{
    normalPath = path;
    picture = Load(normalPath);
    update();
}

void UISelectButton::SetHoverImage(const QString& path)
{
    hoverPath = path;
}

void UISelectButton::SetSelectImage(const QString& path)
{
    selectPath = path;
}

void UISelectButton::SetSelected(bool value)
{
    // An unchanged value costs neither a file load nor a repaint.
    if (selected == value)
        return;
    selected = value;
    picture = Load(selected ? selectPath : normalPath);
    update();
}

void UISelectButton::mousePressEvent(QMouseEvent* event)
{
    // Any mouse button toggles.
    selected = !selected;
    // The pointer is still over the button after a press, so switching off shows the hover
    // picture; leaveEvent brings back the normal one.
    picture = Load(selected ? selectPath : hoverPath);
    update();
    // Emitted after the state has changed, so a slot that calls IsSelected sees the same value as
    // the argument.
    emit ButtonClicked(this, objectName(), selected);
    QWidget::mousePressEvent(event);
}

void UISelectButton::enterEvent(QEvent* event)
{
    if (!selected) {
        picture = Load(hoverPath);
        update();
    }
    QWidget::enterEvent(event);
}

void UISelectButton::leaveEvent(QEvent* event)
{
    if (!selected) {
        picture = Load(normalPath);
        update();
    }
    QWidget::leaveEvent(event);
}

void UISelectButton::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    const QPixmap shown = selected ? Load(selectPath) : picture;
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), shown);
}
