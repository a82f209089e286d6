// The playout clock over arrival traces: a calm link, jitter per chunk, in
// bursts, a late chunk now and then, a calm after jitter, a stall. Each
// trace is played through a model speaker that takes sound in real time at
// the clock's pace, so what comes out is the delay and the stretch
// decisions, and whether a delivery within the delay ever left the speaker
// dry. And the pictures of a play let go earlier by the time the view
// reports they take to reach the screen.

#include "media/engine/playoutclock.h"
#include "media/engine/playouttimeline.h"

#include <QtTest>

#include <algorithm>
#include <random>

namespace {

constexpr int64_t kChunkUs = 21333; // an AAC frame at 48 kHz
constexpr int64_t kBaseUs = 30000;  // the link's own transit

// The extra transit of the chunk sent at `sentUs`, by trace.
class Trace {
public:
    Trace(const QString& kind, unsigned seed) : kind_(kind), random_(seed) {}
    int64_t ExtraUs(int64_t sentUs)
    {
        const int64_t s = sentUs / 1000000;
        if (kind_ == "calm")
            return Uniform(0, 2000);
        if (kind_ == "per chunk")
            return Uniform(0, 150000);
        if (kind_ == "bursts")
            return Burst(sentUs);
        if (kind_ == "calm after jitter") // 20 s of bursts, then calm
            return s < 20 ? Burst(sentUs) : Uniform(0, 2000);
        if (kind_ == "stragglers") // a calm link on a busy machine: every 1.5 s one chunk 150 ms late
            return sentUs % 1500000 < kChunkUs ? 150000 : Uniform(0, 30000);
        if (kind_ == "backlog") // the server's 400 ms of backlog comes at once as the play starts
            return sentUs < 400000 ? 400000 - sentUs : Uniform(0, 2000);
        if (kind_ == "slower for good") // 100 ms more transit from 10 s on
            return (sentUs >= 10000000 ? 100000 : 0) + Uniform(0, 2000);
        if (kind_ == "stall") // nothing passes for a second at 10 s
            return sentUs >= 10000000 && sentUs < 11000000 ? 11000000 - sentUs + Uniform(0, 2000) : Uniform(0, 2000);
        return 0;
    }

private:
    int64_t Uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random_); }
    // A delay drawn anew every 100 to 300 ms.
    int64_t Burst(int64_t sentUs)
    {
        if (sentUs >= burstEndUs_) {
            burstEndUs_ = sentUs + Uniform(100000, 300000);
            burstUs_ = Uniform(0, 150000);
        }
        return burstUs_;
    }
    QString kind_;
    std::mt19937 random_;
    int64_t burstEndUs_ = 0, burstUs_ = 0;
};

struct Played {
    int drySpells = 0;     // the speaker ran dry after the first `settleS`
    int longestDryMs = 0;
    int paceChanges = 0;   // after the first `settleS`
    int peakDelayMs = 0;
    int endDelayMs = 0;
    int endHeldMs = 0;
    int endOffMs = 0; // how far from its time the sound played at the end (late when positive)
    double slowestPace = 1, fastestPace = 1;
};

// Plays `seconds` of the trace, the speaker taking 1 ms at a time at the
// clock's pace, asking its pace every 10 ms (a device period).
Played Play(const QString& kind, int seconds, int settleS)
{
    PlayoutClock clock;
    Trace trace(kind, 7);
    Played out;
    int64_t nextSent = 0, lastArrival = 0;
    double heldUs = 0; // sound arrived and not yet played
    bool started = false, dry = false;
    int dryMs = 0;
    double pace = 1;
    const int64_t endUs = int64_t(seconds) * 1000000;
    std::vector<int64_t> arrivals; // of chunks sent, in order (the link keeps order)
    for (int64_t sent = 0; sent < endUs + 2000000; sent += kChunkUs)
        arrivals.push_back(lastArrival = std::max(lastArrival, sent + kBaseUs + trace.ExtraUs(sent)));
    size_t next = 0;
    for (int64_t now = 0; now < endUs; now += 1000) {
        while (next < arrivals.size() && arrivals[next] <= now) {
            clock.Arrived(arrivals[next], nextSent);
            nextSent += kChunkUs;
            heldUs += kChunkUs;
            ++next;
            started = true;
        }
        if (!started)
            continue;
        const bool settled = now >= int64_t(settleS) * 1000000;
        if (now % 10000 == 0) {
            const int delay = clock.DelayMs(now);
            out.peakDelayMs = std::max(out.peakDelayMs, delay);
            if (dry && heldUs > 0) { // taking again
                if (clock.LetGoAfterDry(dryMs))
                    heldUs = std::min(heldUs, double(delay) * 1000);
                dry = false;
            }
            const double before = pace;
            pace = clock.Pace(nextSent - int64_t(heldUs), now);
            out.paceChanges += settled && pace != before;
            if (settled) {
                out.slowestPace = std::min(out.slowestPace, pace);
                out.fastestPace = std::max(out.fastestPace, pace);
            }
        }
        if (dry) {
            ++dryMs;
            out.longestDryMs = std::max(out.longestDryMs, dryMs);
            continue;
        }
        heldUs -= 1000 * pace;
        if (heldUs < 0) {
            heldUs = 0;
            dry = true;
            dryMs = 0;
            out.drySpells += settled;
        }
    }
    out.endDelayMs = clock.DelayMs(endUs);
    out.endHeldMs = int(heldUs / 1000);
    out.endOffMs = int((endUs - clock.PlayAtUs(nextSent - int64_t(heldUs), endUs)) / 1000);
    return out;
}

} // namespace

