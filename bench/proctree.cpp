/*
 * Measures a whole process tree from /proc. One pass over the stat files maps each parent to its
 * children; a walk from the root then adds up memory and CPU time, keeping the root and the
 * renderers apart as well. The split into client, renderers and helpers works on such a finished
 * total and reads nothing more. Processes may vanish during the walk, so an unreadable file
 * becomes empty bytes and then -1 or 0, not an error.
 */
#include "bench/proctree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <map>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

namespace {

// Takes the first word after the key, so the unit behind the number falls away. Keys include their
// colon, or "Pss:" would also match "Pss_Anon:". Returns -1 for a missing key, which is distinct
// from a real 0.
long ProcField(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

QByteArray ReadProc(qint64 pid, const char* file)
{
    return ReadProcFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
}

// utime and stime, fields 14 and 15 of a stat file (11 and 12 after the state).
double CpuMsOf(const QByteArray& stat)
{
    // The command name may hold spaces and parentheses itself, so counting starts after the last
    // ')', where index 0 is the state and 1 the parent.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0.0;
    // Ticks to milliseconds: at 100 ticks a second, 250 ticks are 2500 ms.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

TreePlaces PlacesOf(const TreeMemory& m)
{
    TreePlaces p;
    p.client = {0, m.rootRssKiB, m.rootPssKiB, m.rootPrivateKiB};
    for (const TreeMemory::Figures& r : m.eachRenderer) {
        p.renderers.rssKiB += r.rssKiB;
        p.renderers.pssKiB += r.pssKiB;
        p.renderers.privateKiB += r.privateKiB;
    }
    // Helpers are the remainder: of 900 KiB, 300 in the client and 400 in renderers leave 200.
    p.helpers = {0, m.rssKiB - p.client.rssKiB - p.renderers.rssKiB, m.pssKiB - p.client.pssKiB - p.renderers.pssKiB,
                 m.privateKiB - p.client.privateKiB - p.renderers.privateKiB};
    return p;
}

QByteArray ReadProcFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TreeMemory ProcessTreeMemory(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = ReadProc(pid, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields.at(1).toLongLong(), pid);
    }
    TreeMemory total;
    // (pid, parent is a zygote): renderers are forked by the zygote and keep its command line.
    std::vector<std::pair<qint64, bool>> todo{{root, false}};
    while (!todo.empty()) {
        const qint64 pid = todo.back().first;
        const bool forkedByZygote = todo.back().second;
        todo.pop_back();
        const bool zygote = ReadProc(pid, "cmdline").contains(QByteArrayLiteral("--type=zygote"));
        // Children are queued before the memory check, so a process skipped below still leads to
        // its descendants.
        const auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it)
            todo.emplace_back(it->second, zygote);
        const long rss = ProcField(ReadProc(pid, "status"), "VmRSS:");
        if (rss < 0)
            continue; // gone, or a kernel thread
        const QByteArray rollup = ReadProc(pid, "smaps_rollup");
        const long pss = ProcField(rollup, "Pss:");
        total.rssKiB += rss;
        // Without a readable rollup the resident size stands in for the proportional one, while
        // the private and anonymous parts count as 0.
        total.pssKiB += pss >= 0 ? pss : rss;
        const long privateKiB = std::max(0L, ProcField(rollup, "Private_Clean:")) +
            std::max(0L, ProcField(rollup, "Private_Dirty:"));
        total.privateKiB += privateKiB;
        const long anonKiB = std::max(0L, ProcField(rollup, "Anonymous:"));
        total.anonKiB += anonKiB;
        if (pid == root) {
            total.rootPssKiB = pss >= 0 ? pss : rss;
            total.rootPrivateKiB = privateKiB;
            total.rootRssKiB = rss;
            total.rootAnonKiB = anonKiB;
        }
        ++total.processes;
        const double cpuMs = CpuMsOf(ReadProc(pid, "stat"));
        total.cpuMs += cpuMs;
        // Both conditions are needed: a zygote started by the client has the command line but not
        // the parent.
        if (zygote && forkedByZygote) {
            ++total.renderers;
            total.eachRenderer.push_back({pid, rss, pss >= 0 ? pss : rss, privateKiB});
            total.rendererCpuMs += cpuMs;
            // The main thread's id equals the process id.
            const QByteArray file = QByteArrayLiteral("task/") + QByteArray::number(pid) + QByteArrayLiteral("/stat");
            total.rendererMainCpuMs += CpuMsOf(ReadProc(pid, file.constData()));
        }
    }
    return total;
}

} // namespace bench
