// The room window against the local platform server's classes on free ports:
// a kick by the owner, nickname changes both ways, the own microphone through
// the menu, and the owner actions on the web side with their failures, a
// late reply and a password that never reaches a log or debug output.

#include "connection/rightstable.h"
#include "core/httpclient.h"
#include "roomplatformfixture.h"
#include "tools/platformserver/chatwire.h"
#include "tools/testwebserver/testwebserver.h"
#include "media/cavzego.h"
#include "media/tpublicvideo.h"
#include "ui/uiwebbase.h"
#include <QScopeGuard>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU32;

namespace {
constexpr int kRoom = 1001; // owned by 10001
// Searched for by the last test in debug output, the journal and the log files, so it must be a
// text that nothing else would print.
const char* const kSentinel = "Sentinel-Pw-8d41c7";
} // namespace

// One server, one journal and one client setup serve the whole class; only the room is closed
// between tests. Qt Test runs the slots in the order they are declared, and server state carries
// over: 10004 can join in the kick test only because the test that blacklists it comes later.
class TestRoomPlatform : public QObject, protected roomtest::PlatformRoomFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void ownerKicksAMember();
    void nicknamesReachTheOtherSide();
    void ownMicrophoneThroughTheMenu();
    void microphoneGivenBackIsRestored_data();
    void microphoneGivenBackIsRestored();
    void ownerBlacklistsAndMakesAManager();
    void actionsWithoutTheRightSendNothing();
    void failedRepliesShowNothing_data();
    void failedRepliesShowNothing();
    void windowClosedBeforeTheReply();
    void passwordIsNeverWrittenOut();

private:
    bool PrivatePaneHas(const QString& text);
    // Counts the requests still open: an HttpClient is a child of the window while its request
    // runs and is gone once it is answered. Without a window the count is 0.
    int OwnerClients() const { return window ? window->findChildren<HttpClient*>().size() : 0; }
};

void TestRoomPlatform::initTestCase()
{
    // Capture starts before anything else, so that output from the setup and the server's start is
    // searched for the password too.
    roomtest::DebugLines::Start();
    QVERIFY(PrepareClient());
    TDataWork* dfg = TDataWork::GetInstance();

    // The owner logs in with a sentinel password of its own.
    const QJsonObject demo = DemoWithPassword(10001, kSentinel);
    // Proves that the sentinel really is the first account's password; otherwise the search at the
    // end would pass without testing anything.
    QCOMPARE(demo.value("accounts").toArray().at(0).toObject().value("password").toString(), QString(kSentinel));
    QVERIFY(StartServer(demo));
    // The server takes a free port, so the addresses can be set only once it has started.
    const QString base = server->WebBaseUrl();
    dfg->SetConfigValue("open_room_blacklist_save_url", base + "/open/room/blacklist/save");
    dfg->SetConfigValue("open_room_management_set_1_url", base + "/open/room/management/set/%1");
    // The client's rights come from the same demo data as the server's, so both sides judge an
    // action alike.
    for (const auto& payload : platform_chat::RightsPayloads(server->Demo()))
        RightsTable::GetInstance()->ApplyRightsList(38, payload.data(), int(payload.size()));
}

void TestRoomPlatform::cleanupTestCase()
{
    server.reset();
    roomtest::DebugLines::Stop();
}

// Qt Test calls this after each test, a failed one included. One test also calls it halfway to
// close the window early, so it must bear running twice.
void TestRoomPlatform::cleanup()
{
    CloseRoom();
}

// Points the blacklist address at a scripted web server for one test.
class BlacklistAddress {
public:
    // The old address is read in the initialiser list, before the body overwrites it. Declare the
    // object after its web server, so that the real address is back before that server is
    // destroyed.
    explicit BlacklistAddress(const QString& url)
        : real_(TDataWork::GetInstance()->GetConfigValue("open_room_blacklist_save_url"))
    {
        TDataWork::GetInstance()->SetConfigValue("open_room_blacklist_save_url", url);
    }
    // Also runs when a failed QVERIFY leaves the test early, so later tests post to the platform
    // server again.
    ~BlacklistAddress() { TDataWork::GetInstance()->SetConfigValue("open_room_blacklist_save_url", real_); }

private:
    QString real_;
};

// Needs an open window. A page that is not there yet reads as "no such text", which lets a QTRY_
// caller keep polling. The text is taken from the page's elements without their tags, so markup
// inside a line does not hide a match.
bool TestRoomPlatform::PrivatePaneHas(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    return page && roomtest::Eval(page, "document.getElementById('lines').textContent").toString().contains(text);
}

