// An element opened apart from its pipeline's start, as a play's speaker
// is: it takes the null sink's place once open, is said when it fails, stays
// closed when left out, and a pipeline let go while it opens is let go at
// once, touching nothing freed.

#include "media/engine/mediapipeline.h"
#include "media/engine/hangingdevice.h"
#include "media/engine/onecpu.h"

#include "core/tsanhooks.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A pipeline as a play's: sound into the null sink, after the element an
// element opened apart follows.
const char* const kPlay =
    "audiotestsrc is-live=true ! audioconvert name=aout ! fakesink name=null sync=false async=false";

// Counts the buffers through the element's sink pad while the counter lives
// (handed to the streaming thread by GStreamer's locks, which
// ThreadSanitizer cannot see).
void CountBuffers(GstElement* element, const std::shared_ptr<std::atomic<int>>& count)
{
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    auto* counter = new std::shared_ptr<std::atomic<int>>(count);
    TsanRelease(counter);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            TsanAcquire(data);
            ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
            return GST_PAD_PROBE_OK;
        },
        counter,
        [](gpointer data) {
            TsanAcquire(data);
            delete static_cast<std::shared_ptr<std::atomic<int>>*>(data);
        });
    gst_object_unref(pad);
}

// A sink named "apart" as a speaker is made, with a reference of the
// caller's beside the floating one that OpenApart takes; null when it cannot.
GstElement* NewApart(const std::string& description)
{
    GstElement* sink =
        gst_parse_launch_full((description + " name=apart sync=false async=false").c_str(), nullptr,
                              GST_PARSE_FLAG_FATAL_ERRORS, nullptr);
    return sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
}

GstState StateOf(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

} // namespace

class TestMediaApart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(EnsureGStreamer()); }
    // Pipelines let go by the test before end on threads of their own.
    void init() { QVERIFY(MediaPipeline::WaitForLeftStarts(20000)); }
    void elementOpenedApart_data();
    void elementOpenedApart();
    void letGoWhileAnElementOpensApart_data();
    void letGoWhileAnElementOpensApart();
};

void TestMediaApart::elementOpenedApart_data()
{
    QTest::addColumn<QString>("sink"); // opened apart
    QTest::addColumn<bool>("waits");   // its open waits for earlier ones and is left out meanwhile
    QTest::addColumn<bool>("joins");   // it opens and takes the null sink's place
    QTest::addColumn<bool>("takenOut"); // once in its place, then another opened apart
    QTest::newRow("opens") << "fakesink" << false << true << false;
    QTest::newRow("fails in its open") << "filesink location=/nonexistent/speaker" << false << false << false;
    QTest::newRow("left out while it waits") << "fakesink" << true << false << false;
    QTest::newRow("opens, taken out, another in its place") << "fakesink" << false << true << true;
}

