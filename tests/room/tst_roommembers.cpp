// The member list inside a real room window over a room connection to a
// recording chat server: lists, siege and nickname events reach the panel,
// the panel's search and row clicks set the chat target, and the member
// menu's actions become requests or refusal lines.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/picturenotifier.h"
#include "room/twndroom.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/tmemberinfopanel.h"
#include "roomfeatures/tabbutton.h"
#include "roomfeatures/tmemberitem.h"
#include "roomfeatures/tuimember.h"
#include "roomframes.h"
#include "roomtestutil.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "roomfeatures/tuigift.h"
#include "ui/qlineeditex.h"
#include "ui/uicombobox.h"
#include "ui/uiwebbase.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QMenu>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using testchat::Frame;

namespace {
constexpr int kSelf = 10001;
constexpr int kRoom = 1001;

// Defaults describe an ordinary member. The alias comes from the id, so user 20002 gets "a20002",
// which shares no text with the nicknames used here and cannot produce a search hit by accident.
testresp::WireUser User(uint32_t id, const std::string& nickname, int role, unsigned level, int admin = 11)
{
    testresp::WireUser u;
    u.userid = id;
    u.nickname = nickname;
    u.alias = "a" + std::to_string(id);
    u.role = role;
    u.level = level;
    u.admin = admin;
    return u;
}

std::string Bytes(const testresp::Payload& p)
{
    // Built from an iterator range, so zero bytes inside the binary payload are kept; a C string
    // would end at the first one.
    return std::string(p.begin(), p.end());
}
} // namespace

// Qt Test runs the slots in declared order, with init before and cleanup after each test and each
// data row. The server lives for the whole run, while the window and its connection are made anew
// each time.
class TestRoomMembers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void siegeResortsAndKeepsTheTab();
    void nicknameChangeReachesTheRow();
    void nicknameChangeRenamesTheTargets_data();
    void nicknameChangeRenamesTheTargets();
    void searchMakesTheChatTarget();
    void menuRefusesWithoutRightAndSendsNothing();
    void menuKicksAsOwner();
    void cardBesideTheColumnAndHiddenWithTheRoom();
    void cardRightOfTheColumnWhereTheScreenHasRoom_data();
    void cardRightOfTheColumnWhereTheScreenHasRoom();
    // With OSTRA_SHOTS set to a folder: the list at two skins, the card and the menu.
    void screenshots();

private:
    // True once the private pane's page shows the text. Meant for polling, since the page is
    // filled some time after the call that writes to it.
    bool PrivatePaneHas(const QString& text);
    // Runs the action and returns the frames the recording server got from it, with this test's
    // server, connection, room and own id filled in.
    std::vector<Frame> FramesOf(const std::function<void()>& action);
    // Asks the current window on each call; a panel pointer kept from one test would dangle in the
    // next.
    TUIMember* Panel() { return window->MemberPanel(); }

    // Declared first and so destroyed last: the folder is still there while the connection and the
    // server go down.
    QTemporaryDir home;
    testchat::TestChatServer server;
    std::unique_ptr<WorkHandler> connection;
    // Null until the first init, set by EnterRecordedRoom and given back through LeaveRoom. The
    // tests never delete it themselves.
    TWndRoom* window = nullptr;
};

// The steps build on each other: the home folder, then the form layouts and themes that a room
// window draws on, then the own user, then the server. A failing QVERIFY returns here, and Qt Test
// then runs none of the tests.
void TestRoomMembers::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork::GetInstance()->LoadThemes();
    roomtest::SetSelf(kSelf, "owner");
    QVERIFY(server.Start(0));
}

void TestRoomMembers::init()
{
    QVERIFY(roomtest::EnterRecordedRoom(server, kRoom, window, connection));
    // A manager (role 4 level 1 admin 2) weighs 401, the others 301; the own
    // record takes role and level from the own user (0).
    server.SendFrame(7, Bytes(testresp::MemberList(1, 0,
                                                   {User(kSelf, "owner", 5, 3, 0), User(20001, "guard", 4, 1, 2),
                                                    User(20002, "Night", 3, 1), User(20003, "夜行者", 3, 1),
                                                    User(20004, "dawn", 3, 1)})));
    // The list travels over a socket and arrives in a later turn of the event loop. Without this
    // wait a test could act on a panel that has no rows yet.
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->Count(), 5, roomtest::kGuiWaitMs);
    // Drops what the client sent while entering, so that a test starts with an empty record.
    server.ClearFrames();
}

