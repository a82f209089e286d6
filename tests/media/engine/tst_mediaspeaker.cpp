// Plays through a speaker that works, against a local nginx: two publishers,
// a viewer playing both through one speaker.

#include "media/engine/zegomediaengine.h"
#include "media/engine/enginetestutil.h"
#include "media/engine/hangingdevice.h"
#include "media/engine/stallingspeaker.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kUserC = 54;
constexpr uint32_t kUserD = 55;
const std::string kStreamC = "1001_54_1";

long SpeakerReports(const EngineRecorder& recorder)
{
    return std::count_if(recorder.deviceErrors.begin(), recorder.deviceErrors.end(),
                         [](const auto& e) { return std::get<1>(e) == int(ZEGO_DEVICE_TYPE_SPEAKER); });
}

// A and C publish to `base` until both publish.
bool PublishBoth(const std::string& base, PatternSide& a, PatternSide& c)
{
    [&] {
        for (auto* side : {&a, &c}) {
            const std::string stream = side == &a ? kStream : kStreamC;
            side->engine->EnablePublishDirectToCdn(true, base + stream);
            QCOMPARE(side->engine->StartPublishing(stream), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes) == 2
                                     && c.recorder->LastState(c.recorder->publishes) == 2,
                                 10000);
    }();
    return !QTest::currentTestFailed();
}

// A publishes to `base`, B plays it through the speaker `speaker` describes.
bool PlayThrough(const std::string& base, PatternSide& a, PatternSide& b, const std::string& speaker)
{
    [&] {
        a.engine->EnablePublishDirectToCdn(true, base + kStream);
        QCOMPARE(a.engine->StartPublishing(kStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
        const ZegoDeviceInfo device{"device:speaker", "Speaker", ""};
        b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, device, speaker);
        b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, device.deviceID);
        QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    }();
    return !QTest::currentTestFailed();
}

// D plays `streams` through a speaker that works: a control beside B, whose
// pictures show what the machine's load alone does to a play's pictures.
bool PlayAsControl(const std::string& base, PatternSide& d, const std::vector<std::string>& streams)
{
    [&] {
        const ZegoDeviceInfo working{"device:working", "Working", ""};
        d.engine->AddDeviceForTest(MediaDeviceKind::Speaker, working, "fakesink sync=true");
        d.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, working.deviceID);
        for (const std::string& stream : streams)
            QCOMPARE(d.engine->StartPlaying(stream, base + stream, kRoom), 0);
        QTRY_COMPARE_WITH_TIMEOUT(d.engine->PlaysHeardForTest(), int(streams.size()), 15000);
    }();
    return !QTest::currentTestFailed();
}

// The longest gap B's pictures of `user` may show: kFrozenMs, or half again
// the control's longest over the same time. A loaded machine (a sanitizer's
// build beside other tests) stalls every play of the process alike, by up to
// seconds; a play held for its speaker stands out of the control's.
qint64 FreezeBound(const PatternSide& control, uint32_t user)
{
    const auto gap = control.longestGapMs.find(user);
    const qint64 seen = gap == control.longestGapMs.end() ? 0 : gap->second;
    return std::max(PatternSide::kFrozenMs, seen * 3 / 2);
}

} // namespace

class TestMediaSpeaker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsThroughOneSpeaker_data();
    void playsThroughOneSpeaker();
    void pictureNeverWaitsForItsSpeaker();
    void soundBackInStepAfterLateStart();
    void failingSpeakerFreezesNoPicture();
    void stalledSpeakerLeftAndTakenAgain();
    void speakerChosenAnewTakesSilentPlays();
    void quitWaitsOnNoSpeaker();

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
    QTest::addColumn<bool>("hanging");   // the speaker hangs in its open until it is released
    QTest::newRow("two started together") << false << false;
    QTest::newRow("one restarted while the other plays") << true << false;
    QTest::newRow("two started together, the speaker hanging in its open") << false << true;
}

// Two plays through one speaker that works: each is heard through it and shows its publisher's
// pictures, also once one of them started again, and nothing is said about
// the speaker. One that hangs in its open holds no picture: both show before
// the speaker's limit judges it; it is said to have failed once, and both
// are heard through it once it is released.
void TestMediaSpeaker::playsThroughOneSpeaker()
{
    QFETCH(bool, restarted);
    QFETCH(bool, hanging);
    HangingDevice device; // outlives the engines, whose speaker may wait on it
    QVERIFY(device.Ok());
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), c(kApp, kUserC, kRoom), b(kApp, kUserB, kRoom);
    if (!PublishBoth(base, a, c))
        return;
    const ZegoDeviceInfo speaker{"device:speaker", "Speaker", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker,
                               hanging ? device.SinkDescription() : "fakesink sync=true");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker.deviceID);
    if (hanging) { // its limit far past a start's time, however slow the machine
        ZegoMediaEngine::DeviceTimings timings;
        timings.speakerOpenMaxMs = 10000;
        b.engine->SetDeviceTimingsForTest(timings);
    }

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
    QCOMPARE(SpeakerReports(*b.recorder), 0L);
    if (hanging) {
        QTRY_COMPARE_WITH_TIMEOUT(SpeakerReports(*b.recorder), 1L, 30000);
        device.Release();
        clock.restart();
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 2, 30000);
    qInfo("both plays heard %lld ms after the %s", clock.elapsed(), hanging ? "release" : "start");
    const long said = hanging ? 1 : 0;
    QCOMPARE(SpeakerReports(*b.recorder), said);
    // Past the speaker's limit both are still heard.
    const int seen = b.pictures;
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures >= seen + 100, 30000);
    QCOMPARE(b.engine->PlaysHeardForTest(), 2);
    QCOMPARE(SpeakerReports(*b.recorder), said);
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

