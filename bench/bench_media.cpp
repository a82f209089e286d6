// bench_media: one engine publishes the test pattern to nginx on loopback,
// three engines play it. Reports the glass-to-glass latency from the capture
// time in the pattern's cells to the decoded frame (median, 99th percentile),
// the CPU time of the whole process tree (this program and the nginx it
// starts) per second and the tree's memory, at two points in time (default
// after 1 and 10 minutes).
//
// Every interval is measured on the monotonic clock. The pattern's capture
// time is Unix time, so it is turned into the monotonic clock by the offset
// of the two clocks; when that offset moves by more than a few milliseconds
// in a period (the wall clock was set or slewed), that period's latencies are
// not reported.
//
//   bench_media [first-seconds] [second-seconds] [players, default 3]

#include "bench/proctree.h"
#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kApp = 4242;
constexpr uint32_t kPublisher = 52;
const std::string kRoom = "1001";
const std::string kStream = "1001_52_1";

// Reports of a period whose clock offset moved more than this are refused.
constexpr int64_t kMaxOffsetDriftMs = 5;

int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Unix time minus the monotonic clock, in ms.
int64_t WallOffsetMs()
{
    return QDateTime::currentMSecsSinceEpoch() - MonotonicMs();
}

std::unique_ptr<ZegoMediaEngine> MakeEngine(uint32_t user)
{
    ZegoEngineProfile profile;
    profile.appID = kApp;
    std::unique_ptr<ZegoMediaEngine> engine(new ZegoMediaEngine(profile, false));
    ZegoRoomConfig config;
    config.token = MakeMediaToken(kApp, user, QDateTime::currentSecsSinceEpoch() + 86400,
                                  "0123456789abcdef0123456789abcdef");
    engine->LoginRoom(kRoom, ZegoUser{std::to_string(user), "bench"}, config);
    return engine;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int first = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int second = argc > 2 ? std::max(first, atoi(argv[2])) : 600;
    const uint32_t playerCount = argc > 3 ? uint32_t(std::max(0, atoi(argv[3]))) : 3;

    RtmpServer server;
    QString error;
    if (!server.Start(0, &error)) {
        std::fprintf(stderr, "bench_media: %s\n", qPrintable(error));
        return 1;
    }
    const std::string url = server.BaseUrl().toStdString() + kStream;
    std::unique_ptr<ZegoMediaEngine> publisher = MakeEngine(kPublisher);
    publisher->EnablePublishDirectToCdn(true, url);
    std::vector<std::unique_ptr<ZegoMediaEngine>> players;
    std::vector<double> latencies; // ms, since the last report
    int unreadable = 0;
    int64_t offset = WallOffsetMs();
    QTimer::singleShot(1000, &app, [&] {
        publisher->StartPublishing(kStream);
        for (uint32_t user = 60; user < 60 + playerCount; ++user) {
            players.push_back(MakeEngine(user));
            players.back()->SetCustomRenderCallback([&](const std::string&, const QImage& frame) {
                TestPatternCells cells;
                if (!ReadTestPatternCells(frame, &cells) || cells.userId != kPublisher) {
                    ++unreadable;
                    return;
                }
                // The low 32 bits of Unix time in ms, as the pattern carries them.
                const uint32_t now = uint32_t(uint64_t(MonotonicMs() + offset) & 0xffffffffu);
                latencies.push_back(double(int32_t(now - cells.captureMs)));
            });
            players.back()->StartPlaying(kStream, url, kRoom);
        }
    });

    const qint64 root = QCoreApplication::applicationPid();
    const int64_t startMs = MonotonicMs();
    const double cpuStartMs = bench::ProcessTreeMemory(root).cpuMs;
    auto report = [&](int seconds) {
        const bench::TreeMemory tree = bench::ProcessTreeMemory(root);
        const double wallSeconds = double(MonotonicMs() - startMs) / 1000.0;
        const int64_t offsetNow = WallOffsetMs();
        const int64_t drift = offsetNow - offset;
        if (drift > kMaxOffsetDriftMs || drift < -kMaxOffsetDriftMs) {
            std::printf("after %d s: the wall clock moved %lld ms against the monotonic clock; latencies of this "
                        "period not reported\n",
                        seconds, static_cast<long long>(drift));
        } else {
            std::printf("after %d s: frames %zu (unreadable %d), latency median %.0f ms, p99 %.0f ms\n", seconds,
                        latencies.size(), unreadable, Percentile(latencies, 0.5), Percentile(latencies, 0.99));
        }
        std::printf("after %d s: process tree (%d processes) CPU %.2f s per second, %ld kB resident, %ld kB "
                    "proportional\n",
                    seconds, tree.processes, (tree.cpuMs - cpuStartMs) / 1000.0 / wallSeconds, tree.rssKiB,
                    tree.pssKiB);
        std::fflush(stdout);
        latencies.clear();
        unreadable = 0;
        offset = offsetNow;
    };
    QTimer::singleShot(first * 1000, &app, [&] { report(first); });
    QTimer::singleShot(second * 1000, &app, [&] {
        report(second);
        app.quit();
    });
    const int rc = app.exec();
    players.clear();
    publisher.reset();
    return rc;
}