// An element opened apart while the pipeline plays: once open it takes the
// null sink's place and the sound reaches it; one that fails is said as its
// own failure and the sound goes on into the null sink; one left out before
// its open stays closed and gets nothing.
void TestMediaApart::elementOpenedApart()
{
    QFETCH(QString, sink);
    QFETCH(bool, waits);
    QFETCH(bool, joins);
    QFETCH(bool, takenOut);
    auto failed = std::make_shared<std::atomic<int>>(0);
    auto named = std::make_shared<std::string>();
    MediaPipeline::Callbacks cb;
    cb.failed = [failed, named](bool, const std::string& element) {
        *named = element;
        ++*failed;
    };
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create(kPlay, cb);
    QVERIFY(pipe);
    auto intoNull = std::make_shared<std::atomic<int>>(0), intoApart = std::make_shared<std::atomic<int>>(0);
    CountBuffers(pipe->Element("null"), intoNull);
    GstElement* apart = NewApart(sink.toStdString());
    QVERIFY(apart);
    CountBuffers(apart, intoApart);
    QVERIFY(pipe->Play());
    QTRY_VERIFY_WITH_TIMEOUT(*intoNull > 0, 10000);
    // The earlier ones let it go just after it was left out.
    auto asked = std::make_shared<std::atomic<bool>>(false), free = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> ready;
    if (waits)
        ready = [asked, free] {
            *asked = true;
            return free->load();
        };
    pipe->OpenApart(apart, "aout", std::move(ready), 60000);
    if (waits) {
        QTRY_VERIFY_WITH_TIMEOUT(asked->load(), 10000);
        QVERIFY(pipe->LeaveOutApart());
        *free = true;
    }
    if (joins) {
        QTRY_VERIFY_WITH_TIMEOUT(*intoApart > 0, 10000);
        QVERIFY(!pipe->LeaveOutApart()); // in its place already
        const int null = *intoNull;
        QTRY_VERIFY_WITH_TIMEOUT(*intoApart > 50, 10000);
        QCOMPARE(intoNull->load(), null);
        if (takenOut) {
            // The null sink takes the sound again while the pipeline plays on,
            // the element is closed, and another opened apart takes its place.
            pipe->TakeOutApart();
            QTRY_VERIFY_WITH_TIMEOUT(*intoNull > null + 50, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(StateOf(apart), GST_STATE_NULL, 10000);
            const int intoFirst = *intoApart;
            auto intoSecond = std::make_shared<std::atomic<int>>(0);
            GstElement* second = NewApart(sink.toStdString());
            QVERIFY(second);
            CountBuffers(second, intoSecond);
            pipe->OpenApart(second, "aout", {}, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(*intoSecond > 50, 10000);
            QCOMPARE(intoApart->load(), intoFirst);
            gst_object_unref(second);
        }
    } else {
        if (!waits) {
            QTRY_COMPARE_WITH_TIMEOUT(failed->load(), 1, 10000);
            QCOMPARE(*named, std::string("apart"));
        }
        const int null = *intoNull;
        QTRY_VERIFY_WITH_TIMEOUT(*intoNull > null + 50, 10000);
        QCOMPARE(intoApart->load(), 0);
        QCOMPARE(StateOf(apart), GST_STATE_NULL);
        QVERIFY(pipe->LeaveOutApart());
    }
    if (joins || waits)
        QCOMPARE(failed->load(), 0);
    pipe.reset();
    QVERIFY(MediaPipeline::WaitForLeftStarts(20000));
    QCOMPARE(StateOf(apart), GST_STATE_NULL); // closed with the pipeline
    gst_object_unref(apart);
    QCOMPARE(MediaPipeline::LiveCount(), 0);
}

void TestMediaApart::letGoWhileAnElementOpensApart_data()
{
    QTest::addColumn<bool>("hangs"); // in its open, else its open waits for earlier ones
    QTest::newRow("its open hangs") << true;
    QTest::newRow("its open waits for an earlier one") << false;
}

// A pipeline let go while its element opened apart is in its open, or
// waits for an earlier one, is let go at once: the element is closed by its
// open's thread once that open returned, nothing is called back, and
// nothing freed is touched (200 rounds on one CPU, GLib's criticals counted).
void TestMediaApart::letGoWhileAnElementOpensApart()
{
    QFETCH(bool, hangs);
    HangingDevice device;
    QVERIFY(device.Ok());
    OneCpu cpu;
    QVERIFY(cpu.Pinned());
    g_criticals = 0;
    const GLogFunc before = g_log_set_default_handler(&CountCriticals, nullptr);
    auto calls = std::make_shared<std::atomic<int>>(0);
    MediaPipeline::Callbacks cb;
    cb.failed = [calls](bool, const std::string&) { ++*calls; };
    const int rounds = hangs ? 1 : 200;
    for (int round = 0; round < rounds && g_criticals == 0; ++round) {
        std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create(kPlay, cb);
        QVERIFY(pipe);
        GstElement* apart = NewApart(hangs ? device.SinkDescription() : "fakesink");
        QVERIFY(apart);
        QVERIFY(pipe->Play());
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        std::function<bool()> ready;
        if (!hangs)
            ready = [waiting] {
                *waiting = true;
                return false;
            };
        pipe->OpenApart(apart, "aout", std::move(ready), 60000);
        if (hangs)
            QTRY_VERIFY_WITH_TIMEOUT(IsOpening(apart), 10000);
        else
            while (!*waiting)
                std::this_thread::yield();
        device.ResetGap();
        pipe.reset();
        if (hangs) {
            QVERIFY2(device.MaxGapMs() < 1000, qPrintable(QString("held %1 ms").arg(device.MaxGapMs())));
            QVERIFY(!MediaPipeline::WaitForLeftStarts(200)); // still in its open
            device.Release();
        }
        QVERIFY(MediaPipeline::WaitForLeftStarts(20000));
        QCOMPARE(StateOf(apart), GST_STATE_NULL);
        gst_object_unref(apart);
    }
    g_log_set_default_handler(before, nullptr);
    QCOMPARE(g_criticals.load(), 0);
    QCOMPARE(calls->load(), 0);
    QCOMPARE(MediaPipeline::LiveCount(), 0);
}

QTEST_GUILESS_MAIN(TestMediaApart)
#include "tst_mediaapart.moc"
