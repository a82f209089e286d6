// The room window base's gift parts: the win display and the replay of the
// stored lottery announcement on the runway.

#include "room/tuiroom.h"

#include "core/rollrecord.h"
#include "core/tdatawork.h"
#include "room/giftlines.h"
#include "room/tpanelrunway.h"
#include "room/uishowwin.h"

#include <QWidget>

void TUIRoom::ShowWinPanel(int multiple)
{
    if (!winPanel)
        winPanel = new UIShowWin(this);
    int left = 0;
    int top = 0;
    if (auto* right = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("rightpanel"))))
        left = right->mapToGlobal(QPoint(0, 0)).x() - 232;
    if (auto* tool = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_tool"))))
        top = tool->mapToGlobal(QPoint(0, 0)).y() - 232;
    winPanel->setGeometry(left, top, 232, 232);
    winPanel->ShowWin(multiple);
}

void TUIRoom::ReplayLottery()
{
    char image[TDataWork::kRollRecordSize];
    TDataWork::GetInstance()->GetRollRecord(image);
    RollRecord roll;
    if (!runway || !DecodeRollRecord(image, sizeof image, &roll))
        return;
    const RunwayLottery line = RunwayFromRoll(roll);
    runway->ShowLottery(line.sender, line.receiver, line.multiple, line.total, line.time);
}
