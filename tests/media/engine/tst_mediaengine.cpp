// The media engine against a local nginx: A publishes the test pattern, B
// plays it; login reasons, token expiry and renewal, reconnects, teardown.

#include "media/engine/mediapipeline.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "media/engine/enginetestutil.h"
#include "media/engine/hangingdevice.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

namespace {

struct Side {
    std::unique_ptr<ZegoMediaEngine> engine;
    std::shared_ptr<EngineRecorder> recorder = std::make_shared<EngineRecorder>();
    QList<TestPatternCells> frames; // readable frames seen
    int frameCount = 0;
    int previewFrames = 0; // own pictures showing the test pattern
    int previewPictures = 0; // own pictures of any kind
    bool unreadable = false;

    void Create()
    {
        ZegoEngineProfile profile;
        profile.appID = kApp;
        engine.reset(new ZegoMediaEngine(profile, false));
        engine->SetEventHandler(recorder);
        engine->SetApiCalledHandler(recorder);
        engine->SetCustomRenderCallback([this](const std::string& id, const QImage& image) {
            if (id.empty()) {
                ++previewPictures;
                TestPatternCells cells;
                previewFrames += ReadTestPatternCells(image, &cells) ? 1 : 0;
                return;
            }
            ++frameCount;
            TestPatternCells cells;
            if (ReadTestPatternCells(image, &cells))
                frames << cells;
            else
                unreadable = true;
        });
        engine->StartSpectrumMonitor(100);
    }
    void Login(uint32_t user, qint64 lifetime = 3600)
    {
        ZegoRoomConfig config;
        config.token = TestToken(kApp, user, lifetime);
        QCOMPARE(engine->LoginRoom(kRoom, ZegoUser{std::to_string(user), "user"}, config), 0);
    }
};

// A and B created and logged in, A publishing kStream to `url` (with
// `query`); false when A's publish did not start.
bool PublishFromA(Side& a, Side& b, const std::string& url, const std::string& query = {})
{
    a.Create();
    b.Create();
    a.Login(kUserA);
    b.Login(kUserB);
    a.engine->EnablePublishDirectToCdn(true, url + query);
    return a.engine->StartPublishing(kStream) == 0
        && QTest::qWaitFor([&a] { return a.recorder->LastState(a.recorder->publishes) == 2; }, 10000);
}

} // namespace

class TestMediaEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loginReasons_data();
    void loginReasons();
    void tokenWarningRenewalAndExpiry();
    void publishPlayMuteRestartUninit();
    void publishWithoutAddress();
    void cameraThatCannotOpen();
    void microphoneThatFails_data();
    void microphoneThatFails();
    void microphoneThatFailsSecondsIntoEachRun();
    void deviceThatHangsInItsOpen_data();
    void deviceThatHangsInItsOpen();
    void speakerThatHangsInItsOpen_data();
    void speakerThatHangsInItsOpen();

private:
    RtmpServer server_;
};

void TestMediaEngine::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
}

void TestMediaEngine::loginReasons_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("serverAhead"); // seconds the server's clock is ahead of this one's, when told
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("code");
    QTest::newRow("valid") << QString::fromStdString(TestToken(kApp, kUserA, 600)) << 0 << 1 << 0;
    QTest::newRow("malformed") << "v1.4242.52" << 0 << 2 << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    QTest::newRow("foreign app") << QString::fromStdString(TestToken(kApp + 1, kUserA, 600)) << 0 << 2
                                 << int(ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH);
    QTest::newRow("foreign user") << QString::fromStdString(TestToken(kApp, kUserB, 600)) << 0 << 2
                                  << int(ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH);
    QTest::newRow("expired") << QString::fromStdString(TestToken(kApp, kUserA, -1)) << 0 << 2
                             << int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
    // Expiry is judged by the server's clock, not this one's.
    QTest::newRow("this clock two hours ahead") << QString::fromStdString(TestToken(kApp, kUserA, -3600)) << -7200
                                                << 1 << 0;
    QTest::newRow("this clock two hours behind") << QString::fromStdString(TestToken(kApp, kUserA, 3600)) << 7200
                                                 << 2 << int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
}

