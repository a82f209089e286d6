// Owner actions of the member menu that go to the platform's web server:
// blacklisting a member and making a member a room manager.

#include "room/twndroom.h"

#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "room/chatcompose.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

void TWndRoom::AddBlacklist(int userid)
{
    if (!CheckRight(22))
        return;
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    const QString url = GetConfig(QStringLiteral("open_room_blacklist_save_url"));
    // The form carries the password: only the address is written out.
    qDebug().noquote() << "reqUrl : " << url;
    PostOwnerAction(url,
                    {{QStringLiteral("uuid"), QString::fromStdString(self.uuid)},
                     {QStringLiteral("password"), QString::fromStdString(self.mw_pwd)},
                     {QStringLiteral("serial"), QString::number(roomid)},
                     {QStringLiteral("account"), QString::number(userid)}},
                    QStringLiteral("add_blacklist_success"), userid);
}

void TWndRoom::AddManager(int userid)
{
    if (!CheckRight(21))
        return;
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    const QString url = GetConfig(QStringLiteral("open_room_management_set_1_url")).arg(roomid);
    PostOwnerAction(url,
                    {{QStringLiteral("uuid"), QString::fromStdString(self.uuid)},
                     {QStringLiteral("password"), QString::fromStdString(self.mw_pwd)},
                     {QStringLiteral("account"), QString::number(userid)},
                     {QStringLiteral("role"), 2}},
                    QStringLiteral("add_manager_success"), userid);
}

void TWndRoom::PostOwnerAction(const QString& url, const QVariantMap& form, const QString& successKey, int userid)
{
    auto* client = new HttpClient(HttpClient::TypePostForm, url, form, QString(), QString());
    // Owned by the window: a reply that comes after the window closed reaches nothing.
    client->setParent(this);
    connect(client, &HttpClient::finishData, this, [this, client, successKey, userid](bool ok, QByteArray body) {
        const QJsonDocument reply = QJsonDocument::fromJson(body);
        const QJsonValue error = reply.object().value(QStringLiteral("error"));
        if (ok && reply.isObject() && error.isDouble() && error.toInt() == 0)
            AppendMsg(ChatPane::Private,
                      FillTemplate(10, {HtmlEscape(FillTemplateText(GetText(successKey), {QString::number(userid)}))}));
        client->deleteLater();
    });
}
