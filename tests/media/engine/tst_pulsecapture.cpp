// A microphone of a real sound server, as on every desktop: PulseAudio on a
// socket of the test's own, its microphone fed a 440 Hz tone in real time.
// A publishes the test pattern with that microphone to a local nginx, B
// plays it: the tone reaches B, the microphone is never said to have failed,
// and A's pictures keep reaching B for as long as the publish runs.

#include "media/engine/enginetestutil.h"
#include "media/engine/pulseserver.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

// The spectrum band of the tone (the lowest) well above the floor: 50 dB,
// where silence gives none and the tone about 75.
constexpr float kToneBandPower = 1e5f;
// The publish is watched this long; the stall it guards against came after about 3 s.
constexpr int kWatchMs = 12000;
// A picture reaches B this soon after it was captured, some six times the
// time from glass to glass on a near server: one held behind sound is not.
constexpr int kPictureMs = 1000;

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
    PulseServer pulse_;
};

void TestPulseCapture::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    if (!PulseServer::Available())
        QSKIP("pulseaudio is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
    QVERIFY2(pulse_.Start(&error), qPrintable(error));
}

void TestPulseCapture::cleanupTestCase()
{
    pulse_.Stop();
}

void TestPulseCapture::microphoneOfTheSoundServer_data()
{
    QTest::addColumn<QString>("name"); // the microphone's, as the sound server lists it
    QTest::addColumn<QString>("described"); // else a microphone built from this description
    QTest::newRow("pipe source fed in real time") << QString(PulseServer::kMicrophoneName) << QString();
    // As a sound server's source of a long latency hands its sound over:
    // two seconds at a time, each once it was heard.
    QTest::newRow("sound two seconds at a time")
        << QString() << "audiotestsrc is-live=true freq=440 volume=0.5 ! audio/x-raw,rate=48000,channels=1 ! "
                        "audiobuffersplit output-buffer-duration=2/1";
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
    b.engine->StartSpectrumMonitor(100);

    const std::string url = server_.BaseUrl().toStdString() + kStream;
    a.EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(aEvents->LastState(aEvents->publishes), 2, 10000);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.pictures > 0, 10000);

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
    qInfo("a picture reached B at most %lld ms after it was awaited; A's capture built %u times, %d failures said",
          oldest, a.CaptureBuilds(), int(aEvents->deviceErrors.size()));
    QTRY_VERIFY_WITH_TIMEOUT(!b.recorder->lastRemoteSpectrum.empty()
                                 && b.recorder->lastRemoteSpectrum.front() > kToneBandPower,
                             5000);
    QVERIFY2(aEvents->deviceErrors.empty(), "the working microphone was said to have failed");
    a.Uninit();
    b.engine->Uninit();
}

QTEST_MAIN(TestPulseCapture)
#include "tst_pulsecapture.moc"
