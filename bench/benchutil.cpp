/*
 * Readies a benchmark process and supplies its measurements: page-to-client clock matching,
 * event-loop stalls, memory peaks, event timings and printed figures. A run calls PrepareProcess
 * before the application object exists and PrepareHome before anything needs the configuration.
 * Page timings go through Eval, which pumps events in WaitFor until the script answers;
 * CalibratePageClock builds on it, and LineWatch brackets a run with two such readings so that
 * page times can be turned into client times. The samplers each run a thread that shares a
 * heap-allocated State with the owner and is joined before that State is freed.
 */
#include "bench/benchutil.h"

#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "platform/freeheap.h"
#include "ui/uimanage.h"
#include "ui/webengineenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

namespace bench {

namespace {

// Warnings and worse still reach stderr, so the figures on stdout stay free of log lines.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A "Key:   123 kB" line of a /proc file, in KiB; -1 when missing.
} // namespace

// Hidden files are not listed by this filter and so are not copied. QFile::copy never overwrites,
// so a target that already holds one of the files makes this return false, with OSTRA_HOME left as
// it was.
bool LayOutHome(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        // The path below `from` is kept: with from = /b/home, /b/home/data/a.conf goes to
        // <to>/data/a.conf. QFile::copy makes no folders, so a folder has to be listed before the
        // files in it.
        const QString dst = to + "/" + QDir(from).relativeFilePath(src);
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else if (!QFile::copy(src, dst))
            return false;
    }
    qputenv("OSTRA_HOME", to.toUtf8());
    return true;
}

// Only the text templates are read through `home`; the other loads get no path from here.
// PrepareHome therefore calls this after LayOutHome has set OSTRA_HOME to the same folder.
void LoadAppContext(const QString& home)
{
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadConfig();
    dfg->LoadTextConfig();
    dfg->LoadThemes();
    TextInfoList templates;
    LoadTextInfo((home + "/data/textinfo.conf").toStdString(), templates);
    dfg->SetTextInfo(templates);
    dfg->LoadEmoticons();
    InstallFormRegistry()->LoadFile(QStringLiteral(":/file/jb_from.xml"), nullptr);
}

// Must run before the QApplication is constructed: Qt wants AA_ShareOpenGLContexts set by then,
// and the scene graph backend chosen before the first Quick window.
void PrepareProcess()
{
    BoundHeapArenas(); // as the client's main
    qInstallMessageHandler(Quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("ostra.*.debug=false"));
    PrepareWebEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As the client's main: the web views draw through the software scene
    // graph, not through OpenGL (here Mesa's software rasteriser).
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

// The caller keeps `home` alive for as long as its files may be read, since a QTemporaryDir
// removes its folder when destroyed unless told otherwise.
bool PrepareHome(const QTemporaryDir& home)
{
    if (!home.isValid() || !LayOutHome(QStringLiteral(OSTRA_BINARY_DIR "/ostra_home"), home.path())) {
        std::fprintf(stderr, "cannot lay out the installation folder\n");
        return false;
    }
    LoadAppContext(home.path());
    return true;
}

// Runs the calling thread's events until done() holds. The condition is tested before the clock,
// so one that comes true in the last round of events still counts as success even if that round
// ran past `ms`. Handlers of unrelated events run inside this call too.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    // The thread sleeps between events, as in the client's event loop; a
    // spinning wait would take a core from the web engine's processes and
    // slow what is measured. The tick wakes it for conditions that other
    // threads change.
    QTimer tick;
    // Bounds each sleep in processEvents to about 2 ms, so the time limit is also noticed when no
    // other event arrives.
    tick.start(2);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The web engine delivers the script's value through the event loop, so the wait has to process
// events rather than block. An invalid QVariant comes back when no answer arrived within `ms`.
QVariant Eval(QWebEnginePage* page, const QString& script, int ms)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    WaitFor([&] { return done; }, ms);
    return result;
}