void TestMediaEngine::loginReasons()
{
    QFETCH(QString, token);
    QFETCH(int, serverAhead);
    QFETCH(int, reason);
    QFETCH(int, code);
    Side a;
    a.Create();
    if (serverAhead != 0)
        a.engine->SetServerTime(QDateTime::currentSecsSinceEpoch() + serverAhead);
    ZegoRoomConfig config;
    config.token = token.toStdString();
    QCOMPARE(a.engine->LoginRoom(kRoom, ZegoUser{"52", "a"}, config), 0);
    QCOMPARE(a.recorder->calls, 0); // never inside the call
    QTRY_COMPARE(a.recorder->rooms.size(), size_t(2));
    QCOMPARE(a.recorder->rooms[0].reason, 0);
    QCOMPARE(a.recorder->rooms[1].reason, reason);
    QCOMPARE(a.recorder->rooms[1].code, code);
    a.engine->LogoutRoom(kRoom);
    QTRY_COMPARE(a.recorder->rooms.back().reason, 7);
}

void TestMediaEngine::tokenWarningRenewalAndExpiry()
{
    Side a;
    a.Create();
    a.Login(kUserA, ZegoMediaEngine::kTokenWarnSeconds + 2);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->expiring.size(), size_t(1), 10000);
    QCOMPARE(a.recorder->expiring[0].first, kRoom);
    QVERIFY(a.recorder->expiring[0].second <= ZegoMediaEngine::kTokenWarnSeconds);

    // A foreign token is refused and changes nothing; a good one is confirmed.
    a.engine->RenewToken(kRoom, TestToken(kApp, kUserB, 600));
    a.engine->RenewToken(kRoom, TestToken(kApp, kUserA, 3));
    a.engine->RenewToken("999", TestToken(kApp, kUserA, 600));
    QTRY_COMPARE(a.recorder->apiResults.size(), size_t(3));
    QCOMPARE(a.recorder->apiResults[0],
             std::make_tuple(int(ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH), std::string("renewToken"),
                             std::string("roomID=1001")));
    QCOMPARE(a.recorder->apiResults[1], std::make_tuple(0, std::string("renewToken"), std::string("roomID=1001")));
    QCOMPARE(std::get<0>(a.recorder->apiResults[2]), int(ZEGO_ERROR_CODE_ROOM_NOT_LOGGED_IN));

    // The renewed 3 s token runs out: the room ends with reason 6.
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(6), 10000);
    QCOMPARE(a.recorder->rooms.back().code, int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED));
    QVERIFY(!a.engine->IsLoggedIn(kRoom));
}

void TestMediaEngine::publishPlayMuteRestartUninit()
{
    Side a, b;
    const std::string url = server_.BaseUrl().toStdString() + kStream;
    QVERIFY(PublishFromA(a, b, url, "?hwSecret=s&hwTime=t"));
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 30000);

    // B's frames carry A's user id and a changing capture time.
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() >= 10, 10000);
    QCOMPARE(b.frames.back().userId, kUserA);
    QVERIFY(b.frames.first().captureMs != b.frames.back().captureMs);

    // The tone reaches B; muted at A, B's spectrum falls to 0.
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->remoteSpectrumPeak > 0, 5000);
    a.engine->MuteMicrophone(true);
    QTest::qWait(2000); // what was on its way before the mute plays out
    b.recorder->remoteSpectrumPeak = 0;
    const int before = b.recorder->calls;
    QTest::qWait(2000);
    QVERIFY(b.recorder->calls > before); // spectra kept coming
    QCOMPARE(b.recorder->remoteSpectrumPeak, 0.0f);

    // The media server goes away for a while: both rooms reconnect (3, then 4 once it is back) and frames flow again.
    const quint16 port = server_.Port();
    server_.Stop();
    // Down until both rooms have seen it, however slow the machine.
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(3), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(3), 20000);
    QString error;
    QVERIFY2(server_.Start(port, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->HasRoomReason(4), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(b.recorder->HasRoomReason(4), 20000);
    // Back with the server: the streams follow it.
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    const int frames = b.frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() > frames + 5, 10000);
    QCOMPARE(b.frames.back().userId, kUserA);

    // A stops and publishes again: B, whose room still has A on the
    // microphone, kept the stream and shows A again; only the room ends it.
    a.engine->StopPublishing();
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 0, 5000);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    const int shown = b.frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() > shown + 5, 15000);
    QVERIFY(b.recorder->deleted.empty());

    // Uninit frees every pipeline; nothing is called afterwards.
    a.engine->StartPreview();
    QVERIFY(a.engine->PipelineCount() > 0);
    a.engine->Uninit();
    b.engine->Uninit();
    QCOMPARE(a.engine->PipelineCount(), 0);
    QCOMPARE(MediaPipeline::LiveCount(), 0);
    const int callsA = a.recorder->calls, callsB = b.recorder->calls;
    QTest::qWait(500);
    QCOMPARE(a.recorder->calls, callsA);
    QCOMPARE(b.recorder->calls, callsB);
}

