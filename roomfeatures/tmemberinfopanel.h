#pragma once
// TMemberInfoPanel: the member card shown beside the member list. For now it
// shows the member's nickname and id as plain text. GUI thread only.

#include "core/memberinfo.h"

#include <QWidget>

class QLabel;

class TMemberInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMemberInfoPanel(QWidget* parent);

    // Fills and shows the card.
    void SetInfo(tagMemberInfo info);

private:
    QLabel* text = nullptr;
};
