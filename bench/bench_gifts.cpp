// bench_gifts: a room window fed with gift events (message 12) by the test
// chat server at 10 and 100 a second (10 seconds each by default); a third
// of the gifts carry an effect (an SVGA movie the animation player plays),
// one event in ten is a lottery (message 13). For each rate: the median,
// 99th percentile and longest time from the frame being sent on loopback to
// its line being in the DOM (gifts: the public sub-pane; lotteries: the
// private sub-pane), and the lines lost. Then the most animation players open
// at once, and the memory of the whole process tree (web-engine renderers
// included) before, at its peak and 30 s after the last animation ended.
//
// Goals: no line lost, 99th percentile under 150 ms at 100 a second, at most
// 3 players, memory back within 50 MB of where it started.
//
// Both ends are timed on the monotonic clock, as in bench_roomchat: each
// page's performance.now() is turned into it by an offset read before and
// after each rate; a run whose readings disagree is refused (status 2).
//
//   xvfb-run -a bench_gifts [seconds-per-rate]

#include "bench/benchutil.h"
#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/animationqueue.h"
#include "room/chatlines.h"
#include "room/twndroom.h"
#include "tools/platformserver/svga.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRoom = 77;
constexpr int kSelf = 500;
constexpr int kSender = 7;
constexpr int kReceiver = 8;
constexpr int kPlainGift = 1;   // "常用", no effect
constexpr int kEffectGift = 5;  // "豪华", with an effect
constexpr int kLuckyGift = 8;   // "幸运"
constexpr double kMaxUncertaintyMs = 5.0;
constexpr double kMaxDriftMs = 5.0;

// Records, in a page, performance.now() at which each line tagged
// "G<rate>x<n>" first entered the DOM.
const char* kObserver = R"(
(function () {
  if (window.__seen) return true;
  window.__seen = {};
  new MutationObserver(function (records) {
    var now = performance.now();
    records.forEach(function (r) {
      r.addedNodes.forEach(function (n) {
        var re = /G(\d+)x(\d+)/g, m;
        while ((m = re.exec(n.textContent || '')) !== null) {
          var key = m[1] + '-' + m[2];
          if (!(key in window.__seen)) window.__seen[key] = now;
        }
      });
    });
  }).observe(document.getElementById('lines'), { childList: true });
  return true;
})();
)";

std::string Tag(int rate, int i)
{
    return "G" + std::to_string(rate) + "x" + std::to_string(i);
}

bool IsLottery(int i) { return i % 10 == 9; }
bool HasEffect(int i) { return i % 3 == 0; }

testresp::Payload GiftFrame(int rate, int i)
{
    testresp::Gift g;
    g.vcbid = kRoom;
    g.srcid = kSender;
    g.toid = kReceiver;
    g.giftid = HasEffect(i) ? kEffectGift : kPlainGift;
    g.count = 1;
    g.broadcast = HasEffect(i) ? 1 : 0; // the runway too
    g.srcRole = g.toRole = 5;
    g.srcAccount = "a7";
    g.toAccount = "a8";
    g.srcAlias = Tag(rate, i);
    g.toAlias = "receiver";
    return testresp::TradeGift(g);
}

testresp::Payload LotteryFrame(int rate, int i)
{
    testresp::Lottery l;
    l.vcbid = kRoom;
    l.userid = kSender;
    l.giftid = kLuckyGift;
    l.count = 1;
    l.toid = kReceiver;
    l.multiple = "5";
    l.total = "50";
    l.srcAlias = "a7";
    l.srcNickname = Tag(rate, i);
    l.toNickname = "receiver";
    l.detail = "a8;5:1";
    return testresp::GiftLottery(l);
}

struct Result {
    int rate = 0;
    int sent = 0;
    int lost = 0;
    bench::Spread latency;
    double stallMs = 0;
};

void SendEvents(testchat::TestChatServer& server, int rate, int seconds, std::vector<int64_t>& sentAt)
{
    using Clock = std::chrono::steady_clock;
    const int total = rate * seconds;
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
        const bool lottery = IsLottery(i);
        const testresp::Payload payload = lottery ? LotteryFrame(rate, i) : GiftFrame(rate, i);
        sentAt[size_t(i)] = bench::NowMicros();
        server.SendFrame(lottery ? 13 : 12, std::string(payload.begin(), payload.end()));
    }
}

// A page whose lines are watched, with its clock readings around one rate.
struct Watched {
    QWebEnginePage* page = nullptr;
    bench::PageClock before, after;
    QJsonObject seen;
};

