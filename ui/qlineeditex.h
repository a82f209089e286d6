#pragma once
// QLineEditEx: a line edit with an optional flat button inside its right end,
// reporting focus loss and button clicks. GUI thread only.

#include <QLineEdit>

class QPushButton;

class QLineEditEx : public QLineEdit {
    Q_OBJECT
public:
    // kind 1 adds the button; any other kind gives a plain line edit.
    explicit QLineEditEx(int kind, QWidget* parent = nullptr);

    QPushButton* Button() const { return button; }
    int Kind() const { return kind; }

signals:
    void EditOutFocus(QObject* pSender);
    void Buttonclick(QObject* pSender);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPushButton* button = nullptr;
    int kind;
};
