// Two copies of the real program, each on a desktop's sound server of its
// own (PulseAudio started by the test): A's first microphone a pipe source
// into which a tone is written in real time, B's speaker a null sink whose
// monitor the test records. A's tone is heard at B's speaker while A's picture moves at B,
// also when B plays a second publisher beside A, and again once the sound
// server, gone for a moment, is back; A's clicks are heard in step with
// A's picture at B.

#include "jitterrelay.h"
#include "room/picturemoves.h"
#include "room/roome2eclient.h"
#include "soundserver.h"

#include "media/engine/testpattern.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpServer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace roome2e;
using namespace picturemoves;
using soundserver::SoundServer;

const QPoint kAtB(1370, 73);
const QPoint kMicSwitch(25, 747);
const QRect kTileAlone(1, 68, 262, 194);
QRect TileOf(int slot) { return QRect(1 + slot * 131, 68, 131, 194); }
// B's first picture of a publisher after its microphone message (a
// fraction of a second on an idle machine), the first publisher's and a
// second's, and how old B's picture is when shown (some 200 ms, held for its sound).
constexpr qint64 kFirstPictureMs = 3000;
constexpr qint64 kSecondPictureMs = 1000;
constexpr int kGlassToGlassMs = 500;
constexpr double kToneHz = 440;   // A's microphone
constexpr double kPlayedHz = 880; // the played publisher's tone

