// The owner's room management against the local platform server's classes on
// free ports: the room window opens the dialog only in the own room and frees
// it with itself; what the pages save is what the server then holds; and no
// password, room password or uuid reaches debug output.

#include "core/httpclient.h"
#include "roomfeatures/dialog_room_mgr.h"
#include "roomfeatures/panel_room_info.h"
#include "roomfeatures/panel_room_notice.h"
#include "roomfeatures/panel_room_setting.h"
#include "roomfeatures/roommgrcall.h"
#include "roomplatformfixture.h"
#include "ui/tfbutton.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {
// Room and owner share the number 10001, so in a journal line such as "room avatar 10001 by 10001"
// the first is the room and the second the user.
constexpr int kRoom = 10001; // owned by 10001, managed by 10005
// Distinctive texts that ordinary output would not contain by chance, so a match in a debug line
// means the value itself was printed.
const char* const kSentinel = "Sentinel-Pw-5d21aa";
const char* const kRoomSentinel = "RoomPw-77c1e0";
const char* const kUuid = "3f6c1a52-10001-4b7e-9d2a-demo0010001";

// The dialog has no parent widget and is therefore found among the top-level widgets. One that
// exists but is hidden gives null, the same as none at all.
dialog_room_mgr* OpenDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<dialog_room_mgr*>(top))
            return dialog->isVisible() ? dialog : nullptr;
    }
    return nullptr;
}

// Counts hidden dialogs too, unlike OpenDialog, so a result of 0 means that the dialog was deleted
// and not merely closed.
int Dialogs()
{
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        n += qobject_cast<dialog_room_mgr*>(top) ? 1 : 0;
    return n;
}
} // namespace

// QObject has to come first in the base list for moc. The fixture supplies what the tests use
// without declaring it here: server, journal, window and home.
class TestRoomMgrPlatform : public QObject, protected roomtest::PlatformRoomFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ownRoomOnly();
    void generalPageSavesToTheServer();
    void differingPasswordsSaveNothing();
    void noticeAndGreeting();
    void managersAndBlacklist();
    void thumbnail();

private:
    // Reads the room from the server's own store on each call, so QTRY macros can poll it until a
    // save has arrived.
    platform_demo::RoomProfile Stored() const
    {
        platform_demo::RoomProfile p;
        server->Shared().Rooms().Get(server->Demo(), kRoom, &p);
        return p;
    }

    // Filled by the hooks set in initTestCase and emptied before each test, so a test may compare
    // the whole list or its size.
    QStringList boxes;
    QStringList toasts;
    // The path the file chooser hook returns; a test sets it before it clicks the picture button.
    QString chosen;
};

void TestRoomMgrPlatform::initTestCase()
{
    // Capturing starts before the client is prepared and the server runs, so their first lines are
    // searched as well.
    roomtest::DebugLines::Start();
    QVERIFY(PrepareClient());
    TDataWork::GetInstance()->LoadTextConfig();

    // Sentinel login and room passwords.
    QJsonObject demo = DemoWithPassword(10001, kSentinel);
    // The room password goes into the demo data before the server starts with it.
    SetDemoField(demo, "rooms", "id", kRoom, "room_password", kRoomSentinel);
    QVERIFY(StartServer(demo));
    // The server picks its port when it starts, so its address can be handed to the client no
    // earlier than this.
    RoomMgrCall::SetWebBase(server->WebBaseUrl());
    // The hooks receive what would be a message box, a toast or a file dialog, so no test has to
    // wait for a user to answer one.
    RoomMgrUi::SetBoxHook([this](RoomMgrUi::BoxKind, const QString&, const QString& text) { boxes << text; });
    RoomMgrUi::SetToastHook([this](const QString& text) { toasts << text; });
    RoomMgrUi::SetFileChooser([this](QWidget*) { return chosen; });
}

void TestRoomMgrPlatform::cleanupTestCase()
{
    // The server goes down before capturing stops, so that lines printed during its shutdown are
    // included. The search has to come last, once the tests have produced their output.
    server.reset();
    roomtest::DebugLines::Stop();
    for (const QString& line : roomtest::DebugLines::All()) {
        // "new-room-pw" is the password that generalPageSavesToTheServer types in; the others are
        // in the demo data or the constants above.
        for (const char* secret : {kSentinel, kRoomSentinel, kUuid, "new-room-pw"})
            QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    }
}

void TestRoomMgrPlatform::init()
{
    boxes.clear();
    toasts.clear();
    // Logs in as the room's owner, so the sentinel password passes through the client's login
    // before each test.
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
}

