// The TCP client: cutting the stream into frames, connecting, reporting
// states, reconnecting and stopping, against the test chat server.

#include "connection/socketclient.h"
#include "connectiontestutil.h"
#include "core/logger.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <memory>

using testchat::EncodeFrame;

namespace {

// One frame as the callback saw it. The payload is held as a copy, and nullPayload records
// separately whether the pointer was null, because an empty string alone could not tell a null
// payload from a non-null one of length zero.
struct Delivered {
    int mainid;
    int datalen;
    unsigned seq;
    bool nullPayload;
    std::string payload;
    bool operator==(const Delivered& o) const
    {
        return mainid == o.mainid && datalen == o.datalen && seq == o.seq && nullPayload == o.nullPayload
            && payload == o.payload;
    }
};

// A client whose frames land in a list (any thread).
struct Collector {
    // Guards frames: over a real connection the callback runs on the client's receive thread while
    // the test thread reads the list.
    std::mutex mutex;
    std::vector<Delivered> frames;

    void Bind(SocketClient& client)
    {
        client.SetMessageCallback([this](tagMsgDataInfo info, const char* payload) {
            std::lock_guard<std::mutex> lock(mutex);
            // The copy goes by datalen because payloads may hold zero bytes, such as the one-byte
            // sample frame. A null payload must be caught first, since std::string cannot be built
            // from a null pointer.
            frames.push_back({ info.mainid, info.datalen, info.seq, payload == nullptr,
                               payload ? std::string(payload, size_t(info.datalen)) : std::string() });
        });
    }
    // Returns a copy made under the lock, so a test can compare or index it while further frames
    // arrive.
    std::vector<Delivered> Frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    int Count() { return int(Frames().size()); }
};

// Fills n bytes with a sequence that makes lost, repeated or shifted bytes visible. With seed 3 it
// starts 3, 34, 65, and byte 9 wraps from 282 to 26. As 31 is odd, the sequence repeats only after
// 256 bytes.
std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + size_t(seed)) & 0xFF);
    return s;
}

// An empty frame, a one-byte frame, a chat-sized frame and a member-list-sized one.
std::vector<Delivered> SampleFrames()
{
    return {
        { 1, 0, 7, true, std::string() },
        { 9, 1, 8, false, std::string(1, '\0') },
        { 12, 300, 0xFFFFFFFFu, false, Pattern(300, 3) },
        { 7, 199 * 3 + 8, 10000000, false, Pattern(199 * 3 + 8, 5) },
    };
}

// Only mainid, payload and seq go into the bytes; datalen and nullPayload are what the client is
// expected to work out from them.
std::string Stream(const std::vector<Delivered>& frames)
{
    std::string bytes;
    for (const Delivered& f : frames)
        bytes += EncodeFrame(f.mainid, f.payload, f.seq);
    return bytes;
}

} // namespace

// The tests up to largestFrameIsAwaited call Parse directly and need no connection; the later ones
// go through a real socket to the test server. Qt Test pairs badLengthEndsTheStream_data with the
// test of that name and runs the test once for each row.
class TestSocketClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, so the server's counts of
    // accepted connections and frames start from zero every time. If the server fails to start,
    // the test function is skipped.
    void init() { server_.reset(new testchat::TestChatServer); QVERIFY(server_->Start()); }
    void cleanup() { server_.reset(); }

    void framesSplitAtEveryByteBoundary();
    void framesFedByteByByte();
    void severalFramesInOneChunk();
    void refusesEmptyChunks();
    void badLengthEndsTheStream_data();
    void badLengthEndsTheStream();
    void largestFrameIsAwaited();

    void connectRefusedReportsConnectError();
    void connectNeedsAnIpv4Literal();
    void framesFromServerReachCallback();
    void peerCloseReportsOnceAndDropsSocket();
    void brokenStreamFromServerReportsParseFail();
    void sendWithoutConnectionFails();
    void reconnectGivesUpAfterItsTries();
    void reconnectSucceedsWhenServerReturns();
    void stopDuringReconnectReportsNothing();
    void stopFromReceiveThread();
    void connectFromReceiveThread();

private:
    std::unique_ptr<testchat::TestChatServer> server_;
};

