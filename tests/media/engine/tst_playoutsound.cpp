// Sound against its picture at the viewer, through a real sound server:
// PulseAudio on a socket of the test's own, a click into its microphone
// every second that A publishes beside the test pattern, B playing it
// through a relay that delays what the media server sends (calm, 0-150 ms
// per chunk, in bursts) into the sound server's speaker, whose monitor is
// recorded. Each click is heard within 40 ms (median) and 80 ms (95th
// percentile) of the picture B's engine hands to its view at that time.

#include "jitterrelay.h"
#include "media/engine/enginetestutil.h"
#include "media/engine/mediadevices.h"
#include "media/engine/soundqueue.h"
#include "media/engine/zegomediaengine.h"
#include "soundserver.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

#include <algorithm>

namespace {

using soundserver::SoundServer;

constexpr int kClickEveryMs = 1000;

template <typename T>
T Percentile(std::vector<T> values, int p)
{
    if (values.empty())
        return T();
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// The deviceID of the sound server's device named `name`.
std::string DeviceNamed(ZegoMediaEngine& engine, ZegoAudioDeviceType type, const char* name)
{
    for (const ZegoDeviceInfo& d : engine.AudioDevices(type))
        if (d.deviceName == name)
            return d.deviceID;
    return {};
}

} // namespace

class TestPlayoutSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void soundWithItsPicture_data();
    void soundWithItsPicture();
    void speakerHoldAsGranted();

private:
    RtmpServer server_;
    SoundServer pulse_;
};

void TestPlayoutSound::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    if (!SoundServer::Available())
        QSKIP("pulseaudio is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
    QVERIFY2(pulse_.Start(), qPrintable("pulseaudio did not start: " + pulse_.Output()));
    pulse_.StartClicks(kClickEveryMs);
}

void TestPlayoutSound::soundWithItsPicture_data()
{
    QTest::addColumn<int>("mode"); // JitterRelay::Mode
    QTest::newRow("a calm link") << int(JitterRelay::Mode::Calm);
    QTest::newRow("0-150 ms of jitter per chunk") << int(JitterRelay::Mode::PerChunk);
    QTest::newRow("0-150 ms of jitter in bursts") << int(JitterRelay::Mode::Bursts);
}

void TestPlayoutSound::soundWithItsPicture()
{
    QFETCH(int, mode);
    constexpr int kListenMs = 25000, kSettleMs = 2000;
    JitterRelay relay;
    QVERIFY(relay.Start(server_.Port()));
    relay.SetMode(JitterRelay::Mode(mode));
    PatternSide a(kApp, kUserA, kRoom, true), b(kApp, kUserB, kRoom, true);
    const std::string microphone =
        DeviceNamed(*a.engine, ZEGO_AUDIO_DEVICE_TYPE_INPUT, SoundServer::kMicrophoneName);
    const std::string speaker = DeviceNamed(*b.engine, ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, SoundServer::kSpeakerName);
    QVERIFY2(!microphone.empty() && !speaker.empty(), "the sound server's devices are not listed");
    a.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, microphone);
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker);
    // How old each picture B's engine hands over is, and when.
    std::vector<std::pair<qint64, int>> ages;
    b.engine->SetCustomRenderCallback([&ages](const std::string& id, const QImage& image) {
        TestPatternCells cells;
        if (!id.empty() && ReadTestPatternCells(image, &cells))
            ages.emplace_back(QDateTime::currentMSecsSinceEpoch(), int(NowMs() - cells.captureMs));
    });
    const QString base = server_.BaseUrl();
    a.engine->EnablePublishDirectToCdn(true, base.toStdString() + kStream);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
    QString through = base;
    through.replace(QStringLiteral(":%1/").arg(server_.Port()), QStringLiteral(":%1/").arg(relay.Port()));
    QCOMPARE(b.engine->StartPlaying(kStream, through.toStdString() + kStream, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!ages.empty(), 15000);
    QTest::qWait(5000); // its speaker opened, and the play settled into its delay

    QProcess rec;
    pulse_.StartRecording(rec);
    soundserver::ClickTimer timer;
    QElapsedTimer clock;
    clock.start();
    ages.clear();
    int delayMost = 0;
    while (clock.elapsed() < kListenMs && rec.state() != QProcess::NotRunning) {
        QTest::qWait(20); // B's pictures come through the event loop
        timer.Read(rec.readAll(), QDateTime::currentMSecsSinceEpoch(), clock.elapsed() >= kSettleMs);
        delayMost = std::max(delayMost, b.engine->PlayoutDelayMsForTest(kStream));
    }
    rec.kill();
    rec.waitForFinished(3000);

    // Each click heard: from its making to its hearing, less the age of the
    // pictures handed over within 100 ms of it.
    const std::vector<qint64> made = pulse_.ClickTimes();
    std::vector<qint64> behind, offBy, micToSpeaker;
    std::vector<int> pictureAges;
    for (qint64 at : timer.Clicks()) {
        const auto after = std::upper_bound(made.begin(), made.end(), at);
        if (after == made.begin() || at - *std::prev(after) >= kClickEveryMs)
            continue;
        std::vector<int> near;
        for (const auto& [when, age] : ages)
            if (std::abs(when - at) <= 100)
                near.push_back(age);
        if (near.empty())
            continue;
        const qint64 heardAfter = at - *std::prev(after);
        const int age = Percentile(near, 50);
        behind.push_back(heardAfter - age);
        offBy.push_back(std::abs(heardAfter - age));
        micToSpeaker.push_back(heardAfter);
        pictureAges.push_back(age);
    }
    const QString said =
        QStringLiteral("%1 clicks: sound behind its picture median %2 ms, either way median %3 p95 %4 ms; "
                       "microphone to speaker median %5 ms, picture at its hand-over %6 ms old; delay at most %7 ms")
            .arg(behind.size())
            .arg(Percentile(behind, 50))
            .arg(Percentile(offBy, 50))
            .arg(Percentile(offBy, 95))
            .arg(Percentile(micToSpeaker, 50))
            .arg(Percentile(pictureAges, 50))
            .arg(delayMost);
    qInfo("%s", qPrintable(said));
    QVERIFY2(behind.size() >= size_t(kListenMs / kClickEveryMs) / 2, qPrintable(said));
    QVERIFY2(Percentile(offBy, 50) <= 40, qPrintable(said));
    QVERIFY2(Percentile(offBy, 95) <= 80, qPrintable(said));
}

