#pragma once
// Whether a picture moves on the test's screen: a part of a window grabbed
// twice a moment apart.

#include "e2e/e2eutil.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace picturemoves {

// A part of the screen, in the coordinates of a window at `windowAt`.
inline QImage Grab(const QPoint& windowAt, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + part.x(), windowAt.y() + part.y(), part.width(), part.height())
                        .toImage()
                  : QImage();
}

// Whether a part of the screen changes between two looks a moment apart.
inline bool Moves(const QPoint& windowAt, const QRect& part)
{
    const QImage first = Grab(windowAt, part);
    QTest::qWait(700);
    return !first.isNull() && first != Grab(windowAt, part);
}

// Moving twice in a row: a picture, not a slot opening once.
inline bool KeepsMoving(const QPoint& windowAt, const QRect& part, int ms = 20000)
{
    return e2e::waitFor([&] { return Moves(windowAt, part) && Moves(windowAt, part); }, ms);
}

} // namespace picturemoves
