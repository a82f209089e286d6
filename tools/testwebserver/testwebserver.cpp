/*
 * Accepts loopback connections, collects the incoming bytes per socket, cuts them into HTTP
 * requests and replies from a handler or a table keyed by path. Data runs from incomingConnection
 * through OnReadyRead and TakeRequests, which records the request, to Answer, which picks a
 * response, and Send, which writes it in the way its mode asks. The entry in buffers_ doubles as
 * the sign that a connection is still alive. Responses are looked up when a request is complete,
 * so a script has to be set before then. A separate part drives openssl to make the certificates
 * for the TLS variant.
 */
#include "tools/testwebserver/testwebserver.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty result, so HasHeader is the way to tell them apart.
QByteArray FindHeader(const WebHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// The value of `key="..."` inside a header value such as Content-Disposition.
QByteArray QuotedParam(const QByteArray& value, const QByteArray& key)
{
    const QByteArray marker = key + "=\"";
    int at = 0;
    while ((at = value.indexOf(marker, at)) >= 0) {
        // Skip "filename=" when "name=" is asked for.
        if (at == 0 || value[at - 1] == ' ' || value[at - 1] == ';') {
            // For key "name" in `form-data; filename="x.png"; name="f"`, the first hit is at 15,
            // inside "filename", and is passed over because an 'e' precedes it; the hit at 29
            // follows a space and yields "f". A value without its closing quote gives an empty
            // result.
            const int start = at + marker.size();
            const int end = value.indexOf('"', start);
            return end < 0 ? QByteArray() : value.mid(start, end - start);
        }
        at += marker.size();
    }
    return QByteArray();
}

WebHeaders ParseHeaderLines(const QList<QByteArray>& lines)
{
    WebHeaders headers;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

// Blocks until openssl ends, for at most 60 seconds. File names in `args` are relative to `dir`,
// as that is the working directory. Merged channels put openssl's stderr text into the error
// message; a program that cannot be started takes the same failure path.
bool RunOpenssl(const QString& dir, const QStringList& args, QString* error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

} // namespace

QByteArray WebRequest::Header(const QByteArray& name) const
{
    return FindHeader(headers, name);
}

bool WebRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray WebPart::Header(const QByteArray& name) const
{
    return FindHeader(headers, name);
}

TestWebServer::TestWebServer(QObject* parent)
    : QTcpServer(parent)
{
}

TestWebServer::~TestWebServer()
{
    close();
}

bool TestWebServer::Listen()
{
    tls_ = false;
    return listen(QHostAddress::LocalHost, 0);
}

bool TestWebServer::ListenTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // Set before listening, because incomingConnection reads all three for every new connection.
    tls_ = true;
    certificate_ = certificate;
    key_ = key;
    return listen(QHostAddress::LocalHost, 0);
}

// The port is known only while the server listens, so call this after Listen or ListenTls has
// succeeded.
QString TestWebServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(serverPort());
}

// Replaces an earlier answer for the same path. The key is compared exactly with WebRequest::path,
// so it must not contain a query.
void TestWebServer::SetResponse(const QByteArray& path, const WebResponse& response)
{
    responses_.insert(path, response);
}

void TestWebServer::SetJson(const QByteArray& path, const QByteArray& json, int status)
{
    WebResponse r;
    r.status = status;
    r.contentType = "application/json;charset=UTF-8";
    r.body = json;
    SetResponse(path, r);
}

void TestWebServer::SetFile(const QByteArray& path, const QByteArray& bytes, const QByteArray& contentType)
{
    WebResponse r;
    r.contentType = contentType;
    r.body = bytes;
    SetResponse(path, r);
}

void TestWebServer::SetStatus(const QByteArray& path, int status, const QByteArray& body)
{
    WebResponse r;
    r.status = status;
    r.contentType = "text/plain";
    r.body = body;
    SetResponse(path, r);
}

void TestWebServer::SetRedirect(const QByteArray& path, const QByteArray& location, int status)
{
    WebResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    r.body = "moved";
    SetResponse(path, r);
}

void TestWebServer::SetStall(const QByteArray& path)
{
    WebResponse r;
    r.mode = WebResponse::Mode::Stall;
    SetResponse(path, r);
}

// With a 10-byte `part` and a declaredLength of 100, the peer gets 10 bytes and then sees the
// connection close with 90 still owed.
void TestWebServer::SetCutOff(const QByteArray& path, const QByteArray& part, qint64 declaredLength)
{
    WebResponse r;
    r.mode = WebResponse::Mode::CutOff;
    r.contentType = "image/png";
    r.body = part;
    r.declaredLength = declaredLength;
    SetResponse(path, r);
}