// The sound server's speaker as the engine makes it, playing: the hold said
// for it is what the server keeps of its sound, which can be less than the
// buffer asked for (the server gives part of that to its own latency). Taken
// for the buffer asked, the play kept that much less before it and ran the
// speaker dry whenever a chunk came close to its delay. What the server
// keeps covers the play's thread held back 50 ms by a busy machine (40 ms
// kept: a break at most such holds).
void TestPlayoutSound::speakerHoldAsGranted()
{
    MediaDevices devices;
    devices.Refresh(true);
    std::string speaker;
    for (const ZegoDeviceInfo& d : devices.List(MediaDeviceKind::Speaker))
        if (d.deviceName == SoundServer::kSpeakerName)
            speaker = d.deviceID;
    QVERIFY2(!speaker.empty(), "the sound server's speaker is not listed");
    GstElement* device = devices.CreateElement(MediaDeviceKind::Speaker, speaker);
    QVERIFY(device);
    g_object_set(device, "sync", FALSE, "async", FALSE, nullptr); // as a play's speaker plays
    GstElement* pipe = gst_parse_launch("audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 ! queue name=q",
                                        nullptr);
    QVERIFY(pipe);
    gst_object_ref(device);
    gst_bin_add(GST_BIN(pipe), device);
    GstElement* queue = gst_bin_get_by_name(GST_BIN(pipe), "q");
    QVERIFY(gst_element_link(queue, device));
    gst_object_unref(queue);
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    // What the server holds of it over a second once it plays on (its
    // start can hand over more at once), the middle of the looks: the
    // stream is kept full, less what the server took since the last fill.
    QTRY_VERIFY_WITH_TIMEOUT(!pulse_.PlayedBufferUs().empty(), 10000);
    QTest::qWait(1000);
    std::vector<qint64> looks;
    for (int look = 0; look < 20; ++look) {
        QTest::qWait(50);
        for (qint64 us : pulse_.PlayedBufferUs())
            looks.push_back(us);
    }
    const qint64 held = Percentile(looks, 50);
    const gint64 hold = SpeakerHoldUs(device);
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(pipe);
    gst_object_unref(device);
    const QString said = QStringLiteral("hold said %1 µs, the server held %2 µs (median)").arg(hold).arg(held);
    qInfo("%s", qPrintable(said));
    QVERIFY2(held > 0, qPrintable(said));
    QVERIFY2(std::abs(hold - held) <= 10000, qPrintable(said));
    QVERIFY2(held >= 55000, qPrintable(said));
}

QTEST_MAIN(TestPlayoutSound)
#include "tst_playoutsound.moc"
