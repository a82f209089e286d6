#pragma once
// TPanelRunWay: the gift announcement strip above the chat panes. For now an
// empty strip; the scrolling announcements come with the gift runway.
// GUI thread only.

#include <QWidget>

class TPanelRunWay : public QWidget {
    Q_OBJECT
public:
    explicit TPanelRunWay(QWidget* parent);
};
