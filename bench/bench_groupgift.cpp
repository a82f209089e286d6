// bench_groupgift: the group gift dialog over a room of 5,000 members (a mix
// of roles and microphones, robots left out by the dialog): opening it, a
// filter change and "全选" with its total, each timed from the call to the
// end of the paint that follows, five times: the first (the one a user
// meets: nothing of the dialog's is warm yet), the median and the longest.
// Goal: each under 300 ms, the first as well as the median.
//
//   xvfb-run -a bench_groupgift [members]

#include "bench/benchutil.h"
#include "core/tdatawork.h"
#include "roomfeatures/checklistwidget.h"
#include "roomfeatures/dialog_group_gift.h"
#include "roomfeatures/roomactions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSelf = 500;
constexpr int kFirstMember = 100000;
constexpr int kRuns = 5;

// The room as the dialog sees it: the member ids; what it is asked is dropped.
struct BenchRoom : RoomActions {
    QList<int> members;
    void Member_SetChatTarget(int, QString) override {}
    void Member_Refuse(QString) override {}
    void Member_OpenPrivateVideo(int, int) override {}
    void Member_RequestLink(int) override {}
    void Member_Kickout(int) override {}
    void Member_AddManager(int) override {}
    void Member_AddBlacklist(int) override {}
    void Member_UpMic(int, int, int) override {}
    void Member_DownMic(int, int) override {}
    void ShowMessageDialog(int) override {}
    bool Request_TradeGift(int, int, int) override { return true; }
    void ResizeSpeakPanel(bool) override {}
    void ShowTipLine(QString) override {}
    bool Request_GroupGift(QList<int>, int, int, bool) override { return true; }
    QList<int> RoomMemberIds() const override { return members; }
    int MemberMic(int) const override { return 0; }
    bool Request_SendRedPacket(int, int, int) override { return true; }
    bool Request_RobRedPacket(int) override { return true; }
};

void AddMembers(BenchRoom& room, int count)
{
    TDataWork* dfg = TDataWork::GetInstance();
    for (int i = 0; i < count; ++i) {
        tagMemberInfo m(kFirstMember + i);
        m.nickname = "member" + std::to_string(i);
        m.role = i % 50 == 0 ? 4 : 5;          // a host in fifty
        m.mic = i % 40 == 0 ? 1 : i % 97 == 0 ? 11 : 0;
        m.robot = i % 25 == 0 ? 1 : 0;         // robots are never recipients
        dfg->UpdateMember(m);
        room.members.append(m.userid);
    }
}

// Milliseconds from the call to the end of the events it leaves (the paint).
double Time(const std::function<void()>& act)
{
    const int64_t start = bench::NowMicros();
    act();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return double(bench::NowMicros() - start) / 1000.0;
}

void Report(const char* what, std::vector<double> times, double goalMs)
{
    if (times.empty())
        return;
    const double first = times.front();
    const bench::Spread s = bench::SpreadOf(times);
    std::printf("%-28s first %7.1f ms  median %7.1f ms  max %7.1f ms  (goal < %.0f ms: first %s, median %s)\n", what,
                first, s.median, s.max, goalMs, first < goalMs ? "met" : "NOT met",
                s.median < goalMs ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetGiftList(R"({"error":0,"data":[
        {"id":1000,"name":"群刷","price":0,"category":"常用"},
        {"id":1,"name":"玫瑰","price":1,"category":"常用"},
        {"id":7,"name":"城堡","price":5200,"category":"豪华"},
        {"id":8,"name":"幸运星","price":10,"category":"幸运"}]})");
    tagMemberInfo self(kSelf);
    self.nickname = "me";
    dfg->SetSelf(self);
    BenchRoom room;
    AddMembers(room, count);

    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("group gift dialog, %d members\n", count);
    dialog_group_gift dialog(nullptr, &room);
    dialog.ChooseGift(7);
    auto* filter = qobject_cast<QComboBox*>(dialog.Registry().FindWidget(QStringLiteral("com_user")));
    auto* all = qobject_cast<QCheckBox*>(dialog.Registry().FindWidget(QStringLiteral("check_all_select")));
    auto* total = qobject_cast<QLabel*>(dialog.Registry().FindWidget(QStringLiteral("label_total")));
    if (!filter || !all || !total) {
        std::fprintf(stderr, "the dialog's layout is missing its filter, check box or total\n");
        return 1;
    }
    std::vector<double> opening, filtering, checking;
    int rows = 0, checked = 0;
    QString label;
    auto* quantity = qobject_cast<QComboBox*>(dialog.Registry().FindWidget(QStringLiteral("com_quantity")));
    const int64_t each = 5200 * int64_t(quantity ? quantity->currentText().toInt() : 0);
    for (int run = 0; run < kRuns; ++run) {
        dialog.hide();
        filter->setCurrentIndex(0);
        QCoreApplication::processEvents();
        opening.push_back(Time([&] { dialog.LoadUsers(); }));
        rows = dialog.Recipients()->count();
        // Every member again, then only the ordinary ones (role 5).
        filtering.push_back(Time([&] { filter->setCurrentIndex(3); }));
        filter->setCurrentIndex(0);
        QCoreApplication::processEvents();
        checking.push_back(Time([&] { all->click(); }));
        label = total->text();
        checked = dialog.Recipients()->CheckedCount();
        all->click();
        QCoreApplication::processEvents();
    }
    std::printf("rows listed: %d, checked by \"全选\": %d; total label: %s (expected %lld)\n", rows, checked,
                qPrintable(label), static_cast<long long>(int64_t(checked) * each));
    Report("opening (LoadUsers)", opening, 300);
    Report("filter change", filtering, 300);
    Report("\"全选\" with its total", checking, 300);
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
