#include "media/engine/serverprobe.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

void ProbeServer(QObject* context, const std::string& url, std::function<void(bool)> done, int timeoutMs)
{
    auto* socket = new QTcpSocket(context);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Each outcome answers once and frees the socket later, outside its own signal.
    auto answered = std::make_shared<bool>(false);
    auto finish = [context, socket, timer, answered, done = std::move(done)](bool reachable) {
        if (*answered)
            return;
        *answered = true;
        timer->stop();
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
        // Queued even when the answer came inside connectToHost (a bad host).
        QMetaObject::invokeMethod(context, [done, reachable] { done(reachable); }, Qt::QueuedConnection);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [finish] { finish(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    // A host name is looked up first, with a time of its own; the connect
    // gets its whole time once the address is known.
    QObject::connect(socket, &QAbstractSocket::hostFound, timer, [timer, timeoutMs] { timer->start(timeoutMs); });
    const QUrl parsed(QString::fromStdString(url));
    timer->start(timeoutMs);
    socket->connectToHost(parsed.host(), quint16(parsed.port(1935)));
}

std::string ServerOf(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    return parsed.host().toStdString() + ":" + std::to_string(parsed.port(1935));
}
