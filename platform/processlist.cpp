/*
 * Lists processes by pid and executable file name and ends them by pid, working either on the live
 * system or on a text file. MakeDefaultProcessLister picks between the two from the environment at
 * each call. Both refuse a pid of 0 or below and the calling process.
 */
#include "platform/processlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

int64_t OwnProcessId()
{
    return int64_t(::getpid());
}

QString SystemProcessLister::ImageName(const QString& linkTarget)
{
    // For example "/opt/app/Client (deleted)" is cut to "/opt/app/Client" and then to "Client"; a
    // target without a slash is returned whole.
    QString target = linkTarget;
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? target.mid(slash + 1) : target;
}

std::vector<ProcessEntry> SystemProcessLister::List()
{
    std::vector<ProcessEntry> out;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // /proc also has directories that are not processes, such as "sys", whose names are not
        // numbers.
        if (!ok || pid <= 0)
            continue;
        // Fails for processes of other users, which could not be ended anyway.
        const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (target.isEmpty())
            continue;
        out.push_back(ProcessEntry{int64_t(pid), ImageName(target)});
    }
    return out;
}

bool SystemProcessLister::Kill(int64_t pid)
{
    // kill() with 0 or a negative pid would hit a whole process group.
    if (pid <= 0 || pid == OwnProcessId() || pid != int64_t(pid_t(pid)))
        return false;
    // The cast loses nothing: a pid that does not fit pid_t was refused above, so it cannot wrap
    // round to another process.
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

ScriptedProcessLister::ScriptedProcessLister(const QString& listFile) : file_(listFile) {}

std::vector<ProcessEntry> ScriptedProcessLister::List()
{
    std::vector<ProcessEntry> out;
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    while (!f.atEnd()) {
        const QStringList parts = QString::fromUtf8(f.readLine()).trimmed().split(' ', Qt::SkipEmptyParts);
        bool ok = false;
        ProcessEntry e;
        // The comma operator lets toLongLong set ok before it is tested. A line needs exactly two
        // fields, so "12 my app" is skipped, as is a blank one.
        if (parts.size() == 2 && (e.pid = parts[0].toLongLong(&ok), ok)) {
            e.image = parts[1];
            out.push_back(e);
        }
    }
    return out;
}

bool ScriptedProcessLister::Kill(int64_t pid)
{
    if (pid <= 0 || pid == OwnProcessId())
        return false;
    QFile f(file_ + ".killed");
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return false;
    f.write(QByteArray::number(static_cast<qlonglong>(pid)) + "\n");
    return true;
}

std::unique_ptr<ProcessLister> MakeDefaultProcessLister()
{
    const QString scripted = qEnvironmentVariable("OSTRA_FAKE_PROCESS_LIST");
    if (!scripted.isEmpty())
        return std::make_unique<ScriptedProcessLister>(scripted);
    return std::make_unique<SystemProcessLister>();
}
