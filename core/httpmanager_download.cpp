// HttpManager's download into a file: a partial file beside the target,
// renamed over it when complete; kept, where the server takes ranges, for the
// next try to go on from.

#include "core/httpmanager.h"

#include "core/boundedread.h"
#include "core/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

namespace {

// A tag file larger than this counts as unreadable; ReadTag checks the size before it loads
// anything.
constexpr qint64 kTagFileBound = 4096;

// Targets being downloaded by any manager; GUI thread only, so no lock.
QSet<QString>& TargetsInProgress()
{
    static QSet<QString> targets;
    return targets;
}

QString TargetKey(const QString& savePath)
{
    // The absolute path gives a relative and an absolute spelling of one target the same key.
    // Symbolic links are not resolved, so two links to one file count as two targets.
    return QDir::toNativeSeparators(QFileInfo(savePath).absoluteFilePath());
}

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

QString PartPath(const QString& target)
{
    return target + QStringLiteral(".part");
}

QString TagPath(const QString& target)
{
    return target + QStringLiteral(".part.tag");
}

// The tag names the address by its digest: an address may carry what a log
// or a file must not.
QByteArray SourceId(const QString& url)
{
    // The whole address is hashed, query included, so any change in it makes the kept part
    // unusable and the download starts from zero.
    return QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
}

void DropPartial(const QString& target)
{
    QFile::remove(PartPath(target));
    QFile::remove(TagPath(target));
}

// The first "bytes a-b/total" of a Content-Range; false when it is not one.
bool ParseContentRange(const QByteArray& value, qint64* first, qint64* last, qint64* total)
{
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    const int dash = text.indexOf('-');
    const int slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    *first = text.mid(6, dash - 6).trimmed().toLongLong(&ok1);
    *last = text.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    *total = text.mid(slash + 1).trimmed().toLongLong(&ok3);
    return ok1 && ok2 && ok3;
}

// Reads the tag of a partial download; an empty source when there is none
// or it cannot be read.
void ReadTag(const QString& path, QByteArray* source, QByteArray* etag, QByteArray* modified, qint64* length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kTagFileBound)
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 4)
        return;
    // The source is set only after the length has parsed, so a damaged length leaves it empty and
    // the caller sees no usable tag.
    bool ok = false;
    *length = lines[3].toLongLong(&ok);
    if (!ok)
        return;
    *source = lines[0];
    *etag = lines[1];
    *modified = lines[2];
}

} // namespace

void HttpManager::SetDownloadLimit(qint64 bytes)
{
    downloadLimit_ = bytes;
    // The bound covers the whole file, so bytes kept from an earlier try count against it: a bound
    // of 1000 with 400 kept leaves 600.
    downloadRoom_ = bytes - downloadOffset_;
}

HttpManager::~HttpManager()
{
    // A download cut short by our destruction must not leave its target
    // locked; what it fetched stays only where a later try can go on from it.
    if (downloadReply_) {
        TargetsInProgress().remove(downloadKey_);
        // Disconnected before abort(), which emits its signals at once: they would run EndDownload
        // and emit from an object being destroyed.
        downloadReply_->disconnect(this);
        downloadReply_->abort();
        if (downloadFile_)
            downloadFile_->close();
        if (downloadTag_.source.isEmpty())
            DropPartial(downloadPath_);
    }
}

void HttpManager::downloadFile(const QString& url, const QString& savePath)
{
    // This manager's own download ends first and frees its target, so asking for the same target
    // again restarts it instead of being refused below.
    if (downloadReply_)
        AbortDownload();

    QDir().mkpath(QFileInfo(savePath).absolutePath());
    const QString key = TargetKey(savePath);
    if (TargetsInProgress().contains(key)) {
        const QString logUrl = LogSafeUrl(QUrl(url, QUrl::TolerantMode));
        CLogger::GetInstance()->Log(LogLevel::Info,
            "download skipped because target is already downloading. url=%s savePath=%s",
            Utf8(logUrl).constData(), Utf8(key).constData());
        emit downloadError(QStringLiteral("file is already downloading: %1").arg(key));
        return;
    }
    StartDownload(url, savePath, true);
}