// The sample stream is 946 bytes long (10 + 11 + 310 + 615, each frame with a 10-byte header), so
// the cut moves from 1 to 945 and falls inside every header and every payload that can be split,
// as well as between frames.
void TestSocketClient::framesSplitAtEveryByteBoundary()
{
    const auto expected = SampleFrames();
    const std::string bytes = Stream(expected);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        // A new client for each cut, so bytes left over from one split cannot hide or cause a
        // failure in the next.
        SocketClient client;
        Collector sink;
        sink.Bind(client);
        // A chunk that ends inside a frame is still a success; the client keeps the part and waits
        // for more. Parse runs the callbacks before it returns, so the result can be checked
        // without waiting.
        QVERIFY(client.Parse(bytes.data(), int(cut)));
        QVERIFY(client.Parse(bytes.data() + cut, int(bytes.size() - cut)));
        if (sink.Frames() != expected)
            QFAIL(qPrintable(QString("wrong frames when split at byte %1").arg(cut)));
    }
}

void TestSocketClient::framesFedByteByByte()
{
    const auto expected = SampleFrames();
    const std::string bytes = Stream(expected);
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    for (char c : bytes) {
        const char one[1] = { c };
        QVERIFY(client.Parse(one, 1));
    }
    QVERIFY(sink.Frames() == expected);
}

void TestSocketClient::severalFramesInOneChunk()
{
    const auto expected = SampleFrames();
    // One and a half streams: the whole frames now, the rest with the next chunk.
    const std::string bytes = Stream(expected) + Stream(expected);
    // 946 + 15 = 961 bytes: the first stream, the 10-byte empty frame of the second, and 5 bytes
    // of the next header, which must be kept until the second chunk arrives.
    const size_t firstPart = Stream(expected).size() + 15;
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    QVERIFY(client.Parse(bytes.data(), int(firstPart)));
    auto got = sink.Frames();
    QCOMPARE(int(got.size()), int(expected.size()) + 1); // the empty frame fits in 15 bytes
    QVERIFY(client.Parse(bytes.data() + firstPart, int(bytes.size() - firstPart)));
    got = sink.Frames();
    QCOMPARE(int(got.size()), 2 * int(expected.size()));
    // The index wraps at four, so frames 4 to 7 are compared with the same samples as frames 0 to
    // 3.
    for (size_t i = 0; i < got.size(); ++i)
        QVERIFY(got[i] == expected[i % expected.size()]);
}

// A null pointer, a zero length and a negative length each make Parse return false. Unlike a bad
// frame length, they carry no stream data.
void TestSocketClient::refusesEmptyChunks()
{
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    const char byte = 0;
    QVERIFY(!client.Parse(nullptr, 10));
    QVERIFY(!client.Parse(&byte, 0));
    QVERIFY(!client.Parse(&byte, -1));
    // Nothing was buffered: a whole frame afterwards is cut from its first byte.
    const std::string frame = EncodeFrame(3, "abc", 1);
    QVERIFY(client.Parse(frame.data(), int(frame.size())));
    QCOMPARE(sink.Count(), 1);
}

// The length field counts the 10-byte header too, so nine is the largest value that is too small
// and 4194304 the largest that is allowed. The rows test both edges, and all ones would be -1 if
// it were read as a signed number.
void TestSocketClient::badLengthEndsTheStream_data()
{
    QTest::addColumn<uint>("length");
    QTest::addColumn<bool>("goodFramesBefore");
    QTest::newRow("zero") << 0u << false;
    QTest::newRow("three after two good frames") << 3u << true;
    QTest::newRow("nine") << 9u << false;
    QTest::newRow("one above the maximum") << 4194305u << true;
    QTest::newRow("all ones") << 0xFFFFFFFFu << false;
}

