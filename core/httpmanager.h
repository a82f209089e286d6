#pragma once
// HttpManager: the HTTP transfers of one caller (GET, form POST, JSON POST,
// multipart upload, one download into a file at a time), each result reported
// by a signal. Lives on the GUI thread; every slot runs there.
//
// Request bodies are never logged. Downloads are written to a temporary file
// next to the target and renamed over it only when complete and not empty.

#include <QHash>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The largest answer each kind of call accepts. An answer past its limit
// (by its declared length or by what has arrived) is aborted and reported as
// a failed call with an error line; nothing more of it is read.
namespace AnswerLimit {
constexpr qint64 kDefault = 1024 * 1024;          // replies to actions, small tables
constexpr qint64 kProfile = 256 * 1024;           // one member's profile
constexpr qint64 kRoomList = 4 * 1024 * 1024;     // zones, rooms, favourites, the room batch
constexpr qint64 kGiftList = 4 * 1024 * 1024;
constexpr qint64 kResourceTable = 2 * 1024 * 1024; // level and car tables
constexpr qint64 kPicture = 8 * 1024 * 1024;      // avatars, zone pictures, room thumbnails
constexpr qint64 kResourceFile = 64 * 1024 * 1024; // gift animations and other downloaded files
} // namespace AnswerLimit

// The kinds of transfer. However it keeps moving, a transfer is given up
// once it has run for the total bound of its kind (TotalBoundMs), so that
// one held by a server that sends or reads a byte now and then frees its
// caller (and the picture worker every later picture) in a known time.
enum class TransferKind {
    Answer,   // replies to calls, tables and lists
    Picture,  // avatars, thumbnails, zone pictures
    Upload,   // a file sent up, its answer included
    Download, // a file saved to disk (gift animations and the like)
};

class QNetworkAccessManager;
class QNetworkRequest;
class QSaveFile;

class HttpManager : public QObject {
    Q_OBJECT
public:
    static const char* const kBrowserAgent; // GET and downloads
    static const char* const kShortAgent;   // POSTs and uploads

    explicit HttpManager(QObject* parent = nullptr);
    ~HttpManager() override;

    void get(const QString& url);
    void postForm(const QString& url, const QMap<QString, QVariant>& params);
    void postJson(const QString& url, const QVariantMap& params);
    void uploadFile(const QString& url, const QMap<QString, QVariant>& params,
                    const QString& fileField, const QString& filePath);
    void downloadFile(const QString& url, const QString& savePath);
    // Limits of the answers of later calls and of running ones.
    void SetAnswerLimit(qint64 bytes) { answerLimit_ = bytes; }
    void SetDownloadLimit(qint64 bytes) { downloadLimit_ = bytes; }

    // Aborts `reply` once its declared length or what has arrived passes
    // `limit` (read at each step from *limit when given), once nothing has
    // moved either way (no header, no byte sent or received) for the time
    // limit, or once it has run for the total bound of its kind, with an
    // error line; the reply then finishes with OperationCanceledError. Every
    // web call of the program goes through here, so a quiet link fails each
    // call in its time instead of after the system's quarter of an hour; a
    // transfer that keeps moving is cut only at its total bound, and an
    // upload whose body, all handed over, drains from the socket's buffers
    // at a floor rate counts as moving meanwhile.
    // For replies of any network manager; GUI thread or the reply's own thread.
    static void Limit(QNetworkReply* reply, qint64 limit, TransferKind kind);
    static void Limit(QNetworkReply* reply, const qint64* limit, TransferKind kind);
    // Limit for a picture, with its own time limit in ms (0: the common one).
    static void LimitPicture(QNetworkReply* reply, int limitMs);
    // Aborts `reply` as Limit does past its size, for a caller that counts
    // what it took itself (progress is signalled only now and then).
    static void RefuseTooLarge(QNetworkReply* reply, qint64 arrived, qint64 limit);
    // True when Limit aborted the reply for its size, or for its time.
    static bool TooLarge(const QNetworkReply* reply);
    static bool TimedOut(const QNetworkReply* reply);
    // How a failed reply is told to callers and logs: why Limit ended it,
    // else the transfer's own error.
    static QString FailureText(const QNetworkReply* reply);
    // The time limit of calls started from now on (tests shorten it).
    static constexpr int kTimeLimitMs = 30000;
    static void SetTimeLimitMs(int ms);
    static int TimeLimitMs();
    // The total bound of a kind for calls started from now on; 0 restores
    // its default (tests shorten them).
    static void SetTotalBoundMs(TransferKind kind, int ms);
    static int TotalBoundMs(TransferKind kind);

    // The URL-encoded form body: keys in ascending order, "key=value" joined by '&'.
    static QByteArray EncodeForm(const QMap<QString, QVariant>& params);
    // Content type of an uploaded file by its suffix.
    static QByteArray UploadContentType(const QString& filePath);
    // A field or file name as it goes between the quotes of a part header:
    // UTF-8 with '"', CR and LF percent-encoded, as browsers send them, so a
    // name can never end the quoted string or start another header.
    static QByteArray FormDataName(const QString& name);
    // A URL as it may appear in a log line: no user info, and the values of
    // query items that may carry credentials or identities masked.
    static QString LogSafeUrl(const QUrl& url);

signals:
    void requestSuccess(QByteArray data);
    void requestFailed(QString error);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished(QString filePath);
    void downloadError(QString error);

private slots:
    void onRequestFinished(QNetworkReply* reply);
    void onReadyRead();
    void onDownloadProgress(qlonglong received, qlonglong total);
    void onDownloadFinished();
    void onDownloadError(QNetworkReply::NetworkError code);

private:
    QNetworkRequest MakeRequest(const QString& url, const char* agent) const;
    void TakeAnswer(QNetworkReply* reply, TransferKind kind);
    void AbortDownload();
    void ReleaseDownload();

    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* downloadReply_ = nullptr;
    QSaveFile* downloadFile_ = nullptr;
    QString downloadUrl_;
    QString downloadPath_; // target path as the caller gave it
    QString downloadKey_;  // native absolute path in the process-wide set
    qint64 downloadBytes_ = 0;
    QHash<QNetworkReply*, QByteArray> answers_; // what arrived of each running call
    qint64 answerLimit_ = AnswerLimit::kDefault;
    qint64 downloadLimit_ = AnswerLimit::kResourceFile;
};
