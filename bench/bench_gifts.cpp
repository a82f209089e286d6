// bench_gifts: a room window fed with gift events (message 12) by the test
// chat server at 10 and 100 a second (10 seconds each by default); a third
// of the gifts carry an effect (an SVGA movie the animation player plays),
// one event in ten is a lottery (message 13). For each rate: the median,
// 99th percentile and longest time from the frame being sent on loopback to
// its line being in the DOM (gifts: the public sub-pane; lotteries: the
// private sub-pane), and the lines lost. Then the most animation players open
// at once, and the memory of the whole process tree (web-engine renderers
// included) before, at its peak and 30 s after the last animation ended,
// in all and by where it is: the client process, the chat pages' renderer,
// the renderers started during the stream (the players') and the web
// engine's other helpers.
//
// Goals: no line lost, 99th percentile under 150 ms at 100 a second, at most
// 3 players, memory back within 50 MB of where it started.
//
// The stream can be sent more than once, the memory read after each (does it
// keep growing?), and with --no-effects the luxury gift has no movie: the same
// lines, no player opens, which tells what the players cost from what the
// lines cost.
//
// A line counts where the user reads it: in its sub-screen while that is
// shown, else in the pane below, which then shows the sub-screen's lines. A
// second table splits the time into the GUI thread taking the event, the
// page's script receiving the line and the line in the DOM, for both pages
// of each line; "read" marks the page the user reads it on (a hidden page
// gets no animation frames and its timers run at most once a second, so its
// DOM is up to a second late).
//
// Both ends are timed on the monotonic clock, as in bench_roomchat: each
// page's performance.now() is turned into it by an offset read before and
// after each rate; a run whose readings disagree is refused (status 2).
//
//   xvfb-run -a bench_gifts [seconds-per-rate [streams]] [--no-effects]

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "core/tdatawork.h"
#include "room/animationqueue.h"
#include "room/chatlines.h"
#include "room/twndroom.h"
#include "tools/platformserver/svga.h"
#include "tools/testchatserver/responses.h"
#include "ui/uiwebbase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <set>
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

// A stream's rates are told apart from the same rate in another stream.
int Series(int stream, int rate)
{
    return stream * 1000 + rate;
}

std::string Tag(int series, int i)
{
    return "G" + std::to_string(series) + "x" + std::to_string(i);
}

bool IsLottery(int i) { return i % 10 == 9; }
bool HasEffect(int i) { return i % 3 == 0; }

testresp::Payload GiftFrame(int series, int i)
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
    g.srcAlias = Tag(series, i);
    g.toAlias = "receiver";
    return testresp::TradeGift(g);
}

testresp::Payload LotteryFrame(int series, int i)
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
    l.srcNickname = Tag(series, i);
    l.toNickname = "receiver";
    l.detail = "a8;5:1";
    return testresp::GiftLottery(l);
}

std::vector<testchat::Frame> Events(int series, int rate, int seconds)
{
    std::vector<testchat::Frame> frames;
    for (int i = 0; i < rate * seconds; ++i)
        frames.push_back(IsLottery(i) ? bench::Reply(13, LotteryFrame(series, i))
                                      : bench::Reply(12, GiftFrame(series, i)));
    return frames;
}

// The two pages a kind of line is written to: its sub-screen and the pane below.
struct LinePages {
    const char* kind;
    const char* subName;
    const char* mainName;
    bench::LineWatch* sub;
    bench::LineWatch* main;
    bool subShown;
    bench::LineWatch* Shown() const { return subShown ? sub : main; }
};

// Where the time of one kind of line on one page goes.
struct Split {
    const char* kind;
    const char* page;
    bool shown;
    bench::Spread toGui, toScript, toDom;
};

struct Result : bench::RateFigures {
    std::vector<Split> splits;
};

