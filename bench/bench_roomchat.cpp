// bench_roomchat: a room window fed with public chat lines by the test chat
// server at 10, 100 and 1,000 lines per second (10 seconds each by default).
// For each rate it reports the median, 99th percentile and longest time from
// the frame being sent on loopback to the line being in the public page's
// DOM, the lines lost, and the longest time the GUI thread did not answer.
// Then the memory of the whole process tree (web-engine zygote and renderers
// included) against that of a bare web-view window, measured the same way by
// this program started again with --bare.
//
// Both ends are timed on the monotonic clock: the sender stamps each frame
// with it, and the page's arrival time (performance.now(), also monotonic)
// is turned into it by an offset read before and after each rate. When the
// two readings disagree or are imprecise the run is refused: it prints why
// and no figures, and ends with status 2.
//
//   xvfb-run -a bench_roomchat [seconds-per-rate]
//   bench_roomchat --bare       (the baseline, started by the run itself)

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "room/chatlines.h"
#include "room/chatview.h"
#include "room/twndroom.h"
#include "tools/testchatserver/responses.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRoom = 77;
constexpr int kSelf = 500;
constexpr int kSender = 7;
// A clock reading must be this precise, and the offset may move this little
// during one rate, or the run is refused.
constexpr double kMaxUncertaintyMs = 5.0;
constexpr double kMaxDriftMs = 5.0;

struct Result : bench::RateFigures {
    // Where the time goes: sent to the GUI thread taking the line's event,
    // to the page's script receiving it, and (latency) to the DOM.
    bench::Spread toGui, toScript;
    double rendererCpuMs = 0; // per 1,000 lines
};

// `rate` lines a second for `seconds`, each tagged "L<rate>-<n>".
std::vector<testchat::Frame> Lines(int rate, int seconds)
{
    std::vector<testchat::Frame> frames;
    for (int i = 0; i < rate * seconds; ++i) {
        testresp::ChatLine line;
        line.vcbid = kRoom;
        line.srcid = kSender;
        line.toid = 0;
        line.srcNickname = "bench";
        line.content = "<b>L" + std::to_string(rate) + "-" + std::to_string(i) + "</b> line";
        line.textlen = unsigned(line.content.size());
        frames.push_back(bench::Reply(9, testresp::ChatMsg(line)));
    }
    return frames;
}

bool RunRate(bench::EventStampApp& app, testchat::TestChatServer& server, bench::LineWatch& watch, int rate,
             int seconds, Result* result, QString* why)
{
    const std::vector<testchat::Frame> frames = Lines(rate, seconds);
    const int total = int(frames.size());
    app.taken.clear();
    watch.Begin();
    const double cpuBefore = bench::ProcessTreeMemory(QCoreApplication::applicationPid()).rendererCpuMs;
    std::vector<int64_t> sentAt;
    result->stallMs = bench::StreamFrames(server, frames, rate, &sentAt);
    result->rendererCpuMs =
        (bench::ProcessTreeMemory(QCoreApplication::applicationPid()).rendererCpuMs - cpuBefore) * 1000.0 / total;
    if (!watch.End(kMaxUncertaintyMs, kMaxDriftMs, why))
        return false;
    const QString prefix = QString::number(rate) + "-";
    std::vector<double> latencies, toGui, toScript;
    for (int i = 0; i < total; ++i) {
        const QString key = prefix + QString::number(i);
        if (app.taken.size() == size_t(total))
            toGui.push_back(double(app.taken[size_t(i)] - sentAt[size_t(i)]) / 1000.0);
        if (const auto script = watch.Since(bench::LineWatch::Script, key, sentAt[size_t(i)]))
            toScript.push_back(*script);
        const auto ms = watch.Since(bench::LineWatch::Dom, key, sentAt[size_t(i)]);
        if (!ms)
            continue;
        if (*ms < -watch.Tolerance()) {
            *why = QStringLiteral("line %1 arrived %2 ms before it was sent").arg(i).arg(-*ms, 0, 'f', 2);
            return false;
        }
        latencies.push_back(*ms);
    }
    result->rate = rate;
    result->sent = total;
    result->lost = total - int(latencies.size());
    result->latency = bench::SpreadOf(latencies);
    result->toGui = bench::SpreadOf(toGui);
    result->toScript = bench::SpreadOf(toScript);
    return true;
}

// The baseline: one web-view window on the public chat page, nothing else.
int RunBare()
{
    QWebEngineView view;
    auto* page = new UIWebBase(&view);
    view.setPage(page);
    view.resize(1400, 900);
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    view.load(ChatPageUrl(QStringLiteral("room.html")));
    view.show();
    if (!bench::WaitFor([&] { return loaded; }, 30000))
        return 1;
    bench::WaitFor([] { return false; }, 2000);
    const bench::TreeMemory memory = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    std::printf("bare %ld %ld %ld %d %d\n", memory.pssKiB, memory.rssKiB, memory.privateKiB, memory.processes,
                memory.renderers);
    return 0;
}

bool MeasureBare(bench::TreeMemory* out)
{
    QProcess bare;
    bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
    if (!bare.waitForFinished(60000))
        return false;
    const QList<QByteArray> fields = bare.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 6 || fields.first() != "bare")
        return false;
    out->pssKiB = fields.at(1).toLong();
    out->rssKiB = fields.at(2).toLong();
    out->privateKiB = fields.at(3).toLong();
    out->processes = fields.at(4).toInt();
    out->renderers = fields.at(5).toInt();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    bench::EventStampApp app(argc, argv, {9});
    const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
    const int seconds = !bare && argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    if (bare)
        return RunBare();

    bench::TreeMemory baseline;
    const bool haveBaseline = MeasureBare(&baseline);

    bench::RoomWindowBench room;
    if (!room.Start(kRoom, kSelf))
        return 1;
    bench::LineWatch watch(room.Window()->PaneView(ChatPane::Public), QStringLiteral("\\bL(\\d+)-(\\d+)\\b"));

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::vector<Result> results;
    for (int rate : {10, 100, 1000}) {
        Result r;
        QString why;
        if (!RunRate(app, room.Chat(), watch, rate, seconds, &r, &why)) {
            std::printf("clock check failed at %d lines/s: %s; no figures reported\n", rate, qPrintable(why));
            return 2;
        }
        results.push_back(r);
    }
    bench::PrintRateHead();
    for (const Result& r : results)
        bench::PrintRateRow(r);
    std::printf("rate/s  median_ms to GUI thread / page script / DOM  (p99_ms likewise)  renderer_cpu_ms per 1,000 "
                "lines\n");
    for (const Result& r : results)
        std::printf("%6d %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %8.0f\n", r.rate, r.toGui.median, r.toScript.median,
                    r.latency.median, r.toGui.p99, r.toScript.p99, r.latency.p99, r.rendererCpuMs);
    const bench::TreeMemory memory = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    const QByteArray what = QStringLiteral("room after %1 lines").arg((10 + 100 + 1000) * seconds).toUtf8();
    bench::PrintMemory(what.constData(), memory);
    if (haveBaseline) {
        bench::PrintMemory("bare web-view window", baseline);
        const auto ratio = [](long a, long b) { return double(a) / double(std::max(1L, b)); };
        std::printf("memory ratio room / bare (goal <= 1.5): %.2f resident, %.2f proportional, %.2f private\n",
                    ratio(memory.rssKiB, baseline.rssKiB), ratio(memory.pssKiB, baseline.pssKiB),
                    ratio(memory.privateKiB, baseline.privateKiB));
    } else {
        std::printf("memory of the bare web-view window could not be measured\n");
    }
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
