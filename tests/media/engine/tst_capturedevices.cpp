// The capture's camera and microphone through the engine's preview: a device
// that fails at its open, one that fails a few seconds into each run, one
// switched during a long wait, and one whose open hangs in the capture's
// start or in its tries. Waits are shortened, the figures are kept apart.

#include "media/engine/enginetestutil.h"
#include "media/engine/hangingdevice.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/zegomediaengine.h"

#include <QtTest>

#include <gst/base/gstbasesrc.h>

#include <condition_variable>
#include <mutex>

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
    // failed again after its try held stays far longer. The limits of the
    // capture's start and of a gap in a device's data stay as in use.
    void Shorten(int retryMs, int retryMaxMs, int tryMaxMs)
    {
        timings.retryMs = retryMs;
        timings.retryMaxMs = retryMaxMs;
        timings.longWaitMaxMs = 60000;
        timings.holdMs = 250;
        timings.tryMaxMs = tryMaxMs;
        engine->SetDeviceTimingsForTest(timings);
    }
    ZegoMediaEngine::DeviceTimings timings;
    // Pictures of a camera, not the test pattern.
    int CameraPictures() const { return pictures - patterns; }
    // What of the device's own data reached the preview so far: its
    // pictures, or its sound's levels (ten a second).
    int Delivered(MediaDeviceKind kind) const
    {
        return kind == MediaDeviceKind::Camera ? CameraPictures() : recorder->loudLevels;
    }
    // Whether the device's own data reaches the preview: ten pictures, or a
    // second of sound, more than `since` (what Delivered said earlier).
    bool Flows(MediaDeviceKind kind, int since = 0) const { return Delivered(kind) >= since + 10; }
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
    // Failures said of the device `id`.
    size_t ReportsOf(const std::string& id) const
    {
        return size_t(std::count_if(recorder->deviceErrors.begin(), recorder->deviceErrors.end(),
                                    [&id](const auto& e) { return std::get<2>(e) == id; }));
    }
    size_t Reports(MediaDeviceKind kind) const
    {
        const int type = kind == MediaDeviceKind::Camera ? ZEGO_DEVICE_TYPE_CAMERA : ZEGO_DEVICE_TYPE_MICROPHONE;
        return size_t(std::count_if(recorder->deviceErrors.begin(), recorder->deviceErrors.end(),
                                    [type](const auto& e) { return std::get<1>(e) == type; }));
    }
};