void TestMediaEngine::publishWithoutAddress()
{
    // Without an address the publish is refused at once. (A server that is
    // down makes the publish wait for it, see the outage tests.)
    Side a;
    a.Create();
    a.Login(kUserA);
    a.engine->EnablePublishDirectToCdn(false, std::string());
    QCOMPARE(a.engine->StartPublishing(kStream), int(ZEGO_ERROR_CODE_PUBLISHER_URL_INVALID));
    QTRY_COMPARE(a.recorder->LastState(a.recorder->publishes), 0);
    QCOMPARE(a.recorder->publishes.back().code, int(ZEGO_ERROR_CODE_PUBLISHER_URL_INVALID));
    QCOMPARE(a.engine->PipelineCount(), 0);
}

// The chosen camera does not open: the device error is reported and the test
// pattern stands in, in the preview and in a publish.
void TestMediaEngine::cameraThatCannotOpen()
{
    Side a, b;
    a.Create();
    b.Create();
    a.Login(kUserA);
    b.Login(kUserB);
    a.engine->AddDeviceForTest(MediaDeviceKind::Camera, ZegoDeviceInfo{"device:broken", "Broken camera", ""},
                               "v4l2src device=/nonexistent/video99");
    a.engine->UseVideoDevice("device:broken");
    a.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->deviceErrors.size(), size_t(1), 10000);
    QCOMPARE(a.recorder->deviceErrors[0],
             std::make_tuple(int(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED), int(ZEGO_DEVICE_TYPE_CAMERA),
                             std::string("device:broken")));
    QTRY_VERIFY_WITH_TIMEOUT(a.previewFrames > 5, 10000);
    const std::string url = server_.BaseUrl().toStdString() + kStream;
    a.engine->EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 15000);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() >= 5, 30000);
    QCOMPARE(b.frames.back().userId, kUserA);
    QCOMPARE(a.recorder->deviceErrors.size(), size_t(1)); // said once
    a.engine->Uninit();
    b.engine->Uninit();
}

void TestMediaEngine::microphoneThatFails_data()
{
    QTest::addColumn<QString>("camera"); // a GStreamer description, empty: the test pattern
    QTest::addColumn<bool>("keptFailing"); // else gone (does not open) until it is plugged back in
    QTest::newRow("test pattern") << QString() << false;
    QTest::newRow("camera device") << "videotestsrc is-live=true pattern=smpte" << false;
    // It opens, and fails again each time its sound flows.
    QTest::newRow("camera device, microphone kept failing") << "videotestsrc is-live=true pattern=smpte" << true;
}

