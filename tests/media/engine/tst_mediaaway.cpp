// A publisher away from a viewer that keeps watching, or a play whose link
// goes quiet again and again: the viewer keeps the stream while its publisher
// is away, however long, and shows it again soon after it is back; a play
// that goes quiet before its first picture is noticed; one server quiet holds
// every stream on it; quiet restarts in a row wait ever longer. Silencing a
// port needs a network namespace of the test's own.

#include "media/engine/quietstreams.h"
#include "quietlink.h"

#include <QtTest>

using namespace quiettest;

class TestMediaAway : public QObject {
    Q_OBJECT
private slots:
    void init();
    void publisherAway_data();
    void publisherAway();
    void playSilencedBeforeFirstPicture();
    void oneServerOneFate();
    void quietRestartsWaitLonger();
};

void TestMediaAway::init()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
}

void TestMediaAway::publisherAway_data()
{
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<bool>("stops"); // A's publish stops and starts again, its link untouched
    QTest::newRow("link quiet 6 s") << 6000 << false;
    QTest::newRow("link quiet 20 s") << 20000 << false;
    QTest::newRow("link quiet 60 s") << 60000 << false;
    // Gone from the server at once, for longer than it once took to count as deleted.
    QTest::newRow("publish stopped 20 s") << 20000 << true;
}

// A's own link goes quiet for a while, B's carries on; or A's publish stops
// and starts again. However long A is away, B keeps the stream (it is told
// of no deletion: A is still on its microphone) and shows A again soon after
// A's publish is back.
void TestMediaAway::publisherAway()
{
    QFETCH(int, silenceMs);
    QFETCH(bool, stops);
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay publisherLink;
    QVERIFY(publisherLink.Start(server.Port(), false));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartStreams(a, b, BaseUrl(publisherLink.Port()), server.BaseUrl().toStdString()))
        return;

    QuietLink link;
    QElapsedTimer quiet;
    quiet.start();
    if (stops) {
        a.engine->StopPublishing();
    } else {
        QVERIFY2(link.Silence(publisherLink.Port()), qPrintable(link.Error()));
        QTRY_VERIFY_WITH_TIMEOUT(Interrupted(a.recorder->publishes), 15000);
    }
    QTest::qWait(int(std::max<qint64>(0, silenceMs - quiet.elapsed())));

    if (stops)
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
    else
        link.Restore();
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 20000);
    qInfo("A away %d s: B shows a live picture of A %lld ms after A's %s back", silenceMs / 1000, since.elapsed(),
          stops ? "publish was" : "link was");
    QVERIFY2(b.recorder->deleted.empty(), "B was told the stream was deleted");
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    a.engine->Uninit();
    b.engine->Uninit();
}

// B's link goes quiet just after the server said it plays A's stream, before
// any picture came: B notices, takes it up again on a fresh connection, and
// shows A once the link is back.
void TestMediaAway::playSilencedBeforeFirstPicture()
{
    RtmpServer server;
    LoopbackRelay viewerLink;
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!PlayThroughLinkGoingQuiet(server, viewerLink, a, b))
        return;
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(viewerLink.Taken().size() >= 2, 30000);
    qInfo("B took the play up again %lld ms after it started", quiet.elapsed());
    QCOMPARE(b.pictures, 0);

    viewerLink.SilenceAfter(QByteArray());
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 30000);
    qInfo("B shows A %lld ms after the link was back", since.elapsed());
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    QVERIFY(b.recorder->deleted.empty());
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    a.engine->Uninit();
    b.engine->Uninit();
}

// B publishes and plays its own stream on one server, whose link goes quiet:
// whichever stream notices first, the other, still running, is held with it
// by the time the room says the server away, and both come back with it.
void TestMediaAway::oneServerOneFate()
{
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide b(kApp, kUserB, kRoom);
    const std::string base = server.BaseUrl().toStdString(), own = "1001_53_1";
    b.engine->EnablePublishDirectToCdn(true, base + own + "?hwSecret=s&hwTime=t");
    QCOMPARE(b.engine->StartPublishing(own), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->publishes), 2, 30000);
    QTest::qWait(3500); // up long enough to count as taken
    QCOMPARE(b.engine->StartPlaying(own, base + own, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 30000);

    QuietLink link;
    QVERIFY2(link.Silence(server.Port()), qPrintable(link.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(3), 15000);
    QVERIFY2(Interrupted(b.recorder->publishes), "the publish ran on while its server was away");
    QVERIFY2(Interrupted(b.recorder->plays), "the play ran on while its server was away");

    link.Restore();
    const uint32_t back = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserB, back), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->rooms.back().reason, 4, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->publishes), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 10000);
    b.engine->Uninit();
}

// B's link goes quiet just after each play starts, again and again, as a
// cause that keeps coming back would: each restart in a row waits longer
// than the one before, instead of one every few seconds for ever.
void TestMediaAway::quietRestartsWaitLonger()
{
    RtmpServer server;
    LoopbackRelay viewerLink;
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!PlayThroughLinkGoingQuiet(server, viewerLink, a, b))
        return;
    // Each play is followed by the look at its server that its silence
    // brings, one connection each: the fifth play is the ninth connection.
    QTRY_VERIFY_WITH_TIMEOUT(viewerLink.Taken().size() >= 9, 120000);
    const std::vector<qint64> taken = viewerLink.Taken();
    qInfo("plays started at %lld, %lld, %lld, %lld and %lld ms", taken[0], taken[2], taken[4], taken[6], taken[8]);
    // The fourth restart in a row waits 4 s on top of the silence that found it.
    const qint64 lastGap = taken[8] - taken[6];
    QVERIFY2(lastGap >= ZegoMediaEngine::kFirstQuietMs + 3500, qPrintable(QString::number(lastGap)));
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    a.engine->Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestMediaAway)
#include "tst_mediaaway.moc"
