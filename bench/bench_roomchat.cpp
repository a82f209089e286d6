// bench_roomchat: a room window fed with public chat lines by the test chat
// server at 10, 100 and 1,000 lines per second (10 seconds each by default).
// As in a real room, the lines come from members of the room with a level:
// each line carries their level and gender pictures.
// For each rate it reports the median, 99th percentile and longest time from
// the frame being sent on loopback to the line being in the public page's
// DOM, the lines lost, the longest time the GUI thread did not answer, and
// the renderer's CPU time per line (all its threads, and its main thread).
// Then the memory of the whole process tree (web-engine zygote and renderers
// included), read 5 s after the last line (what stays, not what the lines in
// flight hold), against that of a bare web-view window, measured the same way
// by this program started again with --bare, and where it is: the client
// process, the renderers and the web engine's other helpers.
//
// Both ends are timed on the monotonic clock: the sender stamps each frame
// with it, and the page's arrival time (performance.now(), also monotonic)
// is turned into it by an offset read before and after each rate. When the
// two readings disagree or are imprecise the run is refused: it prints why
// and no figures, and ends with status 2.
//
// With --busy N, N processes that only spin run beside it the whole time
// (as many as cores: a machine that is busy building), started detached so
// that neither the memory nor the CPU figures of the tree count them.
//
//   xvfb-run -a bench_roomchat [seconds-per-rate] [--busy N]
//   bench_roomchat --bare       (the baseline, started by the run itself)
//   bench_roomchat --spin S     (one busy process for S seconds, started by the run itself)

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "core/resourceinfo.h"
#include "core/tdatawork.h"
#include "room/chatlines.h"
#include "room/chatview.h"
#include "room/twndroom.h"
#include "tools/testchatserver/responses.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRoom = 77;
constexpr int kSelf = 500;
constexpr int kFirstSender = 7;
constexpr int kSenders = 20; // levels 1..20, one each
// A clock reading must be this precise, and the offset may move this little
// during one rate, or the run is refused.
constexpr double kMaxUncertaintyMs = 5.0;
constexpr double kMaxDriftMs = 5.0;

struct Result : bench::RateFigures {
    // Where the time goes: sent to the GUI thread taking the line's event,
    // to the page's script receiving it, and (latency) to the DOM.
    bench::Spread toGui, toScript;
    double rendererCpuMs = 0; // per 1,000 lines
    double rendererMainCpuMs = 0; // of which the renderer's main thread
};

// The level table with one picture per level (a copy of a shipped one), as
// the client keeps it after login, and the members who send the lines.
bool PrepareSenders()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const QString dir = TDataWork::GetSystemPath() + QStringLiteral("/skin/res_level");
    const QString picture = TDataWork::GetSystemPath() + QStringLiteral("/skin/room/king.gif");
    std::vector<LevelRecord> levels;
    for (int level = 1; level <= kSenders; ++level) {
        LevelRecord r;
        r.level = level;
        r.name = "level " + std::to_string(level);
        r.iconUrl = "http://127.0.0.1/level/lv" + std::to_string(level) + ".gif";
        levels.push_back(r);
        const QString icon = QStringLiteral("%1/0/lv%2.gif").arg(dir).arg(level);
        QDir().mkpath(dir + QStringLiteral("/0"));
        if (!QFile::exists(icon) && !QFile::copy(picture, icon))
            return false;
    }
    QFile cache(dir + QStringLiteral("/level.mbb"));
    if (!cache.open(QIODevice::WriteOnly) || cache.write(ResourceCache::EncodeLevelCache(1, levels)) < 0)
        return false;
    cache.close();
    dfg->LoadLevelCache();
    for (int i = 0; i < kSenders; ++i) {
        tagMemberInfo member(kFirstSender + i);
        member.nickname = "member" + std::to_string(i);
        member.level = i + 1;
        member.gender = i % 2;
        dfg->UpdateMember(member);
    }
    return !dfg->GetLevelIconPath(0, 1).isEmpty();
}

