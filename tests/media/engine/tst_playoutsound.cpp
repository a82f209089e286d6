// Sound against its picture at the viewer, through a real sound server:
// PulseAudio on a socket of the test's own, a click into its microphone
// every second that A publishes beside the test pattern, B playing it
// through a relay that delays what the media server sends (calm, 0-150 ms
// per chunk, in bursts) into the sound server's speaker, whose monitor is
// recorded. Each click is heard within 40 ms (median) and 80 ms (95th
// percentile) of the picture B's engine hands to its view at that time.
// After a spell of jitter the delay, and the sound with it, comes back to
// its calm figure.

#include "jitterrelay.h"
#include "media/engine/enginetestutil.h"
#include "media/engine/mediadevices.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/soundqueue.h"
#include "media/engine/zegomediaengine.h"
#include "soundserver.h"
#include "platform/soundthread.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using soundserver::SoundServer;

constexpr int kClickEveryMs = 1000;
// The recording's first reads are left out: its start is measured past them.
constexpr int kSettleMs = 2000;

template <typename T>
T Percentile(std::vector<T> values, int p)
{
    if (values.empty())
        return T();
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// The values of `timed` (time, value) timed within [from, to).
template <typename T>
std::vector<T> Within(const std::vector<std::pair<qint64, T>>& timed, qint64 from, qint64 to)
{
    std::vector<T> in;
    for (const auto& [at, value] : timed)
        if (at >= from && at < to)
            in.push_back(value);
    return in;
}

// How long after `from` the values of `timed` came within `near` of `calm`
// to stay there for `hold` ms (till `end`, when timing stops); -1 if they
// never did. A hiccup after that is an event of its own, not a slow return.
template <typename T>
qint64 BackToStay(const std::vector<std::pair<qint64, T>>& timed, qint64 from, qint64 end, qint64 calm, int near,
                  qint64 hold)
{
    qint64 inFrom = -1;
    for (const auto& [at, value] : timed) {
        if (at < from)
            continue;
        if (std::abs(qint64(value) - calm) <= near) {
            if (inFrom < 0)
                inFrom = at;
        } else {
            if (inFrom >= 0 && at - inFrom >= hold)
                return inFrom - from;
            inFrom = -1;
        }
    }
    return inFrom >= 0 && end - inFrom >= hold ? inFrom - from : -1;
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
    void delayComesBackAfterJitter();
    void speakerHoldAsGranted();
    void soundThreadsRunAhead();

private:
    // A publishing its pattern and the clicks, B playing it through the relay.
    struct Play {
        JitterRelay relay;
        PatternSide a{kApp, kUserA, kRoom, true}, b{kApp, kUserB, kRoom, true};
        std::vector<std::pair<qint64, int>> ages; // when B handed each picture to its view, and its age
        soundserver::ClickTimer timer;            // B's speaker
    };
    // A click made, and heard at B's speaker.
    struct Click {
        qint64 made, heard;
    };
    void StartPlay(Play& play, JitterRelay::Mode mode);
    // Records B's speaker for `forMs`, calling `each` every 20 ms with the time recorded.
    void Listen(Play& play, qint64 forMs, const std::function<void(qint64)>& each);
    std::vector<Click> Clicks(const Play& play);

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

void TestPlayoutSound::StartPlay(Play& play, JitterRelay::Mode mode)
{
    QVERIFY(play.relay.Start(server_.Port()));
    play.relay.SetMode(mode);
    PatternSide &a = play.a, &b = play.b;
    const std::string microphone =
        DeviceNamed(*a.engine, ZEGO_AUDIO_DEVICE_TYPE_INPUT, SoundServer::kMicrophoneName);
    const std::string speaker = DeviceNamed(*b.engine, ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, SoundServer::kSpeakerName);
    QVERIFY2(!microphone.empty() && !speaker.empty(), "the sound server's devices are not listed");
    a.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, microphone);
    b.engine->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_OUTPUT, speaker);
    b.engine->SetCustomRenderCallback([&ages = play.ages](const std::string& id, const QImage& image) {
        TestPatternCells cells;
        if (!id.empty() && ReadTestPatternCells(image, &cells))
            ages.emplace_back(QDateTime::currentMSecsSinceEpoch(), int(NowMs() - cells.captureMs));
    });
    const QString base = server_.BaseUrl();
    a.engine->EnablePublishDirectToCdn(true, base.toStdString() + kStream);
    QCOMPARE(a.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.recorder->LastState(a.recorder->publishes), 2, 10000);
    QString through = base;
    through.replace(QStringLiteral(":%1/").arg(server_.Port()), QStringLiteral(":%1/").arg(play.relay.Port()));
    QCOMPARE(b.engine->StartPlaying(kStream, through.toStdString() + kStream, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!play.ages.empty(), 15000);
    QTest::qWait(5000); // its speaker opened, and the play settled into its delay
}

void TestPlayoutSound::Listen(Play& play, qint64 forMs, const std::function<void(qint64)>& each)
{
    QProcess rec;
    pulse_.StartRecording(rec);
    QElapsedTimer clock;
    clock.start();
    play.ages.clear();
    while (clock.elapsed() < forMs && rec.state() != QProcess::NotRunning) {
        QTest::qWait(20); // B's pictures come through the event loop
        play.timer.Read(rec.readAll(), QDateTime::currentMSecsSinceEpoch(), clock.elapsed() >= kSettleMs);
        each(clock.elapsed());
    }
    rec.kill();
    rec.waitForFinished(3000);
}

std::vector<TestPlayoutSound::Click> TestPlayoutSound::Clicks(const Play& play)
{
    const std::vector<qint64> made = pulse_.ClickTimes();
    std::vector<Click> clicks;
    for (qint64 at : play.timer.Clicks()) {
        const auto after = std::upper_bound(made.begin(), made.end(), at);
        if (after != made.begin() && at - *std::prev(after) < kClickEveryMs)
            clicks.push_back({*std::prev(after), at});
    }
    return clicks;
}

void TestPlayoutSound::soundWithItsPicture()
{
    QFETCH(int, mode);
    constexpr int kListenMs = 25000;
    Play play;
    StartPlay(play, JitterRelay::Mode(mode));
    if (QTest::currentTestFailed())
        return;
    int delayMost = 0;
    Listen(play, kListenMs,
           [&](qint64) { delayMost = std::max(delayMost, play.b.engine->PlayoutDelayMsForTest(kStream)); });

    // Each click heard: from its making to its hearing, less the age of the
    // pictures handed over within 100 ms of it.
    std::vector<qint64> behind, offBy, micToSpeaker;
    std::vector<int> pictureAges;
    for (const Click& click : Clicks(play)) {
        std::vector<int> near;
        for (const auto& [when, age] : play.ages)
            if (std::abs(when - click.heard) <= 100)
                near.push_back(age);
        if (near.empty())
            continue;
        const qint64 heardAfter = click.heard - click.made;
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

// A calm link, then 0-150 ms of jitter per chunk, then calm again: the delay
// grows to cover the jitter, and within 20 s of the calm the clicks are
// heard, and the delay is, within 50 ms of what they were before it, and
// stay there for 5 s.
void TestPlayoutSound::delayComesBackAfterJitter()
{
    // The calm figure is taken once the play's start left the clock's window
    // and the delay has had time to come down from it: the pipelines' first
    // seconds (an engine built with the sanitizers is slow to start) hold
    // the sound back like a late link, up to the delay's most.
    constexpr qint64 kCalmMs = 26000, kCalmFigureMs = 5000, kJitterMs = 20000, kBackWithinMs = 20000, kAfterMs = 5000;
    constexpr int kJitterMaxMs = 150;
    constexpr qint64 kJitterFrom = kCalmMs, kCalmAgain = kCalmMs + kJitterMs;
    constexpr int kNearMs = 50;
    Play play;
    StartPlay(play, JitterRelay::Mode::Calm);
    if (QTest::currentTestFailed())
        return;
    // The delay every 20 ms, by the time listened.
    std::vector<std::pair<qint64, int>> delays;
    qint64 startMs = 0;
    Listen(play, kCalmAgain + kBackWithinMs + kAfterMs, [&](qint64 at) {
        if (delays.empty())
            startMs = QDateTime::currentMSecsSinceEpoch() - at;
        if (at >= kJitterFrom && at < kCalmAgain)
            play.relay.SetMode(JitterRelay::Mode::PerChunk, kJitterMaxMs);
        else
            play.relay.SetMode(JitterRelay::Mode::Calm);
        delays.emplace_back(at, play.b.engine->PlayoutDelayMsForTest(kStream));
    });
    // Clicks by the time listened when they were made.
    std::vector<std::pair<qint64, qint64>> heard;
    for (const Click& click : Clicks(play))
        heard.emplace_back(click.made - startMs, click.heard - click.made);
    const qint64 calmFrom = kCalmMs - kCalmFigureMs;
    const std::vector<qint64> calmHeard = Within(heard, calmFrom, kJitterFrom);
    const int calmDelay = Percentile(Within(delays, calmFrom, kJitterFrom), 50);
    const qint64 calmMic = Percentile(calmHeard, 50);
    const int jitterDelay = Percentile(Within(delays, kJitterFrom, kCalmAgain), 100);
    const qint64 jitterMic = Percentile(Within(heard, kJitterFrom, kCalmAgain), 50);
    // When each came back near its calm figure to stay, after the calm.
    const qint64 listenEnd = kCalmAgain + kBackWithinMs + kAfterMs;
    const qint64 micBackMs = BackToStay(heard, kCalmAgain, listenEnd, calmMic, kNearMs, kAfterMs);
    const qint64 delayBackMs = BackToStay(delays, kCalmAgain, listenEnd, calmDelay, kNearMs, kAfterMs);
    const std::vector<qint64> afterHeard = Within(heard, kCalmAgain + kBackWithinMs, kCalmAgain + kBackWithinMs + kAfterMs);
    QString trace;
    for (const auto& [made, after] : heard)
        trace += QStringLiteral(" %1s:%2/%3")
                     .arg(double(made) / 1000, 0, 'f', 1)
                     .arg(after)
                     .arg(Percentile(Within(delays, made, made + kClickEveryMs), 50));
    const QString said =
        QStringLiteral("calm: microphone to speaker %1 ms (%2 clicks), delay %3 ms; under jitter: %4 ms, delay at "
                       "most %5 ms; after the calm: microphone to speaker back within %6 ms (to stay %12 s) in %7 ms, "
                       "delay in %8 ms, %9 clicks after %10 s; each click's making, microphone to speaker/delay:%11")
            .arg(calmMic)
            .arg(calmHeard.size())
            .arg(calmDelay)
            .arg(jitterMic)
            .arg(jitterDelay)
            .arg(kNearMs)
            .arg(micBackMs)
            .arg(delayBackMs)
            .arg(afterHeard.size())
            .arg(kBackWithinMs / 1000)
            .arg(trace)
            .arg(kAfterMs / 1000);
    qInfo("%s", qPrintable(said));
    QVERIFY2(calmHeard.size() >= 3 && afterHeard.size() >= 2, qPrintable(said));
    QVERIFY2(jitterDelay >= kJitterMaxMs, qPrintable(said)); // it grew to cover the jitter
    QVERIFY2(micBackMs >= 0 && micBackMs <= kBackWithinMs, qPrintable(said));
    QVERIFY2(delayBackMs >= 0 && delayBackMs <= kBackWithinMs, qPrintable(said));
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

namespace {

// This process's threads by the name GStreamer gives a task's thread
// ("element:pad"), with their rank.
std::vector<std::pair<pid_t, SoundThreadRank>> ThreadsNamed(const QString& name)
{
    std::vector<std::pair<pid_t, SoundThreadRank>> found;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        const pid_t thread = pid_t(tid.toInt());
        const int policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(thread));
        found.emplace_back(thread, policy == SCHED_RR || policy == SCHED_FIFO ? SoundThreadRank::RealTime
                                   : errno == 0 && nice < getpriority(PRIO_PROCESS, 0) ? SoundThreadRank::Favoured
                                                                                       : SoundThreadRank::Ordinary);
    }
    return found;
}

} // namespace

// The thread that feeds B's speaker, and the one that reads A's microphone,
// run ahead of the machine's ordinary threads while they do, as far as the
// system lets a thread (on a busy machine an ordinary one is held back
// longer than the server keeps sound for the speaker: a break). A thread one
// of them makes starts ordinary, and once they stop they are ordinary
// again: a pooled thread goes on to other work.
void TestPlayoutSound::soundThreadsRunAhead()
{
    SoundThreadRank allowed = SoundThreadRank::Ordinary, child = SoundThreadRank::RealTime;
    std::thread([&allowed, &child] {
        allowed = RaiseSoundThread();
        std::thread([&child] { child = SoundThreadRankNow(); }).join();
        LowerSoundThread();
    }).join();
    QCOMPARE(int(child), int(SoundThreadRank::Ordinary));
    std::vector<pid_t> seen;
    {
        Play play;
        StartPlay(play, JitterRelay::Mode::Calm);
        if (QTest::currentTestFailed())
            return;
        for (const QString& name : {QStringLiteral("sq:src"), QStringLiteral("microphone:src")}) {
            std::vector<std::pair<pid_t, SoundThreadRank>> threads;
            QTRY_VERIFY_WITH_TIMEOUT(!(threads = ThreadsNamed(name)).empty(), 10000);
            for (const auto& [thread, rank] : threads) {
                qInfo("%s (%d): rank %d, a thread may be raised to %d", qPrintable(name), int(thread), int(rank),
                      int(allowed));
                QCOMPARE(int(rank), int(allowed));
                seen.push_back(thread);
            }
        }
    }
    QVERIFY(MediaPipeline::WaitForLeftStarts(10000)); // a speaker is closed on a thread of its own
    // Those still kept by their pool (under their last name) are ordinary again.
    int kept = 0;
    for (pid_t thread : seen) {
        const int policy = sched_getscheduler(thread);
        if (policy < 0)
            continue; // gone
        ++kept;
        QCOMPARE(policy, int(SCHED_OTHER));
        QCOMPARE(getpriority(PRIO_PROCESS, id_t(thread)), getpriority(PRIO_PROCESS, 0));
    }
    qInfo("%d of the %d threads still kept by their pool", kept, int(seen.size()));
}

QTEST_MAIN(TestPlayoutSound)
#include "tst_playoutsound.moc"
