// The media bridge against the scripted fake engine: engine creation, room
// login with its states and mends, token renewal, the retry step's timing and
// that no token reaches a log line.

#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "media/loglines.h"
#include "media/storedtoken.h"
#include "media/tokenretry.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kApp = 1234;
constexpr int kUser = 42;

void StoreToken(const std::string& token, uint32_t expire = 3600, uint32_t app = kApp, uint32_t user = kUser)
{
    StoreTokenFor(app, user, token, expire);
}

// A login connection to a chat server that takes token requests and answers none.
struct SilentLogin {
    testchat::TestChatServer chat;
    QObject receiver;
    std::unique_ptr<WorkHandler> login;

    bool Open()
    {
        TDataWork* dfg = TDataWork::GetInstance();
        dfg->SetSelf(tagMemberInfo(kUser));
        if (!chat.Start())
            return false;
        login = std::make_unique<WorkHandler>(&receiver, 0);
        login->Start("127.0.0.1", chat.Port(), 0);
        if (!chat.WaitForOpen(1, 5000))
            return false;
        dfg->SetLoginHandler(login.get());
        return true;
    }
    ~SilentLogin() { TDataWork::GetInstance()->SetLoginHandler(nullptr); }
};

} // namespace

class TestCAVZego : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loginWaitsForTokenAndLogOutDropsIt();
    void initCallsAndSecondInit();
    void roomStateReasons_data();
    void roomStateReasons();
    void secondLoginSkipped();
    void refusedLoginTriedAgainWithoutEnd();
    void unansweredTokenRequestTriedAgain();
    void roomWithoutTokenAsksForOne();
    void leftRoomTakesNoLateState_data();
    void leftRoomTakesNoLateState();
    void lateLogOutOfARoomEnteredAgain();
    void loginRetryDelays_data();
    void loginRetryDelays();
    void unusableTokenKeptAndTriedAgain_data();
    void unusableTokenKeptAndTriedAgain();
    void renewDelays_data();
    void renewDelays();
    void renewGenerationsAndSingleSignal();
    void renewalConfirmedOrRefused();
    void renewalDueWhileReconnectingAskedAtOnce();
    void renewalLostWithTheLinkAskedAgainOnRejoin();
    void mediaGoesAheadWhileReconnecting();
    void renewalResultGoesToWholeRoomId();
    void retryTiming_data();
    void retryTiming();
    void retryStopsWhenRenewalDone();
    void roomIdsInCallbackTexts_data();
    void roomIdsInCallbackTexts();
    void eventBridgeLines();
    void eventBridgeSignals_data();
    void eventBridgeSignals();
    void eventBridgeTypesRegistered();
    void deviceListsAndCameraTest();
    void tokensNeverLogged();
    void serverClockGoesToTheEngine();
    void startRunsBesideTheGuiThread_data();
    void startRunsBesideTheGuiThread();

private:
    FakeZegoEngine fake;
    CAVZego* bridge = nullptr;
};

void TestCAVZego::initTestCase()
{
    bridge = CAVZego::GetInstance();
    bridge->SetEngineApi(&fake);
}

void TestCAVZego::loginWaitsForTokenAndLogOutDropsIt()
{
    LogLines log;
    QVERIFY(!bridge->Init()); // nothing stored yet
    QCOMPARE(log.Count("zego appid from server token response is empty"), 1);
    QVERIFY(bridge->Login(1001, kUser, "someone"));
    QVERIFY(bridge->Login(1002, kUser, "someone"));
    QCOMPARE(log.Count("event=AUTH_WAIT_TOKEN roomid:1001"), 1);
    QVERIFY(bridge->HasPendingLogin(1001));
    QCOMPARE(fake.Count("LoginRoom"), 0);
    // Left before the token came: the token must not log room 1001 in.
    bridge->LogOut(1001);
    QVERIFY(!bridge->HasPendingLogin(1001));
    StoreToken("v1.1234.42.9999999999.0123456789abcdef0123456789abcdef");
    DeliverZegoToken(1002);
    QCOMPARE(fake.Count("LoginRoom 1001"), 0);
    QCOMPARE(fake.Count("LoginRoom 1002 42 notify 1"), 1);
    QCOMPARE(bridge->GetRoomAuthState(1002), int(CAVZego::Authenticating));
}

void TestCAVZego::initCallsAndSecondInit()
{
    // The engine made by the token delivery above, configured in order.
    const QStringList expected{"CreateEngine 1234 scenario 8 sign ",
                               "SetVideoConfig 320x240 15fps 300kbps",
                               "SetAudioConfig 48000 2 1",
                               "EnableAudioProcessing 1 1 0",
                               "SetEventHandler 1",
                               "SetApiCalledHandler 1",
                               "SetCustomRenderCallback",
                               "VideoDevices",
                               "AudioDevices 0",
                               "AudioDevices 1",
                               "UseVideoDevice cam0",
                               "UseAudioDevice 0 mic0",
                               "UseAudioDevice 1 spk0",
                               "StartSpectrumMonitor 100"};
    QCOMPARE(fake.journal.mid(0, expected.size()), expected);
    const int creates = fake.Count("CreateEngine");
    QVERIFY(bridge->Init());
    QCOMPARE(fake.Count("CreateEngine"), creates);
}

void TestCAVZego::roomStateReasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("loginResults"); // NotifyZegoRoomLoginResult emissions
    QTest::addColumn<bool>("pendingLogin"); // logged in again with the next token
    QTest::addColumn<bool>("renewScheduled");
    QTest::addColumn<int>("reconnecting"); // NotifyZegoRoomReconnecting: 1 true, 0 false, -1 none
    QTest::newRow("0 logging in") << 0 << 1 << 0 << false << false << -1;
    QTest::newRow("1 logged in") << 1 << 2 << 1 << false << true << -1;
    QTest::newRow("2 login failed") << 2 << 4 << 1 << true << false << -1;
    QTest::newRow("3 reconnecting") << 3 << 3 << 0 << false << false << 1;
    QTest::newRow("4 reconnected") << 4 << 2 << 0 << false << true << 0;
    QTest::newRow("5 reconnect failed") << 5 << 4 << 0 << true << false << -1;
    QTest::newRow("6 kicked out") << 6 << 4 << 0 << true << false << -1;
    QTest::newRow("7 logged out") << 7 << 5 << 0 << false << false << -1;
    QTest::newRow("8 logout failed") << 8 << 2 << 0 << false << false << -1;
    QTest::newRow("99 unknown") << 99 << 0 << 0 << false << false << -1;
}

