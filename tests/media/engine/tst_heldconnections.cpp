// The registry of held publish connections: a connection held to a server
// stays silent while the server does not answer, whatever room held it, and
// is reset as soon as the server answers, found by the registry's own looks
// or told by another answer.

#include "media/engine/heldconnections.h"
#include "media/engine/serverprobe.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

class TestHeldConnections : public QObject {
    Q_OBJECT
private slots:
    void resetOnceTheServerAnswers_data();
    void resetOnceTheServerAnswers();
};

void TestHeldConnections::resetOnceTheServerAnswers_data()
{
    QTest::addColumn<bool>("told"); // an answer told by another look; else found by the registry's own
    QTest::newRow("found by its own looks") << false;
    QTest::newRow("told of another answer") << true;
}

// A publish's connection to the server is held; the server stops taking
// connections (its existing ones stay), as a server seen over a quiet link:
// the held connection is kept. The server answers again: reset at once.
void TestHeldConnections::resetOnceTheServerAnswers()
{
#if !defined(__linux__)
    QSKIP("connections are held on Linux here");
#endif
    QFETCH(bool, told);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            accepted.emplace_back(s);
    });
    QTcpSocket publish;
    publish.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(publish.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), size_t(1), 10000);
    QTcpSocket* far = accepted.front().get();

    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/1001_52_1";
    const std::string key = ServerOf(url);
    HeldConnections registry;
    server.close(); // no answer from now on
    QVERIFY(registry.Hold(key, url, int(publish.socketDescriptor()), publish.localPort()));
    QVERIFY(!registry.Hold(key, url, int(publish.socketDescriptor()), publish.localPort())); // held once
    publish.abort(); // its pipeline ends
    QVERIFY(registry.Holding(key));
    // Several of its looks go unanswered meanwhile.
    QTest::qWait(3 * HeldConnections::kLookMs);
    QVERIFY(registry.Holding(key));
    QCOMPARE(far->state(), QAbstractSocket::ConnectedState);

    QElapsedTimer since;
    if (told) {
        since.start();
        registry.Answered(key);
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        since.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
    qInfo("held connection reset %lld ms after the server answered", since.elapsed());
    QVERIFY(since.elapsed() < 2 * HeldConnections::kLookMs + 1000);
    QVERIFY(!registry.Holding(key));
    QVERIFY(registry.LastReset(key) != HeldConnections::Clock::time_point{});
}

QTEST_MAIN(TestHeldConnections)
#include "tst_heldconnections.moc"
