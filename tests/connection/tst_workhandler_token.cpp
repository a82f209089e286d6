// The media token on the login connection against the test chat server: the
// reply stored whole and handed to the GUI thread by a queued call, with or
// without a pending request; the request's pending state, hello wait and
// reconnect; the readers; and no token text in the log.

#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "dispatchtestutil.h"
#include "logcapture.h"
#include "tools/testchatserver/testchatserver.h"

#include <QThread>
#include <QtTest>

using namespace testresp;

namespace {
// Set as the logged-in user before each test. A request must carry it in its first word, since
// callers pass only the room.
constexpr int kSelf = 6060;
constexpr int kRoom = 99;

// Copies by range, so the zero bytes in a payload are kept.
std::string Str(const Payload& p)
{
    return std::string(p.begin(), p.end());
}

// The token texts of the tests start with this, so the log can be searched for them.
const std::string kMark = "tokmark-";
} // namespace

// The stored token and the ready callback belong to the process, not to a test. Qt Test runs the
// slots in the order declared, so nothingStoredBeforeFirstReply has to stay ahead of every test
// that sends a reply.
class TestWorkHandlerToken : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingStoredBeforeFirstReply();
    void replyWithoutRequestIsStoredAndDelivered();
    void requestReplyClearsPendingState();
    void secondRequestWhileQueued();
    void shortReplyKeepsPreviousToken();
    void suspiciousReplyStoredAnyway();
    void requestRefused_data();
    void requestRefused();
    void requestWaitsForHello();
    void helloOfTheLoginConnectionSetsTheServerClock_data();
    void helloOfTheLoginConnectionSetsTheServerClock();
    void requestReconnectsLoginConnection();
    void validation_data();
    void validation();

private:
    std::unique_ptr<WorkHandler> StartLogin();
    // Lines logged so far hold no token text.
    void NoTokenInLog(const LogCapture& log);

    // Each test's connection is a local and ends before cleanup, so the server and the receiver,
    // whose raw pointer the connection holds, outlive it.
    std::unique_ptr<testchat::TestChatServer> server_;
    std::unique_ptr<EventRecorder> receiver_;
    int delivered_ = 0;
    // Turns false at the first delivery on another thread and stays so, as init does not reset it.
    bool onGuiThread_ = true;
    // Read inside the callback, so it shows what a consumer finds at the moment of delivery.
    std::string deliveredToken_;
};

void TestWorkHandlerToken::initTestCase()
{
    // Registered once for the whole run. Reading the token here checks that it is stored before
    // the call arrives, not just by the time the test looks.
    SetZegoTokenReadyCallback([this] {
        ++delivered_;
        onGuiThread_ = onGuiThread_ && QThread::currentThread() == QCoreApplication::instance()->thread();
        deliveredToken_ = GetZegoToken();
    });
}

void TestWorkHandlerToken::init()
{
    // Needed before every test and every data row, because requestRefused sets the user to 0.
    TDataWork::GetInstance()->SetSelf(tagMemberInfo(kSelf));
    receiver_.reset(new EventRecorder);
    server_.reset(new testchat::TestChatServer);
    QVERIFY(server_->Start());
    // Only the count starts afresh; the token stored by an earlier test remains, so later tests
    // use texts of their own.
    delivered_ = 0;
}

void TestWorkHandlerToken::cleanup()
{
    server_.reset();
    receiver_.reset();
}

// Starts a login connection (work type 0, room 0) and leaves it quiet: after this, Frames()[0] is
// the first frame the test itself causes, and the receiver holds only events that come later.
std::unique_ptr<WorkHandler> TestWorkHandlerToken::StartLogin()
{
    std::unique_ptr<WorkHandler> conn(new WorkHandler(receiver_.get(), 0));
    conn->Start("127.0.0.1", server_->Port(), 0);
    server_->WaitForFrames(1, 5000); // the hello
    server_->ClearFrames();
    // Posted events must be delivered before they can be dropped; left in the queue, the state
    // event would turn up in a test that expects none.
    DeliverEvents(*receiver_); // the state-0 event
    receiver_->events.clear();
    return conn;
}

// A failed check returns only from this helper, so the caller runs on, but the test is still
// marked as failed. The offending line is printed.
void TestWorkHandlerToken::NoTokenInLog(const LogCapture& log)
{
    for (const std::string& line : log.Lines())
        QVERIFY2(line.find(kMark) == std::string::npos, line.c_str());
}

