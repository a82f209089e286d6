// HttpClient: generic calls reach the server as their type says and answer once
// after the constructor; the predefined kinds process their answers.

#include "core/httpclient.h"

#include "core/httpmanager.h"
#include "core/tdatawork.h"
#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Drives HttpClient against a local web server. The constructor starts the call, and no result is
// signalled until the event loop runs, so the tests attach their spies and set options afterwards
// and then wait. Generic calls answer through finishData, or finishJson once SetJsonAnswer was
// called; the predefined kinds process the answer themselves, partly into the TDataWork singleton,
// and report their number and success through finish. Server, log, home folder and singleton are
// shared by the slots, so each test sets the answer or data it depends on.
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
    void quietServerFailsTheCall();
    void giftListFillsTables();
    void jsonAnswer_data();
    void jsonAnswer();
    void answerPastItsLimitIsAborted_data();
    void answerPastItsLimitIsAborted();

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
    // The blank has to travel as %20, not as a plus sign.
    QTest::newRow("2 form") << 2 << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
                            << QByteArray("roomid=12&text=a%20b");
    // 12 stays a number in JSON, while the form above can only send it as text.
    QTest::newRow("3 json") << 3 << QByteArray("POST") << QByteArray("application/json; charset=utf-8")
                            << QByteArray("{\"roomid\":12,\"text\":\"a b\"}");
    // The multipart body contains a generated boundary, so it is not compared; the test takes it
    // apart instead, and the empty column goes unused.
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

    // Created with new because the handler below deletes it.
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
    // The bare path also proves for type 1 that the parameters were not added as a query.
    QCOMPARE(got.target, QByteArray("/open/x"));
    QTEST(got.method, "method");
    QFETCH(QByteArray, contentType);
    // Only the start is compared, since the multipart type goes on with its boundary.
    QVERIFY2(got.Header("Content-Type").startsWith(contentType), got.Header("Content-Type"));
    if (type == 4) {
        const QList<WebPart> parts = TestWebServer::ParseMultipart(got);
        // Two parameters and the file, with the file as the last part.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[2].fileName, QByteArray("up.png"));
        QCOMPARE(parts[2].name, QByteArray("avatar"));
    } else {
        QTEST(got.body, "body");
    }
}

void TestHttpClient::refusalArrivesAfterConstructor()
{
    // The name is not plain ASCII, so the comparison below also checks that the error text arrives
    // as UTF-8.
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
    // The answer says error 1 and its rooms are used all the same. Room 1001 is stored beforehand
    // and gets updated; 42 is not, and must not be added.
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
    // Stored anew for each row, because the first row overwrites the notice and greetings.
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
    // True even for an empty or unreadable body: success here means that the HTTP call worked, not
    // that any room was updated.
    QCOMPARE(finish.at(0).at(1).toBool(), true);

    // GetRoomInfo takes the room id from its argument and fills in the rest.
    RoomInfo got;
    got.roomid = 1001;
    QVERIFY(dfg->GetRoomInfo(got));
    QCOMPARE(got.notice, std::string(changed ? "n" : "old notice"));
    QCOMPARE(got.greetings, std::string(changed ? "g" : "old greetings"));
    // The batch carries no name, so the stored one has to survive the update.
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
    // A valid cache image, kept in memory so that the file can be compared byte for byte after the
    // failed call.
    const QByteArray image = ResourceCache::EncodeGiftCache({g});
    QFile f(cache);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    server_.SetStatus("/open/resource/gift/pc-gifts/1", 500, "boom");

    HttpClient client(HttpClient::KindGiftList, server_.BaseUrl());
    QSignalSpy finish(&client, &HttpClient::finish);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 10000);
    // 1 is the number that finish reports for KindGiftList; the log line below starts with the
    // same number.
    QCOMPARE(finish.at(0).at(0).toInt(), 1);
    QCOMPARE(finish.at(0).at(1).toBool(), false);
    QVERIFY(log_->Contains("1 load http fail error msg:"));
    QVERIFY(log_->Contains("Internal Server Error"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A failed download must not empty or rewrite the cache file.
    QCOMPARE(f.readAll(), image);
}

// A web server that takes the call and never answers: the call fails once
// nothing moved for its time limit (shortened here), said as any failure.
void TestHttpClient::quietServerFailsTheCall()
{
    server_.SetStall("/open/room/batch/pc");
    log_->Clear();
    // The limit is set through a static call, so it is shortened only around the constructor. The
    // client has to take it up there: it is reset to 0 before the event loop runs.
    HttpManager::SetTimeLimitMs(300);
    HttpClient client(HttpClient::KindRoomBatch, server_.BaseUrl());
    HttpManager::SetTimeLimitMs(0);
    QSignalSpy finish(&client, &HttpClient::finish);
    // Waits much longer than the 300 ms limit, so a slow machine does not fail the test.
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
    QCOMPARE(finish.at(0).at(1).toBool(), false);
    QVERIFY(log_->Contains("2 load http fail error msg:no answer in time"));
}

void TestHttpClient::giftListFillsTables()
{
    // Gifts 2 and 3 come without price and sort, and must be listed all the same.
    const QByteArray answer =
        "{\"data\":[{\"id\":1,\"name\":\"a1\",\"category\":\"A\",\"price\":3,\"sort\":1},"
        "{\"id\":2,\"name\":\"b1\",\"category\":\"B\"},{\"id\":3,\"name\":\"a2\",\"category\":\"A\"}]}";
    // Replaces the status 500 that giftListFailureKeepsCache set for this path.
    server_.SetJson("/open/resource/gift/pc-gifts/1", answer);
    HttpClient client(HttpClient::KindGiftList, server_.BaseUrl());
    QSignalSpy finish(&client, &HttpClient::finish);
    QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 10000);
    QCOMPARE(finish.at(0).at(1).toBool(), true);
    std::vector<std::string> order;
    std::map<std::string, std::vector<int>> categories;
    // A null pointer leaves out the table that is not wanted.
    TDataWork::GetInstance()->GetGiftTables(nullptr, &categories, &order);
    QCOMPARE(order, (std::vector<std::string>{"A", "B"}));
    // Grouping joins gifts that are apart in the answer: ids 1 and 3 share category A with gift 2
    // of B between them.
    QCOMPARE(categories["A"], (std::vector<int>{1, 3}));
    QCOMPARE(categories["B"], (std::vector<int>{2}));
    QCOMPARE(TDataWork::GetInstance()->GetGiftName(3), QStringLiteral("a2"));
}

