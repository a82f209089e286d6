// The video path of the media engine against a local nginx: A publishes the
// test pattern, B plays it. What B's engine reports of the stream, the key
// frames A sends, frames scaled to the size asked for while the play goes
// on, the camera switched off and on, and the server probe that tells a
// stream that ended from a server that went away.

#include "media/engine/mediapipeline.h"
#include "media/engine/serverprobe.h"
#include "media/engine/loopbackrelay.h"
#include "media/engine/zegomediaengine.h"
#include "media/engine/enginetestutil.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QTcpServer>
#include <QtTest>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace {

constexpr int kFps = 15;
constexpr uint32_t kUserC = 54;

struct VideoRecorder : EngineRecorder {
    std::vector<ZegoPublishStreamQuality> publishQuality;
    std::vector<ZegoPlayStreamQuality> playQuality;
    std::vector<std::pair<ZegoStreamQualityLevel, ZegoStreamQualityLevel>> network;
    std::vector<int> cameraStates, micStates;
    std::vector<float> remoteLevels;
    int sentFirstFrames = 0, recvAudioFirstFrames = 0;
    int capturedVideoFirstFrames = 0, capturedAudioFirstFrames = 0;
    QSize publishedSize, playedSize;

    void onPublisherQualityUpdate(const std::string&, const ZegoPublishStreamQuality& q) override
    {
        publishQuality.push_back(q);
    }
    void onPlayerQualityUpdate(const std::string&, const ZegoPlayStreamQuality& q) override
    {
        playQuality.push_back(q);
    }
    void onNetworkQuality(const std::string& user, ZegoStreamQualityLevel up, ZegoStreamQualityLevel down) override
    {
        if (user.empty())
            network.emplace_back(up, down);
    }
    void onPublisherSendVideoFirstFrame(ZegoPublishChannel) override { ++sentFirstFrames; }
    void onPublisherCapturedVideoFirstFrame(ZegoPublishChannel) override { ++capturedVideoFirstFrames; }
    void onPublisherCapturedAudioFirstFrame() override { ++capturedAudioFirstFrames; }
    void onPublisherVideoSizeChanged(int w, int h, ZegoPublishChannel) override { publishedSize = QSize(w, h); }
    void onPlayerVideoSizeChanged(const std::string&, int w, int h) override { playedSize = QSize(w, h); }
    void onPlayerRecvAudioFirstFrame(const std::string&) override { ++recvAudioFirstFrames; }
    void onRemoteCameraStateUpdate(const std::string&, ZegoRemoteDeviceState s) override { cameraStates.push_back(s); }
    void onRemoteMicStateUpdate(const std::string&, ZegoRemoteDeviceState s) override { micStates.push_back(s); }
    void onRemoteSoundLevelUpdate(const std::unordered_map<std::string, float>& levels) override
    {
        for (const auto& l : levels)
            remoteLevels.push_back(l.second);
    }
};

struct Side {
    std::unique_ptr<ZegoMediaEngine> engine;
    std::shared_ptr<VideoRecorder> recorder = std::make_shared<VideoRecorder>();
    QList<QSize> sizes;   // of the played stream's frames
    int readable = 0;     // played frames that hold A's test pattern
    int unreadable = 0;
    int ownFrames = 0;    // of the preview

    void Create(uint32_t user)
    {
        ZegoEngineProfile profile;
        profile.appID = kApp;
        engine.reset(new ZegoMediaEngine(profile, false));
        engine->SetEventHandler(recorder);
        engine->SetApiCalledHandler(recorder);
        ZegoVideoConfig video; // the bridge's: a key frame asked for every 2 s
        video.fps = kFps;
        engine->SetVideoConfig(video);
        engine->SetCustomRenderCallback([this](const std::string& id, const QImage& image) {
            if (id.empty()) {
                ++ownFrames;
                return;
            }
            sizes << image.size();
            TestPatternCells cells; // black reads as user 0
            if (ReadTestPatternCells(image, &cells) && cells.userId == kUserA)
                ++readable;
            else
                ++unreadable;
        });
        ZegoRoomConfig config;
        config.token = TestToken(kApp, user, 3600);
        QCOMPARE(engine->LoginRoom(kRoom, ZegoUser{std::to_string(user), "user"}, config), 0);
    }
};

