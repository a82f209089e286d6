// bench_roomvideo: live video the way a room plays it. One engine publishes
// the test pattern at 1920x1080, 30 fps, to nginx on loopback (a member on a
// microphone); the room's media bridge (CAVZego over the real engine) plays
// it into a video tile (TWndVideo) on screen. Reports
//  - first picture: the microphone message reaches both sides at once (the
//    publisher starts its preview and publish, the viewer asks for the
//    stream): the time to the viewer's first picture in the tile and to the
//    publisher's own preview, median and p95, on a quiet machine and with
//    every core kept busy by spinning threads; and the program's first
//    play on its own, the one that finds none of its elements used before;
//  - glass-to-glass-ish latency: the capture time in the picture's cells
//    against the moment the frame reaches the tile's frame slot and the
//    moment the tile paints it; median and p99;
//  - with the publisher and three viewers (the bridge's tile and two more
//    engines, each into a tile of its own): the longest stall of the GUI
//    thread (a 4 ms timer probe) with what ran in it, where the thread was
//    (its kernel state and stack, its wait for a core, the host's steal,
//    the waits of the X server and of the thread that reads its answers,
//    which a paint can wait for, and the machine's task switches, near none
//    when the host held the whole machine) and its whole wait for a core,
//    and the viewers' CPU against three bare GStreamer players of the same
//    stream (decode, scale to the tile, drop) in the same run, each less
//    the publisher alone.
//
// Each steady phase (viewers, publisher, bare) is named on stderr as it
// starts, for a profiler to attach to it.
//
//   xvfb-run -a bench_roomvideo [seconds per phase, default 20] [starts, default 10]

#include "bench/benchutil.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "media/twndvideo.h"
#include "tools/rtmpserver/rtmpserver.h"
#include "tools/testchatserver/responses.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kApp = 4242;
constexpr int kRoom = 1001;
constexpr int kPublisher = 52;
constexpr int kPlayer = 60;
constexpr int kMic = 1;
const std::string kNonce = "0123456789abcdef0123456789abcdef";
const QSize kTile(320, 240);

uint32_t NowMs()
{
    return uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The token the chat server would hand the player, with the media server's bases.
void StoreToken(const std::string& base)
{
    const std::string text = MakeMediaToken(kApp, kPlayer, QDateTime::currentSecsSinceEpoch() + 86400, kNonce);
    const auto payload = testresp::ZegoToken(kPlayer, kApp, 86400, text, base, base);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), std::min(sizeof block.raw, payload.size()));
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

// Notes when the tile paints: the capture time of the picture it shows.
class PaintClock : public QObject {
public:
    explicit PaintClock(TWndVideo* tile) { tile->installEventFilter(this); }
    std::vector<double> latencies;
    uint32_t pending = 0; // capture time of a frame not yet painted, 0: none

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && pending != 0) {
            latencies.push_back(double(int32_t(NowMs() - pending)));
            pending = 0;
        }
        return false;
    }
};

// Every core kept busy while it lives.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!stop_)
                    n = n + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

ZegoRoomConfig TokenFor(int user)
{
    ZegoRoomConfig config;
    config.token = MakeMediaToken(kApp, uint32_t(user), QDateTime::currentSecsSinceEpoch() + 86400, kNonce);
    return config;
}

