// The local RTMP media server: nginx on a free loopback port, restarted on
// the same port, gone when stopped.

#include "tools/rtmpserver/rtmpserver.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

bool PortOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

} // namespace

class TestRtmpServer : public QObject {
    Q_OBJECT
private slots:
    void startRestartStop();
};

void TestRtmpServer::startRestartStop()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    const quint16 port = server.Port();
    QVERIFY(port != 0);
    QVERIFY(server.IsRunning());
    QVERIFY(PortOpen(port));
    QCOMPARE(server.BaseUrl(), QStringLiteral("rtmp://127.0.0.1:%1/live/").arg(port));

    QVERIFY2(server.Restart(&error), qPrintable(error));
    QCOMPARE(server.Port(), port);
    QVERIFY(PortOpen(port));

    // A second server cannot take the same port: a clear refusal.
    RtmpServer second;
    QVERIFY(!second.Start(port, &error));
    QVERIFY(!error.isEmpty());

    server.Stop();
    QVERIFY(!server.IsRunning());
    QVERIFY(!PortOpen(port));
}

QTEST_GUILESS_MAIN(TestRtmpServer)
#include "tst_rtmpserver.moc"