void TestWorkHandlerToken::nothingStoredBeforeFirstReply()
{
    // No connection is opened: the readers must give zeros and an empty text from the untouched
    // store, and the check must refuse with a reason.
    QVERIFY(!HasZegoToken());
    QCOMPARE(GetZegoAppId(), 0u);
    QCOMPARE(GetZegoTokenExpire(), 0u);
    QCOMPARE(GetZegoToken(), std::string());
    std::string reason;
    QVERIFY(!CheckZegoTokenForUser(kSelf, &reason));
    QCOMPARE(reason, std::string("zego token is empty"));
}

void TestWorkHandlerToken::replyWithoutRequestIsStoredAndDelivered()
{
    auto conn = StartLogin();
    LogCapture log;
    // 8 bytes of mark and 1016 of 'x' leave no room for a zero in the 1024-byte field; the readers
    // below give back the first 1023.
    const std::string token = kMark + std::string(1024 - kMark.size(), 'x'); // fills the field
    QVERIFY(server_->SendFrame(36, Str(ZegoToken(kSelf, 1234, 3600, token, "rtmp://push", "rtmp://pull"))));
    // Polling runs this thread's event loop, without which the queued call could not be carried
    // out.
    QTRY_COMPARE(delivered_, 1);
    QVERIFY(onGuiThread_);
    QCOMPARE(deliveredToken_, token.substr(0, 1023));
    const ZegoServerToken t = ReadZegoServerToken();
    QCOMPARE(t.token_userid, uint32_t(kSelf));
    QCOMPARE(t.app_id, 1234u);
    QCOMPARE(t.expire, 3600u);
    QCOMPARE(t.token.size(), size_t(1023));
    const ZegoTokenBlock block = TDataWork::GetInstance()->GetZegoTokenBlock();
    QCOMPARE(block.push_base(), std::string("rtmp://push"));
    QCOMPARE(block.pull_base(), std::string("rtmp://pull"));
    // With no request pending, the room and user in the log are 0, and the token is delivered all
    // the same.
    QVERIFY(log.Has("pending_roomid:0 pending_userid:0"));
    QVERIFY(log.Has("[ZEGO_TOKEN] latest token delivery queued roomid:0 result:1"));
    QVERIFY(log.Has("[ZEGO_TOKEN] deliver latest token to ZEGO module roomid:0"));
    NoTokenInLog(log);
    // Runs whatever was posted to the receiver, so that the zero below means nothing was sent, not
    // that it is still waiting.
    DeliverEvents(*receiver_);
    QCOMPARE(int(receiver_->events.size()), 0); // a table, not an event
}

void TestWorkHandlerToken::requestReplyClearsPendingState()
{
    auto conn = StartLogin();
    QVERIFY(conn->RequestZegoToken(kRoom, false));
    QVERIFY(server_->WaitForFrames(1, 5000));
    const auto request = server_->Frames()[0];
    QCOMPARE(request.msgid, 36);
    // User first, then room. The user comes from TDataWork, as RequestZegoToken is given only the
    // room.
    QCOMPARE(testchat::LeU32(request.payload, 0), uint32_t(kSelf));
    QCOMPARE(testchat::LeU32(request.payload, 4), uint32_t(kRoom));
    QVERIFY(conn->pending && conn->sent);

    // Started after the request has gone out, so the lines found below belong to the reply.
    LogCapture log;
    QVERIFY(server_->SendFrame(36, Str(ZegoToken(kSelf, 77, 600, kMark + "b", "", ""))));
    QTRY_COMPARE(delivered_, 1);
    // Checked without polling, so the pending state has to be cleared before the queued delivery
    // runs.
    QVERIFY(!conn->pending);
    QVERIFY(!conn->sent);
    QVERIFY(!conn->wait_hello);
    {
        // The pending room and user are read under this mutex, while the three flags above are
        // read without it.
        std::lock_guard<std::mutex> lock(conn->token_request_mutex);
        QCOMPARE(conn->pending_roomid, 0);
        QCOMPARE(conn->pending_userid, 0);
    }
    QVERIFY(log.Has("[ZEGO_TOKEN] clear pending request roomid:99 userid:6060"));
    // The delivery still names room 99 though the pending room is already 0, so the room must be
    // taken before the state is cleared.
    QVERIFY(log.Has("[ZEGO_TOKEN] deliver latest token to ZEGO module roomid:99"));
    QCOMPARE(GetZegoAppId(), 77u);
    NoTokenInLog(log);
}

void TestWorkHandlerToken::secondRequestWhileQueued()
{
    auto conn = StartLogin();
    LogCapture log;
    QVERIFY(conn->RequestZegoToken(kRoom, false));
    // A repeat is no failure: it returns true and only logs that the request is under way.
    QVERIFY(conn->RequestZegoToken(kRoom, false));
    QVERIFY(log.Has("[ZEGO_TOKEN] request already queued or sent roomid:99 userid:6060"));
    QVERIFY(server_->WaitForFrames(1, 5000));
    QVERIFY(conn->RequestZegoToken(kRoom, true)); // force queues it once more
    QVERIFY(server_->WaitForFrames(2, 5000));
    // Three calls, two frames: the plain repeat added none, the forced one did.
    QCOMPARE(int(server_->FramesOf(36).size()), 2);
}

