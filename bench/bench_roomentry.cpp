// bench_roomentry: entering a room through the main window, as a user does,
// against the test chat server, with 50, 500 and 5,000 members (the goal is
// at 5,000) who carry what real members do: roles, levels, stars, avatars.
// Each entry is timed from the join request (the main window's EnterRoom; the
// server answers at once) to the room being usable: its page shown, the
// public chat page loaded, the member list filled with every member and its
// rows painted. The longest time the GUI thread did not answer during the
// entry and the 300 ms after it is reported beside it, and what ran in the
// longest of these at 5,000 members. Rooms alternate, so
// every entry after the first closes the room before it; the first entry of
// the run (the web engine just started) is reported apart from the median of
// the others.
//
// As the client does after login, the chat pages are warmed up once the main
// window shows, before the first entry; --cold leaves that out.
//
//   xvfb-run -a bench_roomentry [--cold] [entries-per-size]

#include "bench/benchutil.h"
#include "bench/roombench.h"
#include "roomfeatures/tuimember.h"
#include "room/chatview.h"
#include "room/twndroom.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTableView>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSelf = 500;
constexpr int kRooms[] = {8001, 8002};
constexpr int kPerPart = 100; // the wire's count field holds at most 127

// The join reply and the member list in parts, as the server sends them.
std::vector<testchat::Frame> JoinFrames(int roomid, int members)
{
    std::vector<testchat::Frame> frames;
    testresp::JoinReply join;
    join.userid = kSelf;
    join.roomid = uint32_t(roomid);
    join.vcbname = "Room " + std::to_string(roomid);
    frames.push_back(bench::Reply(4, testresp::JoinRoom(join)));
    std::vector<testresp::WireUser> users;
    for (int i = 0; i < members; ++i)
        users.push_back(bench::CrowdMember(i, kSelf));
    const int parts = (members + kPerPart - 1) / kPerPart;
    for (int part = 0; part < parts; ++part) {
        const auto first = users.begin() + part * kPerPart;
        const auto last = users.begin() + std::min(members, (part + 1) * kPerPart);
        frames.push_back(bench::Reply(7, testresp::MemberList(parts, part, {first, last})));
    }
    return frames;
}

TWndRoom* OpenRoom(MainWindow& main, int roomid)
{
    auto it = main.Rooms().find(roomid);
    if (it == main.Rooms().end() || !it->second.window)
        return nullptr;
    return it->second.window.data();
}

bool Usable(MainWindow& main, int roomid, int members)
{
    TWndRoom* room = OpenRoom(main, roomid);
    return room && room->isVisible() && room->PagesLoaded() && room->MemberPanel()
           && room->MemberPanel()->Count() == members;
}

struct Entry {
    double ms = 0;
    double stallMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    bench::SlowEventApp app(argc, argv);
    const bool cold = argc > 1 && QByteArray(argv[1]) == "--cold";
    const int entries = argc > 1 + int(cold) ? std::max(2, atoi(argv[1 + int(cold)])) : 6;

    bench::RoomBench setup;
    if (!setup.Start(kSelf, {kRooms[0], kRooms[1]}))
        return 1;
    testchat::TestChatServer& chat = setup.Chat();

    MainWindow main;
    main.resize(1400, 900);
    main.show();
    bool warm = cold;
    if (!cold)
        WarmUpChatPages(&main, [&warm] { warm = true; });
    bench::WaitFor([&] { return warm; }, 30000);
    bench::WaitFor([] { return false; }, 1000);

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("%s start\n", cold ? "cold" : "warmed-up");
    std::printf("members  first_ms  first_stall_ms  median_ms  median_stall_ms  longest_stall_ms  (goal at 5,000: "
                "<= 200 ms, no stall over 50 ms)\n");
    int turn = 0;
    double longestAtGoal = -1;
    QString longestEvents;
    for (int members : {50, 500, 5000}) {
        std::vector<double> times, stalls;
        Entry first;
        for (int i = 0; i < entries; ++i) {
            const int roomid = kRooms[turn++ % 2];
            chat.SetReply(4, JoinFrames(roomid, members));
            app.Forget();
            bench::GuiStallWatch watch;
            bench::WaitFor([] { return false; }, 50); // the watch's first tick
            watch.ResetNow(); // the click's own handler counts too
            const int64_t start = bench::NowMicros();
            main.EnterRoom(roomid);
            if (!bench::WaitFor([&] { return Usable(main, roomid, members); }, 60000)) {
                std::fprintf(stderr, "room %d with %d members did not become usable\n", roomid, members);
                return 1;
            }
            bench::PaintList(OpenRoom(main, roomid)->MemberPanel()->Table());
            const double ms = double(bench::NowMicros() - start) / 1000.0;
            bench::WaitFor([] { return false; }, 300); // what the entry left for the event loop
            const Entry entry{ms, watch.LongestStallMs()};
            if (members == 5000 && entry.stallMs > longestAtGoal) {
                longestAtGoal = entry.stallMs;
                longestEvents = app.Within(watch.LongestFrom(), watch.LongestTo(), 1.0);
            }
            if (i == 0) {
                first = entry;
            } else {
                times.push_back(entry.ms);
                stalls.push_back(entry.stallMs);
            }
        }
        const bench::Spread time = bench::SpreadOf(times);
        const bench::Spread stall = bench::SpreadOf(stalls);
        std::printf("%7d %9.0f %15.0f %10.0f %16.0f %17.0f\n", members, first.ms, first.stallMs, time.median,
                    stall.median, std::max(stall.max, first.stallMs));
        std::fflush(stdout);
    }
    std::printf("the events in the longest stall at 5,000 members (%.0f ms), those over 1 ms:\n%s", longestAtGoal,
                qPrintable(longestEvents));
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