// Qt Test calls this after a failed test as well, so the next one still starts without a window or
// a connection.
void TestRoomMembers::cleanup()
{
    roomtest::LeaveRoom(window, connection);
    // The rights table is one instance for the whole process. A right left set here would carry
    // over to the next test and could turn an expected refusal into a request.
    for (int right : {37, 38})
        RightsTable::GetInstance()->ClearRight(right);
}

bool TestRoomMembers::PrivatePaneHas(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    // A missing page gives false rather than a null access, so a polling caller simply tries
    // again. textContent leaves out the markup, so the text is found even where tags split the
    // line.
    return page && roomtest::Eval(page, "document.getElementById('lines').textContent").toString().contains(text);
}

std::vector<Frame> TestRoomMembers::FramesOf(const std::function<void()>& action)
{
    return roomtest::FramesOf(server, *connection, kRoom, kSelf, action);
}

void TestRoomMembers::siegeResortsAndKeepsTheTab()
{
    // The manager tab is picked before the event, so that the checks below can tell whether
    // resorting the list moved the selection.
    QTest::mouseClick(Panel()->Tab(1), Qt::LeftButton);
    QCOMPARE(Panel()->CurrentTab(), QStringLiteral("tab_manager"));
    server.SendFrame(29, Bytes(testresp::Siege(20004, 20003, 1, 5, "dawn", "夜行者")));
    // User 20004 weighs 301 and stands behind 20001 with 401 until the siege frame is handled, so
    // its arrival on top marks the end of the wait. The expected order is then the siege pair,
    // 401, 301 and last the own 0.
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->AllMembers()->UserIdAt(0), 20004, roomtest::kGuiWaitMs);
    // The own record keeps the own role and level (0 here): it weighs least.
    QCOMPARE(Panel()->AllMembers()->UserIds(), (std::vector<int>{20004, 20003, 20001, 20002, kSelf}));
    QCOMPARE(Panel()->CurrentTab(), QStringLiteral("tab_manager"));
    QVERIFY(Panel()->Tab(1)->IsSelected());
    // The first id in the siege frame gets the king picture, the second the queen. Just the file
    // name is compared, because the folder in front depends on the skin in use.
    QVERIFY(Panel()->AllMembers()->WidgetOf(20004)->TitleFile().endsWith(QLatin1String("/king.gif")));
    QVERIFY(Panel()->AllMembers()->WidgetOf(20003)->TitleFile().endsWith(QLatin1String("/queen.gif")));
}

void TestRoomMembers::nicknameChangeReachesTheRow()
{
    server.SendFrame(34, Bytes(testresp::Nickname(20002, "Noon")));
    // Polls the record held by the row's widget, so the test passes once the new name has reached
    // the row itself and not just the stored member data.
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->AllMembers()->WidgetOf(20002)->Record().nickname, std::string("Noon"),
                              roomtest::kGuiWaitMs);
    // The search finds the member by the new name.
    Panel()->SearchLine()->setText(QStringLiteral("noon"));
    // Typed in lower case against "Noon", so the search must ignore case. It narrows ShownList;
    // AllMembers is the list the siege test reads.
    QCOMPARE(Panel()->ShownList()->UserIds(), std::vector<int>{20002});
}

// The chat target and gift recipient boxes name a renamed member by the new
// name at once; the own rename is announced for the main window's header.
void TestRoomMembers::nicknameChangeRenamesTheTargets_data()
{
    QTest::addColumn<int>("userid");
    QTest::addColumn<QString>("before");
    // Both rows rename to "Noon". The own user expects one announcement, the other member none.
    QTest::newRow("own") << kSelf << "owner";
    QTest::newRow("another member") << 20002 << "Night";
}