// The microphone fails while A publishes (a headset pulled out): it alone is
// said to have failed and falls back on silence, the camera's pictures go on
// reaching B, and once the microphone works again its sound is back. One that
// opens but keeps failing once its sound flows is said once, and trying it
// again never interrupts the camera.
void TestMediaEngine::microphoneThatFails()
{
    QFETCH(QString, camera);
    QFETCH(bool, keptFailing);
    Side a, b;
    a.Create();
    b.Create();
    a.Login(kUserA);
    b.Login(kUserB);
    // Tried again sooner than in use, so that several tries fit in the test.
    ZegoMediaEngine::DeviceTimings timings;
    timings.retryMs = 500;
    a.engine->SetDeviceTimingsForTest(timings);
    a.engine->StartSoundLevelMonitor(100);
    if (!camera.isEmpty()) {
        a.engine->AddDeviceForTest(MediaDeviceKind::Camera, ZegoDeviceInfo{"device:camera", "Camera", ""},
                                   camera.toStdString());
        a.engine->UseVideoDevice("device:camera");
    }
    const ZegoDeviceInfo headset{"device:headset", "Headset", ""};
    const std::string tone = "audiotestsrc is-live=true wave=sine volume=0.5";
    a.engine->AddDeviceForTest(MediaDeviceKind::Microphone, headset, tone + " ! identity error-after=40");
    a.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, headset.deviceID);
    a.engine->StartPreview();
    // Gone from now on: the capture running holds the one that fails soon.
    if (!keptFailing)
        a.engine->AddDeviceForTest(MediaDeviceKind::Microphone, headset, "filesrc location=/nonexistent/headset");
    const std::string url = server_.BaseUrl().toStdString() + kStream;
    a.engine->EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);

    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->deviceErrors.size(), size_t(1), 15000);
    QCOMPARE(a.recorder->deviceErrors[0],
             std::make_tuple(int(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED), int(ZEGO_DEVICE_TYPE_MICROPHONE),
                             headset.deviceID));
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->capturedLevel, 0.0f, 10000);
    // B goes on seeing A's camera.
    const uint32_t failedAt = NowMs();
    const int seen = b.frameCount, own = a.previewPictures;
    // The preview's pictures come on their own pace: each side is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(b.frameCount >= seen + 20 && a.previewPictures >= own + 20, 30000);
    if (camera.isEmpty())
        QVERIFY(!b.frames.isEmpty() && b.frames.back().userId == kUserA
                && int32_t(b.frames.back().captureMs - failedAt) >= 0);
    else
        QCOMPARE(a.previewFrames, 0); // the camera's own pictures, never the test pattern

    if (keptFailing) {
        // Tried again several times, its wait growing: said once, and the
        // capture the camera's pictures come from is never rebuilt for it.
        const unsigned builds = a.engine->CaptureBuilds();
        const int tries = a.engine->DeviceTries();
        const int pictures = b.frameCount, shown = a.previewPictures;
        QTRY_VERIFY_WITH_TIMEOUT(a.engine->DeviceTries() >= tries + 3, 60000);
        QCOMPARE(a.recorder->deviceErrors.size(), size_t(1));
        QCOMPARE(a.engine->CaptureBuilds(), builds);
        QTRY_VERIFY_WITH_TIMEOUT(b.frameCount >= pictures + 20 && a.previewPictures >= shown + 20, 30000);
        QCOMPARE(a.recorder->capturedLevel, 0.0f); // still silence
    }

    // Plugged back in: its sound returns, with nothing more said.
    a.engine->AddDeviceForTest(MediaDeviceKind::Microphone, headset, tone);
    QTRY_VERIFY_WITH_TIMEOUT(a.recorder->capturedLevel > 20, 60000);
    QCOMPARE(a.recorder->deviceErrors.size(), size_t(1));
    const int later = b.frameCount;
    QTRY_VERIFY_WITH_TIMEOUT(b.frameCount >= later + 10, 30000);
    if (keptFailing) {
        // Having worked, it is said again when it fails again: here after
        // about 4.6 s of sound, past what counts as having worked (shortened
        // to 3 s here), in a capture built anew (the camera switched off and on).
        timings.workedMs = 3000;
        a.engine->SetDeviceTimingsForTest(timings);
        a.engine->AddDeviceForTest(MediaDeviceKind::Microphone, headset, tone + " ! identity error-after=200");
        a.engine->EnableCamera(false);
        a.engine->EnableCamera(true);
        QTRY_COMPARE_WITH_TIMEOUT(a.recorder->deviceErrors.size(), size_t(2), 30000);
        QCOMPARE(std::get<1>(a.recorder->deviceErrors[1]), int(ZEGO_DEVICE_TYPE_MICROPHONE));
    }
    a.engine->Uninit();
    b.engine->Uninit();
}