// A speaker that takes sound in real time but starts taking it 1.2 s late,
// as a sound server may: what queued meanwhile is let go (it was never
// heard), and the sound queued before it is back at the play's delay within
// 2 s and stays there.
void TestMediaSpeaker::soundBackInStepAfterLateStart()
{
    StallingSpeaker speaker(true, 1200);
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    QVERIFY(speaker.Ok());
    if (!PlayThrough(server_.BaseUrl().toStdString(), a, b, speaker.Description()))
        return;
    QTRY_VERIFY_WITH_TIMEOUT(speaker.Taking(), 20000);
    QElapsedTimer taking;
    taking.start();
    int queued = b.engine->QueuedSoundMsForTest(kStream);
    qInfo("sound queued before the speaker as it starts taking: %d ms", queued);
    // Near the delay: within the pace's band and a coded frame.
    constexpr int kNearMs = 40;
    const auto inStep = [&] {
        queued = b.engine->QueuedSoundMsForTest(kStream);
        return queued >= 0 && queued <= b.engine->PlayoutDelayMsForTest(kStream) + kNearMs;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inStep() || taking.elapsed() > 2000, 5000);
    qInfo("sound queued %lld ms after the speaker's late start: %d ms", taking.elapsed(), queued);
    QVERIFY2(taking.elapsed() <= 2000, qPrintable(QStringLiteral("still %1 ms queued").arg(queued)));
    // It stays near its target; the speaker hears the stream all along.
    int most = 0, delay = 0;
    for (int look = 0; look < 30; ++look) {
        QTest::qWait(100);
        most = std::max(most, b.engine->QueuedSoundMsForTest(kStream) - b.engine->PlayoutDelayMsForTest(kStream));
        delay = std::max(delay, b.engine->PlayoutDelayMsForTest(kStream));
    }
    qInfo("the most sound queued over the next 3 s: %d ms beyond the delay (at most %d ms)", most, delay);
    QVERIFY2(most <= 100, qPrintable(QString::number(most)));
    const uint64_t taken = speaker.Taken();
    QTRY_VERIFY_WITH_TIMEOUT(speaker.Taken() > taken + StallingSpeaker::kBytesPerSecond / 2, 5000);
    QCOMPARE(SpeakerReports(*b.recorder), 0L);
}

// Two plays through a speaker that fails about 1 s into each play (a sound
// server that drops its streams): the pictures go on without a gap of more
// than 300 ms while the speaker is left and taken again, its sound branch
// alone changing; the failure is said once and the plays keep playing.
void TestMediaSpeaker::failingSpeakerFreezesNoPicture()
{
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), c(kApp, kUserC, kRoom), b(kApp, kUserB, kRoom), d(kApp, kUserD, kRoom);
    if (!PublishBoth(base, a, c) || !PlayAsControl(base, d, {kStream, kStreamC}))
        return;
    // About a second of sound, then an error, in each play.
    const ZegoDeviceInfo speaker{"device:failing", "Failing", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker, "identity error-after=47 ! fakesink");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker.deviceID);
    QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    QCOMPARE(b.engine->StartPlaying(kStreamC, base + kStreamC, kRoom), 0);
    const uint32_t since = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsOfCapturedSince(kUserA, since) && b.ShowsOfCapturedSince(kUserC, since), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->Playing(b.recorder->plays, kStream) &&
                                 b.recorder->Playing(b.recorder->plays, kStreamC),
                             15000);
    const size_t plays = b.recorder->plays.size();
    b.ClearGaps();
    d.ClearGaps();
    constexpr int kRunMs = 30000;
    QElapsedTimer run;
    run.start();
    int retaken = 0; // times the plays took it again
    SpeakerDevice::State last = b.engine->SpeakerStateForTest();
    while (run.elapsed() < kRunMs) {
        QTest::qWait(20);
        const SpeakerDevice::State now = b.engine->SpeakerStateForTest();
        retaken += now != last && now == SpeakerDevice::State::Retaken ? 1 : 0;
        last = now;
    }
    qInfo("the speaker was taken again %d times", retaken);
    QVERIFY(retaken >= 3);
    for (uint32_t user : {kUserA, kUserC})
        qInfo("user %u's pictures: the longest gap %lld ms (%lld ms beside it through a working speaker), "
              "%d over %lld ms in %d s",
              user, b.longestGapMs[user], d.longestGapMs[user], b.freezes[user], PatternSide::kFrozenMs,
              kRunMs / 1000);
    for (uint32_t user : {kUserA, kUserC})
        QVERIFY2(b.longestGapMs[user] <= FreezeBound(d, user), qPrintable(QString::number(b.longestGapMs[user])));
    QCOMPARE(SpeakerReports(*b.recorder), 1L);
    QCOMPARE(b.recorder->plays.size(), plays);
}

