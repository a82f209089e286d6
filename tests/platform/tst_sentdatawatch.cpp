// The TCP state of a connection of this process, found by the address it is
// connected to and by what it sent: among several connections to one server
// the one that sent the count given, the others (sending little) left alone;
// and that connection held past its owner's close, then reset.

#include "platform/heldconnection.h"
#include "platform/sentdatawatch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

class TestSentDataWatch : public QObject {
    Q_OBJECT
private slots:
    void findsTheConnectionThatSent();
};

void TestSentDataWatch::findsTheConnectionThatSent()
{
#if !defined(__linux__)
    QSKIP("the system's TCP state is read on Linux here");
#endif
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            accepted.emplace_back(s);
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        }
    });
    // A connection that sent little (a play), one that sends a lot (a publish), another little.
    QTcpSocket play, publish, probe;
    for (QTcpSocket* s : {&play, &publish, &probe}) {
        s->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(s->waitForConnected(5000));
    }
    play.write(QByteArray(300, 'p'));
    const QByteArray data(200000, 'x');
    publish.write(data);
    probe.write(QByteArray(10, 'q'));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(3), 10000);

    SentDataWatch watch;
    SentDataState state;
    QTRY_VERIFY_WITH_TIMEOUT(watch.Read("127.0.0.1", server.serverPort(), data.size(), &state)
                                 && state.bytesAcked == uint64_t(data.size()),
                             10000);
    QCOMPARE(state.unackedSegments, 0u);
    QVERIFY(state.sinceAckMs < 10000);
    // By name, any host on that port; the one followed is kept.
    QVERIFY(watch.Read("localhost", server.serverPort(), data.size(), &state));
    QCOMPARE(state.bytesAcked, uint64_t(data.size()));
    // The small one, when the count given is small.
    SentDataWatch small;
    QTRY_VERIFY_WITH_TIMEOUT(small.Read("127.0.0.1", server.serverPort(), 300, &state) && state.bytesAcked == 300u,
                             10000);
    // Nothing connected there.
    QVERIFY(!SentDataWatch().Read("127.0.0.1", quint16(server.serverPort() + 1), data.size(), &state));

    // Held, the connection outlives its owner's close: the server hears
    // nothing of it until it is reset.
    QTcpSocket* far = nullptr;
    for (const auto& s : accepted)
        if (s->peerPort() == publish.localPort())
            far = s.get();
    QVERIFY(far);
    HeldConnection held;
    QVERIFY(held.Hold(watch.Descriptor(), watch.LocalPort()));
    publish.abort();
    QVERIFY(!watch.Read("127.0.0.1", server.serverPort(), data.size(), &state) || state.bytesAcked <= 300u);
    QTest::qWait(300);
    QCOMPARE(far->state(), QAbstractSocket::ConnectedState);
    held.Reset();
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(far->error(), QAbstractSocket::RemoteHostClosedError);
}

QTEST_MAIN(TestSentDataWatch)
#include "tst_sentdatawatch.moc"
