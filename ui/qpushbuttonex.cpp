/*
 * Rebuilds the whole style sheet from three stored paths whenever one is set.
 */
#include "ui/qpushbuttonex.h"

#include "ui/uistyles.h"

QPushButtonEx::QPushButtonEx(QWidget* parent)
    : QPushButton(parent)
{
}

void QPushButtonEx::SetNormalImage(const QString& path)
{
    normalPath = path;
    // Filled only while empty: after setting "a" and then "b", hover and disabled still show "a".
    if (hoverPath.isEmpty())
        hoverPath = path;
    if (disabledPath.isEmpty())
        disabledPath = path;
    ApplyStyle();
}

void QPushButtonEx::SetHoverImage(const QString& path)
{
    hoverPath = path;
    if (disabledPath.isEmpty())
        disabledPath = path;
    ApplyStyle();
}

void QPushButtonEx::ApplyStyle()
{
    setStyleSheet(IMAGE_BUTTON_STYLE.arg(normalPath, hoverPath, disabledPath));
}
