#include "core/resourcedownload.h"

#include "core/boundedread.h"
#include "core/helpers.h"
#include "core/httpmanager.h"
#include "core/logger.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr int kCancelPollMs = 50;

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

} // namespace

int DownloadResource(const QString& url, const QString& savePath, int timeoutMs,
                     const std::atomic<bool>* cancel)
{
    CLogger* log = CLogger::GetInstance();
    // Only the web: a server never makes this copy a local file.
    const QUrl target = ServerWebUrl(url);
    const QByteArray logUrl = Utf8(HttpManager::LogSafeUrl(QUrl(url, QUrl::TolerantMode)));
    if (target.isEmpty()) {
        log->Log(LogLevel::Error, "download resource invalid url. url=%s", logUrl.constData());
        return -1;
    }

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(target);
    request.setRawHeader("User-Agent", HttpManager::kBrowserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Starts from the default so a trusted test CA applies here too.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSaveFile file(savePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        log->Log(LogLevel::Error, "download resource open file failed. url=%s savePath=%s error=%s",
                 logUrl.constData(), Utf8(savePath).constData(), Utf8(file.errorString()).constData());
        reply->abort();
        return -1;
    }

    // Taken a little at a time, so a long answer is cut at its bound
    // instead of arriving whole first.
    auto* read = new BoundedRead(reply.get(), []() { return AnswerLimit::kPicture; },
                                 [&file](const QByteArray& piece) { return file.write(piece) == piece.size(); });
    QEventLoop loop;
    // Cut once nothing has arrived for the limit, as every web call, and at
    // the size and total bounds of a picture: the one worker downloads every
    // picture of the program, one after the other.
    HttpManager::LimitPicture(reply.get(), timeoutMs);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&]() {
        if (cancel && cancel->load()) {
            reply->abort();
            loop.quit();
        }
    });
    if (cancel)
        cancelPoll.start(kCancelPollMs);
    if (!reply->isFinished() && !(cancel && cancel->load()))
        loop.exec();
    cancelPoll.stop();
    if (!reply->isFinished())
        reply->abort(); // cancelled before the loop ran

    if (reply->error() != QNetworkReply::NoError) {
        log->Log(LogLevel::Error, "download resource failed. url=%s error=%s", logUrl.constData(),
                 Utf8(HttpManager::FailureText(reply.get())).constData());
        file.cancelWriting();
        return -1;
    }
    read->Drain();
    const qint64 written = read->Taken();
    if (written <= 0 || read->Failed() || !file.commit()) {
        const QString error = written <= 0 ? QStringLiteral("empty body") : file.errorString();
        log->Log(LogLevel::Error, "download resource save failed. url=%s savePath=%s error=%s",
                 logUrl.constData(), Utf8(savePath).constData(), Utf8(error).constData());
        file.cancelWriting();
        return -1;
    }
    log->Log(LogLevel::Info, "download resource success. url=%s savePath=%s size=%lld", logUrl.constData(),
             Utf8(savePath).constData(), static_cast<long long>(written));
    return 0;
}
