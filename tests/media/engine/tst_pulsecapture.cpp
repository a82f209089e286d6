// A microphone of a real sound server, as on every desktop: PulseAudio on a
// socket of the test's own, its microphone fed a 440 Hz tone in real time.
// A publishes the test pattern with that microphone to a local nginx, B
// plays it: the tone reaches B without a break, the microphone is never said
// to have failed nor the capture built again, and A's pictures keep reaching
// B for as long as the publish runs.

#include "media/engine/enginetestutil.h"
#include "soundserver.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

using soundserver::SoundServer;

// The spectrum band of the tone (the lowest) well above the floor: 50 dB,
// where silence gives none and the tone about 75.
constexpr float kToneBandPower = 1e5f;
// The publish is watched this long; the stall it guards against came after about 3 s.
constexpr int kWatchMs = 12000;
// A picture reaches B this soon after it was captured, some six times the
// time from glass to glass on a near server: one held behind sound is not.
constexpr int kPictureMs = 1000;
// The longest break in the tone B may hear once it heard it: a microphone
// whose sound comes in bursts is still sent without holes.
constexpr qint64 kToneBreakMs = 1000;

// B's events, with when the tone was last heard and its longest break since the first.
struct ToneRecorder : EngineRecorder {
    QElapsedTimer clock;
    qint64 lastTone = -1;
    qint64 longestBreak = 0;

    ToneRecorder() { clock.start(); }
    void onRemoteAudioSpectrumUpdate(const std::unordered_map<std::string, ZegoAudioSpectrum>& spectra) override
    {
        EngineRecorder::onRemoteAudioSpectrumUpdate(spectra);
        if (lastRemoteSpectrum.empty() || lastRemoteSpectrum.front() <= kToneBandPower)
            return;
        const qint64 now = clock.elapsed();
        if (lastTone >= 0)
            longestBreak = std::max(longestBreak, now - lastTone);
        lastTone = now;
    }
    // The longest break up to now, the one still running included.
    qint64 LongestBreak() const { return lastTone < 0 ? 0 : std::max(longestBreak, clock.elapsed() - lastTone); }
};

} // namespace

class TestPulseCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void microphoneOfTheSoundServer_data();
    void microphoneOfTheSoundServer();

private:
    RtmpServer server_;
    SoundServer pulse_;
};

void TestPulseCapture::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    if (!SoundServer::Available())
        QSKIP("pulseaudio is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
    pulse_.AddSineSource();
    QVERIFY2(pulse_.Start(), qPrintable("pulseaudio did not start: " + pulse_.Output()));
    // The microphone's tone at half the full scale.
    pulse_.StartTone(440, 32767 / 2);
}

void TestPulseCapture::cleanupTestCase()
{
    pulse_.Stop();
}

void TestPulseCapture::microphoneOfTheSoundServer_data()
{
    QTest::addColumn<QString>("name"); // the microphone's, as the sound server lists it
    QTest::addColumn<QString>("described"); // else a microphone built from this description
    QTest::newRow("pipe source fed in real time") << QString(SoundServer::kMicrophoneName) << QString();
    // As a sound server's source of a long latency hands its sound over:
    // two seconds at a time, each once it was heard.
    QTest::newRow("sound two seconds at a time")
        << QString() << "audiotestsrc is-live=true freq=440 volume=0.5 ! audio/x-raw,rate=48000,channels=1 ! "
                        "audiobuffersplit output-buffer-duration=2/1";
    // The sound server's own source: a fixed latency of two seconds, its
    // sound handed over in blocks that long.
    QTest::newRow("sine source of the sound server") << QString(SoundServer::kSineSourceName) << QString();
}

void TestPulseCapture::microphoneOfTheSoundServer()
{
    QFETCH(QString, name);
    QFETCH(QString, described);
    // A: the sound server's devices, the test pattern as its camera (no camera here).
    ZegoEngineProfile profile;
    profile.appID = kApp;
    ZegoMediaEngine a(profile, true);
    auto aEvents = std::make_shared<EngineRecorder>();
    a.SetEventHandler(aEvents);
    std::string microphone;
    if (!described.isEmpty()) {
        microphone = "device:described";
        a.AddDeviceForTest(MediaDeviceKind::Microphone, ZegoDeviceInfo{microphone, "Described", ""},
                           described.toStdString());
    }
    for (const ZegoDeviceInfo& d : a.AudioDevices(ZEGO_AUDIO_DEVICE_TYPE_INPUT))
        if (QString::fromStdString(d.deviceName) == name)
            microphone = d.deviceID;
    QVERIFY2(!microphone.empty(), "the sound server's microphone is not listed");
    a.UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, microphone);
    ZegoRoomConfig config;
    config.token = TestToken(kApp, kUserA, 3600);
    QCOMPARE(a.LoginRoom(kRoom, ZegoUser{std::to_string(kUserA), "user"}, config), 0);

    PatternSide b(kApp, kUserB, kRoom);
    auto tone = std::make_shared<ToneRecorder>();
    b.recorder = tone;
    b.engine->SetEventHandler(tone);
    b.engine->StartSpectrumMonitor(100);

    const std::string url = server_.BaseUrl().toStdString() + kStream;
    a.EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(aEvents->LastState(aEvents->publishes), 2, 10000);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tone->lastTone >= 0, 10000);
    const unsigned builds = a.CaptureBuilds();

    // Each picture captured after a moment is seen at B soon after: the
    // pictures never stop while the microphone sends.
    QElapsedTimer watch;
    watch.start();
    qint64 oldest = 0;
    while (watch.elapsed() < kWatchMs) {
        const uint32_t mark = NowMs();
        QElapsedTimer seen;
        seen.start();
        QTRY_VERIFY2_WITH_TIMEOUT(b.ShowsCapturedSince(kUserA, mark),
                                  qPrintable(QStringLiteral("no picture of A captured after %1 s of the publish")
                                                 .arg(watch.elapsed() / 1000.0)),
                                  kPictureMs);
        oldest = std::max(oldest, seen.elapsed());
    }
    const qint64 toneBreak = tone->LongestBreak();
    qInfo("a picture reached B at most %lld ms after it was awaited; the tone's longest break %lld ms; "
          "A's capture built %u times, %d failures said",
          oldest, toneBreak, a.CaptureBuilds(), int(aEvents->deviceErrors.size()));
    QVERIFY2(aEvents->deviceErrors.empty(), "the working microphone was said to have failed");
    QCOMPARE(a.CaptureBuilds(), builds);
    QVERIFY2(toneBreak <= kToneBreakMs, qPrintable(QStringLiteral("B heard no tone for %1 ms").arg(toneBreak)));
    a.Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestPulseCapture)
#include "tst_pulsecapture.moc"
