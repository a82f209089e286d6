// The capture's camera and microphone through the engine's preview: a device
// that fails at its open, one that fails a few seconds into each run, one
// switched during a long wait, and one whose open hangs in the capture's
// start or in its tries. Waits are shortened, the figures are kept apart.

#include "media/engine/enginetestutil.h"
#include "media/engine/hangingdevice.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/zegomediaengine.h"

#include <QtTest>

namespace {

const ZegoDeviceInfo kDevice{"device:test", "Test device", ""};
const char* const kAbsent = "filesrc location=/nonexistent/device";
const char* const kTone = "audiotestsrc is-live=true wave=sine volume=0.5";
const char* const kPicture = "videotestsrc is-live=true pattern=smpte";

struct Preview {
    std::unique_ptr<ZegoMediaEngine> engine;
    std::shared_ptr<EngineRecorder> recorder = std::make_shared<EngineRecorder>();
    int patterns = 0; // own pictures showing the test pattern
    int pictures = 0; // own pictures of any kind

    Preview()
    {
        ZegoEngineProfile profile;
        profile.appID = kApp;
        engine.reset(new ZegoMediaEngine(profile, false));
        engine->SetEventHandler(recorder);
        engine->SetCustomRenderCallback([this](const std::string& id, const QImage& image) {
            if (!id.empty())
                return;
            ++pictures;
            TestPatternCells cells;
            patterns += ReadTestPatternCells(image, &cells) ? 1 : 0;
        });
        engine->StartSoundLevelMonitor(100);
    }
    ~Preview() { engine->Uninit(); }
    // Waits short enough for many in a test; the long wait of a device that
    // failed again after its try held stays far longer.
    void Shorten(int retryMs, int retryMaxMs, int tryMaxMs)
    {
        ZegoMediaEngine::DeviceTimings timings;
        timings.retryMs = retryMs;
        timings.retryMaxMs = retryMaxMs;
        timings.longWaitMaxMs = 60000;
        timings.holdMs = 250;
        timings.tryMaxMs = tryMaxMs;
        engine->SetDeviceTimingsForTest(timings);
    }
    // Pictures of a camera, not the test pattern.
    int CameraPictures() const { return pictures - patterns; }
    // Whether the device's own data reaches the preview: its sound, or ten
    // pictures more than `since`.
    bool Flows(MediaDeviceKind kind, int since = 0) const
    {
        return kind == MediaDeviceKind::Camera ? CameraPictures() >= since + 10 : recorder->capturedLevel > 20;
    }
    void Use(MediaDeviceKind kind, const std::string& description, const ZegoDeviceInfo& device = kDevice)
    {
        engine->AddDeviceForTest(kind, device, description);
        if (kind == MediaDeviceKind::Camera)
            engine->UseVideoDevice(device.deviceID);
        else
            engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, device.deviceID);
    }
    // A device's tries so far.
    int Tries(MediaDeviceKind kind) const { return engine->DeviceTries(kind); }
    size_t Reports(MediaDeviceKind kind) const
    {
        const int type = kind == MediaDeviceKind::Camera ? ZEGO_DEVICE_TYPE_CAMERA : ZEGO_DEVICE_TYPE_MICROPHONE;
        return size_t(std::count_if(recorder->deviceErrors.begin(), recorder->deviceErrors.end(),
                                    [type](const auto& e) { return std::get<1>(e) == type; }));
    }
};

MediaDeviceKind Other(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera ? MediaDeviceKind::Microphone : MediaDeviceKind::Camera;
}

void AddKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("camera") << int(MediaDeviceKind::Camera);
    QTest::newRow("microphone") << int(MediaDeviceKind::Microphone);
}

} // namespace

class TestCaptureDevices : public QObject {
    Q_OBJECT
private slots:
    void failingAtItsOpenInTwoCaptures_data() { AddKinds(); }
    void failingAtItsOpenInTwoCaptures();
    void flakyMicrophoneBesideAbsentCamera();
    void switchDuringLongWait_data();
    void switchDuringLongWait();
    void hangingInTheCapturesStart_data() { AddKinds(); }
    void hangingInTheCapturesStart();
    void hangingOverSeveralTries_data() { AddKinds(); }
    void hangingOverSeveralTries();
};

// A device held by another program fails at its open in a preview, the
// preview is stopped and started again: it is said again, its tries keep the
// short wait of a device whose tries fail, and it is back within that wait
// once the other program lets it go.
void TestCaptureDevices::failingAtItsOpenInTwoCaptures()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    Preview p;
    p.Shorten(100, 500, 10000);
    p.Use(device, kAbsent);
    p.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(p.Reports(device), size_t(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) >= 3, 10000);
    p.engine->StopPreview();
    const int tries = p.Tries(device);
    p.engine->StartPreview();
    // Eight tries take about 3 s at waits of 0.5 s at most, 25 s if they grew to the long wait.
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) >= tries + 8, 20000);
    QCOMPARE(p.Reports(device), size_t(2)); // the user acted: said again

    QElapsedTimer freed;
    freed.start();
    const int before = p.CameraPictures();
    p.engine->AddDeviceForTest(device, kDevice, device == MediaDeviceKind::Camera ? kPicture : kTone);
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(device, before), 15000);
    qInfo("back %lld ms after it was let go", freed.elapsed());
    QCOMPARE(p.Reports(device), size_t(2));
}