void TestWebServer::SetStream(const QByteArray& path, const QByteArray& pattern, qint64 length, bool declareLength,
                              const QByteArray& head, const QByteArray& tail)
{
    WebResponse r;
    r.mode = WebResponse::Mode::Stream;
    r.contentType = "application/json";
    // The pattern must not be empty: its size is the divisor in the rounding below.
    r.body = pattern.isEmpty() ? QByteArray(" ") : pattern;
    r.streamHead = head;
    r.streamTail = tail;
    // Whole patterns only, so that a head and a tail can make it one document.
    const qint64 middle = qMax<qint64>(0, length - head.size() - tail.size()) / r.body.size() * r.body.size();
    // For length 100, a head of 10, a tail of 5 and a pattern of 4 bytes, 85 bytes are left for
    // the middle, rounded down to 84, so 99 are sent. When head and tail alone exceed `length`,
    // the middle is 0 and both are still sent whole.
    r.streamLength = head.size() + middle + tail.size();
    r.declaredLength = declareLength ? r.streamLength : -1;
    SetResponse(path, r);
}

void TestWebServer::SetHandler(Handler handler)
{
    handler_ = std::move(handler);
}

// Forgets scripts, records and pacing, but keeps listening and leaves open connections alone. Held
// answers are discarded without being sent, so their peers go on waiting.
void TestWebServer::Clear()
{
    responses_.clear();
    handler_ = nullptr;
    requests_.clear();
    held_.clear();
    pacePiece_ = 0;
    bodiesHeld_ = false;
    if (paceTimer_)
        paceTimer_->stop();
}

int TestWebServer::CountFor(const QByteArray& path) const
{
    int n = 0;
    for (const WebRequest& r : requests_)
        n += r.path == path ? 1 : 0;
    return n;
}

// Searches from the newest request back. With no match the result is a default WebRequest,
// recognisable by its empty method.
WebRequest TestWebServer::LastFor(const QByteArray& path) const
{
    for (int i = requests_.size() - 1; i >= 0; --i) {
        if (requests_[i].path == path)
            return requests_[i];
    }
    return WebRequest();
}

void TestWebServer::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(handle)) {
            delete ssl;
            return;
        }
        // Certificate and key have to be in place before startServerEncryption begins the
        // handshake. VerifyNone means that the client is not asked to prove itself with a
        // certificate.
        ssl->setLocalCertificate(certificate_);
        ssl->setPrivateKey(key_);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    if (pacePiece_ > 0)
        socket->setReadBufferSize(pacePiece_); // what is not read stays in the kernel
    // TakeRequests checks for this entry to learn whether the socket was disconnected while it was
    // being answered. The disconnected handler therefore removes it at once, but deletes the
    // socket later, since the signal can arrive while Send is still using the pointer.
    buffers_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        buffers_.remove(socket);
        socket->deleteLater();
    });
}

void TestWebServer::OnReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    // A paced body is read by ReadPacedBodies alone.
    if (pacePiece_ > 0 && buffer.contains("\r\n\r\n"))
        return;
    buffer += socket->readAll();
    TakeRequests(socket);
}

// Takes every complete request out of the buffer, so several that arrived together are handled in
// order. An incomplete one stays untouched and is parsed again when more bytes come. With "POST /a
// HTTP/1.1" and "Content-Length: 5" the header end is at 35, so 35 + 4 + 5 = 44 bytes are needed
// before the request is taken.
void TestWebServer::TakeRequests(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        for (QByteArray& line : lines)
            line = line.trimmed();
        // value() yields an empty array for a missing element, so a malformed request line gives
        // empty fields instead of an out-of-range access.
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        WebRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const int query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        request.headers = ParseHeaderLines(lines.mid(1));
        // A missing or unreadable Content-Length converts to 0, and the request is taken as having
        // no body.
        const qint64 length = request.Header("Content-Length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return; // the body is still coming
        request.body = buffer.mid(headerEnd + 4, static_cast<int>(length));
        // The request leaves the buffer and enters requests_ before Answer runs, so a handler that
        // calls CountFor or LastFor already sees the current request.
        buffer.remove(0, headerEnd + 4 + static_cast<int>(length));
        requests_.append(request);
        Answer(socket, request);
        // Emitted after Answer, so a slot finds a Held answer already counted by HeldCount.
        emit requestReceived(request.path);
        // Closing the socket in Answer can emit disconnected right away, which removes the entry
        // that `buffer` refers to; the loop must not touch it again.
        if (!buffers_.contains(socket))
            return;
    }
}

void TestWebServer::Answer(QTcpSocket* socket, const WebRequest& request)
{
    WebResponse response;
    if (!(handler_ && handler_(request, &response))) {
        auto it = responses_.constFind(request.path);
        if (it != responses_.constEnd()) {
            // A copy, so changing the mode below does not alter the scripted table entry.
            response = it.value();
        } else {
            response.status = 404;
            response.contentType = "text/plain";
            response.body = "not found";
        }
    }
    // The socket stays open with nothing written, so the peer waits until it gives up or closes.
    if (response.mode == WebResponse::Mode::Stall)
        return;
    if (response.mode == WebResponse::Mode::Held) {
        // Send has no case for Held; as Normal, the answer gets its full length and the close when
        // it is released.
        response.mode = WebResponse::Mode::Normal;
        held_.append({socket, request, response});
        return;
    }
    Send(socket, request, response);
}

