// The connection object against the test chat server: start, hello, state
// events, automatic reconnect and rejoin, deliberate stops, the response
// store and the source rule of posted events.

#include "connection/eventsource.h"
#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "connectiontestutil.h"
#include "core/tdatawork.h"
#include "logcapture.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kUserId = 4321;
constexpr int kRoomId = 77;

uint32_t ExpectedCheckWord(uint32_t userid)
{
    return (userid * 2654435761u) ^ 0x0575A5A5u;
}

void DeliverPostedEvents(QObject* receiver)
{
    // Single events and batches alike, in the order they were posted.
    QCoreApplication::sendPostedEvents(receiver, 0);
}

// Counts the events posted to it (nothing else sends it any), apart from
// those its batches hand on. The event is not looked at before AsMainEvent,
// which tells ThreadSanitizer of the hand-over.
class PostCounter : public EventRecorder {
public:
    int posts = 0;

protected:
    bool event(QEvent* e) override
    {
        if (depth == 0)
            ++posts;
        ++depth;
        const bool handled = EventRecorder::event(e);
        --depth;
        return handled;
    }

private:
    int depth = 0;
};

} // namespace

class TestWorkHandler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startOnClosedPortPostsOneConnectError();
    void goodStartSendsHelloFirst();
    void droppedRoomConnectionRejoins();
    void reconnectGivesUpWithOneEvent();
    void leftRoomDoesNotReconnect();
    void exitRequestStopsWithoutEvents();
    void destructionStopsWithoutEvents();
    void loginRecordAndLogLine();
    void responseStoreSlots();
    void eventOfGoneSourceIsDropped();
    void recordsOfOneChunkComeInOnePost();

private:
    // Starts a room connection on the test server and takes its state-0 event.
    std::unique_ptr<WorkHandler> StartRoom(EventRecorder& receiver);
    std::unique_ptr<testchat::TestChatServer> server_;
};

void TestWorkHandler::initTestCase()
{
    tagMemberInfo self(kUserId);
    self.mw_pwd = "room-pass";
    TDataWork::GetInstance()->SetSelf(self);
}

void TestWorkHandler::init()
{
    server_.reset(new testchat::TestChatServer);
    QVERIFY(server_->Start());
}

void TestWorkHandler::cleanup()
{
    server_.reset();
}

std::unique_ptr<WorkHandler> TestWorkHandler::StartRoom(EventRecorder& receiver)
{
    auto conn = std::make_unique<WorkHandler>(&receiver, 1);
    conn->SetReconnectPolicy(20, 30);
    conn->Start("127.0.0.1", server_->Port(), kRoomId);
    DeliverPostedEvents(&receiver);
    server_->WaitForOpen(1, 5000); // accepted, so a drop reaches it
    return conn;
}

void TestWorkHandler::startOnClosedPortPostsOneConnectError()
{
    LogCapture log;
    server_->Refuse();
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    conn.Start("127.0.0.1", server_->Port(), kRoomId);
    DeliverPostedEvents(&receiver); // only what was posted before Start returned

    QCOMPARE(int(receiver.events.size()), 1);
    const RecordedEvent ev = receiver.events[0];
    QCOMPARE(ev.code, 5);
    QCOMPARE(ev.source, conn.Serial());
    MsgData state;
    QVERIFY(conn.TakeResponse(ev.slot, state, ev.seq));
    QCOMPARE(state.GetInt("model"), 1);
    QCOMPARE(state.GetInt("roomid"), kRoomId);
    QCOMPARE(state.GetInt("state"), -2);
    QCOMPARE(state.GetString("msg"), std::string("connect server error"));

    std::string host;
    int port = 0;
    TDataWork::GetInstance()->GetChatHost(&host, &port);
    QCOMPARE(host, std::string("127.0.0.1"));
    QCOMPARE(port, int(server_->Port()));

    // A request while down is lost after the frame writer's line; the worker
    // keeps queue order, so a queued hello would have been logged first.
    MsgData keepAlive;
    conn.AddRequest(17, keepAlive);
    QTRY_VERIFY(log.Has("send msgid :17 result:-1"));
    QVERIFY(!log.Has("send msgid :1 "));
    QTest::qWait(50);
    DeliverPostedEvents(&receiver);
    QCOMPARE(int(receiver.events.size()), 1);
}

