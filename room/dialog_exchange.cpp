/*
 * Runs a two-step exchange of points for coins over form posts. LoadData and Commit supply the
 * fields that differ, Post adds the account fields and sends, and the reply comes back to
 * OnReadReply or OnExchangeReply. Both handlers end the request through Release, and both show
 * fresh numbers through ShowValues. An accepted exchange also writes the new balances into the
 * shared app data before it signals the change.
 */
#include "room/dialog_exchange.h"

#include "core/httpclient.h"
#include "core/logger.h"
#include "core/tdatawork.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

dialog_exchange::dialog_exchange(QWidget* parent) : TDialogBase(QStringLiteral("dialog_exchange"), parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Both boxes are replaceable function members. This one takes a text key and looks it up,
    // while tell takes text that is ready to show.
    refuse = [this](const QString& key) {
        QMessageBox::critical(this, GetText(QStringLiteral("tip")), GetText(key), QMessageBox::Ok);
    };
    tell = [this](const QString& text) {
        QMessageBox box(QMessageBox::Critical, GetText(QStringLiteral("tip")), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText); // the server's words
        box.exec();
    };
}

// Works on a copy of the fields and inserts uuid and password last, so they replace entries of the
// same name. The reply handler is a member pointer and receives the client, so it can release
// exactly the request it answers.
HttpClient* dialog_exchange::Post(const QVariantMap& fields,
                                  void (dialog_exchange::*reply)(HttpClient*, bool, const QByteArray&))
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    QVariantMap form = fields;
    form.insert(QStringLiteral("uuid"), QString::fromStdString(self.uuid));
    form.insert(QStringLiteral("password"), QString::fromStdString(self.mw_pwd));
    const QString url = GetConfig(QStringLiteral("open_consume_exchange_url"));
    qDebug().noquote() << "dialog_exchange request:" << url; // the address only, never the form
    auto* client = new HttpClient(HttpClient::TypePostForm, url, form, QString(), QString());
    client->setParent(this); // a reply after the room went reaches nothing
    connect(client, &HttpClient::finishData, this,
            [this, client, reply](bool ok, QByteArray body) { (this->*reply)(client, ok, body); });
    // Tracks just the newest request. An older one is not cancelled, and its reply is still
    // handled.
    inFlight = client;
    return client;
}

// Called from inside the client's own finishData signal, so the client is deleted later, not at
// once. A null client is accepted.
void dialog_exchange::Release(HttpClient* client)
{
    // Only its own request: a newer one may be in flight.
    if (inFlight == client)
        inFlight = nullptr;
    if (client)
        client->deleteLater();
}

void dialog_exchange::LoadData()
{
    Post({{QStringLiteral("action"), QStringLiteral("read")}}, &dialog_exchange::OnReadReply);
}

// Points are shown whole and without an exponent, and the rate is a fraction shown as a
// percentage: 0.125 becomes "12.50%". A label missing from the form is skipped.
void dialog_exchange::ShowValues(double points, double rate)
{
    const QString pointsText = QString::number(points, 'f', 0);
    if (auto* charm = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("label_charm"))))
        charm->setText(pointsText);
    if (auto* label = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("label_rate"))))
        label->setText(QString::asprintf("%.2f%%", rate * 100));
}

void dialog_exchange::OnReadReply(HttpClient* client, bool ok, const QByteArray& body)
{
    // A body that is not JSON gives a null document, so it takes the same path as a failed
    // transfer: a log entry, with the shown values left as they were.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!ok || !doc.isObject()) {
        qDebug() << "-- dialog_exchange::LoadData() error";
    } else if (const int error = doc.object().value(QStringLiteral("error")).toInt(); error != 0) {
        qDebug() << "-- dialog_exchange::LoadData() error id=" << error;
    } else {
        const QJsonObject data = doc.object().value(QStringLiteral("data")).toObject();
        const double points = data.value(QStringLiteral("points")).toDouble();
        // Prefills the input with the whole holding, so confirming without typing asks to exchange
        // all of it.
        if (auto* edit = qobject_cast<QLineEdit*>(Registry().FindWidget(QStringLiteral("edit_exchage_value"))))
            edit->setText(QString::number(points, 'f', 0));
        ShowValues(points, data.value(QStringLiteral("rate")).toDouble());
    }
    Release(client);
}