// Finds the offset that turns the page's performance.now() into client milliseconds. The page read
// its clock somewhere within the round trip, so the midpoint is the estimate and half the trip is
// the largest error. The quickest trip wins, since averaging would let slow ones blur it.
PageClock CalibratePageClock(QWebEnginePage* page, int samples)
{
    PageClock best;
    for (int i = 0; i < samples; ++i) {
        const int64_t before = NowMicros();
        const QVariant pageNow = Eval(page, QStringLiteral("performance.now()"), 5000);
        const int64_t after = NowMicros();
        if (!pageNow.isValid())
            continue;
        // Microseconds to milliseconds and halved in one division. With before = 1000000 and after
        // = 1004000, half is 2 ms and the midpoint 1002 ms; a page reading of 300 then gives an
        // offset of 702 ms.
        const double half = double(after - before) / 2000.0;
        if (half < best.uncertaintyMs) {
            best.uncertaintyMs = half;
            best.offsetMs = (double(before) + double(after)) / 2000.0 - pageNow.toDouble();
            best.valid = true;
        }
    }
    return best;
}

// Decides whether latencies across the two clocks can be believed. `why` is written only when the
// answer is false, and must not be null then. Precision is checked before drift, because a drift
// computed from vague readings says nothing.
bool ClocksAgree(const PageClock& before, const PageClock& after, double maxUncertaintyMs, double maxDriftMs,
                 QString* why)
{
    if (!before.valid || !after.valid) {
        *why = QStringLiteral("the page did not answer the clock reading");
        return false;
    }
    if (before.uncertaintyMs > maxUncertaintyMs || after.uncertaintyMs > maxUncertaintyMs) {
        *why = QStringLiteral("clock readings too imprecise (%1 ms, %2 ms; limit %3 ms)")
                   .arg(before.uncertaintyMs, 0, 'f', 2)
                   .arg(after.uncertaintyMs, 0, 'f', 2)
                   .arg(maxUncertaintyMs);
        return false;
    }
    const double drift = after.offsetMs - before.offsetMs;
    if (std::abs(drift) > maxDriftMs) {
        *why = QStringLiteral("page and client clocks drifted by %1 ms during the run (limit %2 ms)")
                   .arg(drift, 0, 'f', 2)
                   .arg(maxDriftMs);
        return false;
    }
    return true;
}

// `lock` guards `stop` and `peak`, which both threads touch; `wake` cuts the sampler's pause short
// when stopping.
struct MemoryPeakSampler::State {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    TreeMemory peak;
    std::thread thread;
};

MemoryPeakSampler::MemoryPeakSampler(qint64 root, int periodMs) : state(new State)
{
    state->thread = std::thread([this, root, periodMs] {
        std::unique_lock<std::mutex> guard(state->lock);
        while (!state->stop) {
            // The lock is dropped while the process tree is read, so Stop can set its flag
            // meanwhile instead of waiting for the lock.
            guard.unlock();
            const TreeMemory now = ProcessTreeMemory(root);
            guard.lock();
            // The peak is chosen by proportional memory alone. The whole reading is kept, so its
            // other figures belong to that same moment and need not be their own maxima.
            if (now.pssKiB > state->peak.pssKiB)
                state->peak = now;
            // The predicate covers a stop set while the memory was being read: the wait then
            // returns at once, though no notification arrives later.
            state->wake.wait_for(guard, std::chrono::milliseconds(periodMs), [this] { return state->stop; });
        }
    });
}

MemoryPeakSampler::~MemoryPeakSampler()
{
    Stop();
    delete state;
}

// Can be called repeatedly, and the destructor does so: the thread is joined once, and later calls
// return the same peak. After the join no other thread writes `peak`, so it is read without the
// lock.
TreeMemory MemoryPeakSampler::Stop()
{
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stop = true;
    }
    state->wake.notify_all();
    if (state->thread.joinable())
        state->thread.join();
    return state->peak;
}

// A timer on the creating thread records the longest gap between its ticks. While the thread is
// busy no tick can be delivered, so a stall shows as a long gap.
GuiStallWatch::GuiStallWatch(int periodMs) : timer(new QTimer), period(periodMs)
{
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(periodMs);
    QObject::connect(timer, &QTimer::timeout, [this] {
        const int64_t now = NowMicros();
        // Zero in `last` means no tick yet, so the first tick only starts the measurement.
        if (last != 0 && now - last > longest) {
            longest = now - last;
            longestFrom = last;
        }
        last = now;
    });
    timer->start();
}

GuiStallWatch::~GuiStallWatch()
{
    delete timer;
}

