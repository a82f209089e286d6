/*
 * A panel that paints its own background and edge lines and passes layout calls on to a box
 * layout. SetLayout has to come first: until it has created a layout, adding widgets or stretch
 * and setting margins or spacing do nothing. The colours and line switches are plain state that
 * paintEvent reads.
 */
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QPainter>

UIWidget::UIWidget(QWidget* parent)
    : QWidget(parent)
{
}

// Call this at most once per panel, because Qt installs a layout only on a widget that has none.
// Passing this as parent installs the layout and gives the panel ownership, so nothing deletes it
// here.
QBoxLayout* UIWidget::SetLayout(const QString& kind)
{
    QBoxLayout* layout = nullptr;
    if (kind.compare(QLatin1String("v"), Qt::CaseInsensitive) == 0) {
        vlayout = new QVBoxLayout(this);
        layout = vlayout;
    } else if (kind.compare(QLatin1String("h"), Qt::CaseInsensitive) == 0) {
        hlayout = new QHBoxLayout(this);
        layout = hlayout;
    }
    if (layout) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    return layout;
}

QBoxLayout* UIWidget::GetLayout() const
{
    if (vlayout)
        return vlayout;
    return hlayout;
}

int UIWidget::GetLayoutKind() const
{
    return vlayout ? 1 : (hlayout ? 2 : 0);
}

void UIWidget::AddWidget(QWidget* widget)
{
    // Without a layout the widget is left untouched and gets no parent from this call.
    if (QBoxLayout* layout = GetLayout())
        layout->addWidget(widget);
}

void UIWidget::AddStretch()
{
    if (QBoxLayout* layout = GetLayout())
        layout->addStretch(0);
}

void UIWidget::SetMargins(int left, int top, int right, int bottom)
{
    if (QBoxLayout* layout = GetLayout())
        layout->setContentsMargins(left, top, right, bottom);
}

void UIWidget::SetSpacing(int spacing)
{
    if (QBoxLayout* layout = GetLayout())
        layout->setSpacing(spacing);
}

void UIWidget::SetBorders(bool left, bool top, bool right, bool bottom)
{
    leftLine = left;
    topLine = top;
    rightLine = right;
    bottomLine = bottom;
}

void UIWidget::SetBorderColor(const QColor& color)
{
    borderColor = color;
}

void UIWidget::SetBackgroundColor(const QString& colorName)
{
    backgroundColor = QColor(colorName);
}

void UIWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // With the default transparent colour the fill is skipped, and what lies behind the panel
    // shows through.
    if (backgroundColor != QColor(Qt::transparent))
        painter.fillRect(rect(), backgroundColor);
    painter.setPen(borderColor);
    // Pixels count from 0, so a panel 100 wide has its last column at 99; a line at 100 would be
    // clipped away. Children paint over these lines, so a layout needs margins of at least 1 on
    // bordered sides to keep them visible.
    const int right = width() - 1;
    const int bottom = height() - 1;
    if (leftLine)
        painter.drawLine(0, 0, 0, bottom);
    if (topLine)
        painter.drawLine(0, 0, right, 0);
    if (rightLine)
        painter.drawLine(right, 0, right, bottom);
    if (bottomLine)
        painter.drawLine(0, bottom, right, bottom);
}