// The longest time a device delivered nothing to the preview, looked at every
// 20 ms from the watch's start.
class GapWatch {
public:
    GapWatch(const Preview& p, MediaDeviceKind kind)
    {
        look_.setInterval(20);
        QObject::connect(&look_, &QTimer::timeout, [this, &p, kind] {
            const int delivered = p.Delivered(kind);
            if (delivered == last_ && since_.isValid()) {
                longest_ = std::max(longest_, since_.elapsed());
                return;
            }
            last_ = delivered;
            since_.start();
        });
        look_.start();
    }
    qint64 LongestMs() const { return longest_; }

private:
    QTimer look_;
    QElapsedTimer since_;
    int last_ = -1;
    qint64 longest_ = 0;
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

const char* Name(MediaDeviceKind kind)
{
    return kind == MediaDeviceKind::Camera ? "camera" : "microphone";
}

// Registers `name`, a subclass of the source `factory` (GStreamer type
// `parentType`) as the type `typeName`, whose class `classInit` sets up.
bool RegisterSource(const char* factory, const char* parentType, const char* typeName, const char* name,
                    GClassInitFunc classInit)
{
    if (!EnsureGStreamer())
        return false;
    if (g_type_from_name(typeName))
        return true;
    if (GstElement* loads = gst_element_factory_make(factory, nullptr))
        gst_object_unref(loads);
    const GType parent = g_type_from_name(parentType);
    if (!parent)
        return false;
    GTypeQuery query;
    g_type_query(parent, &query);
    GTypeInfo info{};
    info.class_size = guint16(query.class_size);
    info.instance_size = guint16(query.instance_size);
    info.class_init = classInit;
    const GType type = g_type_register_static(parent, typeName, &info, GTypeFlags(0));
    return gst_element_register(nullptr, name, GST_RANK_NONE, type);
}

// The test tone as a microphone whose close takes a while and that reports
// busy at its open for a moment after each close ended, as some do.
namespace busy {

std::atomic<gint64> busyUs{150000};
std::atomic<gulong> closeUs{400000};
std::atomic<bool> closing{false}; // a close under way
std::atomic<bool> held{false};    // closes do not end while set
std::atomic<gint64> lastStop{0};
gboolean (*parentStart)(GstBaseSrc*) = nullptr;
gboolean (*parentStop)(GstBaseSrc*) = nullptr;

gboolean Start(GstBaseSrc* src)
{
    if (g_get_monotonic_time() - lastStop.load() < busyUs.load()) {
        GST_ELEMENT_ERROR(src, RESOURCE, BUSY, ("busy"), (nullptr));
        return FALSE;
    }
    return parentStart ? parentStart(src) : TRUE;
}

gboolean Stop(GstBaseSrc* src)
{
    closing = true;
    g_usleep(closeUs.load());
    while (held.load())
        g_usleep(10000);
    const gboolean stopped = parentStop ? parentStop(src) : TRUE;
    lastStop = g_get_monotonic_time();
    closing = false;
    return stopped;
}

// "busytestsrc": audiotestsrc with the two above; closes take `close` µs, and
// opens fail for `busy` µs after a close ended.
bool Register(gulong close, gint64 busy)
{
    closeUs = close;
    busyUs = busy;
    return RegisterSource("audiotestsrc", "GstAudioTestSrc", "OstraBusyTestSrc", "busytestsrc",
                          [](gpointer klass, gpointer) {
                              GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
                              parentStart = base->start;
                              parentStop = base->stop;
                              base->start = Start;
                              base->stop = Stop;
                          });
}

} // namespace busy

// The test tone and the test picture as a microphone and a camera whose
// open returns only once the test let it, and that note an open made while
// another is held: a real device is opened once at a time.
namespace slowopen {

std::mutex mutex;
std::condition_variable let;
bool opens = false;          // opens return
std::atomic<int> held{0};    // opens under way or done, not yet closed
std::atomic<bool> twice{false};
gboolean (*parentStart[2])(GstBaseSrc*) = {};
gboolean (*parentStop[2])(GstBaseSrc*) = {};

template <int Kind>
gboolean Start(GstBaseSrc* src)
{
    if (held.fetch_add(1) > 0)
        twice = true;
    {
        std::unique_lock<std::mutex> lock(mutex);
        let.wait(lock, [] { return opens; });
    }
    return parentStart[Kind] ? parentStart[Kind](src) : TRUE;
}

template <int Kind>
gboolean Stop(GstBaseSrc* src)
{
    --held;
    return parentStop[Kind] ? parentStop[Kind](src) : TRUE;
}

template <int Kind>
void ClassInit(gpointer klass, gpointer)
{
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    parentStart[Kind] = base->start;
    parentStop[Kind] = base->stop;
    base->start = Start<Kind>;
    base->stop = Stop<Kind>;
}

void Let(bool open)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        opens = open;
    }
    let.notify_all();
}

// "slowtestsrc" and "slowvideotestsrc", their opens held from now on.
bool Register()
{
    Let(false);
    held = 0;
    twice = false;
    return RegisterSource("audiotestsrc", "GstAudioTestSrc", "OstraSlowTestSrc", "slowtestsrc", ClassInit<0>)
           && RegisterSource("videotestsrc", "GstVideoTestSrc", "OstraSlowVideoTestSrc", "slowvideotestsrc",
                             ClassInit<1>);
}