bool RunRate(bench::EventStampApp& app, testchat::TestChatServer& server, const std::vector<LinePages>& kinds,
             int series, int rate, int seconds, Result* result, QString* why)
{
    const std::vector<testchat::Frame> frames = Events(series, rate, seconds);
    const int total = int(frames.size());
    app.taken.clear();
    for (const LinePages& k : kinds)
        for (bench::LineWatch* w : {k.sub, k.main})
            w->Begin();
    std::vector<int64_t> sentAt;
    result->stallMs = bench::StreamFrames(server, frames, rate, &sentAt);
    for (const LinePages& k : kinds)
        for (bench::LineWatch* w : {k.sub, k.main})
            if (!w->End(kMaxUncertaintyMs, kMaxDriftMs, why))
                return false;
    const QString prefix = QString::number(series) + "-";
    const bool stamped = app.taken.size() == size_t(total);
    std::vector<double> latencies;
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        const LinePages& k = kinds[kind];
        for (bench::LineWatch* w : {k.sub, k.main}) {
            std::vector<double> toGui, toScript, toDom;
            for (int i = 0; i < total; ++i) {
                if (IsLottery(i) != (kind == 1))
                    continue;
                const QString key = prefix + QString::number(i);
                const int64_t sent = sentAt[size_t(i)];
                if (stamped)
                    toGui.push_back(double(app.taken[size_t(i)] - sent) / 1000.0);
                if (const auto script = w->Since(bench::LineWatch::Script, key, sent))
                    toScript.push_back(*script);
                const auto dom = w->Since(bench::LineWatch::Dom, key, sent);
                if (!dom)
                    continue;
                if (*dom < -w->Tolerance()) {
                    *why = QStringLiteral("event %1 arrived %2 ms before it was sent").arg(i).arg(-*dom, 0, 'f', 2);
                    return false;
                }
                toDom.push_back(*dom);
                if (w == k.Shown())
                    latencies.push_back(*dom);
            }
            result->splits.push_back({k.kind, w == k.sub ? k.subName : k.mainName, w == k.Shown(),
                                      bench::SpreadOf(toGui), bench::SpreadOf(toScript), bench::SpreadOf(toDom)});
        }
    }
    result->rate = rate;
    result->sent = total;
    result->lost = total - int(latencies.size());
    result->latency = bench::SpreadOf(latencies);
    return true;
}

// The gift table, and the effect movie of the luxury gift in the skin folder
// (without it the gift's line is the same and nothing is played).
bool InstallGifts(const QString& home, bool effects)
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
    if (!effects)
        return true;
    QFile movie(home + "/skin/res_gift/gift5.svga");
    return movie.open(QIODevice::WriteOnly) && movie.write(platform_web::DrawSvga(picture, 300, 300, 20, 40)) > 0;
}

void PrintResults(const std::vector<Result>& results)
{
    bench::PrintRateHead();
    for (const Result& r : results)
        bench::PrintRateRow(r);
    std::printf("rate/s  kind     page             read    median_ms to GUI thread / page script / DOM  (p99_ms "
                "likewise)\n");
    for (const Result& r : results)
        for (const Split& s : r.splits)
            std::printf("%6d  %-8s %-16s %-7s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f\n", r.rate, s.kind, s.page,
                        s.shown ? "yes" : "no", s.toGui.median, s.toScript.median, s.toDom.median, s.toGui.p99,
                        s.toScript.p99, s.toDom.p99);
}

// The tree's memory by where it is: the client process, the renderer of the
// chat pages (the one running before the gifts), the renderers started since
// (the players'), and the web engine's other helpers.
struct Places {
    using Figures = bench::TreeMemory::Figures;
    Figures client, chatPages, later, helpers;
};

Places PlacesOf(const bench::TreeMemory& m, const std::set<qint64>& chatRenderers)
{
    const bench::TreePlaces tree = bench::PlacesOf(m);
    Places p;
    p.client = tree.client;
    p.helpers = tree.helpers;
    for (const bench::TreeMemory::Figures& r : m.eachRenderer) {
        Places::Figures& into = chatRenderers.count(r.pid) ? p.chatPages : p.later;
        into.rssKiB += r.rssKiB;
        into.pssKiB += r.pssKiB;
        into.privateKiB += r.privateKiB;
    }
    return p;
}

