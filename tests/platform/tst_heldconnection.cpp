// A publish's connection held past its owner's close, as a link goes quiet:
// whatever else happens meanwhile (the owner closes, the watch that found it
// forgets it or goes, a second hold, the holder handing it on), its far end
// hears nothing until it is reset once the server answered again.

#include "platform/heldconnection.h"
#include "platform/sentdatawatch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

class TestHeldConnection : public QObject {
    Q_OBJECT
private slots:
    void heldUntilReset_data();
    void heldUntilReset();
    void otherConnectionNotTaken();
};

void TestHeldConnection::heldUntilReset_data()
{
    QTest::addColumn<bool>("forgotten"); // the watch forgets the connection before the second hold
    QTest::addColumn<bool>("watchGone"); // the watch itself goes, its publish ended
    QTest::addColumn<bool>("moved"); // the holder hands it on (its server's record forgotten)
    QTest::newRow("held twice") << false << false << false;
    QTest::newRow("forgotten, held again") << true << false << false;
    QTest::newRow("forgotten, held again, the watch gone") << true << true << false;
    QTest::newRow("held, the watch gone, handed on") << false << true << true;
}

void TestHeldConnection::heldUntilReset()
{
#if !defined(__linux__)
    QSKIP("connections are held on Linux here");
#endif
    QFETCH(bool, forgotten);
    QFETCH(bool, watchGone);
    QFETCH(bool, moved);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            accepted.emplace_back(s);
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        }
    });
    QTcpSocket publish;
    publish.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(publish.waitForConnected(5000));
    const QByteArray data(100000, 'x');
    publish.write(data);
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(1), 10000);
    QTcpSocket* far = accepted.front().get();

    auto watch = std::make_unique<SentDataWatch>();
    SentDataState state;
    TcpConnectionId id;
    id.peerHost = "127.0.0.1";
    id.peerPort = server.serverPort();
    id.localPort = publish.localPort();
    watch->Follow(id);
    QTRY_VERIFY_WITH_TIMEOUT(watch->Read(&state) && state.bytesAcked == uint64_t(data.size()), 10000);
    auto held = std::make_unique<HeldConnection>();
    QVERIFY(held->Hold(watch->Descriptor(), watch->LocalPort()));
    publish.abort(); // its owner closes
    if (forgotten)
        watch->Reset();
    QVERIFY(!held->Hold(watch->Descriptor(), watch->LocalPort()));
    QVERIFY(held->Holding());
    if (watchGone)
        watch.reset();
    if (moved) {
        auto next = std::make_unique<HeldConnection>(std::move(*held));
        held = std::move(next);
    }
    // A connection the far end still has answers what it is sent.
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(other.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(2), 10000);
    QCoreApplication::processEvents();
    QVERIFY2(far->state() == QAbstractSocket::ConnectedState, "the held connection was closed before its reset");
    // The server answered again: its end hears at once that it is gone.
    held->Reset();
    QVERIFY(!held->Holding());
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
}

// A descriptor that holds another connection by now is not taken.
void TestHeldConnection::otherConnectionNotTaken()
{
#if !defined(__linux__)
    QSKIP("connections are held on Linux here");
#endif
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    HeldConnection held;
    QVERIFY(!held.Hold(int(socket.socketDescriptor()), quint16(socket.localPort() + 1)));
    QVERIFY(!held.Holding());
    QVERIFY(held.Hold(int(socket.socketDescriptor()), socket.localPort()));
    QVERIFY(HeldConnection::IsHeld(int(socket.socketDescriptor())) == false);
}

QTEST_MAIN(TestHeldConnection)
#include "tst_heldconnection.moc"