void TestRoomMembers::nicknameChangeRenamesTheTargets()
{
    QFETCH(int, userid);
    QFETCH(QString, before);
    auto* target = qobject_cast<UIComboBox*>(window->Form().FindWidget(QStringLiteral("char_touser")));
    QVERIFY(target);
    UIComboBox* recipient = window->GiftPanel()->Recipients();
    // Puts the old name into both boxes. The compares that follow do not wait, so the call has to
    // fill them before it returns.
    window->SetChatTarget(userid, before, false);
    QCOMPARE(target->text(), before);
    QCOMPARE(recipient->text(), before);
    // The spy has to exist before the frame is sent, because it records just those signals emitted
    // after its construction.
    QSignalSpy announced(window, &TUIRoom::notifyOwnNicknameChanged);
    server.SendFrame(34, Bytes(testresp::Nickname(uint32_t(userid), "Noon")));
    // Only the chat target is waited for. The recipient is compared right after it, so both boxes
    // must change while the same frame is handled.
    QTRY_COMPARE_WITH_TIMEOUT(target->text(), QStringLiteral("Noon"), roomtest::kGuiWaitMs);
    QCOMPARE(recipient->text(), QStringLiteral("Noon"));
    // A box row is the id as text followed by the name, for example {"20002", "Noon"}.
    const QStringList row{QString::number(userid), QStringLiteral("Noon")};
    for (UIComboBox* box : {target, recipient}) {
        const std::vector<QStringList> rows = box->GetAllRows();
        // The row in the drop-down list and the selected values are checked apart from the visible
        // text; a box that changed its text alone would still hand out the old name.
        QVERIFY(std::find(rows.begin(), rows.end(), row) != rows.end());
        QCOMPARE(box->CurrentValues, row);
    }
    QCOMPARE(announced.size(), userid == kSelf ? 1 : 0);
    if (userid == kSelf) {
        // Read inside the branch because the spy is empty for the other member, and first() on an
        // empty list is not allowed.
        QCOMPARE(announced.first().first().toString(), QStringLiteral("Noon"));
        roomtest::SetSelf(kSelf, "owner"); // as the other tests expect
    }
}

void TestRoomMembers::searchMakesTheChatTarget()
{
    // Part of a name is enough. "夜行" matches the single member "夜行者", and that hit also becomes
    // the chat target, whose text is the id and not the name.
    Panel()->SearchLine()->setText(QString::fromUtf8("夜行"));
    QCOMPARE(Panel()->ShownList()->UserIds(), std::vector<int>{20003});
    QCOMPARE(window->GetChatTargetText(), QStringLiteral("20003"));
    // The chat page's name link finds a listed member and selects its row.
    Panel()->SearchLine()->clear();
    window->SetChatTarget(20004, QStringLiteral("dawn"), true);
    QCOMPARE(window->GetChatTargetText(), QStringLiteral("20004"));
}

void TestRoomMembers::menuRefusesWithoutRightAndSendsNothing()
{
    // The refusal is written into a web page, so the pages have to be loaded before the menu
    // action runs.
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    // Calls the panel's menu handler directly with the action's name, so no popup menu has to be
    // opened and clicked.
    const std::vector<Frame> frames = FramesOf([&] { Panel()->OnMemberMenu(20002, QStringLiteral("bao_public_mic")); });
    QCOMPARE(int(frames.size()), 0);
    // Polled, because the line appears in the page some time after the handler has returned.
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QString::fromUtf8("没有该权限")), roomtest::kGuiWaitMs);
    // The target is the own user here, which is refused with a different line. The returned frames
    // are not looked at; FramesOf just runs the action.
    FramesOf([&] { Panel()->OnMemberMenu(kSelf, QStringLiteral("bao_down_mic")); });
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QString::fromUtf8("自已不能操作自已")), roomtest::kGuiWaitMs);
}

