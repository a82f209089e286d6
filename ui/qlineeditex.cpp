/*
 * Builds a trailing button for kind 1, whose clicks are reported with the edit itself as the
 * argument, and reports focus loss after QLineEdit has handled it.
 */
#include "ui/qlineeditex.h"

#include <QPushButton>
#include <QWidgetAction>

QLineEditEx::QLineEditEx(int kindValue, QWidget* parent)
    : QLineEdit(parent)
    , kind(kindValue)
{
    // For other kinds Button() stays null.
    if (kind != 1)
        return;
    button = new QPushButton(this);
    button->setFlat(true);
    button->setCursor(Qt::ArrowCursor);
    // Square button: the height of a line edit of this font, less the frame.
    button->setFixedWidth(qMax(16, sizeHint().height() - 2));
    connect(button, &QPushButton::clicked, this, [this]() { emit Buttonclick(this); });
    // The action takes ownership of the button and is itself a child of the edit.
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(button);
    addAction(action, QLineEdit::TrailingPosition);
    setStyleSheet(QStringLiteral("QLineEdit{border: 1px solid rgb(182,188,204); border-radius: 0px; padding: 0px 0px;}"));
}

void QLineEditEx::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit EditOutFocus(this);
}
