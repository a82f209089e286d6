/*
 * Turns one web request into one outcome signal, with an HttpManager doing the transfer.
 * Construction connects the manager and starts the request at once; the outcome comes back later
 * through the event loop to OnSuccess or OnFailure. Both branch on id, which stays -1 for a
 * generic call and holds the kind for a predefined one. JSON parsing and the room batch go through
 * a pool thread and return to the GUI thread before their signal is emitted, while a gift list is
 * handed to TDataWork directly.
 */
#include "core/httpclient.h"

#include "core/httpmanager.h"
#include "core/logger.h"
#include "core/tdatawork.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

HttpClient::HttpClient(int type, const QString& url, const QVariantMap& params,
                       const QString& fileField, const QString& filePath)
{
    Wire();
    switch (type) {
    case TypeGet:
        manager_->get(url);
        break;
    case TypePostForm:
        manager_->postForm(url, params);
        break;
    case TypePostJson:
        manager_->postJson(url, params);
        break;
    case TypeUpload:
        manager_->uploadFile(url, params, fileField, filePath);
        break;
    default:
        break; // unknown type: nothing sent, no signal
    }
}

HttpClient::HttpClient(int kind)
    : HttpClient(kind, GetConfig(QStringLiteral("server_url")))
{
}

HttpClient::HttpClient(int kind, const QString& serverUrl)
    : id(kind)
{
    Wire();
    // Both kinds need more than the manager's 1 MB default; any kind other than the gift list
    // takes the room list's bound.
    manager_->SetAnswerLimit(kind == KindGiftList ? AnswerLimit::kGiftList : AnswerLimit::kRoomList);
    const QString url = PredefinedUrl(kind, serverUrl);
    // An unknown kind has an empty URL, so nothing is sent and finish is never emitted.
    if (!url.isEmpty())
        manager_->get(url);
}

HttpClient::~HttpClient()
{
    // The manager may be inside one of its own signals right now.
    manager_->disconnect(this);
    manager_->deleteLater();
}

QString HttpClient::PredefinedUrl(int kind, const QString& serverUrl)
{
    switch (kind) {
    case KindGiftList:
        return QStringLiteral("%1/open/resource/gift/pc-gifts/1").arg(serverUrl);
    case KindRoomBatch:
        return QStringLiteral("%1/open/room/batch/pc").arg(serverUrl);
    default:
        return QString();
    }
}

void HttpClient::Wire()
{
    // Created without a parent: a child would be destroyed together with the client, even in the
    // middle of its own signal. The destructor releases it instead.
    manager_ = new HttpManager();
    // Queued, so that even a refusal found while the request is built (an
    // upload of a missing file) reaches a caller that connects after construction.
    connect(manager_, &HttpManager::requestSuccess, this, &HttpClient::OnSuccess, Qt::QueuedConnection);
    connect(manager_, &HttpManager::requestFailed, this, &HttpClient::OnFailure, Qt::QueuedConnection);
}

void HttpClient::SetAnswerLimit(qint64 bytes)
{
    // This still applies to the request the constructor started, because the manager reads its
    // limit through a pointer at each step of the transfer.
    manager_->SetAnswerLimit(bytes);
}

namespace {
// Runs `work` on a pool thread, then `done` with its result on the GUI thread
// unless `client` is gone by then (the pointer is read on the GUI thread only).
template <class Work, class Done>
void OffGuiThread(HttpClient* client, Work work, Done done)
{
    QPointer<HttpClient> self(client);
    QThreadPool::globalInstance()->start([self, work, done]() {
        auto result = work();
        // Posted to the application object, which outlives the client and lives on the GUI thread;
        // the client itself may already be deleted here.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, done, result]() {
            if (self)
                done(self.data(), result);
        }, Qt::QueuedConnection);
    });
}
} // namespace

void HttpClient::OnSuccess(const QByteArray& body)
{
    if (id < 0 && jsonAnswer_) {
        OffGuiThread(
            this,
            [body]() {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
                // A null document stands for a parse error, and the second step turns it into
                // finishJson(false, ...).
                return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
            },
            [](HttpClient* self, const QJsonDocument& doc) { emit self->finishJson(!doc.isNull(), doc); });
        return;
    }
    if (id < 0) {
        emit finishData(true, body);
        return;
    }
    if (id == KindRoomBatch) {
        // The room table has its own lock; the list may be long.
        OffGuiThread(
            this,
            [body]() {
                handleRoomBatch(body);
                // The helper stores the result of the work, so it needs some value; a body that
                // fails to parse still ends in finish(kind, true).
                return true;
            },
            [kind = id](HttpClient* self, bool) { emit self->finish(kind, true); });
        // Without this return finish would be emitted twice, the first time before the room table
        // is updated.
        return;
    }
    if (id == KindGiftList)
        handleGiftList(body);
    emit finish(id, true);
}

void HttpClient::OnFailure(const QString& error)
{
    if (id < 0 && jsonAnswer_) {
        emit finishJson(false, QJsonDocument());
        return;
    }
    if (id < 0) {
        // On failure the data argument carries the error text in UTF-8, so receivers must check
        // the flag before using it as an answer.
        emit finishData(false, error.toUtf8());
        return;
    }
    handleFailure(error);
}

void HttpClient::handleFailure(const QString& error)
{
    CLogger::GetInstance()->Log(LogLevel::Error, "%d load http fail error msg:%s", id,
                                error.toUtf8().constData());
    // Stays last, since a handler may delete this object.
    emit finish(id, false);
}

void HttpClient::handleRoomBatch(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return;
    // A root that is no object, or a missing "data", gives an empty array and the loop does
    // nothing.
    const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
    CLogger::GetInstance()->Log(LogLevel::Info, "load room batch size:%d", static_cast<int>(data.size()));
    TDataWork* dfg = TDataWork::GetInstance();
    for (const QJsonValue& value : data) {
        const QJsonObject room = value.toObject();
        const int serial = room.value(QStringLiteral("serial")).toInt();
        const std::string notice = room.value(QStringLiteral("notice")).toString().toStdString();
        const std::string greetings = room.value(QStringLiteral("greetings")).toString().toStdString();
        // Greetings go before notice, and both are strings, so a swap would compile unnoticed.
        // Missing fields become 0 or empty: serial 7 with only notice "Hi" calls SetRoomTexts(7,
        // "", "Hi").
        dfg->SetRoomTexts(serial, greetings, notice); // rooms not in the table are skipped
    }
}

void HttpClient::handleGiftList(const QByteArray& body)
{
    TDataWork::GetInstance()->SetGiftList(body);
}
