// App context: installation path, its override, the event ring toward the main
// window and the current-user accessors.

#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"

#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Stands where the main window would. It notes each event's slot and sequence number but leaves
// the record in the ring, so a case decides when, and in which order, to take it.
class Receiver : public QObject {
public:
    struct Got {
        int code;
        int slot;
        int source;
        uint64_t seq;
    };
    std::vector<Got> events;

protected:
    void customEvent(QEvent* event) override
    {
        // A custom event of another kind gives null here and is not counted.
        auto* main = AsMainEvent(event);
        if (!main)
            return;
        events.push_back({main->code, main->slot, main->source, main->seq});
    }
};

MsgData Record(const char* text)
{
    MsgData data;
    data.SetString("text", text);
    return data;
}

} // namespace

// The app context is one instance for the whole process, so its state carries over from case to
// case in declaration order. cleanup resets the receiver and the captured log but not the ring's
// write position, which is why the ring case counts from the first slot it gets. currentUser
// expects that no earlier case has set a user.
class TestTDataWork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void computeSystemPath_data();
    void computeSystemPath();
    void homeOverride();
    void postWithoutReceiver();
    void postReachesReceiver();
    void ringWrapsAndOverwrittenSlotIsRefused();
    void postAfterReceiverGone();
    void currentUser();

private:
    QTemporaryDir home;
    // Held by the capture hook while it appends and by every case that reads or clears logLines.
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

void TestTDataWork::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before the app context exists: the path is computed once.
    qputenv("OSTRA_HOME", (home.path() + QStringLiteral("/")).toUtf8());
    CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.push_back(line);
    });
}

void TestTDataWork::cleanup()
{
    TDataWork::GetInstance()->SetMainReceiver(nullptr);
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.clear();
}

void TestTDataWork::computeSystemPath_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain folder") << "D:/apps/chat" << "D:/apps/chat";
    QTest::newRow("backslashes") << "E:\\Tools\\Chat" << "E:/Tools/Chat";
    // Both markers occur in this path. The result stops before the build- folder, the earlier one,
    // and not before debug.
    QTest::newRow("build folder beside sources")
        << "D:/src/build-OstraClient-Desktop/debug" << "D:/src";
    QTest::newRow("debug folder") << "C:/work/debug" << "C:/work";
    QTest::newRow("build- in lower case") << "C:/x/Build-Release/app" << "C:/x";
    // The marker matches the start of a folder name in either case, so Debugger is cut as well and
    // only the drive is left.
    QTest::newRow("name merely contains debug") << "C:/Debugger/app" << "C:";
    QTest::newRow("no drive") << "/opt/ostra/bin" << "/opt/ostra/bin";
    QTest::newRow("unix build folder") << "/home/u/build-ctx/tests/core" << "/home/u";
    QTest::newRow("marker at position 0 is not cut") << "build-OstraClient/x" << "";
}

void TestTDataWork::computeSystemPath()
{
    QFETCH(QString, appDir);
    QFETCH(QString, expected);
    QCOMPARE(TDataWork::ComputeSystemPath(appDir), expected);
    // An empty override leaves the path to be derived from appDir, as above.
    QCOMPARE(TDataWork::ResolveSystemPath(appDir, QString()), expected);
}

void TestTDataWork::homeOverride()
{
    // The override wins over appDir and is used without marker cutting. Its backslashes become
    // slashes and the last one is dropped.
    QCOMPARE(TDataWork::ResolveSystemPath("C:/work/debug", "D:\\inst\\"), QString("D:/inst"));
    // The root keeps its slash, as stripping it would leave an empty path.
    QCOMPARE(TDataWork::ResolveSystemPath("C:/work/debug", "/"), QString("/"));
    // This process set OSTRA_HOME (with a trailing '/') before the first use.
    QCOMPARE(TDataWork::GetSystemPath(), home.path());
}

void TestTDataWork::postWithoutReceiver()
{
    TDataWork* dfg = TDataWork::GetInstance();
    QCOMPARE(dfg->PostToMain(MainCode::Siege, Record("early")), -1);
    // Locked only after the post: the hook takes the same mutex when the drop is logged, and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(logMutex);
    QCOMPARE(logLines.size(), size_t(1));
    QVERIFY(logLines.front().find("code:706 dropped") != std::string::npos);
}