void TestSocketClient::badLengthEndsTheStream()
{
    QFETCH(uint, length);
    QFETCH(bool, goodFramesBefore);
    std::string bytes = goodFramesBefore ? EncodeFrame(1, "ab", 1) + EncodeFrame(2, "", 2) : std::string();
    // Exactly a header, so a reader that trusted the length would run off the chunk.
    bytes += testchat::LeWriter().U32(length).U8(9).U8(0).U32(3).Bytes();

    SocketClient client;
    Collector sink;
    sink.Bind(client);
    QVERIFY(!client.Parse(bytes.data(), int(bytes.size())));
    // Holds for the rows with two good frames in front as well: a chunk with a bad length delivers
    // none of its frames, not even those ahead of the bad one.
    QCOMPARE(sink.Count(), 0);

    // The buffer was emptied: the next frame is read from a clean start.
    const std::string next = EncodeFrame(4, "xyz", 4);
    QVERIFY(client.Parse(next.data(), int(next.size())));
    QCOMPARE(sink.Count(), 1);
    QCOMPARE(sink.Frames()[0].payload, std::string("xyz"));
}

// The payload is kMaxFrame - 10 bytes, so that with its header the frame is exactly the maximum.
// The first 4096 bytes hold the whole header, and its length must be accepted and waited for, with
// neither an error nor an early delivery.
void TestSocketClient::largestFrameIsAwaited()
{
    const std::string payload = Pattern(SocketClient::kMaxFrame - 10, 9);
    const std::string bytes = EncodeFrame(27, payload, 5);
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    QVERIFY(client.Parse(bytes.data(), 4096));
    QCOMPARE(sink.Count(), 0);
    QVERIFY(client.Parse(bytes.data() + 4096, int(bytes.size() - 4096)));
    QCOMPARE(sink.Count(), 1);
    QCOMPARE(sink.Frames()[0].datalen, int(payload.size()));
    QVERIFY(sink.Frames()[0].payload == payload);
}

// The state callback runs before Connect returns, with the same code that Connect returns, so the
// report can be checked at once.
void TestSocketClient::connectRefusedReportsConnectError()
{
    server_->Refuse();
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), -2);
    QCOMPARE(states.Count(), 1);
    QCOMPARE(states.States()[0].first, -2);
    QCOMPARE(states.States()[0].second, std::string("connect server error"));
    QVERIFY(!client.IsConnected());
    QCOMPARE(client.GetSocket(), -1);
}

// A null address gives -1, while a host name or port 0 gives -2, with one report for each call.
// The server is listening, so a client that resolved "localhost" would have been accepted and the
// last check would fail.
void TestSocketClient::connectNeedsAnIpv4Literal()
{
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect(nullptr, server_->Port()), -1);
    QCOMPARE(client.Connect("localhost", server_->Port()), -2);
    QCOMPARE(client.Connect("127.0.0.1", 0), -2);
    const auto got = states.States();
    QCOMPARE(int(got.size()), 3);
    QCOMPARE(got[0].first, -1);
    QCOMPARE(got[0].second, std::string("server ip invalid"));
    QCOMPARE(got[1].first, -2);
    QCOMPARE(got[2].first, -2);
    QCOMPARE(server_->AcceptedCount(), 0);
}

void TestSocketClient::framesFromServerReachCallback()
{
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QCOMPARE(states.Codes(), std::vector<int>({ 0 }));
    // The system can complete a connect before the server has accepted it. Without this wait
    // SendRaw might find no open connection to write to.
    QVERIFY(server_->WaitForOpen(1, 5000));
    const auto expected = SampleFrames();
    QVERIFY(server_->SendRaw(Stream(expected)));
    QTRY_COMPARE(sink.Count(), int(expected.size()));
    QVERIFY(sink.Frames() == expected);

    const std::string frame = EncodeFrame(17, "12345678", 42);
    // Send returns the number of bytes of the whole frame, header included: here 18 for a payload
    // of 8.
    QCOMPARE(client.Send(frame.data(), int(frame.size())), int(frame.size()));
    QVERIFY(server_->WaitForFrames(1, 5000));
    QCOMPARE(server_->Frames()[0].msgid, 17);
    QCOMPARE(server_->Frames()[0].seq, 42u);
}

void TestSocketClient::peerCloseReportsOnceAndDropsSocket()
{
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    server_->DropAll();
    QTRY_COMPARE(states.Count(), 2);
    QCOMPARE(states.States()[1].first, -1);
    QCOMPARE(states.States()[1].second, std::string("recv net work disconnect"));
    // Polled, because the report comes from the receive thread and can be seen here before that
    // thread has dropped the socket.
    QTRY_COMPARE(client.GetSocket(), -1);
    QVERIFY(!client.IsConnected());
    QTest::qWait(700); // more than one receive wait: nothing else is reported
    QCOMPARE(states.Count(), 2);
}

