#include "core/httpmanager.h"

#include "core/boundedread.h"
#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

const char* const HttpManager::kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
const char* const HttpManager::kShortAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

namespace {

const char* const kTooLargeProperty = "ostraTooLarge";
const char* const kTimedOutProperty = "ostraTimedOut";
std::atomic<int> g_timeLimitMs { HttpManager::kTimeLimitMs };
std::atomic<qint64> g_paceFloor { HttpManager::kPaceFloorBytesPerSecond };
std::atomic<int> g_paceWindowMs { HttpManager::kPaceWindowMs };
// The slowest uplink still counted as moving (32 kbit/s).
constexpr qint64 kDrainFloorBytesPerSecond = 4 * 1024;
// What may still wait to go out once a body is all handed over: the HTTP
// layer keeps at most 32 KB queued in its socket, and a system's send buffer
// holds some tens of KB more. A larger body is handed over only as that
// drains, which counts as moving by itself.
constexpr qint64 kSocketHoldBytes = 128 * 1024;

// Total bounds by kind, in the order of TransferKind.
constexpr int kTotalBoundDefaultMs[] = {
    2 * 60 * 1000,  // answers: the largest lists at a slow link's pace
    60 * 1000,      // pictures: one at a time for every picture of the program
    5 * 60 * 1000,  // uploads: a picture of some MB over a slow uplink
    10 * 60 * 1000, // downloads: none, they are held to a pace floor instead
};
std::atomic<int> g_totalBoundMs[] = {{kTotalBoundDefaultMs[0]}, {kTotalBoundDefaultMs[1]},
                                     {kTotalBoundDefaultMs[2]}, {kTotalBoundDefaultMs[3]}};

void AbortTooLarge(QNetworkReply* reply, qint64 arrived, qint64 declared, qint64 limit)
{
    if (reply->property(kTooLargeProperty).toBool() || reply->isFinished())
        return;
    reply->setProperty(kTooLargeProperty, true);
    CLogger::GetInstance()->Log(LogLevel::Error,
                                "answer refused, larger than %lld bytes (arrived %lld, declared %lld). url=%s",
                                static_cast<long long>(limit), static_cast<long long>(arrived),
                                static_cast<long long>(declared),
                                HttpManager::LogSafeUrl(reply->url()).toUtf8().constData());
    reply->abort();
}

bool g_tlsReported = false;

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

void ReportTlsOnce(const QSslConfiguration& conf)
{
    if (g_tlsReported)
        return;
    g_tlsReported = true;
    CLogger* log = CLogger::GetInstance();
    log->Log(LogLevel::Info, "Qt SSL support: %s", QSslSocket::supportsSsl() ? "true" : "false");
    log->Log(LogLevel::Info, "Qt build SSL version: %s",
             Utf8(QSslSocket::sslLibraryBuildVersionString()).constData());
    log->Log(LogLevel::Info, "Qt runtime SSL version: %s",
             Utf8(QSslSocket::sslLibraryVersionString()).constData());
    log->Log(LogLevel::Info, "Qt default SSL protocol enum: %d", static_cast<int>(conf.protocol()));
}

// Checks the declared length when the headers arrive and the size at every
// step of the transfer against the limit of the moment.
template <class GetLimit>
void WatchSize(QNetworkReply* reply, GetLimit limit)
{
    auto check = [reply, limit](qint64 received, qint64 total) {
        if (qMax(received, total) > limit())
            AbortTooLarge(reply, received, total, limit());
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check]() {
        check(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check);
}

void GiveUp(QNetworkReply* reply, const QString& why)
{
    if (reply->isFinished())
        return;
    reply->setProperty(kTimedOutProperty, true);
    CLogger::GetInstance()->Log(LogLevel::Error, "web call given up, %s. url=%s", why.toUtf8().constData(),
                                HttpManager::LogSafeUrl(reply->url()).toUtf8().constData());
    reply->abort();
}

// Gives a download up once what arrived in a window of `windowMs` is under
// `floor` bytes a second on average: a link that still brings a byte now and
// then, too little to ever finish, frees its caller; a slow one that moves
// runs to its end.
void WatchPace(QNetworkReply* reply, qint64 floor, int windowMs)
{
    auto* look = new QTimer(reply);
    auto arrived = std::make_shared<qint64>(0);
    auto before = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::downloadProgress, look,
                     [arrived](qint64 received, qint64) { *arrived = received; });
    QObject::connect(look, &QTimer::timeout, reply, [reply, arrived, before, floor, windowMs]() {
        if ((*arrived - *before) * 1000 < floor * windowMs)
            GiveUp(reply, QStringLiteral("under %1 bytes/s for %2 ms").arg(floor).arg(windowMs));
        *before = *arrived;
    });
    QObject::connect(reply, &QNetworkReply::finished, look, &QTimer::stop);
    look->start(windowMs);
}

// Gives a reply up once nothing has moved through it, either way, for
// `limit` ms: a download counts its bytes, an upload the body it handed to
// the socket. Once the whole body is handed over nothing more is signalled
// while the socket's and the system's buffers drain onto the wire, which on
// a slow uplink takes long: what those buffers can hold, at a floor rate,
// counts as moving before the limit runs again. Whatever moves, the reply is
// given up after the total bound of its kind, a download once its pace stays
// under the floor.
void WatchTime(QNetworkReply* reply, int limit, TransferKind kind)
{
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(limit);
    auto moved = [timer, limit]() { timer->start(limit); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, moved);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, moved);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [timer, limit](qint64 sent, qint64 total) {
        const qint64 waiting = total > 0 && sent >= total ? qMin(total, kSocketHoldBytes) : 0;
        timer->start(static_cast<int>(limit + waiting * 1000 / kDrainFloorBytesPerSecond));
    });
    QObject::connect(timer, &QTimer::timeout, reply, [reply, limit]() {
        GiveUp(reply, QStringLiteral("nothing moved for %1 ms").arg(limit));
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
    if (kind == TransferKind::Download) {
        WatchPace(reply, g_paceFloor.load(), g_paceWindowMs.load());
        return;
    }
    const int totalMs = HttpManager::TotalBoundMs(kind);
    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, reply, [reply, totalMs]() {
        GiveUp(reply, QStringLiteral("not done in %1 ms").arg(totalMs));
    });
    QObject::connect(reply, &QNetworkReply::finished, whole, &QTimer::stop);
    whole->start(totalMs);
}

} // namespace