// Decides between going on and starting afresh, opens the partial file, then sends the request and
// fills the state the handlers read. EndDownload passes goOn as false when a continuation did not
// fit; the repeat then sends no range, which rules out an endless loop.
void HttpManager::StartDownload(const QString& url, const QString& savePath, bool goOn)
{
    const QString key = TargetKey(savePath);
    const QString logUrl = LogSafeUrl(QUrl(url, QUrl::TolerantMode));
    const QString part = PartPath(savePath);
    PartTag tag;
    ReadTag(TagPath(savePath), &tag.source, &tag.etag, &tag.modified, &tag.length);
    if (tag.source.isEmpty() && QFileInfo::exists(TagPath(savePath)))
        CLogger::GetInstance()->Log(LogLevel::Info, "download starts afresh, the tag of its partial file is unreadable. savePath=%s",
                                    Utf8(savePath).constData());
    qint64 offset = QFileInfo(part).isFile() ? QFileInfo(part).size() : 0;
    // A kept part is used only if it came from this address, its full length is known and within
    // the bound, and some but not all of it is there. With a length of 1000, a part of 400 goes
    // on; one of 0 or 1000 is dropped.
    if (!goOn || tag.source != SourceId(url) || tag.length <= 0 || tag.length > downloadLimit_ || offset <= 0
        || offset >= tag.length) {
        DropPartial(savePath);
        offset = 0;
        tag = PartTag();
    }

    auto* file = new QFile(part, this);
    // Unbuffered, so that write() reports a short write to TakePiece and size() counts what the
    // file really holds.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (offset > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!file->open(mode)) {
        const QString error = file->errorString();
        CLogger::GetInstance()->Log(LogLevel::Error, "download open file failed. savePath=%s error=%s",
                                    Utf8(savePath).constData(), Utf8(error).constData());
        delete file;
        emit downloadError(error);
        return;
    }

    // Entered only once the file is open: the failure above returns without ReleaseDownload, which
    // takes the key out again.
    TargetsInProgress().insert(key);
    QNetworkRequest request = MakeRequest(url, kBrowserAgent);
    // Followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
        // The rest only of the same file; another one comes whole.
        const QByteArray validator = !tag.etag.isEmpty() ? tag.etag : tag.modified;
        // With neither an ETag nor a date kept, the range goes out without a condition and rests
        // on the checks in onDownloadHeaders.
        if (!validator.isEmpty())
            request.setRawHeader("If-Range", validator);
    }
    CLogger::GetInstance()->Log(LogLevel::Info, "download start. url=%s savePath=%s from=%lld",
                                Utf8(logUrl).constData(), Utf8(savePath).constData(), static_cast<long long>(offset));
    QNetworkReply* reply = manager_->get(request);
    reply->setProperty(kDownloadProperty, true);
    downloadReply_ = reply;
    downloadFile_ = file;
    downloadSource_ = url;
    downloadUrl_ = logUrl;
    downloadPath_ = savePath;
    downloadKey_ = key;
    downloadTag_ = tag;
    downloadOffset_ = offset;
    downloadRoom_ = downloadLimit_ - offset;
    downloadTaking_ = false;
    downloadAgain_ = false;
    // The headers first: a whole file in answer to a range is measured
    // against the whole bound.
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpManager::onDownloadHeaders);
    Limit(reply, &downloadRoom_, TransferKind::Download);
    // The lambda reads the room anew at each call, so the larger value set by onDownloadHeaders
    // counts for the running transfer.
    new BoundedRead(reply, [this]() { return downloadRoom_; },
                    [this](const QByteArray& piece) { return TakePiece(piece); });
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpManager::onDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, &HttpManager::onDownloadFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &HttpManager::onDownloadError);
}

// Pieces that come while downloadTaking_ is false are dropped and reported as taken; false means
// that the file took less than the whole piece.
bool HttpManager::TakePiece(const QByteArray& piece)
{
    // What comes before the file's own answer (an error page) is no part of it.
    if (!downloadTaking_ || !downloadFile_)
        return true;
    return downloadFile_->write(piece) == piece.size();
}

