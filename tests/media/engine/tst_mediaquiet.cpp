// A media link that goes quiet, as a Wi-Fi hand-over or a router restart
// does: no packet passes and no connection is closed. A publishes the test
// pattern, B plays it. Both notice the silence within seconds and say it as a
// media outage; however long it lasted, B's picture is back soon after the
// link is, live, without waiting on TCP's own retransmission. A quiet link of
// the publisher alone makes B wait as for a stream whose source ended; a
// slow link that delivers, or a speaker that blocks a while, says and
// restarts nothing; a publish that sends little is found quiet as soon. Silencing a port needs a
// network namespace of the test's own.

#include "media/engine/hangingdevice.h"
#include "media/engine/publishlink.h"
#include "media/engine/quietstreams.h"
#include "media/engine/stallingspeaker.h"
#include "quietlink.h"

#include <QtTest>

using namespace quiettest;


namespace {

// A publishes to its server, B plays it through `viewerLink` and hears it
// through `speaker`, which has taken sound.
struct StallingSpeakerRun {
    StallingSpeaker speaker;
    RtmpServer server;
    LoopbackRelay viewerLink;
    PatternSide a{kApp, kUserA, kRoom}, b{kApp, kUserB, kRoom};

    bool Start()
    {
        [&] {
            QVERIFY(speaker.Ok());
            QString error;
            QVERIFY2(server.Start(0, &error), qPrintable(error));
            QVERIFY(viewerLink.Start(server.Port(), false));
            const ZegoDeviceInfo device{"device:stalling", "Stalling", ""};
            b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, device, speaker.Description());
            b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, device.deviceID);
            if (!StartStreams(a, b, server.BaseUrl().toStdString(), BaseUrl(viewerLink.Port())))
                return;
            QTRY_VERIFY_WITH_TIMEOUT(speaker.Taken() > 0, 10000);
        }();
        return !QTest::currentTestFailed();
    }
};

} // namespace


class TestMediaQuiet : public QObject {
    Q_OBJECT
private slots:
    void init();
    void quietLink_data();
    void quietLink();
    void publisherLinkQuiet();
    void slowLinkSaysNothing_data();
    void slowLinkSaysNothing();
    void captureGapKeepsThePublish();
    void blockedSpeakerSaysNothing();
    void stalledSpeakerHidesNoQuietLink();
    void quietSoonAfterPublishingLittle();
    void publishToldFromPlays();
};

void TestMediaQuiet::init()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
}

void TestMediaQuiet::quietLink_data()
{
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<quint32>("ackWindow");
    QTest::addColumn<bool>("dropIdlePublisher");
    QTest::newRow("20 s") << 20000 << RtmpServer::kAckWindow << true;
    // TCP's own retransmission would bring the picture back some 45 s after the link.
    QTest::newRow("60 s") << 60000 << RtmpServer::kAckWindow << true;
    // A server that acknowledges every 5 MB, as nginx does by default, owes
    // the publisher nothing within the silence: its connection's TCP tells.
    QTest::newRow("20 s, nginx's acknowledgements") << 20000 << 0u << true;
    // Nor does it drop the old publish, which then holds the stream's name
    // until it hears of that connection's end.
    QTest::newRow("60 s, nginx's defaults") << 60000 << 0u << false;
}

