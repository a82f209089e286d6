// The loading side of the hall: zone list, room lists, search, favourites,
// zone pictures and the guarded refresh.
#include "shell/uimainhall.h"

#include "core/helpers.h"
#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "shell/lobbytreewidget.h"
#include "shell/roomlistwidget.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

// Keeps the override in a function-local static, so it is built on first use and both
// SetWebBaseOverride and RestUrl reach the same string through the reference.
QString& WebBaseOverride()
{
    static QString base;
    return base;
}

// The top object of a reply whose "error" is 0; false for anything else.
// A list answer, parsed off the GUI thread (HttpClient::SetJsonAnswer).
bool ParseOk(bool ok, const QJsonDocument& doc, QJsonObject* out)
{
    // Writes *out on success only, so a caller must not use it after false. A failed transfer and
    // a top-level array are refused the same way.
    if (!ok || !doc.isObject())
        return false;
    const QJsonObject top = doc.object();
    // toInt(-1) gives -1 for a value that is not a number, so "error": "0" as text is refused just
    // like "error": 5; a numeric 0 passes.
    if (!top.contains(QStringLiteral("error")) || top.value(QStringLiteral("error")).toInt(-1) != 0)
        return false;
    *out = top;
    return true;
}

// A list call of the hall, owned by it (a reply after the hall is gone is
// never handled), its answer bounded and parsed off the GUI thread.
HttpClient* ListCall(QObject* hall, int type, const QString& url, const QVariantMap& fields)
{
    // The caller still has to connect finishJson and call deleteLater in its handler. The parent
    // set here frees the client when the hall goes, which would otherwise be the only end of an
    // unanswered call.
    auto* client = new HttpClient(type, url, fields, QString(), QString());
    client->setParent(hall);
    client->SetAnswerLimit(AnswerLimit::kRoomList);
    client->SetJsonAnswer();
    return client;
}

// Form fields that identify the user to both favourites calls. The map carries the password, so
// neither it nor a reply that may repeat it belongs in a log line.
QVariantMap UserFields()
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    QVariantMap fields;
    fields.insert(QStringLiteral("uuid"), QString::fromStdString(self.uuid));
    fields.insert(QStringLiteral("password"), QString::fromStdString(self.mw_pwd));
    return fields;
}

// ReloadWithGuard compares with <= on whole seconds, so 3.9 s after the last reload still counts
// as 3 and is refused; the next one goes through from 4 s on.
constexpr int kGuardSeconds = 3;

} // namespace

void UIMainHall::SetWebBaseOverride(const QString& base)
{
    WebBaseOverride() = base;
}

// Takes the configured address and swaps scheme, host and port for those of the override, keeping
// path and query. A base without a port yields -1, which clears the configured port too. With no
// override, or no configured address, the value is returned untouched.
QString UIMainHall::RestUrl(const QString& key)
{
    const QString address = GetConfig(key);
    if (WebBaseOverride().isEmpty() || address.isEmpty())
        return address;
    QUrl url(address);
    const QUrl base(WebBaseOverride());
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    return url.toString();
}

// Category "7" with keyword "a&b" gives base + "?category_id=7&keyword=a%26b"; the percent
// encoding keeps an "&" inside a keyword from starting a new field. Empty parts are left out, and
// with both empty the base comes back without a "?". The base must not hold a query of its own,
// because the "?" is added without looking.
QString UIMainHall::RoomListUrl(const QString& base, const QString& categoryId, const QString& keyword)
{
    QString query;
    if (!categoryId.isEmpty())
        query = QStringLiteral("category_id=") + QString::fromLatin1(QUrl::toPercentEncoding(categoryId));
    if (!categoryId.isEmpty() && !keyword.isEmpty())
        query += QLatin1Char('&');
    if (!keyword.isEmpty())
        query += QStringLiteral("keyword=") + QString::fromLatin1(QUrl::toPercentEncoding(keyword));
    return query.isEmpty() ? base : base + QLatin1Char('?') + query;
}

// Takes no serial, unlike the room lists: this answer goes to the zone tree and does not compete
// for the card list.
void UIMainHall::loadZoneList()
{
    const QString url = RestUrl(QStringLiteral("open_room_categories"));
    qDebug() << "loadZoneList reqUrl : " << url;
    HttpClient* client = ListCall(this, HttpClient::TypeGet, url, QVariantMap());
    connect(client, &HttpClient::finishJson, this, [this, client](bool ok, QJsonDocument doc) {
        OnZoneListReply(ok, doc);
        client->deleteLater();
    });
}

void UIMainHall::LoadRoomList(const QString& categoryId, const QString& keyword)
{
    const QString url = RoomListUrl(RestUrl(QStringLiteral("open_room_sites")), categoryId, keyword);
    qDebug() << "LoadRoomListt reqUrl : " << url;
    // The number is taken when the request is sent and the lambda keeps its own copy.
    // loadFavoriteRoom draws from the same counter, so a slow zone list cannot overwrite
    // favourites asked for later, nor the other way round.
    const uint64_t serial = ++listSerial;
    HttpClient* client = ListCall(this, HttpClient::TypeGet, url, QVariantMap());
    connect(client, &HttpClient::finishJson, this, [this, client, serial](bool ok, QJsonDocument doc) {
        OnRoomListReply(serial, false, ok, doc);
        client->deleteLater();
    });
}

