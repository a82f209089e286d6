// The main window's events: a room connection's while a room is being
// entered (the record is in that connection's store) and the app context's
// (the record is in its event ring).
#include "shell/mainwindow.h"

#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "room/twndroom.h"
#include "shell/shellbox.h"
#include "shell/uisiegeroll.h"
#include "ui/turnqueue.h"
#include "ui/uiselectbutton.h"

#include <QStackedWidget>

// OnMainEvent searches this table from the top and stops at the first equal code, so a code listed
// twice would reach just its upper row. A handler is given the slot alone; which connection sent
// the event, and its sequence number, reach it through eventSource and eventSeq.
const MainWindow::Route MainWindow::kRoutes[] = {
    {2, &MainWindow::OnErrorInfo},
    {4, &MainWindow::OnJoinRoom},
    {MainCode::ConnectionState, &MainWindow::OnNetWorkState},
    {7, &MainWindow::OnMemberList},
    {MainCode::Kicked, &MainWindow::OnKick},
    {30, &MainWindow::OnJoinRoomFail},
    {MainCode::SkinChanged, &MainWindow::OnSkinChanged},
    {MainCode::Siege, &MainWindow::OnSiege},
    {MainCode::Relogin, &MainWindow::OnRelogin},
};

void MainWindow::customEvent(QEvent* event)
{
    // The base class sees the event first, including those that AsMainEvent does not recognise and
    // this method then leaves alone.
    UIMainHall::customEvent(event);
    auto* ev = AsMainEvent(event);
    if (!ev)
        return;
    // Both fields hold for the length of the OnMainEvent call. An event handled inside a handler's
    // own nested loop would leave them at 0, so a handler must take its record before it opens a
    // box or otherwise runs an event loop.
    eventSource = ev->source;
    eventSeq = ev->seq;
    OnMainEvent(ev->code, ev->slot);
    eventSource = 0;
    eventSeq = 0;
}

void MainWindow::OnMainEvent(int code, int slot)
{
    // A code without a row ends here silently: no log, and its record stays untaken.
    for (const Route& route : kRoutes) {
        if (route.code == code) {
            (this->*route.handler)(slot);
            return;
        }
    }
}

// Turns the source of the current event into the room it belongs to. The pointer leads into rooms,
// so it holds only while that entry stays there; *roomid is written on a match and left alone
// otherwise.
MainWindow::RoomEntry* MainWindow::SourceEntry(int* roomid)
{
    // Source 0 stands for the app context, which has no room entry, so a room code sent from there
    // falls through to the log line and gives null.
    if (eventSource != 0) {
        for (auto& item : rooms) {
            // The match is by connection serial, not by room id, so an event still queued from a
            // connection no longer held finds no entry here.
            if (item.second.connection && item.second.connection->Serial() == eventSource) {
                if (roomid)
                    *roomid = item.first;
                return &item.second;
            }
        }
    }
    CLogger::GetInstance()->LogInfo("main window event dropped: source %d is not a held room connection",
                                    eventSource);
    return nullptr;
}

// Accepts a null entry, so callers can pass the result of SourceEntry unchecked; true also tells
// them that the entry is not null.
bool MainWindow::TakeFromSource(RoomEntry* entry, int slot, MsgData* out)
{
    return entry && entry->connection && entry->connection->TakeResponse(slot, *out, eventSeq);
}

bool MainWindow::TakeFromRing(int slot, MsgData* out)
{
    // A slot number has a meaning only within its own store. Slot 3 of a room connection is not
    // slot 3 of the ring, so an event with a connection as its source must not read here.
    if (eventSource != 0) {
        CLogger::GetInstance()->LogInfo("main window event dropped: ring code from source %d", eventSource);
        return false;
    }
    return TDataWork::GetInstance()->TakeMainEvent(slot, eventSeq, out);
}

