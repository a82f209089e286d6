// Streams across media server restarts: A publishes the test pattern, B plays
// it, and nginx restarts under both, either taking A's publish again at once
// or only after its publish check answered a few seconds late. Each time B
// shows pictures captured after the restart, and never hears meanwhile that
// the stream was deleted (which would end its play for good).

#include "media/engine/enginetestutil.h"
#include "media/engine/publishcheck.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

using Side = PatternSide;

} // namespace

class TestMediaRecovery : public QObject {
    Q_OBJECT
private slots:
    void playsOnThroughRestarts_data();
    void playsOnThroughRestarts();
    void restartRightAfterThePublishWasTaken_data();
    void restartRightAfterThePublishWasTaken();
    void refusedPublishIsReported();

private:
    // A media server with its publish check, and A publishing to it (and
    // taken, when `taken`).
    bool StartPublishing(PublishCheck& check, RtmpServer& server, Side& a, bool taken = true);
};

bool TestMediaRecovery::StartPublishing(PublishCheck& check, RtmpServer& server, Side& a, bool taken)
{
    [&] {
        QVERIFY(check.Start());
        server.SetPublishCheck(check.Url());
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
        a.engine->EnablePublishDirectToCdn(true, server.BaseUrl().toStdString() + kStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        if (taken)
            QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    }();
    return !QTest::currentTestFailed();
}

void TestMediaRecovery::playsOnThroughRestarts_data()
{
    QTest::addColumn<int>("checkDelayMs");
    QTest::newRow("publish taken at once") << 0;
    // Longer than a few of the player's retries: the publisher is back late.
    QTest::newRow("publish taken late") << 4000;
}

void TestMediaRecovery::playsOnThroughRestarts()
{
    QFETCH(int, checkDelayMs);
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    PublishCheck check;
    RtmpServer server;
    Side a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartPublishing(check, server, a))
        return;
    const std::string url = server.BaseUrl().toStdString() + kStream;
    QString error;
    // Up long enough to count as taken, so that a drop is retried.
    QTest::qWait(4000);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 15000);

    for (int round = 0; round < 3; ++round) {
        check.delayMs = checkDelayMs;
        QVERIFY2(server.Restart(&error), qPrintable(error));
        const uint32_t restarted = NowMs();
        QTRY_VERIFY2_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, restarted), qPrintable(QStringLiteral("round %1").arg(round)),
                                  30000);
        QVERIFY2(b.recorder->deleted.empty(), qPrintable(QStringLiteral("deleted in round %1").arg(round)));
        check.delayMs = 0;
        QTest::qWait(4000); // taken again for good before the next restart
    }
    QCOMPARE(a.recorder->LastState(a.recorder->publishes), 2);
    QCOMPARE(b.recorder->LastState(b.recorder->plays), 2);
    a.engine->Uninit();
    b.engine->Uninit();
}

void TestMediaRecovery::restartRightAfterThePublishWasTaken_data()
{
    QTest::addColumn<int>("refusedMs"); // its publish check says no for this long after the restart
    QTest::newRow("taken again at once") << 0;
    QTest::newRow("refused for 20 s") << 20000;
}

// The server restarts while A's publish is young (not yet up for long
// enough to count as taken for sure), and may refuse it for a while (its
// publish check says no): A, still on its microphone, keeps trying at a
// steady pace and is taken again soon after the refusals end, never given
// up as refused, and B plays it.
void TestMediaRecovery::restartRightAfterThePublishWasTaken()
{
    QFETCH(int, refusedMs);
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    PublishCheck check;
    RtmpServer server;
    Side a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartPublishing(check, server, a))
        return;
    check.refuse = refusedMs > 0;
    QString error;
    QVERIFY2(server.Restart(&error), qPrintable(error));
    if (refusedMs > 0) {
        QTest::qWait(refusedMs); // refused several times over, by a server that answers
        const size_t mark = a.recorder->publishes.size();
        check.refuse = false;
        QElapsedTimer since;
        since.start();
        QVERIFY2(a.engine->PipelineCount() > 0 || a.recorder->LastState(a.recorder->publishes) == 1,
                 "the publish was given up during the refusals");
        QTRY_VERIFY_WITH_TIMEOUT(
            a.recorder->publishes.size() > mark && a.recorder->LastState(a.recorder->publishes) == 2, 3000);
        qInfo("A publishes again %lld ms after the refusals ended", since.elapsed());
    }
    const uint32_t restarted = NowMs();
    QCOMPARE(b.engine->StartPlaying(kStream, server.BaseUrl().toStdString() + kStream, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, restarted), 30000);
    // Never ended; its refusals are said as such while it is asked for again.
    for (const EngineRecorder::StreamEvent& e : a.recorder->publishes)
        QVERIFY2(e.state != 0 && (e.code == 0 || (e.state == 1 && e.code == ZEGO_ERROR_CODE_PUBLISHER_REFUSED)),
                 qPrintable(QStringLiteral("publish state %1 code %2").arg(e.state).arg(e.code)));
    a.engine->Uninit();
    b.engine->Uninit();
}

// A server that refuses the publish each time: A hears "refused" and stops
// trying.
void TestMediaRecovery::refusedPublishIsReported()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    PublishCheck check;
    check.refuse = true;
    RtmpServer server;
    Side a(kApp, kUserA, kRoom);
    if (!StartPublishing(check, server, a, false))
        return;
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 0, 30000);
    QCOMPARE(a.recorder->publishes.back().code, int(ZEGO_ERROR_CODE_PUBLISHER_REFUSED));
    QCOMPARE(a.engine->PipelineCount(), 0);
}

QTEST_MAIN(TestMediaRecovery)
#include "tst_mediarecovery.moc"
