// Room management in the real program against the local platform server.
// The owner 10001, in the own room 10001, saves a notice and a greeting, picks
// a thumbnail in the (non-native) file dialog, renames the room and forbids
// public chat, and removes a manager and a member blacklisted from the member
// menu on the managers page. A second program, 10002, sees the new name on its
// hall card, the notice and the greeting in the opening lines of its entry,
// opens nothing with the admin button of a room not its own, and has its
// public line refused.

#include "room/roommgre2e.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace roommgre2e;

const QString kNotice = QStringLiteral("NOTICE-E2E-7431");
const QString kGreeting = QStringLiteral("GREETING-E2E-5280");
const QString kNewName = QStringLiteral("RENAMED-E2E-3907");
const QColor kThumbColour(255, 0, 255);
const QPoint kOwnerAt(20, 73), kMemberAt(1370, 73);
constexpr int kMemberDebugPort = 9322;

QJsonObject StoredRoom()
{
    return QJsonDocument::fromJson(devtools::HttpGet(8880, "/control/room?room=10001")).object().value("data").toObject();
}

} // namespace

class TestRoomMgrRoomE2E : public QObject {
    Q_OBJECT

private slots:
    void ownerManagesMemberSees();
    void cleanup();

private:
    void EnterOwnRoom();
    void SaveNoticeAndGreeting();
    void PickThumbnail();
    void StartMember();
    void RenameAndForbidPublicChat();
    void MemberEntersRenamedRoom();
    void MemberIsNoOwnerAndRefused();
    void RemoveManager();
    void RemoveBlacklisted();

    // Opens the dialog, on `page` when that is 0 or more, and waits for the
    // journal to show `load`.
    void OpenPage(int page, const QString& load)
    {
        const int before = run->serverOutput().count(load);
        dialog = PressAdmin(run->client.processId(), room);
        QVERIFY2(!dialog.isEmpty(), "no room management dialog");
        if (page >= 0)
            e2e::clickAt(dialog, PageButton(page).x(), PageButton(page).y());
        QVERIFY2(e2e::waitFor([&] { return run->serverOutput().count(load) > before; }, 10000),
                 qPrintable(run->serverOutput()));
        QTest::qWait(500); // the reply fills the page
    }
    // Whether the server's journal shows `line` within `ms`; when not, its
    // last lines are written out (a failure message is cut short).
    bool JournalHas(const QString& line, int ms = 10000)
    {
        if (e2e::waitFor([&] { return run->serverOutput().contains(line); }, ms))
            return true;
        QStringList lines = run->serverOutput().split('\n').filter(QRegularExpression("^(?!.*GET /res/)"));
        qWarning("journal: %s", qPrintable(lines.mid(qMax(0, lines.size() - 40)).join('\n')));
        return false;
    }

    std::unique_ptr<e2e::PlatformRun> run;
    QString room, dialog;
    QTemporaryDir homeB;
    std::unique_ptr<QProcess> processB;
    QString mainB;
    QImage cardBefore;
};

void TestRoomMgrRoomE2E::cleanup()
{
    processB.reset(); // ends the member's program before the server
    run.reset();
}

void TestRoomMgrRoomE2E::ownerManagesMemberSees()
{
    using Step = void (TestRoomMgrRoomE2E::*)();
    const Step steps[] = {&TestRoomMgrRoomE2E::EnterOwnRoom,         &TestRoomMgrRoomE2E::SaveNoticeAndGreeting,
                          &TestRoomMgrRoomE2E::PickThumbnail,        &TestRoomMgrRoomE2E::StartMember,
                          &TestRoomMgrRoomE2E::RenameAndForbidPublicChat,
                          &TestRoomMgrRoomE2E::MemberEntersRenamedRoom, &TestRoomMgrRoomE2E::MemberIsNoOwnerAndRefused,
                          &TestRoomMgrRoomE2E::RemoveManager,        &TestRoomMgrRoomE2E::RemoveBlacklisted};
    for (Step step : steps) {
        (this->*step)();
        if (QTest::currentTestFailed())
            return;
    }
}

void TestRoomMgrRoomE2E::EnterOwnRoom()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9321");
    run = std::make_unique<e2e::PlatformRun>();
    if (QTest::currentTestFailed())
        return;
    room = LogIn(&run->client, "10001");
    QVERIFY2(!room.isEmpty(), "no hall");
    SearchRoom(room, kOwnRoom);
    EnterFirstCard(room, kOwnerAt);
    QVERIFY(Client(&run->client, 9321).FindPages());
}