void TestRoomPlatform::ownerKicksAMember()
{
    // Both join as bare protocol clients before the owner enters: one to receive the kick, one to
    // see what a bystander is told.
    auto target = JoinedMember(server->ChatPort(), 10004, kRoom);
    auto other = JoinedMember(server->ChatPort(), 10002, kRoom);
    QVERIFY(target && other);
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
    window->Request_KickoutUserRoom(10004);
    Frame f;
    QVERIFY(target->NextOf(8, &f));
    // Message 8 names the kicked user at offset 4 and the one who kicked at 8; the bystander's
    // message 18 below has the kicked user at offset 4 too.
    QCOMPARE(LeU32(f.payload, 4), 10004u);
    QCOMPARE(LeU32(f.payload, 8), 10001u);
    QVERIFY(other->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), 10004u);
    QTRY_VERIFY(journal->Has("kick 10004 room 1001 reason 5 by 10001"));
}

void TestRoomPlatform::nicknamesReachTheOtherSide()
{
    auto other = JoinedMember(server->ChatPort(), 10002, kRoom);
    QVERIFY(other);
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
    testchat::LeWriter rename;
    // The user number takes the first 4 bytes and the name a field of 32 after it, the same layout
    // that is read back from offset 4 below.
    rename.U32(10002).Field("改过的名字", 32);
    other->Send(34, rename.Bytes());
    // The macro evaluates its expression again on each poll, so the lambda looks the member up
    // afresh until the new name has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            tagMemberInfo member;
            TDataWork::GetInstance()->GetMemberInfoById(10002, member);
            return member.nickname == "改过的名字";
        }(),
        roomtest::kGuiWaitMs);

    window->Request_UpdateNickname(QStringLiteral("星光新名"));
    Frame f;
    do { // past the echo of its own change
        QVERIFY(other->NextOf(34, &f));
    } while (LeU32(f.payload, 0) == 10002u);
    QCOMPARE(LeU32(f.payload, 0), 10001u);
    QCOMPARE(QString::fromStdString(LeText(f.payload, 4, 32)), QStringLiteral("星光新名"));
}

void TestRoomPlatform::ownMicrophoneThroughTheMenu()
{
    QVERIFY(OpenRoom(kRoom, 10002, "123456"));
    auto* button = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("btndownmic")));
    QVERIFY(button);
    // The menu is found as a child of the button, by type alone, so an earlier menu must be gone
    // before this is called again.
    auto openMenu = [&]() -> QMenu* {
        window->OnButtonClicked(button, QStringLiteral("btndownmic"));
        return button->findChild<QMenu*>();
    };
    QMenu* menu = openMenu();
    QVERIFY(menu);
    QAction* secret = menu->findChild<QAction*>("up_smic_mic");
    QAction* down = menu->findChild<QAction*>("down_mic");
    QVERIFY(secret && down);
    QVERIFY(!secret->isEnabled()); // right 17 is staff only
    QVERIFY(!down->isEnabled());
    menu->findChild<QAction*>("up_public_mic")->trigger();
    menu->close();
    QTRY_VERIFY_WITH_TIMEOUT(journal->Has("mic 10002 room 1001 on 1 by 10002"), 10000);
    // The journal line shows only that the server granted the microphone. The client's own record
    // is awaited as well, before the menu is opened again and its state checked.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            tagMemberInfo own;
            TDataWork::GetInstance()->GetMemberInfoById(10002, own);
            return own.mic == 1;
        }(),
        10000);
    // Without this wait the lookup could return the first menu, whose 下麦 was disabled.
    QTRY_VERIFY(!button->findChild<QMenu*>());
    menu = openMenu();
    QVERIFY(menu);
    down = menu->findChild<QAction*>("down_mic");
    QVERIFY(down->isEnabled());
    down->trigger();
    menu->close();
    QTRY_VERIFY_WITH_TIMEOUT(journal->Has("mic 10002 room 1001 off 1 by 10002"), 10000);
}

// The server keeps the user on microphone 1 through a lost connection (the
// user stays inside as a played member), while the room's authorisation
// went with that connection. The rejoin's list holds the user on 1; the
// room asks again, the server answers 2020 and sends no 37; within the wait
// the room leaves once and asks once afresh: granted, it is published;
// refused, the room says so once, shows the user on no microphone, and the
// server holds the user on none.
void TestRoomPlatform::microphoneGivenBackIsRestored_data()
{
    QTest::addColumn<bool>("freshRefused");
    QTest::newRow("fresh ask granted") << false;
    QTest::newRow("fresh ask refused") << true;
}