void TestWorkHandler::goodStartSendsHelloFirst()
{
    EventRecorder receiver;
    auto conn = StartRoom(receiver);
    QCOMPARE(int(receiver.events.size()), 1);
    MsgData state;
    QVERIFY(conn->PeekResponse(receiver.events[0].slot, state, receiver.events[0].seq));
    QCOMPARE(state.GetInt("state"), 0);
    QCOMPARE(state.GetString("msg"), std::string("client connect success"));
    QVERIFY(conn->auto_reconnect);

    conn->AddRequest(17, MsgData());
    QVERIFY(server_->WaitForFrames(2, 5000));
    const auto frames = server_->Frames();
    QCOMPARE(frames[0].msgid, 1);
    QCOMPARE(frames[0].seq, 1u);
    QCOMPARE(int(frames[0].payload.size()), 12);
    QCOMPARE(testchat::LeU32(frames[0].payload, 0), uint32_t(kUserId));
    QCOMPARE(testchat::LeU32(frames[0].payload, 4), uint32_t(kRoomId));
    QCOMPARE(testchat::LeU32(frames[0].payload, 8), ExpectedCheckWord(kUserId));
    QCOMPARE(frames[1].msgid, 17);
    QCOMPARE(frames[1].seq, 2u);
}

void TestWorkHandler::droppedRoomConnectionRejoins()
{
    EventRecorder receiver;
    auto conn = StartRoom(receiver);
    conn->JoinRoom(kRoomId, kUserId);
    QVERIFY(server_->WaitForFrames(2, 5000));
    QVERIFY(!conn->rejoined);

    server_->ClearFrames();
    server_->DropAll();
    QVERIFY(server_->WaitForAccepted(2, 10000));
    QVERIFY(server_->WaitForFrames(2, 10000));
    const auto frames = server_->Frames();
    QCOMPARE(frames[0].conn, 2);
    QCOMPARE(frames[0].msgid, 1);
    QCOMPARE(testchat::LeU32(frames[0].payload, 0), uint32_t(kUserId));
    QCOMPARE(frames[1].msgid, 4);
    QCOMPARE(testchat::LeU32(frames[1].payload, 0), uint32_t(kUserId));
    QCOMPARE(testchat::LeU32(frames[1].payload, 4), uint32_t(kRoomId));
    QCOMPARE(testchat::LeText(frames[1].payload, 8, 64), std::string("room-pass"));
    QVERIFY(conn->rejoined);

    // No event for the loss, one state-0 event for the reconnect.
    QTRY_COMPARE(int(receiver.events.size()), 2);
    MsgData state;
    QVERIFY(conn->TakeResponse(receiver.events[1].slot, state, receiver.events[1].seq));
    QCOMPARE(state.GetInt("state"), 0);
    QCOMPARE(receiver.events[1].source, conn->Serial());
}

void TestWorkHandler::reconnectGivesUpWithOneEvent()
{
    EventRecorder receiver;
    auto conn = std::make_unique<WorkHandler>(&receiver, 1);
    conn->SetReconnectPolicy(5, 3);
    conn->Start("127.0.0.1", server_->Port(), kRoomId);
    QVERIFY(server_->WaitForOpen(1, 5000));
    server_->Refuse();
    server_->DropAll();
    QTRY_COMPARE(int(receiver.events.size()), 2);
    MsgData state;
    QVERIFY(conn->TakeResponse(receiver.events[1].slot, state, receiver.events[1].seq));
    QCOMPARE(state.GetInt("state"), -100);
    QCOMPARE(state.GetString("msg"), std::string("net work re connect fail."));
    QTest::qWait(100);
    QCOMPARE(int(receiver.events.size()), 2);
}

void TestWorkHandler::leftRoomDoesNotReconnect()
{
    EventRecorder receiver;
    auto conn = StartRoom(receiver);
    conn->auto_reconnect = false;
    server_->DropAll();
    QTRY_COMPARE(int(receiver.events.size()), 2);
    MsgData state;
    QVERIFY(conn->TakeResponse(receiver.events[1].slot, state, receiver.events[1].seq));
    QCOMPARE(state.GetInt("state"), -1);
    QCOMPARE(state.GetString("msg"), std::string("recv net work disconnect"));
    QTest::qWait(100);
    QCOMPARE(server_->AcceptedCount(), 1);
}