void dialog_exchange::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_commit"))
        Commit();
}

void dialog_exchange::Commit()
{
    const auto* edit = qobject_cast<QLineEdit*>(Registry().FindWidget(QStringLiteral("edit_exchage_value")));
    // A missing input field counts as an empty one and gets the same refusal.
    const QString text = edit ? edit->text() : QString();
    if (text.isEmpty()) {
        refuse(QStringLiteral("chanage_noempty1"));
        return;
    }
    bool ok = false;
    // Surrounding blanks are allowed, so " 50 " gives 50. "1.5", "abc" and a number beyond 64 bits
    // fail the conversion, while "0" and "-3" fail the range check.
    const qlonglong points = text.trimmed().toLongLong(&ok); // 64-bit: a large holding is no error
    if (!ok || points < 1) {
        refuse(QStringLiteral("chanage_noempty2"));
        return;
    }
    // Sends the parsed number, not the typed text, so "007" goes out as "7".
    Post({{QStringLiteral("points"), QString::number(points)}}, &dialog_exchange::OnExchangeReply);
}

void dialog_exchange::OnExchangeReply(HttpClient* client, bool ok, const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject data = doc.object().value(QStringLiteral("data")).toObject();
    const double points = data.value(QStringLiteral("points")).toDouble();
    const double coins = data.value(QStringLiteral("coins")).toDouble();
    // A missing or non-numeric error field reads as -1, so only an explicit 0 counts as accepted.
    bool accepted = ok && doc.isObject() && doc.object().value(QStringLiteral("error")).toInt(-1) == 0;
    if (accepted && (points < 0 || coins < 0)) {
        // Balances are never below zero: an answer that says so is no answer.
        CLogger::GetInstance()->Log(LogLevel::Error, "exchange answer refused: a balance below zero");
        accepted = false;
    }
    if (accepted) {
        if (auto* edit = qobject_cast<QLineEdit*>(Registry().FindWidget(QStringLiteral("edit_exchage_value"))))
            edit->clear();
        ShowValues(points, data.value(QStringLiteral("rate")).toDouble());
        const auto nk = qRound64(coins);
        const auto nb = qRound64(points); // as shown: 1234.6 points are 1235
        TDataWork* dfg = TDataWork::GetInstance();
        auto apply = [nk, nb](tagMemberInfo& m) {
            m.nk = nk;
            m.nb = nb;
        };
        // One lambda updates both records, so the two copies can't end up with different balances.
        dfg->ModifySelf(apply);
        // The room's labels read the member table's own record.
        dfg->ModifyMember(dfg->GetUserId(), apply, true);
        qDebug() << "update new coints:" << nk;
        qDebug() << "update new points:" << nb;
        // Emitted after both records are updated, so a listener that reads them finds the new
        // balances.
        emit broadcastUpdateGlod(QStringLiteral("Hello from!"));
        Release(client);
        return;
    }
    // Released before the box opens, because a modal box runs its own event loop and the finished
    // request should not still count as in flight meanwhile.
    Release(client);
    // Refused (more points than held, say): the server's reason, else a plain
    // line; the typed points stay for another try.
    QString text = doc.isObject() ? doc.object().value(QStringLiteral("msg")).toString() : QString();
    // "servererror" means an answer arrived but gave no reason, "netfail" that the transfer itself
    // failed.
    if (text.isEmpty())
        text = GetText(ok ? QStringLiteral("servererror") : QStringLiteral("netfail"));
    tell(text);
}