// A listening socket whose queue of connections is full: the kernel drops
// further connection requests, so a connect to it neither succeeds nor fails.
class FullListener {
public:
    bool Start()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 0) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        port_ = ntohs(addr.sin_port);
        // The queue holds one more connection than the backlog: fill it.
        for (int i = 0; i < 1; ++i) {
            auto* socket = new QTcpSocket;
            fillers_.emplace_back(socket);
            socket->connectToHost(QHostAddress::LocalHost, port_);
            if (!socket->waitForConnected(2000))
                return false;
        }
        return true;
    }
    ~FullListener()
    {
        fillers_.clear();
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 Port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

} // namespace

class TestVideoPath : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playReportsWhatItMeasures();
    void keyFrameEverySecond();
    void keyFramesOftenAsThePublishStarts();
    void cameraOffSendsBlackAndStopsThePreview();
    void framesAtTheRequestedSize_data();
    void framesAtTheRequestedSize();
    void serverProbe_data();
    void serverProbe();

private:
    std::vector<bool> KeyFlags(const std::string& url, int frames);

    RtmpServer server_;
    std::string url_;
    Side a_, b_;
};

void TestVideoPath::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    QString error;
    QVERIFY2(server_.Start(0, &error), qPrintable(error));
    url_ = server_.BaseUrl().toStdString() + kStream;
    a_.Create(kUserA);
    b_.Create(kUserB);
    b_.engine->StartSoundLevelMonitor(100);
    a_.engine->EnablePublishDirectToCdn(true, url_);
    a_.engine->StartPreview();
    QCOMPARE(a_.engine->StartPublishing(kStream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a_.recorder->LastState(a_.recorder->publishes), 2, 10000);
    QCOMPARE(b_.engine->StartPlaying(kStream, url_, kRoom), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b_.recorder->LastState(b_.recorder->plays), 2, 30000);
}

void TestVideoPath::cleanupTestCase()
{
    if (a_.engine)
        a_.engine->Uninit();
    if (b_.engine)
        b_.engine->Uninit();
}

void TestVideoPath::playReportsWhatItMeasures()
{
    VideoRecorder& pub = *a_.recorder;
    VideoRecorder& play = *b_.recorder;
    // Two quality reports each after the play started.
    QTRY_VERIFY_WITH_TIMEOUT(play.playQuality.size() >= 2 && pub.publishQuality.size() >= 2, 15000);
    QCOMPARE(pub.sentFirstFrames, 1);
    QCOMPARE(pub.capturedVideoFirstFrames, 1); // one capture ran so far
    QCOMPARE(pub.capturedAudioFirstFrames, 1);
    QCOMPARE(pub.publishedSize, QSize(320, 240));
    const ZegoPublishStreamQuality& sent = pub.publishQuality.back();
    QVERIFY2(sent.videoSendFPS > kFps / 2 && sent.videoSendFPS < kFps * 2, qPrintable(QString::number(sent.videoSendFPS)));
    QVERIFY(sent.videoKBPS > 0);
    QVERIFY(sent.audioKBPS > 0);
    QVERIFY(sent.totalSendBytes >= sent.videoSendBytes + sent.audioSendBytes);

    const ZegoPlayStreamQuality& got = play.playQuality.back();
    QVERIFY2(got.videoRecvFPS > kFps / 2 && got.videoRecvFPS < kFps * 2, qPrintable(QString::number(got.videoRecvFPS)));
    QVERIFY(got.videoRenderFPS > 0);
    QVERIFY(got.videoKBPS > 0 && got.audioKBPS > 0);
    QVERIFY(got.level != ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN);
    QCOMPARE(play.playedSize, QSize(320, 240));

    // The stream carries a camera and a microphone; each is said once.
    QCOMPARE(play.cameraStates, std::vector<int>{ZEGO_REMOTE_DEVICE_STATE_OPEN});
    QCOMPARE(play.micStates, std::vector<int>{ZEGO_REMOTE_DEVICE_STATE_OPEN});
    QCOMPARE(play.recvAudioFirstFrames, 1);

    // Each side's view of its own connections.
    QVERIFY(!pub.network.empty() && !play.network.empty());
    QVERIFY(pub.network.back().first != ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN);
    QCOMPARE(pub.network.back().second, ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN); // A plays nothing
    QCOMPARE(play.network.back().first, ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN);  // B publishes nothing
    QVERIFY(play.network.back().second != ZEGO_STREAM_QUALITY_LEVEL_UNKNOWN);

    // The test tone is heard at B.
    QTRY_VERIFY_WITH_TIMEOUT(!play.remoteLevels.empty()
                                 && *std::max_element(play.remoteLevels.begin(), play.remoteLevels.end()) > 20,
                             5000);
}