// Lets the opens return, also when a test ends early.
struct Opener {
    ~Opener() { Let(true); }
};

} // namespace slowopen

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
    void anotherDeviceChosenWhileOneHangs_data() { AddKinds(); }
    void anotherDeviceChosenWhileOneHangs();
    void previewRestartedWhileADeviceOpensSlowly_data() { AddKinds(); }
    void previewRestartedWhileADeviceOpensSlowly();
    void silentDevice_data();
    void silentDevice();
    void busyForAMomentAfterAClose();
    void cameraSlowToItsFirstPicture();
    void microphoneSlowToClose();
    void disallowedMoveFailsTheRun();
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
    const int before = p.Delivered(device);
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
    QTRY_VERIFY_WITH_TIMEOUT(p.engine->DeviceInLongWaitForTest(device), 30000);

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
    QVERIFY2(p.recorder->deviceErrors.size() == 1,
             qPrintable(QString("said of device types %1 and %2")
                            .arg(std::get<1>(p.recorder->deviceErrors.front()))
                            .arg(std::get<1>(p.recorder->deviceErrors.back()))));
    QCOMPARE(std::get<2>(p.recorder->deviceErrors[0]), kDevice.deviceID);
    // Several of its waits pass while it still hangs: nothing more is said.
    QTest::qWait(3000);
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(1));
    QCOMPARE(p.Tries(device), 0);

    const int delivered = p.Delivered(Other(device));
    hanging.Release();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(Other(device), delivered), 15000);
}

// A device that hangs in its tries' opens: the given-up open is left to its
// start, and the device is not opened again before that returns.
void TestCaptureDevices::hangingOverSeveralTries()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    // Pipelines an earlier test left to a device's open may still end.
    const int earlier = MediaPipeline::LiveCount();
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
    const int pictures = p.pictures;
    count.start(20);
    QTest::qWait(5000);
    count.stop();
    QVERIFY2(most <= earlier + 2, qPrintable(QString("%1 pipelines alive, %2 before").arg(most).arg(earlier)));
    QCOMPARE(p.Tries(device), tries + 1);
    QVERIFY(p.pictures > pictures);

    // Once the open returned, the device is tried again.
    hanging.Release();
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) > tries + 1, 15000);
    QCOMPARE(p.Reports(device), size_t(1));
}

// While camera (or microphone) A hangs in its open, the user chooses B: B
// is opened as usual and flows, and nothing is said of it.
void TestCaptureDevices::anotherDeviceChosenWhileOneHangs()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    Preview p;
    p.Shorten(200, 500, 1000);
    p.Use(device, hanging.Description());
    p.engine->StartPreview();
    QTRY_COMPARE(p.engine->DeviceStateForTest(device), CaptureDevices::State::InCapture);
    QTest::qWait(300); // its open under way

    const ZegoDeviceInfo other{"device:other", "Other", ""};
    QElapsedTimer clock;
    clock.start();
    p.Use(device, device == MediaDeviceKind::Camera ? kPicture : kTone, other);
    // Its first picture, or its sound.
    QTRY_VERIFY_WITH_TIMEOUT(device == MediaDeviceKind::Camera ? p.CameraPictures() > 0 : p.Flows(device), 15000);
    qInfo("the other %s shows %lld ms after it was chosen", Name(device), clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(device), 15000);
    QCOMPARE(p.ReportsOf(other.deviceID), size_t(0));
}

// The preview is stopped and started again while its device is still in a
// slow open: the new capture waits for that open instead of opening the
// device a second time, and the device flows with nothing said.
void TestCaptureDevices::previewRestartedWhileADeviceOpensSlowly()
{
    QFETCH(int, kind);
    const auto device = MediaDeviceKind(kind);
    const bool camera = device == MediaDeviceKind::Camera;
    const slowopen::Opener opener;
    QVERIFY(slowopen::Register());
    Preview p;
    p.Shorten(200, 500, 1000);
    p.Use(device, camera ? std::string("slowvideotestsrc is-live=true pattern=smpte")
                         : std::string("slowtestsrc is-live=true wave=sine volume=0.5"));
    p.engine->StartPreview();
    QTRY_COMPARE(p.engine->DeviceStateForTest(device), CaptureDevices::State::InCapture);
    QTest::qWait(300);
    p.engine->StopPreview();
    p.engine->StartPreview();
    QTest::qWait(300);
    slowopen::Let(true);
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(device), 20000);
    QCOMPARE(p.Reports(device), size_t(0));
    QVERIFY2(!slowopen::twice, "opened a second time while its first open was held");
}

