/*
 * Spreads transfers over turns of the event loop instead of finishing them in one call. SetTrickle
 * only stores a response; StartTrickle plays one with a timer owned by its socket. StartStream
 * refills the socket's write queue each time bytesWritten reports progress. PaceBodies starts one
 * shared timer whose ticks read a piece per connection and pass it to TakeRequests, except while
 * bodies are held.
 */
#include "tools/testwebserver/testwebserver.h"

// Answers and reads at a pace: long streams written as the peer drains them,
// answers that trickle in pieces, request bodies read slowly.

#include <QTcpSocket>
#include <QTimer>

#include <memory>

void TestWebServer::SetTrickle(const QByteArray& path, const QByteArray& bytes, int pieceBytes, int everyMs)
{
    WebResponse r;
    r.mode = WebResponse::Mode::Trickle;
    r.contentType = "application/octet-stream";
    r.body = bytes;
    // At least 1, since a piece of 0 would never advance the count that ends the trickle.
    r.trickleBytes = qMax(1, pieceBytes);
    r.trickleMs = qMax(1, everyMs);
    SetResponse(path, r);
}

void TestWebServer::StartTrickle(QTcpSocket* socket, const WebResponse& response)
{
    // A child of the socket, so a connection that goes away takes its timer along.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    const QByteArray body = response.body;
    const int piece = response.trickleBytes;
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body, piece]() {
        socket->write(body.mid(*sent, piece));
        *sent += piece;
        // A 10-byte body in pieces of 4 goes out as 4, 4 and 2; the count is then 12 and the third
        // tick closes. An empty body closes on the first tick.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(response.trickleMs);
}

void TestWebServer::PaceBodies(int pieceBytes, int everyMs, bool held)
{
    pacePiece_ = qMax(1, pieceBytes);
    bodiesHeld_ = held;
    // Created and connected once; a later call only changes the piece, the hold and the interval.
    if (!paceTimer_) {
        paceTimer_ = new QTimer(this);
        connect(paceTimer_, &QTimer::timeout, this, &TestWebServer::ReadPacedBodies);
    }
    paceTimer_->start(qMax(1, everyMs));
}

void TestWebServer::ReleaseBodies()
{
    bodiesHeld_ = false;
}

void TestWebServer::ReadPacedBodies()
{
    if (bodiesHeld_)
        return;
    // keys() is a copy, so TakeRequests may change buffers_ during the pass; the contains() check
    // skips sockets removed meanwhile.
    for (QTcpSocket* socket : buffers_.keys()) {
        if (!buffers_.contains(socket) || !buffers_.value(socket).contains("\r\n\r\n"))
            continue;
        const QByteArray piece = socket->read(pacePiece_);
        if (piece.isEmpty())
            continue;
        buffers_[socket] += piece;
        TakeRequests(socket);
    }
}

void TestWebServer::StartStream(QTcpSocket* socket, const QByteArray& path, const WebResponse& response)
{
    // A little is kept queued at a time, so the whole answer is never in
    // memory and what was sent is what the peer read before it closed.
    constexpr qint64 kQueued = 256 * 1024;
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk += response.body;
    const QByteArray tail = response.streamTail;
    // Filler bytes only: a streamLength of 1000 with a head of 10 and a tail of 20 leaves 970.
    auto left = std::make_shared<qint64>(response.streamLength - response.streamHead.size() - tail.size());
    auto feed = [socket, chunk, left, tail]() {
        while (*left > 0 && socket->bytesToWrite() < kQueued && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = qMin<qint64>(*left, chunk.size());
            socket->write(chunk.constData(), n);
            *left -= n;
        }
        // The -1 keeps later bytesWritten signals from sending the tail again.
        if (*left == 0) {
            *left = -1;
            socket->write(tail);
            socket->disconnectFromHost();
        }
    };
    // Connected before the first write, so that the head is counted too.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, path, feed](qint64 written) {
        streamed_[path] += written;
        feed();
    });
    socket->write(response.streamHead);
    feed();
}
