/*
 * Draws a tab through a style sheet that depends on its selected flag and the theme colour, and
 * reports a left press with its object name. A press selects this tab but clears no other, so
 * whoever receives the signal must deselect the rest.
 */
#include "roomfeatures/tabbutton.h"

#include "core/tdatawork.h"

#include <QMouseEvent>

TabButton::TabButton(const QString& name, const QString& text, QWidget* parent)
    : QPushButton(text, parent), caption(text)
{
    setObjectName(name);
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    ApplyStyle();
}

void TabButton::SetSelected(bool on)
{
    // Skips the costly style sheet rebuild when nothing changes.
    if (selected == on)
        return;
    selected = on;
    ApplyStyle();
}

QString TabButton::StyleFor(bool isSelected, const QString& themeColor)
{
    const QString colour = LightenColorName(themeColor, 0.05);
    if (isSelected)
        return QStringLiteral("QPushButton {color: %1;\n                   font-size: 14px;\n"
                              "                   background-color: transparent;\n                   border: none;\n"
                              "                   padding: 6px 0px;\n"
                              "                   border-bottom: 2px solid #0E66D9;\n"
                              "                   text-align: center;\n               }")
            .arg(colour);
    return QStringLiteral("QPushButton {color: %1;\n                   font-size: 14px;\n"
                          "                   background-color: transparent;\n                   border: none;\n"
                          "                   padding: 6px 0px;\n                   text-align: center;\n"
                          "               }")
        .arg(colour);
}

void TabButton::ApplyStyle()
{
    // The theme colour is read at each call and not watched, so a skin change needs another
    // ApplyStyle.
    setStyleSheet(StyleFor(selected, TDataWork::GetInstance()->GetThemeColor()));
}

void TabButton::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Selected before the signal, so receivers already see the new state. Pressing the selected
    // tab emits again.
    SetSelected(true);
    emit TabButtonClicked(this, objectName());
}
