// A media link that goes quiet, as a Wi-Fi hand-over or a router restart
// does: no packet passes and no connection is closed. A publishes the test
// pattern, B plays it. Both notice the silence within seconds and say it as a
// media outage; however long it lasted, B's picture is back soon after the
// link is, live, without waiting on TCP's own retransmission. A quiet link of
// the publisher alone makes B wait as for a stream whose source ended, and a
// slow link that delivers says and restarts nothing. Silencing a port needs a
// network namespace of the test's own.

#include "media/engine/enginetestutil.h"
#include "media/engine/loopbackrelay.h"
#include "media/engine/zegomediaengine.h"
#include "quietlink.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

std::string BaseUrl(quint16 port)
{
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/";
}

// Whether `stream` was reported asked for again after it had run.
bool Interrupted(const std::vector<EngineRecorder::StreamEvent>& events)
{
    bool ran = false;
    for (const EngineRecorder::StreamEvent& e : events) {
        if (ran && e.state != 2)
            return true;
        ran = ran || e.state == 2;
    }
    return false;
}

// A publishes to `publishBase`, B plays from `playBase`, until B shows A's pictures.
bool StartStreams(PatternSide& a, PatternSide& b, const std::string& publishBase, const std::string& playBase)
{
    [&] {
        a.engine->EnablePublishDirectToCdn(true, publishBase + kStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
        QTest::qWait(3500); // up long enough to count as taken, so that a drop is retried
        QCOMPARE(b.engine->StartPlaying(kStream, playBase + kStream, kRoom), 0);
        QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 30000);
    }();
    return !QTest::currentTestFailed();
}

// A publishes straight to `server`; B plays it through `viewerLink`, which
// goes quiet toward B just after the server said it plays, on every play.
bool PlayThroughLinkGoingQuiet(RtmpServer& server, LoopbackRelay& viewerLink, PatternSide& a, PatternSide& b)
{
    [&] {
        QString error;
        QVERIFY2(server.Start(0, &error), qPrintable(error));
        QVERIFY(viewerLink.Start(server.Port(), false));
        a.engine->EnablePublishDirectToCdn(true, server.BaseUrl().toStdString() + kStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
        viewerLink.SilenceAfter("NetStream.Play.Start");
        QCOMPARE(b.engine->StartPlaying(kStream, BaseUrl(viewerLink.Port()) + kStream, kRoom), 0);
    }();
    return !QTest::currentTestFailed();
}

} // namespace

class TestMediaQuiet : public QObject {
    Q_OBJECT
private slots:
    void init();
    void quietLink_data();
    void quietLink();
    void publisherLinkQuiet();
    void slowLinkSaysNothing();
    void publisherAway_data();
    void publisherAway();
    void playSilencedBeforeFirstPicture();
    void oneServerOneFate();
    void quietRestartsWaitLonger();
};

void TestMediaQuiet::init()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
}

void TestMediaQuiet::quietLink_data()
{
    QTest::addColumn<int>("silenceMs");
    QTest::newRow("20 s") << 20000;
    // TCP's own retransmission would bring the picture back some 45 s after the link.
    QTest::newRow("60 s") << 60000;
}