// Searches without a category. currentZoneId and currentZoneType stay as they are, so a later
// refresh loads the selected zone again and not the search.
void UIMainHall::SearchRooms(const QString& keyword)
{
    // The answer fills the card list, so that is what must be in view.
    ShowRoomCards(true);
    LoadRoomList(QString(), keyword);
}

// Picture and card list share the view: exactly one of them is set visible, so both calls have to
// stay together.
void UIMainHall::ShowRoomCards(bool cards)
{
    zonePicture->setVisible(!cards);
    roomList->setVisible(cards);
}

void UIMainHall::loadFavoriteRoom()
{
    const QString url = RestUrl(QStringLiteral("open_room_favorite_list_url"));
    qDebug() << "loadFavoriteRoom reqUrl : " << url;
    const uint64_t serial = ++listSerial;
    HttpClient* client = ListCall(this, HttpClient::TypePostForm, url, UserFields());
    connect(client, &HttpClient::finishJson, this, [this, client, serial](bool ok, QJsonDocument doc) {
        OnRoomListReply(serial, true, ok, doc);
        client->deleteLater();
    });
}

// Sends the change for currentRoomId and does no more than log the outcome; the shown list is not
// reloaded here. The answer is not parsed, which is why the client is made directly and not
// through ListCall.
void UIMainHall::setFavoriteRoom(bool add)
{
    const QString url = RestUrl(QStringLiteral("open_room_favorite_url"));
    qDebug() << "setFavoriteRoom reqUrl : " << url;
    QVariantMap fields = UserFields();
    fields.insert(QStringLiteral("serial"), currentRoomId);
    fields.insert(QStringLiteral("action"), add ? QStringLiteral("add") : QStringLiteral("remove"));
    auto* client = new HttpClient(HttpClient::TypePostForm, url, fields, QString(), QString());
    client->setParent(this);
    // Copied now, because currentRoomId may name another room by the time the answer arrives and
    // the log line must name the one that was sent.
    const QString room = currentRoomId, action = fields.value(QStringLiteral("action")).toString();
    // The reply body is never traced: answers may echo the credentials sent.
    connect(client, &HttpClient::finishData, this, [client, room, action](bool ok, QByteArray) {
        qDebug().noquote() << "setFavoriteRoom::" << room << action << (ok ? "answered" : "failed");
        client->deleteLater();
    });
}

void UIMainHall::OnZoneListReply(bool ok, const QJsonDocument& doc)
{
    QJsonObject top;
    if (!ParseOk(ok, doc, &top))
        return;
    BuildZoneTree(top.value(QStringLiteral("data")).toArray(), nullptr);
}

// Adds one tree item per zone and calls itself with that item as parent for the zone's "children".
// A leaf has no such array, toArray then gives an empty one, and the recursion ends there.
void UIMainHall::BuildZoneTree(const QJsonArray& zones, QTreeWidgetItem* parent)
{
    if (!zoneTree)
        return;
    for (const QJsonValue& value : zones) {
        const QJsonObject zone = value.toObject();
        const QString name = zone.value(QStringLiteral("name")).toString();
        // Ids are numbers in the answer but text in the hall: currentZoneId and the comparison
        // with "1" in OnZoneSelected both work on this form.
        const QString id = QString::number(zone.value(QStringLiteral("id")).toInt());
        QTreeWidgetItem* item = zoneTree->AddItem(parent, name, true, id, zone.value(QStringLiteral("type")).toString(),
                                                  zone.value(QStringLiteral("image_url")).toString());
        // The zone may have been picked before its name was known, so the caption is filled in
        // when the matching id turns up.
        if (currentZoneId == id)
            naviCaption->setText(GetText(QStringLiteral("lobby_navi_current")) + name);
        BuildZoneTree(zone.value(QStringLiteral("children")).toArray(), item);
    }
}

void UIMainHall::OnRoomListReply(uint64_t serial, bool favourites, bool ok, const QJsonDocument& doc)
{
    // Replies may come back out of order; only the newest request fills the list.
    if (serial != listSerial) {
        CLogger::GetInstance()->LogInfo("room list reply %llu dropped, newer request %llu",
                                        static_cast<unsigned long long>(serial),
                                        static_cast<unsigned long long>(listSerial));
        return;
    }
    QJsonObject top;
    // A failed or refused answer returns before Clear, so the cards already shown stay. Older
    // requests were outdated the moment this one was sent and do not step in for it.
    if (!ParseOk(ok, doc, &top) || !roomList)
        return;
    QJsonArray rooms;
    // The two answers differ in shape: for favourites "data" is an array whose entries wrap the
    // room in "room"; for a zone or search it is an object with "list" and "total_online". The
    // online label is therefore left alone for favourites.
    if (favourites) {
        for (const QJsonValue& entry : top.value(QStringLiteral("data")).toArray())
            rooms.append(entry.toObject().value(QStringLiteral("room")));
    } else {
        const QJsonObject data = top.value(QStringLiteral("data")).toObject();
        rooms = data.value(QStringLiteral("list")).toArray();
        if (onlineLabel)
            onlineLabel->setText(GetText(QStringLiteral("hall_online_count")) +
                                 QString::number(data.value(QStringLiteral("total_online")).toInt()));
    }
    // Clear comes after both shapes are unpacked, so the old cards go only when there is a valid
    // answer to replace them, even if it lists no rooms.
    roomList->Clear();
    for (const QJsonValue& room : rooms)
        AddRoomCard(room.toObject());
    roomList->updateMoviePlayState();
}