// Every packet to and from the media server is dropped: both rooms say the
// server is away within seconds, whatever the server's acknowledgements, and
// the picture is back soon after the link.
void TestMediaQuiet::quietLink()
{
    QFETCH(int, silenceMs);
    QFETCH(quint32, ackWindow);
    QFETCH(bool, dropIdlePublisher);
    RtmpServer server;
    server.SetAckWindow(ackWindow);
    server.SetDropIdlePublisher(dropIdlePublisher);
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

void TestMediaQuiet::slowLinkSaysNothing_data()
{
    QTest::addColumn<bool>("sendsLittle");
    QTest::newRow("camera and microphone") << false;
    // Black pictures and silence: a few kB a second, which the server
    // acknowledges seldom.
    QTest::newRow("camera off, microphone muted") << true;
}

// Both links take 250 ms each way and deliver: nothing is said, no stream is
// asked for again, no connection is made anew, and the pictures go on.
void TestMediaQuiet::slowLinkSaysNothing()
{
    QFETCH(bool, sendsLittle);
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
    if (sendsLittle) {
        a.engine->EnableCamera(false);
        a.engine->MuteMicrophone(true);
    }
    const int frames = b.frames;
    QTest::qWait(15000); // longer than any quiet link is given
    if (sendsLittle) {
        QVERIFY(b.frames > frames); // black pictures, which carry no pattern to read
    } else {
        const uint32_t mark = NowMs();
        QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, mark), 10000);
    }
    for (PatternSide* side : {&a, &b})
        QVERIFY2(!side->recorder->HasRoomReason(3), "a slow link was taken for a server away");
    QVERIFY(!Interrupted(a.recorder->publishes));
    QVERIFY(!Interrupted(b.recorder->plays));
    QCOMPARE(publisherLink.Taken().size(), published);
    QCOMPARE(viewerLink.Taken().size(), played);
    a.engine->Uninit();
    b.engine->Uninit();
}

// A's camera hangs in its open, and the capture waits for it longer than
// the server takes a publisher that sends nothing for gone: the publish goes
// on with the last picture and silence meanwhile, and then with the test
// pattern in the camera's place. It is never interrupted, and B is told of
// no deletion.
void TestMediaQuiet::captureGapKeepsThePublish()
{
    HangingDevice hanging; // outlives the engines, whose capture waits on it
    QVERIFY(hanging.Ok());
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    ZegoMediaEngine::DeviceTimings timings;
    // The capture's start: longer than the server's 5 s idle drop.
    timings.captureOpenMaxMs = timings.captureWaitMaxMs = timings.tryWaitMaxMs = timings.tryMaxMs = 9000;
    timings.retryMs = timings.retryMaxMs = 60000;
    a.engine->SetDeviceTimingsForTest(timings);
    if (!StartStreams(a, b, server.BaseUrl().toStdString(), server.BaseUrl().toStdString()))
        return;

    const size_t publishes = a.recorder->publishes.size(), plays = b.recorder->plays.size();
    a.engine->AddDeviceForTest(MediaDeviceKind::Camera, ZegoDeviceInfo{"device:hanging", "Hanging", ""},
                               hanging.Description());
    a.engine->UseVideoDevice("device:hanging");
    QElapsedTimer gap;
    gap.start();
    QTRY_COMPARE_WITH_TIMEOUT(a.engine->DeviceStateForTest(MediaDeviceKind::Camera),
                              CaptureDevices::State::Hanging, 30000);
    const uint32_t back = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, back), 15000);
    qInfo("the capture was missing for about %lld ms", gap.elapsed());
    QCOMPARE(a.recorder->publishes.size(), publishes);
    QCOMPARE(b.recorder->plays.size(), plays);
    QVERIFY(b.recorder->deleted.empty());
    QCOMPARE(StreamsNotBack(*a.recorder, *b.recorder), QString());
    hanging.Release();
    a.engine->Uninit();
    b.engine->Uninit();
}