void TestCAVZego::roomStateReasons()
{
    QFETCH(int, reason);
    QFETCH(int, state);
    QFETCH(int, loginResults);
    QFETCH(bool, pendingLogin);
    QFETCH(bool, renewScheduled);
    QFETCH(int, reconnecting);
    const int room = 2000 + reason;
    TDataWork::GetInstance()->SetRoomId(room);
    QSignalSpy results(bridge, &CAVZego::NotifyZegoRoomLoginResult);
    QSignalSpy reconnects(bridge, &CAVZego::NotifyZegoRoomReconnecting);
    fake.RoomState(room, reason, reason == 2 ? 1002034 : 0);
    QCOMPARE(bridge->GetRoomAuthState(room), state);
    QCOMPARE(results.count(), loginResults);
    QCOMPARE(bridge->HasPendingLogin(room), pendingLogin);
    // The app context's flag follows the current room.
    QCOMPARE(TDataWork::GetInstance()->IsRoomAuthenticated(), state == 2);
    QCOMPARE(bridge->RenewGeneration(room) > 0, renewScheduled);
    QCOMPARE(reconnects.count(), reconnecting < 0 ? 0 : 1);
    if (reconnecting >= 0)
        QCOMPARE(reconnects.at(0), (QVariantList{room, reconnecting == 1}));
    if (pendingLogin) { // the next token logs it in again
        const int logins = fake.Count(QStringLiteral("LoginRoom %1 ").arg(room));
        DeliverZegoToken(room);
        QCOMPARE(fake.Count(QStringLiteral("LoginRoom %1 ").arg(room)), logins + 1);
        QCOMPARE(bridge->GetRoomAuthState(room), 1);
    }
    bridge->LogOut(room);
    QVERIFY(!TDataWork::GetInstance()->IsRoomAuthenticated());
}

void TestCAVZego::secondLoginSkipped()
{
    LogLines log;
    QVERIFY(bridge->Login(3001, kUser, "someone"));
    QVERIFY(bridge->Login(3001, kUser, "someone"));
    QCOMPARE(fake.Count("LoginRoom 3001"), 1);
    QCOMPARE(log.Count("[ZEGO_AUTH] room login already active roomid:3001 state:authenticating"), 1);
    bridge->LogOut(3001);
    bridge->LogOut(3001);
    QCOMPARE(fake.Count("LogoutRoom 3001"), 1);
    QCOMPARE(log.Count("event=ROOM_LOGOUT_SKIPPED roomid:3001"), 1);
}

// Every refusal reaches the room; the first three in a row ask for a fresh
// token at once, and the room is tried again after a growing interval for as
// long as it is open: here, with no login connection to ask, with the token
// at hand.
void TestCAVZego::refusedLoginTriedAgainWithoutEnd()
{
    LogLines log;
    QSignalSpy results(bridge, &CAVZego::NotifyZegoRoomLoginResult);
    for (int i = 0; i < 5; ++i)
        fake.RoomState(3002, 2, 1002034);
    QCOMPARE(results.count(), 5);
    QCOMPARE(results.at(4), (QVariantList{3002, false, 1002034}));
    QCOMPARE(log.Count("ask fresh token after refused login roomid:3002"), 3);
    const int logins = fake.Count("LoginRoom 3002 ");
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("LoginRoom 3002 "), logins + 1, 60000);
    QCOMPARE(log.Count("ask fresh token after refused login roomid:3002 attempt:5 "), 1);
    // A success starts the count again.
    fake.RoomState(3002, 1);
    fake.RoomState(3002, 2, 1002034);
    QCOMPARE(log.Count("ask fresh token after refused login roomid:3002 attempt:1 "), 2);
    bridge->LogOut(3002);
}

// A token request that the login connection accepts but that is never
// answered (here a chat server that stays silent; a reconnect that fails
// ends the same way): the room keeps asking for as long as it waits.
void TestCAVZego::unansweredTokenRequestTriedAgain()
{
    SilentLogin silent;
    QVERIFY(silent.Open());
    const auto done = qScopeGuard([&] { bridge->LogOut(3010); });
    LogLines log;
    fake.RoomState(3010, 2, 1002034);
    QCOMPARE(log.Count("ask fresh token after refused login roomid:3010 attempt:1 accepted:1"), 1);
    // The first retry's request is accepted too; asking goes on after it.
    QTRY_VERIFY_WITH_TIMEOUT(log.Count("ask fresh token after refused login roomid:3010 ") >= 3, 30000);
    QCOMPARE(log.Count("ask fresh token after refused login roomid:3010 attempt:2 accepted:1"), 1);
    QVERIFY(bridge->HasPendingLogin(3010));
    // The token that finally comes logs the room in and ends the asking.
    DeliverZegoToken(3010);
    QVERIFY(!bridge->HasPendingLogin(3010));
    QCOMPARE(bridge->GetRoomAuthState(3010), int(CAVZego::Authenticating));
}

void TestCAVZego::leftRoomTakesNoLateState_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("code");
    QTest::newRow("login failed") << 2 << 1002034;
    QTest::newRow("token expired, kicked") << 6 << int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
    QTest::newRow("reconnect failed") << 5 << 1002050;
    QTest::newRow("logged in") << 1 << 0;
    QTest::newRow("reconnected") << 4 << 0;
    QTest::newRow("logout failed") << 8 << 1;
}