// A microphone that fails a few seconds into each run (here about 4 s, past
// the hold of its try, short of a run that counts as having worked) is said
// once, and each time it failed again it waits twice as long before it is
// taken back into the capture: the capture the camera's pictures come from is
// rebuilt ever more rarely.
void TestMediaEngine::microphoneThatFailsSecondsIntoEachRun()
{
    Side a;
    a.Create();
    ZegoMediaEngine::DeviceTimings timings;
    timings.retryMs = 500;
    // Capped for tries that fail; not for a device that held its try and failed again.
    timings.retryMaxMs = 1000;
    timings.holdMs = 250;
    a.engine->SetDeviceTimingsForTest(timings);
    a.engine->AddDeviceForTest(MediaDeviceKind::Camera, ZegoDeviceInfo{"device:camera", "Camera", ""},
                               "videotestsrc is-live=true pattern=smpte");
    a.engine->UseVideoDevice("device:camera");
    const ZegoDeviceInfo headset{"device:headset", "Headset", ""};
    a.engine->AddDeviceForTest(MediaDeviceKind::Microphone, headset,
                               "audiotestsrc is-live=true wave=sine ! identity error-after=200");
    a.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, headset.deviceID);

    // When each capture was built, by its number.
    QElapsedTimer clock;
    clock.start();
    std::map<unsigned, qint64> builtAt;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        builtAt.emplace(a.engine->CaptureBuilds(), clock.elapsed());
    });
    poll.start(5);
    a.engine->StartPreview();
    const unsigned first = a.engine->CaptureBuilds(); // with the microphone
    // Then, three times: without it once it failed, with it once its try held.
    const unsigned last = first + 6;
    QTRY_VERIFY_WITH_TIMEOUT(a.engine->CaptureBuilds() >= last, 90000);
    // The wait can end on the last build before the poll saw it.
    builtAt.emplace(a.engine->CaptureBuilds(), clock.elapsed());
    QCOMPARE(a.engine->CaptureBuilds(), last);
    QCOMPARE(a.recorder->deviceErrors.size(), size_t(1));
    QCOMPARE(std::get<1>(a.recorder->deviceErrors[0]), int(ZEGO_DEVICE_TYPE_MICROPHONE));
    QString times;
    for (const auto& built : builtAt)
        times += QString(" %1@%2").arg(built.first).arg(built.second);
    for (unsigned n = 0; n < 3; ++n) {
        const unsigned without = first + 1 + 2 * n;
        QVERIFY2(builtAt.count(without) && builtAt.count(without + 1),
                 qPrintable(QString("from %1, built%2").arg(first).arg(times)));
        const qint64 away = builtAt[without + 1] - builtAt[without];
        QVERIFY2(away >= qint64(timings.retryMs) << n,
                 qPrintable(QString("failure %1: taken back after %2 ms").arg(n + 1).arg(away)));
    }
    a.engine->Uninit();
}

void TestMediaEngine::deviceThatHangsInItsOpen_data()
{
    QTest::addColumn<bool>("camera"); // else the microphone
    QTest::newRow("camera") << true;
    QTest::newRow("microphone") << false;
}

