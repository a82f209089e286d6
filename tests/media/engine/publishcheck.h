#pragma once
// nginx's publish check (its on_publish) on loopback: answers every publish
// `delayMs` after the request came, taking it unless `refuse`, or unless
// `onlySecret` is set and the publish's address carries another secret.
// Keeps each request's text and when it came.

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

class PublishCheck : public QObject {
public:
    int delayMs = 0;
    bool refuse = false;
    QByteArray onlySecret;
    struct Request {
        qint64 atMs; // since Start
        QByteArray text;
    };
    std::vector<Request> requests;

    bool Start()
    {
        since_.start();
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/publish").arg(server_.serverPort()); }
    // The requests whose text holds `field` ("hwSecret=s"), or lack it.
    std::vector<Request> With(const QByteArray& field, bool holding = true) const
    {
        std::vector<Request> out;
        for (const Request& r : requests)
            if (r.text.contains(field) == holding)
                out.push_back(r);
        return out;
    }

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& request = request_[socket];
        request += socket->readAll();
        const int end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        int length = 0;
        for (const QByteArray& line : request.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        if (request.size() < end + 4 + length)
            return;
        const QByteArray text = request;
        request_.remove(socket);
        requests.push_back({since_.elapsed(), text});
        const bool no = refuse || (!onlySecret.isEmpty() && !text.contains("hwSecret=" + onlySecret));
        QTimer::singleShot(delayMs, socket, [socket, no] {
            socket->write(no ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno"
                             : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> request_;
    QElapsedTimer since_;
};
