// The web side of the local platform server, read through the client's own
// REST call object and table setters: gift, level and car resources with
// their pictures, zones, room lists and search, favourites, the room batch
// and the control calls.

#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "tools/platformserver/platformserver.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Asks one running platform server for its resources over HTTP and checks either the raw JSON and
// pictures or what the client's tables hold once fed with them. Call and CallJson carry the
// generic requests, while the gift list and the room batch use HttpClient's own kinds and are
// checked through the TDataWork singleton. Some expected sizes come from the server's demo data,
// the other values are fixed. The server and the singleton live through the whole run, so what one
// test stores can still be there for the next.
class TestWebService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void giftListFillsTheGiftTableAndItsPictures();
    void levelAndCarAnswersFillTheirTables();
    void zonesFormATree();
    void roomLists_data();
    void roomLists();
    void thumbnailsAndAvatarsArePictures();
    void favouritesNeedTheAccountsPassword();
    void roomBatchGivesGreetingsAndNotices();
    void controlCalls();
    void toolbarPagesNameTheAccount_data();
    void toolbarPagesNameTheAccount();

private:
    // A generic call through the client's HttpClient; the answer's body.
    QByteArray Call(int type, const QString& path, const QVariantMap& params = {}, bool* ok = nullptr);
    QJsonObject CallJson(int type, const QString& path, const QVariantMap& params = {});

    QTemporaryDir home_;
    std::unique_ptr<PlatformServer> server_;
};

void TestWebService::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    PlatformOptions options;
    // With port 0 the number is not known until the server has started, so the tests build their
    // addresses from WebBaseUrl().
    options.chatPort = 0;
    options.webPort = 0;
    options.quiet = true;
    server_ = std::make_unique<PlatformServer>(options);
    QString error;
    QVERIFY2(server_->Start(&error), qPrintable(error));
}

void TestWebService::cleanupTestCase()
{
    server_.reset();
}

// Waits up to ten seconds for finishData, whose first value is success and whose second is the
// body. On a timeout the body is empty and *ok is left as it was, so callers that expect a failure
// start with true: a lost answer then fails their check too.
QByteArray TestWebService::Call(int type, const QString& path, const QVariantMap& params, bool* ok)
{
    HttpClient client(type, server_->WebBaseUrl() + path, params, QString(), QString());
    QSignalSpy spy(&client, &HttpClient::finishData);
    if (!spy.wait(10000))
        return QByteArray();
    if (ok)
        *ok = spy.at(0).at(0).toBool();
    return spy.at(0).at(1).toByteArray();
}

// A body that is not a JSON object gives an empty object. Callers that expect error 0 read it with
// toInt(-1), so a missing field yields -1 and is not taken for success.
QJsonObject TestWebService::CallJson(int type, const QString& path, const QVariantMap& params)
{
    return QJsonDocument::fromJson(Call(type, path, params)).object();
}

void TestWebService::giftListFillsTheGiftTableAndItsPictures()
{
    HttpClient gifts(HttpClient::KindGiftList, server_->WebBaseUrl());
    QSignalSpy finished(&gifts, &HttpClient::finish);
    QVERIFY(finished.wait(10000));
    // No setter is called in this test: the client itself must have filled the gift table by the
    // time finish is emitted.
    QCOMPARE(finished.at(0).at(1).toBool(), true);

    TDataWork* ctx = TDataWork::GetInstance();
    GiftInfo rose;
    QVERIFY(ctx->GetGiftInfo(1, &rose));
    QCOMPARE(QString::fromStdString(rose.name), QStringLiteral("玫瑰"));
    std::vector<GiftInfo> table;
    std::map<std::string, std::vector<int>> categories;
    std::vector<std::string> order;
    ctx->GetGiftTables(&table, &categories, &order);
    QCOMPARE(int(table.size()), int(server_->Demo().Gifts().size()));
    QCOMPARE(order.front(), std::string("常用"));
    QCOMPARE(categories["豪华"], (std::vector<int> { 5, 6, 7 }));

    // The icons and animations land next to the cache; the animation plays.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ctx->GetGiftImagePath(10, 1)).fileName() == "gift10.gif", 20000);
    // Gift 3 is read without polling, so its files have to be there by the time gift 10's
    // animation is. Path variant 1 must hold several frames; variant 0 just has to load as a
    // picture.
    QImageReader movie(ctx->GetGiftImagePath(3, 1));
    QVERIFY(movie.imageCount() > 1);
    QCOMPARE(movie.size(), QSize(80, 80));
    QVERIFY(!movie.read().isNull());
    QVERIFY(!QImage(ctx->GetGiftImagePath(3, 0)).isNull());
}

