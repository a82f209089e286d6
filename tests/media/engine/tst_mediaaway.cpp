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

namespace {

// How far apart a viewer's looks for an away publisher may be: the picture is
// due back within about this once the publisher is.
constexpr qint64 kLookApartMs = 3000;
// However long it was away, a publisher is seen again within about this.
constexpr int kReturnSeenMs = 10000;
// Longer than a stream once stayed away, in these tests, before the media
// side counted it deleted: only the room ends a play.
constexpr int kPastDeletionMs = 20000;

} // namespace

class TestMediaAway : public QObject {
    Q_OBJECT
private slots:
    void init();
    void publisherAway_data();
    void publisherAway();
    void publisherAwayLong_data();
    void publisherAwayLong();
    void heldConnectionResetAfterTheRoomWasLeft();
    void playSilencedBeforeFirstPicture();
    void oneServerOneFate_data();
    void oneServerOneFate();
    void playLookingRestartsSteadily();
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
    QTest::addColumn<bool>("defaults"); // nginx at its defaults: idle streams kept, no acknowledgement window
    QTest::newRow("link quiet 6 s") << 6000 << false << false;
    QTest::newRow("link quiet 20 s") << 20000 << false << false;
    QTest::newRow("link quiet 60 s") << 60000 << false << false;
    // Gone from the server at once, for longer than it once took to count as deleted.
    QTest::newRow("publish stopped 20 s") << 20000 << true << false;
    // The server takes a play of the away stream and sends it nothing.
    QTest::newRow("link quiet 10 s, nginx's defaults") << 10000 << false << true;
    QTest::newRow("link quiet 60 s, nginx's defaults") << 60000 << false << true;
    QTest::newRow("link quiet 20 s, nginx's defaults, past the old deletion") << kPastDeletionMs << false << true;
}

// A's own link goes quiet for a while, B's carries on; or A's publish stops
// and starts again. However long A is away, B keeps the stream (it is told
// of no deletion: A is still on its microphone) and shows A again soon after
// A's publish is back.
void TestMediaAway::publisherAway()
{
    QFETCH(int, silenceMs);
    QFETCH(bool, stops);
    QFETCH(bool, defaults);
    RtmpServer server;
    if (defaults) {
        server.SetAckWindow(0);
        server.SetDropIdlePublisher(false);
    }
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay publisherLink, viewerLink;
    QVERIFY(publisherLink.Start(server.Port(), false));
    QVERIFY(viewerLink.Start(server.Port(), false));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!StartStreams(a, b, BaseUrl(publisherLink.Port()), BaseUrl(viewerLink.Port())))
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
    // Once B found A's stream quiet (its first look after its play), B
    // looked for A all along at a steady pace, each look a connection.
    const std::vector<qint64> looks = viewerLink.Taken();
    qint64 widest = 0;
    for (size_t i = 2; i < looks.size(); ++i)
        widest = std::max(widest, looks[i] - looks[i - 1]);
    qInfo("B's %zu looks after its play, at most %lld ms apart", looks.size() - 1, widest);
    QVERIFY2(widest <= kLookApartMs, qPrintable(QStringLiteral("B's looks %1 ms apart").arg(widest)));
    QVERIFY2(b.recorder->deleted.empty(), "B was told the stream was deleted");
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    a.engine->Uninit();
    b.engine->Uninit();
}

void TestMediaAway::publisherAwayLong_data()
{
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<bool>("ownCap"); // the longest wait left at the engine's own
    QTest::newRow("away briefly") << 3000 << false;
    QTest::newRow("away long") << 24000 << false;
    // Long enough for waits that kept doubling to pass kReturnSeenMs.
    QTest::newRow("away long, the engine's longest wait") << 25000 << true;
}

// A's publish stops for a while, B keeps its play (the times shortened: a
// stream away for over 4 s counts as away long). Away briefly, B looks for
// it at the short pace and shows A within about 2 s of its return; away
// long, B's looks come ever further apart, up to the longest wait, and B
// shows A within that wait of its return, which is never much over
// kReturnSeenMs however long A was away.
void TestMediaAway::publisherAwayLong()
{
    QFETCH(int, awayMs);
    QFETCH(bool, ownCap);
    ZegoMediaEngine::RetryTimings timings;
    timings.sourceLookMs = 500;
    timings.sourceAwayLongMs = 4000;
    if (!ownCap)
        timings.sourceLookMaxMs = 4000;
    RtmpServer server;
    LoopbackRelay viewerLink;
    if (!StartServerAndLink(server, viewerLink))
        return;
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    b.engine->SetRetryTimingsForTest(timings);
    if (!StartStreams(a, b, server.BaseUrl().toStdString(), BaseUrl(viewerLink.Port())))
        return;
    const size_t before = viewerLink.Taken().size();
    a.engine->StopPublishing();
    QTest::qWait(awayMs);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 20000);
    const qint64 shownMs = since.elapsed();
    const std::vector<qint64> looks = viewerLink.Taken();
    QString apart;
    qint64 widest = 0, last = 0;
    for (size_t i = before + 1; i < looks.size(); ++i) {
        apart += QString::number(looks[i] - looks[i - 1]) + " ";
        widest = std::max(widest, looks[i] - looks[i - 1]);
        last = looks[i] - looks[i - 1];
    }
    qInfo("A away %d ms: B looked %d times (apart: %s), shows A %lld ms after its return", awayMs,
          int(looks.size() - before), qPrintable(apart), shownMs);
    if (awayMs < timings.sourceAwayLongMs) {
        QVERIFY2(widest <= 1500, qPrintable(apart));
        QVERIFY2(shownMs <= 2500, qPrintable(QString::number(shownMs)));
    } else {
        QVERIFY2(widest >= timings.sourceLookMaxMs - 500 && last >= 2 * timings.sourceLookMs, qPrintable(apart));
        // Twice a second all along would be about 2 a second.
        QVERIFY2(int(looks.size() - before) <= awayMs / 1000, qPrintable(apart));
        QVERIFY2(shownMs <= timings.sourceLookMaxMs + 2500, qPrintable(QString::number(shownMs)));
        QVERIFY2(widest <= kReturnSeenMs + 1000, qPrintable(apart));
        QVERIFY2(shownMs <= kReturnSeenMs + 2500, qPrintable(QString::number(shownMs)));
    }
    QVERIFY2(b.recorder->deleted.empty(), "B was told the stream was deleted");
    a.engine->Uninit();
    b.engine->Uninit();
}

