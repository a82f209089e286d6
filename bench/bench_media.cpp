// bench_media: one engine publishes the test pattern to nginx on loopback,
// three engines play it. Reports the glass-to-glass latency from the capture
// time in the pattern's cells to the decoded frame (median, 99th percentile),
// the CPU time of this process per wall second and its resident memory, at
// two points in time (default after 1 and 10 minutes).
//
//   bench_media [first-seconds] [second-seconds] [players, default 3]

#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kApp = 4242;
constexpr uint32_t kPublisher = 52;
const std::string kRoom = "1001";
const std::string kStream = "1001_52_1";

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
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
                const uint32_t now = uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
                latencies.push_back(double(uint32_t(now - cells.captureMs)));
            });
            players.back()->StartPlaying(kStream, url, kRoom);
        }
    });

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = CpuSeconds();
    auto report = [&](int seconds) {
        const double cpu = CpuSeconds() - cpuStart;
        std::printf("after %d s: frames %zu (unreadable %d), latency median %.0f ms, p99 %.0f ms, "
                    "CPU %.2f s per wall second, resident %ld kB\n",
                    seconds, latencies.size(), unreadable, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                    cpu / (double(wall.elapsed()) / 1000.0), ResidentKb());
        std::fflush(stdout);
        latencies.clear();
        unreadable = 0;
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
