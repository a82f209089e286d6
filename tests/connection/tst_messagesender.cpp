// The frame writer: header layout, running sequence numbers and the frame
// limit, checked on the frames the test chat server receives.

#include "connection/messagesender.h"
#include "connection/socketclient.h"
#include "logcapture.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <memory>

// Sends frames through a MessageSender and a real ClientHandler to a chat server on the loopback
// address, then compares Send's return value with the frames that arrived. Every test gets a new
// server, client and sender, so numbering starts at 1 each time. The server's frames may be read
// only after WaitForFrames, since they travel over a socket.
class TestMessageSender : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerAndSequence();
    void frameLimit();
    void sequenceWrapsAfterTenMillion();
    void sendWhileDownIsLogged();

private:
    std::unique_ptr<testchat::TestChatServer> server_;
    std::unique_ptr<ClientHandler> client_;
    std::unique_ptr<MessageSender> sender_;
};

// The order matters: the server must be listening before its port can be used, and the sender is
// given the client's raw pointer.
void TestMessageSender::init()
{
    server_.reset(new testchat::TestChatServer);
    QVERIFY(server_->Start());
    client_.reset(new ClientHandler);
    sender_.reset(new MessageSender(client_.get()));
    QCOMPARE(client_->Connect("127.0.0.1", server_->Port()), 0);
}

// Reverse of init(), so the sender goes before the client it points to.
void TestMessageSender::cleanup()
{
    sender_.reset();
    client_.reset();
    server_.reset();
}

void TestMessageSender::headerAndSequence()
{
    // The zero byte in the middle shows that the payload is taken by length and not as a C string.
    const char payload[3] = { 'a', '\0', 'c' };
    // Send returns the whole frame's size, a 10-byte header plus the payload: 10 + 3 = 13.
    QCOMPARE(sender_->Send(9, payload, 3), 13);
    QCOMPARE(sender_->Send(0x1FF, payload, 0, 1), 10); // only the id's low byte goes out
    QCOMPARE(sender_->Send(4, payload, 3, 0), 13);
    QVERIFY(server_->WaitForFrames(3, 5000));
    const auto frames = server_->Frames();
    QCOMPARE(frames[0].msgid, 9);
    QCOMPARE(frames[0].flag, 0);
    QCOMPARE(frames[0].seq, 1u);
    QCOMPARE(frames[0].payload, std::string(payload, 3));
    QCOMPARE(frames[1].msgid, 0xFF);
    QCOMPARE(frames[1].flag, 1);
    QCOMPARE(frames[1].seq, 2u);
    QVERIFY(frames[1].payload.empty());
    QCOMPARE(frames[2].seq, 3u);
}

// The limit is 2048 bytes with the header: 10 + 2038 just fits, 10 + 2039 does not. Bad arguments
// are turned away before a number is taken, an oversized frame after, which leaves a gap at 2.
void TestMessageSender::frameLimit()
{
    const std::string big(2039, 'x');
    QCOMPARE(sender_->Send(9, nullptr, 3), -1);          // does not use a number
    QCOMPARE(sender_->Send(9, big.data(), -1), -1);      // nor does this
    QCOMPARE(sender_->Send(9, big.data(), 2038), 2048);  // number 1
    QCOMPARE(sender_->Send(9, big.data(), 2039), -1);    // number 2, refused
    QCOMPARE(sender_->Send(10, big.data(), 1), 11);      // number 3
    // Frames arrive in the order sent, so number 3 coming straight after number 1 shows that
    // nothing of the refused one went out.
    QVERIFY(server_->WaitForFrames(2, 5000));
    const auto frames = server_->Frames();
    QCOMPARE(int(frames.size()), 2);
    QCOMPARE(int(frames[0].payload.size()), 2038);
    QCOMPARE(frames[0].seq, 1u);
    QCOMPARE(frames[1].seq, 3u);
}

// The count runs up to 10000000 and continues at 1, not 0. Oversized payloads move it forward
// without putting a frame on the connection.
void TestMessageSender::sequenceWrapsAfterTenMillion()
{
    const std::string big(2039, 'x');
    // Refused frames use their numbers up: 1 .. 9999999.
    for (int i = 1; i < MessageSender::kSequenceWrap; ++i)
        sender_->Send(1, big.data(), int(big.size()));
    QCOMPARE(sender_->Send(1, big.data(), 0), 10);
    QCOMPARE(sender_->Send(1, big.data(), 0), 10);
    QVERIFY(server_->WaitForFrames(2, 5000));
    const auto frames = server_->Frames();
    QCOMPARE(frames[0].seq, 10000000u);
    QCOMPARE(frames[1].seq, 1u);
}

void TestMessageSender::sendWhileDownIsLogged()
{
    // Must exist before the sends whose log lines it is to catch.
    LogCapture log;
    client_->Close(-1);
    const char payload[4] = {};
    QCOMPARE(sender_->Send(17, payload, 4), -1);
    QVERIFY(log.Has("send msgid :17 result:-1"));
    // A sender without a client fails in the same way as one whose connection is closed: -1 and a
    // log line.
    MessageSender unbound(nullptr);
    QCOMPARE(unbound.Send(18, payload, 4), -1);
    QVERIFY(log.Has("send msgid :18 result:-1"));
}

QTEST_GUILESS_MAIN(TestMessageSender)
#include "tst_messagesender.moc"
