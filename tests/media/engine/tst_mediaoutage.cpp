// Rooms through media server outages: A publishes the test pattern, B plays
// it, and nginx goes away for a while. Whatever happens meanwhile (a stream
// stopped, a long outage, a token that runs out), both rooms come back when
// the server does (or, once their streams stopped, when no stream waits for
// it any more), and publish and play work again without leaving the room.
// However long the server was away, both rooms find it again soon after it
// is back, so that the picture returns within a few seconds.

#include "media/engine/enginetestutil.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

enum class During { Nothing, StreamsStopped, TokenLapsed };

// How soon after the server's return a room must have found it again: the
// picture is due back within this, and needs only a few hundred ms more.
constexpr int kFoundAgainMs = 3000;

// Whether the room reported `reason` at or after event `from`.
bool RoomReasonSince(const EngineRecorder& r, size_t from, int reason)
{
    for (size_t i = from; i < r.rooms.size(); ++i)
        if (r.rooms[i].reason == reason)
            return true;
    return false;
}

} // namespace

class TestMediaOutage : public QObject {
    Q_OBJECT
private slots:
    void backAfterOutage_data();
    void backAfterOutage();
    void firstStreamsWhileServerAway();
};

void TestMediaOutage::backAfterOutage_data()
{
    QTest::addColumn<int>("outageMs");
    QTest::addColumn<int>("during");
    QTest::newRow("restart of 3 s") << 3000 << int(During::Nothing);
    QTest::newRow("streams stopped during the outage") << 3000 << int(During::StreamsStopped);
    // Longer than any fixed number of one-second retries would last.
    QTest::newRow("outage of 45 s") << 45000 << int(During::Nothing);
    QTest::newRow("token runs out during the outage") << 3000 << int(During::TokenLapsed);
}

void TestMediaOutage::backAfterOutage()
{
    QFETCH(int, outageMs);
    QFETCH(int, during);
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    const std::string url = server.BaseUrl().toStdString() + kStream;
    a.engine->EnablePublishDirectToCdn(true, url + "?hwSecret=s&hwTime=t");
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    QTest::qWait(3500); // up long enough to count as taken, so that a drop is retried
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 15000);

    const quint16 port = server.Port();
    server.Stop();
    // Both rooms see the server go away, however slow the machine.
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(3), 20000);
    QVERIFY(!a.engine->MediaServerUp(kRoom));
    if (during == int(During::StreamsStopped)) {
        const size_t stopA = a.recorder->rooms.size(), stopB = b.recorder->rooms.size();
        a.engine->StopPublishing();
        b.engine->StopPlaying(kStream);
        // No stream waits for the server any more: it is forgotten, and both
        // rooms are back while it is still away.
        QTRY_VERIFY_WITH_TIMEOUT(RoomReasonSince(*a.recorder, stopA, 4) && RoomReasonSince(*b.recorder, stopB, 4),
                                 kFoundAgainMs);
        QVERIFY(a.engine->MediaServerUp(kRoom));
        QVERIFY(b.engine->MediaServerUp(kRoom));
    } else if (during == int(During::TokenLapsed)) {
        for (PatternSide* side : {&a, &b})
            side->engine->RenewToken(kRoom, TestToken(kApp, side->userId, 2));
        QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(6), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(6), 10000);
        QVERIFY(!a.engine->IsLoggedIn(kRoom));
        // Logged in again with a fresh token while the server is still away.
        for (PatternSide* side : {&a, &b}) {
            const size_t mark = side->recorder->rooms.size();
            side->Login();
            QTRY_VERIFY(RoomReasonSince(*side->recorder, mark, 1));
            QTRY_COMPARE(side->recorder->rooms.back().reason, 3);
        }
    }
    QTest::qWait(outageMs);

    const size_t markA = a.recorder->rooms.size(), markB = b.recorder->rooms.size();
    QVERIFY2(server.Start(port, &error), qPrintable(error));
    const uint32_t back = NowMs();
    QElapsedTimer since;
    since.start();
    if (during == int(During::StreamsStopped)) {
        // Streams asked for again start at once, the server forgotten.
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    } else {
        // The port is open: each room's next look finds the server.
        QTRY_VERIFY_WITH_TIMEOUT(RoomReasonSince(*a.recorder, markA, 4) && RoomReasonSince(*b.recorder, markB, 4),
                                 kFoundAgainMs);
        qInfo("both rooms found the server %lld ms after it was back", since.elapsed());
    }
    QVERIFY(a.engine->MediaServerUp(kRoom));
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 20000);
    qInfo("B shows A's picture %lld ms after the server was back", since.elapsed());
    if (during == int(During::StreamsStopped)) { // on a server that answers, nothing waited
        QVERIFY(!RoomReasonSince(*a.recorder, markA, 3));
        QVERIFY(!RoomReasonSince(*b.recorder, markB, 3));
    }
    // A stream says it plays one event after its first picture.
    QTRY_COMPARE_WITH_TIMEOUT(StreamsNotBack(*a.recorder, *b.recorder), QString(), 10000);
    a.engine->Uninit();
    b.engine->Uninit();
}

// A publish and a play asked for while the server is down, before the room
// knows it is: both wait for the server, not refused, and run once it is back.
void TestMediaOutage::firstStreamsWhileServerAway()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    const quint16 port = server.Port();
    const std::string url = server.BaseUrl().toStdString() + kStream;
    server.Stop();
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    a.engine->EnablePublishDirectToCdn(true, url + "?hwSecret=s&hwTime=t");
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(3), 20000);
    QVERIFY(!a.engine->MediaServerUp(kRoom));
    QCOMPARE(a.recorder->LastState(a.recorder->publishes), 1);
    QCOMPARE(b.recorder->LastState(b.recorder->plays), 1);
    QCOMPARE(a.recorder->StreamEndedByError(), QString());

    QVERIFY2(server.Start(port, &error), qPrintable(error));
    const uint32_t back = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(4), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 20000);
    // A stream says it plays one event after its first picture.
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 10000);
    QCOMPARE(a.recorder->StreamEndedByError(), QString());
    QCOMPARE(b.recorder->StreamEndedByError(), QString());
    a.engine->Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestMediaOutage)
#include "tst_mediaoutage.moc"