// Every packet to and from the media server is dropped: both rooms say the
// server is away within seconds, and the picture is back soon after the link.
void TestMediaQuiet::quietLink()
{
    QFETCH(int, silenceMs);
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartStreams(a, b, server.BaseUrl().toStdString(), server.BaseUrl().toStdString()))
        return;

    QuietLink link;
    QVERIFY2(link.Silence(server.Port()), qPrintable(link.Error()));
    QElapsedTimer quiet;
    quiet.start();
    // Both notice it, well before the silence ends, however slow the machine.
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(3), 15000);
    const qint64 playerSaid = quiet.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3), 15000);
    qInfo("the rooms said the server away %lld ms (B) and %lld ms (A) into the silence", playerSaid,
          quiet.elapsed());
    QVERIFY(Interrupted(b.recorder->plays));
    QVERIFY(Interrupted(a.recorder->publishes));
    QVERIFY(!a.engine->MediaServerUp(kRoom));
    QVERIFY(!b.engine->MediaServerUp(kRoom));
    QVERIFY2(quiet.elapsed() < silenceMs, "the silence ended before it was noticed");
    QTest::qWait(int(silenceMs - quiet.elapsed()));

    link.Restore();
    const size_t playsAtReturn = b.recorder->plays.size();
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    // A picture captured after the link's return, long before TCP would send again.
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 15000);
    qInfo("B shows a live picture of A %lld ms after the link was back", since.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->rooms.back().reason, 4, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->rooms.back().reason, 4, 10000);
    // A stream says it plays one event after its first picture.
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    // Taken up once: not dropped again after it played, watched for as long
    // as a second drop would take to be noticed.
    QTest::qWait(ZegoMediaEngine::kQuietMs + ZegoMediaEngine::kQuietLookMs + 3000);
    QVERIFY(!Interrupted({b.recorder->plays.begin() + playsAtReturn, b.recorder->plays.end()}));
    QCOMPARE(StreamsNotBack(*a.recorder, *b.recorder), QString());
    a.engine->Uninit();
    b.engine->Uninit();
}

// A's own link to the server goes quiet while B's carries on: A says the
// server away and publishes again once its link is back; B, whose server
// answers, waits as for a stream whose source ended, without asking for it
// over and over, and shows A's picture again.
void TestMediaQuiet::publisherLinkQuiet()
{
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay publisherLink, viewerLink;
    QVERIFY(publisherLink.Start(server.Port(), false));
    QVERIFY(viewerLink.Start(server.Port(), false));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartStreams(a, b, BaseUrl(publisherLink.Port()), BaseUrl(viewerLink.Port())))
        return;

    const size_t asked = viewerLink.Taken().size();
    QuietLink link;
    QVERIFY2(link.Silence(publisherLink.Port()), qPrintable(link.Error()));
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(Interrupted(a.recorder->publishes), 15000);
    qInfo("A noticed its quiet link %lld ms into the silence", quiet.elapsed());
    // Short enough for B's wait for a stream whose source ended.
    QTest::qWait(int(std::max<qint64>(0, 6000 - quiet.elapsed())));

    link.Restore();
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 15000);
    qInfo("B shows a live picture of A %lld ms after A's link was back; B asked for the stream %d times",
          since.elapsed(), int(viewerLink.Taken().size() - asked));
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    // Asked for again at the pace of a stream that ended, not in a tight loop.
    QVERIFY(viewerLink.Taken().size() - asked <= 20);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
    // A stream says it plays one event after its first picture.
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    a.engine->Uninit();
    b.engine->Uninit();
}

// Both links take 250 ms each way and deliver: nothing is said, no stream is
// asked for again, no connection is made anew, and the pictures go on.
void TestMediaQuiet::slowLinkSaysNothing()
{
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay publisherLink, viewerLink;
    publisherLink.SetDelay(250);
    viewerLink.SetDelay(250);
    QVERIFY(publisherLink.Start(server.Port(), false));
    QVERIFY(viewerLink.Start(server.Port(), false));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartStreams(a, b, BaseUrl(publisherLink.Port()), BaseUrl(viewerLink.Port())))
        return;

    const size_t published = publisherLink.Taken().size(), played = viewerLink.Taken().size();
    QTest::qWait(15000); // longer than any quiet link is given
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, mark), 10000);
    for (PatternSide* side : {&a, &b})
        QVERIFY2(!side->recorder->HasRoomReason(3), "a slow link was taken for a server away");
    QVERIFY(!Interrupted(a.recorder->publishes));
    QVERIFY(!Interrupted(b.recorder->plays));
    QCOMPARE(publisherLink.Taken().size(), published);
    QCOMPARE(viewerLink.Taken().size(), played);
    a.engine->Uninit();
    b.engine->Uninit();
}

void TestMediaQuiet::publisherAway_data()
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
void TestMediaQuiet::publisherAway()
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
void TestMediaQuiet::playSilencedBeforeFirstPicture()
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
void TestMediaQuiet::oneServerOneFate()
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
void TestMediaQuiet::quietRestartsWaitLonger()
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

QTEST_MAIN(TestMediaQuiet)
#include "tst_mediaquiet.moc"
