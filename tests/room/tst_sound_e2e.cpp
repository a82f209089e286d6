// Two copies of the real program, each on a desktop's sound server of its
// own (PulseAudio started by the test): A's first microphone a pipe source
// into which a tone is written in real time, B's speaker a null sink whose
// monitor the test records. A's tone is heard at B's speaker while A's picture moves at B,
// also when B plays a second publisher beside A, and again once the sound
// server, gone for a moment, is back.

#include "room/picturemoves.h"
#include "room/roome2eclient.h"
#include "soundserver.h"

#include "media/engine/testpattern.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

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
// second's, and how old B's picture is when shown (some 60 ms).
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

// Switches A's microphone on (it starts muted) and B's speaker is recorded.
void Unmute(Client& a)
{
    a.Raise();
    a.Click(kMicSwitch);
}

} // namespace

class TestSoundE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneHeardWhilePictureMoves();
    void twoPublishersHeard();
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

QTEST_MAIN(TestSoundE2E)
#include "tst_sound_e2e.moc"
