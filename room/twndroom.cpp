#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"

#include <QLabel>

TWndRoom::TWndRoom(QWidget* parent) : TUIRoom(parent) {}

TWndRoom::~TWndRoom()
{
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_WINDOW_DESTROY_BEGIN roomid:%d userid:%d", roomid,
                                    TDataWork::GetInstance()->GetUserId());
}

void TWndRoom::EnterRoom(int id, WorkHandler* connection)
{
    roomid = id;
    work = connection;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetRoomId(id);
    // A join re-sent after a reconnect has been answered: nothing more to recover yet.
    if (work)
        work->rejoined = false;
    const QString name = dfg->GetRoomName(id);
    caption->setText(name.isEmpty() ? QString::number(id) : QStringLiteral("%1 (%2)").arg(name, QString::number(id)));
    LoadMemberList();
}

int TWndRoom::OnMainEvent(int code, int slot)
{
    switch (code) {
    case 7: {
        MsgData record;
        TakeRecord(slot, record);
        LoadMemberList();
        break;
    }
    case MainCode::Kicked:
        Response_KickoutUserRoom(slot);
        break;
    default: {
        // Not handled yet; the record is taken so the store does not fill up
        // with records nobody reads. State changes are only read.
        MsgData record;
        TakeRecord(slot, record, code == MainCode::ConnectionState);
        break;
    }
    }
    return 0;
}

void TWndRoom::Response_KickoutUserRoom(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    CLogger::GetInstance()->LogInfo("%s Self:%d ", "TWndRoom::Response_KickoutUserRoom",
                                    TDataWork::GetInstance()->GetUserId());
    TDataWork::GetInstance()->PostToMain(MainCode::Kicked, record);
}

void TWndRoom::OpenPrivateVideo(int, int) {}

void TWndRoom::CloseVideo(int, int) {}
