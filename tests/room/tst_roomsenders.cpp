// The room window's microphone, link, kick and nickname senders and the
// microphone menu over a real room connection to a recording chat server:
// the frame each sender puts on the wire, the refusals that send nothing,
// and the menu's enabling by mic state and rights.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "room/twndroom.h"
#include "roomframes.h"
#include "roomtestutil.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uiwebbase.h"

#include <QMenu>
#include <QtTest>

#include <functional>
#include <memory>

using testchat::Frame;

namespace {
// The signed-in user in every row; 10004 and 10002 in the tables stand for other members.
constexpr int kSelf = 10001;
constexpr int kRoom = 1001;

// The sender rows of the frame table.
enum Sender {
    // The data rows carry these as plain int, and the switch in each test body turns them back
    // into a call.
    Kick,
    UpMic,
    DownMic,
    RequestLink,
    AgreeLink,
    Rename,
    MenuAction,
    VideoClose,
};

} // namespace

// One server and one home directory serve all rows, while init and cleanup run around each data
// row, so every row gets its own room window and connection. What lives in singletons (the own
// record, the rights) outlasts a row and has to be put back by hand.
class TestRoomSenders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendersBuildTheirFrames_data();
    void sendersBuildTheirFrames();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void micMenuEnabling_data();
    void micMenuEnabling();

private:
    // Writes the app context's record of the user, which is separate from the connection's member
    // list that ListSelf fills. The menu test sets the two to different values.
    void SetOwn(int admin, int mic);
    // The server's member list holds the user on `mic`, through the connection.
    void ListSelf(int mic);
    void Grant(int right, bool granted);
    bool PrivatePaneHas(const QString& text);
    // Runs a sender, then a marker request; the frames that arrived before the marker.
    std::vector<Frame> FramesOf(const std::function<void()>& action);

    QTemporaryDir home;
    testchat::TestChatServer server;
    std::unique_ptr<WorkHandler> connection;
    // Set by EnterRecordedRoom in init and given up through LeaveRoom in cleanup, so it is only
    // good between the two.
    TWndRoom* window = nullptr;
};

// A QVERIFY that fails here makes Qt Test skip the test functions, so no row runs against a
// half-prepared home or a server that did not start.
void TestRoomSenders::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    // The three icons go into the temporary home because micMenuEnabling expects a non-null icon
    // on each "up" item. The target folder is made before the copies.
    QDir().mkpath(home.path() + "/skin/icos");
    for (const char* icon : {"pub.png", "priv.png", "prio.png"})
        QVERIFY(roomtest::CopyFile(TestSourceDir() + QStringLiteral("/install/skin/icos/") + icon,
                                   home.path() + "/skin/icos/" + icon));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork::GetInstance()->LoadThemes();
    roomtest::SetSelf(kSelf, "owner");
    QVERIFY(server.Start(0));
}

// Puts the own record back to admin 0 and mic 0 before entering, since an earlier row may have
// left another role or microphone in the shared record.
void TestRoomSenders::init()
{
    SetOwn(0, 0);
    QVERIFY(roomtest::EnterRecordedRoom(server, kRoom, window, connection));
}

void TestRoomSenders::cleanup()
{
    roomtest::LeaveRoom(window, connection);
    // The rights table is a singleton, so a right granted by one row would still be there for the
    // next one.
    for (int right : {15, 16, 17})
        Grant(right, false);
}

void TestRoomSenders::SetOwn(int admin, int mic)
{
    tagMemberInfo own(kSelf);
    own.nickname = "owner";
    own.admin = admin;
    own.mic = mic;
    TDataWork::GetInstance()->UpdateMember(own);
}

// Notes the list generation before sending and waits until it has grown. Read after the send, the
// number could already include the new list, and the wait would then run out.
void TestRoomSenders::ListSelf(int mic)
{
    testresp::WireUser self;
    self.userid = kSelf;
    self.nickname = "owner";
    // The wire field is unsigned, so callers keep the "not listed" value -1 away from here.
    self.mic = unsigned(mic);
    const uint64_t lists = connection->MemberListGeneration();
    QVERIFY(server.SendFrame(7, testresp::Bytes(testresp::MemberList(1, 0, {self}))));
    QTRY_VERIFY(connection->MemberListGeneration() > lists);
}

