// What feeds a publish while its capture is missing, on a clock of the
// test's own: the capture's pictures and sound, then, from a gap's start to
// its end, silence that runs on from the capture's last sample to its next
// one and pictures at the frame rate, black once the camera is switched off.

#include "media/engine/publishfeed.h"

#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kFps = 15;
constexpr int64_t kFrameUs = 1000000 / kFps;
constexpr int64_t kCaptureStepUs = 10000; // the capture's sound comes in 10 ms buffers

struct Fed {
    int64_t atUs;
    bool video;
    int64_t samples; // sound
    QRgb colour;     // a picture's first pixel
};

GstBuffer* Sound(int64_t samples)
{
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(samples * PublishFeed::kAudioFrameBytes), nullptr);
    gst_buffer_memset(buffer, 0, 1, gsize(samples * PublishFeed::kAudioFrameBytes));
    return buffer;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<int64_t>)

class TestPublishFeed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void gap_data();
    void gap();
    void soundPace_data();
    void soundPace();
    void stamps_data();
    void stamps();
};

void TestPublishFeed::gap_data()
{
    QTest::addColumn<int64_t>("gapUs");
    QTest::addColumn<std::vector<int64_t>>("fillSteps"); // how far apart the fills come, in turn
    QTest::addColumn<bool>("cameraOff");
    QTest::newRow("1 s, fills every 7 ms") << int64_t(1000000) << std::vector<int64_t>{7000} << false;
    QTest::newRow("1 s, fills when asked") << int64_t(1000000) << std::vector<int64_t>{} << false;
    QTest::newRow("1 s, fills at uneven times within a frame") << int64_t(1000000) << std::vector<int64_t>{3000, 41000, 12000, 60000}
                                                << false;
    QTest::newRow("3 s, camera switched off") << int64_t(3000000) << std::vector<int64_t>{7000} << true;
}