void TestWorkHandlerToken::shortReplyKeepsPreviousToken()
{
    auto conn = StartLogin();
    // A valid reply goes first, so there is a token to lose. Its user id 0 makes it fit any user.
    QVERIFY(server_->SendFrame(36, Str(ZegoToken(0, 5, 60, kMark + "keep", "", ""))));
    QTRY_COMPARE(delivered_, 1);
    QVERIFY(conn->RequestZegoToken(kRoom, false));
    QVERIFY(server_->WaitForFrames(1, 5000));
    LogCapture log;
    // One byte short of the 1420 required: the reply is refused whole, even though its token text
    // would be complete.
    QVERIFY(server_->SendFrame(36, Str(Resized(ZegoToken(0, 6, 60, kMark + "new", "", ""), 1419))));
    // Nothing is delivered for a refused reply, so the cleared flag is the sign that it was
    // handled.
    QTRY_VERIFY(!conn->sent);
    QVERIFY(log.Has("WorkHandler::OnResponse_ZegoToken invalid payload mainid:36 datalen:1419 required:1420"));
    QVERIFY(log.Has("[ZEGO_TOKEN] server token response invalid payload roomid:99 userid:6060"));
    QCOMPARE(GetZegoToken(), kMark + "keep");
    QVERIFY(conn->pending); // the request stays pending
    // Gives a delivery queued by mistake the time to run; the count must still be the 1 of the
    // first reply.
    QTest::qWait(50);
    QCOMPARE(delivered_, 1);
}

void TestWorkHandlerToken::suspiciousReplyStoredAnyway()
{
    auto conn = StartLogin();
    LogCapture log;
    // An app id of 0 draws a warning in the log but stops neither the storing nor the delivery.
    QVERIFY(server_->SendFrame(36, Str(ZegoToken(kSelf, 0, 60, kMark + "s", "", ""))));
    QTRY_COMPARE(delivered_, 1);
    QVERIFY(log.Has("[ZEGO_TOKEN] server returned suspicious token roomid:0 app_id:0 expire:60"));
    QCOMPARE(GetZegoToken(), kMark + "s");
}

void TestWorkHandlerToken::requestRefused_data()
{
    QTest::addColumn<int>("workType");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("roomid");
    QTest::addColumn<int>("self");
    // Each row spoils one condition and keeps the others good, so the refusal can come only from
    // that one: work type, started, room or user.
    QTest::newRow("room connection") << 1 << true << kRoom << kSelf;
    QTest::newRow("not started") << 0 << false << kRoom << kSelf;
    QTest::newRow("no room") << 0 << true << 0 << kSelf;
    QTest::newRow("not logged in") << 0 << true << kRoom << 0;
}

void TestWorkHandlerToken::requestRefused()
{
    QFETCH(int, workType);
    QFETCH(bool, started);
    QFETCH(int, roomid);
    QFETCH(int, self);
    // Overrides the user that init has just set.
    TDataWork::GetInstance()->SetSelf(tagMemberInfo(self));
    WorkHandler conn(receiver_.get(), workType);
    if (started)
        conn.Start("127.0.0.1", server_->Port(), 0);
    LogCapture log;
    QVERIFY(!conn.RequestZegoToken(roomid, false));
    QVERIFY(log.Has("[ZEGO_TOKEN] RequestZegoToken invalid"));
    // A refused request must leave nothing behind that a later hello or reconnect could send.
    QVERIFY(!conn.pending);
}

void TestWorkHandlerToken::requestWaitsForHello()
{
    auto conn = StartLogin();
    // Set by hand to reach this state without dropping the connection.
    conn->wait_hello = true; // as after a reconnect with a request pending
    QVERIFY(conn->RequestZegoToken(kRoom, true));
    QVERIFY(server_->WaitForFrames(1, 5000));
    QCOMPARE(server_->Frames()[0].msgid, 1); // the hello again, not the request
    // The repeated hello names room 99 in its second word, though the connection was started with
    // room 0.
    QCOMPARE(testchat::LeU32(server_->Frames()[0].payload, 4), uint32_t(kRoom));
    // This reply releases the request: it becomes the second frame and wait_hello is cleared.
    QVERIFY(server_->SendFrame(1, Str(Hello(1, 2, 3))));
    QVERIFY(server_->WaitForFrames(2, 5000));
    QCOMPARE(server_->Frames()[1].msgid, 36);
    QVERIFY(!conn->wait_hello);
}