// The time up to the next tick is left out, unlike with ResetNow.
void GuiStallWatch::Reset()
{
    last = 0;
    longest = 0;
}

// Counts from this call, so a stall that begins before the next tick is included.
void GuiStallWatch::ResetNow()
{
    last = NowMicros();
    longest = 0;
}

// The period is the gap expected without a stall: with a period of 5 ms, a longest gap of 42000 us
// gives 37 ms. Ticks that came early give 0, not a negative stall.
double GuiStallWatch::LongestStallMs() const
{
    return std::max(0.0, double(longest) / 1000.0 - period);
}

// Sorts the caller's vector in place. An even count takes the upper of the two middle values as
// the median.
Spread SpreadOf(std::vector<double>& values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    // The index is cut to a whole number: 250 values give 247. With 10 values it is 9, so a small
    // sample's p99 equals its maximum.
    s.p99 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
    s.max = values.back();
    return s;
}

// Keeps the first three fields, the 1, 5 and 15 minute averages; a "?" stands in when the file
// cannot be opened.
QString MachineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray load = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
    return QStringLiteral("machine load average %1 on %2 cores")
        .arg(QString::fromLatin1(load.split(' ').mid(0, 3).join(' ')))
        .arg(std::thread::hardware_concurrency());
}

void PrintRateHead()
{
    std::printf("rate/s  sent   lost  median_ms  p99_ms  max_ms  gui_stall_ms\n");
}

void PrintRateRow(const RateFigures& r)
{
    std::printf("%6d %6d %6d %10.1f %7.1f %7.1f %13.1f\n", r.rate, r.sent, r.lost, r.latency.median, r.latency.p99,
                r.latency.max, r.stallMs);
}

// The KiB figures are divided as integers and so round down: 2047 KiB prints as 1 MiB.
void PrintMemory(const char* what, const TreeMemory& m)
{
    std::printf("memory, %s: %ld MiB resident, %ld MiB proportional, %ld MiB private; %d processes, %d renderers\n",
                what, m.rssKiB / 1024, m.pssKiB / 1024, m.privateKiB / 1024, m.processes, m.renderers);
}

EventStampApp::EventStampApp(int& argc, char** argv, std::set<int> stamped)
    : QApplication(argc, argv), codes(std::move(stamped))
{
}

namespace {

QByteArray ReadProc(const QString& path)
{
    return ReadProcFile(path).trimmed();
}

// A task's schedstat: nanoseconds spent on a core, then waiting for one.
struct SchedStat {
    int64_t ran = 0;
    int64_t waited = 0;
};

// A file that cannot be read gives zeros, also for an empty `task`. Differences between two
// readings are then 0, so callers need no check of their own.
SchedStat SchedStatOf(const QString& task)
{
    const QList<QByteArray> f = ReadProc(task + QStringLiteral("/schedstat")).split(' ');
    return {f.value(0).toLongLong(), f.value(1).toLongLong()};
}

int64_t RunQueueWait(const QString& task)
{
    return SchedStatOf(task).waited;
}

// The thread of this process named `name` (/proc/self/task/<id>), empty if none.
QString TaskNamed(const QByteArray& name)
{
    for (const QString& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = QStringLiteral("/proc/self/task/") + id;
        // Linux keeps at most 15 characters of a thread's name, so a longer `name` would never
        // match.
        if (ReadProc(task + QStringLiteral("/comm")) == name)
            return task;
    }
    return QString();
}

// The X server of $DISPLAY when it runs on this machine (/proc/<pid>), else empty.
QString XServerProcess()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.indexOf(':');
    if (colon < 0)
        return QString();
    // Drops host and screen: "localhost:10.0" becomes ":10". The server is then recognised by
    // having exactly that as an argument, so one started without a display number is not found.
    const QByteArray number = display.mid(colon).split('.').value(0); // ":99"
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString process = QStringLiteral("/proc/") + pid;
        const QByteArray comm = ReadProc(process + QStringLiteral("/comm"));
        if (comm != "Xvfb" && comm != "Xorg" && comm != "X")
            continue;
        if (ReadProc(process + QStringLiteral("/cmdline")).split('\0').contains(number))
            return process;
    }
    return QString();
}