void TestRoomMembers::menuKicksAsOwner()
{
    const std::vector<Frame> frames = FramesOf([&] { Panel()->OnMemberMenu(20002, QStringLiteral("kickout_room")); });
    // Exactly one request. A second frame would fail the test even if the first were right.
    QCOMPARE(int(frames.size()), 1);
    QCOMPARE(frames[0].msgid, 8);
    // Little-endian 32-bit fields: the kicked user at offset 4, the one who kicks at offset 8.
    // 20002 is 0x4E22, so the bytes from offset 4 on are 22 4E 00 00.
    QCOMPARE(testchat::LeU32(frames[0].payload, 4), 20002u);
    QCOMPARE(testchat::LeU32(frames[0].payload, 8), uint32_t(kSelf));
    // The server's leave message takes the row out.
    server.SendFrame(18, Bytes(testresp::KickOrExit(kRoom, 20002, kSelf, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->Count(), 4, roomtest::kGuiWaitMs);
    // Five rows less one. The row widgets are counted besides the members, so that no widget stays
    // behind for the one who left.
    QCOMPARE(Panel()->LiveRows(), 4);
}

void TestRoomMembers::cardBesideTheColumnAndHiddenWithTheRoom()
{
    // The card is looked up by type below the window, and it exists hidden before it is first
    // needed.
    auto* card = window->findChild<TMemberInfoPanel*>();
    QVERIFY(card);
    QVERIFY(!card->isVisible());
    tagMemberInfo member;
    QVERIFY(TDataWork::GetInstance()->GetMemberInfoById(20003, member));
    // Emits the panel's signal directly in place of mouse movement. The arguments are show or
    // hide, the member, and the wanted global x and y.
    emit Panel()->movepanel(true, member, 10, 400);
    QVERIFY(card->isVisible());
    QCOMPARE(card->Info().userid, 20003);
    QCOMPARE(card->size(), QSize(200, 110));
    // Global coordinates: 28 above the row's corner, beside the right-hand column.
    QCOMPARE(card->pos().y(), 400 - 28);
    auto* column = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("rightpanel")));
    QVERIFY(column);
    const int columnLeft = column->mapToGlobal(QPoint(0, 0)).x();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The same choice as the window has to make, worked out from the real screen, so the test
    // holds on any screen size.
    const bool roomRight = columnLeft + column->width() + card->width() <= screen.x() + screen.width();
    QCOMPARE(card->pos().x(), roomRight ? columnLeft + column->width() : columnLeft - card->width());
    emit Panel()->movepanel(false, tagMemberInfo(), 0, 0);
    QVERIFY(!card->isVisible());
    // Shown once more first; otherwise the last check would pass on a card that was hidden
    // already.
    emit Panel()->movepanel(true, member, 10, 400);
    window->hide();
    QVERIFY(!card->isVisible());
}

// The card goes right of the column unless its right edge would pass the
// screen's available right edge; the panel's own x (left of the column) is
// not used while the column exists, and showing the card keeps the place.
void TestRoomMembers::cardRightOfTheColumnWhereTheScreenHasRoom_data()
{
    QTest::addColumn<int>("spare"); // screen left right of the card placed right
    QTest::addColumn<bool>("right");
    QTest::newRow("room to spare") << 150 << true;
    QTest::newRow("exactly room") << 0 << true;
    // With a screen from 0 to 1920 and a card 200 wide, spare 0 puts the column's right edge at
    // 1720 and the card ends at 1920, which fits. Spare -1 gives 1721 and 1921, so the card goes
    // left.
    QTest::newRow("one pixel short") << -1 << false;
    QTest::newRow("no room") << -150 << false;
}

