#pragma once
// TWndRoom: the window of one entered room. For now it keeps the room id and
// connection the main window hands over, shows the room's name and forwards
// a kick to the main window. GUI thread only.

#include "room/tuiroom.h"

class WorkHandler;

class TWndRoom : public TUIRoom {
    Q_OBJECT
public:
    explicit TWndRoom(QWidget* parent = nullptr);
    ~TWndRoom() override;

    // Called once by the main window after it made this window the receiver
    // of the room connection.
    void EnterRoom(int roomid, WorkHandler* connection);

    int OnMainEvent(int code, int slot) override;
    void OpenPrivateVideo(int userId, int micType) override;
    void CloseVideo(int userId, int micIndex) override;

private:
    void Response_KickoutUserRoom(int slot);
};