// Milliseconds the machine's cores stood still for their host (steal), all cores together.
double StolenMs()
{
    // The first line sums all cores. simplified() matters because the kernel puts two spaces after
    // "cpu", which would shift the fields by one; field 8 is steal, in clock ticks. At 100 ticks a
    // second, 5 ticks are 50 ms.
    const QList<QByteArray> f = ReadProc(QStringLiteral("/proc/stat")).split('\n').value(0).simplified().split(' ');
    return f.size() > 8 ? f[8].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK)) : 0.0;
}

// Task switches of the whole machine so far (/proc/stat's "ctxt"). Almost
// none in a stretch of time means no core of the machine ran anything: the
// host held the virtual machine, which its steal figure need not show.
int64_t MachineSwitches()
{
    for (const QByteArray& line : ReadProc(QStringLiteral("/proc/stat")).split('\n'))
        if (line.startsWith("ctxt "))
            return line.mid(5).trimmed().toLongLong();
    return 0;
}

// The GUI thread's own stack, taken by a signal sent to it in a stall.
void* g_frames[48];
// -1 until the handler has run for the current stall. It is set after backtrace has filled
// g_frames, so a positive count means that many frames can be read. Both are globals because a
// signal handler is given no pointer to a sampler.
std::atomic<int> g_frameCount{-1};

void TakeStack(int)
{
    g_frameCount = backtrace(g_frames, 48);
}

} // namespace

// A running total for the calling thread, in milliseconds; take the difference of two calls to
// measure a stretch of time.
double CoreWaitMs()
{
    return double(RunQueueWait(QStringLiteral("/proc/self/task/%1").arg(gettid()))) / 1e6;
}

