/*
 * Runs the main window: the hall is page 0 of pageStack and the open room page 1. EnterRoom looks
 * the room up, starts its connection and marks the entry as joining; the room's window belongs to
 * the later join reply. Title bar clicks arrive by name in OnButtonClicked. The exit dialog
 * reports to closeRoom, which returns to the hall or sets allowClose, the flag that lets
 * closeEvent really close. EnterRoom, BackToHall and the destructor share CloseOtherRooms, so
 * rooms are taken down in one fixed order.
 */
#include "shell/mainwindow.h"

#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "room/twndroom.h"
#include "shell/dialog_exit.h"
#include "shell/dialog_skin.h"
#include "shell/shellbox.h"
#include "shell/uisiegeroll.h"
#include "ui/dialog_web.h"
#include "ui/nestedloop.h"
#include "ui/toastwidget.h"
#include "ui/uibutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QUrl>

namespace {

// Encodes reserved characters too, so a value stays within its path segment or query field: "a/b"
// becomes "a%2Fb". The result is plain ASCII, which makes the Latin-1 step lossless.
QString Encoded(const std::string& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : UIMainHall(parent)
{
    allowClose = false;
    relogin = false;
    // Sizes the app context's event ring to 100 slots and makes this window
    // the receiver of PostToMain and of the skin dialog.
    TDataWork::GetInstance()->SetMainReceiver(this);
    setWindowTitle(GetConfig(QStringLiteral("system_name")));
    LoadRollRecord();
}

MainWindow::~MainWindow()
{
    // Cleared before the rooms close, so the app context no longer holds this window as its
    // receiver while it is being taken apart.
    TDataWork::GetInstance()->SetMainReceiver(nullptr);
    CloseOtherRooms(0);
}

// A missing file is passed over silently and a short one is logged; in both cases the roll record
// is left as it was. Of a longer file only the first record is read.
void MainWindow::LoadRollRecord()
{
    QFile file(TDataWork::GetSystemPath() + QStringLiteral("/roll.mbb"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray record = file.read(TDataWork::kRollRecordSize);
    if (record.size() < TDataWork::kRollRecordSize) {
        CLogger::GetInstance()->LogInfo("roll.mbb holds %d bytes, fewer than one record", int(record.size()));
        return;
    }
    TDataWork::GetInstance()->SetRollRecord(record.constData());
}

// ---------------------------------------------------------------- rooms

void MainWindow::EnterRoom(int roomId)
{
    TDataWork* dfg = TDataWork::GetInstance();
#ifdef OSTRA_RELEASE
    dfg->SetServerIndex(0);
#endif
    // A second page means that a room is already shown. Choosing the same room again just brings
    // it to the front, with no question and no new connection; another room needs the user's
    // consent to leave this one.
    if (pageStack->count() > 1) {
        auto* open = qobject_cast<TUIRoom*>(pageStack->widget(1));
        if (open && open->RoomId() == roomId) {
            ShowPage(1);
            return;
        }
        if (ShellBox::Show(ShellBox::Kind::Question, this, GetText(QStringLiteral("tip")),
                           GetText(QStringLiteral("confirm_exit_room"))) != QMessageBox::Yes)
            return;
    }
    std::string host;
    int ignoredPort = 0;
    dfg->GetChatHost(&host, &ignoredPort);
    CloseOtherRooms(roomId);

    RoomInfo room;
    // The id is the search key; the lookup supplies the port and address used below.
    room.roomid = roomId;
    if (!dfg->GetRoomInfo(room)) {
        ToastWidget::ShowToast(GetText(QStringLiteral("not_found_room")).arg(roomId), 2500);
        CLogger::GetInstance()->Log(LogLevel::Error, "not found roominfo:%d (rooms size:%d)", roomId,
                                    dfg->RoomCount());
        return;
    }
    const int port = room.port;
#ifdef OSTRA_RELEASE
    // Release builds connect to the room's own address, other builds to the host from GetChatHost.
    // The port is the room's in both.
    host = room.address;
#endif
    currentRoomId = QString::number(roomId);
    // CloseOtherRooms spared an entry with this id, so its connection may still exist and is
    // started again rather than built anew.
    auto it = rooms.find(roomId);
    if (it != rooms.end()) {
        RoomEntry& entry = it->second;
        entry.state = kJoining;
        if (entry.window)
            entry.window->show();
        // Set before Start: the connection may have been handed to the room's window, and the
        // events of the new join have to come here.
        entry.connection->SetReceiver(this);
        entry.connection->Start(host, port, roomId);
    } else {
        RoomEntry& entry = rooms[roomId];
        entry.connection.reset(new WorkHandler(this, 1));
        entry.state = kJoining;
        entry.connection->Start(host, port, roomId);
    }
    ShowPage(1);
}

// Closes each room except the one with id keep. Callers pass 0 to close them all, which relies on
// no room having that id.
void MainWindow::CloseOtherRooms(int keep)
{
    for (auto it = rooms.begin(); it != rooms.end();) {
        if (it->first == keep) {
            ++it;
            continue;
        }
        RoomEntry& entry = it->second;
        // The window lets go of the connection first (ExitRoom), so an event
        // still queued for it is dropped; then the connection stops its
        // threads, after which nothing can post; the window goes last, later,
        // as it may be inside one of its own handlers or nested loops.
        if (TWndRoom* window = entry.window.data()) {
            window->ExitRoom();
            pageStack->removeWidget(window);
            window->hide();
            window->DeleteInTurns();
        }
        // A window still being prepared has not been entered, so it goes without ExitRoom.
        if (entry.prepared)
            entry.prepared->DeleteInTurns();
        if (entry.connection) {
            entry.connection->SetReceiver(nullptr);
            entry.connection.reset();
        }
        // erase returns the following entry; advancing the erased iterator would be undefined.
        it = rooms.erase(it);
    }
}

// Ends the room for good, unlike "btn_backhall", which only turns to page 0 and leaves the room
// and its connection running.
void MainWindow::BackToHall()
{
    roomHeader->hide();
    hallHeader->show();
    if (backRoomButton)
        backRoomButton->hide();
    CloseOtherRooms(0);
    ShowPage(0);
    setWindowTitle(GetConfig(QStringLiteral("system_name")));
}

void MainWindow::ShowExitDialog()
{
    // The first argument is 1 while a room page is shown and 0 in the hall. The dialog can live on
    // the stack because exec returns only once it is finished.
    dialog_exit dialog(CurrentPageIndex() > 0 ? 1 : 0, nullptr);
    connect(&dialog, &dialog_exit::button_click, this, &MainWindow::closeRoom);
    dialog.exec();
}

void MainWindow::closeRoom(QString name)
{
    CLogger::GetInstance()->Log(LogLevel::Info, "[VIDEO_TRACE] event=ROOM_MENU_ACTION roomid:%d userid:%d action:%s",
                                TDataWork::GetInstance()->GetRoomId(), TDataWork::GetInstance()->GetUserId(),
                                name.toUtf8().constData());
    if (name == QLatin1String("exit_room")) {
        BackToHall();
    } else if (name == QLatin1String("exit_system")) {
        // Must be set before close(), or closeEvent would merely hide the window.
        allowClose = true;
        close();
    }
}

// ---------------------------------------------------------------- title bar

void MainWindow::OnButtonClicked(QObject* sender, QString name)
{
    if (name == QLatin1String("btn_skin")) {
        (new dialog_skin(nullptr))->show();
    } else if (name == QLatin1String("btn_max")) {
        ToggleMaximized();
    } else if (name == QLatin1String("btn_min")) {
        showMinimized();
    } else if (name == QLatin1String("btn_close")) {
        ShowExitDialog();
    } else if (name == QLatin1String("btn_more")) {
        ShowMoreMenu(sender);
    } else if (name == QLatin1String("btn_ranking")) {
        OpenRanking();
    } else if (name == QLatin1String("btn_recharge1") || name == QLatin1String("btn_recharge2")) {
        OpenRecharge();
    } else if (name == QLatin1String("btn_profile")) {
        OpenProfile();
    } else if (name == QLatin1String("btn_mall")) {
        OpenMall();
    } else if (name == QLatin1String("btn_backroom")) {
        ShowPage(1);
    } else if (name == QLatin1String("btn_backhall")) {
        // The room stays open behind the hall, so the button that leads back to it appears.
        if (backRoomButton)
            backRoomButton->show();
        ShowPage(0);
    } else if (name == QLatin1String("btn_admin")) {
        // On the hall page the cast gives null and the click does nothing.
        if (auto* room = qobject_cast<TUIRoom*>(pageStack->currentWidget()))
            room->OpenRoomManager();
    } else {
        UIMainHall::OnButtonClicked(sender, name);
    }
}

void MainWindow::ShowMoreMenu(QObject* sender)
{
    auto* button = qobject_cast<QWidget*>(sender);
    auto* menu = new QMenu(button ? button : this);
    menu->setObjectName(QStringLiteral("main_menu"));
    // popup returns at once, so the menu has to outlive this method and free itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The entries have no action yet.
    for (const TextPair& entry : TDataWork::GetInstance()->GetTextGroup(QStringLiteral("mainwindow_menu"))) {
        QAction* action = menu->addAction(entry.second);
        action->setObjectName(entry.first);
    }
    const QPoint corner = button ? button->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    // Opens 64 pixels below the button's top left corner: a button at (900, 10) gets its menu at
    // (900, 74).
    menu->popup(corner + QPoint(0, 64));
}

// page is a reference to one of the four page members, so the first call creates the dialog and
// stores it there, and later calls reuse it. The title is therefore read only once. The window
// owns the dialog as its parent.
dialog_web* MainWindow::Page(dialog_web*& page, const char* titleKey)
{
    if (!page)
        page = new dialog_web(GetText(QString::fromLatin1(titleKey)), this);
    return page;
}

// Null for an unknown key, and also for a page that has not been opened yet.
dialog_web* MainWindow::WebPage(const QString& key) const
{
    if (key == QLatin1String("ranking"))
        return rankingPage;
    if (key == QLatin1String("recharge"))
        return rechargePage;
    if (key == QLatin1String("profile"))
        return profilePage;
    if (key == QLatin1String("mall"))
        return mallPage;
    return nullptr;
}

void MainWindow::OpenRanking()
{
    // Fetched at each opening, so the address follows the account that is current then.
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    Page(rankingPage, "ranking")->OpenUrl(GetConfig(QStringLiteral("ranking_url")) + QLatin1Char('/') +
                                          Encoded(self.uuid) + QLatin1Char('/'));
}

void MainWindow::OpenRecharge()
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    Page(rechargePage, "recharge")
        ->OpenUrl(GetConfig(QStringLiteral("recharge_url")) + QLatin1Char('/') + Encoded(self.uuid));
}

void MainWindow::OpenProfile()
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    dialog_web::FormPairs fields;
    // The password travels as a form field in the body of the post, not in the address.
    fields.append({QStringLiteral("password"), QString::fromStdString(self.mw_pwd)});
    Page(profilePage, "profile")
        ->PostUrl(GetConfig(QStringLiteral("profile_url")) + QLatin1Char('/') + Encoded(self.uuid), fields);
}

void MainWindow::OpenMall()
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    dialog_web* page = Page(mallPage, "mall");
    page->resize(610, 720);
    // The mall page takes the password in its query (dialog_web never logs a query).
    page->OpenUrl(GetConfig(QStringLiteral("mall_url")) + QLatin1Char('/') + Encoded(self.uuid) +
                  QStringLiteral("?passwd=") + Encoded(self.mw_pwd));
}

// ---------------------------------------------------------------- window

void MainWindow::onFlashWindow(bool isFlash)
{
    // Passing false only resets the flag. An alert started with duration 0 lasts until the window
    // becomes active.
    flashFlag = isFlash;
    if (isFlash)
        QApplication::alert(this, 0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (allowClose) {
        UIMainHall::closeEvent(event);
        // Accepted after the base handler, so nothing it decides can hold back an exit the user
        // has confirmed.
        event->accept();
        return;
    }
    hide();
    // Without this the hidden window would count as closed; ignoring the event keeps it and its
    // rooms alive.
    event->ignore();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is swallowed while a room is shown, so it does not reach the base handler; in the
    // hall it does.
    if (event->key() == Qt::Key_Escape && CurrentPageIndex() > 0) {
        event->accept();
        return;
    }
    UIMainHall::keyPressEvent(event);
}