// The engine posts its room events: one sent before the room was left
// arrives after the log-out. It asks for no token, logs nothing in, and
// leaves the room logged out until it is entered again.
void TestCAVZego::leftRoomTakesNoLateState()
{
    QFETCH(int, reason);
    QFETCH(int, code);
    const int room = 3020 + reason;
    QVERIFY(bridge->Login(room, kUser, "someone"));
    fake.RoomState(room, 0);
    bridge->LogOut(room);
    LogLines log;
    QSignalSpy results(bridge, &CAVZego::NotifyZegoRoomLoginResult);
    QSignalSpy tokenWanted(bridge, &CAVZego::NotifyZegoTokenWillExpire);
    const int logins = fake.Count(QStringLiteral("LoginRoom %1 ").arg(room));
    fake.RoomState(room, reason, code);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::LoggedOut));
    QVERIFY(!bridge->HasPendingLogin(room));
    QCOMPARE(log.Count(QStringLiteral("ask fresh token after refused login roomid:%1 ").arg(room).toStdString()), 0);
    QCOMPARE(results.count(), 0);
    QCOMPARE(bridge->RenewGeneration(room), quint64(0));
    // A token for another room logs nothing in here, nor does the renewal timer start.
    DeliverZegoToken(room + 100);
    fake.TokenWillExpire(std::to_string(room), 20);
    QCOMPARE(tokenWanted.count(), 0);
    QCOMPARE(fake.Count(QStringLiteral("LoginRoom %1 ").arg(room)), logins);
    // Entered again, the room takes its states as before.
    QVERIFY(bridge->Login(room, kUser, "someone"));
    fake.RoomState(room, 1);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Authenticated));
    bridge->LogOut(room);
}

// A log-out that the engine confirms after the room was entered again
// confirms nothing: the new login's own events log the room in.
void TestCAVZego::lateLogOutOfARoomEnteredAgain()
{
    constexpr int room = 3030;
    LogLines log;
    QVERIFY(bridge->Login(room, kUser, "someone"));
    bridge->LogOut(room);
    QVERIFY(bridge->Login(room, kUser, "someone"));
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Authenticating));
    fake.RoomState(room, 7);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Authenticating));
    QCOMPARE(log.Count(QStringLiteral("room state of a room entered again ignored roomid:%1 reason:7").arg(room)
                           .toStdString()),
             1);
    fake.RoomState(room, 1);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Authenticated));
    QVERIFY(bridge->RenewGeneration(room) > 0);
    bridge->LogOut(room);
    // The confirmation of the log-out that is current is taken.
    fake.RoomState(room, 7);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::LoggedOut));
}

void TestCAVZego::loginRetryDelays_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("delay");
    QTest::newRow("1") << 1 << 500;
    QTest::newRow("2") << 2 << 1000;
    QTest::newRow("4") << 4 << 4000;
    QTest::newRow("5") << 5 << 8000;
    QTest::newRow("7") << 7 << 32000;
    QTest::newRow("8") << 8 << 60000;
    QTest::newRow("1000") << 1000 << 60000;
    QTest::newRow("0") << 0 << 500;
}

void TestCAVZego::loginRetryDelays()
{
    QFETCH(int, tries);
    QFETCH(int, delay);
    QCOMPARE(CAVZego::LoginRetryDelayMs(tries), delay);
}

void TestCAVZego::unusableTokenKeptAndTriedAgain_data()
{
    QTest::addColumn<uint>("app");
    QTest::addColumn<uint>("user");
    QTest::addColumn<int>("code");
    QTest::newRow("another app") << 999u << uint(kUser) << int(ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH);
    QTest::newRow("another user's") << uint(kApp) << 43u << int(ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH);
}

// A token the engine cannot use: the login waits for the next one, the room
// is told why, and a usable token logs it in.
void TestCAVZego::unusableTokenKeptAndTriedAgain()
{
    QFETCH(uint, app);
    QFETCH(uint, user);
    QFETCH(int, code);
    const std::string token = "v1.1234.42.9999999999.0123456789abcdef0123456789abcdef";
    StoreToken(token, 3600, app, user);
    QSignalSpy results(bridge, &CAVZego::NotifyZegoRoomLoginResult);
    const int logins = fake.Count("LoginRoom 3003 ");
    const bool made = bridge->Login(3003, kUser, "someone");
    StoreToken(token); // also for the tests that follow, should a check fail
    QVERIFY(made);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), (QVariantList{3003, false, code}));
    QVERIFY(bridge->HasPendingLogin(3003));
    QCOMPARE(fake.Count("LoginRoom 3003 "), logins);
    DeliverZegoToken(3003);
    QCOMPARE(fake.Count("LoginRoom 3003 "), logins + 1);
    QVERIFY(!bridge->HasPendingLogin(3003));
    bridge->LogOut(3003);
}

void TestCAVZego::renewDelays_data()
{
    QTest::addColumn<uint>("lifetime");
    QTest::addColumn<int>("delay");
    QTest::newRow("3600") << 3600u << 3540;
    QTest::newRow("61") << 61u << 1;
    QTest::newRow("60") << 60u << 30;
    QTest::newRow("3") << 3u << 1;
    QTest::newRow("2") << 2u << 1;
    QTest::newRow("1") << 1u << 1;
    QTest::newRow("0: no timer") << 0u << 0;
}

void TestCAVZego::renewDelays()
{
    QFETCH(uint, lifetime);
    QFETCH(int, delay);
    QCOMPARE(CAVZego::RenewDelaySeconds(lifetime), delay);
}

void TestCAVZego::renewGenerationsAndSingleSignal()
{
    QSignalSpy expiring(bridge, &CAVZego::NotifyZegoTokenWillExpire);
    fake.RoomState(4001, 1);
    const quint64 first = bridge->RenewGeneration(4001);
    bridge->ScheduleTokenRenew(4001);
    const quint64 second = bridge->RenewGeneration(4001);
    QVERIFY(second > first);
    bridge->OnRenewTimer(4001, first); // stale
    QVERIFY(!bridge->IsRenewRequested(4001));
    QCOMPARE(expiring.count(), 0);
    bridge->OnRenewTimer(4001, second);
    QVERIFY(bridge->IsRenewRequested(4001));
    QCOMPARE(expiring.count(), 1);
    QCOMPARE(expiring.at(0).at(1).toInt(), 60);
    fake.TokenWillExpire("4001", 30); // already requested: no second signal
    QCOMPARE(expiring.count(), 1);
    bridge->LogOut(4001);
    QVERIFY(!bridge->IsRenewRequested(4001));
    QCOMPARE(bridge->RenewGeneration(4001), quint64(0));
}

