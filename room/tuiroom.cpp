#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

TUIRoom::TUIRoom(QWidget* parent) : QWidget(parent), caption(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("QLabel{font-size:18px;color:#333333;background:transparent;}"));
    layout->addWidget(caption);
    UpdateSkin();
}

TUIRoom::~TUIRoom() = default;

int TUIRoom::OnMainEvent(int, int)
{
    return 0;
}

void TUIRoom::OnButtonClicked(QObject*, QString) {}

void TUIRoom::AppendMsg(int, QString) {}

void TUIRoom::customEvent(QEvent* event)
{
    QWidget::customEvent(event);
    if (event->type() != static_cast<QEvent::Type>(OstraEvents::MainEventType))
        return;
    auto* ev = static_cast<mainEvent*>(event);
    // An event of a connection this room no longer holds (it was left, and the
    // connection freed) is dropped before anything touches a store.
    if (!work || ev->source != work->Serial()) {
        CLogger::GetInstance()->LogInfo("room event code:%d slot:%d dropped: source %d is not held", ev->code,
                                        ev->slot, ev->source);
        return;
    }
    currentSeq = ev->seq;
    OnMainEvent(ev->code, ev->slot);
    currentSeq = 0;
}

bool TUIRoom::TakeRecord(int slot, MsgData& out, bool peek)
{
    if (!work)
        return false;
    return peek ? work->PeekResponse(slot, out, currentSeq) : work->TakeResponse(slot, out, currentSeq);
}

void TUIRoom::LoadMemberList()
{
    if (!work)
        return;
    MemberInfoList members;
    const int count = work->GetMemberList(members);
    if (count <= 0)
        return; // an empty list keeps what is shown
    CLogger::GetInstance()->LogInfo("%s add member to ctrl size:%d", "TUIRoom::LoadMemberList", count);
    memberCount = count;
}

bool TUIRoom::ExitRoom()
{
    TDataWork* dfg = TDataWork::GetInstance();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_EXIT_BEGIN roomid:%d userid:%d handler:%p", roomid,
                                    dfg->GetUserId(), static_cast<void*>(work));
    dfg->SetRoomId(0);
    if (work)
        work->auto_reconnect = false;
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_EXIT_PREPARED roomid:%d userid:%d request_queued:%d",
                                    roomid, dfg->GetUserId(), 0);
    work = nullptr;
    return true;
}

void TUIRoom::OpenRoomManager() {}

void TUIRoom::UpdateSkin()
{
    update();
}

void TUIRoom::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), TDataWork::GetInstance()->GetTheme(-1).tint60);
}

void TUIRoom::showEvent(QShowEvent* event)
{
    emit notifyFlashWindow(false);
    QWidget::showEvent(event);
}
