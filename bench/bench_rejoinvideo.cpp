// bench_rejoinvideo: live video across chat-server restarts, cycle after
// cycle. A room window (the real room, media bridge and engine) sits on a
// public microphone and publishes the test pattern to nginx on loopback; a
// second engine plays it, as the other members do. Each cycle the chat server
// goes away for a second and comes back; the room's connection joins again by
// itself, the room asks for its microphone again and publishes anew. Reports
//  - the time from the repeated join to the first picture the player shows
//    that was captured after the room asked for its microphone again (so
//    from the new publish), median and max;
//  - the client process's own memory after each cycle, and its growth per
//    cycle over the cycles after the first few (the least-squares slope, as
//    single samples swing by megabytes with what is in flight): private
//    memory, and its anonymous part (heaps, stacks). Private memory also
//    counts library pages no other process maps at the moment, so it steps by
//    tens of MB as other programs on the machine start and stop; the
//    anonymous part is what the client itself holds.
//
// With --trim the heap's free pages are also given back after each sample and
// the anonymous memory read again, to tell what is held from what the
// allocator keeps.
//
//   xvfb-run -a bench_rejoinvideo [cycles, default 20] [--trim]

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "platform/freeheap.h"
#include "tools/rtmpserver/rtmpserver.h"
#include "tools/testchatserver/responses.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kApp = 4242;
constexpr int kRoom = 1001;
constexpr int kSelf = 52;   // the room window's user, on microphone 1
constexpr int kViewer = 60; // the engine that plays it
constexpr int kMic = 1;
const std::string kNonce = "0123456789abcdef0123456789abcdef";

uint32_t NowMs()
{
    return uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
}

std::string Bytes(const testresp::Payload& payload)
{
    return std::string(payload.begin(), payload.end());
}

// KiB per cycle: the least-squares slope of the samples from `from` on.
double GrowthPerCycle(const std::vector<long>& kib, size_t from)
{
    const size_t n = kib.size() > from ? kib.size() - from : 0;
    if (n < 2)
        return 0;
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < n; ++i) {
        meanX += double(i) / double(n);
        meanY += double(kib[from + i]) / double(n);
    }
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (double(i) - meanX) * (double(kib[from + i]) - meanY);
        sxx += (double(i) - meanX) * (double(i) - meanX);
    }
    return sxy / sxx;
}

