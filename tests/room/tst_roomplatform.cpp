// The room window against the local platform server's classes on free ports:
// a kick by the owner, nickname changes both ways, the own microphone through
// the menu, and the owner actions on the web side with their failures, a
// late reply and a password that never reaches a log or debug output.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/httpclient.h"
#include "room/twndroom.h"
#include "roomtestutil.h"
#include "tools/platformserver/chatwire.h"
#include "tools/platformserver/platformserver.h"
#include "tools/platformtestutil.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/uiwebbase.h"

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
const char* const kSentinel = "Sentinel-Pw-8d41c7";

QStringList debugLines;
QtMessageHandler previousHandler = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    debugLines.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

class TestRoomPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void ownerKicksAMember();
    void nicknamesReachTheOtherSide();
    void ownMicrophoneThroughTheMenu();
    void ownerBlacklistsAndMakesAManager();
    void actionsWithoutTheRightSendNothing();
    void failedRepliesShowNothing_data();
    void failedRepliesShowNothing();
    void windowClosedBeforeTheReply();
    void passwordIsNeverWrittenOut();

private:
    bool OpenRoom(int self, const std::string& password);
    bool PrivatePaneHas(const QString& text);
    int OwnerClients() const { return window ? window->findChildren<HttpClient*>().size() : 0; }

    QTemporaryDir home;
    QTemporaryDir data;
    std::unique_ptr<PlatformServer> server;
    std::shared_ptr<JournalLog> journal;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;
};

void TestRoomPlatform::initTestCase()
{
    previousHandler = qInstallMessageHandler(Collect);
    QVERIFY(roomtest::Prepare(home));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadThemes();
    QVERIFY(dfg->LoadConfig());

    // The owner logs in with a sentinel password of its own.
    QJsonObject demo = QJsonDocument::fromJson(platform_demo::DemoData::BuiltInJson()).object();
    QJsonArray accounts = demo.value("accounts").toArray();
    QJsonObject owner = accounts.at(0).toObject();
    QCOMPARE(owner.value("userid").toInt(), 10001);
    owner.insert("password", kSentinel);
    accounts.replace(0, owner);
    demo.insert("accounts", accounts);
    QFile file(data.path() + "/demo.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(demo).toJson());
    file.close();

    journal = std::make_shared<JournalLog>();
    server = StartPlatform(journal, data.path());
    QVERIFY(server);
    const QString base = server->WebBaseUrl();
    dfg->SetConfigValue("open_room_blacklist_save_url", base + "/open/room/blacklist/save");
    dfg->SetConfigValue("open_room_management_set_1_url", base + "/open/room/management/set/%1");
    for (const auto& payload : platform_chat::RightsPayloads(server->Demo()))
        RightsTable::GetInstance()->ApplyRightsList(38, payload.data(), int(payload.size()));
}

void TestRoomPlatform::cleanupTestCase()
{
    server.reset();
    qInstallMessageHandler(previousHandler);
}

void TestRoomPlatform::cleanup()
{
    if (window)
        window->ExitRoom();
    if (connection)
        connection->SetReceiver(nullptr);
    connection.reset();
    delete window;
    window = nullptr;
}

bool TestRoomPlatform::OpenRoom(int self, const std::string& password)
{
    const platform_demo::Account* account = server->Demo().FindUser(self);
    if (!account)
        return false;
    tagMemberInfo me(self);
    me.nickname = account->nickname;
    me.uuid = account->uuid;
    me.mw_pwd = password;
    TDataWork::GetInstance()->SetSelf(me);
    window = new TWndRoom;
    connection = std::make_unique<WorkHandler>(window, 1);
    connection->SetUserId(self);
    connection->Start("127.0.0.1", server->ChatPort(), kRoom);
    connection->JoinRoom(kRoom, self);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, connection.get());
    // In the room once the own record came with the member list.
    return QTest::qWaitFor([&] {
               tagMemberInfo found(-1);
               connection->FindMember(self, &found);
               return found.userid == self && window->PagesLoaded();
           }, 3 * roomtest::kGuiWaitMs);
}

// Points the blacklist address at a scripted web server for one test.
class BlacklistAddress {
public:
    explicit BlacklistAddress(const QString& url)
        : real_(TDataWork::GetInstance()->GetConfigValue("open_room_blacklist_save_url"))
    {
        TDataWork::GetInstance()->SetConfigValue("open_room_blacklist_save_url", url);
    }
    ~BlacklistAddress() { TDataWork::GetInstance()->SetConfigValue("open_room_blacklist_save_url", real_); }

private:
    QString real_;
};