void UIMainHall::AddRoomCard(const QJsonObject& room)
{
    const int online = room.value(QStringLiteral("online")).toInt();
    const QString id = QString::number(room.value(QStringLiteral("serial")).toInt());
    QString name = room.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = id;
    const std::string thumb = room.value(QStringLiteral("thumb")).toString().toStdString();
    // The download is asked for before the card is added, and the path below is built without
    // checking that the file is there yet.
    TDataWork::GetInstance()->DownloadRoomImage(thumb);
    // Only a safe file name under our own folder becomes a path; anything else
    // (no name, "..", a separator) shows the fallback picture.
    const std::string file = FileNameFromUrl(thumb);
    QString path;
    if (IsSafeFileName(file))
        path = TDataWork::GetSystemPath() + QStringLiteral("/skin/roomlist/") + QString::fromStdString(file);
    roomList->AddRoom(path, online, id, name);
}

void UIMainHall::OnZoneSelected(const QString& fullPath, const QString& data, const QString& type,
                                const QString& imageUrl)
{
    naviCaption->setText(GetText(QStringLiteral("lobby_navi_current")) + fullPath);
    // Remembered before any loading starts, since ReloadWithGuard repeats the load from these two
    // fields alone.
    currentZoneId = data;
    currentZoneType = type;
    // The newest pick wins: a slow picture of an earlier zone never lands.
    ++pictureSerial;
    // The serial has to be raised before this: abort() can emit finished at once, and a callback
    // run from it must already find its own number outdated.
    if (pictureReply)
        pictureReply->abort();
    // The id "1" is the favourites entry and is tested ahead of the type, so whatever type the
    // server gives it, the favourites request is used.
    if (data == QLatin1String("1")) {
        loadFavoriteRoom();
    } else if (type == QLatin1String("rooms")) {
        ShowRoomCards(true);
        LoadRoomList(data, QString());
    } else if (type == QLatin1String("image") && imageUrl.length() > 5) {
        ShowRoomCards(false);
        if (!pictureNetwork) {
            pictureNetwork = new QNetworkAccessManager(this);
            pictureNetwork->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        const QUrl url = ServerWebUrl(imageUrl);
        if (url.isEmpty()) {
            CLogger::GetInstance()->Log(LogLevel::Warn, "zone picture refused: not an http or https address");
            zonePicture->setText(QStringLiteral("加载失败"));
            return;
        }
        QNetworkReply* reply = pictureNetwork->get(QNetworkRequest(url));
        pictureReply = reply;
        const uint64_t serial = pictureSerial;
        // The reply is released before the serial check, so an outdated one is freed as well.
        // Empty bytes stand for a failed load and show the failure text; otherwise the picture is
        // fitted into the label's present size with its proportions kept.
        HttpManager::TakePicture(reply, this, [this, reply, serial](const QByteArray& bytes) {
            reply->deleteLater();
            if (serial != pictureSerial)
                return;
            if (bytes.isEmpty()) {
                zonePicture->setText(QStringLiteral("加载失败"));
            } else {
                QPixmap picture;
                picture.loadFromData(bytes);
                zonePicture->setPixmap(
                    picture.scaled(zonePicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        });
    }
}

// Reloads the selected zone's list and returns false only when the guard refused. A button press
// and the timer share lastReloadTime, so either can hold back the other. secsTo gives 0 for an
// invalid time, so lastReloadTime must hold a valid one before the first call.
bool UIMainHall::ReloadWithGuard()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (lastReloadTime.secsTo(now) <= kGuardSeconds) {
        qDebug() << "--  click too fast -- ";
        return false;
    }
    // Set before the type is looked at: a picture zone has no list to load, yet the call still
    // uses up the guard time and returns true.
    lastReloadTime = now;
    if (currentZoneType == QLatin1String("rooms")) {
        if (currentZoneId == QLatin1String("1"))
            loadFavoriteRoom();
        else
            LoadRoomList(currentZoneId, QString());
    }
    return true;
}

void UIMainHall::roomListRefreshBtnClick()
{
    ReloadWithGuard();
}

void UIMainHall::OnRefreshTimer()
{
    // Only while the hall page is shown (the header's own state, whether or
    // not the window itself is on screen).
    if (hallHeader && !hallHeader->isHidden())
        ReloadWithGuard();
}