// How old the picture in a tile is when the screen shows it, from the
// capture time in its cells; -1 when they cannot be read.
int PictureAgeMs(const QRect& tile)
{
    TestPatternCells cells;
    if (!ReadTestPatternCells(Grab(kAtB, tile).convertToFormat(QImage::Format_RGB32), &cells))
        return -1;
    return int(uint32_t(quint64(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu) - cells.captureMs);
}

// The median of a few looks, -1 when none could be read.
int MedianAgeMs(const QRect& tile)
{
    std::vector<int> ages;
    for (int look = 0; look < 9; ++look) {
        const int age = PictureAgeMs(tile);
        if (age >= 0)
            ages.push_back(age);
        QTest::qWait(150);
    }
    std::sort(ages.begin(), ages.end());
    return ages.empty() ? -1 : ages[ages.size() / 2];
}

// Records the speaker until it holds every tone of `hz`, `ms` at the most;
// the milliseconds it took, -1 when not heard, with what was heard last and
// the sound server's streams in `last`.
int HeardWithin(SoundServer& sound, const std::vector<double>& hz, int ms, QString* last)
{
    QElapsedTimer clock;
    clock.start();
    const bool heard = e2e::waitFor([&] {
        const std::vector<int16_t> samples = sound.Record(1500);
        *last = QStringLiteral("%1 samples, loudness %2").arg(samples.size()).arg(soundserver::Rms(samples));
        for (double f : hz)
            *last += QStringLiteral(", %1 Hz: %2").arg(f).arg(soundserver::ShareAt(samples, f));
        return std::all_of(hz.begin(), hz.end(), [&](double f) { return soundserver::Heard(samples, f); });
    }, ms);
    if (!heard)
        *last += "\n" + sound.Streams();
    return heard ? int(clock.elapsed()) : -1;
}

constexpr int kClickEveryMs = 2000;

// What B's speaker played while the test listened: when each click was
// heard, and how old B's picture of A was, at times meanwhile and as each
// picture first showed (milliseconds since the epoch).
struct Listened {
    std::vector<qint64> clicks;
    std::vector<std::pair<qint64, int>> ages;
    std::vector<std::pair<qint64, int>> shown;
};

// Records B's speaker for `ms`, finding the clicks in it (ClickTimer), and
// reads A's picture at B every few milliseconds meanwhile. A picture stays
// on screen until the next (67 ms at 15 a second): read at any moment it is
// older by half of that on average than when it showed, which is when it is
// seen in step with its sound. So its age is taken at the first read that
// shows it, less the time since the read before; and a read is placed in
// the middle of the time it took, as the screen is read at some moment
// within it.
Listened Listen(SoundServer& sound, int ms)
{
    constexpr int kLookEveryMs = 4;
    constexpr qint64 kCloseMs = 20; // reads further apart place a picture too loosely
    Listened heard;
    QProcess rec;
    sound.StartRecording(rec);
    QElapsedTimer clock;
    clock.start();
    constexpr qint64 kSettleMs = 2000; // the recording's first reads, left out of its start
    soundserver::ClickTimer timer;
    qint64 nextLook = 0, lastRead = -1;
    uint32_t lastCapture = 0;
    while (clock.elapsed() < ms && rec.state() != QProcess::NotRunning) {
        rec.waitForReadyRead(kLookEveryMs);
        timer.Read(rec.readAll(), QDateTime::currentMSecsSinceEpoch(), clock.elapsed() >= kSettleMs);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        TestPatternCells cells;
        const bool read = ReadTestPatternCells(Grab(kAtB, kTileAlone).convertToFormat(QImage::Format_RGB32), &cells);
        const qint64 at = (before + QDateTime::currentMSecsSinceEpoch()) / 2;
        if (!read) {
            lastRead = -1;
            continue;
        }
        const int age = int(uint32_t(quint64(at) & 0xffffffffu) - cells.captureMs);
        if (clock.elapsed() >= nextLook) {
            nextLook = clock.elapsed() + 250;
            heard.ages.emplace_back(at, age);
        }
        if (lastRead >= 0 && cells.captureMs != lastCapture && at - lastRead <= kCloseMs) {
            const qint64 showed = (lastRead + at) / 2;
            heard.shown.emplace_back(showed, age - int(at - showed));
        }
        lastRead = at;
        lastCapture = cells.captureMs;
    }
    rec.kill();
    rec.waitForFinished(3000);
    heard.clicks = timer.Clicks();
    return heard;
}

template <typename T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// How far behind its picture each click heard from `fromMs` to `toMs` was
// (ahead when negative): the time from the click to its hearing less the
// age of the pictures as they showed about that time.
std::vector<qint64> SoundBehindPicture(const Listened& heard, const std::vector<qint64>& clicks, qint64 fromMs,
                                       qint64 toMs)
{
    std::vector<qint64> behind;
    for (qint64 at : heard.clicks) {
        if (at < fromMs || at >= toMs)
            continue;
        // The latest click made before it was heard, less than a period before.
        const auto made = std::upper_bound(clicks.begin(), clicks.end(), at);
        if (made == clicks.begin() || at - *std::prev(made) >= kClickEveryMs)
            continue;
        std::vector<int> ages;
        for (const auto& [when, age] : heard.shown)
            if (std::abs(when - at) <= 1000)
                ages.push_back(age);
        if (!ages.empty())
            behind.push_back(at - *std::prev(made) - Median(ages));
    }
    return behind;
}

// Sound and picture in step: how far apart they were either way, the median
// and the 95th percentile of the clicks.
constexpr qint64 kInStepMs = 40, kInStepP95Ms = 80;
std::vector<qint64> Apart(const std::vector<qint64>& behind)
{
    std::vector<qint64> off;
    for (qint64 b : behind)
        off.push_back(std::abs(b));
    std::sort(off.begin(), off.end());
    return off;
}
qint64 P95(const std::vector<qint64>& sorted)
{
    return sorted.empty() ? 0 : sorted[(sorted.size() * 95 + 99) / 100 - 1];
}
bool InStep(const std::vector<qint64>& behind)
{
    const std::vector<qint64> off = Apart(behind);
    return Median(off) <= kInStepMs && P95(off) <= kInStepP95Ms;
}

QString Offsets(const std::vector<qint64>& behind)
{
    const std::vector<qint64> off = Apart(behind);
    return QStringLiteral("%1 clicks, sound behind picture median %2 ms (either way %3 ms, p95 %4 ms), largest %5 ms")
        .arg(behind.size())
        .arg(Median(behind))
        .arg(Median(off))
        .arg(P95(off))
        .arg(off.empty() ? 0 : off.back());
}

// A program's log files, all of them.
QByteArray LogOf(const QString& home)
{
    QByteArray all;
    for (const QFileInfo& f : QDir(home + "/log").entryInfoList(QDir::Files, QDir::Name))
        all += e2e::readAll(f.filePath());
    return all;
}

// Milliseconds from the first log line holding `from` to the first later one
// holding `to`, by their time stamps ("yyyy-MM-dd hh:mm:ss.zzz "); -1 when
// either is missing.
qint64 LoggedGapMs(const QByteArray& log, const QByteArray& from, const QByteArray& to)
{
    const auto stampAt = [&log](int at) {
        const int start = log.lastIndexOf('\n', at) + 1;
        return QDateTime::fromString(QString::fromLatin1(log.mid(start, 23)), "yyyy-MM-dd hh:mm:ss.zzz");
    };
    const int first = log.indexOf(from);
    const int second = first < 0 ? -1 : log.indexOf(to, first);
    if (second < 0)
        return -1;
    const QDateTime begin = stampAt(first), end = stampAt(second);
    return begin.isValid() && end.isValid() ? begin.msecsTo(end) : -1;
}

// B's first picture of A after A's microphone message, as B's log has them.
qint64 FirstPictureMs(TwoClients& room)
{
    const QByteArray mic = "event=MIC_STATE_PROCESS roomid:1001 userid:10002 self_userid:10004 action:1";
    const QByteArray picture = "event=REMOTE_VIDEO_FIRST_FRAME roomid:1001 userid:10002";
    qint64 ms = -1;
    e2e::waitFor([&] { return (ms = LoggedGapMs(LogOf(room.homeB.path() + "/home"), mic, picture)) >= 0; }, 10000);
    return ms;
}

// Takes the first free public microphone with A's mic menu; its index.
int TakeMicrophone(Client& a, e2e::PlatformRun& run)
{
    a.Raise();
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Return"});
    const QRegularExpression said("mic 10002 room 1001 on (\\d+) by 10002");
    QRegularExpressionMatch match;
    e2e::waitFor([&] { return (match = said.match(run.serverOutput())).hasMatch(); }, 10000);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A free port of 127.0.0.1 for a server started next.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Switches A's microphone on (it starts muted) and B's speaker is recorded.
void Unmute(Client& a)
{
    a.Raise();
    a.Click(kMicSwitch);
}

// A takes the first microphone, B sees its picture move, and A's
// microphone is switched on; the caller checks QTest::currentTestFailed().
void MicrophoneSeenAtB(TwoClients& room)
{
    QCOMPARE(TakeMicrophone(*room.a, room.run), 1);
    QVERIFY2(e2e::waitFor([&] { return Moves(kAtB, kTileAlone); }, 20000), "A's picture never moves at B");
    Unmute(*room.a);
}

} // namespace

class TestSoundE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneHeardWhilePictureMoves();
    void soundInStepWithPicture();
    void twoPublishersHeard();
    void steadyToneUnbroken_data();
    void steadyToneUnbroken();
};