// A device whose open does not return: its tries are given up, it is switched
// away from and back, the camera toggled, the preview and a publish ended,
// and none of it waits for the open on this thread; the engine's shutdown
// waits a bounded while.
void TestMediaEngine::deviceThatHangsInItsOpen()
{
    QFETCH(bool, camera);
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    Side a;
    a.Create();
    a.Login(kUserA);
    ZegoMediaEngine::DeviceTimings timings;
    timings.retryMs = 200;
    timings.tryMaxMs = 500;
    timings.captureOpenMaxMs = timings.captureWaitMaxMs = timings.tryWaitMaxMs = 500;
    a.engine->SetDeviceTimingsForTest(timings);
    const MediaDeviceKind kind = camera ? MediaDeviceKind::Camera : MediaDeviceKind::Microphone;
    const ZegoDeviceInfo device{"device:hanging", "Hanging", ""};
    const auto use = [&](const std::string& id) {
        if (camera)
            a.engine->UseVideoDevice(id);
        else
            a.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, id);
    };
    // It fails at first, and hangs in its open from then on.
    a.engine->AddDeviceForTest(kind, device, "filesrc location=/nonexistent/device");
    use(device.deviceID);
    a.engine->StartPreview();
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->deviceErrors.size(), size_t(1), 10000);
    a.engine->AddDeviceForTest(kind, device, hanging.Description());

    // Its try is given up while the capture goes on, and it is not tried
    // again while that open hangs.
    hanging.ResetGap();
    const int tries = a.engine->DeviceTries();
    const int pictures = a.previewPictures;
    QTRY_VERIFY_WITH_TIMEOUT(a.engine->DeviceTries() > tries && a.previewPictures >= pictures + 10, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(a.engine->DeviceStateForTest(kind), CaptureDevices::State::Hanging, 10000);
    // Half the device's hang tells an open waited for here from one that is
    // not, also with a first publish loading its encoder on a loaded machine.
    QVERIFY2(hanging.MaxGapMs() < HangingDevice::kHeldMs / 2,
             qPrintable(QString("tries: held %1 ms").arg(hanging.MaxGapMs())));

    // Switched away from while its open hangs, and back: the capture leaves
    // it to that open and does not open it again.
    hanging.ResetGap();
    const int triesBefore = a.engine->DeviceTries();
    use(camera ? kSyntheticCameraId : kSyntheticMicrophoneId);
    use(device.deviceID);
    QCOMPARE(a.engine->DeviceStateForTest(kind), CaptureDevices::State::Hanging);
    QCOMPARE(a.engine->DeviceTries(), triesBefore);
    // The camera toggled, the preview and a publish ended while it waits.
    a.engine->EnableCamera(false);
    a.engine->EnableCamera(true);
    a.engine->StopPreview();
    QCOMPARE(a.engine->PipelineCount(), 0);
    a.engine->EnablePublishDirectToCdn(true, server_.BaseUrl().toStdString() + kStream);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!a.recorder->publishes.empty(), 10000);
    a.engine->StopPublishing();
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 0, 10000);
    QCOMPARE(a.engine->PipelineCount(), 0);
    QVERIFY2(hanging.MaxGapMs() < HangingDevice::kHeldMs / 2,
             qPrintable(QString("switch, toggle, stop: held %1 ms").arg(hanging.MaxGapMs())));

    // The shutdown waits for the open a bounded while, and says so.
    a.engine->StartPreview();
    QTest::ignoreMessage(QtWarningMsg,
                         "media engine: a camera or microphone is still opening; its pipeline is left to end later");
    QElapsedTimer shutdown;
    shutdown.start();
    a.engine->Uninit();
    QVERIFY2(shutdown.elapsed() < ZegoMediaEngine::kShutdownWaitMs + 3000,
             qPrintable(QString("shutdown took %1 ms").arg(shutdown.elapsed())));
    QCOMPARE(a.engine->PipelineCount(), 0);
    const int calls = a.recorder->calls;
    QVERIFY(MediaPipeline::LiveCount() > 0); // left to their opens

    hanging.Release();
    QTRY_COMPARE_WITH_TIMEOUT(MediaPipeline::LiveCount(), 0, 20000);
    QCOMPARE(a.recorder->calls, calls);
}