void TestHttpClient::jsonAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QByteArray("{\"error\":0,\"data\":{\"list\":[1,2]}}") << true;
    QTest::newRow("not json") << QByteArray("<html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestHttpClient::jsonAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    server_.SetJson("/open/list", answer);
    HttpClient client(HttpClient::TypeGet, server_.Url("/open/list"), {}, {}, {});
    // Called after construction but before the event loop runs, so it is in force when the answer
    // arrives.
    client.SetJsonAnswer();
    QSignalSpy json(&client, &HttpClient::finishJson);
    QSignalSpy data(&client, &HttpClient::finishData);
    QTRY_COMPARE_WITH_TIMEOUT(json.count(), 1, 10000);
    QCOMPARE(json.at(0).at(0).toBool(), ok);
    const QJsonDocument doc = json.at(0).at(1).value<QJsonDocument>();
    // A body that cannot be parsed comes with an empty document and false, not with the raw text.
    QCOMPARE(doc, ok ? QJsonDocument::fromJson(answer) : QJsonDocument());
    // finishJson takes the place of finishData; a caller does not get both.
    QCOMPARE(data.count(), 0);
}

// A room list of 50 MB: the transfer stops soon after the limit, the call
// fails with an error line, and the GUI thread's timers keep running.
void TestHttpClient::answerPastItsLimitIsAborted_data()
{
    QTest::addColumn<bool>("declared"); // Content-Length sent
    QTest::addColumn<bool>("json");     // parsed off the GUI thread
    QTest::newRow("length declared") << true << true;
    // Without a Content-Length the size shows only by counting the bytes as they arrive.
    QTest::newRow("length unknown") << false << true;
    QTest::newRow("raw answer, length unknown") << false << false;
}

void TestHttpClient::answerPastItsLimitIsAborted()
{
    QFETCH(bool, declared);
    QFETCH(bool, json);
    constexpr qint64 kAnswer = 50 * 1024 * 1024;
    // The big server runs on a thread of its own, as a remote one would: the
    // GUI thread is the client's alone.
    QThread serverThread;
    QObject context;
    // Calls invoked on context run in the thread it belongs to, which makes it the doorway to the
    // server thread.
    context.moveToThread(&serverThread);
    serverThread.start();
    auto onServer = [&context](std::function<void()> step) {
        // Blocks until the step has run, so steps may capture locals by reference and their
        // results can be read right after. Calling it from the server thread itself would
        // deadlock.
        QMetaObject::invokeMethod(&context, step, Qt::BlockingQueuedConnection);
    };
    TestWebServer* big = nullptr;
    QString url;
    onServer([&]() {
        // Created inside the step so that the server and its sockets belong to the thread that
        // serves them; it is deleted there too.
        big = new TestWebServer;
        big->Listen();
        big->SetStream("/open/room/sites", "{\"serial\":1001,\"name\":\"room\"},", kAnswer, declared);
        url = big->Url("/open/room/sites");
    });
    log_->Clear();

    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&ticks]() { ++ticks; });
    // Each tick needs the event loop, so a client that held up this thread for the whole call
    // would leave the count at 0.
    probe.start(5);

    HttpClient client(HttpClient::TypeGet, url, {}, {}, {});
    client.SetAnswerLimit(AnswerLimit::kRoomList);
    if (json)
        client.SetJsonAnswer();
    // The two signals have different types, so a conditional expression can choose between them
    // only in their string form.
    QSignalSpy done(&client, json ? SIGNAL(finishJson(bool, QJsonDocument)) : SIGNAL(finishData(bool, QByteArray)));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    qint64 sent = 0;
    onServer([&]() {
        // Read before the delete, as the count goes with the server.
        sent = big->StreamedBytes("/open/room/sites");
        delete big;
    });
    // The thread is stopped before the checks below, which return on failure: destroying a QThread
    // that still runs aborts the program.
    serverThread.quit();
    serverThread.wait();

    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(ticks > 0);
    // The line says how much had arrived when the transfer was cut: the limit
    // and what the network thread had read ahead, far from the whole answer.
    const QRegularExpression line(QStringLiteral("answer refused, larger than 4194304 bytes \\(arrived (\\d+)"));
    // Stays at -1 if no log line matches, which the first check below reports.
    qint64 arrived = -1;
    for (const std::string& text : log_->Lines()) {
        const QRegularExpressionMatch m = line.match(QString::fromStdString(text));
        if (m.hasMatch())
            arrived = m.captured(1).toLongLong();
    }
    QVERIFY(arrived >= 0);
    // Half the answer is 26214400 bytes, which leaves ample room above the limit for data read
    // ahead.
    QVERIFY2(arrived < kAnswer / 2, QByteArray::number(arrived).constData());
    // The server may have sent more than arrived, as some of it can still sit in socket buffers,
    // hence the looser bound.
    QVERIFY2(sent < kAnswer, QByteArray::number(sent).constData()); // the server never got to the end
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