void PrintPlaces(const bench::TreeMemory& before, const bench::TreeMemory& peak, const bench::TreeMemory& after,
                 const std::set<qint64>& chatRenderers)
{
    const Places b = PlacesOf(before, chatRenderers);
    const Places p = PlacesOf(peak, chatRenderers);
    const Places a = PlacesOf(after, chatRenderers);
    std::printf("where it is (MiB resident / private)   before       peak      after   after - before\n");
    const struct {
        const char* name;
        Places::Figures Places::*figures;
    } rows[] = {{"client process", &Places::client},
                {"chat pages' renderer", &Places::chatPages},
                {"renderers started since", &Places::later},
                {"web engine helpers", &Places::helpers}};
    for (const auto& row : rows) {
        const Places::Figures& fb = b.*row.figures;
        const Places::Figures& fp = p.*row.figures;
        const Places::Figures& fa = a.*row.figures;
        std::printf("%-30s %5ld/%-5ld %5ld/%-5ld %5ld/%-5ld %+6ld/%+ld\n", row.name, fb.rssKiB / 1024,
                    fb.privateKiB / 1024, fp.rssKiB / 1024, fp.privateKiB / 1024, fa.rssKiB / 1024,
                    fa.privateKiB / 1024, (fa.rssKiB - fb.rssKiB) / 1024, (fa.privateKiB - fb.privateKiB) / 1024);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    bench::EventStampApp app(argc, argv, {12, 13});
    QStringList args = app.arguments().mid(1);
    const bool effects = !args.removeAll(QStringLiteral("--no-effects"));
    const int seconds = args.size() > 0 ? std::max(1, args.at(0).toInt()) : 10;
    const int streams = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 1;
    QTemporaryDir home;
    if (!bench::PrepareHome(home) || !InstallGifts(home.path(), effects))
        return 1;
    bench::RoomWindowBench room;
    if (!room.Start(kRoom, kSelf))
        return 1;
    TWndRoom* window = room.Window();
    const QString tag = QStringLiteral("G(\\d+)x(\\d+)");
    bench::LineWatch publicSub(window->PaneView(ChatPane::PublicSub), tag);
    bench::LineWatch publicMain(window->PaneView(ChatPane::Public), tag);
    bench::LineWatch privateSub(window->PaneView(ChatPane::PrivateSub), tag);
    bench::LineWatch privateMain(window->PaneView(ChatPane::Private), tag);
    // Gifts go to the public sub-screen, lotteries to the private one.
    const std::vector<LinePages> kinds{
        {"gift", "public sub", "public", &publicSub, &publicMain, publicSub.Visible()},
        {"lottery", "private sub", "private", &privateSub, &privateMain, privateSub.Visible()}};

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("%s\n", effects ? "a third of the gifts with an effect movie"
                                : "no effect movie: the same lines, no player opens");
    const qint64 pid = QCoreApplication::applicationPid();
    const bench::TreeMemory before = bench::ProcessTreeMemory(pid);
    bench::PrintMemory("before the gifts", before);
    std::set<qint64> chatRenderers;
    for (const bench::TreeMemory::Figures& r : before.eachRenderer)
        chatRenderers.insert(r.pid);
    AnimationQueue* players = window->Animations();
    for (int stream = 0; stream < streams; ++stream) {
        bench::MemoryPeakSampler sampler(pid);
        std::vector<Result> results;
        for (int rate : {10, 100}) {
            Result r;
            QString why;
            if (!RunRate(app, room.Chat(), kinds, Series(stream, rate), rate, seconds, &r, &why)) {
                std::printf("clock check failed at %d events/s: %s; no figures reported\n", rate, qPrintable(why));
                return 2;
            }
            results.push_back(r);
        }
        const bool drained =
            bench::WaitFor([&] { return players->Running() == 0 && players->Waiting() == 0; }, 180000);
        bench::TreeMemory peak = sampler.Stop();
        if (peak.pssKiB < before.pssKiB)
            peak = before;
        bench::WaitFor([] { return false; }, 30000);
        const bench::TreeMemory after = bench::ProcessTreeMemory(pid);

        std::printf("\nstream %d of %d\n", stream + 1, streams);
        PrintResults(results);
        std::printf("players open at once, at most: %d (goal <= %d)%s\n", players->MostRunning(),
                    AnimationQueue::kMaxRunning, drained ? "" : "; players still open after 3 minutes");
        bench::PrintMemory("at the peak", peak);
        bench::PrintMemory("30 s after the last animation", after);
        std::printf("of which the client process (proportional / private MiB): before %ld / %ld, at the peak %ld / "
                    "%ld, after %ld / %ld\n",
                    before.rootPssKiB / 1024, before.rootPrivateKiB / 1024, peak.rootPssKiB / 1024,
                    peak.rootPrivateKiB / 1024, after.rootPssKiB / 1024, after.rootPrivateKiB / 1024);
        std::printf("anonymous memory (MiB): before %ld, at the peak %ld, after %ld\n", before.anonKiB / 1024,
                    peak.anonKiB / 1024, after.anonKiB / 1024);
        std::printf("memory after - before: %+ld MiB proportional, %+ld MiB private, %+ld MiB anonymous, %+ld MiB "
                    "resident (goal within 50 MB)\n",
                    (after.pssKiB - before.pssKiB) / 1024, (after.privateKiB - before.privateKiB) / 1024,
                    (after.anonKiB - before.anonKiB) / 1024, (after.rssKiB - before.rssKiB) / 1024);
        PrintPlaces(before, peak, after, chatRenderers);
    }
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
