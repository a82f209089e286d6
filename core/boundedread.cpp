/*
 * Reads a network reply piece by piece and stops it at a size bound. Each readyRead runs Drain,
 * which asks for the current bound, counts the piece and either keeps it or passes it to the
 * taker. As a child of the reply, the reader is deleted with it.
 */
#include "core/boundedread.h"

#include "core/httpmanager.h"

#include <QNetworkReply>

BoundedRead::BoundedRead(QNetworkReply* reply, std::function<qint64()> limit, Take take)
    : QObject(reply)
    , reply_(reply)
    , limit_(std::move(limit))
    , take_(std::move(take))
{
    reply->setReadBufferSize(kReadAhead);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedRead::Drain);
}

BoundedRead* BoundedRead::Of(const QNetworkReply* reply)
{
    return reply->findChild<BoundedRead*>(QString(), Qt::FindDirectChildrenOnly);
}

void BoundedRead::Drain()
{
    for (;;) {
        if (!reply_->isOpen())
            return; // aborted: nothing more to read
        if (failed_ || HttpManager::TooLarge(reply_)) {
            // Emptying the buffer discards what still arrives after a refusal or a failed take.
            reply_->readAll(); // dropped: the reply is over
            return;
        }
        const QByteArray piece = reply_->read(kReadAhead);
        if (piece.isEmpty())
            return;
        const qint64 limit = limit_();
        // Checked before the piece is kept. With a bound of 1000000 and 786432 bytes taken, a
        // piece of 262144 makes 1048576 and is refused; reaching the bound exactly is allowed.
        if (taken_ + piece.size() > limit) {
            HttpManager::RefuseTooLarge(reply_, taken_ + piece.size(), limit);
            return;
        }
        taken_ += piece.size();
        if (!take_)
            bytes_ += piece;
        else if (!take_(piece))
            failed_ = true;
    }
}