// Clears the right before setting it, so the result is the same whatever was there: granted leaves
// one fresh entry, not granted leaves none. Both steps happen under the table's own mutex, so no
// reader holding it sees the cleared state in between.
void TestRoomSenders::Grant(int right, bool granted)
{
    RightsTable* rights = RightsTable::GetInstance();
    std::lock_guard<std::mutex> lock(rights->Mutex());
    rights->ClearRight(right);
    if (granted)
        rights->ResetEntry(right, 0, 0); // role 0, level 0: the own test record
}

// Answers false while the pane has no view yet, which lets callers poll it. It reads textContent,
// so markup around or inside a line does not matter.
bool TestRoomSenders::PrivatePaneHas(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    return page && roomtest::Eval(page, "document.getElementById('lines').textContent").toString().contains(text);
}

std::vector<Frame> TestRoomSenders::FramesOf(const std::function<void()>& action)
{
    return roomtest::FramesOf(server, *connection, kRoom, kSelf, action);
}

void TestRoomSenders::sendersBuildTheirFrames_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("msgid");
    // Flat triples: offset, width, value.
    QTest::addColumn<QList<int>>("fields");
    // Read the triples as in 12, 2, 5: the two bytes at offset 12 must hold 5. Only the offsets a
    // row names are compared.
    QTest::newRow("kick: removed member, then the acting one")
        << int(Kick) << QVariantList {10004} << 8 << QList<int> {0, 4, kRoom, 4, 4, 10004, 8, 4, kSelf, 12, 2, 5};
    QTest::newRow("up mic type 1 for another: any public")
        << int(UpMic) << QVariantList {10004, kSelf, 1} << 14
        << QList<int> {0, 4, kRoom, 4, 4, 10004, 8, 4, kSelf, 12, 2, 0, 14, 2, 1};
    // The acting user is passed as 0, yet offset 8 must carry the own id: the sender fills it in.
    // Types 1 and 3 both end as 0 at offset 12 and 1 at offset 14.
    QTest::newRow("up mic type 3, own: any public")
        << int(UpMic) << QVariantList {kSelf, 0, 3} << 14 << QList<int> {4, 4, kSelf, 8, 4, kSelf, 12, 2, 0, 14, 2, 1};
    // For the private and secret microphones the type itself goes to offset 12, and offset 14
    // tells them apart: 11 gives 2, 12 gives 3.
    QTest::newRow("up mic 11: the private one")
        << int(UpMic) << QVariantList {10004, kSelf, 11} << 14 << QList<int> {4, 4, 10004, 12, 2, 11, 14, 2, 2};
    QTest::newRow("up mic 12: the secret one")
        << int(UpMic) << QVariantList {10004, kSelf, 12} << 14 << QList<int> {4, 4, 10004, 12, 2, 12, 14, 2, 3};
    // Leaving a microphone uses the same message as taking one, with 0 at both offset 12 and
    // offset 14.
    QTest::newRow("down mic of another")
        << int(DownMic) << QVariantList {10004, kSelf} << 14
        << QList<int> {0, 4, kRoom, 4, 4, 10004, 8, 4, kSelf, 12, 2, 0, 14, 2, 0};
    // Here the own id comes first and the invited member second, the reverse of the kick. The last
    // value, 2, is the microphone index the test body sets before sending.
    QTest::newRow("link invitation from public mic 2")
        << int(RequestLink) << QVariantList {10004} << 19 << QList<int> {0, 4, kRoom, 4, 4, kSelf, 8, 4, 10004, 12, 1, 2};
    // The arguments are answer, inviter and microphone; on the wire they are reordered, with 10002
    // at offset 4, 3 at offset 12 and the answer 1 at offset 13.
    QTest::newRow("link agreed")
        << int(AgreeLink) << QVariantList {1, 10002, 3} << 20
        << QList<int> {0, 4, kRoom, 4, 4, 10002, 8, 4, kSelf, 12, 1, 3, 13, 1, 1};
    QTest::newRow("link refused") << int(AgreeLink) << QVariantList {0, 10002, 1} << 20 << QList<int> {13, 1, 0};
    // Only the id fits a numeric triple; the name behind it is compared as text in the test body.
    QTest::newRow("nickname") << int(Rename) << QVariantList {QStringLiteral("新名字")} << 34 << QList<int> {0, 4, kSelf};
    QTest::newRow("menu: public mic") << int(MenuAction) << QVariantList {"up_public_mic"} << 14
                                      << QList<int> {4, 4, kSelf, 8, 4, kSelf, 12, 2, 0, 14, 2, 1};
    QTest::newRow("menu: secret mic") << int(MenuAction) << QVariantList {"up_smic_mic"} << 14
                                      << QList<int> {12, 2, 12, 14, 2, 3};
    // Unlike the direct sender row above, the acting id at offset 8 is 0 here, and so it is when
    // the private video is closed.
    QTest::newRow("menu: down mic") << int(MenuAction) << QVariantList {"down_mic"} << 14
                                    << QList<int> {4, 4, kSelf, 8, 4, 0, 12, 2, 0, 14, 2, 0};
    QTest::newRow("private video closed") << int(VideoClose) << QVariantList {} << 14
                                          << QList<int> {4, 4, kSelf, 8, 4, 0, 14, 2, 0};
}

