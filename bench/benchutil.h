#pragma once
// Helpers shared by the benchmark programs: the installation folder laid out
// in a temporary folder, waiting in the event loop, scripts on a page, the
// memory of the whole process tree, a watch on the GUI thread and the
// monotonic clock the figures are measured on. GUI thread only, unless said.

#include "bench/proctree.h"

#include <QApplication>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QObject;
class QTemporaryDir;
class QTimer;
class QWebEnginePage;

namespace bench {

// Microseconds on the monotonic clock (CLOCK_MONOTONIC). Any thread.
inline int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies the built installation folder to `to` and points OSTRA_HOME at it.
bool LayOutHome(const QString& from, const QString& to);
// Loads what the app context holds at start-up from OSTRA_HOME (configuration,
// texts, themes, templates, emoticons, the built-in layouts).
void LoadAppContext(const QString& home);
// Before the application object: debug output goes nowhere and the room's
// per-message debug category is off, as with the run command (warnings still
// reach stderr); the web engine gets the program's environment and the web
// views the client's software scene graph.
void PrepareProcess();
// The installation folder laid out in `home` and the app context loaded from
// it; false (with a message) when that fails.
bool PrepareHome(const QTemporaryDir& home);

// Waits in the event loop until `done` or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms);
QVariant Eval(QWebEnginePage* page, const QString& script, int ms = 20000);

// The sample of ProcessTreeMemory(root) with the most proportional memory,
// taken every `periodMs` on a thread of its own: reading /proc/*/smaps_rollup
// takes tens of milliseconds on a loaded machine, which on the GUI thread
// would hold up what is measured.
class MemoryPeakSampler {
public:
    MemoryPeakSampler(qint64 root, int periodMs = 500);
    ~MemoryPeakSampler();
    // Stops sampling and returns the peak.
    TreeMemory Stop();

private:
    struct State;
    State* state;
};

// The offset that turns a page's performance.now() into NowMicros()/1000.
// Both are read from the monotonic clock; the offset is taken from the sample
// with the shortest round trip, whose half is the uncertainty.
struct PageClock {
    double offsetMs = 0;
    double uncertaintyMs = 1e9;
    bool valid = false;
};
PageClock CalibratePageClock(QWebEnginePage* page, int samples = 15);
// Two calibrations of one page agree when each is precise (uncertainty under
// `maxUncertaintyMs`) and their offsets differ by less than `maxDriftMs`.
bool ClocksAgree(const PageClock& before, const PageClock& after, double maxUncertaintyMs, double maxDriftMs,
                 QString* why);

// The longest gap between ticks of a fast timer on the GUI thread, less the
// timer's own period: how long the thread did not answer.
class GuiStallWatch {
public:
    explicit GuiStallWatch(int periodMs = 4);
    ~GuiStallWatch();
    // Forgets the stalls so far; the time until the next tick is not counted.
    void Reset();
    // Forgets the stalls so far; the time from now to the next tick counts
    // (for work that starts right after, such as a click's handler).
    void ResetNow();
    double LongestStallMs() const;
    // When the longest stall began and ended (NowMicros()).
    int64_t LongestFrom() const { return longestFrom; }
    int64_t LongestTo() const { return longestFrom + longest; }

private:
    QTimer* timer;
    int period;
    int64_t last = 0;
    int64_t longest = 0;
    int64_t longestFrom = 0;
};

// Milliseconds the calling thread has waited for a core since it started.
double CoreWaitMs();

// Where the GUI thread was while it did not answer: a thread of its own
// looks at it once it missed `afterMs` of a fast timer, and keeps the longest
// stall's kernel state (running, runnable or sleeping, the system call and
// kernel stack), and the time it waited for a core in it.
class StallSampler {
public:
    explicit StallSampler(int afterMs = 10);
    ~StallSampler();
    // The longest stall so far described in a few lines.
    QString Longest() const;

private:
    struct State;
    State* state;
    QTimer* timer;
};

// The application object of a benchmark that says what held up the GUI
// thread: it times every outermost event; over `slowMs` counts as slow.
class SlowEventApp : public QApplication {
public:
    SlowEventApp(int& argc, char** argv, int slowMs = 8);
    bool notify(QObject* receiver, QEvent* event) override;
    // The events that overlap [from, to] (NowMicros()) by kind: how many,
    // their time in all, the longest; and the time outside every event.
    // Kinds that took less than `minMs` in all are left out.
    QString Within(int64_t from, int64_t to, double minMs = 0) const;
    // The slow events by kind: how many, the longest.
    QString Summary() const;
    void Forget();

private:
    struct Timed {
        int64_t start, end;
        int type;
        const char* kind;   // class names live as long as the program
        const char* parent; // empty: none
    };
    std::vector<Timed> events;
    int64_t slowMicros;
    int depth = 0;
};

// Median, 99th percentile and maximum of a set of figures (sorted in place).
struct Spread {
    double median = 0, p99 = 0, max = 0;
};
Spread SpreadOf(std::vector<double>& values);

// One line that says how loaded the machine was (load average, cores).
QString MachineLoad();

// The main figures of one rate of a stream of lines: sent, lost, time from
// sending to the line in the DOM, and the longest GUI thread stall.
struct RateFigures {
    int rate = 0;
    int sent = 0;
    int lost = 0;
    Spread latency;
    double stallMs = 0;
};
// The table of those figures: its head, then one row a rate.
void PrintRateHead();
void PrintRateRow(const RateFigures& r);

// Prints "memory, <what>: ..." with the figures of `m` in MiB.
void PrintMemory(const char* what, const TreeMemory& m);

// The application object of a room benchmark: stamps, in order, when the GUI
// thread takes each posted event of the given codes (see core/mainevent.h).
class EventStampApp : public QApplication {
public:
    EventStampApp(int& argc, char** argv, std::set<int> codes);
    bool notify(QObject* receiver, QEvent* event) override;

    std::vector<int64_t> taken;

private:
    std::set<int> codes;
};

// The lines of one chat page that carry a tag matching `pattern` (a script
// regular expression with two groups; the key of a line is "<group1>-<group2>"):
// when each first reached the page's script (append or appendSub) and first
// entered the DOM, turned into NowMicros()/1000 by the page's clock offset.
class LineWatch {
public:
    LineWatch(QWebEnginePage* page, const QString& pattern);
    // Reads the page's clock; before the lines are sent.
    void Begin();
    // Reads the times and the clock again; false (with why) when the two
    // clock readings disagree or are too imprecise.
    bool End(double maxUncertaintyMs, double maxDriftMs, QString* why);
    enum Stage { Script, Dom };
    // Milliseconds from `sentMicros` to the line reaching `stage`; none when it never did.
    std::optional<double> Since(Stage stage, const QString& key, int64_t sentMicros) const;
    // How much earlier than sending a line may seem to arrive by clock error alone.
    double Tolerance() const;
    // Whether the page is on screen (hidden pages get no animation frames and slow timers).
    bool Visible() const;
    QWebEnginePage* Page() const { return page; }

private:
    QWebEnginePage* page;
    PageClock before, after;
    QJsonObject arrived, seen;
};

} // namespace bench