void TestRoomMgrPlatform::cleanup()
{
    // The count after it holds just because closing the room deletes the dialog. ownRoomOnly also
    // calls this slot by hand to change the user, and Qt Test then runs it again for the second
    // room.
    CloseRoom();
    QCOMPARE(Dialogs(), 0); // the room's dialog went with it
}

void TestRoomMgrPlatform::ownRoomOnly()
{
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    // Without a parent Qt does not delete the dialog along with the window, so the room window has
    // to do that itself.
    QVERIFY(!dialog->parent());
    QCOMPARE(dialog->RoomId(), kRoom);
    // Opening the dialog sends two requests, one for the details and one for the preferences; the
    // name field is filled once an answer is in.
    QTRY_VERIFY(journal->Has("web GET /open/room/wnd/detail/10001 -> 200"));
    QTRY_VERIFY(journal->Has("web GET /open/room/wnd/preferences/10001 -> 200"));
    auto* name = dialog->InfoPage()->findChild<QLineEdit*>("roomNameEdit");
    QTRY_COMPARE(name->text(), QString::fromStdString(Stored().name));
    dialog->close();

    // Another member in this room opens nothing.
    cleanup();
    QVERIFY(OpenRoom(kRoom, 10002, "123456"));
    window->OpenRoomManager();
    // Gives a dialog that opens late the time to appear; checked at once, its absence would prove
    // little.
    QTest::qWait(100);
    QVERIFY(!OpenDialog());
}

void TestRoomMgrPlatform::generalPageSavesToTheServer()
{
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    auto* name = dialog->InfoPage()->findChild<QLineEdit*>("roomNameEdit");
    // Typing starts after the stored name has arrived, because the answer would otherwise
    // overwrite the new text.
    QTRY_VERIFY(!name->text().isEmpty());
    name->setText("改过的小屋");
    dialog->InfoPage()->findChild<QLineEdit*>("roomViceEdit2")->setText("10003");
    dialog->findChild<QPushButton*>("btn_commit")->click();
    // No event loop has run since the click, so the answer cannot be in yet and the dialog must
    // still be open.
    QVERIFY(dialog->isVisible()); // until the answer
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_COMPARE(boxes, QStringList{"房间信息保存成功:ok"});
    QCOMPARE(Stored().name, std::string("改过的小屋"));
    QCOMPARE(Stored().password, std::string(kRoomSentinel)); // empty edits keep it
    // The number was typed into the second box, yet the stored list is just {10003}: the other
    // boxes add no entry of their own.
    QCOMPARE(Stored().viceOwners, std::vector<int>{10003});
    QTRY_VERIFY(journal->Has("room preferences 10001 by 10001"));
    // A new password typed twice is set.
    window->OpenRoomManager();
    // The pointer from the first opening is used again, so closing the dialog must hide it and not
    // delete it.
    dialog->InfoPage()->findChild<QLineEdit*>("roomPwdEdit")->setText("new-room-pw");
    dialog->InfoPage()->findChild<QLineEdit*>("roomPwdConfirmEdit")->setText("new-room-pw");
    dialog->findChild<QPushButton*>("btn_commit")->click();
    // The first save left one box in the list, so the second one marks the end of this save and
    // the stored password can be read.
    QTRY_COMPARE(boxes.size(), 2);
    QCOMPARE(Stored().password, std::string("new-room-pw"));
}

void TestRoomMgrPlatform::differingPasswordsSaveNothing()
{
    // Counted before the click and compared afterwards, so entries already in the journal do not
    // matter.
    const size_t edits = journal->Count("room edit");
    const size_t preferences = journal->Count("room preferences 10001 by");
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    dialog->InfoPage()->findChild<QLineEdit*>("roomPwdEdit")->setText("one");
    dialog->InfoPage()->findChild<QLineEdit*>("roomPwdConfirmEdit")->setText("two");
    dialog->findChild<QPushButton*>("btn_commit")->click();
    // Compared without waiting: the two fields are checked in the client during the click, before
    // anything is sent.
    QCOMPARE(boxes, QStringList{GetText("two_pwd_not_equal")});
    QVERIFY(dialog->isVisible());
    // Leaves time for a request sent by mistake to reach the journal before the counts are
    // compared.
    QTest::qWait(200);
    QCOMPARE(journal->Count("room edit"), edits);
    QCOMPARE(journal->Count("room preferences 10001 by"), preferences);
}