// Whether each frame a fresh viewer of `url` gets is a key frame, in order,
// until it got `frames` of them.
std::vector<bool> TestVideoPath::KeyFlags(const std::string& url, int frames)
{
    // Shared with the probe: a pipeline let go may end after this returns.
    struct Frames {
        std::mutex mutex;
        std::vector<bool> key;
    };
    const auto got = std::make_shared<Frames>();
    std::unique_ptr<MediaPipeline> reader = MediaPipeline::Create(
        "rtmp2src name=src ! flvdemux name=d d.video ! queue ! h264parse name=p ! fakesink sync=false async=false "
        "d.audio ! queue ! fakesink sync=false async=false", {});
    if (!reader)
        return {};
    g_object_set(reader->Element("src"), "location", url.c_str(), nullptr);
    GstPad* pad = gst_element_get_static_pad(reader->Element("p"), "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            Frames* f = static_cast<std::shared_ptr<Frames>*>(data)->get();
            std::lock_guard<std::mutex> lock(f->mutex);
            f->key.push_back(!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT));
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Frames>(got), [](gpointer data) { delete static_cast<std::shared_ptr<Frames>*>(data); });
    gst_object_unref(pad);
    if (!reader->Play())
        return {};
    const auto count = [&got] {
        std::lock_guard<std::mutex> lock(got->mutex);
        return int(got->key.size());
    };
    (void)QTest::qWaitFor([&] { return count() >= frames; }, 20000); // the caller checks the count
    reader.reset();
    std::lock_guard<std::mutex> lock(got->mutex);
    return got->key;
}

// The bridge asks for a key frame every 2 s; a viewer who joins waits for
// the next one, so the engine sends one at least every second.
void TestVideoPath::keyFrameEverySecond()
{
    const std::vector<bool> frames = KeyFlags(url_, kFps * 4);
    QVERIFY(int(frames.size()) >= kFps * 4);
    // From the first key frame on, no run of frames without one is longer than a second's.
    int run = -1, longest = 0, keys = 0;
    for (bool key : frames) {
        if (key) {
            ++keys;
            run = 0;
        } else if (run >= 0) {
            longest = std::max(longest, ++run);
        }
    }
    QVERIFY(keys >= 3);
    QVERIFY2(longest < kFps, qPrintable(QStringLiteral("%1 frames without a key frame").arg(longest)));
}

// Viewers ask for a stream with the microphone message that starts it and
// join a little after the server took it: the first of them waits no second
// for a key frame, but gets them often while the publish is young.
void TestVideoPath::keyFramesOftenAsThePublishStarts()
{
    Side c;
    c.Create(kUserC);
    const std::string stream = kRoom + "_" + std::to_string(kUserC) + "_1";
    const std::string url = server_.BaseUrl().toStdString() + stream;
    c.engine->EnablePublishDirectToCdn(true, url);
    c.engine->StartPreview();
    QCOMPARE(c.engine->StartPublishing(stream), 0);
    QTRY_COMPARE_WITH_TIMEOUT(c.recorder->LastState(c.recorder->publishes), 2, 10000);
    const std::vector<bool> frames = KeyFlags(url, kFps);
    c.engine->Uninit();
    QVERIFY(int(frames.size()) >= kFps);
    const auto firstKey = std::find(frames.begin(), frames.end(), true);
    const int before = int(firstKey - frames.begin());
    QVERIFY2(before < kFps / 3, qPrintable(QStringLiteral("%1 frames before the first key frame").arg(before)));
    QVERIFY2(std::count(firstKey, frames.end(), true) >= 2,
             qPrintable(QStringLiteral("%1 key frames").arg(std::count(firstKey, frames.end(), true))));
}