void MainWindow::OnNetWorkState(int slot)
{
    CLogger::GetInstance()->LogInfo("%s param:%d", "MainWindow::OnNetWorkState", slot);
    int roomid = 0;
    RoomEntry* entry = SourceEntry(&roomid);
    if (!entry)
        return;
    // A room already joined is not joined again when its connection reports a state; the record is
    // then left in the store.
    if (entry->state != kJoining) {
        CLogger::GetInstance()->LogInfo("not found map_room is logining roomsize:%d", int(rooms.size()));
        return;
    }
    MsgData record;
    // The record is taken before "model" is looked at, so one with another model is used up and
    // ignored without a message.
    if (!TakeFromSource(entry, slot, &record) || record.GetInt("model") != 1)
        return;
    const int state = record.GetInt("state");
    CLogger::GetInstance()->LogInfo("found room:%d is state:%d", roomid, state);
    // The entry stays kJoining after the message, so a later report with state 0 can still send
    // the join.
    if (state != 0) {
        ShellBox::Show(ShellBox::Kind::Information, this, GetText(QStringLiteral("tip")),
                       GetText(QStringLiteral("netfail")));
        return;
    }
    // The request goes out before the window is made, so the reply and the window's construction
    // can overlap. OnJoinRoom copes with either one being first.
    entry->connection->JoinRoom(record.GetInt("roomid"), TDataWork::GetInstance()->GetUserId());
    // In a turn of its own: the connect often comes in one turn with the
    // teardown of the room left.
    TurnQueue::Post(this, [this, roomid] {
        // The room is looked up again by id because it may have been left before this turn runs; a
        // captured entry pointer could then dangle.
        auto it = rooms.find(roomid);
        if (it != rooms.end())
            PrepareRoomWindow(it->second);
    });
}

// Called both from the posted turn and from OnJoinRoom, in whichever order they come. The second
// call finds a window and does nothing.
void MainWindow::PrepareRoomWindow(RoomEntry& entry)
{
    if (entry.window || entry.prepared)
        return;
    // With InTurns the window may still be unfinished when the constructor returns, which is why
    // OnJoinRoom asks IsBuilt before it shows it.
    entry.prepared = new TWndRoom(this, TUIRoom::Build::InTurns);
    entry.prepared->hide();
}

void MainWindow::OnJoinRoom(int slot)
{
    int roomid = 0;
    RoomEntry* entry = SourceEntry(&roomid);
    if (!entry || entry->state != kJoining)
        return;
    MsgData record;
    if (!TakeFromSource(entry, slot, &record))
        return;
    // With the connection held for room 1002, a reply naming room 1001 is dropped and the entry
    // goes on joining.
    if (record.GetInt("roomid") != roomid) {
        CLogger::GetInstance()->LogInfo("join reply for room:%d dropped, joining room:%d", record.GetInt("roomid"),
                                        roomid);
        return;
    }
    // Set before the window is ready, so that a second reply during the build is stopped by the
    // kJoining check above.
    entry->state = kJoined;
    const bool favorite = record.GetInt("collect") != 0;
    PrepareRoomWindow(*entry); // when the reply came before it
    // Null when the entry already has a window; the join then goes straight to ShowJoinedRoom.
    TWndRoom* prepared = entry->window ? nullptr : entry->prepared.data();
    if (prepared && !prepared->IsBuilt()) {
        // The room's events wait in the window until it is built and entered.
        entry->connection->SetReceiver(prepared);
        prepared->WhenBuilt([this, roomid, favorite, window = QPointer<TWndRoom>(prepared)] {
            // The build may end after the room was left, or left and entered again with another
            // prepared window. The room is shown only if it is still joined, has no window yet and
            // still holds the very window that was waited for.
            auto it = rooms.find(roomid);
            if (it != rooms.end() && it->second.state == kJoined && !it->second.window
                && it->second.prepared == window)
                ShowJoinedRoom(it->second, roomid, favorite);
        });
        return;
    }
    ShowJoinedRoom(*entry, roomid, favorite);
}

void MainWindow::ShowJoinedRoom(RoomEntry& entry, int roomid, bool favorite)
{
    // The prepared window becomes the entry's window and the prepared pointer is emptied. The
    // signals are connected inside this branch, so showing a room that has its window does not
    // connect them twice.
    if (!entry.window) {
        entry.window = entry.prepared ? entry.prepared.data() : new TWndRoom(this);
        entry.prepared = nullptr;
        connect(entry.window.data(), &TUIRoom::notifyFlashWindow, this, &MainWindow::onFlashWindow);
        connect(entry.window.data(), &TUIRoom::notifyOwnNicknameChanged, this, &UIMainHall::ShowOwnNickname);
    }
    TWndRoom* window = entry.window.data();
    AddRoomPage(window);
    // From here on the connection's events go to the room window.
    entry.connection->SetReceiver(window);
    window->EnterRoom(roomid, entry.connection.get());
    setWindowTitle(QString::number(roomid));
    ShowPage(1);
    if (siegeRoll) {
        siegeRoll->FavoriteButton()->SetSelected(favorite);
        siegeRoll->FavoriteButton()->update();
    }
}

