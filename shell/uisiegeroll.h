#pragma once
// UISiegeRoll: the strip in the room header with the favourite star of the
// current room and a scrolling line that announces the platform's king and
// queen and how long they have held the throne. GUI thread only.

#include "core/msgdata.h"

#include <QWidget>

#include <cstdint>

class QTimer;
class ScrollingLabel;
class UISelectButton;

class UISiegeRoll : public QWidget {
    Q_OBJECT
public:
    explicit UISiegeRoll(QWidget* parent = nullptr);

    // Keeps a copy of the siege record (message 29) and rewrites the line.
    void SetSiege(MsgData record);
    // Rewrites the line from the stored record; also run every 60 s so the held time counts on.
    void UpdateText();

    UISelectButton* FavoriteButton() const { return favorite; }
    ScrollingLabel* Line() const { return line; }
    QTimer* Timer() const { return timer; }

    // The announcement for a record at the Unix time `now`; empty when "king" is below 1.
    static QString SiegeText(const MsgData& record, int64_t now);

private:
    UISelectButton* favorite;
    ScrollingLabel* line;
    QTimer* timer;
    MsgData siege;
};