// The capture runs 2 s, stops for the gap and comes back: the sound between
// its last sample and its next is as long as the gap, the pictures come at
// the frame rate from the gap's start on, and none is pushed while the
// capture delivers.
void TestPublishFeed::gap()
{
    QFETCH(int64_t, gapUs);
    QFETCH(std::vector<int64_t>, fillSteps);
    QFETCH(bool, cameraOff);
    int64_t now = 5000000;
    std::vector<Fed> fed;
    const auto sink = [&](bool video) {
        return [&, video](GstBuffer* buffer) {
            Fed one{now, video, 0, 0};
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                if (video)
                    one.colour = map.size >= 4 ? *reinterpret_cast<const QRgb*>(map.data) : 0;
                else
                    one.samples = int64_t(map.size) / PublishFeed::kAudioFrameBytes;
                gst_buffer_unmap(buffer, &map);
            }
            fed.push_back(one);
            gst_buffer_unref(buffer);
        };
    };
    PublishFeed feed(sink(true), sink(false), 32, 24, kFps, [&now] { return now; });
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(QColor(200, 100, 50));
    const int64_t samplesPerStep = kCaptureStepUs * PublishFeed::kAudioRate / 1000000;
    // Runs the clock to `until`, filling as the steps say (or when the feed asks).
    size_t step = 0;
    const auto runTo = [&](int64_t until) {
        while (now < until) {
            const int64_t next = feed.FillGaps();
            const int64_t by = fillSteps.empty() ? next - now : fillSteps[step++ % fillSteps.size()];
            now = std::min(until, now + std::max<int64_t>(1, by));
        }
    };
    // The capture: sound every 10 ms, a picture every frame.
    const auto capture = [&](int64_t until) {
        int64_t nextPicture = now;
        while (now < until) {
            now += kCaptureStepUs;
            feed.PushAudio(Sound(samplesPerStep));
            if (now >= nextPicture) {
                feed.PushVideo(picture);
                nextPicture += kFrameUs;
            }
            feed.FillGaps();
        }
    };
    capture(now + 2000000);
    QVERIFY(std::all_of(fed.begin(), fed.end(), [&](const Fed& f) {
        return f.video ? f.colour == picture.pixel(0, 0) : f.samples == samplesPerStep;
    }));
    if (cameraOff) {
        feed.SetCameraOn(false);
        feed.PushVideo(picture); // one of the camera's, late
    }
    const size_t capturedCount = fed.size();
    const int64_t gapStart = now;
    runTo(gapStart + gapUs);
    // The capture's next sound comes 10 ms after the gap, holding those 10 ms.
    now += kCaptureStepUs;
    feed.PushAudio(Sound(samplesPerStep));
    feed.PushVideo(picture);

    int64_t silence = 0;
    std::vector<int64_t> pictures;
    for (size_t i = capturedCount; i + 2 < fed.size(); ++i) {
        if (fed[i].video) {
            pictures.push_back(fed[i].atUs);
            QCOMPARE(fed[i].colour, cameraOff ? QColor(Qt::black).rgb() : picture.pixel(0, 0));
        } else {
            silence += fed[i].samples;
        }
    }
    const int64_t gapSamples = gapUs * PublishFeed::kAudioRate / 1000000;
    qInfo("a gap of %lld ms carried %lld samples (%lld owed) and %d pictures", (long long)(gapUs / 1000),
          (long long)silence, (long long)gapSamples, int(pictures.size()));
    QVERIFY2(std::abs(silence - gapSamples) <= 48, qPrintable(QString::number(silence - gapSamples)));
    // Pictures from the gap's start on, at the frame rate.
    QVERIFY(!pictures.empty());
    QVERIFY(pictures.front() - gapStart <= int64_t(PublishFeed::kGapMs) * 1000 + kFrameUs);
    const int64_t filledUs = gapStart + gapUs - pictures.front();
    QVERIFY2(std::abs(int64_t(pictures.size()) - (filledUs / kFrameUs + 1)) <= 1,
             qPrintable(QString("%1 pictures in %2 us").arg(pictures.size()).arg(filledUs)));
    for (size_t i = 1; i < pictures.size(); ++i)
        QVERIFY2(pictures[i] - pictures[i - 1] >= kFrameUs / 2, qPrintable(QString::number(pictures[i] - pictures[i - 1])));
}

void TestPublishFeed::soundPace_data()
{
    QTest::addColumn<int64_t>("bufferUs"); // how long each of the capture's buffers plays
    QTest::addColumn<double>("pace");      // samples it holds for each one of the clock's
    QTest::addColumn<int>("atOnce");       // buffers its first delivery holds
    QTest::addColumn<int64_t>("lateUs");   // how late its fourth delivery comes, the next on time
    QTest::addColumn<int64_t>("lostMaxUs"); // how much of its sound may be let go
    QTest::newRow("10 ms buffers") << int64_t(10000) << 1.0 << 1 << int64_t(0) << int64_t(0);
    // A sound server's source of a fixed latency: its sound two seconds at a time.
    QTest::newRow("blocks of 2 s") << int64_t(2000000) << 1.0 << 1 << int64_t(0) << int64_t(0);
    QTest::newRow("blocks of 2 s, the first two at once") << int64_t(2000000) << 1.0 << 2 << int64_t(0) << int64_t(2000000);
    // A block that came late (the capture's thread held on a loaded
    // machine) is followed by silence; the next, on time, loses only what the
    // lateness put it ahead, not the whole block.
    QTest::newRow("blocks of 2 s, one 400 ms late") << int64_t(2000000) << 1.0 << 1 << int64_t(400000) << int64_t(400000);
    QTest::newRow("a clock 2 % fast") << int64_t(10000) << 1.02 << 1 << int64_t(0) << int64_t(400000);
    QTest::newRow("a clock 2 % slow") << int64_t(10000) << 0.98 << 1 << int64_t(0) << int64_t(0);
}

