// bench_members: the member list of a real room window fed by the test chat
// server with 1,000, 5,000 and 10,000 members. For each size it reports the
// time from the first member-list frame to the whole list painted, the GUI
// time of one member entering and one leaving (median and 99th percentile of
// the room's handling of events 6 and 18), a search keystroke, a siege
// re-sort, the slowest paint of a scroll pass from top to bottom, and the
// memory of this process after the load and after 20 re-sorts.
//
//   xvfb-run -a bench_members [enters-per-size]

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "core/mainevent.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/tuimember.h"
#include "room/twndroom.h"
#include "shell/mainwindow.h"
#include "ui/qlineeditex.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace {

constexpr int kSelf = 500;
constexpr int kRoom = 8101;
constexpr int kPerPart = 100; // the wire's count field holds at most 127

// Times the GUI thread spends on the room events of interest, by code.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    std::map<int, std::vector<double>> handled;

    bool notify(QObject* receiver, QEvent* event) override
    {
        mainEvent* ev = AsMainEvent(event);
        if (!ev || (ev->code != 6 && ev->code != 18))
            return QApplication::notify(receiver, event);
        const int code = ev->code;
        const int64_t start = bench::NowMicros();
        const bool result = QApplication::notify(receiver, event);
        handled[code].push_back(double(bench::NowMicros() - start) / 1000.0);
        return result;
    }
};

testresp::WireUser Member(int i)
{
    return bench::CrowdMember(i, kSelf);
}

std::string Bytes(const testresp::Payload& payload)
{
    return std::string(payload.begin(), payload.end());
}

long OwnRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

TWndRoom* Room(MainWindow& main)
{
    auto it = main.Rooms().find(kRoom);
    return it == main.Rooms().end() ? nullptr : it->second.window.data();
}

double TimedMs(const std::function<void()>& step)
{
    const int64_t start = bench::NowMicros();
    step();
    return double(bench::NowMicros() - start) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    TimedApp app(argc, argv);
    const int enters = argc > 1 ? std::max(10, atoi(argv[1])) : 200;

    bench::RoomBench setup;
    if (!setup.Start(kSelf, {kRoom}))
        return 1;
    testchat::TestChatServer& chat = setup.Chat();

    // The room opens with the own user alone; the lists come afterwards.
    testresp::JoinReply join;
    join.userid = kSelf;
    join.roomid = kRoom;
    join.vcbname = "bench";
    chat.SetReply(4, {bench::Reply(4, testresp::JoinRoom(join)), bench::Reply(7, testresp::MemberList(1, 0, {Member(0)}))});
    MainWindow main;
    main.resize(1600, 1000); // the list shows about a dozen rows
    main.show();
    main.EnterRoom(kRoom);
    if (!bench::WaitFor([&] { return Room(main) && Room(main)->isVisible() && Room(main)->PagesLoaded(); }, 60000)) {
        std::fprintf(stderr, "the room did not open\n");
        return 1;
    }
    TUIMember* panel = Room(main)->MemberPanel();
    QTableView* table = panel->Table();

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("members  load_ms  load_stall_ms  enter_med_ms  enter_p99_ms  leave_med_ms  leave_p99_ms  "
                "search_ms  resort_ms  paint_med_ms  slowest_paint_ms  rss_load_MiB  rss_20_resorts_MiB\n");
    for (int members : {1000, 5000, 10000}) {
        std::vector<testresp::WireUser> users;
        for (int i = 0; i < members; ++i)
            users.push_back(Member(i));
        const int parts = (members + kPerPart - 1) / kPerPart;
        bench::GuiStallWatch watch;
        bench::WaitFor([] { return false; }, 50);
        watch.Reset();
        const int64_t start = bench::NowMicros();
        for (int part = 0; part < parts; ++part) {
            const auto first = users.begin() + part * kPerPart;
            const auto last = users.begin() + std::min(members, (part + 1) * kPerPart);
            chat.SendFrame(7, Bytes(testresp::MemberList(parts, part, {first, last})));
        }
        if (!bench::WaitFor([&] { return panel->Count() == members; }, 60000)) {
            std::fprintf(stderr, "the list of %d members did not arrive (%d)\n", members, panel->Count());
            return 1;
        }
        bench::PaintList(table);
        const double loadMs = double(bench::NowMicros() - start) / 1000.0;
        const double loadStall = watch.LongestStallMs();
        bench::WaitFor([] { return false; }, 300);
        const long rssLoad = OwnRssKiB();

        // Members enter in the middle of the list, then leave again.
        app.handled.clear();
        for (int i = 0; i < enters; ++i) {
            testresp::WireUser user = Member(members / 2 + i);
            user.userid = uint32_t(900000 + i);
            chat.SendFrame(6, Bytes(testresp::UserRecord(user)));
            bench::WaitFor([&] { return panel->Count() == members + 1; }, 10000);
            chat.SendFrame(18, Bytes(testresp::KickOrExit(kRoom, user.userid, user.userid, 0)));
            bench::WaitFor([&] { return panel->Count() == members; }, 10000);
        }
        const bench::Spread enter = bench::SpreadOf(app.handled[6]);
        const bench::Spread leave = bench::SpreadOf(app.handled[18]);

        const double searchMs = TimedMs([&] {
            panel->SearchLine()->setText(QStringLiteral("member12"));
            bench::PaintList(table);
        });
        panel->SearchLine()->clear();
        const double resortMs = TimedMs([&] {
            panel->Resort(100000 + members / 3, 100000 + members / 4);
            bench::PaintList(table);
        });

        // One pass from the top to the bottom, a page at a time, once the
        // view has laid out the re-sorted list.
        bench::WaitFor([] { return false; }, 200);
        QScrollBar* bar = table->verticalScrollBar();
        std::vector<double> paints;
        int pages = 0;
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep()), ++pages) {
            bar->setValue(value);
            paints.push_back(TimedMs([&] { bench::PaintList(table); }));
        }
        const bench::Spread paint = bench::SpreadOf(paints);
        std::fprintf(stderr, "scroll pass: %d pages, view %dx%d\n", pages, table->viewport()->width(),
                     table->viewport()->height());
        if (pages < 2 || !table->viewport()->isVisible()) {
            std::fprintf(stderr, "the scroll pass of %d members painted %d pages\n", members, pages);
            return 1;
        }
        for (int i = 0; i < 20; ++i)
            panel->Resort(100000 + (i * 7) % members, 100000 + (i * 13) % members);
        bench::WaitFor([] { return false; }, 300);
        const long rssResorts = OwnRssKiB();
        std::printf("%7d %8.0f %14.0f %13.3f %13.3f %13.3f %13.3f %10.1f %10.1f %13.2f %17.2f %13.1f %19.1f\n",
                    members, loadMs, loadStall, enter.median, enter.p99, leave.median, leave.p99, searchMs, resortMs,
                    paint.median, paint.max,
                    rssLoad / 1024.0, rssResorts / 1024.0);
        std::fflush(stdout);
    }
    std::printf("goals at 5,000: load <= 300 ms, enter/leave p99 <= 1 ms, keystroke <= 30 ms, every paint <= 16 ms, "
                "memory flat\n%s\n",
                qPrintable(bench::MachineLoad()));
    return 0;
}