HttpManager::HttpManager(QObject* parent)
    : QObject(parent)
    , manager_(new QNetworkAccessManager(this))
{
    connect(manager_, &QNetworkAccessManager::finished, this, &HttpManager::onRequestFinished);

    // Every HTTPS request of the program checks the server's chain and host name.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::SecureProtocols);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QSslConfiguration::setDefaultConfiguration(conf);
    ReportTlsOnce(conf);

    manager_->setProxy(QNetworkProxy::NoProxy);
}

QString HttpManager::LogSafeUrl(const QUrl& url)
{
    QUrl safe = url.adjusted(QUrl::RemoveUserInfo);
    if (safe.hasQuery()) {
        QUrlQuery query(safe);
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        static const char* const secretWords[] = {"pwd", "pass", "uuid", "token", "secret", "sign", "key"};
        for (auto& item : items) {
            QString key = item.first.toLower();
            for (const char* word : secretWords) {
                if (key.contains(QLatin1String(word))) {
                    item.second = QStringLiteral("***");
                    break;
                }
            }
        }
        query.setQueryItems(items);
        safe.setQuery(query);
    }
    return safe.toString();
}

void HttpManager::Limit(QNetworkReply* reply, qint64 limit, TransferKind kind)
{
    WatchSize(reply, [limit]() { return limit; });
    WatchTime(reply, g_timeLimitMs.load(), kind);
}

void HttpManager::Limit(QNetworkReply* reply, const qint64* limit, TransferKind kind)
{
    WatchSize(reply, [limit]() { return *limit; });
    WatchTime(reply, g_timeLimitMs.load(), kind);
}

void HttpManager::LimitPicture(QNetworkReply* reply, int limitMs)
{
    WatchSize(reply, []() { return AnswerLimit::kPicture; });
    WatchTime(reply, limitMs > 0 ? limitMs : g_timeLimitMs.load(), TransferKind::Picture);
}

void HttpManager::TakePicture(QNetworkReply* reply, QObject* context, std::function<void(const QByteArray&)> done,
                              int limitMs)
{
    auto* read = new BoundedRead(reply, []() { return AnswerLimit::kPicture; });
    LimitPicture(reply, limitMs);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, read, done]() {
        read->Drain();
        const bool ok = reply->error() == QNetworkReply::NoError && !TooLarge(reply) && !TimedOut(reply);
        done(ok ? read->Bytes() : QByteArray());
    });
}

void HttpManager::RefuseTooLarge(QNetworkReply* reply, qint64 arrived, qint64 limit)
{
    AbortTooLarge(reply, arrived, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), limit);
}