// The capture's sound for 20 s, as its device hands it over: just before
// each buffer of the capture comes, the sound pushed so far (its samples,
// and its stamps) ends close to the clock: neither silence filled in over a
// block still playing nor a device's own pace takes it ahead of the
// pictures (stamped as they come) or behind them; and each piece of sound
// is stamped where the one before ended, none overlapping another and none
// far from it.
void TestPublishFeed::soundPace()
{
    QFETCH(int64_t, bufferUs);
    QFETCH(double, pace);
    QFETCH(int, atOnce);
    QFETCH(int64_t, lateUs);
    QFETCH(int64_t, lostMaxUs);
    constexpr int64_t kRunUs = 20000000;
    constexpr int64_t kHoleMaxUs = 50000;   // a hole in the stamps: a slow device's, now and then
    constexpr int64_t kOffMaxUs = 300000;   // the sound's end from the clock
    int64_t now = 5000000;
    struct Piece {
        GstClockTime pts, duration;
        bool silent;
    };
    std::vector<Piece> pieces;
    PublishFeed feed([](GstBuffer* buffer) { gst_buffer_unref(buffer); },
                     [&](GstBuffer* buffer) {
                         guint8 first = 0;
                         gst_buffer_extract(buffer, 0, &first, 1);
                         pieces.push_back({GST_BUFFER_PTS(buffer),
                                           GstClockTime(gst_buffer_get_size(buffer) / PublishFeed::kAudioFrameBytes)
                                               * GST_SECOND / PublishFeed::kAudioRate,
                                           first == 0});
                         gst_buffer_unref(buffer);
                     },
                     32, 24, kFps, [&now] { return now; });
    const int64_t samples = int64_t(double(bufferUs) * pace * PublishFeed::kAudioRate / 1000000);
    const int64_t start = now;
    int64_t worstOff = 0, worstAhead = 0, captured = 0;
    // The silence that stands in for a late delivery runs that much ahead.
    const int64_t offMaxUs = kOffMaxUs + lateUs;
    int delivery = 0;
    for (int64_t due = start + bufferUs; due < start + kRunUs; due += bufferUs, ++delivery) {
        const int64_t next = due + (delivery == 3 ? lateUs : 0);
        while (now < next) {
            feed.FillGaps();
            now = std::min(next, now + 7000);
        }
        // The sound pushed, counted by its samples: nothing pushed on top of
        // a block that still plays, no fast device's extra.
        GstClockTime pushed = 0;
        for (const Piece& piece : pieces)
            pushed += piece.duration;
        worstAhead = std::max(worstAhead, start + int64_t(pushed / GST_USECOND) - now);
        QVERIFY2(worstAhead <= offMaxUs, qPrintable(QStringLiteral("the sound pushed ran %1 ms ahead of the clock after %2 s")
                                                         .arg(worstAhead / 1000)
                                                         .arg(double(now - start) / 1e6)));
        if (!pieces.empty() && GST_CLOCK_TIME_IS_VALID(pieces.back().pts)) { // else failed below
            const Piece& last = pieces.back();
            worstOff = std::max(worstOff, std::abs(int64_t((last.pts + last.duration) / GST_USECOND) - now));
        }
        for (int i = delivery == 0 ? atOnce : 1; i > 0; --i) {
            feed.PushAudio(Sound(samples));
            captured += samples * 1000000 / PublishFeed::kAudioRate;
        }
    }
    int64_t worstHole = 0, sent = 0;
    for (const Piece& piece : pieces)
        sent += piece.silent ? 0 : int64_t(piece.duration / GST_USECOND);
    for (size_t i = 1; i < pieces.size(); ++i) {
        QVERIFY2(GST_CLOCK_TIME_IS_VALID(pieces[i].pts), "a piece of sound pushed without its stamp");
        const int64_t hole = int64_t(pieces[i].pts) - int64_t(pieces[i - 1].pts + pieces[i - 1].duration);
        // The feed counts in microseconds: less than one of overlap is its rounding.
        QVERIFY2(hole > -int64_t(GST_USECOND),
                 qPrintable(QStringLiteral("piece %1 overlaps the one before by %2 ns").arg(i).arg(-hole)));
        worstHole = std::max(worstHole, hole / 1000);
    }
    qInfo("%d pieces of sound; the longest hole %lld us; the sound's end at most %lld us from the clock, its "
          "samples at most %lld us ahead; %lld us of the capture's sound let go",
          int(pieces.size()), (long long)worstHole, (long long)worstOff, (long long)worstAhead,
          (long long)(captured - sent));
    QVERIFY(worstHole <= kHoleMaxUs);
    QVERIFY(worstOff <= offMaxUs);
    // A buffer's worth of slack: what is let go goes in whole buffers.
    QVERIFY2(captured - sent <= lostMaxUs + std::min<int64_t>(bufferUs, 20000),
             qPrintable(QStringLiteral("%1 ms of the capture's sound let go").arg((captured - sent) / 1000)));
}

