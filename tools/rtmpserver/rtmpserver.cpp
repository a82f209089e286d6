#include "tools/rtmpserver/rtmpserver.h"

#include "tools/rtmpserver/childprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

const char* const kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

QString NginxPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    return path;
}

quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A publisher's link that goes quiet closes nothing: the server acknowledges
// every 16 KiB it takes (the publisher's sink asks for the window the server
// names), so that a publisher sees within seconds that nothing is taken; and
// it drops a publisher that sent nothing for a few seconds, so that the
// publisher's new connection, once its link is back, is not refused as a
// second publish of the same stream, nor is the old one's backlog passed on.
QByteArray Configuration(const QString& dir, quint16 port, const QString& publishCheck, quint32 ackWindow,
                         bool dropIdle)
{
    const QString check = publishCheck.isEmpty() ? QString() : QStringLiteral(" on_publish %1;").arg(publishCheck);
    const QString window = ackWindow ? QStringLiteral("    ack_window %1;\n").arg(ackWindow) : QString();
    const QString idle = dropIdle ? QStringLiteral(" idle_streams off; drop_idle_publisher 5s;") : QString();
    return QStringLiteral("daemon off;\n"
                          "master_process off;\n"
                          "worker_processes 1;\n"
                          "pid %1/nginx.pid;\n"
                          "error_log stderr crit;\n"
                          "load_module %2;\n"
                          "events { worker_connections 256; }\n"
                          "rtmp {\n"
                          // Its default, the system's log folder, is not ours
                          // to write in a user namespace.
                          "  access_log off;\n"
                          "  server {\n"
                          "    listen 127.0.0.1:%3;\n"
                          "    chunk_size 4096;\n"
                          "%4"
                          "    application live { live on; record off;%5 }\n"
                          "  }\n"
                          "}\n")
        .arg(dir, QString::fromLatin1(kModule))
        .arg(port)
        .arg(window, idle + check)
        .toUtf8();
}

} // namespace

RtmpServer::RtmpServer(QObject* parent) : QObject(parent) {}

RtmpServer::~RtmpServer()
{
    Stop();
}

bool RtmpServer::Available()
{
    return !NginxPath().isEmpty() && QFileInfo::exists(QString::fromLatin1(kModule));
}

QString RtmpServer::BaseUrl() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live/").arg(port_);
}

bool RtmpServer::IsRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool RtmpServer::Start(quint16 port, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    Stop();
    if (!Available())
        return fail(QStringLiteral("nginx or its RTMP module is not installed"));
    dir_.reset(new QTemporaryDir);
    if (!dir_->isValid())
        return fail(QStringLiteral("no temporary folder"));
    port_ = port ? port : FreePort();
    if (port_ == 0)
        return fail(QStringLiteral("no free port"));
    {
        // Someone else listening there would pass for us below.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200))
            return fail(QStringLiteral("port %1 is already in use").arg(port_));
    }
    QFile conf(dir_->filePath(QStringLiteral("nginx.conf")));
    if (!conf.open(QIODevice::WriteOnly)
        || conf.write(Configuration(dir_->path(), port_, publishCheck_, ackWindow_, dropIdlePublisher_)) < 0)
        return fail(QStringLiteral("cannot write the configuration"));
    conf.close();
    process_.reset(new ChildProcess);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(NginxPath(), {QStringLiteral("-p"), dir_->path(), QStringLiteral("-c"), conf.fileName(),
                                  QStringLiteral("-e"), QStringLiteral("stderr")});
    if (!process_->waitForStarted(5000) || !WaitForPort(5000)) {
        Stop();
        return fail(QStringLiteral("nginx did not open port %1").arg(port_));
    }
    return true;
}

void RtmpServer::Stop()
{
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(3000)) {
                process_->kill();
                process_->waitForFinished(3000);
            }
        }
        process_.reset();
    }
    dir_.reset();
}

bool RtmpServer::Restart(QString* error)
{
    const quint16 port = port_;
    Stop();
    return Start(port, error);
}

bool RtmpServer::WaitForPort(int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (process_->state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}
