// The room window's side of room management: the owner's dialog of the own room.

#include "room/tuiroom.h"

#include "core/tdatawork.h"
#include "roomfeatures/dialog_room_mgr.h"

void TUIRoom::OpenRoomManager()
{
    if (roomid <= 0 || roomid != TDataWork::GetInstance()->GetUserId())
        return;
    if (!roomManager) {
        roomManager = std::make_unique<dialog_room_mgr>(nullptr);
        roomManager->SetOwnerWindow(this);
    }
    roomManager->SetRoomId(roomid);
    roomManager->LoadPage(roomid);
    roomManager->show();
    roomManager->raise();
    roomManager->activateWindow();
}