void TestPublishFeed::stamps_data()
{
    QTest::addColumn<double>("pace");      // the device's samples for each one of the clock's
    QTest::addColumn<int64_t>("hiccupUs"); // how long its deliveries are held once, mid-run
    QTest::addColumn<int64_t>("lossUs");   // how much of its sound it loses once, mid-run
    QTest::addColumn<int64_t>("runUs");
    QTest::addColumn<int>("cutsMax");      // places where its sound may be cut
    QTest::newRow("a hiccup of 60 ms") << 1.0 << int64_t(60000) << int64_t(0) << int64_t(30000000) << 0;
    QTest::newRow("a hiccup of 200 ms") << 1.0 << int64_t(200000) << int64_t(0) << int64_t(30000000) << 0;
    QTest::newRow("a hiccup of 300 ms") << 1.0 << int64_t(300000) << int64_t(0) << int64_t(30000000) << 0;
    QTest::newRow("a clock 100 ppm fast, 10 minutes") << 1.0001 << int64_t(0) << int64_t(0) << int64_t(600000000) << 0;
    QTest::newRow("a clock 100 ppm slow, 10 minutes") << 0.9999 << int64_t(0) << int64_t(0) << int64_t(600000000) << 0;
    // Cheap USB microphones: followed by a slight resample, never by cuts.
    QTest::newRow("a clock 1,000 ppm fast, 2 minutes") << 1.001 << int64_t(0) << int64_t(0) << int64_t(120000000) << 0;
    QTest::newRow("a clock 1,000 ppm slow, 2 minutes") << 0.999 << int64_t(0) << int64_t(0) << int64_t(120000000) << 0;
    // Silence stands in from half a second on; what it stood for is let go
    // where the kept sound meets the sound that comes on time, and the
    // stamps are right at once after.
    QTest::newRow("a stall of 1.2 s") << 1.0 << int64_t(1200000) << int64_t(0) << int64_t(30000000) << 2;
    // An overrun: the device's count falls 300 ms behind its clock; its
    // sound is cut where it lost it, and nowhere else.
    QTest::newRow("a device that loses 300 ms") << 1.0 << int64_t(0) << int64_t(300000) << int64_t(30000000) << 1;
}