void TestCAVZego::renewalConfirmedOrRefused()
{
    fake.RoomState(4002, 1);
    fake.TokenWillExpire("4002", 30);
    QVERIFY(bridge->IsRenewRequested(4002));
    DeliverZegoToken(4002);
    QCOMPARE(fake.Count("RenewToken 4002"), 1);
    QVERIFY(bridge->IsRenewApiPending(4002));
    // Refused: still requested, no longer waiting for the engine.
    fake.ApiResult(1002034, "renewToken", "roomID=4002");
    QVERIFY(bridge->IsRenewRequested(4002));
    QVERIFY(!bridge->IsRenewApiPending(4002));
    // Another function's result changes nothing.
    DeliverZegoToken(4002);
    fake.ApiResult(0, "loginRoom", "roomID=4002");
    QVERIFY(bridge->IsRenewApiPending(4002));
    const quint64 generation = bridge->RenewGeneration(4002);
    fake.ApiResult(0, "renewToken", "roomID=4002");
    QVERIFY(!bridge->IsRenewRequested(4002));
    QVERIFY(!bridge->IsRenewApiPending(4002));
    QVERIFY(bridge->RenewGeneration(4002) > generation);
    bridge->OnRenewCallTimeout(4002); // the late limit changes nothing
    QVERIFY(!bridge->IsRenewRequested(4002));
    // A token while the room is reconnecting (one of its hosts away) renews it.
    fake.TokenWillExpire("4002", 30);
    fake.RoomState(4002, 3);
    DeliverZegoToken(4002);
    QCOMPARE(fake.Count("RenewToken 4002"), 3);
    QVERIFY(bridge->IsRenewApiPending(4002));
    fake.ApiResult(0, "renewToken", "roomID=4002");
    QVERIFY(!bridge->IsRenewRequested(4002));
    // A token for a room that lost its login logs it in again and drops the renewal.
    fake.TokenWillExpire("4002", 30);
    fake.RoomState(4002, 6, ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
    DeliverZegoToken(4002);
    QCOMPARE(fake.Count("RenewToken 4002"), 3);
    QVERIFY(!bridge->IsRenewRequested(4002));
    QCOMPARE(bridge->GetRoomAuthState(4002), int(CAVZego::Authenticating));
    bridge->LogOut(4002);
}

// A room reconnects while one of its hosts is away, its other streams
// running: a renewal that comes due meanwhile is asked for and made at once,
// by the timer as by the engine's warning, and the room's return keeps the
// timer that the renewal set.
void TestCAVZego::renewalDueWhileReconnectingAskedAtOnce()
{
    QSignalSpy expiring(bridge, &CAVZego::NotifyZegoTokenWillExpire);
    fake.RoomState(4004, 1);
    fake.RoomState(4004, 3);
    const quint64 generation = bridge->RenewGeneration(4004);
    bridge->OnRenewTimer(4004, generation);
    QVERIFY(bridge->IsRenewRequested(4004));
    QCOMPARE(expiring.count(), 1);
    DeliverZegoToken(4004);
    QCOMPARE(fake.Count("RenewToken 4004"), 1);
    fake.ApiResult(0, "renewToken", "roomID=4004");
    QVERIFY(!bridge->IsRenewRequested(4004));
    const quint64 renewed = bridge->RenewGeneration(4004);
    QVERIFY(renewed > generation);
    fake.TokenWillExpire("4004", 30);
    QCOMPARE(expiring.count(), 2);
    QVERIFY(bridge->IsRenewRequested(4004));
    fake.RoomState(4004, 4);
    QCOMPARE(bridge->RenewGeneration(4004), renewed);
    QCOMPARE(expiring.count(), 2);
    bridge->LogOut(4004);
}

// A renewal asked for while the whole link was quiet went with the dead login
// connection. Once the room has joined again it is asked for at once, on a
// login connection taken up again, not only at the next check of the retry
// step (up to 10 s later, while the token runs out); while a request is
// really on its way on a live connection, nothing more goes out.
void TestCAVZego::renewalLostWithTheLinkAskedAgainOnRejoin()
{
    constexpr int room = 4011;
    const auto leave = qScopeGuard([this] { bridge->LogOut(room); });
    SilentLogin silent;
    QVERIFY(silent.Open());
    const auto hello = testresp::Hello(0, 0, 0);
    silent.chat.SetReply(1, {testchat::Frame{0, 1, 0, 0, std::string(hello.begin(), hello.end())}});
    fake.RoomState(room, 1);
    silent.chat.DropAll();
    QTRY_VERIFY(!silent.login->IsNetUp());
    fake.TokenWillExpire(std::to_string(room), 30);
    QVERIFY(bridge->IsRenewRequested(room));
    silent.chat.ClearFrames();
    LogLines log;
    bridge->AskTokenAfterRejoin(room);
    QTRY_VERIFY_WITH_TIMEOUT(!silent.chat.FramesOf(36).empty(), 10000);
    QCOMPARE(testchat::LeU32(silent.chat.FramesOf(36).front().payload, 4), uint32_t(room));
    // Asked again while that request is on its way: nothing more is sent.
    bridge->AskTokenAfterRejoin(room);
    QCOMPARE(log.Count("[ZEGO_TOKEN] request already queued or sent roomid:4011"), 1);
    // Nothing to ask for once the renewal is done.
    DeliverZegoToken(room);
    fake.ApiResult(0, "renewToken", "roomID=4011");
    QVERIFY(!bridge->IsRenewRequested(room));
    const int before = log.Count("RequestZegoToken enter");
    bridge->AskTokenAfterRejoin(room);
    QCOMPARE(log.Count("RequestZegoToken enter"), before);
    QCOMPARE(int(silent.chat.FramesOf(36).size()), 1);
}

// The failed media of a reconnecting room go ahead as in an authenticated
// one: a confirmed renewal starts them again. A second login finds the room
// logged in.
void TestCAVZego::mediaGoesAheadWhileReconnecting()
{
    constexpr int room = 4005;
    int view = 0;
    fake.RoomState(room, 1);
    fake.RoomState(room, 3);
    // A play that failed on the host that went away is started again by the renewal.
    std::string id;
    QCOMPARE(bridge->pullStream(room, 77, &view, nullptr, nullptr, nullptr, id, 2), 0);
    const QString play = QStringLiteral("StartPlaying %1").arg(QString::fromStdString(id));
    QCOMPARE(fake.Count(play), 1);
    fake.PlayerState(id, ZEGO_PLAYER_STATE_NO_PLAY, 1002050);
    fake.TokenWillExpire(std::to_string(room), 30);
    DeliverZegoToken(room);
    fake.ApiResult(0, "renewToken", "roomID=" + std::to_string(room));
    QCOMPARE(fake.Count(play), 2);
    // A login asked for again finds the room logged in: nothing is logged in twice.
    const int logins = fake.Count(QStringLiteral("LoginRoom %1 ").arg(room));
    QVERIFY(bridge->Login(room, kUser, "someone"));
    QCOMPARE(fake.Count(QStringLiteral("LoginRoom %1 ").arg(room)), logins);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Reconnecting));
    bridge->LogOut(room);
}

