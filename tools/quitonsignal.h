#pragma once
// The tools' programs end their event loop on SIGINT or SIGTERM: the handler
// only writes to a pipe, which the loop reads. Call once, from main.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace quitonsignal {

inline int* Pipe()
{
    static int fds[2] = {-1, -1};
    return fds;
}

inline void OnSignal(int)
{
    const char c = 1;
    if (::write(Pipe()[1], &c, 1) < 0) {
        // nothing to do: the loop is ending anyway
    }
}

} // namespace quitonsignal

// False when the pipe cannot be made.
inline bool QuitOnSignals(QCoreApplication& app)
{
    if (::pipe(quitonsignal::Pipe()) != 0)
        return false;
    auto* notifier = new QSocketNotifier(quitonsignal::Pipe()[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, quitonsignal::OnSignal);
    std::signal(SIGTERM, quitonsignal::OnSignal);
    return true;
}
