#pragma once
// TUIRoom: the base of the room window. For now the part the main window
// relies on: the room id, the room connection (not owned), delivery of posted
// events to OnMainEvent under the event source rule, the member list, leaving
// the room and the flash request toward the main window. GUI thread only.

#include "core/msgdata.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class WorkHandler;

class TUIRoom : public QWidget {
    Q_OBJECT
public:
    explicit TUIRoom(QWidget* parent = nullptr);
    ~TUIRoom() override;

    virtual int OnMainEvent(int code, int slot);
    virtual void OnButtonClicked(QObject* sender, QString name);
    virtual void AppendMsg(int pane, QString html);
    virtual void OpenPrivateVideo(int userId, int micType) = 0;
    virtual void CloseVideo(int userId, int micIndex) = 0;

    // Copies the connection's member list into the member panel.
    void LoadMemberList();
    // Leaving: room id 0 in the app context, no reconnect of the closing socket,
    // and the connection forgotten, since the main window frees it right after.
    bool ExitRoom();
    // Opens the room manager for the user's own room (nothing yet).
    void OpenRoomManager();

    int RoomId() const { return roomid; }
    WorkHandler* Connection() const { return work; }
    int ShownMemberCount() const { return memberCount; }

signals:
    void notifyFlashWindow(bool isFlash);

public slots:
    void UpdateSkin();

protected:
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Takes (or peeks) the record of the event being handled from the connection.
    bool TakeRecord(int slot, MsgData& out, bool peek = false);

    int roomid = 0;
    WorkHandler* work = nullptr;
    // Sequence number of the event now in OnMainEvent (0 outside of one).
    uint64_t currentSeq = 0;
    int memberCount = 0;
    QLabel* caption = nullptr;
};