void TestTDataWork::postReachesReceiver()
{
    TDataWork* dfg = TDataWork::GetInstance();
    Receiver receiver;
    dfg->SetMainReceiver(&receiver);
    const int slot = dfg->PostToMain(MainCode::Relogin, Record("again"));
    QVERIFY(slot >= 0 && slot < 100);
    QTRY_COMPARE(receiver.events.size(), size_t(1));
    const Receiver::Got got = receiver.events.front();
    QCOMPARE(got.code, MainCode::Relogin);
    QCOMPARE(got.slot, slot);
    QCOMPARE(got.source, 0);

    MsgData out;
    // Slot and sequence number go together: the slot says where to look, the number whether the
    // record there is still the one announced.
    QVERIFY(dfg->TakeMainEvent(got.slot, got.seq, &out));
    QCOMPARE(out.GetString("text"), std::string("again"));
    // A record is handed out once.
    QVERIFY(!dfg->TakeMainEvent(got.slot, got.seq, &out));
}

void TestTDataWork::ringWrapsAndOverwrittenSlotIsRefused()
{
    TDataWork* dfg = TDataWork::GetInstance();
    Receiver receiver;
    dfg->SetMainReceiver(&receiver);
    std::vector<int> used;
    // No event is delivered inside this loop, so nothing is taken out while the ring fills and the
    // last post overwrites the first record.
    for (int i = 0; i < 101; ++i)
        used.push_back(dfg->PostToMain(MainCode::Kicked, Record(std::to_string(i).c_str())));
    // The ring is 100 slots: after 100 posts the write position is back where it began.
    QCOMPARE(used[100], used[0]);
    // With a first slot of 1, for example, post 99 is expected at (1 + 99) % 100 = 0.
    for (int i = 1; i < 100; ++i)
        QCOMPARE(used[static_cast<size_t>(i)], (used[0] + i) % 100);
    // All 101 events arrive although only 100 records survive; an overwritten record does not
    // withdraw its event.
    QTRY_COMPARE(receiver.events.size(), size_t(101));

    MsgData out;
    // The first event's slot now holds the 101st record: refused, not mixed up.
    QVERIFY(!dfg->TakeMainEvent(receiver.events[0].slot, receiver.events[0].seq, &out));
    // Same slot as the refused event, but this sequence number matches the record now stored
    // there.
    QVERIFY(dfg->TakeMainEvent(receiver.events[100].slot, receiver.events[100].seq, &out));
    QCOMPARE(out.GetString("text"), std::string("100"));
    // Records can be taken in any order, here an older one after the newest.
    QVERIFY(dfg->TakeMainEvent(receiver.events[50].slot, receiver.events[50].seq, &out));
    QCOMPARE(out.GetString("text"), std::string("50"));
}

void TestTDataWork::postAfterReceiverGone()
{
    TDataWork* dfg = TDataWork::GetInstance();
    {
        Receiver receiver;
        dfg->SetMainReceiver(&receiver);
    } // destroyed without unregistering: the guarded pointer notices
    QCOMPARE(dfg->PostToMain(MainCode::Siege, Record("late")), -1);

    Receiver second;
    dfg->SetMainReceiver(&second);
    dfg->SetMainReceiver(nullptr); // the main window's destructor
    QCOMPARE(dfg->PostToMain(MainCode::Siege, Record("late")), -1);
    // Gives a wrongly posted event the chance to arrive; without this turn the empty list would
    // prove nothing.
    QCoreApplication::processEvents();
    QVERIFY(second.events.empty());
    std::lock_guard<std::mutex> lock(logMutex);
    // One line for each of the two refused posts.
    QCOMPARE(logLines.size(), size_t(2));
}

void TestTDataWork::currentUser()
{
    TDataWork* dfg = TDataWork::GetInstance();
    QCOMPARE(dfg->GetUserId(), 0);
    QVERIFY(dfg->GetNickname().isEmpty());
    tagMemberInfo self(4711);
    self.nickname = "小明";
    dfg->SetSelf(self);
    QCOMPARE(dfg->GetUserId(), 4711);
    QCOMPARE(dfg->GetNickname(), QString::fromUtf8("小明"));
}

QTEST_GUILESS_MAIN(TestTDataWork)
#include "tst_tdatawork.moc"