// `tick` is written by the GUI thread's timer and read by the sampler thread, so it is atomic.
// `lock` guards `longest` and `described`. The ids and paths are filled in before the thread
// starts and not changed afterwards.
struct StallSampler::State {
    pid_t tid = 0;
    QString task; // /proc/self/task/<GUI thread>
    // Whom a paint waits for when it asks the X server for an answer: Qt's
    // thread that reads the connection, and the X server.
    QString reader;
    QString server;
    std::atomic<int64_t> tick{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    int64_t startedAt = 0, switchesAtStart = 0; // the machine's usual rate of task switches
    mutable std::mutex lock;
    int64_t longest = 0;
    QString described;
};

// Must be constructed on the thread to be watched, since gettid() and the timer both bind to the
// calling thread. The sampler thread starts last, when the signal handler and the first tick are
// in place.
StallSampler::StallSampler(int afterMs) : state(new State), timer(new QTimer)
{
    state->tid = gettid();
    state->task = QStringLiteral("/proc/self/task/%1").arg(state->tid);
    state->reader = TaskNamed("QXcbEventQueue");
    state->server = XServerProcess();
    state->startedAt = NowMicros();
    state->switchesAtStart = MachineSwitches();
    struct sigaction action {};
    action.sa_handler = TakeStack;
    // System calls that can be restarted resume after the signal instead of failing with EINTR in
    // the code under measurement.
    action.sa_flags = SA_RESTART;
    sigaction(SIGURG, &action, nullptr);
    void* warm[2];
    backtrace(warm, 2); // loads what backtrace needs before any signal
    // Without a first value the thread would see a tick of 0 and report a huge stall straight
    // away.
    state->tick = NowMicros();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [s = state] { s->tick = NowMicros(); });
    timer->start();
    state->thread = std::thread([s = state, after = int64_t(afterMs) * 1000] {
        while (!s->stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int64_t since = s->tick;
            if (NowMicros() - since < after)
                continue;
            // One look at the thread while it stalls, then wait for its next tick.
            // First, so that the look itself falls in what is counted.
            const int64_t switchesBefore = MachineSwitches(), lookedAt = NowMicros();
            const int64_t waitBefore = RunQueueWait(s->task);
            const double stolenBefore = StolenMs();
            const int64_t readerWaitBefore = RunQueueWait(s->reader);
            const SchedStat serverBefore = SchedStatOf(s->server);
            const QByteArray stat = ReadProc(s->task + QStringLiteral("/stat"));
            // The thread's name stands in parentheses and may itself contain spaces or
            // parentheses, so the search is for the last one: "12 (a) b) S 1" yields S, two
            // characters further on.
            const int close = stat.lastIndexOf(')');
            const QByteArray stateLetter = close > 0 ? stat.mid(close + 2, 1) : QByteArray("?");
            const QByteArray syscall = ReadProc(s->task + QStringLiteral("/syscall")).split(' ').value(0);
            const QByteArray stack = ReadProc(s->task + QStringLiteral("/stack"));
            // Clears the count of an earlier stall, so that its stack is not reported for this one
            // if the handler does not get to run.
            g_frameCount = -1;
            tgkill(getpid(), s->tid, SIGURG);
            // Holds until the GUI thread ticks again, so one stall is looked at once. The stop
            // test lets the destructor end this wait when no tick will come.
            while (!s->stop && s->tick == since)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Measured from the last tick before the stall, whereas the waiting, steal and switch
            // figures below start at the look. With afterMs = 20 and a 50 ms stall, they cover
            // roughly the last 30 ms. When stopped without a new tick the length is 0 and nothing
            // is recorded.
            const int64_t length = s->tick - since;
            const int64_t waited = RunQueueWait(s->task) - waitBefore;
            const double stolen = StolenMs() - stolenBefore;
            const int64_t switches = MachineSwitches() - switchesBefore, lookedFor = NowMicros() - lookedAt;
            const int64_t readerWaited = RunQueueWait(s->reader) - readerWaitBefore;
            const SchedStat serverAfter = SchedStatOf(s->server);
            const int64_t serverWaited = serverAfter.waited - serverBefore.waited;
            const int64_t serverRan = serverAfter.ran - serverBefore.ran;
            std::lock_guard<std::mutex> guard(s->lock);
            if (length > s->longest) {
                s->longest = length;
                s->described = QString::asprintf("  %.1f ms without a tick; at %.1f ms: state %s, system call %s, "
                                                 "then %.1f ms waiting for a core, %.0f ms taken by the host\n",
                                                 double(length) / 1000.0, double(after) / 1000.0,
                                                 stateLetter.constData(), syscall.constData(), double(waited) / 1e6,
                                                 stolen);
                // At least 1 us, to keep the division below defined. Switches times 1000 over
                // microseconds is a rate per millisecond: 600 in 12000 us is 50 a ms, to be
                // compared with the rate from the start of the run up to the look.
                const int64_t runFor = std::max<int64_t>(1, lookedAt - s->startedAt);
                s->described += QString::asprintf(
                    "    meanwhile the machine switched tasks %lld times in %.1f ms (%.1f a ms; %.1f a ms in the run)\n",
                    static_cast<long long>(switches), double(lookedFor) / 1000.0,
                    double(switches) * 1000.0 / double(std::max<int64_t>(1, lookedFor)),
                    double(switchesBefore - s->switchesAtStart) * 1000.0 / double(runFor));
                if (!s->reader.isEmpty())
                    s->described += QString::asprintf("    meanwhile the X connection's reader waited %.1f ms for a core\n",
                                                      double(readerWaited) / 1e6);
                if (!s->server.isEmpty())
                    s->described += QString::asprintf("    meanwhile the X server waited %.1f ms for a core and ran %.1f ms\n",
                                                      double(serverWaited) / 1e6, double(serverRan) / 1e6);
                for (const QByteArray& line : stack.split('\n'))
                    s->described += QStringLiteral("    ") + QString::fromLatin1(line) + QLatin1Char('\n');
                if (const int n = g_frameCount; n > 0) {
                    char** names = backtrace_symbols(g_frames, n);
                    for (int i = 0; names && i < n; ++i)
                        s->described += QStringLiteral("    ") + QString::fromLatin1(names[i]) + QLatin1Char('\n');
                    // backtrace_symbols returns one block that holds the strings as well, so they
                    // are not freed singly. It can return null, which the loop tests for and free
                    // accepts.
                    free(names);
                }
            }
        }
    });
}

// The timer goes first, so no tick is written to a State that is gone. The thread is joined before
// the State is deleted because it reads it until its last round.
StallSampler::~StallSampler()
{
    delete timer;
    state->stop = true;
    state->thread.join();
    delete state;
}

// Empty until a stall of at least afterMs has ended. The lock is needed because the sampler may be
// rewriting the text at this moment.
QString StallSampler::Longest() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->described;
}

