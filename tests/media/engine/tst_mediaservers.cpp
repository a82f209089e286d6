// How the engine judges its media servers and asks them for streams: a
// server whose handshake takes a second, as over a far link, is still there;
// publish and play on two servers, one of them stopped, leave the other's
// streams running; a stream that is not there is asked for less and less
// often, and still picked up once it comes.

#include "media/engine/enginetestutil.h"
#include "media/engine/loopbackrelay.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

constexpr uint32_t kUserC = 54;
const std::string kStreamB = "1001_53_1";
const std::string kStreamC = "1001_54_1";

std::string BaseUrl(quint16 port)
{
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/";
}

// Starts publishing `stream` to `base` and waits until the server took it.
bool Publish(PatternSide& side, const std::string& base, const std::string& stream)
{
    [&] {
        side.engine->EnablePublishDirectToCdn(true, base + stream + "?hwSecret=s&hwTime=t");
        QCOMPARE(side.engine->StartPublishing(stream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(side.recorder->LastState(side.recorder->publishes), 2, 30000);
    }();
    return !QTest::currentTestFailed();
}

// Whether `stream` was reported asked for again after it had played.
bool PlayInterrupted(const EngineRecorder& r, const std::string& stream)
{
    bool played = false;
    for (const EngineRecorder::StreamEvent& e : r.plays) {
        if (e.stream != stream)
            continue;
        if (played && e.state != 2)
            return true;
        played = played || e.state == 2;
    }
    return false;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

class TestMediaServers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void slowHandshakeHoldsNoStream();
    void twoServersOneStopped();
    void missingStreamAskedForGently_data();
    void missingStreamAskedForGently();
};

void TestMediaServers::init()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
}

// B plays A's and C's streams through a link whose every handshake takes a
// second. C stops: B's looks at the server take that second too and find it
// there, so B looks for C's stream while A's plays on and the room never
// reconnects, until B's room ends C's play (C left the microphone).
void TestMediaServers::slowHandshakeHoldsNoStream()
{
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay far;
    QVERIFY(far.Start(server.Port(), true));
    const std::string base = BaseUrl(far.Port());
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom), c(kApp, kUserC, kRoom);
    if (!Publish(a, base, kStream) || !Publish(c, base, kStreamC))
        return;
    QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    QCOMPARE(b.engine->StartPlaying(kStreamC, base + kStreamC, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.captureOf.count(kUserA) && b.captureOf.count(kUserC), 30000);

    const size_t before = far.Taken().size();
    c.engine->StopPublishing();
    // B looks for C's stream again and again through the slow link, or the
    // room thought the server away.
    QTRY_VERIFY_WITH_TIMEOUT(far.Taken().size() >= before + 6 || b.recorder->HasRoomReason(3), 60000);
    QVERIFY2(!b.recorder->HasRoomReason(3), "the room took a slow server for one away");
    QVERIFY(b.engine->MediaServerUp(kRoom));
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, mark), 10000);
    QVERIFY(!PlayInterrupted(*b.recorder, kStream));
    QVERIFY(b.recorder->deleted.empty());
    b.engine->StopPlaying(kStreamC);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->plays.back().stream == kStreamC && b.recorder->plays.back().state == 0, 5000);
    QCOMPARE(b.recorder->plays.back().code, 0);
    for (PatternSide* side : {&a, &b, &c})
        side->engine->Uninit();
}

// A publishes to Q and plays B from P; B publishes to P and plays A from Q.
// P stops: each room waits for P, while A's stream on Q plays on at B. P
// comes back: B's stream plays again at A.
void TestMediaServers::twoServersOneStopped()
{
    RtmpServer q, p;
    QString error;
    QVERIFY2(q.Start(0, &error), qPrintable(error));
    QVERIFY2(p.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!Publish(a, BaseUrl(q.Port()), kStream) || !Publish(b, BaseUrl(p.Port()), kStreamB))
        return;
    QCOMPARE(b.engine->StartPlaying(kStream, BaseUrl(q.Port()) + kStream, kRoom), 0);
    QCOMPARE(a.engine->StartPlaying(kStreamB, BaseUrl(p.Port()) + kStreamB, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.captureOf.count(kUserA) && a.captureOf.count(kUserB), 30000);

    const quint16 port = p.Port();
    p.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3) && b.recorder->HasRoomReason(3), 20000);
    QVERIFY(!b.engine->MediaServerUp(kRoom));
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, mark), 10000);
    QVERIFY(!PlayInterrupted(*b.recorder, kStream));
    QCOMPARE(a.recorder->LastState(a.recorder->publishes), 2);

    const size_t markA = a.recorder->rooms.size();
    QVERIFY2(p.Start(port, &error), qPrintable(error));
    const uint32_t back = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(a.ShowsOfCapturedSince(kUserB, back), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->rooms.back().reason, 4, 10000);
    QVERIFY(a.recorder->rooms.size() > markA);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->publishes), 2, 10000);
    QVERIFY(!PlayInterrupted(*b.recorder, kStream));
    a.engine->Uninit();
    b.engine->Uninit();
}

void TestMediaServers::missingStreamAskedForGently_data()
{
    QTest::addColumn<bool>("askedAgain");
    QTest::newRow("comes by itself") << false;
    QTest::newRow("asked for again, as on a microphone message") << true;
}

// B asks for a stream nobody publishes: after the quick tries of the start
// the asks thin out, past the old two seconds. The stream then comes, and B
// plays it by itself or at once when asked again.
void TestMediaServers::missingStreamAskedForGently()
{
    QFETCH(bool, askedAgain);
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    LoopbackRelay counter;
    QVERIFY(counter.Start(server.Port(), false));
    PatternSide b(kApp, kUserB, kRoom);
    const std::string url = BaseUrl(counter.Port()) + kStreamC;
    QCOMPARE(b.engine->StartPlaying(kStreamC, url, kRoom), 0);
    // The first ask, the quick ones, and four of the usual.
    const size_t asks = 1 + ZegoMediaEngine::kQuickRetries + 4;
    QTRY_VERIFY_WITH_TIMEOUT(counter.Taken().size() >= asks, 60000);
    const std::vector<qint64> taken = counter.Taken();
    const qint64 lastGap = taken[asks - 1] - taken[asks - 2];
    QVERIFY2(lastGap >= 4000, qPrintable(QStringLiteral("asked again after %1 ms").arg(lastGap)));
    QCOMPARE(b.recorder->LastState(b.recorder->plays), 1);

    PatternSide c(kApp, kUserC, kRoom);
    if (!Publish(c, server.BaseUrl().toStdString(), kStreamC))
        return;
    QElapsedTimer since;
    since.start();
    if (askedAgain)
        QCOMPARE(b.engine->StartPlaying(kStreamC, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.captureOf.count(kUserC), 20000);
    qInfo("B plays the stream %lld ms after it was published", since.elapsed());
    b.engine->Uninit();
    c.engine->Uninit();
}

QTEST_MAIN(TestMediaServers)
#include "tst_mediaservers.moc"