void TestSoundE2E::initTestCase()
{
    if (!QFileInfo::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
        QSKIP("no nginx RTMP module on this machine");
    if (!SoundServer::Available())
        QSKIP("no PulseAudio on this machine");
    qunsetenv("OSTRA_MEDIA_DEVICES"); // the sound server's devices, and the test pattern as the camera
}

// A on the first public microphone, its sound server's pipe source as the
// microphone: B sees A's picture move and hears A's tone; the sound server
// stopped and started again, B hears it again and has said the speaker's
// failure once.
void TestSoundE2E::toneHeardWhilePictureMoves()
{
    SoundServer atA, sound(false);
    QVERIFY2(atA.Start(), qPrintable(atA.Output()));
    QVERIFY2(sound.Start(), qPrintable(sound.Output()));
    atA.StartTone(kToneHz);
    TwoClients room(9341, {"--media-port", "0"}, sound.Environment());
    if (QTest::currentTestFailed())
        return;
    Client& a = *room.a;
    Client& b = *room.b;
    QElapsedTimer sinceMic;
    QCOMPARE(TakeMicrophone(a, room.run), 1);
    sinceMic.start();
    QVERIFY2(e2e::waitFor([&] { return Moves(kAtB, kTileAlone); }, 20000), "A's picture never moves at B");
    const qint64 firstPicture = FirstPictureMs(room);
    qInfo("B's first picture of A %lld ms after A's microphone message (seen moving after %lld ms)", firstPicture,
          sinceMic.elapsed());
    QVERIFY2(firstPicture >= 0 && firstPicture <= kFirstPictureMs, qPrintable(QString::number(firstPicture)));
    Unmute(a);
    QString last;
    const int heard = HeardWithin(sound, {kToneHz}, 20000, &last);
    QVERIFY2(heard >= 0, qPrintable("A's tone is not heard at B's speaker: " + last));
    qInfo("A's tone heard at B's speaker %d ms after unmuting", heard);
    QVERIFY2(KeepsMoving(kAtB, kTileAlone), "A's picture stops at B while its tone is heard");
    const int glassToGlass = MedianAgeMs(kTileAlone);
    qInfo("glass-to-glass at B, A's picture: median %d ms", glassToGlass);
    QVERIFY2(glassToGlass >= 0 && glassToGlass <= kGlassToGlassMs, qPrintable(QString::number(glassToGlass)));

    sound.Stop();
    QVERIFY2(sound.Start(), qPrintable(sound.Output()));
    const int back = HeardWithin(sound, {kToneHz}, 60000, &last);
    QVERIFY2(back >= 0, qPrintable("A's tone is not heard again after the sound server came back: " + last));
    qInfo("A's tone heard again %d ms after the sound server came back", back);
    QVERIFY2(KeepsMoving(kAtB, kTileAlone), "A's picture stops at B after the sound server came back");
    const QString speakerFailed = QString::fromUtf8("扬声器出现故障");
    QVERIFY2(b.WaitText("private", speakerFailed), qPrintable(b.Text("private")));
    QCOMPARE(b.Text("private").count(speakerFailed), 1);
}

// A clicks into its microphone every two seconds; B hears each click in
// step with the picture it goes with, within 40 ms (median) and 80 ms (95th
// percentile) either way, from the first seconds of the play for a minute,
// and again within five seconds of A's sound server being held for 300 ms.
void TestSoundE2E::soundInStepWithPicture()
{
    SoundServer atA, sound(false);
    QVERIFY2(atA.Start(), qPrintable(atA.Output()));
    QVERIFY2(sound.Start(), qPrintable(sound.Output()));
    atA.StartClicks(kClickEveryMs);
    TwoClients room(9345, {"--media-port", "0"}, sound.Environment());
    if (QTest::currentTestFailed())
        return;
    MicrophoneSeenAtB(room);
    if (QTest::currentTestFailed())
        return;

    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const Listened minute = Listen(sound, 60000);
    const std::vector<qint64> clicks = atA.ClickTimes();
    const std::vector<qint64> first = SoundBehindPicture(minute, clicks, start, start + 10000);
    const std::vector<qint64> all = SoundBehindPicture(minute, clicks, start, start + 60000);
    std::vector<int> ages, shown;
    for (const auto& look : minute.ages)
        ages.push_back(look.second);
    for (const auto& look : minute.shown)
        shown.push_back(look.second);
    qInfo("glass-to-glass at B: median %d ms as each picture showed (%d pictures), %d ms at any moment", Median(shown),
          int(shown.size()), Median(ages));
    qInfo("the first 10 s: %s", qPrintable(Offsets(first)));
    qInfo("the minute: %s", qPrintable(Offsets(all)));
    QVERIFY2(first.size() >= 3, qPrintable(QStringLiteral("%1 clicks heard in the first 10 s").arg(first.size())));
    QVERIFY2(all.size() >= 20, qPrintable(QStringLiteral("%1 clicks heard in the minute").arg(all.size())));
    QVERIFY2(InStep(first), qPrintable(Offsets(first)));
    QVERIFY2(InStep(all), qPrintable(Offsets(all)));

    const qint64 held = QDateTime::currentMSecsSinceEpoch();
    atA.Hold(300);
    const Listened after = Listen(sound, 12000);
    const std::vector<qint64> back = SoundBehindPicture(after, atA.ClickTimes(), held + 5000, held + 12000);
    qInfo("5 s after A's sound server was held 300 ms: %s", qPrintable(Offsets(back)));
    QVERIFY2(back.size() >= 2, qPrintable(QStringLiteral("%1 clicks heard after the hold").arg(back.size())));
    QVERIFY2(InStep(back), qPrintable(Offsets(back)));
}

// B plays a member already on the first microphone (a tone of its own), then
// A on the next: both pictures move at B, the first tone and then A's reach
// B's speaker, which nothing says has failed.
void TestSoundE2E::twoPublishersHeard()
{
    SoundServer atA, sound(false);
    QVERIFY2(atA.Start(), qPrintable(atA.Output()));
    QVERIFY2(sound.Start(), qPrintable(sound.Output()));
    atA.StartTone(kToneHz);
    TwoClients room(9343, {"--media-port", "0", "--publisher", "1001:10003"}, sound.Environment());
    if (QTest::currentTestFailed())
        return;
    Client& a = *room.a;
    Client& b = *room.b;
    QVERIFY2(KeepsMoving(kAtB, TileOf(0), 30000), "the first publisher's picture never moves at B");
    QString last;
    QVERIFY2(HeardWithin(sound, {kPlayedHz}, 20000, &last) >= 0,
             qPrintable("the first publisher's tone is not heard at B: " + last));
    QElapsedTimer sinceMic;
    const int mic = TakeMicrophone(a, room.run);
    sinceMic.start();
    QVERIFY2(mic == 2, qPrintable(QStringLiteral("A took microphone %1").arg(mic)));
    QVERIFY2(e2e::waitFor([&] { return Moves(kAtB, TileOf(1)); }, 20000), "A's picture never moves at B");
    const qint64 secondPicture = FirstPictureMs(room);
    qInfo("B's first picture of A, its second play, %lld ms after A's microphone message (seen moving after %lld ms)",
          secondPicture, sinceMic.elapsed());
    QVERIFY2(secondPicture >= 0 && secondPicture <= kSecondPictureMs, qPrintable(QString::number(secondPicture)));
    Unmute(a);
    const int heard = HeardWithin(sound, {kToneHz, kPlayedHz}, 20000, &last);
    QVERIFY2(heard >= 0, qPrintable("A's tone and the first publisher's are not heard together at B: " + last));
    qInfo("A's tone heard at B's speaker beside the first publisher's %d ms after unmuting", heard);
    QVERIFY2(KeepsMoving(kAtB, TileOf(0)), "the first publisher's picture stops at B");
    QVERIFY2(KeepsMoving(kAtB, TileOf(1)), "A's picture stops at B");
    QVERIFY2(!b.Text("private").contains(QString::fromUtf8("扬声器")), qPrintable(b.Text("private")));
}

void TestSoundE2E::steadyToneUnbroken_data()
{
    QTest::addColumn<int>("mode"); // JitterRelay::Mode
    QTest::newRow("a calm link") << int(JitterRelay::Mode::Calm);
    QTest::newRow("0-150 ms of jitter per chunk") << int(JitterRelay::Mode::PerChunk);
    QTest::newRow("0-150 ms of jitter in bursts") << int(JitterRelay::Mode::Bursts);
}

// A steady tone into A's microphone, B pulling A's stream through a relay
// that delays what the media server sends: once the play settled into its
// delay, the tone is heard at B's speaker all along. Its breaks (5 ms or
// more without it, or a jump in its phase) come seldom: at most one a
// minute, on a calm link and under jitter, with every core busy as well
// (before the play had one clock and a stretch: 3-5 breaks a minute calm, 29
// under jitter, 114 in bursts; before the play counted the speaker's buffer
// as its sound server granted it, a few a minute under load). An idle
// machine hears none; one is allowed for a stall of the machine's own.
void TestSoundE2E::steadyToneUnbroken()
{
    QFETCH(int, mode);
    constexpr int kListenMs = 60000;
    const quint16 mediaPort = FreePort();
    JitterRelay relay;
    QVERIFY(mediaPort != 0 && relay.Start(mediaPort));
    SoundServer atA, sound(false);
    QVERIFY2(atA.Start(), qPrintable(atA.Output()));
    QVERIFY2(sound.Start(), qPrintable(sound.Output()));
    atA.StartTone(kToneHz);
    TwoClients room(9347,
                    {"--media-port", QString::number(mediaPort), "--pull-port",
                     QStringLiteral("10004:%1").arg(relay.Port())},
                    sound.Environment());
    if (QTest::currentTestFailed())
        return;
    MicrophoneSeenAtB(room);
    if (QTest::currentTestFailed())
        return;
    relay.SetMode(JitterRelay::Mode(mode));
    QString last;
    QVERIFY2(HeardWithin(sound, {kToneHz}, 20000, &last) >= 0, qPrintable("A's tone is not heard at B: " + last));
    QTest::qWait(5000); // settled into its delay
    const std::vector<int16_t> heard = sound.Record(kListenMs);
    QVERIFY2(heard.size() >= size_t(soundserver::kRate) * (kListenMs / 1000 - 1),
             qPrintable(QStringLiteral("%1 samples recorded").arg(heard.size())));
    const std::vector<long> breaks = soundserver::ToneBreaks(heard, kToneHz);
    const double minutes = double(heard.size()) / soundserver::kRate / 60;
    QStringList at;
    for (long b : breaks)
        at << QString::number(double(b) / soundserver::kRate, 'f', 2);
    // Breaks within a second of the one before are one hiccup heard.
    long hiccups = 0;
    for (size_t i = 0; i < breaks.size(); ++i)
        hiccups += i == 0 || breaks[i] - breaks[i - 1] > soundserver::kRate ? 1 : 0;
    const QString said = QStringLiteral("%1 breaks in %2 s (%3 a minute), %4 hiccups, at %5 s")
                             .arg(breaks.size())
                             .arg(minutes * 60, 0, 'f', 1)
                             .arg(breaks.size() / minutes, 0, 'f', 1)
                             .arg(hiccups)
                             .arg(at.join(' '));
    qInfo("%s", qPrintable(said));
    QVERIFY2(soundserver::Heard(heard, kToneHz), qPrintable(said));
    constexpr double kBreaksPerMinute = 1;
    QVERIFY2(long(breaks.size()) <= std::lround(minutes * kBreaksPerMinute), qPrintable(said));
    // Silent for at most a tenth of the time, in blocks of 5 ms.
    constexpr long kBlock = soundserver::kRate / 200;
    long blocks = 0, silent = 0;
    for (long at = 0; at + kBlock <= long(heard.size()); at += kBlock, ++blocks)
        silent += soundserver::Rms({heard.begin() + at, heard.begin() + at + kBlock}) < 100 ? 1 : 0;
    QVERIFY2(silent * 10 <= blocks, qPrintable(said + QStringLiteral(", %1 of %2 blocks silent").arg(silent).arg(blocks)));
}

QTEST_MAIN(TestSoundE2E)
#include "tst_sound_e2e.moc"