SlowEventApp::SlowEventApp(int& argc, char** argv, int slowMs)
    : QApplication(argc, argv), slowMicros(int64_t(slowMs) * 1000)
{
}

// Times each outermost event of the GUI thread. Events delivered from within a handler, such as by
// a nested event loop, count towards the outer one, so the recorded spans do not overlap. All are
// recorded whatever their length; the slow limit is applied in Summary.
bool SlowEventApp::notify(QObject* receiver, QEvent* event)
{
    // Threads with event loops of their own call this too: only the GUI
    // thread's events are timed (the list and the depth are its own).
    if (depth > 0 || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Read before it runs: the receiver may be deleted by the event.
    const int type = int(event->type());
    const char* kind = receiver->metaObject()->className();
    const QObject* parent = receiver->parent();
    const char* parentKind = parent ? parent->metaObject()->className() : "";
    const int64_t start = NowMicros();
    ++depth;
    const bool done = QApplication::notify(receiver, event);
    --depth;
    events.push_back({start, NowMicros(), type, kind, parentKind});
    return done;
}

namespace {

// Gives for example "12 QWidget in QMainWindow"; the " in " part is dropped when the parent's name
// is empty.
QByteArray EventKind(int type, const char* kind, const char* parent)
{
    return QByteArray::number(type) + " " + kind + (*parent ? " in " : "") + parent;
}

} // namespace

// Splits the stretch from `from` to `to` into time per kind of event and time outside events.
// Simple subtraction works for the latter because notify records spans that do not overlap.
QString SlowEventApp::Within(int64_t from, int64_t to, double minMs) const
{
    std::map<QByteArray, std::tuple<int, int64_t, int64_t>> kinds; // count, total, longest
    int64_t inside = 0;
    for (const Timed& e : events) {
        if (e.end < from || e.start > to)
            continue;
        // Only the part inside the window counts towards the total, while "longest" keeps the
        // event's full length. For a window of 100 to 200 ms, an event from 90 to 130 ms adds 30
        // ms but has a longest of 40 ms.
        const int64_t length = std::min(e.end, to) - std::max(e.start, from);
        auto& k = kinds[EventKind(e.type, e.kind, e.parent)];
        ++std::get<0>(k);
        std::get<1>(k) += length;
        std::get<2>(k) = std::max(std::get<2>(k), e.end - e.start);
        inside += length;
    }
    QString lines;
    // Kinds below minMs are left out of the listing, yet their time is still in `inside` and so is
    // not reported as outside events.
    for (const auto& [what, k] : kinds)
        if (double(std::get<1>(k)) / 1000.0 >= minMs)
            lines += QString::asprintf("  %d x event %s: %.1f ms, longest %.1f ms\n", std::get<0>(k), what.constData(),
                                       double(std::get<1>(k)) / 1000.0, double(std::get<2>(k)) / 1000.0);
    lines += QString::asprintf("  outside events: %.1f ms\n", double(to - from - inside) / 1000.0);
    return lines;
}

// An event must exceed the limit: with 10 ms, one of exactly 10 ms is not listed.
QString SlowEventApp::Summary() const
{
    std::map<QByteArray, std::pair<int, int64_t>> kinds; // count, longest
    for (const Timed& e : events) {
        if (e.end - e.start <= slowMicros)
            continue;
        auto& k = kinds[EventKind(e.type, e.kind, e.parent)];
        ++k.first;
        k.second = std::max(k.second, e.end - e.start);
    }
    QString lines;
    for (const auto& [what, k] : kinds)
        lines += QString::asprintf("  %d x event %s, longest %.1f ms\n", k.first, what.constData(),
                                   double(k.second) / 1000.0);
    return lines;
}

void SlowEventApp::Forget()
{
    events.clear();
}

// The stamp is taken before delivery, so the handler's own time is not in it. The event is passed
// on whether stamped or not.
bool EventStampApp::notify(QObject* receiver, QEvent* event)
{
    if (mainEvent* ev = AsMainEvent(event); ev && codes.count(ev->code))
        taken.push_back(NowMicros());
    return QApplication::notify(receiver, event);
}

namespace {

// Wraps the page's append and appendSub (__arrived) and watches its lines
// (__seen); %1 is the tag pattern as a JSON string.
const char* kLineObserver = R"(
(function (pattern) {
  if (window.__seen) return true;
  window.__seen = {};
  window.__arrived = {};
  function tags(text, into, now) {
    var re = new RegExp(pattern, 'g'), m;
    while ((m = re.exec(text || '')) !== null) {
      var key = m[1] + '-' + m[2];
      if (!(key in into)) into[key] = now;
    }
  }
  ['append', 'appendSub'].forEach(function (name) {
    var original = window[name];
    window[name] = function (html) {
      tags(String(html), window.__arrived, performance.now());
      return original(html);
    };
  });
  new MutationObserver(function (records) {
    var now = performance.now();
    records.forEach(function (r) {
      r.addedNodes.forEach(function (n) { tags(n.textContent, window.__seen, now); });
    });
  }).observe(document.getElementById('lines'), { childList: true });
  return true;
})(%1);
)";

// A clock reading taken again while it is imprecise: a loaded machine makes
// single round trips slow now and then.
PageClock PreciseClock(QWebEnginePage* page)
{
    PageClock best = CalibratePageClock(page);
    // Up to three more rounds, ended early once the error is 1 ms or less. The best reading is
    // kept even if it never gets that good; ClocksAgree applies the actual limit later.
    for (int round = 0; round < 3 && best.uncertaintyMs > 1.0; ++round) {
        const PageClock again = CalibratePageClock(page);
        if (again.valid && again.uncertaintyMs < best.uncertaintyMs)
            best = again;
    }
    return best;
}

// A name the page does not define, or a script that times out, yields an empty object, so later
// lookups simply find no key.
QJsonObject PageObject(QWebEnginePage* page, const char* name)
{
    const QString script = QStringLiteral("JSON.stringify(window.%1)").arg(QLatin1String(name));
    return QJsonDocument::fromJson(Eval(page, script).toString().toUtf8()).object();
}

} // namespace

