// The pipeline's bus handler: each kind of message reaches its callback and
// is freed once handled (the handler owns what it drops). A pipeline whose
// start waits on a device is let go without waiting for it.

#include "media/engine/mediapipeline.h"
#include "media/engine/hangingdevice.h"
#include "media/engine/onecpu.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

struct Seen {
    int errors = 0;
    bool notFound = false;
    int eos = 0;
    std::vector<float> spectrum;
};

void MarkFreed(gpointer freed, GstMiniObject*)
{
    *static_cast<bool*>(freed) = true;
}

GstMessage* MakeMessage(const QString& kind, GstObject* source)
{
    if (kind == "error") {
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                                            "Connection failed: StreamNotFound");
        GstMessage* message = gst_message_new_error(source, error, "debug text");
        g_error_free(error);
        return message;
    }
    if (kind == "eos")
        return gst_message_new_eos(source);
    if (kind == "spectrum")
        return gst_message_new_element(source, gst_structure_from_string(
                                                   "spectrum, magnitude=(float){ -20.0, -95.0 }", nullptr));
    return gst_message_new_state_changed(source, GST_STATE_NULL, GST_STATE_READY, GST_STATE_VOID_PENDING);
}

// Whether the element is on its way from READY to PAUSED, where a source opens its device.
bool Opening(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, &pending, 0);
    return state == GST_STATE_READY && pending == GST_STATE_PAUSED;
}

} // namespace

class TestMediaPipeline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(EnsureGStreamer()); }
    // Pipelines let go by the test before end on threads of their own.
    void init() { QVERIFY(MediaPipeline::WaitForLeftStarts(20000)); }
    void messageHandledAndFreed_data();
    void messageHandledAndFreed();
    void errorNamesTheElementThatHoldsItsSource_data();
    void errorNamesTheElementThatHoldsItsSource();
    void destroyedWhileItsStartWaitsOnADevice();
    void watchesStopAtTheDestructor();
    void startWithoutAThread();
    void letGoWhileItsStartWaitsOnAnother();
};

void TestMediaPipeline::messageHandledAndFreed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("eos");
    QTest::addColumn<int>("bands");
    QTest::newRow("error, stream not found") << "error" << 1 << 0 << 0;
    QTest::newRow("end of stream") << "eos" << 0 << 1 << 0;
    QTest::newRow("spectrum") << "spectrum" << 0 << 0 << 2;
    QTest::newRow("other (state change)") << "state" << 0 << 0 << 0;
}

void TestMediaPipeline::messageHandledAndFreed()
{
    QFETCH(QString, kind);
    Seen seen;
    MediaPipeline::Callbacks cb;
    cb.error = [&seen](bool notFound) {
        ++seen.errors;
        seen.notFound = notFound;
    };
    cb.eos = [&seen] { ++seen.eos; };
    cb.spectrum = [&seen](const std::vector<float>& bands) { seen.spectrum = bands; };
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create("fakesrc ! fakesink", cb);
    QVERIFY(pipe);

    GstMessage* message = MakeMessage(kind, GST_OBJECT(pipe->Pipeline()));
    bool freed = false;
    gst_mini_object_weak_ref(GST_MINI_OBJECT(message), &MarkFreed, &freed);
    GstBus* bus = gst_element_get_bus(pipe->Pipeline());
    gst_bus_post(bus, message); // takes the message; the handler runs in this call
    gst_object_unref(bus);
    QVERIFY2(freed, "the handled message is still allocated");

    QTEST(seen.errors, "errors");
    if (seen.errors)
        QVERIFY(seen.notFound);
    QTEST(seen.eos, "eos");
    QTEST(int(seen.spectrum.size()), "bands");
    if (!seen.spectrum.empty()) { // -20 dB is 60 above the floor, a power of 10^6; below the floor is 0
        QCOMPARE(seen.spectrum[0], 1e6f);
        QCOMPARE(seen.spectrum[1], 0.0f);
    }
}

void TestMediaPipeline::errorNamesTheElementThatHoldsItsSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("element");
    QTest::newRow("inside a bin") << "inner" << "device";
    QTest::newRow("the bin") << "device" << "device";
    QTest::newRow("an element of the pipeline") << "top" << "top";
}

// What a capture tells its camera from its microphone by.
void TestMediaPipeline::errorNamesTheElementThatHoldsItsSource()
{
    QFETCH(QString, source);
    int plain = 0, named = 0;
    std::string namedAs;
    MediaPipeline::Callbacks cb;
    cb.error = [&plain](bool) { ++plain; };
    cb.failed = [&](bool notFound, const std::string& name) {
        ++named;
        namedAs = name;
        QVERIFY(notFound);
    };
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create("fakesrc name=top ! fakesink", cb);
    QVERIFY(pipe);
    GstElement* device = gst_bin_new("device");
    gst_bin_add(GST_BIN(device), gst_element_factory_make("identity", "inner"));
    gst_bin_add(GST_BIN(pipe->Pipeline()), device);
    GstElement* from = gst_bin_get_by_name(GST_BIN(pipe->Pipeline()), qPrintable(source));
    QVERIFY(from);
    GstBus* bus = gst_element_get_bus(pipe->Pipeline());
    gst_bus_post(bus, MakeMessage("error", GST_OBJECT(from)));
    gst_object_unref(bus);
    gst_object_unref(from);
    QCOMPARE(named, 1);
    QCOMPARE(plain, 0);
    QTEST(QString::fromStdString(namedAs), "element");
}