void TestCAVZego::renewalResultGoesToWholeRoomId()
{
    for (int room : {3, 345, 12}) {
        fake.RoomState(room, 1);
        fake.TokenWillExpire(std::to_string(room), 30);
    }
    bridge->LogOut(12);
    DeliverZegoToken(3);
    QVERIFY(bridge->IsRenewApiPending(3) && bridge->IsRenewApiPending(345));
    QCOMPARE(bridge->FindRoomIdForStream("roomID=345"), 345);
    QCOMPARE(bridge->FindRoomIdForStream("roomID=3"), 3);
    QCOMPARE(bridge->FindRoomIdForStream("roomID=34"), 3); // no whole match: the lowest
    fake.ApiResult(0, "renewToken", "roomID=345");
    QVERIFY(bridge->IsRenewApiPending(3));
    QVERIFY(!bridge->IsRenewApiPending(345));
    QCOMPARE(bridge->FindRoomIdForStream("anything"), 3); // the only one left
    fake.ApiResult(0, "renewToken", "x");
    QCOMPARE(bridge->FindRoomIdForStream("roomID=3"), 0);
    bridge->LogOut(3);
    bridge->LogOut(345);
}

void TestCAVZego::retryTiming_data()
{
    QTest::addColumn<int>("retry");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("next");
    QTest::newRow("0") << 0 << 5000 << 1;
    QTest::newRow("9") << 9 << 5000 << 10;
    QTest::newRow("10") << 10 << 10000 << 10;
    QTest::newRow("25") << 25 << 10000 << 10;
}

void TestCAVZego::retryTiming()
{
    QFETCH(int, retry);
    QFETCH(int, delay);
    QFETCH(int, next);
    QCOMPARE(TokenRetryDelayMs(retry), delay);
    QCOMPARE(TokenRetryNext(retry), next);
}

void TestCAVZego::retryStopsWhenRenewalDone()
{
    LogLines log;
    fake.RoomState(4003, 1);
    fake.TokenWillExpire("4003", 30);
    TokenRetryCheck(4003, 30, 0); // requested, no login connection here
    QCOMPARE(log.Count("[ZEGO_TOKEN] login handler is null roomid:4003 retry:0"), 1);
    QCOMPARE(log.Count("schedule request result check roomid:4003 next_retry:1 delay_ms:5000"), 1);
    DeliverZegoToken(4003);
    TokenRetryCheck(4003, 30, 1); // call pending: no request, still checking
    QCOMPARE(log.Count("waiting renewToken SDK result roomid:4003 retry:1"), 1);
    fake.ApiResult(0, "renewToken", "roomID=4003");
    TokenRetryCheck(4003, 30, 2);
    QCOMPARE(log.Count("retry stopped because renew is complete roomid:4003 retry:2"), 1);
    QCOMPARE(log.Count("next_retry:3"), 0);
    bridge->LogOut(4003);
}

void TestCAVZego::roomIdsInCallbackTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    QTest::newRow("whole") << "1001" << 1001;
    QTest::newRow("max") << "2147483647" << 2147483647;
    QTest::newRow("too big") << "2147483648" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("trailing") << "12a" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("control") << "1\n2" << 0;
}

void TestCAVZego::roomIdsInCallbackTexts()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QCOMPARE(CAVZego::ReadRoomId(text.toStdString()), room);
    // A room state for an unreadable id changes no room and is logged on one line.
    LogLines log;
    fake.RoomState(0, 1, 0, "line\nbreak");
    if (room == 0) {
        fake.handler->onRoomStateChanged(text.toStdString(), ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED, 0, "a\nb");
        QCOMPARE(bridge->GetRoomAuthState(0), 0);
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const std::string& line : log.lines) // one line each: a newline only at the end
        QVERIFY2(line.find('\n') + 1 >= line.size(), line.c_str());
}