void TestVideoPath::cameraOffSendsBlackAndStopsThePreview()
{
    QTRY_VERIFY_WITH_TIMEOUT(a_.ownFrames > 0 && b_.readable > 0, 10000);
    const int plays = int(b_.recorder->plays.size());
    a_.engine->EnableCamera(false);
    QTest::qWait(1500); // what was on its way before plays out
    const int own = a_.ownFrames, readable = b_.readable, unreadable = b_.unreadable;
    QTRY_VERIFY2_WITH_TIMEOUT(b_.unreadable > unreadable + kFps, // black pictures keep coming
                              qPrintable(QStringLiteral("%1 %2 %3").arg(b_.readable).arg(b_.unreadable).arg(b_.sizes.size())),
                              10000);
    QCOMPARE(b_.readable, readable);
    QCOMPARE(a_.ownFrames, own);
    QCOMPARE(a_.recorder->LastState(a_.recorder->publishes), 2); // the publish went on
    a_.engine->EnableCamera(true);
    QTRY_VERIFY_WITH_TIMEOUT(b_.readable > readable + kFps && a_.ownFrames > own, 10000);
    QCOMPARE(int(b_.recorder->plays.size()), plays); // the viewer never lost the stream
}

void TestVideoPath::framesAtTheRequestedSize_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("delivered");
    QTest::newRow("a small tile") << QSize(160, 120) << QSize(160, 120);
    QTest::newRow("another shape") << QSize(200, 100) << QSize(200, 100);
    QTest::newRow("a zoomed preview, larger than sent") << QSize(640, 480) << QSize(640, 480);
    QTest::newRow("none: the stream's own") << QSize() << QSize(320, 240);
}

// A played stream takes a new size on its next frames, without a restart.
void TestVideoPath::framesAtTheRequestedSize()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, delivered);
    const int plays = int(b_.recorder->plays.size());
    b_.engine->SetRenderSize(kStream, requested.width(), requested.height());
    b_.sizes.clear();
    QTRY_VERIFY_WITH_TIMEOUT(b_.sizes.size() >= 3 && b_.sizes.back() == delivered, 10000);
    QTest::qWait(300);
    const int at = b_.sizes.size();
    QTRY_VERIFY_WITH_TIMEOUT(b_.sizes.size() >= at + 5, 5000);
    for (int i = at; i < b_.sizes.size(); ++i)
        QCOMPARE(b_.sizes.at(i), delivered);
    QCOMPARE(int(b_.recorder->plays.size()), plays);
}

void TestVideoPath::serverProbe_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("listening") << "listening" << true;
    QTest::newRow("nothing on the port") << "closed" << false;
    QTest::newRow("never answers") << "full" << false;
    // Each SYN's first try is lost: the handshake takes a second, as over a far link.
    QTest::newRow("slow handshake") << "slow" << true;
    QTest::newRow("no host") << "nohost" << false;
}

// The answer always comes later through the event loop, never inside the call.
void TestVideoPath::serverProbe()
{
    QFETCH(QString, server);
    QFETCH(bool, reachable);
    QTcpServer listening;
    FullListener full;
    LoopbackRelay slow;
    std::string url;
    if (server == "listening") {
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        url = "rtmp://127.0.0.1:" + std::to_string(listening.serverPort()) + "/live/s";
    } else if (server == "closed") {
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        url = "rtmp://127.0.0.1:" + std::to_string(listening.serverPort()) + "/live/s";
        listening.close();
    } else if (server == "full") {
        QVERIFY(full.Start());
        url = "rtmp://127.0.0.1:" + std::to_string(full.Port()) + "/live/s";
    } else if (server == "slow") {
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        QVERIFY(slow.Start(listening.serverPort(), true));
        url = "rtmp://127.0.0.1:" + std::to_string(slow.Port()) + "/live/s";
    } else {
        url = "rtmp:///live/s";
    }
    QObject context;
    int answers = 0;
    bool answer = !reachable;
    QElapsedTimer took;
    took.start();
    ProbeServer(&context, url, [&](bool r) {
        ++answers;
        answer = r;
    });
    QCOMPARE(answers, 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 2 * kServerProbeTimeoutMs + 5000);
    QCOMPARE(answer, reachable);
    if (server == "slow") // the handshake was slow indeed
        QVERIFY2(took.elapsed() >= LoopbackRelay::kResendMs, qPrintable(QString::number(took.elapsed())));
    QTest::qWait(kServerProbeTimeoutMs + 100);
    QCOMPARE(answers, 1);
}

QTEST_MAIN(TestVideoPath)
#include "tst_videopath.moc"