void TestRoomPlatform::microphoneGivenBackIsRestored()
{
    QFETCH(bool, freshRefused);
    // The journal holds the earlier tests' lines too: counted from here.
    const std::string refused2020 = "mic for 10002 by 10002 refused code 2020";
    const std::string on = "mic 10002 room 1001 on 1 by 10002", off = "mic 10002 room 1001 off 1 by 10002";
    const std::string refused2021 = "mic for 10002 by 10002 refused code 2021";
    const size_t refusedBefore = journal->Count(refused2020), onBefore = journal->Count(on),
                 refused2021Before = journal->Count(refused2021),
                 offBefore = journal->Count(off);
    const auto since = [&](const std::string& line, size_t before) { return journal->Count(line) - before; };
    // A wait of 300 ms keeps the test short. The setting is static and would reach later rooms, so
    // the guard puts the default back on every way out, the early return below included.
    TWndRoom::SetRestoreAuthWait(300);
    const auto restore = qScopeGuard([] { TWndRoom::SetRestoreAuthWait(TWndRoom::kRestoreAuthWaitMs); });
    // As a played member 10002 stays in the room on the server when its connection drops. The
    // guard below takes it off the microphone and out of the room again, since the server outlives
    // this test.
    QVERIFY(server->Chat().PlayEnter(kRoom, 10002));
    const auto unplay = qScopeGuard([this] {
        server->Chat().PlayMic(kRoom, 10002, 0);
        server->Chat().PlayLeave(kRoom, 10002);
    });
    QVERIFY(OpenRoom(kRoom, 10002, "123456"));
    // The test depends on a rejoin, so the reconnect must not give up while the server is away.
    connection->SetReconnectPolicy(100, 100);
    window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    QTRY_COMPARE_WITH_TIMEOUT(since(on, onBefore), size_t(1), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->OwnMicState().Granted(), 1, 10000);

    server->Chat().GoAway();
    // The loss must have reached the client before its authorisation is cleared and the server
    // returns; otherwise the steps below would act on a live connection.
    QTRY_VERIFY_WITH_TIMEOUT(!connection->IsNetUp(), 10000);
    // The authorisation and the publish went with the dead connection.
    CdnPublishAuth none{};
    // Cleared by hand, together with the stream below, so that the rejoined room finds nothing to
    // carry on with and has to restore the microphone itself.
    TDataWork::GetInstance()->SetCdnPublishAuth(none);
    CAVZego::GetInstance()->ForgetStream(CAVZego::MakeStreamId(kRoom, 10002, 1));
    // Set before the server returns, as the room asks by itself after the rejoin. The first ask is
    // still answered 2020 and this refusal meets the fresh one, which is why each code is counted
    // once below.
    if (freshRefused)
        server->Chat().RefuseNextMic(10002, 2021);
    QVERIFY(server->Chat().Return());

    const QString notRestored = QStringLiteral("麦克风未能恢复");
    if (freshRefused) {
        QTRY_COMPARE_WITH_TIMEOUT(since(refused2021, refused2021Before), size_t(1), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(notRestored), 20000);
        QCOMPARE(since(refused2020, refusedBefore), size_t(1));
        QCOMPARE(since(off, offBefore), size_t(1));
        // No microphone in any view, nor on the server.
        QCOMPARE(window->OwnMicState().Granted(), 0);
        QCOMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), 0);
        QCOMPARE(window->Form().FindWidget(QStringLiteral("btndownmic"))->property("text").toString(),
                 QStringLiteral("上麦"));
        tagMemberInfo listed(-1);
        connection->FindMember(10002, &listed);
        QCOMPARE(listed.mic, 0);
        // Holds when 10002 is listed on no microphone and also when it is not listed.
        for (const testresp::WireUser& member : server->Chat().MemberRecords(kRoom))
            QVERIFY(member.userid != 10002 || member.mic == 0);
        // Splitting at a text found n times gives n + 1 parts: one message gives 2 parts, and 2 -
        // 1 = 1. A repeated message would give 2 here.
        QCOMPARE(roomtest::Eval(window->PaneView(ChatPane::Private),
                                "document.getElementById('lines').textContent.split('麦克风未能恢复').length - 1")
                     .toInt(),
                 1);
        return;
    }
    // The first of the two is the grant before the loss, the second the fresh ask after it.
    QTRY_COMPARE_WITH_TIMEOUT(since(on, onBefore), size_t(2), 20000);
    // value(0) gives null for an empty list, so the at(0) after it is reached only when a panel
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<TPublicVideo*>().value(0)
                                 && window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0) == 10002,
                             20000);
    QCOMPARE(window->OwnMicState().Granted(), 1);
    // One refused ask, one leave and one fresh ask; nothing said.
    QCOMPARE(since(refused2020, refusedBefore), size_t(1));
    QCOMPARE(since(off, offBefore), size_t(1));
    QVERIFY(!PrivatePaneHas(notRestored));
}

