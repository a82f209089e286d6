// bench_roomvideo: live video the way a room plays it. One engine publishes
// the test pattern to nginx on loopback (as a member on a microphone does);
// the room's media bridge (CAVZego over the real engine) plays it into a
// video tile (TWndVideo) on screen. Reports
//  - the time from the play request (what message 15 starts) to the tile's
//    first picture, over several stops and starts;
//  - glass-to-glass-ish latency: the capture time in the picture's cells
//    against the moment the frame reaches the tile's frame slot (the player's
//    render callback) and the moment the tile paints it; median and p99.
//
//   xvfb-run -a bench_roomvideo [seconds-of-play, default 60] [starts, default 10]

#include "bench/benchutil.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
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

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kApp = 4242;
constexpr int kRoom = 1001;
constexpr int kPublisher = 52;
constexpr int kPlayer = 60;
constexpr int kMic = 1;
const std::string kNonce = "0123456789abcdef0123456789abcdef";

uint32_t NowMs()
{
    return uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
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

    // The member on the microphone.
    ZegoEngineProfile profile;
    profile.appID = kApp;
    ZegoMediaEngine publisher(profile, false);
    ZegoRoomConfig config;
    config.token = MakeMediaToken(kApp, kPublisher, QDateTime::currentSecsSinceEpoch() + 86400, kNonce);
    publisher.LoginRoom(std::to_string(kRoom), ZegoUser{std::to_string(kPublisher), "publisher"}, config);
    publisher.EnablePublishDirectToCdn(true, base + stream);
    publisher.StartPublishing(stream);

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
    tile.resize(320, 240);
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
    // Published for a moment before the first play, as a member already on a microphone.
    bench::WaitFor([] { return false; }, 3000);

    auto play = [&] {
        tile.streamId = stream;
        tile.userid = kPublisher;
        tile.videoHidden = false;
        std::string id;
        bridge->pullStream(kRoom, kPublisher, tile.RenderWinId(), nullptr, &tile, nullptr, id, kMic);
    };
    std::vector<double> firstFrames;
    for (int i = 0; i < starts; ++i) {
        first = false;
        QElapsedTimer t;
        t.start();
        play();
        if (!bench::WaitFor([&] { return first; }, 20000)) {
            std::fprintf(stderr, "bench_roomvideo: no picture within 20 s (start %d)\n", i + 1);
            return 1;
        }
        firstFrames.push_back(double(t.elapsed()));
        if (i + 1 < starts) {
            bridge->stopPull(stream);
            bench::WaitFor([] { return false; }, 500);
        }
    }
    received.clear();
    paints.latencies.clear();
    bench::WaitFor([] { return false; }, seconds * 1000);

    bench::Spread start = bench::SpreadOf(firstFrames);
    bench::Spread slot = bench::SpreadOf(received);
    bench::Spread painted = bench::SpreadOf(paints.latencies);
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("play request to first picture in the tile (%d starts): median %.0f ms, max %.0f ms (goal: median <= 3000)\n",
                starts, start.median, start.max);
    std::printf("capture to the tile's frame slot (%zu frames in %d s): median %.0f ms, p99 %.0f ms (goal: median <= 1000)\n",
                received.size(), seconds, slot.median, slot.p99);
    std::printf("capture to the tile's paint (%zu paints): median %.0f ms, p99 %.0f ms\n", paints.latencies.size(),
                painted.median, painted.p99);
    bridge->stopPull(stream);
    bridge->LogOut(kRoom);
    publisher.Uninit();
    bridge->Shutdown();
    return 0;
}