// The media token and publish secret the chat server would hand the room's user.
void StoreMediaGrants(const std::string& base)
{
    const std::string text = MakeMediaToken(kApp, kSelf, QDateTime::currentSecsSinceEpoch() + 86400, kNonce);
    const auto token = testresp::ZegoToken(kSelf, kApp, 86400, text, base, base);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, token.data(), std::min(sizeof block.raw, token.size()));
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
    const auto auth = testresp::CdnAuth(kRoom, kSelf, kMic, "secret", "1700000000");
    CdnPublishAuth grant{};
    std::memcpy(grant.raw, auth.data(), std::min(sizeof grant.raw, auth.size()));
    TDataWork::GetInstance()->SetCdnPublishAuth(grant);
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    const bool trim = argc > 2 && std::strcmp(argv[2], "--trim") == 0;
    qRegisterMetaType<std::string>("std::string");

    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    RtmpServer media;
    QString error;
    if (!media.Start(0, &error)) {
        std::fprintf(stderr, "bench_rejoinvideo: %s\n", qPrintable(error));
        return 1;
    }
    const std::string base = media.BaseUrl().toStdString();
    const std::string stream = CAVZego::MakeStreamId(kRoom, kSelf, kMic);
    StoreMediaGrants(base);
    DeliverZegoToken(kRoom);

    // The room on microphone 1. The chat server answers a join and a
    // microphone request as a restarted server would: it knows nothing of
    // the microphone until it is asked for again.
    bench::RoomWindowBench room;
    testchat::TestChatServer& chat = room.Chat();
    testresp::JoinReply join;
    join.userid = kSelf;
    join.roomid = kRoom;
    chat.SetReply(4, {bench::Reply(4, testresp::JoinRoom(join))});
    chat.SetReply(14, {bench::Reply(15, testresp::MicStatus(kSelf, 0, kMic, 1))});
    if (!room.Start(kRoom, kSelf))
        return 1;
    chat.SendFrame(15, Bytes(testresp::MicStatus(kSelf, 0, kMic, 1)));

    // The member who watches.
    ZegoEngineProfile profile;
    profile.appID = kApp;
    ZegoMediaEngine viewer(profile, false);
    uint32_t lastCapture = 0;
    int pictures = 0;
    viewer.SetCustomRenderCallback([&](const std::string& id, const QImage& image) {
        TestPatternCells cells;
        if (id == stream && ReadTestPatternCells(image, &cells) && cells.userId == uint32_t(kSelf)) {
            lastCapture = cells.captureMs;
            ++pictures;
        }
    });
    ZegoRoomConfig config;
    config.token = MakeMediaToken(kApp, kViewer, QDateTime::currentSecsSinceEpoch() + 86400, kNonce);
    viewer.LoginRoom(std::to_string(kRoom), ZegoUser{std::to_string(kViewer), "viewer"}, config);
    viewer.StartPlaying(stream, base + stream, std::to_string(kRoom));
    if (!bench::WaitFor([&] { return pictures > 10; }, 30000)) {
        std::fprintf(stderr, "bench_rejoinvideo: the viewer never saw the room's picture\n");
        return 1;
    }

    const qint64 self = QCoreApplication::applicationPid();
    std::vector<double> backMs;
    std::vector<long> privateKiB, anonKiB, trimmedKiB;
    for (int i = 0; i < cycles; ++i) {
        const size_t joins = chat.FramesOf(4).size(), asks = chat.FramesOf(14).size();
        chat.Refuse();
        chat.DropAll();
        bench::WaitFor([] { return false; }, 1000);
        chat.Restart();
        if (!bench::WaitFor([&] { return chat.FramesOf(4).size() > joins; }, 30000)) {
            std::fprintf(stderr, "bench_rejoinvideo: no join again in cycle %d\n", i + 1);
            return 1;
        }
        const int64_t rejoined = bench::NowMicros();
        if (!bench::WaitFor([&] { return chat.FramesOf(14).size() > asks; }, 10000)) {
            std::fprintf(stderr, "bench_rejoinvideo: the microphone was not asked for again in cycle %d\n", i + 1);
            return 1;
        }
        const uint32_t asked = NowMs();
        if (!bench::WaitFor([&] { return pictures > 0 && int32_t(lastCapture - asked) >= 0; }, 60000)) {
            std::fprintf(stderr, "bench_rejoinvideo: no picture within 60 s in cycle %d\n", i + 1);
            return 1;
        }
        backMs.push_back(double(bench::NowMicros() - rejoined) / 1000.0);
        bench::WaitFor([] { return false; }, 3000); // playing for a while before the next restart
        const bench::TreeMemory memory = bench::ProcessTreeMemory(self);
        privateKiB.push_back(memory.rootPrivateKiB);
        anonKiB.push_back(memory.rootAnonKiB);
        if (trim) { // what the allocator keeps free for reuse set aside
            ReleaseFreeHeap();
            trimmedKiB.push_back(bench::ProcessTreeMemory(self).rootAnonKiB);
        }
    }

    std::vector<double> sorted = backMs;
    const bench::Spread back = bench::SpreadOf(sorted);
    const int settled = std::min(3, cycles - 1); // the first cycles fill caches and pools
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("video back after the rejoin (%d cycles): median %.0f ms, max %.0f ms (goal: within 3000)\n", cycles,
                back.median, back.max);
    const auto growth = [&](const char* what, const std::vector<long>& kib) {
        std::printf("%s: %ld KiB after cycle 1, %ld KiB after cycle %d, %ld KiB after cycle %d; %.1f KiB per cycle "
                    "after cycle %d, %.1f KiB per cycle over the last half\n",
                    what, kib.front(), kib[size_t(settled)], settled + 1, kib.back(), cycles,
                    GrowthPerCycle(kib, size_t(settled)), settled + 1, GrowthPerCycle(kib, size_t(cycles / 2)));
    };
    growth("client private memory", privateKiB);
    growth("client anonymous memory", anonKiB);
    if (trim)
        growth("anonymous with the free heap given back", trimmedKiB);
    std::printf("per cycle (ms to video, private KiB, anonymous KiB%s):",
                trim ? ", anonymous KiB with the free heap given back" : "");
    for (size_t i = 0; i < backMs.size(); ++i) {
        std::printf(" %.0f/%ld/%ld", backMs[i], privateKiB[i], anonKiB[i]);
        if (trim)
            std::printf("/%ld", trimmedKiB[i]);
    }
    std::printf("\n");
    viewer.Uninit();
    return 0;
}