void TestWorkHandler::exitRequestStopsWithoutEvents()
{
    LogCapture log;
    EventRecorder receiver;
    auto conn = StartRoom(receiver);
    MsgData exit;
    exit.SetInt("roomid", kRoomId);
    exit.SetInt("userid", kUserId);
    conn->AddRequest(18, exit);
    QTRY_COMPARE(server_->FramesOf(18).size(), size_t(1));
    QTRY_COMPARE(server_->OpenCount(), 0);
    QTRY_VERIFY(conn->Receiver() == nullptr);
    QVERIFY(log.Has("event=BUSINESS_SOCKET_CLOSE_BEGIN"));

    // Stopped for good: no reconnect, no event, later requests are dropped.
    conn->AddRequest(9, MsgData());
    QTRY_VERIFY(log.Has("send msgid :9 result:-1"));
    QTest::qWait(100);
    DeliverPostedEvents(&receiver);
    QCOMPARE(int(receiver.events.size()), 1);
    QCOMPARE(server_->AcceptedCount(), 1);
}

void TestWorkHandler::destructionStopsWithoutEvents()
{
    EventRecorder receiver;
    auto conn = StartRoom(receiver);
    QVERIFY(server_->WaitForOpen(1, 5000));
    conn.reset();
    QTRY_COMPARE(server_->OpenCount(), 0);
    QTest::qWait(50);
    DeliverPostedEvents(&receiver);
    QCOMPARE(int(receiver.events.size()), 1);
    QCOMPARE(server_->AcceptedCount(), 1);
}

void TestWorkHandler::loginRecordAndLogLine()
{
    LogCapture log;
    EventRecorder receiver;
    WorkHandler conn(&receiver, 0);
    conn.Start("127.0.0.1", server_->Port(), 0);
    conn.Login("10086abc", "secret-pw", 0);
    conn.Login("someone", "secret-pw", 1);
    QVERIFY(server_->WaitForFrames(3, 5000));
    const auto logins = server_->FramesOf(3);
    QCOMPARE(int(logins.size()), 2);
    QCOMPARE(logins[0].flag, 0);
    QCOMPARE(testchat::LeU32(logins[0].payload, 0), 10086u);
    QCOMPARE(logins[1].flag, 1);
    QCOMPARE(testchat::LeText(logins[1].payload, 3, 16), std::string("someone"));
    QVERIFY(log.Has("user login account:10086abc"));
    for (const std::string& line : log.Lines())
        QVERIFY2(line.find("secret-pw") == std::string::npos, line.c_str());
}

void TestWorkHandler::responseStoreSlots()
{
    LogCapture log;
    WorkHandler conn(nullptr, 1);
    MsgData out;
    out.SetInt("kept", 1);
    QVERIFY(!conn.TakeResponse(-1, out));
    QVERIFY(!conn.TakeResponse(128, out));
    QVERIFY(!conn.PeekResponse(128, out));
    QCOMPARE(out.GetInt("kept"), 1); // untouched

    MsgData record;
    record.SetString("text", "first");
    QCOMPARE(conn.PostResponse(9, record), 0); // no receiver: stored, not posted
    QVERIFY(conn.PeekResponse(0, out));
    QCOMPARE(out.GetString("text"), std::string("first"));
    QVERIFY(conn.TakeResponse(0, out));
    QCOMPARE(out.GetString("text"), std::string("first"));
    QVERIFY(!conn.TakeResponse(0, out)); // taken already: no record
    QVERIFY(out.strings.empty() && out.ints.empty());

    // The 129th record reuses slot 0; the record announced first is gone.
    EventRecorder receiver;
    conn.SetReceiver(&receiver);
    for (int i = 1; i < 128; ++i)
        QCOMPARE(conn.PutResponse(9, record), i);
    record.SetString("text", "announced");
    QCOMPARE(conn.PostResponse(9, record), 0);
    DeliverPostedEvents(&receiver);
    QCOMPARE(int(receiver.events.size()), 1);
    const RecordedEvent ev = receiver.events[0];
    record.SetString("text", "newer");
    for (int i = 1; i <= 128; ++i)
        conn.PutResponse(9, record);
    log.Clear();
    QVERIFY(!conn.TakeResponse(ev.slot, out, ev.seq));
    QVERIFY(out.strings.empty());
    QVERIFY(log.Has("no longer holds its record"));
    QVERIFY(conn.PeekResponse(ev.slot, out)); // the newer record is still there
    QCOMPARE(out.GetString("text"), std::string("newer"));
}

