#pragma once
// HttpManager: the HTTP transfers of one caller (GET, form POST, JSON POST,
// multipart upload, one download into a file at a time), each result reported
// by a signal. Lives on the GUI thread; every slot runs there.
//
// Request bodies are never logged. Downloads are written to a temporary file
// next to the target and renamed over it only when complete and not empty.

#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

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
    void AbortDownload();
    void ReleaseDownload();

    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* downloadReply_ = nullptr;
    QSaveFile* downloadFile_ = nullptr;
    QString downloadUrl_;
    QString downloadPath_; // target path as the caller gave it
    QString downloadKey_;  // native absolute path in the process-wide set
    qint64 downloadBytes_ = 0;
};