void TestWebService::levelAndCarAnswersFillTheirTables()
{
    const QJsonObject level = CallJson(HttpClient::TypeGet, "/open/resource/level/wnd/0");
    QCOMPARE(level.value("error").toInt(-1), 0);
    TDataWork* ctx = TDataWork::GetInstance();
    // The generic call returns just the body, so the test itself passes the data object to the
    // setter, as it does for the cars below.
    ctx->SetLevelConfig(level.value("data").toObject());
    QCOMPARE(int(ctx->GetLevelTable().size()), int(server_->Demo().Levels().size()));
    std::string icon;
    // The two numbers swap places between the calls: here 6 comes first and 5 last, while
    // GetLevelIconPath below takes 5 and then 6. The file name has them as 5_6.
    QVERIFY(ctx->GetLevelIconFile(6, &icon, 5));
    QCOMPARE(icon, std::string("lv5_6.png"));
    // The picture may arrive after the table is filled, so the path is asked for and loaded anew
    // until it reads as an image or 20 seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(!QImage(ctx->GetLevelIconPath(5, 6)).isNull(), 20000);

    const QJsonObject car = CallJson(HttpClient::TypeGet, "/open/resource/garage/android/0");
    QCOMPARE(car.value("error").toInt(-1), 0);
    ctx->SetCarConfig(car.value("data").toObject());
    QCOMPARE(ctx->GetCarName(1), QStringLiteral("红色跑车"));
    QCOMPARE(int(ctx->GetCarTable().size()), int(server_->Demo().Cars().size()));
    QTRY_VERIFY_WITH_TIMEOUT(!QImage(ctx->GetCarIconPath(2)).isNull(), 20000);
}

void TestWebService::zonesFormATree()
{
    const QJsonObject root = CallJson(HttpClient::TypeGet, "/open/room/categories");
    QCOMPARE(root.value("error").toInt(-1), 0);
    const QJsonArray zones = root.value("data").toArray();
    QCOMPARE(zones.size(), int(server_->Demo().Zones().size()));
    QCOMPARE(zones.at(0).toObject().value("id").toInt(), 1); // the favourites zone
    const QJsonObject hot = zones.at(1).toObject();
    QCOMPARE(hot.value("id").toInt(), 2);
    QCOMPARE(hot.value("type").toString(), QStringLiteral("rooms"));
    QCOMPARE(hot.value("children").toArray().size(), 2);
    // Goes down three levels by position: the third top zone, its second child, and that child's
    // first child. Reordering the demo zones breaks these checks even if the tree still holds the
    // same zones.
    const QJsonObject deep = zones.at(2).toObject().value("children").toArray().at(1).toObject();
    QCOMPARE(deep.value("children").toArray().at(0).toObject().value("name").toString(), QStringLiteral("同城"));
    const QJsonObject image = zones.at(3).toObject();
    QCOMPARE(image.value("type").toString(), QStringLiteral("image"));
    // Call puts WebBaseUrl() in front itself, so just the path of image_url is passed on. Data
    // that is no picture gives a null QImage.
    QVERIFY(!QImage::fromData(Call(HttpClient::TypeGet, QUrl(image.value("image_url").toString()).path())).isNull());
}

// The order of the expected rooms counts, as roomLists compares whole lists. The keywords are
// written percent-encoded because the query is appended to the path as it stands.
void TestWebService::roomLists_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("rooms");
    QTest::newRow("zone") << "?category_id=22" << QList<int> { 1002, 1006, 1010 };
    QTest::newRow("deep zone") << "?category_id=321" << QList<int> { 1004, 1014 };
    QTest::newRow("search by name") << "?keyword=%E7%94%B5%E5%8F%B0" << QList<int> { 1002 };
    QTest::newRow("search by number") << "?keyword=1013" << QList<int> { 1013 };
    QTest::newRow("zone and search") << "?category_id=2&keyword=%E6%98%9F" << QList<int> { 1001, 1005, 1011 };
    QTest::newRow("nothing found") << "?keyword=zzz" << QList<int> {};
}

