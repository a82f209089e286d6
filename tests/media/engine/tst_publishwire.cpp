// A publish as the media server passes it on: A publishes its test pattern
// and test tone to a local nginx, and a reader of the test's own plays the
// stream back, keeping its FLV tags in the order they came and decoding its
// pictures. Every sound tag carries its own stamp, one AAC frame after the
// one before, and the tags come in the order of their stamps, sound and
// pictures interleaved, also when the thread that takes the sound towards
// its encoder is held for a while, as on a busy machine; a picture reaches
// the reader at most 20 ms later after its capture than while the sound's
// stamps were clamped to the pictures'. The publish's sound encoder, driven on its own, hands each frame
// over at once and delays its sound by what the pictures are stamped with.

#include "media/engine/enginetestutil.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/publishfeed.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <gst/app/gstappsink.h>

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// One AAC frame of the publish's sound: 1024 samples at 48 kHz.
constexpr double kFrameMs = 1024.0 * 1000.0 / 48000.0;
// The tags of the stream's first seconds are left out: the publish and its
// reader settle.
constexpr uint32_t kSettleMs = 2000;
// How much of the stream is read once settled.
constexpr uint32_t kReadMs = 6000;
// The median time from a picture's capture to the reader's decode, 22 ms
// while the sound's stamps were clamped to the pictures' (the muxer running
// live with no latency; measured with other builds beside the test), may
// grow by no more than 20 ms for the sound's delay past the picture's: the
// AAC frame the picture's moment lies in, the encoder's delay and the
// capture's 10 ms buffers, less the sink's wait for the pipeline's latency,
// which is gone.
constexpr double kAgeBeforeMs = 22;
// A sanitizer's build encodes and decodes slower: its bound keeps the room
// that build had before the wait was shortened.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifdef SANITIZED_BUILD
constexpr double kAgeCostMs = 40;
#else
constexpr double kAgeCostMs = 20;
#endif

struct Tag {
    bool video;
    uint32_t stampMs;
};

// What the reader took, on its streaming threads.
struct Read {
    std::mutex mutex;
    QByteArray flv;
    std::vector<double> ages; // ms from each picture's capture to its decode
};

