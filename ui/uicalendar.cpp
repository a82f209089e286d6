/*
 * Keeps a date as text in an editable combo box and replaces the usual list with a popup holding a
 * calendar. Opening the popup passes the typed date to the calendar, and a click there writes the
 * chosen date back and closes it.
 */
#include "ui/uicalendar.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

UICalendar::UICalendar(QWidget* parent)
    : QComboBox(parent)
{
    const QDate today = QDate::currentDate();
    // Month and day are padded, so 3 becomes 03, to fit the input mask and the format showPopup
    // parses.
    dateText = QString::asprintf("%d-%02d-%02d", today.year(), today.month(), today.day());
    setEditable(true);
    lineEdit()->setInputMask(QStringLiteral("0000-00-00"));
    lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")), this));
    lineEdit()->setText(dateText);

    popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    calendar = new QCalendarWidget(popup);
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, this, &UICalendar::OnClicked);
    popup->resize(300, 200);
    popup->hide();
}

void UICalendar::OnClicked(QDate dt)
{
    dateText = dt.toString(QStringLiteral("yyyy-MM-dd"));
    setCurrentText(dateText);
    popup->hide();
}

void UICalendar::showPopup()
{
    if (popup->isVisible())
        return;
    QComboBox::showPopup();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    popup->setFocus(Qt::OtherFocusReason);
    const QString text = currentText().trimmed();
    if (!text.isEmpty()) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // Incomplete text or an impossible day leaves the calendar's selection as it was.
        if (date.isValid())
            calendar->setSelectedDate(date);
    }
}

void UICalendar::hidePopup()
{
    if (!popup->isVisible())
        return;
    popup->hide();
    QComboBox::hidePopup();
}