void TestWorkHandler::eventOfGoneSourceIsDropped()
{
    LogCapture log;
    EventRecorder receiver;
    auto first = std::make_unique<WorkHandler>(&receiver, 1);
    auto other = std::make_unique<WorkHandler>(&receiver, 1);
    QVERIFY(first->Serial() != other->Serial());
    QVERIFY(first->Serial() != 0 && other->Serial() != 0);

    MsgData record;
    record.SetString("text", "from first");
    first->PostResponse(9, record);
    DeliverPostedEvents(&receiver);
    QCOMPARE(int(receiver.events.size()), 1);
    const RecordedEvent r = receiver.events[0];
    const mainEvent ev(r.code, r.slot, r.source, r.seq);

    MsgData out;
    // A receiver that now holds only the other connection drops it, even
    // though that connection has a record in the same slot.
    other->PutResponse(9, record);
    QVERIFY(FindEventSource(ev, { other.get(), nullptr }) == nullptr);
    QVERIFY(!TakeEventRecord(ev, { other.get() }, out));
    QVERIFY(log.Has("dropped"));
    MsgData stillThere;
    QVERIFY(other->PeekResponse(r.slot, stillThere));

    // The holder of the source takes the record once.
    QVERIFY(TakeEventRecord(ev, { nullptr, other.get(), first.get() }, out, true));
    QCOMPARE(out.GetString("text"), std::string("from first"));
    QVERIFY(TakeEventRecord(ev, { first.get() }, out));
    QVERIFY(!TakeEventRecord(ev, { first.get() }, out));

    // A connection created in place of a deleted one never matches its events.
    first.reset();
    auto replacement = std::make_unique<WorkHandler>(&receiver, 1);
    replacement->PutResponse(9, record);
    QVERIFY(!TakeEventRecord(ev, { replacement.get() }, out));
    // Source 0 is the app context's ring, never a connection.
    QVERIFY(FindEventSource(mainEvent(9, 0, 0, 1), { replacement.get() }) == nullptr);
}

QTEST_GUILESS_MAIN(TestWorkHandler)
void TestWorkHandler::recordsOfOneChunkComeInOnePost()
{
    PostCounter receiver;
    auto conn = StartRoom(receiver);
    receiver.events.clear();
    receiver.posts = 0;
    // Three chat lines in one write: one chunk for the receive thread.
    std::string bytes;
    for (uint32_t i = 0; i < 3; ++i) {
        testresp::ChatLine line;
        line.vcbid = kRoomId;
        line.srcid = 7;
        line.content = "line " + std::to_string(i);
        line.textlen = unsigned(line.content.size());
        const testresp::Payload frame = testresp::Frame(9, testresp::ChatMsg(line), i + 1);
        bytes.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
    QVERIFY(bytes.size() <= size_t(SocketClient::kRecvChunk));
    QVERIFY(server_->SendRaw(bytes));
    QTRY_COMPARE(int(receiver.events.size()), 3);
    QCOMPARE(receiver.posts, 1);
    // Each still an event of its own, in order, with its source and record.
    for (int i = 0; i < 3; ++i) {
        const RecordedEvent& ev = receiver.events[size_t(i)];
        QCOMPARE(ev.code, 9);
        QCOMPARE(ev.source, conn->Serial());
        MsgData record;
        QVERIFY(conn->TakeResponse(ev.slot, record, ev.seq));
        QCOMPARE(record.GetString("content"), "line " + std::to_string(i));
    }
}

#include "tst_workhandler.moc"