class TestPlayoutClock : public QObject {
    Q_OBJECT
private slots:
    void tracesPlayed_data();
    void tracesPlayed();
    void growsAtOnceFallsSlowly();
    void picturesLetGoForTheScreen_data();
    void picturesLetGoForTheScreen();
};

void TestPlayoutClock::tracesPlayed_data()
{
    QTest::addColumn<QString>("trace");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("settleS");     // the ease into the delay, left out of the counts
    QTest::addColumn<int>("drySpells");   // at most, once settled
    QTest::addColumn<int>("peakMin");     // the delay reached at least
    QTest::addColumn<int>("peakMax");     // and at most
    QTest::addColumn<int>("endMin");      // the delay at the end
    QTest::addColumn<int>("endMax");
    QTest::addColumn<int>("paceChanges"); // at most, once settled
    QTest::newRow("calm: the least delay, played at its pace") << "calm" << 60 << 3 << 0 << 40 << 50 << 40 << 40 << 0;
    QTest::newRow("0-150 ms per chunk: the delay covers it, never dry")
        << "per chunk" << 60 << 5 << 0 << 120 << 250 << 120 << 250 << 60;
    QTest::newRow("0-150 ms in bursts: the delay covers it, never dry")
        << "bursts" << 60 << 5 << 0 << 120 << 250 << 120 << 250 << 60;
    QTest::newRow("a late chunk now and then: the delay covers it, never dry")
        << "stragglers" << 60 << 5 << 0 << 150 << 250 << 150 << 250 << 20;
    QTest::newRow("calm after jitter: back near the calm delay 20 s on")
        << "calm after jitter" << 40 << 5 << 0 << 120 << 250 << 40 << 90 << 60;
    QTest::newRow("a stall of a second: one dry spell, the delay at its most, then down")
        << "stall" << 40 << 3 << 1 << 250 << 250 << 40 << 90 << 20;
    // Older the earlier it was made, the backlog is not late: played off a
    // little faster, not kept as delay for the window's 10 s.
    QTest::newRow("a backlog at the start: played off, the delay stays the calm one")
        << "backlog" << 30 << 12 << 0 << 40 << 50 << 40 << 40 << 0;
    QTest::newRow("a link slower for good: late once, then the calm delay again")
        << "slower for good" << 30 << 3 << 1 << 100 << 120 << 40 << 40 << 20;
}

void TestPlayoutClock::tracesPlayed()
{
    QFETCH(QString, trace);
    QFETCH(int, seconds);
    QFETCH(int, settleS);
    QFETCH(int, drySpells);
    QFETCH(int, peakMin);
    QFETCH(int, peakMax);
    QFETCH(int, endMin);
    QFETCH(int, endMax);
    QFETCH(int, paceChanges);
    const Played p = Play(trace, seconds, settleS);
    const QString said = QStringLiteral("dry %1 (longest %2 ms), delay peak %3 end %4, held at the end %5 ms "
                                        "(%9 ms from its time), %6 pace changes, pace %7..%8")
                             .arg(p.drySpells)
                             .arg(p.longestDryMs)
                             .arg(p.peakDelayMs)
                             .arg(p.endDelayMs)
                             .arg(p.endHeldMs)
                             .arg(p.paceChanges)
                             .arg(p.slowestPace)
                             .arg(p.fastestPace)
                             .arg(p.endOffMs);
    qInfo("%s: %s", qPrintable(trace), qPrintable(said));
    QVERIFY2(p.drySpells <= drySpells, qPrintable(said));
    QVERIFY2(p.peakDelayMs >= peakMin && p.peakDelayMs <= peakMax, qPrintable(said));
    QVERIFY2(p.endDelayMs >= endMin && p.endDelayMs <= endMax, qPrintable(said));
    QVERIFY2(p.paceChanges <= paceChanges, qPrintable(said));
    // Played at its time: what is held is the delay less how late the last chunks came.
    QVERIFY2(std::abs(p.endOffMs) <= PlayoutClock::Rule().bandMs, qPrintable(said));
    QVERIFY2(p.slowestPace >= PlayoutClock::kSlowest && p.fastestPace <= PlayoutClock::kFastest, qPrintable(said));
}

