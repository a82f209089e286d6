// Closing a room whatever the user has open in it: the server sends the user
// back to the hall (a kick with reason 4) while a modal dialog, message box,
// file dialog or menu of the room runs its own event loop, whoever started it:
// the room, Qt or a server page's script. The hall shows at once and the room
// ends what it had open; the room window lives until that loop has ended,
// nothing of it runs meanwhile, and then it goes; the room can be entered
// again.

#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "hallfixture.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "room/dialog_exchange.h"
#include "room/redpacketdialogs.h"
#include "room/roomhooks.h"
#include "room/tdialog_message.h"
#include "room/twndroom.h"
#include "roomfeatures/dialog_group_gift.h"
#include "roomfeatures/dialog_redpacket.h"
#include "roomfeatures/roommgrcall.h"
#include "roomfeatures/tuimember.h"
#include "shell/dialog_setting.h"
#include "shell/mainwindow.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include "ui/dialog_web.h"
#include "ui/toastwidget.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QDialog>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QWebEngineView>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

// Web-engine round trips are slow on a loaded machine; wait generously.
constexpr int kGuiWaitMs = 20000;
// The first entry also starts the web engine's renderers for the room's
// pages, which on a loaded machine can take most of a minute.
constexpr int kEnterWaitMs = 60000;

