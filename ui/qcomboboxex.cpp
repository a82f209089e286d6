/*
 * Return and Enter emit returnPressed() and go no further; other keys reach QComboBox as usual.
 */
#include "ui/qcomboboxex.h"

#include <QKeyEvent>

QComboBoxEx::QComboBoxEx(QWidget* parent)
    : QComboBox(parent)
{
}

void QComboBoxEx::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressed();
        return;
    }
    QComboBox::keyPressEvent(event);
}
