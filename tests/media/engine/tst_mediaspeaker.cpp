// Plays through a speaker that works, against a local nginx: two publishers,
// a viewer playing both through one speaker.

#include "media/engine/zegomediaengine.h"
#include "media/engine/enginetestutil.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

#include <algorithm>

namespace {

constexpr uint32_t kUserC = 54;
const std::string kStreamC = "1001_54_1";

long SpeakerReports(const EngineRecorder& recorder)
{
    return std::count_if(recorder.deviceErrors.begin(), recorder.deviceErrors.end(),
                         [](const auto& e) { return std::get<1>(e) == int(ZEGO_DEVICE_TYPE_SPEAKER); });
}

} // namespace

class TestMediaSpeaker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsThroughOneSpeaker_data();
    void playsThroughOneSpeaker();
    void pictureNeverWaitsForItsSpeaker();

private:
    RtmpServer server_;
};

void TestMediaSpeaker::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
}

void TestMediaSpeaker::playsThroughOneSpeaker_data()
{
    QTest::addColumn<bool>("restarted"); // the second play started again while the first plays
    QTest::newRow("two started together") << false;
    QTest::newRow("one restarted while the other plays") << true;
}

// Two plays through one speaker that works: each is heard through it and shows its publisher's
// pictures, also once one of them started again, and nothing is said about
// the speaker.
void TestMediaSpeaker::playsThroughOneSpeaker()
{
    QFETCH(bool, restarted);
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), c(kApp, kUserC, kRoom), b(kApp, kUserB, kRoom);
    for (auto* side : {&a, &c}) {
        const std::string stream = side == &a ? kStream : kStreamC;
        side->engine->EnablePublishDirectToCdn(true, base + stream);
        QCOMPARE(side->engine->StartPublishing(stream), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes) == 2
                                 && c.recorder->LastState(c.recorder->publishes) == 2,
                             10000);
    const ZegoDeviceInfo speaker{"device:speaker", "Speaker", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker, "fakesink sync=true");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker.deviceID);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    QCOMPARE(b.engine->StartPlaying(kStreamC, base + kStreamC, kRoom), 0);
    if (restarted) {
        QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 2, 15000);
        b.engine->StopPlaying(kStreamC);
        clock.restart();
        QCOMPARE(b.engine->StartPlaying(kStreamC, base + kStreamC, kRoom), 0);
    }
    const uint32_t since = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, since) && b.ShowsOfCapturedSince(kUserC, since), 15000);
    qInfo("both plays' pictures %lld ms after the start", clock.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 2, 15000);
    qInfo("both plays heard %lld ms after the start", clock.elapsed());
    QCOMPARE(SpeakerReports(*b.recorder), 0L);
    // Past the speaker's limit both are still heard.
    const int seen = b.pictures;
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures >= seen + 100, 30000);
    QCOMPARE(b.engine->PlaysHeardForTest(), 2);
    QCOMPARE(SpeakerReports(*b.recorder), 0L);
}

// A speaker that takes its sound far slower than it comes (a sound server
// that stalls): the play's pictures keep coming fresh all the same.
void TestMediaSpeaker::pictureNeverWaitsForItsSpeaker()
{
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    a.engine->EnablePublishDirectToCdn(true, base + kStream);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
    const ZegoDeviceInfo speaker{"device:speaker", "Speaker", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker, "identity sleep-time=500000 ! fakesink sync=true");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker.deviceID);
    QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    // Each look past the speaker's queue of a second, and past its limit.
    for (int look = 0; look < 4; ++look) {
        const uint32_t since = NowMs();
        QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, since), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, since + 1500), 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 1, 5000);
    QCOMPARE(SpeakerReports(*b.recorder), 0L);
}

QTEST_MAIN(TestMediaSpeaker)
#include "tst_mediaspeaker.moc"