// A microphone hands over 10 ms of its sound at a time, each a few
// milliseconds after its last sample was captured, and once mid-run holds
// its deliveries for a while and then hands over what it kept at once, or
// loses some of its sound. Each sample carries its own number (kept by a
// resample to within a sample or two), so that its stamp is compared with when it was
// captured: 5 s after the start and after a hiccup, and at once after a
// stall or a loss, every stamp is within 30 ms of its capture, none overlaps another,
// the sound is cut (a piece shortened, or one that does not follow on from
// the one before without silence between) in no more places than the row
// says, and nothing of the device's sound is let go unless its clock runs
// fast (then no more than it runs ahead) or silence stood in for it.
void TestPublishFeed::stamps()
{
    QFETCH(double, pace);
    QFETCH(int64_t, hiccupUs);
    QFETCH(int64_t, lossUs);
    QFETCH(int64_t, runUs);
    QFETCH(int, cutsMax);
    constexpr int64_t kBufferSamples = PublishFeed::kAudioRate / 100;
    constexpr int64_t kSettleUs = 5000000;
    constexpr int64_t kLossSettleUs = 150000;
    constexpr int64_t kOffMaxUs = 30000;
    // How far a resample may take a sample's number from its own.
    constexpr int64_t kNumberSlack = 8;
    const int64_t start = 5000000;
    int64_t now = start;
    struct Piece {
        int64_t ptsUs, endUs;
        int64_t first, last; // the numbers of its first and last samples, -1 for silence
        int64_t samples;
    };
    // A sample's number: which 1024 in one channel, where in it in the
    // other, rising through even ones and falling through odd ones, so that
    // neither channel jumps.
    const auto number = [](const uint8_t* frame) {
        int16_t high = 0, low = 0;
        memcpy(&high, frame, 2);
        memcpy(&low, frame + 2, 2);
        const int64_t within = (int64_t(low) + 16) / 32;
        return int64_t(high) * 1024 + (high % 2 == 0 ? within : 1023 - within);
    };
    std::vector<Piece> pieces;
    PublishFeed feed([](GstBuffer* buffer) { gst_buffer_unref(buffer); },
                     [&](GstBuffer* buffer) {
                         const int64_t samples = int64_t(gst_buffer_get_size(buffer)) / PublishFeed::kAudioFrameBytes;
                         const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_PTS(buffer) / GST_USECOND) : -1;
                         int64_t first = -1, last = -1;
                         GstMapInfo map;
                         if (samples > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                             const bool silent = std::all_of(map.data, map.data + map.size, [](uint8_t b) { return b == 0; });
                             if (!silent) {
                                 first = number(map.data);
                                 last = number(map.data + (samples - 1) * PublishFeed::kAudioFrameBytes);
                             }
                             gst_buffer_unmap(buffer, &map);
                         }
                         pieces.push_back({pts, pts + int64_t(GST_BUFFER_DURATION(buffer) / GST_USECOND), first, last, samples});
                         gst_buffer_unref(buffer);
                     },
                     32, 24, kFps, [&now] { return now; });
    // When the device captured sample n.
    const auto capturedAt = [&](int64_t n) { return start + int64_t(double(n) * 1e6 / (PublishFeed::kAudioRate * pace)); };
    const int64_t hiccupAt = start + runUs / 2;
    const int64_t lossSamples = lossUs * PublishFeed::kAudioRate / 1000000;
    uint32_t jitter = 12345;
    int64_t captured = 0, delivered = start;
    for (int64_t buffer = 0;; ++buffer) {
        // The device's numbers skip what it lost.
        const int64_t firstNumber = buffer * kBufferSamples + (capturedAt(buffer * kBufferSamples) >= hiccupAt ? lossSamples : 0);
        const int64_t end = capturedAt(firstNumber + kBufferSamples);
        if (end >= start + runUs)
            break;
        jitter = jitter * 1103515245u + 12345u;
        int64_t at = std::max(delivered, end + int64_t(jitter >> 16) % 8000);
        if (at >= hiccupAt && at < hiccupAt + hiccupUs)
            at = hiccupAt + hiccupUs;
        delivered = at;
        while (now < at) {
            feed.FillGaps();
            now = std::min(at, now + 7000);
        }
        GstBuffer* sound = gst_buffer_new_allocate(nullptr, gsize(kBufferSamples * PublishFeed::kAudioFrameBytes), nullptr);
        GstMapInfo map;
        QVERIFY(gst_buffer_map(sound, &map, GST_MAP_WRITE));
        for (int64_t i = 0; i < kBufferSamples; ++i) {
            const int64_t n = firstNumber + i + 1; // none is 0, which is silence
            const int16_t high = int16_t(n / 1024), low = int16_t((n / 1024 % 2 == 0 ? n % 1024 : 1023 - n % 1024) * 32);
            memcpy(map.data + i * PublishFeed::kAudioFrameBytes, &high, 2);
            memcpy(map.data + i * PublishFeed::kAudioFrameBytes + 2, &low, 2);
        }
        gst_buffer_unmap(sound, &map);
        feed.PushAudio(sound);
        captured += kBufferSamples;
    }
    int64_t worstOff = 0, worstSettled = 0, sent = 0;
    int cuts = 0;
    const Piece* before = nullptr; // the last piece of the device's sound, when nothing came after it
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        QVERIFY2(piece.ptsUs >= 0, "a piece of sound pushed without its stamp");
        const int64_t overlap = i == 0 ? 0 : pieces[i - 1].endUs - piece.ptsUs;
        QVERIFY2(overlap <= 1, qPrintable(QStringLiteral("piece %1 overlaps the one before by %2 us").arg(i).arg(overlap)));
        if (piece.first < 0) {
            before = nullptr;
            continue;
        }
        sent += piece.samples;
        if (piece.samples < kBufferSamples * 97 / 100 && i + 1 < pieces.size())
            ++cuts;
        else if (before && std::abs(piece.first - before->last - 1) > kNumberSlack)
            ++cuts;
        before = &piece;
        const int64_t at = capturedAt(piece.first - 1);
        const int64_t off = piece.ptsUs - at;
        worstOff = std::max(worstOff, std::abs(off));
        // Held over half a second, the sound kept is let go where silence
        // stood in for it, but for its first delivery, stamped as it came.
        const bool stall = hiccupUs > 2 * PublishFeed::kGapMs * 1000;
        const bool settled = at >= start + kSettleUs
                             && (hiccupUs == 0 || stall || at < hiccupAt || at >= hiccupAt + hiccupUs + kSettleUs)
                             && (!stall || at < hiccupAt - 20000 || at >= hiccupAt + hiccupUs + kLossSettleUs)
                             && (lossUs == 0 || at < hiccupAt || at >= hiccupAt + lossUs + kLossSettleUs);
        if (settled)
            worstSettled = std::max(worstSettled, std::abs(off));
        QVERIFY2(!settled || std::abs(off) <= kOffMaxUs,
                 qPrintable(QStringLiteral("the sound captured %1 s in is stamped %2 ms off")
                                .arg(double(at - start) / 1e6)
                                .arg(double(off) / 1000)));
    }
    const int64_t lostUs = (captured - sent) * 1000000 / PublishFeed::kAudioRate;
    qInfo("the stamps at most %lld ms off the capture, %lld ms once settled; %lld ms of the device's sound let go; "
          "cut in %d places",
          (long long)(worstOff / 1000), (long long)(worstSettled / 1000), (long long)(lostUs / 1000), cuts);
    QVERIFY2(cuts <= cutsMax, qPrintable(QStringLiteral("the sound was cut in %1 places").arg(cuts)));
    // What is let go goes at most a buffer at a time: what a fast clock runs
    // ahead, and what silence stood in for while the device stalled; the
    // resample that brings the anchor, first set a little early, in step
    // takes out a few milliseconds more.
    int64_t aheadUs = (pace > 1 ? int64_t((pace - 1) * double(runUs)) + 10000 : 0) + 5000;
    if (hiccupUs > 2 * PublishFeed::kGapMs * 1000)
        aheadUs += hiccupUs + 20000;
    QVERIFY2(lostUs <= aheadUs, qPrintable(QStringLiteral("%1 ms of the device's sound let go").arg(lostUs / 1000)));
}

QTEST_APPLESS_MAIN(TestPublishFeed)
#include "tst_publishfeed.moc"