// Late chunks among calm ones raise the delay with them at once; once they
// are too few in the window the delay comes down at the fall's pace, never
// faster, to the calm figure.
void TestPlayoutClock::growsAtOnceFallsSlowly()
{
    PlayoutClock clock;
    int64_t now = 0;
    for (int i = 0; i < 50; ++i, now += kChunkUs)
        clock.Arrived(now, now);
    QCOMPARE(clock.DelayMs(now), 40);
    for (int i = 0; i < 10; ++i, now += kChunkUs)
        clock.Arrived(now + 200000, now);
    QCOMPARE(clock.DelayMs(now), 210);
    int last = 210, fell = 0;
    for (int second = 0; second < 20; ++second) {
        for (const int64_t end = now + 1000000; now < end; now += kChunkUs)
            clock.Arrived(now, now);
        const int delay = clock.DelayMs(now);
        QVERIFY2(delay <= last && last - delay <= PlayoutClock::Rule().fallMsPerS + 1,
                 qPrintable(QStringLiteral("%1 after %2 at %3 s").arg(delay).arg(last).arg(second)));
        fell += delay < last;
        last = delay;
    }
    QVERIFY2(fell >= 5, qPrintable(QString::number(fell)));
    QCOMPARE(last, 40);
    QCOMPARE(clock.PlayAtUs(1000000, now), 1000000 + 40000);
}

void TestPlayoutClock::picturesLetGoForTheScreen_data()
{
    QTest::addColumn<QList<int>>("shownMs"); // how long the pictures took to the screen, as the view said
    QTest::addColumn<int>("earliestMs");     // how much earlier a picture is let go, at least
    QTest::addColumn<int>("latestMs");       // and at most
    QList<int> steady, stall, backwards;
    for (int i = 0; i < 40; ++i)
        steady << 30, stall << 10, backwards << -50;
    stall << 2000;
    QTest::newRow("nothing said") << QList<int>() << 0 << 0;
    QTest::newRow("30 ms each picture") << steady << 29 << 31;
    // Counted as 100 ms, followed at an eighth: some 21 ms, not 250.
    QTest::newRow("a view stalled once for 2 s") << stall << 15 << 25;
    QTest::newRow("a figure below zero") << backwards << 0 << 0;
}

// Each picture is let go before its sound is heard by the screen's lag, as
// smoothed from what the view says: held that much less than by a play told
// nothing, fed the same. The first picture still shows at once.
void TestPlayoutClock::picturesLetGoForTheScreen()
{
    QFETCH(QList<int>, shownMs);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    constexpr GstClockTime kSoundAt = 1200 * GST_MSECOND, kPictureAt = kSoundAt + 50 * GST_MSECOND;
    // The two plays are driven a moment apart, which moves their holds by
    // as much either way; a thread held meanwhile (a busy machine) takes
    // fresh plays rather than a looser bound.
    gint64 earlierUs = 0, apartUs = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        PlayoutTimeline told, untold;
        for (int ms : shownMs)
            told.Shown(gint64(ms) * 1000);
        for (PlayoutTimeline* play : {&untold, &told}) {
            play->Arrived(kSoundAt);
            QCOMPARE(play->HoldUs(0), gint64(0));
        }
        const gint64 start = g_get_monotonic_time();
        for (PlayoutTimeline* play : {&untold, &told})
            play->Leaving(kSoundAt, 21 * GST_MSECOND, 50, 70000); // heard 70 ms from now
        const gint64 held = untold.HoldUs(kPictureAt), heldTold = told.HoldUs(kPictureAt);
        apartUs = g_get_monotonic_time() - start;
        QVERIFY2(held > 60000 && held <= 130000, qPrintable(QString::number(held)));
        earlierUs = held - heldTold;
        if (apartUs < 20000)
            break;
    }
    const QString said = QStringLiteral("let go %1 us earlier, driven within %2 us").arg(earlierUs).arg(apartUs);
    QVERIFY2(earlierUs >= gint64(earliestMs) * 1000 - apartUs, qPrintable(said));
    QVERIFY2(earlierUs <= gint64(latestMs) * 1000 + apartUs, qPrintable(said));
}

QTEST_MAIN(TestPlayoutClock)
#include "tst_playoutclock.moc"