namespace {

constexpr int kSelf = 4242;
constexpr int kRoom = 8001;
const std::string kBase = "rtmp://127.0.0.1:1935/live/";

testchat::Frame Reply(int msgid, const testresp::Payload& payload)
{
    testchat::Frame frame;
    frame.msgid = msgid;
    frame.payload = std::string(payload.begin(), payload.end());
    return frame;
}

std::vector<testchat::Frame> JoinScript()
{
    testresp::JoinReply join;
    join.userid = kSelf;
    join.roomid = uint32_t(kRoom);
    join.vcbname = "Room";
    testresp::WireUser self;
    self.userid = kSelf;
    self.nickname = "me";
    return {Reply(4, testresp::JoinRoom(join)), Reply(7, testresp::MemberList(1, 0, {self}))};
}

void StoreToken()
{
    const auto payload = testresp::ZegoToken(kSelf, 1234, 3600, "v1.1234.100.9999999999.0123456789abcdef", kBase, kBase);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

// The server sends the user back to the hall (a kick with reason 4).
int& KicksPosted()
{
    static int kicks = 0;
    return kicks;
}

void PostKick()
{
    MsgData kick;
    kick.SetInt("reasonid", 4);
    TDataWork::GetInstance()->PostToMain(MainCode::Kicked, kick);
    ++KicksPosted();
}

// The loop now open: a menu before a modal window.
QWidget* OpenLoop()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

// The pages of the test's web server whose scripts open a loop of the web engine.
QString& PageBase()
{
    static QString base;
    return base;
}

const QByteArray kAlertPage = "<html><body><script>alert('over the room');</script></body></html>";
const QByteArray kConfirmPage = "<html><body><script>confirm('over the room?');</script></body></html>";
const QByteArray kPromptPage = "<html><body><script>prompt('over the room?', 'answer');</script></body></html>";
// The chooser opens on a click only: the field covers the whole page.
const QByteArray kChooserPage = "<html><body style='margin:0'><input type='file' "
                                "style='position:fixed;left:0;top:0;width:100%;height:100%'></body></html>";

// Opens a server page in the room's ranking window and, once it has loaded,
// clicks it when asked; then waits until a loop opened over it has ended.
void OpenServerPage(TWndRoom* room, const QString& path, bool click)
{
    const int kicks = KicksPosted();
    room->OpenToolPage(QStringLiteral("btn_chat_rank"));
    dialog_web* page = room->ToolPage(QStringLiteral("btn_chat_rank"));
    if (!page)
        return;
    QSignalSpy loaded(page->Page(), &QWebEnginePage::loadFinished);
    page->OpenUrl(PageBase() + path);
    if (click) {
        if (!loaded.wait(kGuiWaitMs) || !QTest::qWaitForWindowExposed(page))
            return;
        QWidget* target = page->View()->focusProxy() ? page->View()->focusProxy() : page->View();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    (void)QTest::qWaitFor([kicks] { return KicksPosted() > kicks && !OpenLoop(); }, kGuiWaitMs);
}

// The ways the room, its dialogs and its pages open a nested loop.
using Opener = std::function<void(TWndRoom*)>;

const std::vector<Opener>& Openers()
{
    static const std::vector<Opener> openers = {
        [](TWndRoom* room) { room->OnButtonClicked(nullptr, "btn_font_color"); },
        [](TWndRoom* room) {
            room->ShowMessageDialog(1);
            room->MessageDialog()->OnButtonClicked(nullptr, "btn_font_color");
        },
        [](TWndRoom* room) {
            for (QWebEngineView* view : room->findChildren<QWebEngineView*>()) {
                if (view->contextMenuPolicy() == Qt::CustomContextMenu) {
                    emit view->customContextMenuRequested(QPoint(5, 5));
                    return;
                }
            }
        },
        [](TWndRoom* room) {
            auto* table = room->MemberPanel()->findChild<QTableView*>();
            if (table && QTest::qWaitFor([table] { return table->model() && table->model()->rowCount() > 0; },
                                         kGuiWaitMs))
                room->MemberPanel()->ShowMemberMenu(table->visualRect(table->model()->index(0, 0)).center());
        },
        [](TWndRoom* room) {
            room->Request_TradeGift(kSelf, 1000, 1);
            if (room->GroupGiftDialog())
                room->GroupGiftDialog()->OnButtonClicked(nullptr, "btn_commit");
        },
        [](TWndRoom* room) {
            room->ShowRedPacketSender();
            room->RedPackets()->Sender()->inform("text");
        },
        [](TWndRoom* room) {
            room->ShowExchange();
            room->RedPackets()->Exchange()->refuse("tip");
        },
        [](TWndRoom* room) { RoomMgrUi::ShowBox(RoomMgrUi::BoxKind::Information, room, "title", "text"); },
        [](TWndRoom* room) { RoomMgrUi::ChooseImage(room); },
        [](TWndRoom* room) {
            RoomHooks::OpenSettings(room);
            if (auto* settings = room->findChild<dialog_setting*>())
                settings->OnButtonClicked(nullptr, "btn_avatar");
        },
        // A loop that nobody marks.
        [](TWndRoom* room) {
            QDialog dialog(room);
            dialog.exec();
        },
        [](TWndRoom* room) { OpenServerPage(room, QStringLiteral("/page/alert"), false); },
        [](TWndRoom* room) { OpenServerPage(room, QStringLiteral("/page/confirm"), false); },
        [](TWndRoom* room) { OpenServerPage(room, QStringLiteral("/page/prompt"), false); },
        [](TWndRoom* room) { OpenServerPage(room, QStringLiteral("/page/chooser"), true); },
    };
    return openers;
}

// A stream played in the room, as an open video plays it.
bool PlayInRoom()
{
    std::string id;
    return CAVZego::GetInstance()->pullStream(kRoom, 77, nullptr, nullptr, nullptr, nullptr, id, 2) == 0;
}

// The media engine holds nothing of the room: no login, no stream, no camera.
bool RoomMediaGone()
{
    CAVZego* media = CAVZego::GetInstance();
    for (const StreamRecord& stream : media->ActiveStreams())
        if (stream.roomid == kRoom)
            return false;
    return media->GetRoomAuthState(kRoom) != int(CAVZego::Authenticated) && !media->PreviewRunning();
}

bool TimersStopped(const QObject* room)
{
    for (const QTimer* timer : room->findChildren<QTimer*>())
        if (timer->isActive())
            return false;
    return true;
}

// Calls `hidden` when the widget it filters is hidden.
class HideWatch : public QObject {
public:
    explicit HideWatch(std::function<void()> hidden) : hidden(std::move(hidden)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType() && hidden)
            std::exchange(hidden, nullptr)();
        return false;
    }

private:
    std::function<void()> hidden;
};

} // namespace

class TestMainWindowRoomClose : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;
    testchat::TestChatServer chat;
    FakeZegoEngine fake;
    std::unique_ptr<MainWindow> window;