// The page must be loaded first: the script wraps the existing append functions and observes the
// element "lines". The pattern needs two groups, joined as the key, such as "7-12", and the first
// sighting of a key keeps its time. A page already watched keeps its first pattern, since the
// script returns early when __seen exists.
LineWatch::LineWatch(QWebEnginePage* watched, const QString& pattern) : page(watched)
{
    // QJsonDocument writes arrays and objects, so the pattern is quoted inside an array and the
    // two brackets are cut off. The JSON escaping keeps its backslashes and quotes intact in the
    // script.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{pattern}).toJson(QJsonDocument::Compact));
    Eval(page, QString::fromLatin1(kLineObserver).arg(quoted.mid(1, quoted.size() - 2)));
}

void LineWatch::Begin()
{
    before = PreciseClock(page);
}

// Call after Begin, once the lines have arrived: the page's tables are copied here and later lines
// do not show up in Since. On false, `why` says what made the clocks unusable.
bool LineWatch::End(double maxUncertaintyMs, double maxDriftMs, QString* why)
{
    arrived = PageObject(page, "__arrived");
    seen = PageObject(page, "__seen");
    after = PreciseClock(page);
    return ClocksAgree(before, after, maxUncertaintyMs, maxDriftMs, why);
}

// Milliseconds from sentMicros, on the client's clock, to the moment the page recorded the key;
// empty when it never did. Needs both Begin and End.
std::optional<double> LineWatch::Since(Stage stage, const QString& key, int64_t sentMicros) const
{
    const QJsonValue at = (stage == Script ? arrived : seen).value(key);
    if (!at.isDouble())
        return std::nullopt;
    // The mean of both offsets halves the effect of drift. With 702 and 704 ms it is 703, so a
    // page time of 500 is 1203 ms; sent at 1190000 us, the line took 13 ms.
    const double offset = (before.offsetMs + after.offsetMs) / 2;
    return at.toDouble() + offset - double(sentMicros) / 1000.0;
}

// How far a result of Since may be off: readings good to 0.4 and 0.6 ms with 0.3 ms of drift give
// 0.9 ms.
double LineWatch::Tolerance() const
{
    return std::max(before.uncertaintyMs, after.uncertaintyMs) + std::abs(after.offsetMs - before.offsetMs);
}

bool LineWatch::Visible() const
{
    return Eval(page, QStringLiteral("document.visibilityState")).toString() == QLatin1String("visible");
}

} // namespace bench