// B's speaker takes nothing for 6 s while the link delivers: nothing is
// said, the play is not asked for again, B's picture never waits for its
// speaker, and the speaker hears the stream again once it takes sound.
void TestMediaQuiet::blockedSpeakerSaysNothing()
{
    StallingSpeakerRun run;
    if (!run.Start())
        return;

    const size_t played = run.viewerLink.Taken().size(), plays = run.b.recorder->plays.size();
    run.speaker.Stall(true);
    const uint32_t stalled = NowMs();
    QTest::qWait(6000); // longer than a quiet play is given
    QVERIFY2(run.b.ShowsCapturedSince(kUserA, stalled + 4000), "the picture waited for its speaker");
    const auto taken = run.speaker.Taken();
    run.speaker.Stall(false);
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(run.b.ShowsCapturedSince(kUserA, mark), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(run.speaker.Taken() > taken, 10000);
    QVERIFY2(!run.b.recorder->HasRoomReason(3), "a blocked speaker was taken for a server away");
    QCOMPARE(run.b.recorder->plays.size(), plays);
    QCOMPARE(run.viewerLink.Taken().size(), played);
    run.a.engine->Uninit();
    run.b.engine->Uninit();
}

// B's speaker stops taking sound, then B's link goes quiet: the speaker's
// full queue hides nothing, and B's play finds its link quiet as soon as
// with a speaker that works.
void TestMediaQuiet::stalledSpeakerHidesNoQuietLink()
{
    StallingSpeakerRun run;
    if (!run.Start())
        return;
    run.speaker.Stall(true);
    QTest::qWait(2000); // its queues full
    QuietLink link;
    QVERIFY2(link.Silence(run.viewerLink.Port()), qPrintable(link.Error()));
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.b.recorder->HasRoomReason(3), 30000);
    qInfo("B found its link quiet %lld ms into the silence, its speaker stalled", quiet.elapsed());
    QVERIFY2(quiet.elapsed() <= 7000, qPrintable(QString::number(quiet.elapsed())));
    link.Restore();
    run.speaker.Stall(false);
    run.a.engine->Uninit();
    run.b.engine->Uninit();
}

// A publishes black pictures and silence from the start, a few kB a second,
// to a server at nginx's defaults (acknowledging every 5 MB, keeping an idle
// publisher): its link goes quiet 5 s after it publishes, and its room says
// the server away within 8 s all the same.
void TestMediaQuiet::quietSoonAfterPublishingLittle()
{
    RtmpServer server;
    server.SetAckWindow(0);
    server.SetDropIdlePublisher(false);
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom);
    a.engine->EnableCamera(false);
    a.engine->MuteMicrophone(true);
    a.engine->EnablePublishDirectToCdn(true, server.BaseUrl().toStdString() + kStream + "?hwSecret=s&hwTime=t");
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 30000);
    QTest::qWait(5000);

    QuietLink link;
    QVERIFY2(link.Silence(server.Port()), qPrintable(link.Error()));
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3), 20000);
    qInfo("A's room said the server away %lld ms into the silence", quiet.elapsed());
    QVERIFY2(quiet.elapsed() < 8000, qPrintable(QString::number(quiet.elapsed())));
    link.Restore();
    a.engine->Uninit();
}

// A publishes, B plays A's stream and one that is not there, all from this
// process to one server: the publish's own connection is the one told from
// the others once it sent a little, since a play sends far less.
void TestMediaQuiet::publishToldFromPlays()
{
    RtmpServer server;
    QString error;
    QVERIFY2(server.Start(0, &error), qPrintable(error));
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    const std::string base = server.BaseUrl().toStdString();
    if (!StartStreams(a, b, base, base))
        return;
    QCOMPARE(b.engine->StartPlaying("1001_99_1", base + "1001_99_1", kRoom), 0);
    QTest::qWait(3000); // plays that ran a while
    const std::vector<TcpConnectionSeen> seen = SentDataWatch::ConnectionsTo("127.0.0.1", server.Port());
    // The publish sent by far the most; every other sent less than that takes.
    uint64_t publishSent = 0, playSentMost = 0;
    uint16_t publishPort = 0;
    for (const TcpConnectionSeen& one : seen) {
        playSentMost = std::max(playSentMost, std::min(publishSent, one.state.bytesAcked));
        if (one.state.bytesAcked > publishSent) {
            publishSent = one.state.bytesAcked;
            publishPort = one.id.localPort;
        }
    }
    qInfo("%d connections to the server; the publish sent %llu bytes, a play %llu at the most", int(seen.size()),
          (unsigned long long)publishSent, (unsigned long long)playSentMost);
    QVERIFY(seen.size() >= 2);
    QVERIFY(playSentMost < PublishConnection::kKnownBytes);
    TcpConnectionId id;
    QVERIFY(PublishConnection::Choose(seen, {}, publishSent, &id));
    QCOMPARE(id.localPort, publishPort);
    a.engine->Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestMediaQuiet)
#include "tst_mediaquiet.moc"