// `rate` lines a second for `seconds`, each tagged "L<rate>-<n>".
std::vector<testchat::Frame> Lines(int rate, int seconds)
{
    std::vector<testchat::Frame> frames;
    for (int i = 0; i < rate * seconds; ++i) {
        testresp::ChatLine line;
        line.vcbid = kRoom;
        line.srcid = uint32_t(kFirstSender + i % kSenders);
        line.toid = 0;
        line.srcNickname = "member" + std::to_string(i % kSenders);
        line.content = "<b>L" + std::to_string(rate) + "-" + std::to_string(i) + "</b> line";
        line.textlen = unsigned(line.content.size());
        frames.push_back(bench::Reply(9, testresp::ChatMsg(line)));
    }
    return frames;
}

// Spins for `seconds` (then ends by itself, should the run that started it
// have gone).
int RunSpin(int seconds)
{
    QElapsedTimer timer;
    timer.start();
    volatile unsigned long spins = 0;
    while (timer.elapsed() < qint64(seconds) * 1000) {
        for (int i = 0; i < 1000000; ++i)
            spins = spins + 1;
    }
    return 0;
}

// N busy processes outside this process tree, for about `seconds`.
std::vector<qint64> StartBusy(int count, int seconds)
{
    std::vector<qint64> pids;
    for (int i = 0; i < count; ++i) {
        qint64 pid = 0;
        if (QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                    {QStringLiteral("--spin"), QString::number(seconds)}, QString(), &pid))
            pids.push_back(pid);
    }
    return pids;
}