void TestRoomMembers::cardRightOfTheColumnWhereTheScreenHasRoom()
{
    QFETCH(int, spare);
    QFETCH(bool, right);
    auto* card = window->findChild<TMemberInfoPanel*>();
    auto* column = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("rightpanel")));
    QVERIFY(card && column && QGuiApplication::primaryScreen());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int columnRight = screen.x() + screen.width() - card->width() - spare; // wanted, global
    // The column's right edge measured inside the window. With 1720 wanted on the screen and 1000
    // measured here, the window has to move to x 720.
    const int columnRightInWindow = column->mapTo(window, QPoint(column->width(), 0)).x();
    window->move(columnRight - columnRightInWindow, 50);
    // A window system may carry out a move later, so the column's real place is awaited before the
    // card is placed beside it.
    QTRY_COMPARE_WITH_TIMEOUT(column->mapToGlobal(QPoint(column->width(), 0)).x(), columnRight, roomtest::kGuiWaitMs);

    tagMemberInfo member;
    QVERIFY(TDataWork::GetInstance()->GetMemberInfoById(20003, member));
    const int panelX = columnRight - column->width() - Panel()->width(); // what the panel computes
    emit Panel()->movepanel(true, member, panelX, 400);
    QVERIFY(card->isVisible());
    // Lets the events caused by showing the card run first, since one of them could still move it.
    QCoreApplication::processEvents();
    // To the left the card's right edge touches the column's left edge. With a column 300 wide and
    // its right edge at 1721, that is 1721 - 300 - 200 = 1221.
    const int expected = right ? columnRight : columnRight - column->width() - card->width();
    QCOMPARE(card->pos(), QPoint(expected, 400 - 28));
    // The native window is asked as well as the widget, whose stored position alone would not show
    // where the card really went.
    QCOMPARE(card->windowHandle()->position(), QPoint(expected, 400 - 28));
}

void TestRoomMembers::screenshots()
{
    const QString folder = qEnvironmentVariable("OSTRA_SHOTS");
    // QSKIP returns from the test, so a normal run copies no files and saves no pictures.
    if (folder.isEmpty())
        QSKIP("OSTRA_SHOTS names no folder");
    TDataWork* dfg = TDataWork::GetInstance();
    // The shipped pictures and skins, so that rows and card show their icons.
    const QString skin = TestSourceDir() + QStringLiteral("/install/skin");
    QDirIterator files(skin, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // Keeps the path below the skin folder, leading slash included: "/a/b.png" under the
        // source becomes "/skin/a/b.png" under the home folder.
        const QString to = home.path() + QStringLiteral("/skin") + from.mid(skin.size());
        // QFile::copy creates no folders, so the target's folder has to be made first. It also
        // never overwrites a file that is already there.
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
        emit TDataWork::GetPictureNotifier()->pictureSaved(to); // a picture read before is read again
    }
    dfg->LoadThemes();
    QTest::qWait(100);
    // The lambda is called on the spot to build the argument. It hands the panel the same five
    // members again from the stored data, now that the pictures are in place.
    Panel()->LoadMembers([] {
        MemberInfoList list;
        for (int id : {20001, 20002, 20003, 20004, kSelf}) {
            tagMemberInfo m;
            TDataWork::GetInstance()->GetMemberInfoById(id, m);
            list.push_back(m);
        }
        return list;
    }());
    auto* column = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("rightpanel")));
    QVERIFY(column);
    QTest::mouseClick(Panel()->Tab(0), Qt::LeftButton);
    Panel()->SelectUser(20003);
    for (int theme : {0, 9}) {
        dfg->SetThemeIndex(theme);
        window->UpdateSkin();
        // Gives pictures and layout time to settle after the skin change, before the column is
        // grabbed.
        QTest::qWait(400);
        QVERIFY(column->grab().save(folder + QStringLiteral("/members_skin%1.png").arg(theme)));
    }
    dfg->SetThemeIndex(0);
    window->UpdateSkin();
    auto* card = window->findChild<TMemberInfoPanel*>();
    QVERIFY(card);
    tagMemberInfo member;
    QVERIFY(dfg->GetMemberInfoById(20003, member));
    // Filled directly and not through the panel's signal; grab renders a widget even while it is
    // hidden.
    card->SetInfo(member);
    QTest::qWait(300);
    QVERIFY(card->grab().save(folder + QStringLiteral("/member_card.png")));
    // The test owns the menu, and the unique_ptr deletes it on the way out, also when a check
    // below returns early.
    std::unique_ptr<QMenu> menu(Panel()->BuildMemberMenu(20003, nullptr));
    // popup returns at once, whereas exec would block here until someone closed the menu.
    menu->popup(QPoint(100, 100));
    QTest::qWait(300);
    QVERIFY(menu->grab().save(folder + QStringLiteral("/member_menu.png")));
    menu->hide();
}

QTEST_MAIN(TestRoomMembers)
#include "tst_roommembers.moc"
