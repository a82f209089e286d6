#pragma once
// BoundedRead: the one rule by which every answer, picture and downloaded file
// of the program is read. The reply gets a small read buffer, so the network
// thread reads no further ahead than that; each piece is taken as it arrives;
// once what arrived would pass the size bound, the reply is refused as too
// large (HttpManager::RefuseTooLarge) and nothing more is taken. A child of
// its reply, used on the reply's thread.

#include <QByteArray>
#include <QObject>

#include <functional>

class QNetworkReply;

class BoundedRead : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadAhead = 256 * 1024;
    // Takes one piece; false when it could not be kept (a full disk): the
    // reading stops and Failed tells.
    using Take = std::function<bool(const QByteArray& piece)>;

    // `limit` is asked at each piece; with no `take` the pieces are kept in Bytes().
    BoundedRead(QNetworkReply* reply, std::function<qint64()> limit, Take take = Take());

    // Takes what waits now; an owner calls it once more when the reply finished.
    void Drain();
    qint64 Taken() const { return taken_; }
    bool Failed() const { return failed_; }
    const QByteArray& Bytes() const { return bytes_; }
    // The reader of a reply, null when it has none.
    static BoundedRead* Of(const QNetworkReply* reply);

private:
    QNetworkReply* reply_;
    std::function<qint64()> limit_;
    Take take_;
    QByteArray bytes_;
    qint64 taken_ = 0;
    bool failed_ = false;
};