void TestWebService::roomLists()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, rooms);
    const QJsonObject root = CallJson(HttpClient::TypeGet, "/open/room/sites" + query);
    QCOMPARE(root.value("error").toInt(-1), 0);
    const QJsonObject data = root.value("data").toObject();
    // This must hold for the "nothing found" row too, where the list is empty, so the total is not
    // a sum over the rooms returned.
    QVERIFY(data.value("total_online").toInt() > 0);
    QList<int> got;
    for (const QJsonValue& v : data.value("list").toArray()) {
        const QJsonObject card = v.toObject();
        got.append(card.value("serial").toInt());
        QVERIFY(!card.value("name").toString().isEmpty());
        QVERIFY(card.value("thumb").toString().startsWith(server_->WebBaseUrl()));
    }
    QCOMPARE(got, rooms);
}

void TestWebService::thumbnailsAndAvatarsArePictures()
{
    const QImage thumb = QImage::fromData(Call(HttpClient::TypeGet, "/res/room/room1001.png"));
    QCOMPARE(thumb.size(), QSize(210, 140));
    const QImage avatar = QImage::fromData(Call(HttpClient::TypeGet,
        QString::fromStdString(platform_demo::DemoData::AvatarPath(10004))));
    QCOMPARE(avatar.size(), QSize(96, 96));
    bool ok = true;
    Call(HttpClient::TypeGet, "/res/gift/gift999x.png", {}, &ok);
    QVERIFY(!ok);
}

void TestWebService::favouritesNeedTheAccountsPassword()
{
    const platform_demo::Account* a = server_->Demo().FindLogin(10002);
    QVERIFY(a);
    const QString uuid = QString::fromStdString(a->uuid);
    QVariantMap add { { "uuid", uuid }, { "password", "123456" }, { "serial", "1003" }, { "action", "add" } };
    QCOMPARE(CallJson(HttpClient::TypePostForm, "/open/room/favorite", add).value("error").toInt(-1), 0);
    // A copy, so add stays as it was for the removal below. The serial changes to 1004 so that a
    // favourite stored despite the wrong password would make the list two long and fail the size
    // check.
    QVariantMap spoof = add;
    spoof["password"] = "guess";
    spoof["serial"] = "1004";
    QCOMPARE(CallJson(HttpClient::TypePostForm, "/open/room/favorite", spoof).value("error").toInt(), 401);

    const QVariantMap who { { "uuid", uuid }, { "password", "123456" } };
    QJsonArray list = CallJson(HttpClient::TypePostForm, "/open/room/favoriteList", who).value("data").toArray();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("room").toObject().value("serial").toInt(), 1003);
    // Checks the server's own record as well as the list it answers with.
    QVERIFY(server_->Shared().IsFavourite(10002, 1003));

    QVariantMap remove = add;
    remove["action"] = "remove";
    QCOMPARE(CallJson(HttpClient::TypePostForm, "/open/room/favorite", remove).value("error").toInt(-1), 0);
    list = CallJson(HttpClient::TypePostForm, "/open/room/favoriteList", who).value("data").toArray();
    QVERIFY(list.isEmpty());
}

// The account is named in three ways: by uuid alone (ranking, recharge), by uuid and password
// (garage, game 1), or by account number and password (game 2). Where a password is needed, a
// missing or wrong one must give the unknown account. The garage row's 12345 is the right password
// short of its last digit, so a partial match is not enough.
void TestWebService::toolbarPagesNameTheAccount_data()
{
    const QString uuid = QStringLiteral("3f6c1a52-10001-4b7e-9d2a-demo0010001");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("known");
    QTest::newRow("ranking") << "/home/wnd/rank/room/" + uuid + "/1001" << "排行榜" << true;
    QTest::newRow("ranking, unknown uuid") << QStringLiteral("/home/wnd/rank/room/nobody/1001") << "排行榜" << false;
    QTest::newRow("recharge") << "/home/payment/recharge/" + uuid + "?room=1001" << "充值" << true;
    QTest::newRow("garage") << "/home/wnd/garage/" + uuid + "?passwd=123456" << "座驾" << true;
    QTest::newRow("garage, wrong password") << "/home/wnd/garage/" + uuid + "?passwd=12345" << "座驾" << false;
    QTest::newRow("game 1") << "/?uuid=" + uuid + "&passwd=123456" << "游戏" << true;
    QTest::newRow("game 1, no password") << "/?uuid=" + uuid << "游戏" << false;
    QTest::newRow("game 2") << QStringLiteral("/game/?account=10001&pwd=123456") << "游戏" << true;
    QTest::newRow("game 2, another's password")
        << QStringLiteral("/game/?account=10001&pwd=guess") << "游戏" << false;
}

