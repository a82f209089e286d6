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
#include "connection/workhandler.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "room/chatlines.h"
#include "room/twndroom.h"
#include "room/chatview.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRoom = 77;
constexpr int kSelf = 500;
constexpr int kSender = 7;
// A clock reading must be this precise, and the offset may move this little
// during one rate, or the run is refused.
constexpr double kMaxUncertaintyMs = 5.0;
constexpr double kMaxDriftMs = 5.0;

// Records, in the page, performance.now() at which each line tagged
// "L<rate>-<n>" reached the page's script (__arrived) and entered the DOM
// (__seen).
const char* kObserver = R"(
(function () {
  if (window.__seen) return true;
  window.__seen = {};
  window.__arrived = {};
  var append = window.append;
  window.append = function (html) {
    var m = /\bL(\d+)-(\d+)\b/.exec(html);
    if (m) window.__arrived[m[1] + '-' + m[2]] = performance.now();
    return append(html);
  };
  new MutationObserver(function (records) {
    var now = performance.now();
    records.forEach(function (r) {
      r.addedNodes.forEach(function (n) {
        var m = /\bL(\d+)-(\d+)\b/.exec(n.textContent || '');
        if (m) window.__seen[m[1] + '-' + m[2]] = now;
      });
    });
  }).observe(document.getElementById('lines'), { childList: true });
  return true;
})();
)";

struct Result {
    int rate = 0;
    int sent = 0;
    int lost = 0;
    bench::Spread latency;
    double stallMs = 0;
    // Where the time goes: sent to the GUI thread taking the line's event,
    // to the page's script receiving it, and (latency) to the DOM.
    bench::Spread toGui, toScript;
    double rendererCpuMs = 0; // per 1,000 lines
};

// Stamps, in order, when the GUI thread takes each chat line's event (code 9).
class ChatApp : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<int64_t> taken;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (mainEvent* ev = AsMainEvent(event); ev && ev->code == 9)
            taken.push_back(bench::NowMicros());
        return QApplication::notify(receiver, event);
    }
};

// Sends `rate` lines a second for `seconds`, stamping each with the monotonic clock.
void SendLines(testchat::TestChatServer& server, int rate, int seconds, std::vector<int64_t>& sentAt)
{
    using Clock = std::chrono::steady_clock;
    const int total = rate * seconds;
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
        testresp::ChatLine line;
        line.vcbid = kRoom;
        line.srcid = kSender;
        line.toid = 0;
        line.srcNickname = "bench";
        line.content = "<b>L" + std::to_string(rate) + "-" + std::to_string(i) + "</b> line";
        line.textlen = unsigned(line.content.size());
        const testresp::Payload payload = testresp::ChatMsg(line);
        sentAt[size_t(i)] = bench::NowMicros();
        server.SendFrame(9, std::string(payload.begin(), payload.end()));
    }
}