bool TestRoomPlatform::PrivatePaneHas(const QString& text)
{
    UIWebBase* page = window->PaneView(ChatPane::Private);
    return page && roomtest::Eval(page, "document.getElementById('lines').textContent").toString().contains(text);
}

void TestRoomPlatform::ownerKicksAMember()
{
    auto target = JoinedMember(server->ChatPort(), 10004, kRoom);
    auto other = JoinedMember(server->ChatPort(), 10002, kRoom);
    QVERIFY(target && other);
    QVERIFY(OpenRoom(10001, kSentinel));
    window->Request_KickoutUserRoom(10004);
    Frame f;
    QVERIFY(target->NextOf(8, &f));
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
    QVERIFY(OpenRoom(10001, kSentinel));
    testchat::LeWriter rename;
    rename.U32(10002).Field("改过的名字", 32);
    other->Send(34, rename.Bytes());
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
    QVERIFY(OpenRoom(10002, "123456"));
    auto* button = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("btndownmic")));
    QVERIFY(button);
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
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            tagMemberInfo own;
            TDataWork::GetInstance()->GetMemberInfoById(10002, own);
            return own.mic == 1;
        }(),
        10000);
    QTRY_VERIFY(!button->findChild<QMenu*>());
    menu = openMenu();
    QVERIFY(menu);
    down = menu->findChild<QAction*>("down_mic");
    QVERIFY(down->isEnabled());
    down->trigger();
    menu->close();
    QTRY_VERIFY_WITH_TIMEOUT(journal->Has("mic 10002 room 1001 off 1 by 10002"), 10000);
}

void TestRoomPlatform::ownerBlacklistsAndMakesAManager()
{
    QVERIFY(OpenRoom(10001, kSentinel));
    window->AddBlacklist(10004);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("添加黑名单10004成功")), roomtest::kGuiWaitMs);
    QTRY_COMPARE(OwnerClients(), 0);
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
    auto manager = JoinedMember(server->ChatPort(), 10003, kRoom);
    QVERIFY(manager);
    QCOMPARE(MemberRecordByte(*manager, 10003, 88), 2); // administrator level
}

void TestRoomPlatform::actionsWithoutTheRightSendNothing()
{
    QVERIFY(OpenRoom(10002, "123456"));
    const size_t posts = journal->Count("web POST");
    window->AddBlacklist(10004);
    window->AddManager(10004);
    QTRY_VERIFY_WITH_TIMEOUT(PrivatePaneHas(QStringLiteral("没有该权限")), roomtest::kGuiWaitMs);
    QCOMPARE(OwnerClients(), 0);
    QTest::qWait(300);
    QCOMPARE(journal->Count("web POST"), posts);
}

void TestRoomPlatform::failedRepliesShowNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cutOff");
    QTest::newRow("error 5") << QByteArray(R"({"error":5,"msg":"no"})") << false;
    QTest::newRow("unparsable") << QByteArray("{error:0") << false;
    QTest::newRow("error as text") << QByteArray(R"({"error":"0"})") << false;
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
    QVERIFY(OpenRoom(10001, kSentinel));
    window->AddBlacklist(10004);
    QTRY_COMPARE_WITH_TIMEOUT(web.CountFor("/open/room/blacklist/save"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(OwnerClients(), 0, 10000); // answered and freed
    QTest::qWait(300);
    QVERIFY(!PrivatePaneHas(QStringLiteral("添加黑名单")));
}

void TestRoomPlatform::windowClosedBeforeTheReply()
{
    TestWebServer web;
    QVERIFY(web.Listen());
    web.SetStall("/open/room/blacklist/save");
    BlacklistAddress address(web.Url("/open/room/blacklist/save"));
    QVERIFY(OpenRoom(10001, kSentinel));
    window->AddBlacklist(10004);
    QTRY_COMPARE_WITH_TIMEOUT(web.CountFor("/open/room/blacklist/save"), 1, 10000);
    QPointer<HttpClient> pending = window->findChild<HttpClient*>();
    QVERIFY(pending);
    cleanup();
    QVERIFY(!pending); // freed with the window
    web.close();
    QTest::qWait(300); // nothing left to answer into
}

void TestRoomPlatform::passwordIsNeverWrittenOut()
{
    // Runs last: every owner action above used the sentinel.
    QVERIFY(!debugLines.isEmpty());
    for (const QString& line : qAsConst(debugLines))
        QVERIFY2(!line.contains(QLatin1String(kSentinel)), qPrintable(line));
    QVERIFY(!journal->Has(kSentinel));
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
