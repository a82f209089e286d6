/*
 * Runs a real MainWindow against a web server and a chat server inside the test process, and
 * checks what it shows and which rooms it holds. A typical test scripts the chat server's answer
 * to message 4, the join request, enters a room and spins the event loop until the awaited state
 * appears. Other events are posted through TDataWork. Boxes go to a hook that records them and
 * answers at once, so they do not block. A new window is made for each test, but TDataWork stays,
 * so changes there must be undone.
 */
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "hallfixture.h"
#include "room/twndroom.h"
#include "shell/mainwindow.h"
#include "shell/shellbox.h"
#include "shell/uisiegeroll.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/scrollinglabel.h"
#include "ui/uibutton.h"
#include "ui/uiselectbutton.h"

#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

// Web-engine round trips are slow on a loaded machine; wait generously.
constexpr int kGuiWaitMs = 20000;

namespace {

constexpr int kSelf = 4242;
constexpr int kRoomA = 8001;
constexpr int kRoomB = 8002;

std::string Bytes(const testresp::Payload& payload)
{
    return std::string(payload.begin(), payload.end());
}

testchat::Frame Reply(int msgid, const testresp::Payload& payload)
{
    testchat::Frame frame;
    frame.msgid = msgid;
    frame.payload = Bytes(payload);
    return frame;
}

testchat::Frame JoinAccepted(int roomid, int collect)
{
    testresp::JoinReply join;
    join.userid = kSelf;
    join.roomid = uint32_t(roomid);
    join.vcbname = "Room " + std::to_string(roomid);
    // Non-zero marks the room as a favourite; the favourite button shows it after the join.
    join.collect = collect;
    return Reply(4, testresp::JoinRoom(join));
}

struct Box {
    ShellBox::Kind kind;
    QString title;
    QString text;
};

// Captures log lines that contain a word.
class LogWatch {
public:
    explicit LogWatch(std::string word) : word_(std::move(word))
    {
        // The hook holds this object's address, so the destructor must take it down before the
        // members go.
        CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
            if (line.find(word_) != std::string::npos)
                ++hits_;
        });
    }
    ~LogWatch() { CLogger::GetInstance()->SetCaptureHook(nullptr); }
    int Hits() const { return hits_.load(); }