void TestWebServer::ReleaseHeld()
{
    // The list is moved out first, so answers that become held during the loop wait for the next
    // release. The QPointer is null for a socket deleted in the meantime, and that answer is
    // skipped.
    const QList<HeldAnswer> answers = std::move(held_);
    held_.clear();
    for (const HeldAnswer& answer : answers) {
        if (answer.socket)
            Send(answer.socket, answer.request, answer.response);
    }
}

void TestWebServer::Send(QTcpSocket* socket, const WebRequest& request, const WebResponse& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + ReasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool whole = response.mode == WebResponse::Mode::Normal || response.mode == WebResponse::Mode::Trickle;
    // Normal and Trickle declare the real body size; the other modes send the scripted number,
    // which may differ from what is written. Since Content-Length is produced here, a script
    // should not also put it in `headers`.
    const qint64 declared = whole ? response.body.size() : response.declaredLength;
    if (declared >= 0 || response.mode != WebResponse::Mode::Stream)
        out += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.mode == WebResponse::Mode::Stream) {
        socket->write(out);
        StartStream(socket, request.path, response);
        return;
    }
    if (response.mode == WebResponse::Mode::Trickle) {
        socket->write(out);
        StartTrickle(socket, response);
        return;
    }
    // A HEAD reply still declares the length of the body it leaves out.
    if (request.method != "HEAD")
        out += response.body;
    socket->write(out);
    // StallBody keeps the connection open, so the peer goes on waiting for the rest of the
    // declared length.
    if (response.mode != WebResponse::Mode::StallBody)
        socket->disconnectFromHost(); // sends what is queued, then closes
}

QByteArray TestWebServer::ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Returns the parts found up to the first malformed one, and an empty list when Content-Type has
// no boundary. The boundary is the whole rest of the header value, with surrounding quotes
// removed.
QList<WebPart> TestWebServer::ParseMultipart(const WebRequest& request)
{
    QList<WebPart> parts;
    const QByteArray type = request.Header("Content-Type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return parts;
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    int pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--")
            break; // closing delimiter
        pos += 2; // CRLF after the delimiter
        const int headerEnd = request.body.indexOf("\r\n\r\n", pos);
        // The CRLF before a delimiter belongs to the delimiter, so searching for both together
        // keeps it out of the part's body. In "--B\r\nX: 1\r\n\r\nhi\r\n--B--", headerEnd is 9 and
        // next is 15, which leaves 15 - 9 - 4 = 2 bytes, "hi". A header end beyond `next` would
        // belong to a later part.
        const int next = request.body.indexOf("\r\n" + delimiter, pos);
        if (headerEnd < 0 || next < 0 || headerEnd > next)
            break;
        WebPart part;
        part.headers = ParseHeaderLines(request.body.mid(pos, headerEnd - pos).split('\n'));
        part.body = request.body.mid(headerEnd + 4, next - headerEnd - 4);
        const QByteArray disposition = part.Header("Content-Disposition");
        part.name = QuotedParam(disposition, "name");
        part.fileName = QuotedParam(disposition, "filename");
        parts.append(part);
        // Steps over the CRLF, so `pos` is on the delimiter again, as the top of the loop expects.
        pos = next + 2;
    }
    return parts;
}

bool TestWebServer::MakeCertificates(const QString& dir, TestCertificates* out, QString* error)
{
    QDir().mkpath(dir);
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write server.ext");
        return false;
    }
    // Clients match the address they connect to against subjectAltName, so the IP entry is needed
    // for URLs made by BaseUrl.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "basicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before the openssl process reads it.
    ext.close();
    // The order matters: the last step signs server.csr from the second with the CA key and
    // certificate from the first. "-nodes" leaves the keys unencrypted, so openssl asks for no
    // passphrase and QSslKey can load the server key without one.
    const QStringList steps[] = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=Ostra Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList& args : steps) {
        if (!RunOpenssl(dir, args, error))
            return false;
    }
    // An unreadable file gives empty bytes, which load as a null certificate or key and are caught
    // by the check below.
    auto read = [&dir](const char* name) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    out->ca = QSslCertificate(read("ca.pem"), QSsl::Pem);
    out->server = QSslCertificate(read("server.pem"), QSsl::Pem);
    out->serverKey = QSslKey(read("server.key"), QSsl::Rsa, QSsl::Pem);
    if (out->ca.isNull() || out->server.isNull() || out->serverKey.isNull()) {
        *error = QStringLiteral("generated certificate or key did not load");
        return false;
    }
    return true;
}