void TestRoomSenders::sendersBuildTheirFrames()
{
    QFETCH(int, sender);
    QFETCH(QVariantList, args);
    QFETCH(int, msgid);
    QFETCH(QList<int>, fields);
    // The link request needs a public microphone and sends its index. The record still says mic 0
    // from init, so the 2 seen on the wire comes from this state.
    window->OwnMicState().ServerSaid(2);
    const std::vector<Frame> frames = FramesOf([&] {
        switch (sender) {
        case Kick: window->Request_KickoutUserRoom(args[0].toInt()); break;
        case UpMic: window->Request_UpMic(args[0].toInt(), args[1].toInt(), args[2].toInt()); break;
        case DownMic: window->Request_DownMic(args[0].toInt(), args[1].toInt()); break;
        case RequestLink: window->Request_RequestLink(args[0].toInt()); break;
        case AgreeLink: window->Request_UserAgreeLink(args[0].toInt(), args[1].toInt(), args[2].toInt()); break;
        case Rename: window->Request_UpdateNickname(args[0].toString()); break;
        case MenuAction: window->OnMicMenuAction(args[0].toString()); break;
        case VideoClose: window->RequestVideoClose(); break;
        }
    });
    QCOMPARE(int(frames.size()), 1);
    const Frame& f = frames.front();
    QCOMPARE(f.msgid, msgid);
    // Steps through whole triples. The length check comes before the read, so a short frame fails
    // with a message: 12, 2, 5 needs at least 14 bytes.
    for (int i = 0; i + 2 < fields.size(); i += 3) {
        QVERIFY2(f.payload.size() >= size_t(fields[i] + fields[i + 1]), "payload too short");
        QCOMPARE(roomtest::FieldAt(f.payload, fields[i], fields[i + 1]), uint32_t(fields[i + 2]));
    }
    // The name is a 32-byte text field directly after the four-byte id.
    if (sender == Rename)
        QCOMPARE(QString::fromStdString(testchat::LeText(f.payload, 4, 32)), args[0].toString());
}

void TestRoomSenders::refusalsSendNothing_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("admin");
    QTest::addColumn<int>("micIndex");
    QTest::addColumn<QString>("line"); // "" for silence
    // The role is 0, with which the sender table does kick 10004, so it is the target that causes
    // this refusal.
    QTest::newRow("kick of oneself") << int(Kick) << QVariantList {kSelf} << 0 << 0 << QStringLiteral("自已不能操作自已");
    QTest::newRow("kick by a manager") << int(Kick) << QVariantList {10004} << 2 << 0 << QStringLiteral("没有该权限");
    QTest::newRow("kick by a member") << int(Kick) << QVariantList {10004} << 11 << 0 << QStringLiteral("没有该权限");
    // Types 4 and 0 lie outside 1, 3, 11 and 12, the types the sender table shows going out.
    QTest::newRow("up mic type 4") << int(UpMic) << QVariantList {kSelf, 0, 4} << 0 << 0 << QString();
    QTest::newRow("up mic type 0") << int(UpMic) << QVariantList {kSelf, 0, 0} << 0 << 0 << QString();
    QTest::newRow("link from mic 11") << int(RequestLink) << QVariantList {10004} << 0 << 11 << QString();
    QTest::newRow("link from no mic") << int(RequestLink) << QVariantList {10004} << 0 << 0 << QString();
    // The microphone is 1 here so that the "no mic" refusal of the row above cannot be what stops
    // the request.
    QTest::newRow("link to oneself") << int(RequestLink) << QVariantList {kSelf} << 0 << 1 << QString();
}

