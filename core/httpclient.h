#pragma once
// HttpClient: one REST call to the platform's web server, answered once by a
// signal through the event loop (never from inside the constructor).
//  - generic call (type 1 GET, 2 form POST, 3 JSON POST, 4 multipart upload):
//    the raw answer through finishData;
//  - predefined kind (1 gift list, 2 room batch) on the configured "server_url":
//    the answer is processed here (the room batch on a pool thread), then
//    finish reports the transfer's outcome.
// Every answer is bounded (AnswerLimit in core/httpmanager.h).
// GUI thread only. The caller owns the object and may delete it in its handler.

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QVariantMap>

class HttpManager;

class HttpClient : public QObject {
    Q_OBJECT
public:
    enum RequestType { TypeGet = 1, TypePostForm = 2, TypePostJson = 3, TypeUpload = 4 };
    enum Kind { KindGiftList = 1, KindRoomBatch = 2 };

    HttpClient(int type, const QString& url, const QVariantMap& params, const QString& fileField,
               const QString& filePath);
    // A predefined kind on the configured "server_url".
    explicit HttpClient(int kind);
    // A predefined kind on another server base (scheme and host, no trailing slash).
    HttpClient(int kind, const QString& serverUrl);
    ~HttpClient() override;

    // The largest answer accepted (AnswerLimit); set right after construction.
    void SetAnswerLimit(qint64 bytes);
    // The answer is parsed as JSON on a pool thread and handed over through
    // finishJson instead of finishData, so a large answer never holds up the
    // GUI thread. Generic calls only; set right after construction.
    void SetJsonAnswer() { jsonAnswer_ = true; }

    // URL of a predefined kind on a server base (no trailing slash); "" for other kinds.
    static QString PredefinedUrl(int kind, const QString& serverUrl);

    // Room batch answer: notice and greetings of the rooms already in the room table.
    static void handleRoomBatch(const QByteArray& body);
    // Gift list answer: rebuilds the gift tables and their cache (see TDataWork::SetGiftList).
    static void handleGiftList(const QByteArray& body);

signals:
    void finish(int id, bool bResult);
    void finishData(bool bResult, QByteArray data);
    // bResult false when the transfer failed or the answer is no JSON.
    void finishJson(bool bResult, QJsonDocument doc);

private:
    void Wire();
    void OnSuccess(const QByteArray& body);
    void OnFailure(const QString& error);
    void handleFailure(const QString& error);

    HttpManager* manager_ = nullptr;
    int id = -1;
    bool jsonAnswer_ = false;
};