QString HttpManager::FailureText(const QNetworkReply* reply)
{
    if (TimedOut(reply))
        return QStringLiteral("no answer in time");
    if (TooLarge(reply))
        return QStringLiteral("answer too large");
    return reply->errorString();
}

bool HttpManager::TooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

bool HttpManager::TimedOut(const QNetworkReply* reply)
{
    return reply->property(kTimedOutProperty).toBool();
}

void HttpManager::SetTimeLimitMs(int ms)
{
    g_timeLimitMs = ms > 0 ? ms : kTimeLimitMs;
}

int HttpManager::TimeLimitMs()
{
    return g_timeLimitMs.load();
}

void HttpManager::SetTotalBoundMs(TransferKind kind, int ms)
{
    const int i = static_cast<int>(kind);
    g_totalBoundMs[i] = ms > 0 ? ms : kTotalBoundDefaultMs[i];
}

int HttpManager::TotalBoundMs(TransferKind kind)
{
    return g_totalBoundMs[static_cast<int>(kind)].load();
}

void HttpManager::SetPaceFloor(qint64 bytesPerSecond, int windowMs)
{
    g_paceFloor = bytesPerSecond > 0 ? bytesPerSecond : kPaceFloorBytesPerSecond;
    g_paceWindowMs = windowMs > 0 ? windowMs : kPaceWindowMs;
}

QNetworkRequest HttpManager::MakeRequest(const QString& url, const char* agent) const
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", agent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QByteArray HttpManager::EncodeForm(const QMap<QString, QVariant>& params)
{
    QByteArray body;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it != params.cbegin())
            body += '&';
        body += QUrl::toPercentEncoding(it.key());
        body += '=';
        body += QUrl::toPercentEncoding(it.value().toString());
    }
    return body;
}

QByteArray HttpManager::UploadContentType(const QString& filePath)
{
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    return "application/octet-stream";
}

void HttpManager::get(const QString& url)
{
    TakeAnswer(manager_->get(MakeRequest(url, kBrowserAgent)), TransferKind::Answer);
}

void HttpManager::postForm(const QString& url, const QMap<QString, QVariant>& params)
{
    QNetworkRequest request = MakeRequest(url, kShortAgent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    TakeAnswer(manager_->post(request, EncodeForm(params)), TransferKind::Answer);
}

void HttpManager::postJson(const QString& url, const QVariantMap& params)
{
    QNetworkRequest request = MakeRequest(url, kShortAgent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
    TakeAnswer(manager_->post(request, QJsonDocument::fromVariant(params).toJson(QJsonDocument::Compact)),
               TransferKind::Answer);
}

QByteArray HttpManager::FormDataName(const QString& name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

void HttpManager::uploadFile(const QString& url, const QMap<QString, QVariant>& params,
                             const QString& fileField, const QString& filePath)
{
    if (!QFileInfo(filePath).isFile()) {
        emit requestFailed(QStringLiteral("file not found: %1").arg(filePath));
        return;
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.key() == fileField)
            continue;
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + FormDataName(it.key()) + "\"");
        part.setBody(Utf8(it.value().toString()));
        multi->append(part);
    }
    auto* file = new QFile(filePath, multi);
    if (!file->open(QIODevice::ReadOnly)) {
        delete multi; // frees the file too
        emit requestFailed(QStringLiteral("open file failed: %1").arg(filePath));
        return;
    }
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"" + FormDataName(fileField)
                              + "\"; filename=\"" + FormDataName(QFileInfo(filePath).fileName()) + "\"");
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, UploadContentType(filePath));
    filePart.setBodyDevice(file);
    multi->append(filePart);

    QNetworkReply* reply = manager_->post(MakeRequest(url, kShortAgent), multi);
    multi->setParent(reply);
    TakeAnswer(reply, TransferKind::Upload);
}

void HttpManager::TakeAnswer(QNetworkReply* reply, TransferKind kind)
{
    // Taken as it comes, a little at a time, so a long answer is cut at its
    // limit instead of arriving whole first.
    new BoundedRead(reply, [this]() { return answerLimit_; });
    Limit(reply, &answerLimit_, kind);
}

void HttpManager::onRequestFinished(QNetworkReply* reply)
{
    if (reply->property(kDownloadProperty).toBool())
        return; // reported through the download slots
    // Released first: a receiver may delete this manager inside the signal.
    reply->deleteLater();
    BoundedRead* read = BoundedRead::Of(reply);
    if (read)
        read->Drain();
    if (!read || TooLarge(reply) || TimedOut(reply) || reply->error() != QNetworkReply::NoError)
        emit requestFailed(FailureText(reply));
    else
        emit requestSuccess(read->Bytes());
}