// A microphone that fails a few seconds into each run waits ever longer;
// the absent camera beside it keeps its own short wait.
void TestCaptureDevices::flakyMicrophoneBesideAbsentCamera()
{
    Preview p;
    p.Shorten(100, 500, 10000);
    p.Use(MediaDeviceKind::Camera, kAbsent);
    // About half a second of sound: past its try's hold, then it fails again.
    p.Use(MediaDeviceKind::Microphone, std::string(kTone) + " ! identity error-after=20");
    p.engine->StartPreview();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(MediaDeviceKind::Microphone) >= 3, 30000);
    const int tries = p.Tries(MediaDeviceKind::Camera);
    // As above: about 3 s at the short waits, 25 s at the microphone's long ones.
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(MediaDeviceKind::Camera) >= tries + 8, 20000);
    QCOMPARE(p.Reports(MediaDeviceKind::Camera), size_t(1));
    QCOMPARE(p.Reports(MediaDeviceKind::Microphone), size_t(1));
}

void TestCaptureDevices::switchDuringLongWait_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("flaky"); // fails about half a second into each run
    QTest::addColumn<QString>("chosen"); // the device chosen anew, empty: the camera switched off and on
    QTest::newRow("microphone chosen anew")
        << int(MediaDeviceKind::Microphone) << QString(kTone) + " ! identity error-after=20" << QString(kAbsent);
    QTest::newRow("camera switched off and on")
        << int(MediaDeviceKind::Camera) << QString(kPicture) + " ! identity error-after=15" << QString();
}

// A device that failed again after its try held waits long; chosen anew or
// switched on, its failure is tried again soon, not at the end of that wait.
void TestCaptureDevices::switchDuringLongWait()
{
    QFETCH(int, kind);
    QFETCH(QString, flaky);
    QFETCH(QString, chosen);
    const auto device = MediaDeviceKind(kind);
    Preview p;
    p.Shorten(100, 500, 10000);
    p.Use(device, flaky.toStdString());
    p.engine->StartPreview();
    // Its seventh try held, and it failed again in the capture: 12.8 s to wait.
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) >= 7, 90000);
    const unsigned builds = p.engine->CaptureBuilds();
    QTRY_VERIFY_WITH_TIMEOUT(p.engine->CaptureBuilds() >= builds + 2, 15000);

    const int tries = p.Tries(device);
    if (chosen.isEmpty()) {
        p.engine->EnableCamera(false);
        p.engine->EnableCamera(true);
    } else {
        p.Use(device, chosen.toStdString(), ZegoDeviceInfo{"device:other", "Other", ""});
    }
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > tries, 8000);
    qInfo("tried again %lld ms after the switch", clock.elapsed());
}

// A device whose open hangs in the capture's start: at the start's limit it
// is said to have failed, once, and the other device's data flows; once its
// open returned, it is tried on its own.
void TestCaptureDevices::hangingInTheCapturesStart()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    Preview p;
    p.Shorten(200, 500, 1000);
    p.Use(device, hanging.Description());
    p.Use(Other(device), device == MediaDeviceKind::Camera ? kTone : kPicture);
    QElapsedTimer clock;
    clock.start();
    p.engine->StartPreview();
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(Other(device)), 15000);
    qInfo("the other device's data after %lld ms", clock.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(p.Reports(device), size_t(1), 5000);
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(1));
    QCOMPARE(std::get<2>(p.recorder->deviceErrors[0]), kDevice.deviceID);
    // Several of its waits pass while it still hangs: nothing more is said.
    QTest::qWait(3000);
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(1));
    QCOMPARE(p.Tries(device), 0);

    hanging.Release();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > 0, 15000);
    QVERIFY(p.Flows(Other(device)));
}

// A device that hangs in its tries' opens: the given-up open is left to its
// start, and the device is not opened again before that returns.
void TestCaptureDevices::hangingOverSeveralTries()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    Preview p;
    p.Shorten(200, 500, 500);
    // It fails at first, and hangs in its open from then on.
    p.Use(device, kAbsent);
    p.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(p.Reports(device), size_t(1), 10000);
    p.engine->AddDeviceForTest(device, kDevice, hanging.Description());
    const int tries = p.Tries(device);
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > tries, 10000);

    // Pipelines alive, over the time of several try cycles: the capture and
    // the one open under way.
    int most = 0;
    QTimer count;
    QObject::connect(&count, &QTimer::timeout, [&most] { most = std::max(most, MediaPipeline::LiveCount()); });
    count.start(20);
    QTest::qWait(5000);
    count.stop();
    QVERIFY2(most <= 2, qPrintable(QString("%1 pipelines alive").arg(most)));
    QCOMPARE(p.Tries(device), tries + 1);
    QVERIFY(p.pictures > 0);

    // Once the open returned, the device is tried again.
    hanging.Release();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > tries + 1, 15000);
    QCOMPARE(p.Reports(device), size_t(1));
}

QTEST_MAIN(TestCaptureDevices)
#include "tst_capturedevices.moc"
