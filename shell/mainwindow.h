#pragma once
// MainWindow: the top-level window after login. On the hall frame it adds the
// switching between the hall and the one open room: it opens the room
// connection, joins when the connection is up, creates the room window on the
// join reply and hands the connection over, closes rooms, opens the title
// bar's web pages, and reacts to kicks and to the server's demand to log in
// again. Closing only hides it unless the user left the system or a new login
// is demanded. GUI thread only.

#include "connection/workhandler.h"
#include "core/msgdata.h"
#include "shell/uimainhall.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>

class TWndRoom;
class dialog_web;

class MainWindow : public UIMainHall {
    Q_OBJECT
public:
    // One open room: its window (null until the join reply) and its connection.
    struct RoomEntry {
        QPointer<TWndRoom> window;
        // Built in turns while the join reply is awaited, hidden; the reply
        // only enters and shows it (once built), so no one turn holds up the
        // GUI thread for building and entering together.
        QPointer<TWndRoom> prepared;
        std::unique_ptr<WorkHandler> connection;
        int state = 1; // 1 joining, 2 joined
    };
    static constexpr int kJoining = 1;
    static constexpr int kJoined = 2;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The event dispatcher, called by customEvent for every mainEvent. The
    // event's source decides which store the slot belongs to.
    void OnMainEvent(int code, int slot);

    void ShowExitDialog() override;
    void EnterRoom(int roomId) override;
    void OnButtonClicked(QObject* sender, QString name) override;

    // Read by main after the event loop has ended.
    bool ReloginRequested() const { return relogin; }
    bool AllowClose() const { return allowClose; }
    bool FlashFlag() const { return flashFlag; }
    const std::map<int, RoomEntry>& Rooms() const { return rooms; }
    dialog_web* WebPage(const QString& key) const;

public slots:
    void closeRoom(QString name);
    void onFlashWindow(bool isFlash);

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    using Handler = void (MainWindow::*)(int slot);
    struct Route {
        int code;
        Handler handler;
    };
    static const Route kRoutes[];

    void CloseOtherRooms(int keep);
    void BackToHall();
    void LoadRollRecord();

    // Event handlers (mainwindow_events.cpp).
    void OnErrorInfo(int slot);
    void OnJoinRoom(int slot);
    // Starts building the room's window (in turns, hidden) unless it has one.
    void PrepareRoomWindow(RoomEntry& entry);
    // Enters the room's window (the prepared one, built) and shows it.
    void ShowJoinedRoom(RoomEntry& entry, int roomid, bool favorite);
    void OnNetWorkState(int slot);
    void OnMemberList(int slot);
    void OnKick(int slot);
    void OnJoinRoomFail(int slot);
    void OnSkinChanged(int slot);
    void OnSiege(int slot);
    void OnRelogin(int slot);
    void OnBusinessKick(int slot, const MsgData& record);
    // The room entry whose connection posted the current event; null (logged)
    // when the source is the app context or a connection no longer held.
    RoomEntry* SourceEntry(int* roomid);
    // Takes the record of the current event from its source connection's store.
    bool TakeFromSource(RoomEntry* entry, int slot, MsgData* out);
    bool TakeFromRing(int slot, MsgData* out);

    // Web pages of the title bar.
    dialog_web* Page(dialog_web*& page, const char* titleKey);
    void OpenRanking();
    void OpenRecharge();
    void OpenProfile();
    void OpenMall();
    void ShowMoreMenu(QObject* sender);

    std::map<int, RoomEntry> rooms;
    dialog_web* rankingPage = nullptr;
    dialog_web* rechargePage = nullptr;
    dialog_web* profilePage = nullptr;
    dialog_web* mallPage = nullptr;
    bool flashFlag = false;
    bool allowClose = false;
    bool relogin = false;
    // Source and sequence number of the event being dispatched.
    int eventSource = 0;
    uint64_t eventSeq = 0;
};