// Each saved by "确定" on its page.
void TestRoomMgrRoomE2E::SaveNoticeAndGreeting()
{
    OpenPage(1, "GET /open/room/notice/");
    if (QTest::currentTestFailed())
        return;
    memberse2e::Shot("dialog_notice");
    TypeInto(dialog, kNoticeEdit, kNotice);
    ClickFromBottomRight(dialog, kCommitFromBottomRight);
    QVERIFY(JournalHas("room notice 10001 by 10001"));

    OpenPage(2, "GET /open/room/greetings/");
    if (QTest::currentTestFailed())
        return;
    TypeInto(dialog, kGreetEdit, kGreeting);
    ClickFromBottomRight(dialog, kCommitFromBottomRight);
    QVERIFY(JournalHas("room greeting 10001 by 10001"));
}

// The thumbnail from the file dialog: shown at once, uploaded and saved.
void TestRoomMgrRoomE2E::PickThumbnail()
{
    QVERIFY(QDir().mkpath(run->homePath() + "/userhome"));
    const QString picture = run->homePath() + "/userhome/thumb.png";
    QImage thumb(96, 96, QImage::Format_RGB32);
    thumb.fill(kThumbColour);
    QVERIFY(thumb.save(picture));

    OpenPage(-1, "GET /open/room/greetings/");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(CountColour(GrabWindow(dialog, kThumbPicture), kThumbColour) < 100);
    e2e::clickAt(dialog, kThumbButton.x(), kThumbButton.y());
    const QString chooser = WindowOf(run->client.processId(), QString::fromUtf8("请选择图片"), 10000);
    QVERIFY2(!chooser.isEmpty(), "no file dialog");
    QTest::qWait(800);
    memberse2e::Shot("file_dialog");
    e2e::xdo({"windowactivate", "--sync", chooser});
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(picture);
    e2e::xdo({"key", "Return"});
    QVERIFY(JournalHas("room avatar 10001 by 10001: group_avatar", 15000));
    QVERIFY(run->serverOutput().contains("upload 10001 /fs/oss/"));
    QVERIFY2(CountColour(GrabWindow(dialog, kThumbPicture), kThumbColour) > 2000, "the picked picture is not shown");

    ClickFromBottomRight(dialog, kCancelFromBottomRight);
    QVERIFY(e2e::waitFor([&] { return OtherWindows(run->client.processId(), room).isEmpty(); }, 5000));

    const QByteArray stored = devtools::HttpGet(8880, "/control/room?room=10001");
    QVERIFY2(stored.contains("/fs/oss/"), stored.constData());
    QVERIFY2(stored.contains(kNotice.toUtf8()) && stored.contains(kGreeting.toUtf8()), stored.constData());
}

// 10002 in a second program: its hall beside the owner's room, on the card of
// room 10001 as it is named now.
void TestRoomMgrRoomE2E::StartMember()
{
    // A key left held in the X server (its release sent to a window that had
    // gone) would reject the new program's login dialog at once.
    e2e::xdo({"keyup", "Escape", "Return"});
    processB = std::make_unique<QProcess>();
    roome2e::StartSecondClient(*run, homeB, processB.get(), kMemberDebugPort);
    if (QTest::currentTestFailed())
        return;
    mainB = LogIn(processB.get(), "10002");
    QVERIFY2(!mainB.isEmpty(), qPrintable(QStringLiteral("no hall in the second program (%1, exit %2): %3")
                                              .arg(processB->state() == QProcess::Running ? "running" : "ended")
                                              .arg(processB->exitCode())
                                              .arg(QString::fromUtf8(processB->readAll().right(3000)))));
    e2e::xdo({"windowsize", mainB, QString::number(Client::kWidth), QString::number(Client::kHeight)});
    e2e::xdo({"windowmove", mainB, QString::number(kMemberAt.x()), QString::number(kMemberAt.y())});
    QTest::qWait(1000);
    SearchRoom(mainB, kOwnRoom);
    cardBefore = GrabWindow(mainB, kFirstCardName);
    QVERIFY(!memberse2e::Plain(cardBefore));
}

// A new name with empty password edits and public chat forbidden: the success
// box, and the server keeps the name, the password and the preference.
void TestRoomMgrRoomE2E::RenameAndForbidPublicChat()
{
    OpenPage(0, "GET /open/room/wnd/preferences/10001");
    if (QTest::currentTestFailed())
        return;
    TypeInto(dialog, kNameEdit, kNewName);
    e2e::clickAt(dialog, kForbidPublicChat.x(), kForbidPublicChat.y());
    memberse2e::Shot("dialog_info");
    ClickFromBottomRight(dialog, kCommitFromBottomRight);
    QVERIFY(JournalHas("room edit 10001 by 10001: name owner sub_owners\n"));
    QVERIFY(JournalHas("room preferences 10001 by 10001"));
    QVERIFY2(AnswerBox(), "no box after the save");
    const QJsonObject stored = StoredRoom();
    QCOMPARE(stored.value("name").toString(), kNewName);
    QVERIFY(stored.value("password_set").toBool());
    QVERIFY2(stored.value("preferences").toObject().value("forbid_public_chat").toBool(),
             QJsonDocument(stored).toJson().constData());
}

