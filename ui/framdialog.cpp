/*
 * Lets a window without a system frame be moved and resized with the mouse. A left press runs
 * HitTest and fixes the mode: a border region starts resizing, any other point starts moving. Each
 * mouse move then applies the distance from the last stored global position and stores the new
 * one. In neither mode, moves only keep region and the cursor up to date.
 */
#include "ui/framdialog.h"

#include <QMouseEvent>

FramDialog::FramDialog(const QString& formName, QWidget* parent)
    : TDialogBase(formName, parent)
    , savedCursor(cursor())
{
    // Keeps the window type bit: a top-level window even with a parent.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setMinimumSize(300, 200);
    resize(800, 600);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // on hover.
    setAttribute(Qt::WA_MouseTracking);
}

int FramDialog::HitTest(const QPoint& pos) const
{
    const int x = pos.x();
    const int y = pos.y();
    const int w = width();
    const int h = height();
    // Corners come first because a corner point also passes the edge tests. In an 800 x 600 window
    // (2, 2) is TopLeft, (2, 300) is Left and (797, 300) is Right.
    if (x <= 3 && y <= 3)
        return TopLeft;
    if (x >= w - 3 && y <= 3)
        return TopRight;
    if (x <= 3 && y >= h - 3)
        return BottomLeft;
    if (x >= w - 3 && y >= h - 3)
        return BottomRight;
    if (x <= 3)
        return Left;
    if (x >= w - 3)
        return Right;
    if (y <= 3)
        return Top;
    if (y >= h - 3)
        return Bottom;
    return None;
}

void FramDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Global coordinates, because local ones shift as the window itself moves under the
        // pointer.
        lastX = event->globalPos().x();
        lastY = event->globalPos().y();
        region = HitTest(event->pos());
        resizing = region != None;
        moving = region == None;
    }
    QWidget::mousePressEvent(event);
}

void FramDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPos();
    if (resizing && region != None) {
        const int dx = global.x() - lastX;
        const int dy = global.y() - lastY;
        QRect box = geometry();
        // Only the edges named by the region move and the opposite ones stay: with left at 100 and
        // dx of -10, left becomes 90 and the box grows 10 wider. A corner moves one edge on each
        // axis.
        if (region == Left || region == TopLeft || region == BottomLeft)
            box.setLeft(box.left() + dx);
        if (region == Right || region == TopRight || region == BottomRight)
            box.setRight(box.right() + dx);
        if (region == Top || region == TopLeft || region == TopRight)
            box.setTop(box.top() + dy);
        if (region == Bottom || region == BottomLeft || region == BottomRight)
            box.setBottom(box.bottom() + dy);
        setGeometry(box);
        lastX = global.x();
        lastY = global.y();
    } else if (moving) {
        move(pos() + QPoint(global.x() - lastX, global.y() - lastY));
        lastX = global.x();
        lastY = global.y();
    } else {
        const int under = HitTest(event->pos());
        // The cursor is set only when the region changes, not on each move.
        if (under != region) {
            region = under;
            SetRegionCursor(region);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void FramDialog::SetRegionCursor(int value)
{
    switch (value) {
    case Left:
    case Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case Top:
    case Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case TopLeft:
    case BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case TopRight:
    case BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        // None lands here and brings back the cursor the dialog had at construction.
        setCursor(savedCursor);
        break;
    }
}

void FramDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a running drag alone.
    if (event->button() == Qt::LeftButton) {
        resizing = false;
        moving = false;
        setCursor(savedCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void FramDialog::leaveEvent(QEvent* event)
{
    // Forgetting the region makes a return to the same edge count as a change, so its cursor is
    // set again.
    region = None;
    setCursor(savedCursor);
    QWidget::leaveEvent(event);
}

void FramDialog::resizeEvent(QResizeEvent* event)
{
    TDialogBase::resizeEvent(event);
}