void TestRoomSenders::refusalsSendNothing()
{
    QFETCH(int, sender);
    QFETCH(QVariantList, args);
    QFETCH(int, admin);
    QFETCH(int, micIndex);
    QFETCH(QString, line);
    // The refusal line is looked up in the private pane's document, so the pages have to be loaded
    // before the action runs.
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    SetOwn(admin, 0);
    window->OwnMicState().ServerSaid(micIndex);
    const std::vector<Frame> frames = FramesOf([&] {
        switch (sender) {
        case Kick: window->Request_KickoutUserRoom(args[0].toInt()); break;
        case UpMic: window->Request_UpMic(args[0].toInt(), args[1].toInt(), args[2].toInt()); break;
        case RequestLink: window->Request_RequestLink(args[0].toInt()); break;
        // A row with another sender needs its own case first: nothing is called here, and the test
        // expects no frames.
        default: break;
        }
    });
    QCOMPARE(int(frames.size()), 0);
    if (!line.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(line), roomtest::kGuiWaitMs);
}

void TestRoomSenders::micMenuEnabling_data()
{
    QTest::addColumn<int>("mic");    // the user's microphone in the connection's list, -1 not listed
    QTest::addColumn<int>("record"); // and in the app context's record of the user
    QTest::addColumn<QList<int>>("granted");
    // Enabled: public, private, secret, down.
    QTest::addColumn<QList<bool>>("enabled");
    // The rights map one to one to the items: 15 public, 16 private, 17 secret. "Down" follows the
    // connection's list alone and needs no right, as the secret mic row shows.
    QTest::newRow("off mic, every right") << 0 << 0 << QList<int> {15, 16, 17} << QList<bool> {true, true, true, false};
    QTest::newRow("off mic, no right") << 0 << 0 << QList<int> {} << QList<bool> {false, false, false, false};
    QTest::newRow("off mic, public and private")
        << 0 << 0 << QList<int> {15, 16} << QList<bool> {true, true, false, false};
    QTest::newRow("on public mic 2, right 15") << 2 << 2 << QList<int> {15} << QList<bool> {true, false, false, true};
    QTest::newRow("on secret mic, no right") << 12 << 12 << QList<int> {} << QList<bool> {false, false, false, true};
    // The record still holds a microphone the room's list does not.
    QTest::newRow("not listed, record on 2") << -1 << 2 << QList<int> {15} << QList<bool> {true, false, false, false};
    QTest::newRow("listed off, record on 11") << 0 << 11 << QList<int> {} << QList<bool> {false, false, false, false};
}

void TestRoomSenders::micMenuEnabling()
{
    QFETCH(int, mic);
    QFETCH(int, record);
    QFETCH(QList<int>, granted);
    QFETCH(QList<bool>, enabled);
    if (mic >= 0)
        ListSelf(mic);
    // Set after the list has arrived, so that the record ends with the row's value even where the
    // list says something else.
    SetOwn(11, record);
    for (int right : {15, 16, 17})
        Grant(right, granted.contains(right));
    auto* button = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("btndownmic")));
    QVERIFY(button);
    // The handler has to return with the menu still open, as the checks below look at it as a
    // child of the button.
    window->OnButtonClicked(button, QStringLiteral("btndownmic"));
    auto* menu = button->findChild<QMenu*>();
    QVERIFY(menu);
    const QStringList keys = {"up_public_mic", "up_private_mic", "up_smic_mic", "down_mic"};
    // Comparing the count first keeps at(i) within range in the loop.
    QCOMPARE(menu->actions().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QAction* action = menu->actions().at(i);
        QCOMPARE(action->objectName(), keys[i]);
        QCOMPARE(action->isEnabled(), enabled[i]);
        QCOMPARE(action->icon().isNull(), i == 3); // the three "up" items carry icons
    }
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("上公麦"));
    // The menu must also be deleted after closing, not just hidden, or each click would leave one
    // more child on the button. The polling runs the event loop meanwhile; the menu pointer is not
    // to be used after it.
    menu->close();
    QTRY_VERIFY(!button->findChild<QMenu*>());
}

QTEST_MAIN(TestRoomSenders)
#include "tst_roomsenders.moc"
