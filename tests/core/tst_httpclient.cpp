// HttpClient: generic calls reach the server as their type says and answer once
// after the constructor; the predefined kinds process their answers.

#include "core/httpclient.h"

#include "core/tdatawork.h"
#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void genericTypes_data();
    void genericTypes();
    void refusalArrivesAfterConstructor();
    void roomBatch_data();
    void roomBatch();
    void giftListFailureKeepsCache();
    void giftListFillsTables();

private:
    std::unique_ptr<LogCapture> log_;
    TestWebServer server_;
    QTemporaryDir home_;
};

void TestHttpClient::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    log_.reset(new LogCapture());
    QVERIFY(server_.Listen());
}

void TestHttpClient::genericTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("1 get, parameters not sent") << 1 << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::newRow("2 form") << 2 << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
                            << QByteArray("roomid=12&text=a%20b");
    QTest::newRow("3 json") << 3 << QByteArray("POST") << QByteArray("application/json; charset=utf-8")
                            << QByteArray("{\"roomid\":12,\"text\":\"a b\"}");
    QTest::newRow("4 upload") << 4 << QByteArray("POST") << QByteArray("multipart/form-data") << QByteArray();
}

void TestHttpClient::genericTypes()
{
    QFETCH(int, type);
    const QString file = home_.filePath("up.png");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("png");
    f.close();
    server_.SetJson("/open/x", "{\"error\":0}");

    auto* client = new HttpClient(type, server_.Url("/open/x"), {{"roomid", 12}, {"text", "a b"}}, "avatar", file);
    QSignalSpy data(client, &HttpClient::finishData);
    QSignalSpy finish(client, &HttpClient::finish);
    // The caller may delete the client inside its handler.
    connect(client, &HttpClient::finishData, client, [client]() { delete client; });
    QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 10000);
    QCOMPARE(data.at(0).at(0).toBool(), true);
    QCOMPARE(data.at(0).at(1).toByteArray(), QByteArray("{\"error\":0}"));
    QCOMPARE(finish.count(), 0);

    const WebRequest got = server_.LastFor("/open/x");
    QCOMPARE(got.target, QByteArray("/open/x"));
    QTEST(got.method, "method");
    QFETCH(QByteArray, contentType);
    QVERIFY2(got.Header("Content-Type").startsWith(contentType), got.Header("Content-Type"));
    if (type == 4) {
        const QList<WebPart> parts = TestWebServer::ParseMultipart(got);
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[2].fileName, QByteArray("up.png"));
        QCOMPARE(parts[2].name, QByteArray("avatar"));
    } else {
        QTEST(got.body, "body");
    }
}

void TestHttpClient::refusalArrivesAfterConstructor()
{
    const QString missing = home_.filePath("照片.png");
    HttpClient client(4, server_.Url("/open/x"), {}, "file", missing);
    QSignalSpy data(&client, &HttpClient::finishData); // connected after construction
    QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 5000);
    QCOMPARE(data.at(0).at(0).toBool(), false);
    QCOMPARE(data.at(0).at(1).toByteArray(), QStringLiteral("file not found: %1").arg(missing).toUtf8());
}

void TestHttpClient::roomBatch_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("changed");
    QTest::newRow("known and unknown rooms")
        << QByteArray("{\"error\":1,\"data\":[{\"serial\":1001,\"notice\":\"n\",\"greetings\":\"g\"},"
                      "{\"serial\":42,\"notice\":\"x\",\"greetings\":\"y\"}]}") << true;
    QTest::newRow("empty body") << QByteArray() << false;
    QTest::newRow("not json") << QByteArray("<html>") << false;
    QTest::newRow("data not an array") << QByteArray("{\"data\":{\"serial\":1001}}") << false;
}

void TestHttpClient::roomBatch()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, changed);
    TDataWork* dfg = TDataWork::GetInstance();
    RoomInfo room;
    room.roomid = 1001;
    room.name = "hall";
    room.notice = "old notice";
    room.greetings = "old greetings";
    dfg->SetRoomInfo(room);
    server_.SetJson("/open/room/batch/pc", answer);

    HttpClient client(HttpClient::KindRoomBatch, server_.BaseUrl());
    QSignalSpy finish(&client, &HttpClient::finish);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 10000);
    QCOMPARE(finish.at(0).at(0).toInt(), 2);
    QCOMPARE(finish.at(0).at(1).toBool(), true);

    RoomInfo got;
    got.roomid = 1001;
    QVERIFY(dfg->GetRoomInfo(got));
    QCOMPARE(got.notice, std::string(changed ? "n" : "old notice"));
    QCOMPARE(got.greetings, std::string(changed ? "g" : "old greetings"));
    QCOMPARE(got.name, std::string("hall"));
    RoomInfo absent;
    absent.roomid = 42;
    QVERIFY(!dfg->GetRoomInfo(absent));
    if (changed)
        QVERIFY(log_->Contains("load room batch size:2"));
}

void TestHttpClient::giftListFailureKeepsCache()
{
    const QString cache = home_.filePath("skin/res_gift/res_gift.mbb");
    QDir().mkpath(QFileInfo(cache).path());
    GiftInfo g;
    g.id = 5;
    g.name = "cached";
    const QByteArray image = ResourceCache::EncodeGiftCache({g});
    QFile f(cache);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    server_.SetStatus("/open/resource/gift/pc-gifts/1", 500, "boom");

    HttpClient client(HttpClient::KindGiftList, server_.BaseUrl());
    QSignalSpy finish(&client, &HttpClient::finish);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 10000);
    QCOMPARE(finish.at(0).at(0).toInt(), 1);
    QCOMPARE(finish.at(0).at(1).toBool(), false);
    QVERIFY(log_->Contains("1 load http fail error msg:"));
    QVERIFY(log_->Contains("Internal Server Error"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), image);
}

void TestHttpClient::giftListFillsTables()
{
    const QByteArray answer =
        "{\"data\":[{\"id\":1,\"name\":\"a1\",\"category\":\"A\",\"price\":3,\"sort\":1},"
        "{\"id\":2,\"name\":\"b1\",\"category\":\"B\"},{\"id\":3,\"name\":\"a2\",\"category\":\"A\"}]}";
    server_.SetJson("/open/resource/gift/pc-gifts/1", answer);
    HttpClient client(HttpClient::KindGiftList, server_.BaseUrl());
    QSignalSpy finish(&client, &HttpClient::finish);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 10000);
    QCOMPARE(finish.at(0).at(1).toBool(), true);
    std::vector<std::string> order;
    std::map<std::string, std::vector<int>> categories;
    TDataWork::GetInstance()->GetGiftTables(nullptr, &categories, &order);
    QCOMPARE(order, (std::vector<std::string>{"A", "B"}));
    QCOMPARE(categories["A"], (std::vector<int>{1, 3}));
    QCOMPARE(categories["B"], (std::vector<int>{2}));
    QCOMPARE(TDataWork::GetInstance()->GetGiftName(3), QStringLiteral("a2"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