// CPU cores the process used over `seconds` of running the event loop.
double CoresOver(int seconds)
{
    const double cpu = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bench::WaitFor([] { return false; }, seconds * 1000);
    return (CpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    bench::SlowEventApp app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    const int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    qRegisterMetaType<std::string>("std::string");

    RtmpServer server;
    QString error;
    if (!server.Start(0, &error)) {
        std::fprintf(stderr, "bench_roomvideo: %s\n", qPrintable(error));
        return 1;
    }
    const std::string base = server.BaseUrl().toStdString();
    const std::string stream = CAVZego::MakeStreamId(kRoom, kPublisher, kMic);

    // The member on the microphone, sending 1080p.
    ZegoEngineProfile profile;
    profile.appID = kApp;
    ZegoMediaEngine publisher(profile, false);
    ZegoVideoConfig video;
    video.captureWidth = video.encodeWidth = 1920;
    video.captureHeight = video.encodeHeight = 1080;
    video.fps = 30;
    video.bitrate = 4000;
    publisher.SetVideoConfig(video);
    publisher.LoginRoom(std::to_string(kRoom), ZegoUser{std::to_string(kPublisher), "publisher"}, TokenFor(kPublisher));
    publisher.EnablePublishDirectToCdn(true, base + stream);
    bool ownPicture = false;
    publisher.SetCustomRenderCallback([&](const std::string& id, const QImage&) {
        if (id.empty())
            ownPicture = true;
    });

    // The room's side: the bridge logged into the room, a tile on screen.
    StoreToken(base);
    CAVZego* bridge = CAVZego::GetInstance();
    DeliverZegoToken(kRoom);
    if (!bridge->Login(kRoom, kPlayer, "player")
        || !bench::WaitFor([&] { return bridge->GetRoomAuthState(kRoom) == CAVZego::Authenticated; }, 15000)) {
        std::fprintf(stderr, "bench_roomvideo: the media room login did not succeed\n");
        return 1;
    }
    TWndVideo tile([](int) {}, false, nullptr);
    tile.resize(kTile);
    tile.show();
    PaintClock paints(&tile);
    std::vector<double> received;
    bool first = false;
    QObject::connect(bridge, &CAVZego::NotifyRemoteVideoFrameData, &tile, &TWndVideo::onRemoteVideoFrameData);
    QObject::connect(bridge, &CAVZego::NotifyRemoteVideoFrameData, &tile, [&](std::string id, QPixmap frame) {
        TestPatternCells cells;
        if (id != stream || !ReadTestPatternCells(frame.toImage(), &cells) || cells.userId != uint32_t(kPublisher))
            return;
        first = true;
        received.push_back(double(int32_t(NowMs() - cells.captureMs)));
        paints.pending = cells.captureMs;
    });
    tile.streamId = stream;
    tile.userid = kPublisher;
    tile.videoHidden = false;

    // The microphone message at both sides: the publisher's preview and
    // publish, the viewer's play request; then both stopped again.
    const auto firstPictures = [&](std::vector<double>* viewer, std::vector<double>* own) {
        for (int i = 0; i < starts; ++i) {
            first = false;
            ownPicture = false;
            QElapsedTimer t;
            t.start();
            publisher.StartPreview();
            publisher.StartPublishing(stream);
            std::string id;
            bridge->pullStream(kRoom, kPublisher, tile.RenderWinId(), nullptr, &tile, nullptr, id, kMic);
            double ownMs = -1;
            if (!bench::WaitFor(
                    [&] {
                        if (ownPicture && ownMs < 0)
                            ownMs = double(t.elapsed());
                        return first;
                    },
                    20000)) {
                std::fprintf(stderr, "bench_roomvideo: no picture within 20 s (start %d)\n", i + 1);
                return false;
            }
            viewer->push_back(double(t.elapsed()));
            bench::WaitFor([&] { return ownPicture; }, 5000);
            own->push_back(ownMs >= 0 ? ownMs : double(t.elapsed()));
            bridge->stopPull(stream);
            publisher.StopPublishing();
            publisher.StopPreview();
            bench::WaitFor([] { return false; }, 1000); // nginx lets the stream go
        }
        return true;
    };
    std::vector<double> quietViewer, quietOwn, busyViewer, busyOwn;
    if (!firstPictures(&quietViewer, &quietOwn))
        return 1;
    const double firstPlay = quietViewer.front();
    {
        BusyCores busy;
        if (!firstPictures(&busyViewer, &busyOwn))
            return 1;
    }

    // Steady: the publisher and three viewers in this program.
    publisher.StartPreview();
    publisher.StartPublishing(stream);
    std::string id;
    first = false;
    bridge->pullStream(kRoom, kPublisher, tile.RenderWinId(), nullptr, &tile, nullptr, id, kMic);
    bench::WaitFor([&] { return first; }, 20000);
    std::vector<std::unique_ptr<ZegoMediaEngine>> viewers;
    std::vector<std::unique_ptr<TWndVideo>> tiles;
    for (int v = 0; v < 2; ++v) {
        auto* t = new TWndVideo([](int) {}, false, nullptr);
        tiles.emplace_back(t);
        t->resize(kTile);
        t->move(kTile.width() * (v + 1), 0);
        t->show();
        t->userid = kPublisher;
        t->videoHidden = false;
        auto engine = std::make_unique<ZegoMediaEngine>(profile, false);
        const int user = kPlayer + 1 + v;
        engine->LoginRoom(std::to_string(kRoom), ZegoUser{std::to_string(user), "viewer"}, TokenFor(user));
        // What the bridge does with a frame: a pixmap for the tile.
        engine->SetCustomRenderCallback([t](const std::string&, QImage frame) {
            t->OnFrame(QPixmap::fromImage(std::move(frame)));
        });
        engine->StartPlaying(stream, base + stream, std::to_string(kRoom));
        engine->SetRenderSize(stream, kTile.width(), kTile.height());
        viewers.push_back(std::move(engine));
    }
    bench::WaitFor([] { return false; }, 3000);
    received.clear();
    paints.latencies.clear();
    app.Forget();
    auto sampler = std::make_unique<bench::StallSampler>();
    bench::GuiStallWatch stalls;
    const double waitedBefore = bench::CoreWaitMs();
    std::fprintf(stderr, "bench_roomvideo: phase viewers starts\n");
    const double programCores = CoresOver(seconds);
    const double guiWaited = bench::CoreWaitMs() - waitedBefore;
    const double longestStall = stalls.LongestStallMs();
    const QString stallEvents = app.Within(stalls.LongestFrom(), stalls.LongestTo());
    const QString slowEvents = app.Summary();
    const QString stallState = sampler->Longest();
    sampler.reset(); // its thread and timer stay out of the phases after

    // The publisher alone, then with three bare players of the same stream.
    bridge->stopPull(stream);
    for (auto& v : viewers)
        v->Uninit();
    std::fprintf(stderr, "bench_roomvideo: phase publisher starts\n");
    const double publisherCores = CoresOver(seconds);
    // Each bare player counts its pictures; one that got none is started again.
    std::vector<std::unique_ptr<MediaPipeline>> bare(3);
    std::vector<std::unique_ptr<std::atomic<int>>> bareFrames;
    for (int v = 0; v < 3; ++v)
        bareFrames.emplace_back(new std::atomic<int>(0));
    const auto startBare = [&](int v) {
        auto pipe = MediaPipeline::Create(
            "rtmp2src name=src ! flvdemux name=d d.video ! queue ! h264parse ! avdec_h264 ! videoscale ! videoconvert "
            "! video/x-raw,format=BGRx,width="
                + std::to_string(kTile.width()) + ",height=" + std::to_string(kTile.height())
                + " ! fakesink name=out sync=false d.audio ! queue ! aacparse ! avdec_aac ! audioconvert "
                  "! fakesink sync=false",
            {});
        if (!pipe)
            return false;
        g_object_set(pipe->Element("src"), "location", (base + stream).c_str(), nullptr);
        GstPad* pad = gst_element_get_static_pad(pipe->Element("out"), "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer count) {
                ++*static_cast<std::atomic<int>*>(count);
                return GST_PAD_PROBE_OK;
            },
            bareFrames[size_t(v)].get(), nullptr);
        gst_object_unref(pad);
        pipe->Play();
        bare[size_t(v)] = std::move(pipe);
        return true;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (int v = 0; v < 3; ++v)
            if (*bareFrames[size_t(v)] == 0 && !startBare(v)) {
                std::fprintf(stderr, "bench_roomvideo: the bare player does not build\n");
                return 1;
            }
        bench::WaitFor([] { return false; }, 3000);
        if (std::all_of(bareFrames.begin(), bareFrames.end(), [](const auto& n) { return *n > 0; }))
            break;
    }
    int bareBefore = 0;
    for (const auto& n : bareFrames)
        bareBefore += *n;
    std::fprintf(stderr, "bench_roomvideo: phase bare starts\n");
    const double bareCores = CoresOver(seconds);
    int bareShown = -bareBefore;
    for (const auto& n : bareFrames)
        bareShown += *n;
    bare.clear();

    bench::Spread qv = bench::SpreadOf(quietViewer), qo = bench::SpreadOf(quietOwn);
    bench::Spread bv = bench::SpreadOf(busyViewer), bo = bench::SpreadOf(busyOwn);
    bench::Spread slot = bench::SpreadOf(received);
    bench::Spread painted = bench::SpreadOf(paints.latencies);
    const auto p95 = [](const std::vector<double>& sorted) {
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.95))];
    };
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("publisher: 1920x1080, 30 fps, %d kbit/s; tiles %dx%d\n", video.bitrate, kTile.width(),
                kTile.height());
    std::printf("microphone message to the viewer's first picture, quiet (%d starts): median %.0f ms, p95 %.0f ms "
                "(goal: median <= 1000)\n",
                starts, qv.median, p95(quietViewer));
    std::printf("the program's first play (its elements not used before): first picture %.0f ms\n",
                firstPlay);
    std::printf("microphone message to the viewer's first picture, every core busy: median %.0f ms, p95 %.0f ms "
                "(goal: median <= 2000)\n",
                bv.median, p95(busyViewer));
    std::printf("click to the own preview: quiet median %.0f ms, p95 %.0f ms; busy median %.0f ms, p95 %.0f ms\n",
                qo.median, p95(quietOwn), bo.median, p95(busyOwn));
    std::printf("capture to the tile's frame slot (%zu frames in %d s): median %.0f ms, p99 %.0f ms\n",
                received.size(), seconds, slot.median, slot.p99);
    std::printf("capture to the tile's paint (%zu paints): median %.0f ms, p99 %.0f ms\n", paints.latencies.size(),
                painted.median, painted.p99);
    std::printf("publisher and three viewers: longest GUI thread stall %.1f ms (goal: <= 16); the events in it:\n%s",
                longestStall, qPrintable(stallEvents));
    std::printf("the GUI thread in the longest time it did not answer:\n%s",
                stallState.isEmpty() ? "  none over 10 ms\n" : qPrintable(stallState));
    std::printf("events over 8 ms meanwhile:\n%s", slowEvents.isEmpty() ? "  none\n" : qPrintable(slowEvents));
    std::printf("the GUI thread waited %.0f ms for a core in %d s\n", guiWaited, seconds);
    const double viewersCpu = programCores - publisherCores, bareCpu = bareCores - publisherCores;
    std::printf("bare players: %d pictures in %d s (three streams)\n", bareShown, seconds);
    std::printf("CPU cores: program %.2f, publisher alone %.2f, publisher and three bare players %.2f; "
                "viewers %.2f against bare %.2f: %.2f x (goal: <= 1.5)\n",
                programCores, publisherCores, bareCores, viewersCpu, bareCpu,
                bareCpu > 0 ? viewersCpu / bareCpu : 0.0);
    viewers.clear();
    tiles.clear();
    publisher.Uninit();
    bridge->LogOut(kRoom);
    bridge->Shutdown();
    return 0;
}