bool RunRate(ChatApp& app, testchat::TestChatServer& server, QWebEnginePage* page, int rate, int seconds,
             Result* result, QString* why)
{
    const int total = rate * seconds;
    app.taken.clear();
    const bench::PageClock before = bench::CalibratePageClock(page);
    const double cpuBefore = bench::ProcessTreeMemory(QCoreApplication::applicationPid()).rendererCpuMs;
    std::vector<int64_t> sentAt(size_t(total), 0);
    std::atomic<bool> finished{false};
    bench::GuiStallWatch stalls;
    std::thread sender([&] {
        SendLines(server, rate, seconds, sentAt);
        finished = true;
    });
    bench::WaitFor([&] { return finished.load(); }, (seconds + 60) * 1000);
    sender.join();
    bench::WaitFor([] { return false; }, 2000); // lines still under way
    result->stallMs = stalls.LongestStallMs();
    result->rendererCpuMs =
        (bench::ProcessTreeMemory(QCoreApplication::applicationPid()).rendererCpuMs - cpuBefore) * 1000.0 / total;
    const auto pageTimes = [page](const char* name) {
        const QString script = QStringLiteral("JSON.stringify(window.%1)").arg(QLatin1String(name));
        return QJsonDocument::fromJson(bench::Eval(page, script).toString().toUtf8()).object();
    };
    const QJsonObject seen = pageTimes("__seen");
    const QJsonObject arrived = pageTimes("__arrived");
    const bench::PageClock after = bench::CalibratePageClock(page);
    if (!bench::ClocksAgree(before, after, kMaxUncertaintyMs, kMaxDriftMs, why))
        return false;
    const double offset = (before.offsetMs + after.offsetMs) / 2;
    const double tolerance = std::max(before.uncertaintyMs, after.uncertaintyMs) + std::abs(after.offsetMs - before.offsetMs);
    const QString prefix = QString::number(rate) + "-";
    std::vector<double> latencies, toGui, toScript;
    for (int i = 0; i < total; ++i) {
        const double sent = double(sentAt[size_t(i)]) / 1000.0;
        if (app.taken.size() == size_t(total))
            toGui.push_back(double(app.taken[size_t(i)]) / 1000.0 - sent);
        const QJsonValue script = arrived.value(prefix + QString::number(i));
        if (script.isDouble())
            toScript.push_back(script.toDouble() + offset - sent);
        const QJsonValue at = seen.value(prefix + QString::number(i));
        if (!at.isDouble())
            continue;
        const double ms = at.toDouble() + offset - sent;
        if (ms < -tolerance) {
            *why = QStringLiteral("line %1 arrived %2 ms before it was sent").arg(i).arg(-ms, 0, 'f', 2);
            return false;
        }
        latencies.push_back(ms);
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
    ChatApp app(argc, argv);
    const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
    const int seconds = !bare && argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    if (bare)
        return RunBare();

    bench::TreeMemory baseline;
    const bool haveBaseline = MeasureBare(&baseline);

    tagMemberInfo self(kSelf);
    self.nickname = "me";
    TDataWork::GetInstance()->SetSelf(self);
    testchat::TestChatServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the chat server\n");
        return 1;
    }
    auto* window = new TWndRoom;
    WorkHandler connection(window, 1);
    connection.Start("127.0.0.1", server.Port(), kRoom);
    server.WaitForOpen(1, 5000);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, &connection);
    if (!bench::WaitFor([&] { return window->PagesLoaded(); }, 30000)) {
        std::fprintf(stderr, "chat pages did not load\n");
        return 1;
    }
    bench::WaitFor([] { return false; }, 1000); // the opening lines
    QWebEnginePage* page = window->PaneView(ChatPane::Public);
    bench::Eval(page, QString::fromLatin1(kObserver));

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::vector<Result> results;
    for (int rate : {10, 100, 1000}) {
        Result r;
        QString why;
        if (!RunRate(app, server, page, rate, seconds, &r, &why)) {
            std::printf("clock check failed at %d lines/s: %s; no figures reported\n", rate, qPrintable(why));
            return 2;
        }
        results.push_back(r);
    }
    std::printf("rate/s  sent   lost  median_ms  p99_ms  max_ms  gui_stall_ms\n");
    for (const Result& r : results)
        std::printf("%6d %6d %6d %10.1f %7.1f %7.1f %13.1f\n", r.rate, r.sent, r.lost, r.latency.median,
                    r.latency.p99, r.latency.max, r.stallMs);
    std::printf("rate/s  median_ms to GUI thread / page script / DOM  (p99_ms likewise)  renderer_cpu_ms per 1,000 "
                "lines\n");
    for (const Result& r : results)
        std::printf("%6d %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %8.0f\n", r.rate, r.toGui.median, r.toScript.median,
                    r.latency.median, r.toGui.p99, r.toScript.p99, r.latency.p99, r.rendererCpuMs);
    const bench::TreeMemory room = bench::ProcessTreeMemory(QCoreApplication::applicationPid());
    const auto print = [](const char* what, const bench::TreeMemory& m) {
        std::printf("memory, %s: %ld MiB resident, %ld MiB proportional, %ld MiB private; %d processes, %d "
                    "renderers\n",
                    what, m.rssKiB / 1024, m.pssKiB / 1024, m.privateKiB / 1024, m.processes, m.renderers);
    };
    const QByteArray what = QStringLiteral("room after %1 lines").arg((10 + 100 + 1000) * seconds).toUtf8();
    print(what.constData(), room);
    if (haveBaseline) {
        print("bare web-view window", baseline);
        const auto ratio = [](long a, long b) { return double(a) / double(std::max(1L, b)); };
        std::printf("memory ratio room / bare (goal <= 1.5): %.2f resident, %.2f proportional, %.2f private\n",
                    ratio(room.rssKiB, baseline.rssKiB), ratio(room.pssKiB, baseline.pssKiB),
                    ratio(room.privateKiB, baseline.privateKiB));
    } else {
        std::printf("memory of the bare web-view window could not be measured\n");
    }
    std::printf("%s\n", qPrintable(bench::MachineLoad()));

    window->ExitRoom();
    connection.SetReceiver(nullptr);
    delete window;
    server.Stop();
    return 0;
}