void TestCAVZego::eventBridgeLines()
{
    ZegoEventHandlerWithLogger events;
    QSignalSpy lines(&events, &ZegoEventHandlerWithLogger::sigPrintLogToView);
    QSignalSpy streams(&events, &ZegoEventHandlerQt::sigRoomStreamUpdate);
    events.onRoomStateChanged("1001", ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED, 0, "");
    events.onRoomStateChanged("1001", ZegoRoomStateChangedReason(42), 0, "");
    events.onRoomUserUpdate("1001", ZEGO_UPDATE_TYPE_ADD, {{"7", "a"}, {"9", "b"}});
    events.onRoomStreamUpdate("1001", ZEGO_UPDATE_TYPE_DELETE, {{{}, "1", ""}, {{}, "2", ""}, {{}, "3", ""}}, "x");
    QCOMPARE(lines.at(0).at(0).toString(),
             QStringLiteral("onRoomStateChanged: roomID=1001, reason=Logined, errorCode=0, extendedData="));
    QCOMPARE(lines.at(1).at(0).toString(),
             QStringLiteral("onRoomStateChanged: roomID=1001, reason=, errorCode=0, extendedData="));
    QVERIFY(lines.at(2).at(0).toString().endsWith("userIDs=7,9"));
    QCOMPARE(lines.count(), 3 + 4);
    QCOMPARE(streams.count(), 1);
}

namespace {

// One engine callback: how to make it, the line it logs (empty: none) and the signal it emits.
struct BridgeCase {
    const char* signal;
    std::function<void(ZegoEventHandlerWithLogger&)> call;
    const char* line;
};

const std::vector<BridgeCase>& BridgeCases()
{
    static const std::vector<BridgeCase> cases{
        {"sigRoomExtraInfoUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onRoomExtraInfoUpdate("1001", {{"k", "v", {}, 0}}); },
         "onRoomExtraInfoUpdate: roomID=1001, key=k, value=v"},
        {"sigRoomStreamExtraInfoUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onRoomStreamExtraInfoUpdate("1001", {{{}, "1001_7_1", "x"}}); },
         "onRoomStreamExtraInfoUpdate: roomID=1001, streamID=1001_7_1, extraInfo=x"},
        {"sigPublisherQualityUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onPublisherQualityUpdate("s", ZegoPublishStreamQuality()); }, ""},
        {"sigPublisherSendVideoFirstFrame",
         [](ZegoEventHandlerWithLogger& e) { e.onPublisherSendVideoFirstFrame(ZEGO_PUBLISH_CHANNEL_MAIN); }, ""},
        {"sigPublisherRelayCDNStateUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onPublisherRelayCDNStateUpdate("s", {}); }, ""},
        {"sigPublisherVideoEncoderChanged",
         [](ZegoEventHandlerWithLogger& e) {
             e.onPublisherVideoEncoderChanged(ZEGO_VIDEO_CODEC_ID_DEFAULT, ZEGO_VIDEO_CODEC_ID_H265,
                                              ZEGO_PUBLISH_CHANNEL_MAIN);
         },
         "onPublisherVideoEncoderChanged: fromCodecID:ZEGO_VIDEO_CODEC_ID_DEFAULT, "
         "toCodecID:ZEGO_VIDEO_CODEC_ID_H265, channel:0"},
        {"sigVideoObjectSegmentationStateChanged",
         [](ZegoEventHandlerWithLogger& e) {
             e.onVideoObjectSegmentationStateChanged(ZEGO_OBJECT_SEGMENTATION_STATE_ON, ZEGO_PUBLISH_CHANNEL_MAIN, 0);
         },
         ""},
        {"sigPublisherDummyCaptureImagePathError",
         [](ZegoEventHandlerWithLogger& e) { e.onPublisherDummyCaptureImagePathError(1, "p", ZEGO_PUBLISH_CHANNEL_MAIN); },
         ""},
        {"sigPlayerQualityUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onPlayerQualityUpdate("s", ZegoPlayStreamQuality()); }, ""},
        {"sigPlayerMediaEvent",
         [](ZegoEventHandlerWithLogger& e) { e.onPlayerMediaEvent("s", ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_RESUME); },
         "onPlayerMediaEvent: streamID=s, event=ZEGO_PLAYER_MEDIA_EVENT_VIDEO_BREAK_RESUME"},
        {"sigPlayerRecvSEI",
         [](ZegoEventHandlerWithLogger& e) {
             const unsigned char sei[] = {1, 2, 3};
             e.onPlayerRecvSEI("s", sei, 3);
         },
         ""},
        {"sigRemoteCameraStateUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onRemoteCameraStateUpdate("s", ZEGO_REMOTE_DEVICE_STATE_DISABLE); },
         "onRemoteCameraStateUpdate: streamID=s, state=ZEGO_REMOTE_DEVICE_STATE_DISABLE"},
        {"sigRemoteMicStateUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onRemoteMicStateUpdate("s", ZegoRemoteDeviceState(15)); },
         "onRemoteMicStateUpdate: streamID=s, state="},
        {"sigMixerRelayCDNStateUpdate", [](ZegoEventHandlerWithLogger& e) { e.onMixerRelayCDNStateUpdate("t", {}); },
         ""},
        {"sigMixerSoundLevelUpdate", [](ZegoEventHandlerWithLogger& e) { e.onMixerSoundLevelUpdate({{7, 2.5f}}); },
         "onMixerSoundLevelUpdate\t: soudnLevelID=7, soundLevel=2.5"},
        {"sigAutoMixerSoundLevelUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onAutoMixerSoundLevelUpdate({{"%2", 3.0f}}); },
         "onAutoMixerSoundLevelUpdate\t: streamID=%2, soundLevel=3"},
        {"sigIMRecvBroadcastMessage",
         [](ZegoEventHandlerWithLogger& e) { e.onIMRecvBroadcastMessage("1001", {{"hi", 1, 0, {"7", "a"}}}); },
         "[recv broadcast]\t: roomID=1001,fromUser=7, message=hi"},
        {"sigIMRecvBarrageMessage",
         [](ZegoEventHandlerWithLogger& e) { e.onIMRecvBarrageMessage("1001", {{"yo", "m1", 0, {"9", "b"}}}); },
         "[recv barrage]\t: roomID=1001,fromUser=9, message=yo"},
        {"sigIMRecvCustomCommand",
         [](ZegoEventHandlerWithLogger& e) { e.onIMRecvCustomCommand("1001", {"7", "a"}, "go"); },
         "[recv command]\t: roomID=1001, fromUser=7, command=go"},
        {"sigPerformanceStatusUpdate",
         [](ZegoEventHandlerWithLogger& e) { e.onPerformanceStatusUpdate(ZegoPerformanceStatus()); }, ""},
        {"sigNetworkSpeedTestError",
         [](ZegoEventHandlerWithLogger& e) { e.onNetworkSpeedTestError(1, ZEGO_NETWORK_SPEED_TEST_TYPE_UPLINK); }, ""},
        {"sigNetworkSpeedTestQualityUpdate",
         [](ZegoEventHandlerWithLogger& e) {
             e.onNetworkSpeedTestQualityUpdate(ZegoNetworkSpeedTestQuality(), ZEGO_NETWORK_SPEED_TEST_TYPE_DOWNLINK);
         },
         ""},
        {"sigNetworkQuality",
         [](ZegoEventHandlerWithLogger& e) {
             e.onNetworkQuality("", ZEGO_STREAM_QUALITY_LEVEL_GOOD, ZEGO_STREAM_QUALITY_LEVEL_BAD);
         },
         ""},
        {"sigRecvExperimentalAPI", [](ZegoEventHandlerWithLogger& e) { e.onRecvExperimentalAPI("{}"); }, ""},
    };
    return cases;
}

} // namespace

void TestCAVZego::eventBridgeSignals_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < BridgeCases().size(); ++i)
        QTest::newRow(BridgeCases()[i].signal) << int(i);
}

// Each callback emits its own signal once, and its log line if it has one.
void TestCAVZego::eventBridgeSignals()
{
    QFETCH(int, index);
    const BridgeCase& c = BridgeCases()[size_t(index)];
    ZegoEventHandlerWithLogger events;
    QByteArray signature;
    const QMetaObject* meta = events.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).name() == c.signal)
            signature = meta->method(i).methodSignature();
    QVERIFY2(!signature.isEmpty(), c.signal);
    QSignalSpy signal(&events, ("2" + signature).constData());
    QSignalSpy lines(&events, &ZegoEventHandlerWithLogger::sigPrintLogToView);
    c.call(events);
    QCOMPARE(signal.count(), 1);
    const QString line = QString::fromUtf8(c.line);
    if (line.isEmpty()) {
        QCOMPARE(lines.count(), 0);
    } else {
        QCOMPARE(lines.count(), 1);
        QCOMPARE(lines.at(0).at(0).toString(), line);
    }
}

