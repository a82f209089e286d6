#pragma once
// dialog_exchange: points into coins on the platform's web server. Opening
// reads the points and the rate; a confirmed exchange updates the own
// balances (the current user and the own record of the member table, which
// the room's labels read) and tells the room; a refused one shows the server's
// reason and keeps the typed points. The uuid, the password and the
// request bodies never reach a log. GUI thread only.

#include "core/httpclient.h"
#include "ui/tdialogbase.h"

#include <QByteArray>
#include <QPointer>

#include <functional>

class dialog_exchange : public TDialogBase {
    Q_OBJECT
public:
    explicit dialog_exchange(QWidget* parent = nullptr);
    void LoadData();
    void Commit();
    void OnButtonClicked(QObject* sender, QString name) override;
    HttpClient* InFlight() const { return inFlight; }
    // The input error boxes (tests record the text key).
    std::function<void(const QString& key)> refuse;
    // The box of a refused or failed exchange, with its plain text (tests record it).
    std::function<void(const QString& text)> tell;
    // Reply handling, also for tests.
    void OnReadReply(HttpClient* client, bool ok, const QByteArray& body);
    void OnExchangeReply(HttpClient* client, bool ok, const QByteArray& body);

signals:
    void broadcastUpdateGlod(QString message);

private:
    HttpClient* Post(const QVariantMap& fields, void (dialog_exchange::*reply)(HttpClient*, bool, const QByteArray&));
    void Release(HttpClient* client);
    void ShowValues(double points, double rate);

    QPointer<HttpClient> inFlight;
};