    // The room window once joined and its pages loaded (the open one when
    // the room is open already).
    TWndRoom* Enter()
    {
        chat.SetReply(4, JoinScript());
        window->EnterRoom(kRoom);
        TWndRoom* room = nullptr;
        const bool joined = QTest::qWaitFor([&] {
            auto it = window->Rooms().find(kRoom);
            room = it == window->Rooms().end() ? nullptr : it->second.window.data();
            return room && room->PagesLoaded();
        }, kEnterWaitMs);
        if (joined)
            fake.RoomState(kRoom, 1); // the media room is logged in
        return joined ? room : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(hallfixture::Prepare(home));
        QVERIFY(web.Listen());
        QVERIFY(chat.Start());
        hallfixture::SetChatRooms(kSelf, {kRoom}, chat.Port());
        InstallSettingsHooks();
        // The settings dialog loads the profile as it opens.
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{}}");
        SetSettingsWebBase(web.BaseUrl());
        PageBase() = web.BaseUrl();
        CAVZego::GetInstance()->SetEngineApi(&fake);
        StoreToken();
        DeliverZegoToken(kRoom);
        QVERIFY(CAVZego::GetInstance()->IsInitialised());
    }
    void cleanupTestCase()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        chat.Stop();
    }
    // One main window for all: the room entered again at the end of a case
    // is the room of the next one.
    void init()
    {
        chat.ClearScripts();
        if (window)
            return;
        hallfixture::Serve(web);
        web.SetFile("/page/alert", kAlertPage, "text/html");
        web.SetFile("/page/confirm", kConfirmPage, "text/html");
        web.SetFile("/page/prompt", kPromptPage, "text/html");
        web.SetFile("/page/chooser", kChooserPage, "text/html");
        window.reset(new MainWindow);
        window->resize(1400, 900);
        window->show();
    }

    void kickedWhileALoopIsOpen_data()
    {
        QTest::addColumn<int>("opener");
        const char* const names[] = {"chat input colour", "composer colour", "chat pane menu", "member menu",
                                     "group gift confirmation", "red packet message", "exchange message",
                                     "room manager box", "room manager picture chooser", "settings avatar chooser",
                                     "unmarked dialog", "server page alert", "server page confirm",
                                     "server page prompt", "server page file chooser"};
        QCOMPARE(int(std::size(names)), int(Openers().size()));
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }
    void kickedWhileALoopIsOpen()
    {
        QFETCH(int, opener);
        TWndRoom* entered = Enter();
        QVERIFY(entered);
        const QPointer<TWndRoom> room = entered;
        QCOMPARE(CAVZego::GetInstance()->GetRoomAuthState(kRoom), int(CAVZego::Authenticated));
        QVERIFY(PlayInRoom());

        // What the closed room looks like as its loop ends, and whether a
        // loop still ran when the window went.
        bool hallInLoop = false;
        bool timersStopped = false;
        bool mediaLeft = false;
        int levelAtDeletion = -1;
        QObject scope; // the connection ends with this case
        connect(entered, &QObject::destroyed, &scope,
                [&] { levelAtDeletion = QThread::currentThread()->loopLevel(); });
        HideWatch atLoopEnd([&] {
            hallInLoop = QThread::currentThread()->loopLevel() > 0 && window->CurrentPageIndex() == 0 &&
                         !window->HallHeader()->isHidden();
            timersStopped = room && TimersStopped(room);
            mediaLeft = RoomMediaGone() && fake.Count(QStringLiteral("StopPlaying %1_77_2").arg(kRoom)) == 1;
        });

        // The kick once a loop is up. The room ends the loop as it closes; one
        // left open is counted and, once the room has had every chance to go
        // under it, closed here.
        bool kicked = false;
        QPointer<QWidget> loop;
        bool loopLeftOpen = false;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (!kicked) {
                loop = OpenLoop();
                if (loop) {
                    loop->installEventFilter(&atLoopEnd);
                    PostKick();
                    kicked = true;
                }
                return;
            }
            if (!window->Rooms().empty())
                return;
            watcher.stop();
            if (loop && loop->isVisible()) {
                loopLeftOpen = true;
                (void)QTest::qWaitFor([&] { return room.isNull(); }, kGuiWaitMs);
                if (loop)
                    loop->close();
            }
        });
        fake.journal.clear();
        watcher.start();
        Openers()[opener](entered);
        watcher.stop();

        QVERIFY2(kicked, "no nested loop opened");
        QVERIFY(hallInLoop);
        QVERIFY(timersStopped);
        QVERIFY(mediaLeft);
        QVERIFY2(!loopLeftOpen, "the closed room left its loop open");
        // Nothing of the room is left on the screen.
        for (QWidget* shown : QApplication::topLevelWidgets())
            QVERIFY2(!shown->isVisible() || shown == window.get() || qobject_cast<ToastWidget*>(shown),
                     qPrintable(QStringLiteral("still shown: ") + shown->metaObject()->className()));
        QTRY_VERIFY_WITH_TIMEOUT(room.isNull(), kGuiWaitMs);
        QVERIFY2(levelAtDeletion == 0, "the room window was deleted under a loop");
        QCOMPARE(window->CurrentPageIndex(), 0);
        QVERIFY(!window->HallHeader()->isHidden());

        // The same room again.
        QVERIFY(Enter());
        QCOMPARE(window->CurrentPageIndex(), 1);
    }

    // The same room entered again while the kicked window still waits for
    // its loop: the old window, deleted after, leaves the new room's media be.
    void reenteredWhileTheOldWindowWaits()
    {
        TWndRoom* entered = Enter();
        QVERIFY(entered);
        const QPointer<TWndRoom> old = entered;
        TWndRoom* again = nullptr;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QWidget* loop = OpenLoop();
            if (!loop)
                return;
            watcher.stop();
            PostKick();
            QTest::qWaitFor([&] { return window->Rooms().empty(); }, kGuiWaitMs);
            again = Enter();
            loop->close();
        });
        watcher.start();
        RoomMgrUi::ShowBox(RoomMgrUi::BoxKind::Information, entered, "title", "text");
        watcher.stop();
        QVERIFY(again);
        QVERIFY(again != old.data());
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), kGuiWaitMs);
        QCOMPARE(CAVZego::GetInstance()->GetRoomAuthState(kRoom), int(CAVZego::Authenticated));
        QCOMPARE(window->CurrentPageIndex(), 1);
    }

    void closedRoomLeavesNothingRunning_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left") << "left";
        QTest::newRow("kicked") << "kicked";
        QTest::newRow("join refused") << "refused";
    }
    void closedRoomLeavesNothingRunning()
    {
        QFETCH(QString, how);
        fake.journal.clear();
        if (how == "refused") {
            window->closeRoom("exit_room"); // the room of the case before
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            int boxes = 0;
            ShellBox::SetHook([&](ShellBox::Kind, const QString&, const QString&) {
                ++boxes;
                return QMessageBox::Ok;
            });
            chat.SetReply(4, {Reply(30, testresp::JoinRoomFail(kRoom, kSelf, 2003))});
            window->EnterRoom(kRoom);
            QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, kGuiWaitMs);
            ShellBox::SetHook(nullptr);
            QVERIFY(RoomMediaGone());
            QCOMPARE(fake.Count("LoginRoom"), 0);
            QCOMPARE(fake.Count("StartP"), 0); // no preview, publish or play
            return;
        }
        TWndRoom* entered = Enter();
        QVERIFY(entered);
        const QPointer<TWndRoom> room = entered;
        QVERIFY(PlayInRoom());
        QVERIFY(!RoomMediaGone());
        if (how == "left") {
            window->closeRoom("exit_room");
        } else {
            PostKick();
            QTRY_VERIFY_WITH_TIMEOUT(window->Rooms().empty(), kGuiWaitMs);
        }
        // Right away, before the window is gone.
        QVERIFY(window->Rooms().empty());
        QVERIFY(RoomMediaGone());
        QCOMPARE(fake.Count(QStringLiteral("StopPlaying %1_77_2").arg(kRoom)), 1);
        QVERIFY(!room || TimersStopped(room));
        QTRY_VERIFY_WITH_TIMEOUT(room.isNull(), kGuiWaitMs);
        QCOMPARE(window->CurrentPageIndex(), 0);
    }

    // The server demands a new login while a box of the room is open: once
    // the user has answered, nothing of the room is left and the program's
    // last window has closed, so that the new login comes at once.
    void reloginOverARoomBox()
    {
        TWndRoom* entered = Enter();
        QVERIFY(entered);
        int answered = 0;
        ShellBox::SetHook([&](ShellBox::Kind, const QString&, const QString&) {
            ++answered;
            return QMessageBox::Ok;
        });
        bool posted = false;
        bool loopLeftOpen = false;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QWidget* loop = OpenLoop();
            if (!posted) {
                if (loop) {
                    TDataWork::GetInstance()->PostToMain(MainCode::Relogin, MsgData());
                    posted = true;
                }
                return;
            }
            if (answered == 0)
                return;
            watcher.stop();
            if (loop) {
                loopLeftOpen = true;
                loop->close();
            }
        });
        watcher.start();
        entered->ShowExchange();
        entered->RedPackets()->Exchange()->refuse("tip");
        watcher.stop();
        ShellBox::SetHook(nullptr);

        QVERIFY2(posted, "no nested loop opened");
        QCOMPARE(answered, 1);
        QVERIFY(window->ReloginRequested());
        QVERIFY2(!loopLeftOpen, "the room's box stayed open");
        // No window is left that keeps the application's loop from ending.
        for (QWidget* shown : QApplication::topLevelWidgets())
            QVERIFY2(!shown->isVisible() || shown->parentWidget() || !shown->testAttribute(Qt::WA_QuitOnClose),
                     qPrintable(QStringLiteral("still shown: ") + shown->metaObject()->className()));
        window.reset(); // closed for good: the next case makes a new one
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestMainWindowRoomClose)
#include "tst_mainwindow_roomclose.moc"