void TestCAVZego::eventBridgeTypesRegistered()
{
    ZegoEventHandlerQt events;
    const char* names[] = {"ZegoDeviceInfo", "ZegoNetworkSpeedTestQuality", "ZegoPerformanceStatus",
                           "ZegoPlayStreamQuality", "ZegoPublishStreamQuality", "ZegoUser", "std::string",
                           "UnorderedMapWithUnsignedIntFloat", "UnorderedMapWithStringFloat",
                           "UnorderedMapWithStringZegoAudioSpectrum", "std::vector<unsigned char>",
                           "ZegoAudioSpectrum", "std::vector<ZegoBarrageMessageInfo>",
                           "std::vector<ZegoBroadcastMessageInfo>", "std::vector<ZegoRoomExtraInfo>",
                           "std::vector<ZegoStream>", "std::vector<ZegoStreamRelayCDNInfo>", "std::vector<ZegoUser>",
                           "ZegoAudioDeviceType", "ZegoEngineState", "ZegoNetworkSpeedTestType",
                           "ZegoPlayerMediaEvent", "ZegoPlayerState", "ZegoPublishChannel", "ZegoPublisherState",
                           "ZegoRemoteDeviceState", "ZegoRoomState", "ZegoRoomStateChangedReason", "ZegoUpdateType",
                           "ZegoVideoCodecID"};
    QCOMPARE(int(sizeof names / sizeof *names), 30);
    for (const char* name : names)
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // Every signal of the bridge: the 48 of the engine's callbacks.
    int signalCount = 0;
    const QMetaObject* meta = events.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        signalCount += meta->method(i).methodType() == QMetaMethod::Signal;
    QCOMPARE(signalCount, 48);
}

void TestCAVZego::deviceListsAndCameraTest()
{
    std::vector<ZegoDeviceInfo> list{{"x", "y", "z"}};
    QCOMPARE(bridge->getDeviceList(list, 3), 0);
    QVERIFY(list.empty());
    QCOMPARE(bridge->getDeviceList(list, 0), 2);
    QCOMPARE(list[1].deviceID, std::string("cam1"));
    QCOMPARE(bridge->getDeviceList(list, 2), 1);
    int view = 0;
    bridge->zego_test(99, &view); // outside the list: the first camera
    QCOMPARE(fake.journal.filter("UseVideoDevice").last(), QStringLiteral("UseVideoDevice cam0"));
    QVERIFY(bridge->CameraTestActive() && bridge->PreviewRunning());
    bridge->StopLocalPreviewIfUnused(); // the test holds the preview
    QVERIFY(bridge->PreviewRunning());
    bridge->zego_stop_test();
    QVERIFY(!bridge->CameraTestActive());
    QVERIFY(!bridge->PreviewRunning());
    bridge->SetAllPlayVolume(70);
    bridge->MuteAllPlayAudio(true);
    QVERIFY(fake.journal.contains("SetAllPlayVolume 70"));
    QVERIFY(bridge->AllPlayAudioMuted());
    bridge->MuteAllPlayAudio(false);
}

void TestCAVZego::tokensNeverLogged()
{
    const std::string sentinel = "v1.1234.42.9999999999.5e471e15e471e15e471e15e471e15e4";
    const std::string renewed = "v1.1234.42.9999999999.a11a11a11a11a11a11a11a11a11a11a1";
    LogLines log;
    StoreToken(sentinel);
    DeliverZegoToken(5001);
    QVERIFY(bridge->Login(5001, kUser, "someone"));
    QCOMPARE(fake.lastToken, sentinel);
    fake.RoomState(5001, 1);
    fake.TokenWillExpire("5001", 30);
    StoreToken(renewed);
    DeliverZegoToken(5001);
    QCOMPARE(fake.lastToken, renewed);
    fake.ApiResult(0, "renewToken", "roomID=5001");
    bridge->LogOut(5001);
    fake.RoomState(5001, 7);
    std::lock_guard<std::mutex> lock(log.mutex);
    QVERIFY(log.lines.size() > 20);
    for (const std::string& line : log.lines) {
        QVERIFY2(line.find("5e471e15") == std::string::npos, line.c_str());
        QVERIFY2(line.find("a11a11a1") == std::string::npos, line.c_str());
    }
}