bool RunRate(bench::EventStampApp& app, testchat::TestChatServer& server, bench::LineWatch& watch, int rate,
             int seconds, Result* result, QString* why)
{
    const std::vector<testchat::Frame> frames = Lines(rate, seconds);
    const int total = int(frames.size());
    app.taken.clear();
    watch.Begin();
    const bench::TreeMemory before = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    std::vector<int64_t> sentAt;
    result->stallMs = bench::StreamFrames(server, frames, rate, &sentAt);
    const bench::TreeMemory after = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    result->rendererCpuMs = (after.rendererCpuMs - before.rendererCpuMs) * 1000.0 / total;
    result->rendererMainCpuMs = (after.rendererMainCpuMs - before.rendererMainCpuMs) * 1000.0 / total;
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

// Where a tree's memory is, in MiB resident / proportional / private.
void PrintPlaces(const char* what, const bench::TreeMemory& m)
{
    const bench::TreePlaces p = bench::PlacesOf(m);
    std::printf("%-22s client %4ld / %4ld / %4ld   renderers %4ld / %4ld / %4ld   helpers %4ld / %4ld / %4ld\n", what,
                p.client.rssKiB / 1024, p.client.pssKiB / 1024, p.client.privateKiB / 1024, p.renderers.rssKiB / 1024,
                p.renderers.pssKiB / 1024, p.renderers.privateKiB / 1024, p.helpers.rssKiB / 1024,
                p.helpers.pssKiB / 1024, p.helpers.privateKiB / 1024);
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
    const bench::TreeMemory::Figures renderers = bench::PlacesOf(memory).renderers;
    std::printf("bare %ld %ld %ld %d %d %ld %ld %ld %ld %ld %ld\n", memory.pssKiB, memory.rssKiB, memory.privateKiB,
                memory.processes, memory.renderers, memory.rootPssKiB, memory.rootRssKiB, memory.rootPrivateKiB,
                renderers.pssKiB, renderers.rssKiB, renderers.privateKiB);
    return 0;
}

// The baseline is measured first of all, by this program started again,
// before this process has touched the libraries the window uses: the pages
// that two processes map are split between them in the proportional figure,
// and the room is measured with no such partner.
bool MeasureBare(bench::TreeMemory* out)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        char* const args[] = {const_cast<char*>("bench_roomchat"), const_cast<char*>("--bare"), nullptr};
        ::execv("/proc/self/exe", args);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    QByteArray output;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, int(n));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const QList<QByteArray> fields = output.trimmed().split('\n').last().split(' ');
    if (fields.size() != 12 || fields.first() != "bare")
        return false;
    out->pssKiB = fields.at(1).toLong();
    out->rssKiB = fields.at(2).toLong();
    out->privateKiB = fields.at(3).toLong();
    out->processes = fields.at(4).toInt();
    out->renderers = fields.at(5).toInt();
    out->rootPssKiB = fields.at(6).toLong();
    out->rootRssKiB = fields.at(7).toLong();
    out->rootPrivateKiB = fields.at(8).toLong();
    // Its renderers together, as one: all that the places of its memory need.
    out->eachRenderer = {{0, fields.at(10).toLong(), fields.at(9).toLong(), fields.at(11).toLong()}};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--spin")
        return RunSpin(std::max(1, atoi(argv[2])));
    const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
    bench::TreeMemory baseline;
    const bool haveBaseline = !bare && MeasureBare(&baseline);
    bench::PrepareProcess();
    bench::EventStampApp app(argc, argv, {9});
    int seconds = 10;
    int busy = 0;
    for (int i = 1; !bare && i < argc; ++i) {
        if (QByteArray(argv[i]) == "--busy" && i + 1 < argc)
            busy = std::max(0, atoi(argv[++i]));
        else
            seconds = std::max(1, atoi(argv[i]));
    }

    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    if (bare)
        return RunBare();
    if (!PrepareSenders()) {
        std::fprintf(stderr, "cannot lay out the level pictures\n");
        return 1;
    }

    bench::RoomWindowBench room;
    if (!room.Start(kRoom, kSelf))
        return 1;
    // Long enough for the three rates and their waits; killed at the end.
    const std::vector<qint64> spinners = StartBusy(busy, (seconds + 15) * 3 + 60);
    if (busy > 0)
        std::printf("%d busy processes beside the room\n", int(spinners.size()));
    const auto stopBusy = [&spinners] {
        for (qint64 pid : spinners)
            ::kill(pid_t(pid), SIGKILL);
    };
    bench::LineWatch watch(room.Window()->PaneView(ChatPane::Public), QStringLiteral("\\bL(\\d+)-(\\d+)\\b"));

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::vector<Result> results;
    for (int rate : {10, 100, 1000}) {
        Result r;
        QString why;
        if (!RunRate(app, room.Chat(), watch, rate, seconds, &r, &why)) {
            stopBusy();
            std::printf("clock check failed at %d lines/s: %s; no figures reported\n", rate, qPrintable(why));
            return 2;
        }
        results.push_back(r);
    }
    stopBusy();
    bench::WaitFor([] { return false; }, 5000);
    bench::PrintRateHead();
    for (const Result& r : results)
        bench::PrintRateRow(r);
    std::printf("rate/s  median_ms to GUI thread / page script / DOM  (p99_ms likewise)  renderer_cpu_ms per 1,000 "
                "lines: all threads / main thread\n");
    for (const Result& r : results)
        std::printf("%6d %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %8.0f %8.0f\n", r.rate, r.toGui.median,
                    r.toScript.median, r.latency.median, r.toGui.p99, r.toScript.p99, r.latency.p99, r.rendererCpuMs,
                    r.rendererMainCpuMs);
    const bench::TreeMemory memory = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    const QByteArray what = QStringLiteral("room after %1 lines").arg((10 + 100 + 1000) * seconds).toUtf8();
    bench::PrintMemory(what.constData(), memory);
    if (haveBaseline) {
        bench::PrintMemory("bare web-view window", baseline);
        const auto ratio = [](long a, long b) { return double(a) / double(std::max(1L, b)); };
        std::printf("where it is (MiB resident / proportional / private)\n");
        PrintPlaces("room", memory);
        PrintPlaces("bare web-view window", baseline);
        std::printf("memory ratio room / bare (goal <= 1.5): %.2f resident, %.2f proportional, %.2f private\n",
                    ratio(memory.rssKiB, baseline.rssKiB), ratio(memory.pssKiB, baseline.pssKiB),
                    ratio(memory.privateKiB, baseline.privateKiB));
    } else {
        std::printf("memory of the bare web-view window could not be measured\n");
    }
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
