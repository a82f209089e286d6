#pragma once
// TestWebServer: a scriptable web server on 127.0.0.1 for tests. A test sets
// the answer of each path (JSON fixture, picture, error status, redirect, an
// empty or bad body, a stalled, cut-off or trickling reply) and reads back every request
// with its method, headers and body. Plain http, or https with a certificate
// made at test time by MakeCertificates. Runs on the thread that created it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;
class QTimer;

using WebHeaders = QList<QPair<QByteArray, QByteArray>>;

struct WebRequest {
    QByteArray method;
    QByteArray target; // as sent, with the query
    QByteArray path;   // without the query
    WebHeaders headers;
    QByteArray body;

    // Value of a header, name compared without case; empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// One part of a multipart/form-data body.
struct WebPart {
    WebHeaders headers;
    QByteArray name;     // from Content-Disposition
    QByteArray fileName; // from Content-Disposition, empty for plain fields
    QByteArray body;
    QByteArray Header(const QByteArray& name) const;
};

struct WebResponse {
    enum class Mode {
        Normal,      // status line, headers, body, then close
        Stall,       // read the request and never answer
        StallBody,   // headers and part of the body, then nothing more
        CutOff,      // headers promising declaredLength, part of the body, then close
        // streamHead, `body` repeated, streamTail: streamLength bytes in all,
        // written as the peer drains them, then close; Content-Length is
        // declaredLength, left out when negative (the body ends with the
        // connection).
        Stream,
        Held,        // answered normally, but only when ReleaseHeld is called
        // `body` sent trickleBytes at a time, one piece every trickleMs,
        // with its whole length declared, then close.
        Trickle,
    };
    int status = 200;
    QByteArray contentType;
    WebHeaders headers;
    QByteArray body;
    Mode mode = Mode::Normal;
    qint64 declaredLength = -1; // CutOff / StallBody / Stream: the Content-Length sent
    qint64 streamLength = 0;    // Stream: body bytes to send
    QByteArray streamHead, streamTail; // Stream: what comes before and after the pattern
    int trickleBytes = 0, trickleMs = 0; // Trickle: the size of a piece and the time between two
};

// Certificates made with the openssl command: a test CA and a server
// certificate it signed for 127.0.0.1 and localhost.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
};

class TestWebServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<bool(const WebRequest&, WebResponse*)>;

    explicit TestWebServer(QObject* parent = nullptr);
    ~TestWebServer() override;

    // Listens on a free port of 127.0.0.1.
    bool Listen();
    bool ListenTls(const QSslCertificate& certificate, const QSslKey& key);
    QString BaseUrl() const; // "http://127.0.0.1:PORT" or "https://..."
    QString Url(const QString& path) const { return BaseUrl() + path; }

    void SetResponse(const QByteArray& path, const WebResponse& response);
    void SetJson(const QByteArray& path, const QByteArray& json, int status = 200);
    void SetFile(const QByteArray& path, const QByteArray& bytes,
                 const QByteArray& contentType = "application/octet-stream");
    void SetStatus(const QByteArray& path, int status, const QByteArray& body = QByteArray());
    void SetRedirect(const QByteArray& path, const QByteArray& location, int status = 302);
    void SetStall(const QByteArray& path);
    void SetCutOff(const QByteArray& path, const QByteArray& part, qint64 declaredLength);
    // A long answer of about `length` bytes: `head`, `pattern` repeated, `tail`.
    void SetStream(const QByteArray& path, const QByteArray& pattern, qint64 length, bool declareLength,
                   const QByteArray& head = QByteArray(), const QByteArray& tail = QByteArray());
    // `bytes` sent a piece of `pieceBytes` every `everyMs` ms.
    void SetTrickle(const QByteArray& path, const QByteArray& bytes, int pieceBytes, int everyMs);
    // Request bodies of connections made from now on are read a piece of
    // `pieceBytes` every `everyMs` ms, a slow reader: the rest waits in the
    // peer's and the kernel's buffers. Held: nothing past a request's headers
    // is read until ReleaseBodies.
    void PaceBodies(int pieceBytes, int everyMs, bool held = false);
    void ReleaseBodies();
    // Bytes of Stream answers (headers included) that the socket took from us, by path.
    qint64 StreamedBytes(const QByteArray& path) const { return streamed_.value(path); }
    // Sends the answers held so far (Mode::Held), in the order they were asked for.
    void ReleaseHeld();
    int HeldCount() const { return held_.size(); }
    // Consulted before the path table; true when it filled the response.
    void SetHandler(Handler handler);
    void Clear();

    QList<WebRequest> Requests() const { return requests_; }
    int CountFor(const QByteArray& path) const;
    WebRequest LastFor(const QByteArray& path) const;
    void ClearRequests() { requests_.clear(); }

    static QList<WebPart> ParseMultipart(const WebRequest& request);
    // Runs openssl in `dir`; false with a reason when it cannot.
    static bool MakeCertificates(const QString& dir, TestCertificates* out, QString* error);

signals:
    void requestReceived(const QByteArray& path);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void OnReadyRead(QTcpSocket* socket);
    void TakeRequests(QTcpSocket* socket);
    void ReadPacedBodies();
    void StartTrickle(QTcpSocket* socket, const WebResponse& response);
    void Answer(QTcpSocket* socket, const WebRequest& request);
    void Send(QTcpSocket* socket, const WebRequest& request, const WebResponse& response);
    static QByteArray ReasonPhrase(int status);

    bool tls_ = false;
    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QByteArray, WebResponse> responses_;
    Handler handler_;
    QList<WebRequest> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QByteArray, qint64> streamed_;
    void StartStream(QTcpSocket* socket, const QByteArray& path, const WebResponse& response);
    struct HeldAnswer {
        QPointer<QTcpSocket> socket;
        WebRequest request;
        WebResponse response;
    };
    QList<HeldAnswer> held_;
    int pacePiece_ = 0; // PaceBodies; 0: bodies read as they come
    bool bodiesHeld_ = false;
    QTimer* paceTimer_ = nullptr;
};