void TestCAVZego::startRunsBesideTheGuiThread_data()
{
    QTest::addColumn<bool>("initMeanwhile"); // the device list asked for during the start
    QTest::newRow("logins wait for the start") << false;
    QTest::newRow("an Init waits for the start") << true;
}

void TestCAVZego::startRunsBesideTheGuiThread()
{
    QFETCH(bool, initMeanwhile);
    bridge->Shutdown();
    SlowStartFakeEngine slow;
    bridge->SetEngineApi(&slow);
    StoreToken("v1.1234.42.9999999999.0123456789abcdef0123456789abcdef");

    bridge->StartEngine();
    QVERIFY(bridge->IsStarting());
    QVERIFY(bridge->Login(1005, kUser, "someone")); // returns at once
    QVERIFY(bridge->HasPendingLogin(1005));
    QCOMPARE(slow.Count("CreateEngine"), 0);
    QCOMPARE(slow.Count("LoginRoom"), 0);
    QTRY_VERIFY(slow.preparedOn.load() != nullptr);
    QVERIFY(slow.preparedOn.load() != QThread::currentThread());

    slow.Release();
    if (initMeanwhile) {
        std::vector<ZegoDeviceInfo> cameras;
        QCOMPARE(bridge->getDeviceList(cameras, 0), 2);
        QVERIFY(bridge->IsInitialised());
    }
    QTRY_COMPARE(slow.Count("LoginRoom 1005 42"), 1);
    QVERIFY(bridge->IsInitialised());
    QVERIFY(!bridge->IsStarting());
    QVERIFY(!bridge->HasPendingLogin(1005));
    QCOMPARE(slow.Count("CreateEngine"), 1);

    bridge->LogOut(1005);
    bridge->Shutdown();
    bridge->SetEngineApi(&fake);
}

// Once the chat server's clock is known, the engine gets it before every
// login and renewal, so that a token expires by the server's time.
void TestCAVZego::serverClockGoesToTheEngine()
{
    fake.journal.clear();
    QVERIFY(bridge->Login(6001, kUser, "someone"));
    QCOMPARE(fake.Count("SetServerTime"), 0); // not known yet
    TDataWork::GetInstance()->SetServerTime(1000000000);
    bridge->LogOut(6001);
    fake.RoomState(6001, 7);
    fake.journal.clear();
    QVERIFY(bridge->Login(6001, kUser, "someone"));
    QCOMPARE(fake.Count("SetServerTime 100000000"), 1); // 1000000000 and the seconds since
    QVERIFY(fake.journal.indexOf(QRegularExpression("SetServerTime .*"))
            < fake.journal.indexOf(QRegularExpression("LoginRoom 6001 .*")));
    fake.RoomState(6001, 1);
    fake.TokenWillExpire("6001", 30);
    DeliverZegoToken(6001);
    QCOMPARE(fake.Count("RenewToken 6001"), 1);
    QCOMPARE(fake.Count("SetServerTime 100000000"), 2);
    bridge->LogOut(6001);
}

// Entered before any media token came, with the chat server's push lost:
// after a while the room says that its video is unavailable and asks for a
// token itself, and the answer logs it in and starts its queued media.
void TestCAVZego::roomWithoutTokenAsksForOne()
{
    constexpr int room = 5001;
    SilentLogin silent;
    QVERIFY(silent.Open());
    // The token and the wait the other tests had are theirs again at the end.
    TDataWork* dfg = TDataWork::GetInstance();
    const ZegoTokenBlock stored = dfg->GetZegoTokenBlock();
    const auto done = qScopeGuard([&] {
        bridge->LogOut(room);
        bridge->Shutdown(); // the engine of this test's token with it
        bridge->SetFirstTokenWaitForTest();
        dfg->SetZegoTokenBlock(stored);
    });
    bridge->Shutdown();
    dfg->SetZegoTokenBlock(ZegoTokenBlock{});
    bridge->SetFirstTokenWaitForTest(300);
    fake.journal.clear();
    LogLines log;
    QSignalSpy spy(bridge, &CAVZego::NotifyZegoRoomLoginResult);
    const auto results = [&spy] {
        QList<QVariantList> own;
        for (const QVariantList& result : spy)
            if (result.at(0).toInt() == room)
                own << result;
        return own;
    };
    QVERIFY(bridge->Login(room, kUser, "someone"));
    int view = 0;
    std::string id;
    QCOMPARE(bridge->pullStream(room, 77, &view, nullptr, nullptr, nullptr, id, 2), 0);
    QVERIFY(bridge->IsPendingPlay(id));
    QVERIFY(results().isEmpty()); // it waits for the push first
    QTRY_COMPARE_WITH_TIMEOUT(
        log.Count("ask fresh token after refused login roomid:5001 attempt:1 accepted:1"), 1, 30000);
    QCOMPARE(results().size(), 1);
    QCOMPARE(results().at(0), (QVariantList{room, false, int(ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING)}));
    QVERIFY(bridge->HasPendingLogin(room));
    // The answer.
    StoreToken("v1.1234.42.9999999999.0123456789abcdef0123456789abcdef");
    DeliverZegoToken(room);
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("LoginRoom 5001 "), 1, 30000);
    fake.RoomState(room, 1);
    QCOMPARE(fake.Count(QStringLiteral("StartPlaying %1").arg(QString::fromStdString(id))), 1);
    QVERIFY(!bridge->IsPendingPlay(id));
}

QTEST_MAIN(TestCAVZego)
#include "tst_cavzego.moc"