// A's link goes quiet while it publishes: its old connection is held
// silent. A leaves the room meanwhile. The link comes back: the server
// answers, and the connection held for it is reset at once, though no room
// names that server any more and nothing publishes there again.
void TestMediaAway::heldConnectionResetAfterTheRoomWasLeft()
{
#if !defined(__linux__)
    QSKIP("connections are held on Linux here");
#endif
    RtmpServer server;
    LoopbackRelay publisherLink;
    if (!StartServerAndLink(server, publisherLink))
        return;
    PatternSide a(kApp, kUserA, kRoom);
    const std::string url = BaseUrl(publisherLink.Port()) + kStream + "?hwSecret=s&hwTime=t";
    const std::string key = "127.0.0.1:" + std::to_string(publisherLink.Port());
    a.engine->EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
    QTest::qWait(ZegoMediaEngine::kStablePublishMs + 500);

    QuietLink link;
    QVERIFY2(link.Silence(publisherLink.Port()), qPrintable(link.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(a.engine->HoldsConnectionForTest(key), 20000);
    a.engine->LogoutRoom(kRoom);
    QTest::qWait(1500);
    QVERIFY2(a.engine->HoldsConnectionForTest(key), "reset into the silence");
    link.Restore();
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(!a.engine->HoldsConnectionForTest(key), 10000);
    qInfo("the connection held for the server was reset %lld ms after the link was back", since.elapsed());
    QVERIFY2(since.elapsed() <= 3000, qPrintable(QString::number(since.elapsed())));
    a.engine->Uninit();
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

void TestMediaAway::oneServerOneFate_data()
{
    QTest::addColumn<bool>("defaults"); // nginx at its defaults: idle publishers kept, no acknowledgement window
    QTest::addColumn<bool>("leavesMic"); // B leaves the microphone during the silence, takes it 2 s after it
    QTest::newRow("the README's settings") << false << false;
    QTest::newRow("nginx's defaults") << true << false;
    QTest::newRow("nginx's defaults, the microphone left and taken again") << true << true;
}

// B publishes and plays its own stream on one server, whose link goes quiet:
// whichever stream notices first, the other, still running, is held with it
// by the time the room says the server away, and both come back with it. At
// a server that keeps an idle publisher, B's old publish is let go once the
// server is back, so that B's publish (or a new one) is taken at once.
void TestMediaAway::oneServerOneFate()
{
    QFETCH(bool, defaults);
    QFETCH(bool, leavesMic);
    RtmpServer server;
    if (defaults) {
        server.SetAckWindow(0);
        server.SetDropIdlePublisher(false);
    }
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
    if (leavesMic)
        b.engine->StopPublishing();

    // B's publish may be taken again before its room says the server back.
    size_t mark = b.recorder->publishes.size();
    link.Restore();
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->rooms.back().reason, 4, 10000);
    if (leavesMic)
        mark = b.recorder->publishes.size();
    if (leavesMic) {
        QTest::qWait(2000);
        QCOMPARE(b.engine->StartPublishing(own), 0);
        since.start();
    }
    // Publishing, or ended.
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->publishes.size() > mark
                                 && (b.recorder->LastState(b.recorder->publishes) == 2
                                     || b.recorder->LastState(b.recorder->publishes) == 0),
                             30000);
    QVERIFY2(b.recorder->StreamEndedByError().isEmpty(), qPrintable(b.recorder->StreamEndedByError()));
    qInfo("B publishes again %lld ms after %s", since.elapsed(), leavesMic ? "it took the microphone" : "the return");
    QVERIFY2(since.elapsed() <= kLookApartMs, "the publish was not taken again soon");
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserB, back), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->publishes), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 10000);
    QVERIFY2(b.recorder->StreamEndedByError().isEmpty(), qPrintable(b.recorder->StreamEndedByError()));
    b.engine->Uninit();
}

// B's link goes quiet just after each play starts, again and again, before
// any picture: B looks for a stream it has not seen yet, at a steady pace
// (a wait that grew would keep a returning publisher dark for longer).
void TestMediaAway::playLookingRestartsSteadily()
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
    const qint64 firstGap = taken[2] - taken[0], lastGap = taken[8] - taken[6];
    QVERIFY2(lastGap < firstGap + ZegoMediaEngine::kRetryDelayMs,
             qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(firstGap).arg(lastGap)));
    QCOMPARE(b.pictures, 0);
    QVERIFY2(!b.recorder->HasRoomReason(3), "B took its server for one away");
    a.engine->Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestMediaAway)
#include "tst_mediaaway.moc"