void TestRoomMgrPlatform::noticeAndGreeting()
{
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    dialog->PageButton("btn_room_notice")->click();
    auto* notice = dialog->NoticePage()->TextEdit();
    // Waits for the stored notice before replacing it, so that a late answer cannot undo the edit.
    QTRY_COMPARE(notice->text(), QString::fromStdString(Stored().notice));
    notice->setText("<b>今晚</b> 八点");
    dialog->findChild<QPushButton*>("btn_commit")->click();
    // The tags have to arrive as typed, neither stripped nor escaped. The same holds for the "&"
    // in the greeting below.
    QTRY_COMPARE(Stored().notice, std::string("<b>今晚</b> 八点"));
    window->OpenRoomManager();
    dialog->PageButton("btn_room_greet")->click();
    auto* greet = dialog->GreetPage()->TextEdit();
    QTRY_COMPARE(greet->text(), QString::fromStdString(Stored().greetings));
    greet->setText("欢迎 & 再见");
    dialog->findChild<QPushButton*>("btn_commit")->click();
    QTRY_COMPARE(Stored().greetings, std::string("欢迎 & 再见"));
    QVERIFY(toasts.isEmpty());
}

void TestRoomMgrPlatform::managersAndBlacklist()
{
    // Entered straight into the server before the dialog opens, so that the blacklist page has a
    // row to load.
    server->Shared().Staff().AddBlacklist(kRoom, 20003);
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    dialog->PageButton("btn_room_setting")->click();
    panel_room_setting* page = dialog->SettingPage();
    QTRY_COMPARE(page->ManagerTable()->rowCount(), 1);
    QTRY_COMPARE(page->BlacklistTable()->rowCount(), 1);
    QCOMPARE(page->ManagerTable()->item(0, 0)->text(), QString("10005"));
    QCOMPARE(page->BlacklistTable()->item(0, 0)->text(), QString("20003"));
    // The remove button works on the selected rows, so the row is selected first.
    page->ManagerTable()->item(0, 0)->setSelected(true);
    page->ManagerRemoveButton()->click();
    QTRY_VERIFY(journal->Has("manager cancel 10005 room 10001 by 10001"));
    QVERIFY(!server->Shared().Staff().IsManager(kRoom, 10005));
    // A refused removal comes back with a toast.
    QVERIFY(server->Shared().Staff().RemoveBlacklist(kRoom, 20003));
    page->BlacklistTable()->item(0, 0)->setSelected(true);
    page->BlacklistRemoveButton()->click();
    // The row goes at the click, before the answer. When the refusal arrives it is put back, so
    // the count runs 1, 0, 1.
    QCOMPARE(page->BlacklistTable()->rowCount(), 0);
    QTRY_COMPARE(toasts.size(), 1);
    QCOMPARE(page->BlacklistTable()->rowCount(), 1);
    // The server outlives this test, so the manager removed above is put back for whatever runs
    // later.
    server->Shared().Staff().AddManager(kRoom, 10005);
}

void TestRoomMgrPlatform::thumbnail()
{
    QImage image(30, 30, QImage::Format_RGB32);
    // A single colour survives scaling, so the preview's centre pixel can be compared exactly
    // whatever size the label uses. PNG keeps the colour unchanged.
    image.fill(Qt::magenta);
    chosen = home.path() + "/thumb.png";
    QVERIFY(image.save(chosen, "PNG"));
    window->OpenRoomManager();
    dialog_room_mgr* dialog = OpenDialog();
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>("btn_avatar")->click();
    // The preview is read right after the click, so it has to come from the chosen file and not
    // from the server's answer.
    const QPixmap shown = dialog->findChild<QLabel*>("panel_image")->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::magenta));
    QTRY_VERIFY(journal->Has("room avatar 10001 by 10001: group_avatar"));
    QVERIFY(QString::fromStdString(Stored().thumb).startsWith("/fs/oss/test/"));
    // A refused save is told.
    HttpClient refuse(HttpClient::TypeGet, server->WebBaseUrl() + "/control/refuse?path=/open/group/manage/avatar",
                      {}, {}, {});
    // The request finishes in the event loop, so a spy made right after the object still catches
    // its signal. The wait makes sure the refusal is in force before the second click.
    QSignalSpy done(&refuse, &HttpClient::finishData);
    QVERIFY(done.wait(10000));
    dialog->findChild<QPushButton*>("btn_avatar")->click();
    // The list was emptied in init, so a size of 1 also shows that the accepted save before it
    // raised no toast.
    QTRY_COMPARE(toasts.size(), 1);
    QVERIFY(toasts.first().contains("服务器拒绝"));
}

QTEST_MAIN(TestRoomMgrPlatform)
#include "tst_roommgr_platform.moc"