void TestCaptureDevices::silentDevice_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("silent"); // a device that opens and delivers nothing, or stops delivering
    QTest::newRow("camera sending nothing")
        << int(MediaDeviceKind::Camera) << "videotestsrc is-live=true ! valve drop=true";
    QTest::newRow("microphone sending nothing")
        << int(MediaDeviceKind::Microphone) << "audiotestsrc is-live=true ! valve drop=true";
    QTest::newRow("camera that stops")
        << int(MediaDeviceKind::Camera) << QString(kPicture) + " num-buffers=30";
    QTest::newRow("microphone that stops")
        << int(MediaDeviceKind::Microphone) << QString(kTone) + " num-buffers=30";
}

// A device that opens without an error but delivers nothing, or stops
// delivering later, is said once, with the limits in use, while the other
// device flows; its tries go on without saying more.
void TestCaptureDevices::silentDevice()
{
    QFETCH(int, kind);
    QFETCH(QString, silent);
    const auto device = MediaDeviceKind(kind);
    Preview p;
    p.Shorten(200, 500, 1000);
    p.Use(device, silent.toStdString());
    p.Use(Other(device), device == MediaDeviceKind::Camera ? kTone : kPicture,
          ZegoDeviceInfo{"device:other", "Other", ""});
    QElapsedTimer clock;
    clock.start();
    p.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(p.Reports(device), size_t(1), 30000);
    qInfo("said %lld ms after the preview's start", clock.elapsed());
    QCOMPARE(p.ReportsOf("device:other"), size_t(0));
    const int delivered = p.Delivered(Other(device));
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(Other(device), delivered), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(p.Tries(device) >= 2, 30000);
    QCOMPARE(p.Reports(device), size_t(1));
}

// A microphone busy for a moment after each close, which is slow: its try
// holds, and the capture that takes it back once the try's close ended and
// a short settle passed finds it free: back after that one try.
void TestCaptureDevices::busyForAMomentAfterAClose()
{
    QVERIFY(busy::Register(400000, 150000));
    Preview p;
    p.Shorten(100, 500, 10000);
    p.Use(MediaDeviceKind::Microphone, kAbsent);
    p.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(p.Reports(MediaDeviceKind::Microphone), size_t(1), 10000);
    QElapsedTimer clock;
    clock.start();
    const int tries = p.Tries(MediaDeviceKind::Microphone); // of the absent one
    p.engine->AddDeviceForTest(MediaDeviceKind::Microphone, kDevice, "busytestsrc is-live=true wave=sine volume=0.5");
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Microphone), 15000);
    qInfo("back %lld ms after it was plugged in", clock.elapsed());
    QCOMPARE(p.Tries(MediaDeviceKind::Microphone), tries + 1);
    QCOMPARE(p.Reports(MediaDeviceKind::Microphone), size_t(1));
}

