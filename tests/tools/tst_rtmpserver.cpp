// The local RTMP media server: nginx on a free loopback port, restarted on
// the same port, gone when stopped, also in a user namespace of its own.

#include "tools/rtmpserver/rtmpserver.h"

#include "testpaths.h"

#include <QProcess>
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
    void startsInAUserNamespace();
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

// Tests that silence their links run, without root, in a user namespace of
// their own (scripts/netns-run.sh --user), where no folder of the system is
// theirs to write: the server starts there as well.
void TestRtmpServer::startsInAUserNamespace()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    const QString wrapper = TestSourceDir() + QStringLiteral("/scripts/netns-run.sh");
    QProcess probe;
    probe.start(QStringLiteral("sh"), {wrapper, QStringLiteral("--user"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("no user namespaces here");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("sh"), {wrapper, QStringLiteral("--user"), QCoreApplication::applicationFilePath(),
                                       QStringLiteral("startRestartStop")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
    QVERIFY2(said.contains("PASS   : TestRtmpServer::startRestartStop()"), said.constData());
}

QTEST_GUILESS_MAIN(TestRtmpServer)
#include "tst_rtmpserver.moc"