void TestSocketClient::brokenStreamFromServerReportsParseFail()
{
    SocketClient client;
    Collector sink;
    sink.Bind(client);
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    QVERIFY(server_->SendRaw(EncodeFrame(1, "ok", 1) + EncodeFrame(2, "", 2, 0, 3)));
    QTRY_COMPARE(states.Count(), 2);
    // A stream that cannot be parsed has its own code, -3, and is not reported a second time as a
    // lost connection (-1).
    QCOMPARE(states.States()[1].first, -3);
    QCOMPARE(states.States()[1].second, std::string("parse server message fail"));
    QTRY_COMPARE(client.GetSocket(), -1);
    QTRY_COMPARE(server_->OpenCount(), 0); // the client closed the connection
    QVERIFY(sink.Count() <= 1);            // only a frame of an earlier read may have arrived
}

// Covers sending before a connect, with a null buffer, with length zero and after Close. Only the
// zero-length call is made while a connection is up, so there the length alone must cause the
// refusal.
void TestSocketClient::sendWithoutConnectionFails()
{
    SocketClient client;
    const char bytes[12] = {};
    QCOMPARE(client.Send(bytes, 12), -1);
    QCOMPARE(client.Send(nullptr, 12), -1);
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QCOMPARE(client.Send(bytes, 0), -1);
    client.Close(-1);
    QCOMPARE(client.Send(bytes, 12), -1);
}

void TestSocketClient::reconnectGivesUpAfterItsTries()
{
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    // The server must refuse before the reconnect starts, or the first try would succeed.
    server_->Refuse();
    server_->DropAll();
    QTRY_COMPARE(states.Count(), 2); // 0, then -1
    QVERIFY(client.StartReconnectMs(10, 3));
    QTRY_COMPARE(states.Count(), 6);
    // Connect gives 0 and the loss -1, then each of the three tries gives -2, and a single -100
    // ends the series: 2 + 3 + 1 = 6 reports.
    QCOMPARE(states.Codes(), std::vector<int>({ 0, -1, -2, -2, -2, -100 }));
    QCOMPARE(states.States()[5].second, std::string("net work re connect fail."));
    QTRY_VERIFY(!client.IsReconnecting());
}

void TestSocketClient::reconnectSucceedsWhenServerReturns()
{
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    server_->Refuse();
    server_->DropAll();
    QTRY_COMPARE(states.Count(), 2);
    // 1000 tries at 20 ms leave about 20 seconds of waiting, so the client cannot give up before
    // the server is back.
    QVERIFY(client.StartReconnectMs(20, 1000));
    // Two failed tries show that the client is really retrying before the server comes back.
    QTRY_VERIFY(states.CountOf(-2) >= 2);
    QVERIFY(server_->Restart());
    QTRY_COMPARE(states.CountOf(0), 2);
    QVERIFY(client.IsConnected());
    QVERIFY(server_->WaitForOpen(1, 5000));
    QCOMPARE(states.CountOf(-100), 0);
    // The reconnect thread may still be finishing after it reported success. A StartReconnectMs
    // call made in that time would count as already under way and start nothing.
    QTRY_VERIFY(!client.IsReconnecting());
    // Connected again: a further loss reports -1 and can reconnect again.
    server_->DropAll();
    QTRY_COMPARE(states.CountOf(-1), 2);
    QVERIFY(client.StartReconnectMs(20, 1000));
    QTRY_COMPARE(states.CountOf(0), 3);
}

