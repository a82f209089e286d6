#pragma once
// HttpManager: the HTTP transfers of one caller (GET, form POST, JSON POST,
// multipart upload, one download into a file at a time), each result reported
// by a signal. Lives on the GUI thread; every slot runs there.
//
// Request bodies are never logged. Downloads are written to a partial file
// next to the target ("<target>.part") and renamed over it only when complete
// and not empty. Where the server takes ranges (and names the file's length),
// a partial file is kept with what identifies the file ("<target>.part.tag":
// the address's digest, entity tag, date, length), and the next download of
// the same address to the same target asks for the rest; an answer that is
// not the rest of that very file starts the download again, so two files are
// never spliced.

#include <QHash>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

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
// caller (and the picture worker every later picture) in a known time. A
// download has no total bound: a large file on a slow link arrives; it is
// given up once its pace stays under a floor (SetPaceFloor).
enum class TransferKind {
    Answer,   // replies to calls, tables and lists
    Picture,  // avatars, thumbnails, zone pictures
    Upload,   // a file sent up, its answer included
    Download, // a file saved to disk (gift animations and the like)
};

class QFile;
class QNetworkAccessManager;
class QNetworkRequest;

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
    void SetDownloadLimit(qint64 bytes);

    // Aborts `reply` once its declared length or what has arrived passes
    // `limit` (read at each step from *limit when given), once nothing has
    // moved either way (no header, no byte sent or received) for the time
    // limit, or once it has run for the total bound of its kind (a download:
    // once its pace stayed under the floor for a window), with an error
    // line; the reply then finishes with OperationCanceledError. Every web
    // call of the program goes through here, so a quiet link fails each call
    // in its time instead of after the system's quarter of an hour; a
    // transfer that keeps moving is cut only at its total bound, and an
    // upload whose body, all handed over, drains from the socket's buffers
    // at a floor rate counts as moving meanwhile.
    // For replies of any network manager; GUI thread or the reply's own thread.
    static void Limit(QNetworkReply* reply, qint64 limit, TransferKind kind);
    static void Limit(QNetworkReply* reply, const qint64* limit, TransferKind kind);
    // Limit for a picture, with its own time limit in ms (0: the common one).
    static void LimitPicture(QNetworkReply* reply, int limitMs);
    // Reads `reply` as a picture: through BoundedRead, refused past
    // AnswerLimit::kPicture while it reads, within a picture's bounds
    // (LimitPicture). `done` runs once, when the reply finished, unless
    // `context` is gone by then, with the whole picture, or with nothing
    // when the fetch failed (the reason logged by the bound that ended it).
    static void TakePicture(QNetworkReply* reply, QObject* context, std::function<void(const QByteArray&)> done,
                            int limitMs = 0);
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
    // A download has no total bound: it is given up once what arrived in a
    // window of `windowMs` is under `bytesPerSecond` on average, for
    // downloads started from now on; 0 restores a default (tests shorten them).
    static constexpr qint64 kPaceFloorBytesPerSecond = 16 * 1024;
    static constexpr int kPaceWindowMs = 60 * 1000;
    static void SetPaceFloor(qint64 bytesPerSecond, int windowMs);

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
    void onDownloadProgress(qlonglong received, qlonglong total);
    void onDownloadHeaders();
    void onDownloadFinished();
    void onDownloadError(QNetworkReply::NetworkError code);

private:
    static constexpr const char* kDownloadProperty = "ostraDownload"; // set on download replies
    // What identifies the file a partial download holds a part of.
    struct PartTag {
        QByteArray source;   // digest of the address
        QByteArray etag;     // entity tag, empty when none
        QByteArray modified; // Last-Modified, empty when none
        qint64 length = 0;   // the whole file's length
    };

    QNetworkRequest MakeRequest(const QString& url, const char* agent) const;
    void TakeAnswer(QNetworkReply* reply, TransferKind kind);
    // Starts the download; `goOn`: from what a partial file holds, if it may.
    void StartDownload(const QString& url, const QString& savePath, bool goOn);
    bool TakePiece(const QByteArray& piece);
    void EndDownload(); // the reply ended, well or not
    void FailDownload(const QString& error);
    void AbortDownload();
    void ReleaseDownload();

    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* downloadReply_ = nullptr;
    QFile* downloadFile_ = nullptr; // the partial file
    QString downloadSource_; // the address as the caller gave it
    QString downloadUrl_;    // and as it may be logged
    QString downloadPath_;   // target path as the caller gave it
    QString downloadKey_;    // native absolute path in the process-wide set
    PartTag downloadTag_;    // of a file that can be gone on with; empty source: it cannot
    qint64 downloadOffset_ = 0; // bytes kept from an earlier try
    qint64 downloadRoom_ = AnswerLimit::kResourceFile; // the size bound less the kept bytes
    bool downloadTaking_ = false; // the answer is the file (or its rest)
    bool downloadAgain_ = false;  // the answer was not the rest asked for: start afresh
    qint64 answerLimit_ = AnswerLimit::kDefault;
    qint64 downloadLimit_ = AnswerLimit::kResourceFile;
};
