/*
 * Keeps one child process alive from a single Start call. Start records the program, its arguments
 * and the address, and Launch spawns the child from those records, so each relaunch repeats the
 * same call. When the child ends, its finished signal arms a one-shot timer that leads back to
 * Launch. Stop breaks this loop by cancelling the timer and emptying process_, which the finished
 * handler checks first.
 */
#include "tools/platformserver/playedpublisher.h"

#include "tools/rtmpserver/childprocess.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

constexpr int kRelaunchMs = 3000;

} // namespace

PlayedPublisher::PlayedPublisher(Journal journal, QObject* parent) : QObject(parent), journal_(std::move(journal))
{
    relaunch_.setSingleShot(true);
    relaunch_.setInterval(kRelaunchMs);
    connect(&relaunch_, &QTimer::timeout, this, &PlayedPublisher::Launch);
}

PlayedPublisher::~PlayedPublisher()
{
    Stop();
}

QString PlayedPublisher::DefaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ostra-publisher");
}

bool PlayedPublisher::Start(const QString& program, int roomid, int userid, int index, const QString& name,
                            const QString& url)
{
    Stop();
    if (!QFileInfo(program).isExecutable()) {
        journal_("played publisher not started: no program " + program.toStdString());
        return false;
    }
    program_ = program;
    args_ = QStringList{QStringLiteral("--room"), QString::number(roomid), QStringLiteral("--user"),
                        QString::number(userid), QStringLiteral("--index"), QString::number(index),
                        QStringLiteral("--name"), name};
    // The newline makes the address one complete line for a child that reads its input by lines.
    url_ = url.toUtf8() + '\n';
    Launch();
    // Launch leaves process_ null when the child did not start, so the pointer is tested before
    // the state.
    return process_ && process_->state() == QProcess::Running;
}

void PlayedPublisher::Launch()
{
    process_.reset(new ChildProcess);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    ChildProcess* process = process_.get();
    // Stop empties process_ before it ends the child, so a finished signal raised during that wait
    // fails this comparison and arms no relaunch.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, process](int code) {
        if (process_.get() != process)
            return;
        journal_("played publisher ended (" + std::to_string(code) + "), starting again");
        relaunch_.start();
    });
    process_->start(program_, args_);
    // Waits up to five seconds. A failure here does not arm the timer, so the relaunching ends
    // until the next Start.
    if (!process_->waitForStarted(5000)) {
        journal_("played publisher did not start");
        process_.reset();
        return;
    }
    // The address carries the secret: never on the command line.
    process_->write(url_);
    process_->closeWriteChannel();
}

void PlayedPublisher::Stop()
{
    relaunch_.stop();
    if (!process_)
        return;
    // Ownership moves to a local first. The child then gets 3 seconds to end after terminate and 3
    // more after kill, so this call can block for about 6 seconds.
    std::unique_ptr<ChildProcess> process = std::move(process_);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

bool PlayedPublisher::IsRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}