// With a wait of 60000 ms between tries, the client is asleep when Close is called. If Close did
// not wake it, the join would hold the test for up to a minute.
void TestSocketClient::stopDuringReconnectReportsNothing()
{
    server_->Refuse();
    SocketClient client;
    StateLog states;
    client.SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    QCOMPARE(client.Connect("127.0.0.1", server_->Port()), -2);
    QVERIFY(client.StartReconnectMs(60000, 5));
    QVERIFY(client.StartReconnectMs(60000, 5)); // already under way: starts nothing
    QTRY_COMPARE(states.Count(), 2);            // the first try, at once
    QCOMPARE(client.Close(-1), 0);              // wakes the sleep, joins the thread
    QVERIFY(!client.IsReconnecting());
    QCOMPARE(states.Codes(), std::vector<int>({ -2, -2 }));
    // After a stop no reconnect starts until the owner connects again.
    QVERIFY(!client.StartReconnectMs(10, 5));
    QCOMPARE(server_->AcceptedCount(), 0);
}

// Close is called from the receive thread, which cannot join itself. The thread has to leave on
// its own once the callback returns, and the join is left to the client's destruction.
void TestSocketClient::stopFromReceiveThread()
{
    auto client = std::make_unique<SocketClient>();
    StateLog states;
    std::atomic<int> frames { 0 };
    // The callback uses a plain pointer because reset() changes the unique_ptr in the test thread
    // while the receive thread may still be running.
    SocketClient* raw = client.get();
    client->SetStateCallback([&](int code, const char* text) { states.Add(code, text); });
    client->SetMessageCallback([&, raw](tagMsgDataInfo, const char*) {
        ++frames;
        raw->Close(-1); // as a decoder does when the own user is kicked
    });
    QCOMPARE(client->Connect("127.0.0.1", server_->Port()), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    QVERIFY(server_->SendFrame(8, std::string(20, 'k'), 1));
    QTRY_COMPARE(frames.load(), 1);
    QTRY_COMPARE(server_->OpenCount(), 0);
    QVERIFY(!client->IsConnected());
    client.reset(); // joins the receive thread that stopped itself
    // Read after the join, so no late report can be missed. The client's own stop is not reported
    // as a loss, which leaves just the 0 from Connect.
    QCOMPARE(states.Codes(), std::vector<int>({ 0 }));
}

// A connect made from a frame callback replaces the receive thread: the old
// one must leave without reading or closing the new connection, and the
// client's end joins it.
void TestSocketClient::connectFromReceiveThread()
{
    auto client = std::make_unique<SocketClient>();
    SocketClient* raw = client.get();
    const uint16_t port = server_->Port();
    std::mutex mutex;
    std::vector<unsigned> seqs;
    std::atomic<int> reconnects { 0 };
    client->SetMessageCallback([&, raw, port](tagMsgDataInfo info, const char*) {
        if (info.mainid == 3) {
            // A failed connect adds 100 instead of 1, so the later check for exactly 1 fails both
            // on an error and on a second reconnect.
            reconnects += raw->Connect("127.0.0.1", port) == 0 ? 1 : 100;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        seqs.push_back(info.seq);
    });
    QCOMPARE(client->Connect("127.0.0.1", port), 0);
    QVERIFY(server_->WaitForOpen(1, 5000));
    QVERIFY(server_->SendFrame(3, "again", 1));
    QVERIFY(server_->WaitForAccepted(2, 5000));
    QTRY_COMPARE(reconnects.load(), 1);
    // The server has accepted two connections, and one must remain: the replaced one is closed and
    // the new one stays open.
    QTRY_COMPARE(server_->OpenCount(), 1);

    std::string burst;
    std::vector<unsigned> expected;
    for (unsigned i = 1; i <= 200; ++i) {
        // Payload sizes cycle through 50, 100, 150, 200, 250, 300 and 0 bytes. If the old receive
        // thread took even a few bytes from the new connection, frames would be missing, out of
        // order or unreadable.
        burst += EncodeFrame(9, Pattern(i % 7 * 50, int(i)), i);
        expected.push_back(i);
    }
    QVERIFY(server_->SendRaw(burst));
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return int(seqs.size());
    };
    QTRY_VERIFY(count() >= 200);
    QVERIFY(client->IsConnected());
    client.reset();
    // Safe to read without the mutex, because destroying the client has joined the threads that
    // add to the list.
    QCOMPARE(seqs, expected);
}

// Runs the tests under a QCoreApplication, so no window system is needed. The .moc file is
// included at the end because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSocketClient)
#include "tst_socketclient.moc"