void TestMediaEngine::speakerThatHangsInItsOpen_data()
{
    QTest::addColumn<QString>("fault"); // "hangs" in its open, else the speaker element's description
    QTest::addColumn<bool>("restarted"); // the play stopped and started again during the open
    QTest::newRow("hanging") << "hangs" << false;
    QTest::newRow("hanging, play restarted") << "hangs" << true;
    QTest::newRow("failing") << "filesink location=/nonexistent/speaker" << false;
    QTest::newRow("failing while it plays") << "identity error-after=20 ! fakesink sync=true" << false;
}

// A speaker whose open does not return, or fails: the play shows its picture
// at once while the speaker opens on a thread of its own, also when the play
// is stopped and started again meanwhile, which opens the speaker no second
// time; at the speaker's limit (or at its failure) the play goes on without
// it and the speaker is said to have failed, once. A start whose thread
// cannot be made is retried. Once the speaker works again (its open released, or it is
// plugged back in), the play is heard through it again, nothing said.
void TestMediaEngine::speakerThatHangsInItsOpen()
{
    QFETCH(QString, fault);
    QFETCH(bool, restarted);
    const bool hangs = fault == "hangs";
    HangingDevice hanging;
    QVERIFY(hanging.Ok());
    Side a, b;
    const std::string url = server_.BaseUrl().toStdString() + kStream;
    QVERIFY(PublishFromA(a, b, url));
    const ZegoDeviceInfo speaker{"device:speaker", "Speaker", ""};
    b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker,
                               hangs ? hanging.SinkDescription() : fault.toStdString());
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker.deviceID);
    const auto speakerReports = [&b] {
        return std::count_if(b.recorder->deviceErrors.begin(), b.recorder->deviceErrors.end(),
                             [](const auto& e) { return std::get<1>(e) == int(ZEGO_DEVICE_TYPE_SPEAKER); });
    };

    hanging.ResetGap();
    const int before = MediaPipeline::LiveCount();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
    if (restarted) {
        QTest::qWait(500);
        b.engine->StopPlaying(kStream);
        MediaPipeline::FailNextStartThreadForTest();
        QCOMPARE(b.engine->StartPlaying(kStream, url, kRoom), 0);
        QTest::qWait(500);
        qInfo("two play starts with the speaker hanging held this thread %lld ms at the most", hanging.MaxGapMs());
        QVERIFY2(hanging.MaxGapMs() < HangingDevice::kHeldMs / 2,
                 qPrintable(QString("play start: held %1 ms").arg(hanging.MaxGapMs())));
        // The play, and the first start left to the speaker's open.
        QVERIFY2(MediaPipeline::LiveCount() <= before + 2,
                 qPrintable(QString("%1 pipelines, %2 before").arg(MediaPipeline::LiveCount()).arg(before)));
    }

    // The picture never waits for the speaker's open: it shows while the
    // open still hangs, before the speaker's limit judged it.
    QTRY_VERIFY_WITH_TIMEOUT(!b.frames.isEmpty(), 30000);
    qInfo("first picture %lld ms after the first start", clock.elapsed());
    if (hangs)
        QCOMPARE(speakerReports(), 0L);
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() >= 10, 30000);
    qInfo("pictures %lld ms after the first start", clock.elapsed());
    QCOMPARE(b.frames.back().userId, kUserA);
    QTRY_COMPARE_WITH_TIMEOUT(speakerReports(), 1L, 15000);
    QCOMPARE(std::get<2>(b.recorder->deviceErrors.back()), speaker.deviceID);

    hanging.Release();
    if (!hangs)
        b.engine->AddDeviceForTest(MediaDeviceKind::Speaker, speaker, "fakesink sync=true");
    clock.restart();
    QTRY_COMPARE_WITH_TIMEOUT(b.recorder->LastState(b.recorder->plays), 2, 30000);
    const int seen = b.frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() >= seen + 10, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.engine->PlaysHeardForTest(), 1, 30000);
    qInfo("heard again %lld ms after the speaker works", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(b.frames.size() >= seen + 20, 10000);
    QCOMPARE(b.recorder->LastState(b.recorder->plays), 2);
    QCOMPARE(speakerReports(), 1L);
}

QTEST_MAIN(TestMediaEngine)
#include "tst_mediaengine.moc"
