#pragma once
// A child program that never outlives this one: it gets SIGKILL when its
// parent dies (the media server and the played publisher of the local
// platform).

#include <QProcess>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

class ChildProcess : public QProcess {
protected:
    void setupChildProcess() override
    {
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    }
};
