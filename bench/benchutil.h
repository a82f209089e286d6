#pragma once
// Helpers shared by the benchmark programs: the installation folder laid out
// in a temporary folder, waiting in the event loop, scripts on a page, the
// memory of the whole process tree, a watch on the GUI thread and the
// monotonic clock the figures are measured on. GUI thread only, unless said.

#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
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

// Memory of this process and all its descendants (the web engine's zygote and
// renderers included), in KiB: resident, proportional (shared pages split
// between all processes that map them, also processes outside the tree, so
// it moves with what else runs) and private (pages no other process maps).
struct TreeMemory {
    long rssKiB = 0;
    long pssKiB = 0;
    long privateKiB = 0;
    int processes = 0;
    int renderers = 0; // processes forked by the web engine's zygote
    double rendererCpuMs = 0; // CPU time the renderers used so far (user + system)
};
TreeMemory ProcessTreeMemory(qint64 root);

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
    void Reset();
    double LongestStallMs() const;

private:
    QTimer* timer;
    int period;
    int64_t last = 0;
    int64_t longest = 0;
};

// Median, 99th percentile and maximum of a set of figures (sorted in place).
struct Spread {
    double median = 0, p99 = 0, max = 0;
};
Spread SpreadOf(std::vector<double>& values);

// One line that says how loaded the machine was (load average, cores).
QString MachineLoad();

} // namespace bench