// A speaker that stops taking sound in the middle of a play is left as one
// hanging: said once, the play's sound on the null sink, its picture going
// on; once it takes sound again it is tried and the play takes it again.
void TestMediaSpeaker::stalledSpeakerLeftAndTakenAgain()
{
    StallingSpeaker speaker;
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom), d(kApp, kUserD, kRoom);
    QVERIFY(speaker.Ok());
    if (!PlayThrough(base, a, b, speaker.Description()) || !PlayAsControl(base, d, {kStream}))
        return;
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 15000);
    const size_t plays = b.recorder->plays.size();
    b.ClearGaps();
    d.ClearGaps();
    speaker.Stall(true);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->SpeakerStateForTest(), SpeakerDevice::State::Hanging, 15000);
    QCOMPARE(SpeakerReports(*b.recorder), 1L);
    QCOMPARE(b.engine->PlaysHeardForTest(), 0);
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, mark), 5000);
    speaker.Stall(false);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 1, 30000);
    const uint64_t taken = speaker.Taken();
    QTRY_VERIFY_WITH_TIMEOUT(speaker.Taken() > taken, 10000);
    qInfo("the longest gap between pictures: %lld ms (%lld ms beside it through a working speaker)",
          b.longestGapMs[kUserA], d.longestGapMs[kUserA]);
    QVERIFY2(b.longestGapMs[kUserA] <= FreezeBound(d, kUserA), qPrintable(QString::number(b.longestGapMs[kUserA])));
    QCOMPARE(SpeakerReports(*b.recorder), 1L);
    QCOMPARE(b.recorder->plays.size(), plays);
}

// Two plays through a speaker that fails: while it waits for its next try,
// another speaker is chosen, and both plays, silent meanwhile, are heard
// through it at once, nothing more said.
void TestMediaSpeaker::speakerChosenAnewTakesSilentPlays()
{
    const std::string base = server_.BaseUrl().toStdString();
    PatternSide a(kApp, kUserA, kRoom), c(kApp, kUserC, kRoom), b(kApp, kUserB, kRoom);
    if (!PublishBoth(base, a, c))
        return;
    ZegoMediaEngine::DeviceTimings timings; // its next try far off
    timings.retryMs = timings.retryMaxMs = 600000;
    b.engine->SetDeviceTimingsForTest(timings);
    const ZegoDeviceInfo failing{"device:failing", "Failing", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, failing, "identity error-after=10 ! fakesink");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, failing.deviceID);
    QCOMPARE(b.engine->StartPlaying(kStream, base + kStream, kRoom), 0);
    QCOMPARE(b.engine->StartPlaying(kStreamC, base + kStreamC, kRoom), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->SpeakerStateForTest(), SpeakerDevice::State::Failed, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 0, 15000);
    QCOMPARE(SpeakerReports(*b.recorder), 1L);
    const ZegoDeviceInfo working{"device:working", "Working", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, working, "fakesink sync=true");
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, working.deviceID);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 2, 10000);
    QCOMPARE(SpeakerReports(*b.recorder), 1L);
}

namespace {

QStringList g_warnings;

void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

} // namespace

// B plays through a speaker that hangs in its open: its end waits on no
// speaker, and its log names the speaker as what is left to end later.
void TestMediaSpeaker::quitWaitsOnNoSpeaker()
{
    HangingDevice device; // outlives the engines, whose speaker waits on it
    QVERIFY(device.Ok());
    PatternSide a(kApp, kUserA, kRoom), b(kApp, kUserB, kRoom);
    if (!PlayThrough(server_.BaseUrl().toStdString(), a, b, device.SinkDescription()))
        return;
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 5, 15000); // its speaker still in its open
    g_warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(KeepWarnings);
    QElapsedTimer quit;
    quit.start();
    b.engine->Uninit();
    const qint64 tookMs = quit.elapsed();
    qInstallMessageHandler(before);
    qInfo("the end of an engine whose speaker hangs in its open took %lld ms; it said: %s", tookMs,
          qPrintable(g_warnings.join(" | ")));
    QVERIFY2(tookMs < 1000, qPrintable(QString::number(tookMs)));
    QVERIFY(g_warnings.filter("speaker").size() == 1);
    QVERIFY(g_warnings.filter("camera or microphone").isEmpty());
    a.engine->Uninit();
}

QTEST_MAIN(TestMediaSpeaker)
#include "tst_mediaspeaker.moc"
