/*
 * Places a button inside the right end of the edit and turns both a click on it and Return into
 * one signal carrying the current text.
 */
#include "ui/uilineedit.h"

#include <QKeyEvent>
#include <QPushButton>

UILIneEdit::UILIneEdit(QWidget* parent)
    : QLineEdit(parent)
    , rightButton(new QPushButton(this))
{
    setAttribute(Qt::WA_MouseTracking);
    setStyleSheet(QStringLiteral(
        "QLineEdit{border: none; border-radius: 10px; background: white; padding-left: 7px; height: 35px;"
        " padding-right: 30px;}"
        "QLineEdit:hover{border: 1px solid #EAF2F7; outline: none;}"
        "QLineEdit:focus{border: 1px solid #E3F2FA; outline: none;}"));
    // The 30-pixel right padding in the style sheet keeps typed text from running under the
    // button.
    rightButton->setGeometry(width() - 30, 2, 26, 26);
    connect(rightButton, &QPushButton::clicked, this, [this]() { emit rightButtonClicked(text()); });
    connect(this, &QLineEdit::returnPressed, this, [this]() { emit rightButtonClicked(text()); });
}

void UILIneEdit::SetButtonImages(const QString& normal, const QString& hover)
{
    // One arg() call fills both paths, so a %2 inside the first path is not itself replaced.
    rightButton->setStyleSheet(
        QStringLiteral("QPushButton{image: url(%1); background-origin: content; background-repeat: no-repeat;"
                       " background-position: center; border: none;}"
                       "QPushButton:hover{image: url(%2);}"
                       "QPushButton:pressed{image: url(%2);}")
            .arg(normal, hover));
}

void UILIneEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    // QLineEdit passes Return on after reporting it; the report is this
    // edit's whole answer to the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void UILIneEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // Child widgets don't follow the parent's right edge by themselves. In a 200 by 35 edit the
    // button lands at x 170, 31 high, with four free pixels beside it.
    rightButton->setGeometry(width() - 30, 2, 26, height() - 4);
}