void TestRoomPlatform::ownerBlacklistsAndMakesAManager()
{
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
    window->AddBlacklist(10004);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("添加黑名单10004成功")), roomtest::kGuiWaitMs);
    QTRY_COMPARE(OwnerClients(), 0);
    // A bare client and not JoinedMember, because this join is meant to be refused. Message 1 has
    // to arrive before the join is sent; the answer, message 30, carries its result code at offset
    // 8.
    RawClient blocked;
    QVERIFY(blocked.Connect(server->ChatPort()));
    blocked.Hello(10004, kRoom);
    Frame f;
    QVERIFY(blocked.NextOf(1, &f));
    blocked.Join(10004, kRoom, "123456");
    QVERIFY(blocked.NextOf(30, &f));
    QCOMPARE(LeU32(f.payload, 8), 2007u);

    window->AddManager(10003);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("添加管理员10003成功")), roomtest::kGuiWaitMs);
    // The new level is read from the member record that 10003 gets on joining, so it is the
    // server's view and not just the text in the owner's pane.
    auto manager = JoinedMember(server->ChatPort(), 10003, kRoom);
    QVERIFY(manager);
    QCOMPARE(MemberRecordByte(*manager, 10003, 88), 2); // administrator level
}

void TestRoomPlatform::actionsWithoutTheRightSendNothing()
{
    QVERIFY(OpenRoom(kRoom, 10002, "123456"));
    // Earlier tests have posted already, so the count is compared with this one and not with 0.
    const size_t posts = journal->Count("web POST");
    window->AddBlacklist(10004);
    window->AddManager(10004);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("没有该权限")), roomtest::kGuiWaitMs);
    QCOMPARE(OwnerClients(), 0);
    // Time for a request sent late to reach the journal before the count is compared.
    QTest::qWait(300);
    QCOMPARE(journal->Count("web POST"), posts);
}

void TestRoomPlatform::failedRepliesShowNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cutOff");
    QTest::newRow("error 5") << QByteArray(R"({"error":5,"msg":"no"})") << false;
    QTest::newRow("unparsable") << QByteArray("{error:0") << false;
    // The error is the text "0" and not the number 0, so it must not pass for success.
    QTest::newRow("error as text") << QByteArray(R"({"error":"0"})") << false;
    // The body would mean success if it came whole. It has 11 bytes: the test server is given the
    // first 3 of them and the figure 61, so the reply breaks off.
    QTest::newRow("dropped connection") << QByteArray(R"({"error":0})") << true;
}

void TestRoomPlatform::failedRepliesShowNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, cutOff);
    TestWebServer web;
    QVERIFY(web.Listen());
    if (cutOff)
        web.SetCutOff("/open/room/blacklist/save", body.left(3), body.size() + 50);
    else
        web.SetJson("/open/room/blacklist/save", body);
    BlacklistAddress address(web.Url("/open/room/blacklist/save"));
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
    window->AddBlacklist(10004);
    QTRY_COMPARE_WITH_TIMEOUT(web.CountFor("/open/room/blacklist/save"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(OwnerClients(), 0, 10000); // answered and freed
    QTest::qWait(300);
    // Looks for the opening words of the success line without the user number, so a line about
    // another user would fail the test too.
    QVERIFY(!PrivatePaneHas(QStringLiteral("添加黑名单")));
}

void TestRoomPlatform::windowClosedBeforeTheReply()
{
    TestWebServer web;
    QVERIFY(web.Listen());
    web.SetStall("/open/room/blacklist/save");
    BlacklistAddress address(web.Url("/open/room/blacklist/save"));
    QVERIFY(OpenRoom(kRoom, 10001, kSentinel));
    window->AddBlacklist(10004);
    // The request must have reached the server before the window closes, or no reply would be
    // outstanding.
    QTRY_COMPARE_WITH_TIMEOUT(web.CountFor("/open/room/blacklist/save"), 1, 10000);
    // A QPointer turns null when its object is destroyed, which makes the check after the close
    // possible without touching freed memory.
    QPointer<HttpClient> pending = window->findChild<HttpClient*>();
    QVERIFY(pending);
    cleanup();
    QVERIFY(!pending); // freed with the window
    web.close();
    QTest::qWait(300); // nothing left to answer into
}

// The captured lines must not be empty, or the search through them would prove nothing.
void TestRoomPlatform::passwordIsNeverWrittenOut()
{
    // Runs last: every owner action above used the sentinel.
    QVERIFY(!roomtest::DebugLines::All().isEmpty());
    for (const QString& line : roomtest::DebugLines::All())
        QVERIFY2(!line.contains(QLatin1String(kSentinel)), qPrintable(line));
    QVERIFY(!journal->Has(kSentinel));
    // Walks the whole home directory but reads only files with "/log" in their path, in a folder
    // or a file name. A log that cannot be opened fails the test and is not passed over.
    QDirIterator it(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains("/log"))
            continue;
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(!log.readAll().contains(kSentinel), qPrintable(path));
    }
}

QTEST_MAIN(TestRoomPlatform)
#include "tst_roomplatform.moc"
