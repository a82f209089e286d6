// The TCP state of a connection of this process: the connections to one
// server listed with what each sent and received, one of them followed by its
// identity whatever the others do, and that connection held past its owner's
// close, then reset.

#include "platform/heldconnection.h"
#include "platform/sentdatawatch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// A loopback server that reads everything sent to it.
struct Server {
    QTcpServer listener;
    std::vector<std::unique_ptr<QTcpSocket>> accepted;

    bool Listen()
    {
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection()) {
                accepted.emplace_back(s);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            }
        });
        return listener.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return listener.serverPort(); }
    QTcpSocket* Far(const QTcpSocket& near) const
    {
        for (const auto& s : accepted)
            if (s->peerPort() == near.localPort())
                return s.get();
        return nullptr;
    }
};

TcpConnectionId IdOf(const QTcpSocket& socket)
{
    TcpConnectionId id;
    id.peerHost = socket.peerAddress().toString().toStdString();
    id.peerPort = socket.peerPort();
    id.localPort = socket.localPort();
    return id;
}

const TcpConnectionSeen* Find(const std::vector<TcpConnectionSeen>& seen, const QTcpSocket& socket)
{
    for (const TcpConnectionSeen& one : seen)
        if (one.id == IdOf(socket))
            return &one;
    return nullptr;
}

} // namespace

class TestSentDataWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listsAndFollows();
    void followedWhateverOthersSend();
    void heldOnlyWhileItIsThatSocket();
};

void TestSentDataWatch::init()
{
#if !defined(__linux__)
    QSKIP("the system's TCP state is read on Linux here");
#endif
}

// Three connections to one server, one sending a lot: each is listed with
// what it sent, by address or by any host on the port, and the one followed
// is read by its identity. Held, it outlives its owner's close: the server
// hears nothing of it until it is reset.
void TestSentDataWatch::listsAndFollows()
{
    Server server;
    QVERIFY(server.Listen());
    QTcpSocket play, publish, probe;
    for (QTcpSocket* s : {&play, &publish, &probe}) {
        s->connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(s->waitForConnected(5000));
    }
    play.write(QByteArray(300, 'p'));
    const QByteArray data(200000, 'x');
    publish.write(data);
    probe.write(QByteArray(10, 'q'));
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), size_t(3), 10000);
    const auto acked = [&](const std::string& host, const QTcpSocket& s) {
        const std::vector<TcpConnectionSeen> seen = SentDataWatch::ConnectionsTo(host, server.Port());
        const TcpConnectionSeen* one = Find(seen, s);
        return one ? one->state.bytesAcked : ~uint64_t(0);
    };
    QTRY_COMPARE_WITH_TIMEOUT(acked("127.0.0.1", publish), uint64_t(data.size()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(acked("127.0.0.1", play), uint64_t(300), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(acked("localhost", probe), uint64_t(10), 10000);
    // The accepted ends are this process's too, but connected to other ports.
    QCOMPARE(SentDataWatch::ConnectionsTo("127.0.0.1", server.Port()).size(), size_t(3));
    QVERIFY(SentDataWatch::ConnectionsTo("127.0.0.1", quint16(server.Port() + 1)).empty());
    QVERIFY(SentDataWatch::ConnectionsTo("127.0.0.2", server.Port()).empty());

    SentDataWatch watch;
    SentDataState state;
    QVERIFY(!watch.Read(&state)); // none followed
    watch.Follow(IdOf(publish));
    QVERIFY(watch.Read(&state));
    QCOMPARE(state.bytesAcked, uint64_t(data.size()));
    QCOMPARE(state.unackedSegments, 0u);
    QVERIFY(state.sinceAckMs < 10000);
    server.Far(publish)->write(QByteArray(50, 'a'));
    QTRY_VERIFY_WITH_TIMEOUT(watch.Read(&state) && state.bytesReceived == 50u, 10000);

    QTcpSocket* far = server.Far(publish);
    QVERIFY(far);
    HeldConnection held;
    QVERIFY(held.Hold(watch.Descriptor(), watch.LocalPort()));
    publish.abort();
    QVERIFY(!watch.Read(&state)); // its owner's is gone; the held one is not the owner's
    QTest::qWait(300);
    QCOMPARE(far->state(), QAbstractSocket::ConnectedState);
    held.Reset();
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(far->error(), QAbstractSocket::RemoteHostClosedError);
    // A connection gone is neither read nor duplicated, even when its number is taken again.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(next.waitForConnected(5000));
    QVERIFY(!watch.Read(&state));
    QCOMPARE(watch.Descriptor(), -1);
}

// The connection followed is the one read, whatever the others send: it
// never turns into the small one beside it (once the one a look took when
// the writer's count lagged what it sent).
void TestSentDataWatch::followedWhateverOthersSend()
{
    Server server;
    QVERIFY(server.Listen());
    QTcpSocket play, publish;
    for (QTcpSocket* s : {&play, &publish}) {
        s->connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(s->waitForConnected(5000));
    }
    play.write(QByteArray(300, 'p'));
    const QByteArray data(200000, 'x');
    publish.write(data);
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), size_t(2), 10000);
    SentDataWatch watch;
    watch.Follow(IdOf(publish));
    SentDataState state;
    QTRY_VERIFY_WITH_TIMEOUT(watch.Read(&state) && state.bytesAcked == uint64_t(data.size()), 10000);
    for (int i = 0; i < 3; ++i) {
        play.write(QByteArray(300, 'p'));
        QVERIFY(play.waitForBytesWritten(5000));
        QVERIFY(watch.Read(&state));
        QCOMPARE(state.bytesAcked, uint64_t(data.size()));
    }
}

// The owner closes the connection followed and its descriptor's number is
// taken by another connection before the watch holds it: nothing is held,
// so that other connection closes when its owner closes it.
void TestSentDataWatch::heldOnlyWhileItIsThatSocket()
{
    Server server;
    QVERIFY(server.Listen());
    QTcpSocket publish, next;
    publish.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(publish.waitForConnected(5000));
    SentDataWatch watch;
    watch.Follow(IdOf(publish));
    SentDataState state;
    QVERIFY(watch.Read(&state));
    const int number = int(publish.socketDescriptor());
    publish.abort();
    next.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(next.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted.size(), size_t(2), 10000);
    QTcpSocket* far = server.Far(next);
    QVERIFY(far);
    // The number, now another connection's: taken by it, or made so.
    const bool reused = int(next.socketDescriptor()) == number;
    if (!reused)
        QCOMPARE(dup2(int(next.socketDescriptor()), number), number);
    HeldConnection held;
    QVERIFY(!held.Hold(watch.Descriptor(), watch.LocalPort()));
    QVERIFY(!held.Hold(number, watch.LocalPort()));
    QVERIFY(!watch.Read(&state));
    // Its owner closes it: the far end hears so, nothing here keeps it open.
    if (!reused)
        close(number);
    next.close();
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(far->error(), QAbstractSocket::RemoteHostClosedError);
}

QTEST_MAIN(TestSentDataWatch)
#include "tst_sentdatawatch.moc"
