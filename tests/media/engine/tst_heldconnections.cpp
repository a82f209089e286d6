// The registry of held publish connections: a connection held to a server
// stays silent while the server does not answer, whatever room held it, and
// is reset as soon as the server answers, found by the registry's own looks
// or told by another answer. A server that never answers again is looked for
// ever less often, and after the bound the connection is let go.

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
    void letGoWhenTheServerNeverAnswers();

private:
    // A connection from `publish` to `server`, and its far end among `accepted`.
    static QTcpSocket* Connect(QTcpServer& server, QTcpSocket& publish, std::vector<std::unique_ptr<QTcpSocket>>& accepted);
};

QTcpSocket* TestHeldConnections::Connect(QTcpServer& server, QTcpSocket& publish,
                                         std::vector<std::unique_ptr<QTcpSocket>>& accepted)
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return nullptr;
    connect(&server, &QTcpServer::newConnection, [&server, &accepted] {
        while (QTcpSocket* s = server.nextPendingConnection())
            accepted.emplace_back(s);
    });
    publish.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!publish.waitForConnected(5000))
        return nullptr;
    QElapsedTimer waited;
    waited.start();
    while (accepted.empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return accepted.empty() ? nullptr : accepted.front().get();
}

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
    QTcpSocket publish;
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QTcpSocket* far = Connect(server, publish, accepted);
    QVERIFY(far);
    const quint16 port = server.serverPort();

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

// The server stops taking connections for good (its existing ones stay):
// the registry looks for it at the first pace for a while, then ever further
// apart up to the longest wait; once the bound passed without an answer it
// lets the connection go, which its far end hears, and looks no more. The
// times are shortened.
void TestHeldConnections::letGoWhenTheServerNeverAnswers()
{
#if !defined(__linux__)
    QSKIP("connections are held on Linux here");
#endif
    QTcpServer server;
    QTcpSocket publish;
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QTcpSocket* far = Connect(server, publish, accepted);
    QVERIFY(far);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.serverPort()) + "/live/1001_52_1";
    const std::string key = ServerOf(url);
    HeldConnections::Timings timings;
    timings.lookMs = 50;
    timings.lookSteadyMs = 500;
    timings.lookMaxMs = 400;
    timings.lookLimitMs = 200;
    timings.letGoMs = 3000;
    HeldConnections registry;
    registry.SetTimings(timings);
    QElapsedTimer since;
    std::vector<qint64> looks;
    connect(&registry, &HeldConnections::Looking, [&](const std::string& looked) {
        if (looked == key)
            looks.push_back(since.elapsed());
    });
    server.close(); // no answer from now on
    since.start();
    QVERIFY(registry.Hold(key, url, int(publish.socketDescriptor()), publish.localPort()));
    publish.abort();
    QTRY_VERIFY_WITH_TIMEOUT(!registry.Holding(key), 30000);
    const qint64 letGoMs = since.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(far->state(), QAbstractSocket::UnconnectedState, 10000);
    QString apart;
    qint64 widest = 0, narrowest = timings.letGoMs;
    for (size_t i = 1; i < looks.size(); ++i) {
        apart += QString::number(looks[i] - looks[i - 1]) + " ";
        widest = std::max(widest, looks[i] - looks[i - 1]);
        narrowest = std::min(narrowest, looks[i] - looks[i - 1]);
    }
    qInfo("held connection let go after %lld ms, %zu looks apart: %s", letGoMs, looks.size(), qPrintable(apart));
    // Timers may fire a little early, never much.
    QVERIFY(letGoMs >= timings.letGoMs * 9 / 10);
    QVERIFY2(looks.size() >= 2 && looks[1] - looks[0] <= 2 * timings.lookMs + 500, qPrintable(apart));
    QVERIFY2(widest >= timings.lookMaxMs * 9 / 10 && narrowest >= timings.lookMs * 9 / 10, qPrintable(apart));
    // At the first pace all along it would be letGoMs / lookMs.
    QVERIFY2(int(looks.size()) <= timings.lookSteadyMs / timings.lookMs + timings.letGoMs / (2 * timings.lookMs) / 2,
             qPrintable(apart));
    // Nothing is looked for any more, not even when asked.
    const size_t before = looks.size();
    registry.LookNow(key);
    QTest::qWait(2 * timings.lookMaxMs);
    QCOMPARE(looks.size(), before);
}

QTEST_MAIN(TestHeldConnections)
#include "tst_heldconnections.moc"
