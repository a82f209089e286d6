#pragma once
// TMemberInfoPanel: the member card shown beside the member list while the
// pointer rests on a row: avatar, nickname, microphone, gender and level
// pictures, built from the form "panel_member". A frameless tool-tip window
// of the room window. GUI thread only.

#include "core/memberinfo.h"
#include "ui/uimanage.h"

#include <QWidget>

class TMemberInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMemberInfoPanel(QWidget* room);

    // Fills and shows the card.
    void SetInfo(tagMemberInfo info);
    const tagMemberInfo& Info() const { return info; }
    uimanage& Registry() { return ui; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uimanage ui;
    tagMemberInfo info;
};