void TestWebService::toolbarPagesNameTheAccount()
{
    QFETCH(QString, address);
    QFETCH(QString, title);
    QFETCH(bool, known);
    const QString page = QString::fromUtf8(Call(HttpClient::TypeGet, address));
    // The title is expected for unknown accounts as well, so the two checks below tell the cases
    // apart: exactly one of their texts may appear.
    QVERIFY2(page.contains("<title>" + title + "</title>"), qPrintable(page));
    QCOMPARE(page.contains(QStringLiteral("星光主播 (10001)")), known);
    QCOMPARE(page.contains(QStringLiteral("未知账号")), !known);
}

void TestWebService::roomBatchGivesGreetingsAndNotices()
{
    TDataWork* ctx = TDataWork::GetInstance();
    RoomInfo room;
    // Room 1001 goes into the table before the batch client is made, since that client is given no
    // room number here.
    room.roomid = 1001;
    room.name = "星光大道";
    ctx->SetRoomInfo(room);
    HttpClient batch(HttpClient::KindRoomBatch, server_->WebBaseUrl());
    QSignalSpy finished(&batch, &HttpClient::finish);
    QVERIFY(finished.wait(10000));
    RoomInfo out;
    // Just the number is set: GetRoomInfo finds the room by it and writes the texts into the same
    // object.
    out.roomid = 1001;
    QVERIFY(ctx->GetRoomInfo(out));
    QCOMPARE(QString::fromStdString(out.greetings), QStringLiteral("欢迎光临星光大道，请文明聊天！"));
    QCOMPARE(QString::fromStdString(out.notice), QStringLiteral("今晚八点主播才艺大赛，敬请期待。"));
}

void TestWebService::controlCalls()
{
    // The order matters: user 20004 enters first and then speaks. User 10001 is not entered by
    // this test, and both a line in its name and a kick of it are refused with error 1.
    QCOMPARE(CallJson(HttpClient::TypeGet, "/control/enter?room=1001&user=20004").value("error").toInt(-1), 0);
    QCOMPARE(CallJson(HttpClient::TypeGet, "/control/say?room=1001&user=20004&text=hi").value("error").toInt(-1), 0);
    QCOMPARE(CallJson(HttpClient::TypeGet, "/control/say?room=1001&user=10001&text=hi").value("error").toInt(), 1);
    QCOMPARE(CallJson(HttpClient::TypeGet, "/control/kick?room=1001&user=10001").value("error").toInt(), 1);
    bool ok = true;
    Call(HttpClient::TypeGet, "/control/nothing", {}, &ok);
    QVERIFY(!ok); // 404
    // User 20004 was put in the room by a control call and has no chat client here, so the client
    // list is empty while the member list below must name it.
    QCOMPARE(CallJson(HttpClient::TypeGet, "/control/clients?room=1001").value("data").toArray().size(), 0);
    // The room's list as a member list would carry it: the played member among them.
    bool listed = false;
    for (const QJsonValue& m : CallJson(HttpClient::TypeGet, "/control/members?room=1001").value("data").toArray()) {
        const QJsonObject member = m.toObject();
        if (member.value("id").toInt() == 20004)
            listed = member.contains("admin") && member.contains("mic") && !member.value("nickname").toString().isEmpty();
    }
    // Still false if user 20004 is absent, or if its entry lacks admin, mic or a nickname.
    QVERIFY(listed);
}

QTEST_GUILESS_MAIN(TestWebService)
#include "tst_webservice.moc"