GstFlowReturn OnFlv(GstAppSink* sink, gpointer data)
{
    auto* read = static_cast<Read*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard<std::mutex> lock(read->mutex);
        read->flv.append(reinterpret_cast<const char*>(map.data), int(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn OnPicture(GstAppSink* sink, gpointer data)
{
    auto* read = static_cast<Read*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    const uint32_t now = NowMs();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0;
    GstMapInfo map;
    if (buffer && s && gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height)
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const QImage image(map.data, width, height, GST_ROUND_UP_4(width * 4), QImage::Format_RGB32);
        TestPatternCells cells;
        if (ReadTestPatternCells(image, &cells)) {
            std::lock_guard<std::mutex> lock(read->mutex);
            read->ages.push_back(double(int32_t(now - cells.captureMs)));
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The sound and picture tags of an FLV stream, in order, with their stamps.
std::vector<Tag> Tags(const QByteArray& flv)
{
    std::vector<Tag> tags;
    const auto* data = reinterpret_cast<const uint8_t*>(flv.constData());
    const int size = flv.size();
    int at = flv.startsWith("FLV") && size >= 13 ? 13 : 0;
    while (at + 11 <= size) {
        const uint8_t type = data[at] & 0x1f;
        const int length = (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
        const uint32_t stamp = (uint32_t(data[at + 7]) << 24) | (data[at + 4] << 16) | (data[at + 5] << 8) | data[at + 6];
        if (at + 11 + length + 4 > size)
            break;
        // The codecs' set-ups (AAC and AVC packets of type 0) are no sound or picture.
        if ((type == 8 || type == 9) && length >= 2 && data[at + 12] != 0)
            tags.push_back({type == 9, stamp});
        at += 11 + length + 4;
    }
    return tags;
}

// The value `share` of `values` lie below.
double Quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// An element (or a bin) driven by the test's own pads: what it sends on for
// a buffer pushed is there when the push returns.
class Driven {
public:
    explicit Driven(GstElement* element) : element_(element)
    {
        src_ = gst_pad_new("src", GST_PAD_SRC);
        sink_ = gst_pad_new("sink", GST_PAD_SINK);
        gst_pad_set_chain_function(sink_, [](GstPad* pad, GstObject*, GstBuffer* buffer) {
            static_cast<Driven*>(gst_pad_get_element_private(pad))->out.push_back(buffer);
            return GST_FLOW_OK;
        });
        gst_pad_set_element_private(sink_, this);
        GstPad* in = gst_element_get_static_pad(element_, "sink");
        GstPad* out = gst_element_get_static_pad(element_, "src");
        linked_ = gst_pad_link(src_, in) == GST_PAD_LINK_OK && gst_pad_link(out, sink_) == GST_PAD_LINK_OK;
        gst_object_unref(in);
        gst_object_unref(out);
        gst_pad_set_active(src_, TRUE);
        gst_pad_set_active(sink_, TRUE);
        gst_element_set_state(element_, GST_STATE_PLAYING);
    }
    ~Driven()
    {
        gst_element_set_state(element_, GST_STATE_NULL);
        for (GstBuffer* buffer : out)
            gst_buffer_unref(buffer);
        gst_object_unref(element_);
        gst_object_unref(src_);
        gst_object_unref(sink_);
    }
    bool Start(GstCaps* caps)
    {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        return linked_ && gst_pad_push_event(src_, gst_event_new_stream_start("test"))
               && gst_pad_push_event(src_, gst_event_new_caps(caps))
               && gst_pad_push_event(src_, gst_event_new_segment(&segment));
    }
    bool Push(GstBuffer* buffer) { return gst_pad_push(src_, buffer) == GST_FLOW_OK; }
    GstCaps* OutCaps() const { return gst_pad_get_current_caps(sink_); }

    std::vector<GstBuffer*> out;

private:
    GstElement* element_;
    GstPad* src_;
    GstPad* sink_;
    bool linked_ = false;
};

} // namespace

class TestPublishWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void soundFramesOutAtOnce();
    void soundStampedAsCaptured_data();
    void soundStampedAsCaptured();

private:
    RtmpServer server_;
};

void TestPublishWire::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    QVERIFY(EnsureGStreamer());
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
}

// The publish's sound encoder hands each AAC frame over once its last
// sample went in, and its sound lies where the pictures are stamped for it:
// a click decoded by a decoder that takes the encoder's start off comes
// kSoundEncoderDelaySamples after the stamp it went in at.
void TestPublishWire::soundFramesOutAtOnce()
{
    constexpr int kFrame = 1024;
    constexpr int kClickAt = 4 * kFrame + 300; // samples
    // As the publish converts its sound for the encoder.
    GstElement* converted = gst_parse_bin_from_description(
        (std::string("audioconvert ! ") + ZegoMediaEngine::kSoundEncoder).c_str(), TRUE, nullptr);
    GstElement* faad = gst_element_factory_make("faad", nullptr);
    QVERIFY2(converted && faad, "no sound encoder or no AAC decoder");
    Driven encoder(converted);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,channel-mask=(bitmask)0x3,layout=interleaved");
    QVERIFY(encoder.Start(caps));
    gst_caps_unref(caps);
    QString late;
    for (int frame = 0; frame < 12; ++frame) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kFrame * PublishFeed::kAudioFrameBytes, nullptr);
        GstMapInfo map;
        QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
        auto* samples = reinterpret_cast<int16_t*>(map.data);
        for (int i = 0; i < kFrame; ++i) {
            const int at = frame * kFrame + i;
            samples[2 * i] = samples[2 * i + 1] = at >= kClickAt && at < kClickAt + 48 ? 30000 : 0;
        }
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(uint64_t(frame) * kFrame, GST_SECOND, PublishFeed::kAudioRate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(kFrame, GST_SECOND, PublishFeed::kAudioRate);
        QVERIFY(encoder.Push(buffer));
        if (late.isEmpty() && int(encoder.out.size()) != frame + 1)
            late = QStringLiteral("%1 frames out after frame %2 went in").arg(encoder.out.size()).arg(frame);
    }
    QVERIFY2(late.isEmpty(), qPrintable(late));

    Driven decoder(faad);
    caps = encoder.OutCaps();
    QVERIFY(caps);
    QVERIFY(decoder.Start(caps));
    gst_caps_unref(caps);
    for (GstBuffer* packet : encoder.out)
        QVERIFY(decoder.Push(gst_buffer_ref(packet)));
    int64_t heardAt = -1; // samples
    for (GstBuffer* buffer : decoder.out) {
        GstMapInfo map;
        if (heardAt >= 0 || !GST_BUFFER_PTS_IS_VALID(buffer) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            continue;
        const int64_t first = int64_t(gst_util_uint64_scale_round(GST_BUFFER_PTS(buffer), PublishFeed::kAudioRate, GST_SECOND));
        // Two channels of 16 bits.
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        for (size_t i = 0; i + 1 < map.size / sizeof(int16_t) && heardAt < 0; i += 2)
            if (std::abs(int(samples[i])) > 5000)
                heardAt = first + int64_t(i / 2);
        gst_buffer_unmap(buffer, &map);
    }
    QVERIFY2(heardAt >= 0, "the click was not heard");
    qInfo("a click that went in at sample %d was decoded at %lld", kClickAt, static_cast<long long>(heardAt));
    QVERIFY(std::abs(heardAt - kClickAt - ZegoMediaEngine::kSoundEncoderDelaySamples) <= 16);
}

void TestPublishWire::soundStampedAsCaptured_data()
{
    QTest::addColumn<int>("holdMs"); // the publish's sound held once, on its way to the encoder
    QTest::newRow("as it comes") << 0;
    // As a busy machine holds a thread: the sound the capture handed over
    // meanwhile is on its way, and the pictures wait for it.
    QTest::newRow("the sound's thread held 400 ms") << 400;
}

void TestPublishWire::soundStampedAsCaptured()
{
    QFETCH(int, holdMs);
    ZegoEngineProfile profile;
    profile.appID = kApp;
    ZegoMediaEngine a(profile, false); // the test pattern and the test tone
    auto events = std::make_shared<EngineRecorder>();
    a.SetEventHandler(events);
    ZegoRoomConfig config;
    config.token = TestToken(kApp, kUserA, 3600);
    QCOMPARE(a.LoginRoom(kRoom, ZegoUser{std::to_string(kUserA), "user"}, config), 0);
    const std::string url = server_.BaseUrl().toStdString() + kStream;
    a.EnablePublishDirectToCdn(true, url);
    QCOMPARE(a.StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(events->LastState(events->publishes), 2, 10000);

    // The pictures are decoded beside the tags, never holding them: a reader
    // that falls behind has the server drop some of what it sends. Their
    // queue keeps all it is given, as a demuxer that lost a piece of the
    // stream reads nothing after it.
    const std::string description =
        "rtmp2src name=src ! tee name=t t. ! queue ! appsink name=flv sync=false async=false "
        "t. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! flvdemux name=d d.video ! queue ! h264parse ! avdec_h264 thread-type=slice ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=pic sync=false async=false d.audio ! queue ! fakesink sync=false async=false";
    GError* error = nullptr;
    GstElement* reader = gst_parse_launch(description.c_str(), &error);
    QVERIFY2(reader && !error, error ? error->message : "no reader");
    Read read;
    GstElement* src = gst_bin_get_by_name(GST_BIN(reader), "src");
    g_object_set(src, "location", url.c_str(), nullptr);
    gst_object_unref(src);
    for (auto [name, call] : {std::pair<const char*, decltype(&OnFlv)>{"flv", &OnFlv}, {"pic", &OnPicture}}) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(reader), name);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = call;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &read, nullptr);
        gst_object_unref(sink);
    }
    QVERIFY(gst_element_set_state(reader, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    const auto readMs = [&read] {
        std::lock_guard<std::mutex> lock(read.mutex);
        const std::vector<Tag> tags = Tags(read.flv);
        return tags.empty() ? int64_t(0) : int64_t(tags.back().stampMs) - int64_t(tags.front().stampMs);
    };
    if (holdMs > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(readMs() >= kSettleMs + kReadMs / 3, 30000);
        a.HoldPublishSoundForTest(holdMs);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(readMs() >= kSettleMs + kReadMs,
                              qPrintable(QStringLiteral("the reader took %1 bytes, %2 ms of tags").arg(read.flv.size()).arg(readMs())),
                              30000);
    gst_element_set_state(reader, GST_STATE_NULL);
    gst_object_unref(reader);
    a.Uninit();

    const std::vector<Tag> all = Tags(read.flv);
    QVERIFY(!all.empty());
    std::vector<Tag> tags;
    for (const Tag& tag : all)
        if (int64_t(tag.stampMs) - int64_t(all.front().stampMs) >= kSettleMs)
            tags.push_back(tag);
    int sounds = 0, pictures = 0, backwards = 0, offFrame = 0;
    double worstStep = 0;
    QString firstFault;
    const Tag* lastSound = nullptr;
    for (size_t i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        (tag.video ? pictures : sounds)++;
        // Each tag in the order of its stamp: the sound between the pictures it lies between.
        if (i > 0 && tag.stampMs < tags[i - 1].stampMs) {
            ++backwards;
            if (firstFault.isEmpty())
                firstFault = QStringLiteral("%1 %2 after %3 %4").arg(tag.video ? "V" : "A").arg(tag.stampMs)
                                 .arg(tags[i - 1].video ? "V" : "A").arg(tags[i - 1].stampMs);
        }
        if (tag.video)
            continue;
        if (lastSound) {
            const double step = double(tag.stampMs) - double(lastSound->stampMs);
            if (std::abs(step - kFrameMs) > 1) {
                ++offFrame;
                worstStep = std::abs(step - kFrameMs) > std::abs(worstStep - kFrameMs) ? step : worstStep;
                if (firstFault.isEmpty())
                    firstFault = QStringLiteral("A %1 after A %2").arg(tag.stampMs).arg(lastSound->stampMs);
            }
        }
        lastSound = &tag;
    }
    const double age = Quantile(read.ages, 0.5);
    qInfo("%d sound and %d picture tags: %d sound steps off the frame length (the worst %.0f ms), %d tags "
          "stamped before the one before; the first fault: %s; a picture's age at the reader %.0f ms (median of %d, "
          "90th percentile %.0f ms)",
          sounds, pictures, offFrame, worstStep, backwards, qPrintable(firstFault.isEmpty() ? "none" : firstFault), age,
          int(read.ages.size()), Quantile(read.ages, 0.9));
    QVERIFY(sounds > int(kReadMs / kFrameMs / 2));
    QVERIFY(pictures > 0);
    QVERIFY(!read.ages.empty());
    QVERIFY2(offFrame == 0, qPrintable(firstFault));
    QVERIFY2(backwards == 0, qPrintable(firstFault));
    // The age on a machine that holds no thread.
    if (holdMs == 0)
        QVERIFY2(age <= kAgeBeforeMs + kAgeCostMs,
             qPrintable(QStringLiteral("a picture reached the reader %1 ms after its capture").arg(age)));
}

QTEST_MAIN(TestPublishWire)
#include "tst_publishwire.moc"
