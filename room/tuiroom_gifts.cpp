// The room window base's gift parts: the win display, the replay of the
// stored lottery announcement on the runway and the red packet dialogs.

#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/rollrecord.h"
#include "core/tdatawork.h"
#include "room/dialog_exchange.h"
#include "room/giftlines.h"
#include "room/redpacketdialogs.h"
#include "room/tpanelrunway.h"
#include "room/uishowwin.h"
#include "roomfeatures/dialog_redpacket.h"

#include <QWidget>

void TUIRoom::ShowWinPanel(int multiple)
{
    if (!winPanel)
        winPanel = new UIShowWin(this);
    // The 232 by 232 panel is placed in screen coordinates so that its bottom right corner meets
    // the left edge of "rightpanel" and the top of "chat_tool". With those at x 1000 and y 700, it
    // starts at 768, 468. A widget the form lacks leaves its coordinate at 0.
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
    // Without a runway, or when the stored bytes do not decode, nothing is replayed.
    if (!runway || !DecodeRollRecord(image, sizeof image, &roll))
        return;
    const RunwayLottery line = RunwayFromRoll(roll);
    runway->ShowLottery(line.sender, line.receiver, line.multiple, line.total, line.time);
}

void TUIRoom::ShowRedPacketSender()
{
    // The holder is shared with OpenRedPacket and ShowExchange; whichever runs first creates it.
    if (!redPackets)
        redPackets = new RedPacketDialogs(this);
    redPackets->Sender()->ShowForRoom(this);
}

void TUIRoom::OpenRedPacket(int, int token)
{
    if (!redPackets)
        redPackets = new RedPacketDialogs(this);
    RedPacketInfo packet;
    if (work)
        work->GetRedPacket(token, &packet);
    const QString sender = QString::fromStdString(packet.nickname);
    // Without a connection the packet keeps its initial values and the grab dialog opens with
    // them.
    if (work && work->HasRobbedRedPacket(token)) {
        std::vector<RedPacketRobber> robbers;
        work->GetRedPacketRobbers(token, &robbers);
        redPackets->Results()->ShowList(sender, packet.userid, std::move(robbers));
    } else {
        redPackets->Grabber()->ShowPacket(token, this, sender, packet.userid);
    }
}

void TUIRoom::ShowExchange()
{
    if (!redPackets)
        redPackets = new RedPacketDialogs(this);
    // Asked before Exchange(), which creates the dialog; the signal is thus connected once, and
    // reopening does not make receiveUpdateGlod run several times per broadcast.
    const bool first = !redPackets->HasExchange();
    dialog_exchange* exchange = redPackets->Exchange();
    if (first)
        connect(exchange, &dialog_exchange::broadcastUpdateGlod, this, &TUIRoom::receiveUpdateGlod);
    // The dialog is reused, so its data is loaded again at each opening.
    exchange->LoadData();
    exchange->show();
}