// Can run more than once for a reply, as redirects bring headers too. It settles whether the body
// is the rest of the kept part, a whole file or neither; once downloadTaking_ is set, later calls
// do nothing.
void HttpManager::onDownloadHeaders()
{
    QNetworkReply* reply = downloadReply_;
    if (!reply || sender() != reply || downloadTaking_)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    CLogger* log = CLogger::GetInstance();
    // 416 means the server has nothing from the kept offset on, so it leads to a fresh start as
    // well.
    if (status == 206 || (status == 416 && downloadOffset_ > 0)) {
        qint64 first = 0, last = 0, total = 0;
        // The answer must begin where the kept part ends and run to the end of a file of the same
        // length: with 400 of 1000 kept, "bytes 400-999/1000". An ETag in the answer must match
        // the kept one; a date is compared only if one was kept.
        const bool fits = status == 206 && downloadOffset_ > 0
            && ParseContentRange(reply->rawHeader("Content-Range"), &first, &last, &total)
            && first == downloadOffset_ && last == total - 1 && total == downloadTag_.length
            && (!reply->hasRawHeader("ETag") || reply->rawHeader("ETag") == downloadTag_.etag)
            && (!reply->hasRawHeader("Last-Modified") || downloadTag_.modified.isEmpty()
                || reply->rawHeader("Last-Modified") == downloadTag_.modified);
        if (fits) {
            downloadTaking_ = true;
            return;
        }
        // Not the rest of the file kept: nothing is spliced onto it.
        log->Log(LogLevel::Info, "download answer is not the rest asked for, starting again. url=%s status=%d",
                 Utf8(downloadUrl_).constData(), status);
        // Set before abort(), which runs EndDownload at once, where this flag starts the download
        // again. After abort() the members may belong to the new download, so nothing may follow
        // but the return. A 206 without a kept offset is not repeated and ends as a failure.
        downloadAgain_ = downloadOffset_ > 0;
        reply->abort();
        return;
    }
    if (status < 200 || status >= 300)
        return; // a redirect followed, or an error reported at the end
    // The whole file: what an earlier try kept goes.
    if (downloadOffset_ > 0) {
        // The body starts at byte 0, so the old bytes must go or the new ones would be appended to
        // them.
        downloadFile_->resize(0);
        downloadOffset_ = 0;
        downloadRoom_ = downloadLimit_;
    }
    downloadTaking_ = true;
    PartTag tag;
    tag.length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const bool ranges = reply->rawHeader("Accept-Ranges").trimmed().toLower() == "bytes";
    // Without ranges or a usable length, a later try could not go on. The empty tag makes
    // FailDownload drop the part and EndDownload skip the length check.
    if (!ranges || tag.length <= 0 || tag.length > downloadLimit_) {
        QFile::remove(TagPath(downloadPath_));
        downloadTag_ = PartTag();
        return;
    }
    tag.source = SourceId(downloadSource_);
    tag.etag = reply->rawHeader("ETag");
    tag.modified = reply->rawHeader("Last-Modified");
    QSaveFile out(TagPath(downloadPath_));
    // The line order is the one ReadTag expects; a missing header leaves its line empty, so the
    // length stays on the fourth.
    const QByteArray text = tag.source + '\n' + tag.etag + '\n' + tag.modified + '\n' + QByteArray::number(tag.length) + '\n';
    // The tag in memory gets a source only once the file is committed, so FailDownload and the
    // destructor keep a part only if its tag is on disk.
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit())
        downloadTag_ = tag;
    else
        downloadTag_ = PartTag();
}

void HttpManager::AbortDownload()
{
    QNetworkReply* reply = downloadReply_;
    reply->abort(); // runs onDownloadError, which reports and releases it
    // No longer equal once the abort has been reported, even if a receiver of that report has
    // started another download, which must not be released here.
    if (downloadReply_ == reply)
        ReleaseDownload();
}

void HttpManager::onDownloadProgress(qlonglong received, qlonglong total)
{
    emit downloadProgress(received, total);
}

// Makes the manager idle and the target free again. Disconnecting stops the finished() that
// follows an error from ending the download twice; deleteLater() is needed because this can run
// inside a signal of the reply. Path, address and tag keep their values.
void HttpManager::ReleaseDownload()
{
    TargetsInProgress().remove(downloadKey_);
    if (downloadReply_) {
        downloadReply_->disconnect(this);
        downloadReply_->deleteLater();
    }
    if (downloadFile_) {
        downloadFile_->close();
        downloadFile_->deleteLater();
    }
    downloadReply_ = nullptr;
    downloadFile_ = nullptr;
    downloadOffset_ = 0;
    downloadRoom_ = downloadLimit_;
}