// The destructor leaves a start that waits in a device's open to its own
// thread, which frees the pipeline once the open returned; nothing of the
// pipeline is called back after the destructor, though its start went on and
// its file ended.
void TestMediaPipeline::destroyedWhileItsStartWaitsOnADevice()
{
    HangingDevice device;
    QVERIFY(device.Ok());
    auto calls = std::make_shared<std::atomic<int>>(0);
    MediaPipeline::Callbacks cb;
    cb.failed = [calls](bool, const std::string&) { ++*calls; };
    cb.eos = [calls] { ++*calls; };
    std::unique_ptr<MediaPipeline> pipe =
        MediaPipeline::Create(device.Description() + " name=device ! fakesink sync=false", cb);
    QVERIFY(pipe);
    pipe->PlayAsync();
    // In its open once it is on its way from READY to PAUSED.
    GstElement* source = pipe->Element("device");
    QTRY_VERIFY_WITH_TIMEOUT(Opening(source), 10000);
    QCOMPARE(MediaPipeline::LiveCount(), 1);

    device.ResetGap();
    pipe.reset();
    QVERIFY2(device.MaxGapMs() < 1000, qPrintable(QString("held %1 ms").arg(device.MaxGapMs())));
    QCOMPARE(MediaPipeline::LiveCount(), 1); // still in its open

    device.Release();
    QTRY_COMPARE_WITH_TIMEOUT(MediaPipeline::LiveCount(), 0, 20000);
    QCOMPARE(calls->load(), 0);
}

// A caps watch and a no-more-pads watch are called while the pipeline is
// its owner's, and no longer once its destructor left it to its start,
// though the pipeline still runs and the element still signals.
void TestMediaPipeline::watchesStopAtTheDestructor()
{
    HangingDevice device;
    QVERIFY(device.Ok());
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create(
        device.Description() + " name=device ! identity name=relay ! fakesink sync=false", MediaPipeline::Callbacks{});
    QVERIFY(pipe);
    GstElement* relay = pipe->Element("relay");
    int widths = 0, pads = 0;
    pipe->WatchCaps(relay, "src", [&widths](GstCaps* caps) {
        int width = 0;
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width);
        widths += width;
    });
    pipe->WatchNoMorePads(relay, [&pads, relay](GstElement* element) { pads += element == relay ? 1 : 0; });
    // What the streaming thread does once the device opened.
    const auto signal = [relay] {
        GstPad* src = gst_element_get_static_pad(relay, "src");
        gst_pad_push_event(src, gst_event_new_stream_start("stream"));
        GstCaps* caps = gst_caps_from_string("video/x-raw,width=4,height=2");
        gst_pad_push_event(src, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        gst_object_unref(src);
        g_signal_emit_by_name(relay, "no-more-pads");
    };
    pipe->PlayAsync();
    QTRY_VERIFY_WITH_TIMEOUT(Opening(pipe->Element("device")), 10000);
    signal();
    QCOMPARE(widths, 4);
    QCOMPARE(pads, 1);

    gst_object_ref(relay);
    pipe.reset();
    QCOMPARE(MediaPipeline::LiveCount(), 1); // still in its open
    signal();
    gst_object_unref(relay);
    QCOMPARE(widths, 4);
    QCOMPARE(pads, 1);
    device.Release();
    QTRY_COMPARE_WITH_TIMEOUT(MediaPipeline::LiveCount(), 0, 20000);
}

// No thread can be made for a start: the start fails, said as a failure to
// its owner, who tries again as after any failed start; nothing is thrown.
void TestMediaPipeline::startWithoutAThread()
{
    int failures = 0;
    MediaPipeline::Callbacks cb;
    cb.failed = [&failures](bool, const std::string&) { ++failures; };
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create("fakesrc ! fakesink", cb);
    QVERIFY(pipe);
    MediaPipeline::FailNextStartThreadForTest();
    pipe->PlayAsync();
    QCOMPARE(failures, 1);
    pipe.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MediaPipeline::LiveCount(), 0, 20000);
}

// A pipeline whose start waits for another element to let its device go is
// let go: the start, woken, frees it at once, while the device it was to
// close at once is closed on a thread of its own. Nothing freed is touched,
// which GLib says as a critical, when it does not crash.
void TestMediaPipeline::letGoWhileItsStartWaitsOnAnother()
{
    OneCpu cpu;
    QVERIFY(cpu.Pinned());
    g_criticals = 0;
    const GLogFunc before = g_log_set_default_handler(&CountCriticals, nullptr);
    for (int round = 0; round < 200 && g_criticals == 0; ++round) {
        std::unique_ptr<MediaPipeline> pipe =
            MediaPipeline::Create("fakesrc name=device ! fakesink sync=false", MediaPipeline::Callbacks{});
        QVERIFY(pipe);
        pipe->CloseWhenLeft(pipe->Element("device"));
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        pipe->PlayAsync(
            [waiting] {
                *waiting = true;
                return false;
            },
            60000);
        while (!*waiting)
            std::this_thread::yield();
        pipe.reset();
    }
    const bool ended = MediaPipeline::WaitForLeftStarts(20000);
    g_log_set_default_handler(before, nullptr);
    QCOMPARE(g_criticals.load(), 0);
    QVERIFY(ended);
    QCOMPARE(MediaPipeline::LiveCount(), 0);
}

QTEST_GUILESS_MAIN(TestMediaPipeline)
#include "tst_mediapipeline.moc"