bool RunRate(testchat::TestChatServer& server, Watched& gifts, Watched& lotteries, int rate, int seconds,
             Result* result, QString* why)
{
    const int total = rate * seconds;
    for (Watched* w : {&gifts, &lotteries})
        w->before = bench::CalibratePageClock(w->page);
    std::vector<int64_t> sentAt(size_t(total), 0);
    std::atomic<bool> finished{false};
    bench::GuiStallWatch stalls;
    std::thread sender([&] {
        SendEvents(server, rate, seconds, sentAt);
        finished = true;
    });
    bench::WaitFor([&] { return finished.load(); }, (seconds + 60) * 1000);
    sender.join();
    bench::WaitFor([] { return false; }, 2000); // lines still under way
    result->stallMs = stalls.LongestStallMs();
    for (Watched* w : {&gifts, &lotteries}) {
        w->seen = QJsonDocument::fromJson(
                      bench::Eval(w->page, QStringLiteral("JSON.stringify(window.__seen)")).toString().toUtf8())
                      .object();
        w->after = bench::CalibratePageClock(w->page);
        if (!bench::ClocksAgree(w->before, w->after, kMaxUncertaintyMs, kMaxDriftMs, why))
            return false;
    }
    const QString prefix = QString::number(rate) + "-";
    std::vector<double> latencies;
    for (int i = 0; i < total; ++i) {
        const Watched& w = IsLottery(i) ? lotteries : gifts;
        const QJsonValue at = w.seen.value(prefix + QString::number(i));
        if (!at.isDouble())
            continue;
        const double offset = (w.before.offsetMs + w.after.offsetMs) / 2;
        const double tolerance =
            std::max(w.before.uncertaintyMs, w.after.uncertaintyMs) + std::abs(w.after.offsetMs - w.before.offsetMs);
        const double ms = at.toDouble() + offset - double(sentAt[size_t(i)]) / 1000.0;
        if (ms < -tolerance) {
            *why = QStringLiteral("event %1 arrived %2 ms before it was sent").arg(i).arg(-ms, 0, 'f', 2);
            return false;
        }
        latencies.push_back(ms);
    }
    result->rate = rate;
    result->sent = total;
    result->lost = total - int(latencies.size());
    result->latency = bench::SpreadOf(latencies);
    return true;
}

// The gift table, and the effect movie of the luxury gift in the skin folder.
bool InstallGifts(const QString& home)
{
    TDataWork::GetInstance()->SetGiftList(R"({"error":0,"data":[
        {"id":1,"name":"玫瑰","price":1,"category":"常用"},
        {"id":5,"name":"钻戒","price":520,"category":"豪华","effect":"http://127.0.0.1/effects/gift5.svga"},
        {"id":8,"name":"幸运星","price":10,"category":"幸运"}]})");
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setBrush(QColor(230, 60, 90));
    painter.drawEllipse(8, 8, 80, 80);
    painter.end();
    QDir().mkpath(home + "/skin/res_gift");
    QFile movie(home + "/skin/res_gift/gift5.svga");
    return movie.open(QIODevice::WriteOnly) && movie.write(platform_web::DrawSvga(picture, 300, 300, 20, 40)) > 0;
}

void Print(const char* what, const bench::TreeMemory& m)
{
    std::printf("memory, %s: %ld MiB resident, %ld MiB proportional, %ld MiB private; %d processes, %d renderers\n",
                what, m.rssKiB / 1024, m.pssKiB / 1024, m.privateKiB / 1024, m.processes, m.renderers);
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir home;
    if (!bench::PrepareHome(home) || !InstallGifts(home.path()))
        return 1;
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
    Watched gifts, lotteries;
    gifts.page = window->PaneView(ChatPane::PublicSub);
    lotteries.page = window->PaneView(ChatPane::PrivateSub);
    for (Watched* w : {&gifts, &lotteries})
        bench::Eval(w->page, QString::fromLatin1(kObserver));

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    const qint64 pid = QCoreApplication::applicationPid();
    const bench::TreeMemory before = bench::ProcessTreeMemory(pid);
    bench::TreeMemory peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const bench::TreeMemory now = bench::ProcessTreeMemory(pid);
        if (now.pssKiB > peak.pssKiB)
            peak = now;
    });
    sampler.start(500);

    std::vector<Result> results;
    for (int rate : {10, 100}) {
        Result r;
        QString why;
        if (!RunRate(server, gifts, lotteries, rate, seconds, &r, &why)) {
            std::printf("clock check failed at %d events/s: %s; no figures reported\n", rate, qPrintable(why));
            return 2;
        }
        results.push_back(r);
    }
    AnimationQueue* players = window->Animations();
    const bool drained =
        bench::WaitFor([&] { return players->Running() == 0 && players->Waiting() == 0; }, 180000);
    sampler.stop();
    bench::WaitFor([] { return false; }, 30000);
    const bench::TreeMemory after = bench::ProcessTreeMemory(pid);

    std::printf("rate/s  sent   lost  median_ms  p99_ms  max_ms  gui_stall_ms\n");
    for (const Result& r : results)
        std::printf("%6d %6d %6d %10.1f %7.1f %7.1f %13.1f\n", r.rate, r.sent, r.lost, r.latency.median,
                    r.latency.p99, r.latency.max, r.stallMs);
    std::printf("players open at once, at most: %d (goal <= %d)%s\n", players->MostRunning(),
                AnimationQueue::kMaxRunning, drained ? "" : "; players still open after 3 minutes");
    Print("before the gifts", before);
    Print("at the peak", peak);
    Print("30 s after the last animation", after);
    std::printf("memory after - before: %+ld MiB proportional, %+ld MiB resident (goal within 50 MB)\n",
                (after.pssKiB - before.pssKiB) / 1024, (after.rssKiB - before.rssKiB) / 1024);
    std::printf("%s\n", qPrintable(bench::MachineLoad()));

    window->ExitRoom();
    connection.SetReceiver(nullptr);
    delete window;
    server.Stop();
    return 0;
}