void HttpManager::onDownloadFinished()
{
    // A reply replaced in the meantime (or already failed) reports nothing more.
    if (downloadReply_ && sender() == downloadReply_)
        EndDownload();
}

void HttpManager::onDownloadError(QNetworkReply::NetworkError code)
{
    Q_UNUSED(code);
    if (downloadReply_ && sender() == downloadReply_)
        EndDownload();
}

// Success, failure and abort all end here: the download is repeated from zero, handed to
// FailDownload, or renamed over its target.
void HttpManager::EndDownload()
{
    QNetworkReply* reply = downloadReply_;
    if (downloadAgain_) {
        const QString url = downloadSource_;
        const QString path = downloadPath_;
        ReleaseDownload();
        DropPartial(path);
        StartDownload(url, path, false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || TooLarge(reply) || TimedOut(reply)) {
        FailDownload(FailureText(reply));
        return;
    }
    // Drained before the size is taken, since a last piece handed to TakePiece still adds to the
    // file.
    BoundedRead* read = BoundedRead::Of(reply);
    if (read)
        read->Drain();
    const QString part = PartPath(downloadPath_);
    const qint64 size = downloadFile_->size();
    // An unknown length, held as 0, lets any size pass; a tagged length of 1000 needs exactly 1000
    // bytes in the file.
    const bool whole = downloadTag_.length <= 0 || size == downloadTag_.length;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString url = downloadUrl_;
    const QString path = downloadPath_;
    downloadFile_->close();
    CLogger* log = CLogger::GetInstance();
    // rename(2) replaces the target in one step: a failed download never
    // truncates the file it would have replaced.
    const bool ok = read && !read->Failed() && downloadTaking_ && size > 0 && whole
        && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
    if (ok) {
        QFile::remove(TagPath(path));
        log->Log(LogLevel::Info,
                 "download finished. url=%s status=%d reason=%s redirect=%s file=%s size=%lld contentType=%s",
                 Utf8(url).constData(), status, Utf8(reason).constData(), Utf8(redirect).constData(),
                 Utf8(path).constData(), static_cast<long long>(size), Utf8(type).constData());
    } else {
        DropPartial(path);
        log->Log(LogLevel::Error,
                 "download finished with empty file. url=%s status=%d reason=%s redirect=%s file=%s contentType=%s",
                 Utf8(url).constData(), status, Utf8(reason).constData(), Utf8(redirect).constData(),
                 Utf8(path).constData(), Utf8(type).constData());
    }
    // Released before the signal, so a receiver can start the next download at once, even to the
    // same target.
    ReleaseDownload();
    if (ok)
        emit downloadFinished(path);
    else
        emit downloadError(size > 0 ? QStringLiteral("saving the downloaded file failed")
                                    : QStringLiteral("downloaded file is empty"));
}

// Reply and file are read before ReleaseDownload clears their pointers; the part is removed after
// it, when the file is closed.
void HttpManager::FailDownload(const QString& error)
{
    QNetworkReply* reply = downloadReply_;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const BoundedRead* read = BoundedRead::Of(reply);
    const qint64 size = downloadFile_ ? downloadFile_->size() : 0;
    // Kept where a later try can go on from it; never a part of a file too large.
    const bool keep = !downloadTag_.source.isEmpty() && size > 0 && !TooLarge(reply) && !(read && read->Failed());
    CLogger::GetInstance()->Log(LogLevel::Error,
        "download finished with error. url=%s status=%d error=%s sslErrors=%d kept=%lld",
        Utf8(downloadUrl_).constData(), status.isValid() ? status.toInt() : -1, Utf8(error).constData(),
        reply->sslConfiguration().peerCertificateChain().size(), static_cast<long long>(keep ? size : 0));
    const QString path = downloadPath_;
    ReleaseDownload();
    if (!keep)
        DropPartial(path);
    emit downloadError(error);
}
