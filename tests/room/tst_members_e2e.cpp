// The member list between two copies of the real program in a room with a
// generated crowd: the member menu's rights, a kick, the search line, and
// the rows that a siege and a nickname change repaint.

#include "room/memberse2e.h"

#include <signal.h>

namespace {
using namespace roome2e;
using namespace memberse2e;

// Processes of the program started with the installation folder `home`,
// other than `except`: the copy a relogin starts again by itself.
QList<qint64> ProgramsOf(const QString& home, qint64 except)
{
    QList<qint64> found;
    const QByteArray mark = "OSTRA_HOME=" + home.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == except)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != QFileInfo(e2e::clientPath()).canonicalFilePath())
            continue;
        if (e2e::readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(mark))
            found << pid;
    }
    return found;
}

// Ends, at the end of the test, the copies of B that a relogin started.
struct RestartedPrograms {
    QString home;
    qint64 first = 0;
    ~RestartedPrograms()
    {
        if (home.isEmpty())
            return;
        for (qint64 pid : ProgramsOf(home, first))
            ::kill(pid_t(pid), SIGKILL);
    }
};
} // namespace

class TestMembersE2E : public QObject {
    Q_OBJECT

private slots:
    void memberListActs();
};

void TestMembersE2E::memberListActs()
{
    TwoClients two(9311, {"--crowd", QStringLiteral("%1:300").arg(kRoom)}, "10001", "10002");
    if (QTest::currentTestFailed())
        return;
    e2e::PlatformRun& run = two.run;
    QProcess& processB = two.processB;
    Client& a = *two.a;
    Client& b = *two.b;
    QVERIFY(a.WaitText("public", QString::fromUtf8("夜行者")));
    QTest::qWait(1500);

    // B finds A by its id and picks "抱上公麦" from A's menu: B may not, and
    // nothing goes to the server.
    Search(b, "10001");
    RightClick(b, QPoint(kRowX, kSearchedRowY));
    e2e::xdo({"key", "Down", "Down", "Return"}); // the second item
    QVERIFY2(b.WaitText("private", QString::fromUtf8("没有该权限")), qPrintable(b.Text("private")));
    QTest::qWait(1000);
    QVERIFY2(!run.serverOutput().contains("room request microphone by 10002"), qPrintable(run.serverOutput()));

    // A searches "夜行": B's row alone, and B the target of A's next line.
    const QPoint atA(20, 73);
    Search(a, QString::fromUtf8("夜行"));
    QVERIFY2(!Plain(SearchedRow(atA)), "no row for the search");
    a.Say("line for the one found");
    QString found;
    QVERIFY(e2e::waitFor([&] { return !(found = LineWith(a, "private", "line for the one found")).isEmpty(); }, 10000));
    QVERIFY2(found.contains(QString::fromUtf8("夜行者")) && found.contains("10002"), qPrintable(found));
    QVERIFY(e2e::waitFor([&] {
        return (b.Text("public") + b.Text("private")).contains("line for the one found");
    }, 10000));

    // A puts B out of the room from B's menu: the server kicks B, and A's
    // list holds no row for the search any more.
    RightClick(a, QPoint(kRowX, kSearchedRowY));
    e2e::xdo({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}); // the sixth item
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("kick 10002 room 1001"); }, 10000),
             qPrintable(run.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return Plain(SearchedRow(atA)); }, 10000), "B's row stays in A's list");
    // B is told to log in again; once the box is answered its program ends
    // and starts again at the login dialog.
    const qint64 pidB = processB.processId();
    RestartedPrograms restarted{two.homeB.path() + "/home", pidB};
    const QString box = WindowOf(pidB, QString::fromUtf8("提示"));
    QVERIFY2(!box.isEmpty(), "no relogin notice in B");
    QByteArray logB;
    for (const QFileInfo& f : QDir(restarted.home + "/log").entryInfoList(QDir::Files))
        logB += e2e::readAll(f.filePath());
    QVERIFY2(logB.contains("notify go to login."), logB.right(2000).constData());
    e2e::xdo({"windowactivate", "--sync", box});
    e2e::xdo({"key", "Return"});
    QVERIFY2(processB.waitForFinished(20000), "B's program stays after the notice");
    QVERIFY(e2e::waitFor([&] { return !ProgramsOf(restarted.home, pidB).isEmpty(); }, 20000));
    const qint64 again = ProgramsOf(restarted.home, pidB).value(0);
    QVERIFY2(!WindowOf(again, QString::fromUtf8("Pelago直播")).isEmpty(), "B's program does not start again");

    // A siege re-sorts A's list: the king first, the queen second (two of
    // the crowd's last), and the tab bar stays as it was.
    a.Raise();
    a.Click(kSearchButton); // hides and clears the search line
    QTest::qWait(800);
    const QImage tabsBefore = Grab(atA, kTabBar);
    const QImage firstBefore = Grab(atA, NameLine(0));
    Control(QStringLiteral("siege?room=%1&king=3000299&queen=3000298").arg(kRoom));
    QVERIFY2(e2e::waitFor([&] { return Grab(atA, NameLine(0)) != firstBefore; }, 10000), "no re-sort");
    QTest::qWait(800);
    QCOMPARE(Grab(atA, kTabBar), tabsBefore);
    QString line = SayTo(a, 0, "line to the first row");
    QVERIFY2(line.contains(QString::fromUtf8("对 路人300(c3000299)")), qPrintable(line));
    line = SayTo(a, 1, "line to the second row");
    QVERIFY2(line.contains(QString::fromUtf8("对 路人299(c3000298)")), qPrintable(line));

    // A new nickname repaints the king's row.
    const QImage nameBefore = Grab(atA, NameLine(0));
    QTest::qWait(1000);
    QCOMPARE(Grab(atA, NameLine(0)), nameBefore); // still while nothing changes
    Control(QStringLiteral("nickname?room=%1&user=3000299&text=NewName").arg(kRoom));
    QVERIFY2(e2e::waitFor([&] { return Grab(atA, NameLine(0)) != nameBefore; }, 10000), "the row keeps its old name");
}

QTEST_MAIN(TestMembersE2E)
#include "tst_members_e2e.moc"
