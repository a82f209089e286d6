#pragma once
// What the processes of a tree hold and used, read from /proc: the figures
// of a program that starts helpers (the web engine's zygote and renderers, a
// media server) are those of the whole tree, not of its first process.

#include <QByteArray>
#include <QString>

#include <vector>

namespace bench {

// Memory of a process and all its descendants (the web engine's zygote and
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
    double rendererMainCpuMs = 0; // of which their main threads (scripts, style, layout, paint)
    double cpuMs = 0; // CPU time the processes of the tree used so far (user + system)
    // Anonymous pages (heaps, not files): unlike the other figures, not moved
    // by what processes outside the tree map of the same files.
    long anonKiB = 0;
    long rootPssKiB = 0; // of which the root process itself
    long rootPrivateKiB = 0;
    long rootRssKiB = 0;
    long rootAnonKiB = 0;
    // Each renderer by itself (its pid and memory), to tell which holds what.
    struct Figures {
        qint64 pid = 0;
        long rssKiB = 0;
        long pssKiB = 0;
        long privateKiB = 0;
    };
    std::vector<Figures> eachRenderer;
};
TreeMemory ProcessTreeMemory(qint64 root);

// A tree's memory by where it is: its first process (the client), all its
// renderers together, and the rest (the web engine's other helpers).
struct TreePlaces {
    TreeMemory::Figures client, renderers, helpers;
};
TreePlaces PlacesOf(const TreeMemory& m);

// The whole of a /proc file (`path` like /proc/self/stat), empty if it cannot be read.
QByteArray ReadProcFile(const QString& path);

} // namespace bench