void TestWorkHandlerToken::helloOfTheLoginConnectionSetsTheServerClock_data()
{
    QTest::addColumn<int>("workType");
    QTest::addColumn<bool>("stored");
    QTest::newRow("login connection") << 0 << true;
    QTest::newRow("room connection") << 1 << false;
}

// The server's clock, as the hello reply gives it, is what media tokens
// expire by (the client's own clock may be off by hours).
void TestWorkHandlerToken::helloOfTheLoginConnectionSetsTheServerClock()
{
    QFETCH(int, workType);
    QFETCH(bool, stored);
    // Far enough apart that the five-second allowance below cannot mistake one for the other, and
    // both fit the 32-bit field of the hello reply.
    const int64_t before = 1000000000, server = 1700000000;
    // Gives the room connection's row a known clock that must be left alone.
    TDataWork::GetInstance()->SetServerTime(before);
    WorkHandler conn(receiver_.get(), workType);
    conn.Start("127.0.0.1", server_->Port(), workType == 0 ? 0 : kRoom);
    QVERIFY(server_->WaitForFrames(1, 5000));
    LogCapture log;
    QVERIFY(server_->SendFrame(1, Str(Hello(uint32_t(server), 2, 3))));
    // The log line shows that the reply was handled. Without it, the room row could pass simply
    // because the clock was read too early.
    QTRY_VERIFY(log.Has("hello response received"));
    int64_t now = 0;
    QVERIFY(TDataWork::GetInstance()->ServerTimeNow(&now));
    const int64_t expected = stored ? server : before;
    // The clock may have run on since it was set, so up to five seconds more are accepted, but
    // never less.
    QVERIFY2(now >= expected && now <= expected + 5, qPrintable(QString::number(now)));
}

void TestWorkHandlerToken::requestReconnectsLoginConnection()
{
    auto conn = StartLogin();
    // Scripted before the drop, so the hello of the new connection is answered without the test
    // having to catch it.
    server_->SetReply(1, {testchat::Frame{0, 1, 0, 0, Str(Hello(0, 0, 0))}});
    server_->DropAll();
    // The client must have noticed the loss first; otherwise the request could take the path of a
    // live connection.
    QTRY_VERIFY(!conn->IsNetUp());
    server_->ClearFrames();
    LogCapture log;
    // Returns true with the network down: the request is kept and sent once the new connection has
    // its hello reply.
    QVERIFY(conn->RequestZegoToken(kRoom, false));
    QVERIFY(log.Has("[ZEGO_TOKEN] reconnect login server roomid:99"));
    // reconnect, hello, hello reply, then the request
    QTRY_VERIFY_WITH_TIMEOUT(!server_->FramesOf(36).empty(), 10000);
    QCOMPARE(server_->Frames()[0].msgid, 1);
    QVERIFY(server_->SendFrame(36, Str(ZegoToken(kSelf, 9, 9, kMark + "r", "", ""))));
    QTRY_COMPARE(delivered_, 1);
    QVERIFY(!conn->pending);
}

void TestWorkHandlerToken::validation_data()
{
    QTest::addColumn<int>("tokenUser");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("reason");
    // User id 0 in a token matches any user; any other id must equal the current one.
    QTest::newRow("any user") << 0 << "t" << 42 << true << "";
    QTest::newRow("same user") << 42 << "t" << 42 << true << "";
    QTest::newRow("other user") << 41 << "t" << 42 << false
                                << "zego token userid mismatch token_userid:41 current_userid:42";
    QTest::newRow("empty") << 42 << "" << 42 << false << "zego token is empty";
}

void TestWorkHandlerToken::validation()
{
    QFETCH(int, tokenUser);
    QFETCH(QString, token);
    QFETCH(int, user);
    QFETCH(bool, valid);
    QFETCH(QString, reason);
    ZegoServerToken t;
    t.token_userid = uint32_t(tokenUser);
    t.token = token.toStdString();
    // The success rows expect an empty reason, so a valid token has to clear what the caller
    // passed in, not leave it.
    std::string why = "stale";
    QCOMPARE(ValidateZegoToken(t, user, &why), valid);
    QCOMPARE(QString::fromStdString(why), reason);
    // The reason is optional, and leaving it out must not change the verdict.
    QCOMPARE(ValidateZegoToken(t, user, nullptr), valid);
}

// Creates a QCoreApplication, which the queued delivery and the callback's thread check both need.
QTEST_GUILESS_MAIN(TestWorkHandlerToken)
#include "tst_workhandler_token.moc"
