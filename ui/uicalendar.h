#pragma once
// UICalendar: a date field (an editable combo box restricted to dates) that opens
// a calendar under itself. GUI thread only.

#include <QComboBox>
#include <QDate>

class QCalendarWidget;

class UICalendar : public QComboBox {
    Q_OBJECT
public:
    explicit UICalendar(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    QWidget* Popup() const { return popup; }
    QCalendarWidget* Calendar() const { return calendar; }

public slots:
    void OnClicked(QDate dt);

private:
    QString dateText;
    QWidget* popup;
    QCalendarWidget* calendar;
};
