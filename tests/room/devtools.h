/*
 * Targets supplies the socket path that Page::Open needs to upgrade a TCP connection; Eval then
 * sends one request and reads messages until the reply bearing its id arrives. Open must have
 * succeeded before Eval is called. The calls block the calling thread under time limits, and a
 * Page keeps received bytes it has not yet parsed in one buffer shared by the handshake and the
 * frame reader.
 */
#pragma once
// Reads a running program's web pages through the web engine's remote
// debugging port (QTWEBENGINE_REMOTE_DEBUGGING): the list of pages over HTTP,
// and script evaluation over a minimal WebSocket client (text frames only).

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

namespace devtools {

struct Target {
    QString url;
    QString socketPath; // path of webSocketDebuggerUrl
};

// One HTTP GET on the debugging port; the body, or "" on failure.
inline QByteArray HttpGet(int port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    // "Connection: close" asks the server to end the stream after its reply, which ends this loop;
    // otherwise it ends after three seconds without data.
    while (socket.waitForReadyRead(3000))
        all += socket.readAll();
    all += socket.readAll();
    const int body = all.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : all.mid(body + 4);
}

inline QList<Target> Targets(int port)
{
    QList<Target> targets;
    // A failed request or a body that is not JSON gives an empty array, so callers see it as no
    // pages and can simply poll again.
    const QJsonArray list = QJsonDocument::fromJson(HttpGet(port, "/json/list")).array();
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        if (o.value("type").toString() != QLatin1String("page"))
            continue;
        targets.append({o.value("url").toString(), QUrl(o.value("webSocketDebuggerUrl").toString()).path()});
    }
    return targets;
}

// A WebSocket connection to one page.
class Page {
public:
    bool Open(int port, const QString& path)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (!socket.waitForConnected(2000))
            return false;
        // The WebSocket handshake calls for a key of 16 random bytes, sent as base64.
        QByteArray key(16, 0);
        for (char& c : key)
            c = char(QRandomGenerator::global()->bounded(256));
        socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: " + key.toBase64() +
                     "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QElapsedTimer timer;
        timer.start();
        while (!buffer.contains("\r\n\r\n") && timer.elapsed() < 5000) {
            socket.waitForReadyRead(200);
            buffer += socket.readAll();
        }
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0 || !buffer.startsWith("HTTP/1.1 101"))
            return false;
        // Only the header is dropped: bytes behind it may already belong to the first frame.
        buffer.remove(0, end + 4);
        return true;
    }

    // Evaluates an expression in the page; its value (returned by value).
    QJsonValue Eval(const QString& expression)
    {
        const int id = ++lastId;
        QJsonObject params{{"expression", expression}, {"returnByValue", true}};
        SendText(QJsonDocument(QJsonObject{{"id", id}, {"method", "Runtime.evaluate"}, {"params", params}})
                     .toJson(QJsonDocument::Compact));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QByteArray text;
            if (!NextText(&text))
                continue;
            const QJsonObject reply = QJsonDocument::fromJson(text).object();
            // Events and late replies to an earlier Eval that timed out are read and discarded
            // here. An event has no id, which toInt() turns into 0, and ids start at 1, so it
            // cannot match.
            if (reply.value("id").toInt() == id)
                return reply.value("result").toObject().value("result").toObject().value("value");
        }
        return QJsonValue();
    }

private:
    void SendText(const QByteArray& payload)
    {
        QByteArray frame;
        // 0x81 is the final-fragment bit plus opcode 1, text.
        frame.append(char(0x81));
        const int n = payload.size();
        if (n < 126) {
            frame.append(char(0x80 | n));
        } else {
            // 126 announces a 16-bit big-endian length: n = 300 is sent as 0x01 0x2c.
            frame.append(char(0x80 | 126));
            frame.append(char((n >> 8) & 0xff));
            frame.append(char(n & 0xff));
        }
        // The protocol requires client frames to be masked: payload byte i is XORed with mask byte
        // i % 4, and the mask travels ahead of the payload.
        const quint32 mask = QRandomGenerator::global()->generate();
        char m[4];
        qToBigEndian(mask, m);
        frame.append(m, 4);
        for (int i = 0; i < n; ++i)
            frame.append(char(payload[i] ^ m[i % 4]));
        socket.write(frame);
        socket.flush();
    }

    // The next whole text message (continuation frames joined); false while
    // none has arrived within a short wait.
    bool NextText(QByteArray* out)
    {
        QByteArray message;
        for (;;) {
            if (buffer.size() < 2 && !Fill())
                return false;
            const quint8 b0 = quint8(buffer[0]);
            quint64 length = quint8(buffer[1]) & 0x7f;
            int header = 2;
            if (length == 126) {
                if (buffer.size() < 4 && !Fill())
                    return false;
                length = qFromBigEndian<quint16>(buffer.constData() + 2);
                header = 4;
            } else if (length == 127) {
                if (buffer.size() < 10 && !Fill())
                    return false;
                length = qFromBigEndian<quint64>(buffer.constData() + 2);
                header = 10;
            }
            // The frame stays in the buffer until it is complete, so after a false return the next
            // call parses it again from its first byte. With a length of 300 and a header of 4,
            // that takes 304 bytes.
            while (quint64(buffer.size()) < header + length) {
                if (!Fill())
                    return false;
            }
            message += buffer.mid(header, int(length));
            buffer.remove(0, header + int(length));
            if (b0 & 0x80) {
                *out = message;
                // Opcode 1 is an unfragmented text and 0 the last continuation; a control frame
                // such as a ping is consumed but reported as false, and Eval keeps waiting.
                return (b0 & 0x0f) == 1 || (b0 & 0x0f) == 0;
            }
        }
    }

    bool Fill()
    {
        if (!socket.waitForReadyRead(500))
            return false;
        buffer += socket.readAll();
        return true;
    }

    QTcpSocket socket;
    QByteArray buffer;
    int lastId = 0;
};

} // namespace devtools