// After a refresh the card shows another name; the entry's opening lines hold
// the saved greeting (private pane) and notice (public sub-screen).
void TestRoomMgrRoomE2E::MemberEntersRenamedRoom()
{
    SearchRoom(mainB, kOwnRoom);
    QVERIFY2(e2e::waitFor([&] { return GrabWindow(mainB, kFirstCardName) != cardBefore; }, 10000),
             "the hall card keeps the old name");
    memberse2e::Shot("member_hall");
    EnterFirstCard(mainB, kMemberAt);
    if (QTest::currentTestFailed())
        return;
    Client b(processB.get(), kMemberDebugPort);
    QVERIFY(b.FindPages());
    QVERIFY2(b.WaitText("private", kGreeting), qPrintable(b.Text("private")));
    QVERIFY2(e2e::waitFor([&] { return PageHolds(kMemberDebugPort, "room_sub_screen.html", kNotice); }, 10000),
             "no notice in the opening lines");
}

void TestRoomMgrRoomE2E::MemberIsNoOwnerAndRefused()
{
    // The admin button in a room not the own opens nothing and loads nothing.
    const int loads = run->serverOutput().count("GET /open/room/wnd/detail/");
    QVERIFY2(PressAdmin(processB->processId(), mainB, 3000).isEmpty(), "a dialog opened for a room not the own");
    QCOMPARE(run->serverOutput().count("GET /open/room/wnd/detail/"), loads);

    // Public chat is forbidden: the server refuses the line with its text.
    Client b(processB.get(), kMemberDebugPort);
    QVERIFY(b.FindPages());
    e2e::xdo({"windowactivate", "--sync", mainB}); // the owner's dialogs took the keys
    e2e::clickAt(mainB, Client::ChatInput().x(), Client::ChatInput().y());
    e2e::typeText("line under a forbidden public chat");
    e2e::xdo({"key", "Return"});
    QVERIFY(JournalHas("public chat in room 10001 by 10002 refused code 2007"));
    QVERIFY2(e2e::waitFor([&] {
        return (b.Text("public") + b.Text("private")).contains(QString::fromUtf8("服务已拒绝了您的请求"));
    }, 10000), qPrintable(b.Text("public") + " / " + b.Text("private")));
    memberse2e::Shot("member_refused");
}

// Page 3 lists the server's manager 10005: "删除 " on the first row removes it.
void TestRoomMgrRoomE2E::RemoveManager()
{
    OpenPage(3, "blacklist list 10001");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run->serverOutput().contains("manager list 10001"));
    memberse2e::Shot("dialog_staff");
    e2e::clickAt(dialog, kFirstManager.x(), kFirstManager.y());
    e2e::clickAt(dialog, kRemoveManager.x(), kRemoveManager.y());
    QVERIFY(JournalHas("manager cancel 10005 room 10001 by 10001"));
    QVERIFY2(StoredRoom().value("managers").toArray().isEmpty(), QJsonDocument(StoredRoom()).toJson().constData());
    ClickFromBottomRight(dialog, kCancelFromBottomRight);
    QVERIFY(e2e::waitFor([&] { return OtherWindows(run->client.processId(), room).isEmpty(); }, 5000));
}

// The owner blacklists 10002 from the member menu; reopened, the page lists it.
void TestRoomMgrRoomE2E::RemoveBlacklisted()
{
    e2e::xdo({"windowactivate", "--sync", room});
    e2e::clickAt(room, memberse2e::kSearchButton.x(), memberse2e::kSearchButton.y());
    QTest::qWait(300);
    e2e::typeText("10002");
    QTest::qWait(800);
    e2e::xdo({"mousemove", "--window", room, QString::number(memberse2e::kRowX),
              QString::number(memberse2e::kSearchedRowY), "click", "3"});
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}); // the eighth item
    QVERIFY(JournalHas("blacklist add 10002 room 10001 by 10001"));

    OpenPage(-1, "blacklist list 10001");
    if (QTest::currentTestFailed())
        return;
    memberse2e::Shot("dialog_blacklist");
    e2e::clickAt(dialog, kFirstBlacklisted.x(), kFirstBlacklisted.y());
    e2e::clickAt(dialog, kRemoveBlacklisted.x(), kRemoveBlacklisted.y());
    QVERIFY(JournalHas("blacklist delete 10002 room 10001 by 10001"));
    QVERIFY(StoredRoom().value("blacklist").toArray().isEmpty());
}

QTEST_MAIN(TestRoomMgrRoomE2E)
#include "tst_roommgr_room_e2e.moc"