private:
    std::string word_;
    std::atomic<int> hits_{0};
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;
    testchat::TestChatServer chat;
    std::unique_ptr<MainWindow> window;
    QList<Box> boxes;
    // Read at the moment a question is asked, so a test sets it before the action that asks.
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    // Null when the room is not held. The pointer leads into the window's own map and must not be
    // used once the room has been closed.
    const MainWindow::RoomEntry* Entry(int roomid) const
    {
        auto it = window->Rooms().find(roomid);
        return it == window->Rooms().end() ? nullptr : &it->second;
    }
    bool Joined(int roomid) const
    {
        const MainWindow::RoomEntry* entry = Entry(roomid);
        // A room still joining has an entry too, so state and window are both checked.
        return entry && entry->state == MainWindow::kJoined && entry->window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(hallfixture::Prepare(home));
        QVERIFY(web.Listen());
        QVERIFY(chat.Start());
        hallfixture::SetChatRooms(kSelf, {kRoomA, kRoomB}, chat.Port());
        ShellBox::SetHook([this](ShellBox::Kind kind, const QString& title, const QString& text) {
            boxes.append({kind, title, text});
            return kind == ShellBox::Kind::Question ? answer : QMessageBox::Ok;
        });
    }
    void cleanupTestCase()
    {
        ShellBox::SetHook(nullptr);
        chat.Stop();
    }
    void init()
    {
        // State of the test before is cleared and the window built last, so that it starts with
        // the servers ready and the box count at zero.
        hallfixture::Serve(web);
        chat.ClearScripts();
        chat.ClearFrames();
        boxes.clear();
        answer = QMessageBox::Yes;
        window.reset(new MainWindow);
    }
    void cleanup()
    {
        window.reset();
        // Objects handed to deleteLater go now instead of during the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void reloginFromTheRing()
    {
        QVERIFY(!window->ReloginRequested());
        window->show();
        MsgData record;
        record.SetInt("reasonid", 4);
        // Posting only queues the record; the wait below runs the event loop that delivers it.
        QVERIFY(TDataWork::GetInstance()->PostToMain(MainCode::Relogin, record) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(window->ReloginRequested(), kGuiWaitMs);
        QVERIFY(window->AllowClose());
        QVERIFY(!window->isVisible());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, ShellBox::Kind::Information);
        QCOMPARE(boxes[0].title, GetText("tip"));
        QCOMPARE(boxes[0].text, QString("你已被请出房间，请重新登录"));
    }

    void siegeFromTheRing()
    {
        MsgData record;
        record.SetInt("king", 5);
        record.SetString("king_name", "K");
        record.SetInt("queen", 6);
        record.SetString("queen_name", "Q");
        record.SetString("time", "0");
        TDataWork::GetInstance()->PostToMain(MainCode::Siege, record);
        QTRY_VERIFY_WITH_TIMEOUT(window->SiegeRoll()->Line()->text().startsWith("K(5)"), kGuiWaitMs);
    }

    void rollRecord()
    {
        const QString path = TDataWork::GetSystemPath() + "/roll.mbb";
        QByteArray bytes(300, '\0');
        // Counting modulo 251 keeps the pattern from repeating every 256 bytes: byte 251 is 0
        // again, byte 256 is 5. A shifted read would show.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The window made in init was built before the file existed, so a new one is needed to
        // read it.
        window.reset(new MainWindow);
        char record[TDataWork::kRollRecordSize];
        TDataWork::GetInstance()->GetRollRecord(record);
        QCOMPARE(QByteArray(record, sizeof(record)), bytes.left(TDataWork::kRollRecordSize));

        // A short file is treated as absent: the record stays as it was.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(100, 'x'));
        file.close();
        window.reset(new MainWindow);
        // TDataWork outlives the windows, so the bytes of the first load are still there to
        // compare.
        TDataWork::GetInstance()->GetRollRecord(record);
        QCOMPARE(QByteArray(record, sizeof(record)), bytes.left(TDataWork::kRollRecordSize));
        // The file would otherwise be read by the windows of later tests.
        QFile::remove(path);
    }

    void joinAndBackToHall()
    {
        chat.SetReply(4, {JoinAccepted(kRoomA, 1)});
        window->EnterRoom(kRoomA);
        // The entry exists as soon as EnterRoom returns; its window is set when the join reply has
        // been handled.
        QVERIFY(Entry(kRoomA));
        QTRY_VERIFY_WITH_TIMEOUT(Joined(kRoomA), kGuiWaitMs);
        const MainWindow::RoomEntry* entry = Entry(kRoomA);
        TWndRoom* room = entry->window.data();
        QCOMPARE(room->RoomId(), kRoomA);
        QCOMPARE(room->Connection(), entry->connection.get());
        QCOMPARE(entry->connection->Receiver(), static_cast<QObject*>(room));
        QCOMPARE(window->PageStack()->count(), 2);
        QCOMPARE(window->CurrentPageIndex(), 1);
        QCOMPARE(window->windowTitle(), QString::number(kRoomA));
        QVERIFY(window->SiegeRoll()->FavoriteButton()->IsSelected());
        QCOMPARE(window->CurrentRoomId(), QString::number(kRoomA));
        QCOMPARE(TDataWork::GetInstance()->GetRoomId(), kRoomA);

        // The open room again: shown, no question, no new connection.
        const int accepted = chat.AcceptedCount();
        window->EnterRoom(kRoomA);
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(chat.AcceptedCount(), accepted);

        // Back to the hall keeps the room; back to the room returns to it.
        window->OnButtonClicked(nullptr, "btn_backhall");
        QCOMPARE(window->CurrentPageIndex(), 0);
        QVERIFY(!window->Button("btn_backroom")->isHidden());
        QVERIFY(Joined(kRoomA));
        window->OnButtonClicked(nullptr, "btn_backroom");
        QCOMPARE(window->CurrentPageIndex(), 1);

        // Escape on a room page is swallowed.
        window->show();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(window->isVisible());

        // A kick for another reason only logs; reason 4 closes the room.
        MsgData kick;
        kick.SetInt("reasonid", 1);
        TDataWork::GetInstance()->PostToMain(MainCode::Kicked, kick);
        // Nothing is expected to happen, so there is no condition to wait for, just time for the
        // record to arrive.
        QTest::qWait(100);
        QVERIFY(Joined(kRoomA));
        // The plain pointer dangles once the room is deleted; this one turns null and can be
        // asked.
        QPointer<TWndRoom> gone = room;
        kick.SetInt("reasonid", 4);
        TDataWork::GetInstance()->PostToMain(MainCode::Kicked, kick);
        // Closing has two steps: the room leaves the map, then its window is deleted. From here on
        // entry must not be used.
        QTRY_VERIFY_WITH_TIMEOUT(window->Rooms().empty(), kGuiWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), kGuiWaitMs);
        QCOMPARE(window->PageStack()->count(), 1);
        QCOMPARE(window->CurrentPageIndex(), 0);
        QVERIFY(!window->HallHeader()->isHidden());
        QCOMPARE(window->windowTitle(), GetConfig("system_name"));
        QCOMPARE(TDataWork::GetInstance()->GetRoomId(), 0);
    }

    // The own rename in the open room shows in the room header at once.
    void ownRenameReachesTheRoomHeader()
    {
        chat.SetReply(4, {JoinAccepted(kRoomA, 0)});
        window->EnterRoom(kRoomA);
        QTRY_VERIFY_WITH_TIMEOUT(Joined(kRoomA), kGuiWaitMs);
        // With plain text the tags of the new name show as typed instead of making it bold.
        QCOMPARE(window->NicknameLabel()->textFormat(), Qt::PlainText);
        const QString before = window->NicknameLabel()->text();
        // The id in message 34 decides: kSelf changes the label, kSelf + 1 does not.
        chat.SendFrame(34, Bytes(testresp::Nickname(kSelf, "<b>Renamed</b>")));
        QTRY_COMPARE_WITH_TIMEOUT(window->NicknameLabel()->text(), QStringLiteral("<b>Renamed</b>"), kGuiWaitMs);
        // Another member's rename leaves it alone.
        chat.SendFrame(34, Bytes(testresp::Nickname(kSelf + 1, "Other")));
        QTest::qWait(200);
        QCOMPARE(window->NicknameLabel()->text(), QStringLiteral("<b>Renamed</b>"));
        // The rename also went into the shared member data, which outlives this window, so the old
        // name is put back.
        TDataWork::GetInstance()->ModifySelf([&before](tagMemberInfo& self) { self.nickname = before.toStdString(); });
    }

    void joinRefused()
    {
        // A refusal comes as message 30 with a result code, and the code picks the text: 2003
        // gives result_code_2003.
        chat.SetReply(4, {Reply(30, testresp::JoinRoomFail(kRoomA, kSelf, 2003))});
        window->EnterRoom(kRoomA);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, kGuiWaitMs);
        QCOMPARE(boxes[0].kind, ShellBox::Kind::Critical);
        QCOMPARE(boxes[0].title, GetText("msgbox_title_tips"));
        QCOMPARE(boxes[0].text, GetText("result_code_2003"));
        QVERIFY(!GetText("result_code_2003").isEmpty());
        // The entry stays in the joining state after a refusal, so entering again can retry.
        QCOMPARE(Entry(kRoomA)->state, int(MainWindow::kJoining));
        QVERIFY(!Entry(kRoomA)->window);
    }

    void windowBuiltWhileTheJoinIsAnswered()
    {
        // Refused: the window built meanwhile waits, hidden, for the next try.
        chat.SetReply(4, {Reply(30, testresp::JoinRoomFail(kRoomA, kSelf, 2003))});
        window->EnterRoom(kRoomA);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, kGuiWaitMs);
        // The window is kept in prepared, apart from window, until a join is accepted; it is no
        // page of the stack yet.
        QPointer<TWndRoom> prepared = Entry(kRoomA)->prepared;
        QVERIFY(prepared);
        QVERIFY(!prepared->isVisible());
        QVERIFY(!Entry(kRoomA)->window);
        QCOMPARE(window->PageStack()->count(), 1);
        // Accepted: that window is the room's, entered and shown.
        chat.SetReply(4, {JoinAccepted(kRoomA, 0)});
        window->EnterRoom(kRoomA);
        QTRY_VERIFY_WITH_TIMEOUT(Joined(kRoomA), kGuiWaitMs);
        QCOMPARE(Entry(kRoomA)->window.data(), prepared.data());
        QVERIFY(!Entry(kRoomA)->prepared);
        QCOMPARE(prepared->RoomId(), kRoomA);
        QCOMPARE(window->PageStack()->count(), 2);
        QCOMPARE(window->CurrentPageIndex(), 1);
    }

    void unknownRoomOpensNothing()
    {
        window->EnterRoom(999999);
        QVERIFY(window->Rooms().empty());
    }

    void anotherRoomAsksFirst()
    {
        chat.SetReply(4, {JoinAccepted(kRoomA, 0)});
        window->EnterRoom(kRoomA);
        QTRY_VERIFY_WITH_TIMEOUT(Joined(kRoomA), kGuiWaitMs);
        QVERIFY(!window->SiegeRoll()->FavoriteButton()->IsSelected());
        QPointer<TWndRoom> first = Entry(kRoomA)->window;

        answer = QMessageBox::No;
        window->EnterRoom(kRoomB);
        // Asked and refused within the call: the old room stays and the new one gets no entry.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, GetText("confirm_exit_room"));
        QVERIFY(Joined(kRoomA));
        QVERIFY(!Entry(kRoomB));

        answer = QMessageBox::Yes;
        chat.SetReply(4, {JoinAccepted(kRoomB, 0)});
        window->EnterRoom(kRoomB);
        // The old entry is gone when the call returns, but its window is deleted later, hence the
        // wait on first below.
        QVERIFY(!Entry(kRoomA));
        QTRY_VERIFY_WITH_TIMEOUT(Joined(kRoomB), kGuiWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kGuiWaitMs);
        QCOMPARE(window->PageStack()->count(), 2);
        QCOMPARE(Entry(kRoomB)->window->RoomId(), kRoomB);
    }

    void joinReplyForAnotherRoomIsIgnored()
    {
        chat.SetReply(4, {JoinAccepted(kRoomB, 0)});
        window->EnterRoom(kRoomA);
        // First the request must have reached the server; then the fixed wait gives the wrong
        // reply time to come and be ignored.
        QTRY_VERIFY_WITH_TIMEOUT(chat.FramesOf(4).size() >= 1, kGuiWaitMs);
        QTest::qWait(300);
        QCOMPARE(Entry(kRoomA)->state, int(MainWindow::kJoining));
        QVERIFY(!Entry(kRoomA)->window);
    }

    void kickBeforeTheJoinReply()
    {
        // The server lists the user, then removes it with reason 4, before any
        // join reply: the record comes from the room connection's own store.
        testresp::WireUser self;
        self.userid = kSelf;
        self.nickname = "me";
        chat.SetReply(4, {Reply(7, testresp::MemberList(1, 0, {self})),
                          Reply(8, testresp::KickOrExit(kRoomA, kSelf, 1, 4))});
        window->EnterRoom(kRoomA);
        QTRY_VERIFY_WITH_TIMEOUT(window->Rooms().empty(), kGuiWaitMs);
        // Kicked before the join was answered, the window asks for a new login as well as dropping
        // the entry.
        QTRY_VERIFY_WITH_TIMEOUT(window->ReloginRequested(), kGuiWaitMs);
    }

    void eventOfAConnectionNoLongerHeld()
    {
        LogWatch dropped("is not a held room connection");
        // A connection the window never held (or has let go of) posts a join reply.
        WorkHandler stray(window.get(), 1);
        MsgData record;
        record.SetInt("roomid", kRoomA);
        // The record looks like an accepted join for a known room; what counts is the sender,
        // which no entry holds.
        stray.PostResponse(4, record);
        QTRY_COMPARE_WITH_TIMEOUT(dropped.Hits(), 1, kGuiWaitMs);
        QVERIFY(window->Rooms().empty());
        QCOMPARE(window->PageStack()->count(), 1);
    }

    void roomWindowDropsEventsOfItsFreedConnection()
    {
        LogWatch dropped("room event code:7");
        TWndRoom room;
        auto connection = std::make_unique<WorkHandler>(&room, 1);
        room.EnterRoom(kRoomA, connection.get());
        MsgData record;
        record.SetInt("roomid", kRoomA);
        connection->PostResponse(7, record); // queued, not yet delivered
        // The order matters: the room lets go of the connection, the receiver is cleared and the
        // connection freed, all before the event loop runs. The queued event thus arrives after
        // its sender is gone, and the room must drop it without touching that connection.
        room.ExitRoom();
        QVERIFY(!room.Connection());
        connection->SetReceiver(nullptr);
        connection.reset();
        QTRY_COMPARE_WITH_TIMEOUT(dropped.Hits(), 1, kGuiWaitMs);
        QCOMPARE(TDataWork::GetInstance()->GetRoomId(), 0);
    }

    void closingOnlyHidesUnlessLeaving()
    {
        window->show();
        // close() returns false as the window refuses the close event, yet hides.
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(!window->AllowClose());
        window->show();
        window->closeRoom("switch_room"); // only logged
        QVERIFY(window->isVisible());
        // This argument does leave the program: closing is allowed from here on, with no new login
        // asked for.
        window->closeRoom("exit_system");
        QVERIFY(window->AllowClose());
        QVERIFY(!window->isVisible());
        QVERIFY(!window->ReloginRequested());
    }

    void flashAndMenu()
    {
        window->onFlashWindow(true);
        QVERIFY(window->FlashFlag());
        window->onFlashWindow(false);
        QVERIFY(!window->FlashFlag());

        window->show();
        UIButton* more = window->Button("btn_more");
        window->OnButtonClicked(more, "btn_more");
        // The menu is a child of its button, found by object name; the click returns with the menu
        // still there, so its entries can be read here.
        auto* menu = more->findChild<QMenu*>("main_menu");
        QVERIFY(menu);
        QStringList names;
        for (QAction* action : menu->actions())
            names << action->objectName();
        QCOMPARE(names, QStringList({"main_menu_mzsm", "main_menu_gfwz", "main_menu_fankui", "main_menu_about"}));
        QCOMPARE(menu->actions().at(0)->text(), QString("免责声明"));
        menu->close();
        // The skin button does nothing yet.
        window->OnButtonClicked(window->Button("btn_skin"), "btn_skin");
        QVERIFY(QApplication::topLevelWidgets().contains(window.get()));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
