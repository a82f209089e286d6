#pragma once
// Running processes and ending them, in place of tasklist/taskkill.
// The lister is an interface so callers can be tested on a fake list.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct ProcessEntry {
    int64_t pid = 0;
    QString image; // file name of the executable, e.g. "OstraClient"
};

class ProcessLister {
public:
    virtual ~ProcessLister() = default;
    // Calling thread. Processes whose executable can be read; unreadable ones are left out.
    virtual std::vector<ProcessEntry> List() = 0;
    // Calling thread. Ends the process at once; false when it could not be ended.
    // Never ends the own process nor a pid of 0 or below.
    virtual bool Kill(int64_t pid) = 0;
};

// Reads /proc: image name = file name of /proc/PID/exe; kills with SIGKILL.
class SystemProcessLister : public ProcessLister {
public:
    std::vector<ProcessEntry> List() override;
    bool Kill(int64_t pid) override;
    // File name of an exe link target, without the " (deleted)" mark that a
    // replaced executable (the state right after an update) carries.
    static QString ImageName(const QString& linkTarget);
};

// A process list read from a file ("pid image" per line) whose kills are only
// recorded (appended to "<file>.killed"), never carried out. The program uses
// it in place of the system list when OSTRA_FAKE_PROCESS_LIST names such a
// file, so end-to-end tests never end a real process.
class ScriptedProcessLister : public ProcessLister {
public:
    explicit ScriptedProcessLister(const QString& listFile);
    std::vector<ProcessEntry> List() override;
    bool Kill(int64_t pid) override;

private:
    QString file_;
};

// The lister the program uses: the scripted one when the environment names a
// list file, else the system's.
std::unique_ptr<ProcessLister> MakeDefaultProcessLister();

int64_t OwnProcessId();
