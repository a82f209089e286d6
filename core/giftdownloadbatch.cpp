/*
 * Works through a list of URLs with one download at a time. Start walks over entries that need no
 * download, launches the first that does and returns; the success or error signal of that download
 * calls Start again. The position in the list is kept between these calls. Once the list is used
 * up, the object schedules its own deletion.
 */
#include "core/giftdownloadbatch.h"

#include "core/helpers.h"
#include "core/httpmanager.h"
#include "core/logger.h"

#include <QFileInfo>

GiftDownloadBatch::GiftDownloadBatch(const QString& baseFolder, const QString& subFolder,
                                     std::vector<std::string> urls)
    : base_(baseFolder)
    , sub_(subFolder)
    , urls_(std::move(urls))
{
}

void GiftDownloadBatch::Start()
{
    CLogger* log = CLogger::GetInstance();
    // Start usually runs inside a signal of this manager, so deleting it directly would destroy
    // the sender during its own call; deleteLater waits for the event loop. The disconnect keeps a
    // further signal from advancing the batch twice.
    if (current_) {
        current_->disconnect(this);
        current_->deleteLater();
        current_ = nullptr;
    }
    while (next_ < static_cast<int>(urls_.size())) {
        // The position moves on before the outcome is known, so a failed URL is not tried again
        // and can't hold up the rest.
        const std::string& url = urls_[static_cast<size_t>(next_++)];
        const std::string name = FileNameFromUrl(url);
        if (!IsSafeFileName(name)) {
            log->Log(LogLevel::Error, "gift resource refused, unsafe file name. source=%s", url.c_str());
            continue;
        }
        const QString target = QStringLiteral("%1/%2/%3").arg(base_, sub_, QString::fromStdString(name));
        const QByteArray target8 = target.toUtf8();
        QFileInfo info(target);
        // An empty file doesn't count as present and is downloaded again.
        if (info.isFile() && info.size() > 0) {
            log->Log(LogLevel::Info, "gift resource already exists. source=%s savePath=%s", url.c_str(),
                     target8.constData());
            continue;
        }
        log->Log(LogLevel::Info, "gift resource download queued. source=%s savePath=%s", url.c_str(),
                 target8.constData());
        current_ = new HttpManager();
        connect(current_, &HttpManager::downloadFinished, this, [this](const QString& filePath) {
            CLogger::GetInstance()->Log(LogLevel::Info, "gift resource download success. file=%s",
                                        filePath.toUtf8().constData());
            Start();
        });
        connect(current_, &HttpManager::downloadError, this, [this](const QString& error) {
            CLogger::GetInstance()->Log(LogLevel::Error, "gift resource download failed. error=%s",
                                        error.toUtf8().constData());
            Start();
        });
        current_->downloadFile(QString::fromStdString(url), target);
        return;
    }
    // The total is the length of the list, with refused, skipped and failed entries included.
    log->Log(LogLevel::Info, "gift resource download batch finished. total=%d", static_cast<int>(urls_.size()));
    deleteLater();
}