void MainWindow::OnMemberList(int slot)
{
    int roomid = 0;
    RoomEntry* entry = SourceEntry(&roomid);
    MsgData record;
    // A false result covers a null entry too, so entry can be used below without a check of its
    // own.
    if (!TakeFromSource(entry, slot, &record))
        return;
    // A member list that arrived before the join reply was handled.
    if (record.GetInt("roomid") == roomid && entry->window)
        entry->window->LoadMemberList();
}

void MainWindow::OnErrorInfo(int slot)
{
    MsgData record;
    // There is no check of the entry's state: an error is shown whether the room is still joining
    // or already joined.
    if (!TakeFromSource(SourceEntry(nullptr), slot, &record))
        return;
    const int code = record.GetInt("code");
    // Code 2028 brings its own text in "msg". Other codes show the "data_error" text with the
    // number filled in, so 17 appears as 17 within that text.
    if (code == 2028) {
        ShellBox::Show(ShellBox::Kind::Critical, this, QStringLiteral("tip"),
                       QString::fromStdString(record.GetString("msg")));
    } else {
        ShellBox::Show(ShellBox::Kind::Critical, this, QStringLiteral("tip"),
                       GetText(QStringLiteral("data_error")).arg(code));
    }
}

void MainWindow::OnJoinRoomFail(int slot)
{
    RoomEntry* entry = SourceEntry(nullptr);
    if (!entry || entry->state != kJoining)
        return;
    MsgData record;
    if (!TakeFromSource(entry, slot, &record))
        return;
    const int code = record.GetInt("code");
    // Code 30 looks up "result_code_30". The text found may itself contain %1, which then receives
    // the code; calling arg on a text without a place marker would make Qt print a warning.
    QString text = GetText(QStringLiteral("result_code_%1").arg(code));
    if (text.contains(QLatin1String("%1")))
        text = text.arg(code);
    // The entry stays joining: the user may pick the room again.
    ShellBox::Show(ShellBox::Kind::Critical, this, GetText(QStringLiteral("msgbox_title_tips")), text);
}

void MainWindow::OnKick(int slot)
{
    MsgData record;
    // The same code can come from two places, and the source decides which store holds the record:
    // 0 means the ring, another value a room connection.
    if (eventSource == 0) {
        if (!TakeFromRing(slot, &record))
            return;
    } else if (!TakeFromSource(SourceEntry(nullptr), slot, &record)) {
        return; // a kick before the join reply comes from the room connection's store
    }
    OnBusinessKick(slot, record);
}

void MainWindow::OnBusinessKick(int slot, const MsgData& record)
{
    TDataWork* dfg = TDataWork::GetInstance();
    CLogger::GetInstance()->Log(LogLevel::Info,
                                "[VIDEO_TRACE] event=BUSINESS_KICK_RECEIVED roomid:%d userid:%d data_index:%d",
                                dfg->GetRoomId(), dfg->GetUserId(), slot);
    const int reason = record.GetInt("reasonid");
    CLogger::GetInstance()->Log(LogLevel::Error,
                                "[VIDEO_TRACE] event=BUSINESS_KICK_PARSED roomid:%d self_userid:%d source_userid:%d "
                                "target_userid:%d reason:%d",
                                record.GetInt("vcbid"), dfg->GetUserId(), record.GetInt("srcid"),
                                record.GetInt("toid"), reason);
    // Reason 4 alone leads back to the hall; other reasons are just logged.
    if (reason == 4)
        BackToHall();
}

// This event is a bare signal: the slot is ignored and no record is taken.
void MainWindow::OnSkinChanged(int)
{
    UpdateSkin();
}

void MainWindow::OnSiege(int slot)
{
    MsgData record;
    if (!TakeFromRing(slot, &record))
        return;
    // The record is taken even when there is no siegeRoll to show it, so its slot is not left
    // occupied.
    if (siegeRoll)
        siegeRoll->SetSiege(record);
}

void MainWindow::OnRelogin(int slot)
{
    MsgData record;
    TakeFromRing(slot, &record); // the record itself is not needed; free the slot
    ShellBox::Show(ShellBox::Kind::Information, this, GetText(QStringLiteral("tip")),
                   QStringLiteral("你已被请出房间，请重新登录"));
    // What the rooms have open ends with them, so that the loops under this
    // one unwind and the new login comes at once.
    CloseOtherRooms(0);
    // close() delivers the close event before it returns, so both flags have to be set ahead of
    // it.
    allowClose = true;
    relogin = true;
    close();
}