// A camera that opens at once and sends its first picture only 5 s later,
// past the capture's start limit: it shows once it sends, with nothing said,
// and the microphone's sound goes on meanwhile.
void TestCaptureDevices::cameraSlowToItsFirstPicture()
{
    std::unique_ptr<SlowDevice> slow = SlowDevice::Camera(5000);
    QVERIFY(slow->Ok());
    slow->Open();
    Preview p;
    p.Shorten(200, 500, CaptureDevices::kTryMaxMs);
    p.Use(MediaDeviceKind::Camera, slow->Description(true));
    p.Use(MediaDeviceKind::Microphone, kTone, ZegoDeviceInfo{"device:other", "Other", ""});
    QElapsedTimer clock;
    clock.start();
    p.engine->StartPreview();
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Microphone), 15000);
    const GapWatch gaps(p, MediaDeviceKind::Microphone);
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Camera), 15000);
    qInfo("its pictures %lld ms after the start; the sound's longest gap meanwhile %lld ms", clock.elapsed(),
          gaps.LongestMs());
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(0));
    QVERIFY2(gaps.LongestMs() <= 1000, qPrintable(QString("no sound for %1 ms").arg(gaps.LongestMs())));
}

// A microphone whose close takes long (6 s, and on until the test lets it
// end): the capture built again meanwhile (the camera chosen anew) does not
// wait for that close, the camera's pictures flow while it is still under
// way, nothing is said, and the microphone is back once its close ended.
void TestCaptureDevices::microphoneSlowToClose()
{
    QVERIFY(busy::Register(6000000, 0));
    busy::held = true;
    Preview p;
    p.Shorten(200, 500, 10000);
    p.Use(MediaDeviceKind::Camera, kPicture);
    p.Use(MediaDeviceKind::Microphone, "busytestsrc is-live=true wave=sine volume=0.5",
          ZegoDeviceInfo{"device:other", "Other", ""});
    p.engine->StartPreview();
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Camera) && p.Flows(MediaDeviceKind::Microphone), 15000);
    const int pictures = p.Delivered(MediaDeviceKind::Camera);
    const int sound = p.Delivered(MediaDeviceKind::Microphone);
    QElapsedTimer clock;
    clock.start();
    p.Use(MediaDeviceKind::Camera, kPicture, ZegoDeviceInfo{"device:camera", "Second camera", ""});
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Camera, pictures), 15000);
    qInfo("the camera's pictures %lld ms after it was chosen", clock.elapsed());
    QVERIFY2(busy::closing, "the camera's pictures waited for the microphone's close");
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(0));
    busy::held = false;
    QTRY_VERIFY_WITH_TIMEOUT(p.Flows(MediaDeviceKind::Microphone, sound), 20000);
    qInfo("the microphone back %lld ms after the camera was chosen", clock.elapsed());
    QCOMPARE(p.recorder->deviceErrors.size(), size_t(0));
}

// A move the device's state table does not allow ends the run: made in a
// second run of this program, which must not pass.
void TestCaptureDevices::disallowedMoveFailsTheRun()
{
    if (qEnvironmentVariableIsSet("OSTRA_TEST_DISALLOWED_MOVE")) {
        MediaDevices list;
        list.Refresh(false);
        CaptureDevices::Owner owner;
        owner.post = [](std::function<void()>) {};
        owner.rebuild = [] {};
        owner.needed = [] { return false; };
        owner.capture = [] { return 0u; };
        owner.branch = [](MediaDeviceKind) { return std::string(); };
        owner.failed = [](MediaDeviceKind, const std::string&) {};
        CaptureDevices devices(list, owner);
        devices.Choose(MediaDeviceKind::Microphone, kDevice.deviceID);
        QCOMPARE(devices.StateOf(MediaDeviceKind::Microphone), CaptureDevices::State::Chosen);
        devices.MoveForTest(MediaDeviceKind::Microphone, CaptureDevices::State::Retaken); // not from Chosen
        return;
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTRA_TEST_DISALLOWED_MOVE", "1");
    env.insert("OSTRA_STRICT_STATES", "1");
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(), {"disallowedMoveFailsTheRun"});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray said = run.readAllStandardError() + run.readAllStandardOutput();
    QVERIFY2(run.exitStatus() == QProcess::CrashExit || run.exitCode() != 0, said.constData());
    QVERIFY2(said.contains("not one of the table's"), said.constData());
}

QTEST_MAIN(TestCaptureDevices)
#include "tst_capturedevices.moc"
