// Options of the platform server program, its own data folder, and a start
// that cannot get its port.

#include "tools/platformserver/platformserver.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Checks the command line parser with a table of cases, then starts real servers to see how they
// take ports and a data folder. The parser test uses PlatformOptions alone; the others fill the
// options by hand, start a server and, where they need a page, read it through Get. Port 0 asks
// for any free port, so the real number is read from the server after Start.
class TestPlatformServer : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void startsOnFreePortsAndStops();
    void busyPortIsReported();
    void ownDataFolderWins();

private:
    QByteArray Get(const QString& url);
};

void TestPlatformServer::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("chat");
    QTest::addColumn<int>("web");
    QTest::addColumn<int>("talkerRoom");
    QTest::newRow("defaults") << QStringList() << true << 2211 << 8880 << 0;
    QTest::newRow("ports") << QStringList { "--chat-port", "0", "--web-port", "18080" } << true << 0 << 18080 << 0;
    // 70000 is above 65535, the highest TCP port. The numbers in this and the other failing rows
    // are fillers, since parse returns before it compares them.
    QTest::newRow("port too big") << QStringList { "--chat-port", "70000" } << false << 0 << 0 << 0;
    QTest::newRow("port not a number") << QStringList { "--web-port", "x" } << false << 0 << 0 << 0;
    QTest::newRow("missing value") << QStringList { "--data" } << false << 0 << 0 << 0;
    QTest::newRow("unknown") << QStringList { "--bogus", "1" } << false << 0 << 0 << 0;
    QTest::newRow("version notice") << QStringList { "--version-notice", "9.9.9", "--update-url",
                                                     "http://127.0.0.1:8880/update.exe" }
                                    << true << 2211 << 8880 << 0;
    QTest::newRow("update url not http") << QStringList { "--update-url", "file:///bin/sh" } << false << 0 << 0 << 0;
    QTest::newRow("talker") << QStringList { "--talker", "1001:20001:800" } << true << 2211 << 8880 << 1001;
    QTest::newRow("talker without user") << QStringList { "--talker", "1001" } << false << 0 << 0 << 0;
    // Only the two ports and talkerRoom are compared, so this row shows that the value is accepted
    // and that it leaves talkerRoom at 0.
    QTest::newRow("publisher") << QStringList { "--publisher", "1001:20001" } << true << 2211 << 8880 << 0;
    QTest::newRow("publisher without user") << QStringList { "--publisher", "1001" } << false << 0 << 0 << 0;
    QTest::newRow("publisher not a number") << QStringList { "--publisher", "1001:x" } << false << 0 << 0 << 0;
    QTest::newRow("pull port") << QStringList { "--pull-port", "10004:19350" } << true << 2211 << 8880 << 0;
    QTest::newRow("pull port without port") << QStringList { "--pull-port", "10004" } << false << 0 << 0 << 0;
    QTest::newRow("pull port zero") << QStringList { "--pull-port", "10004:0" } << false << 0 << 0 << 0;
}

void TestPlatformServer::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    PlatformOptions options;
    QString error;
    QCOMPARE(PlatformOptions::Parse(args, &options, &error), ok);
    // A refused command line has to leave a message, and an accepted one must leave none.
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    // QTEST compares with the column of that name and needs the same type on both sides, hence the
    // casts to int.
    QTEST(int(options.chatPort), "chat");
    QTEST(int(options.webPort), "web");
    QTEST(options.talkerRoom, "talkerRoom");
}

// Waits in the event loop for at most ten seconds and returns the body whatever the HTTP status,
// so the text of a refusal reaches the caller too. A timeout gives an empty body. The reply is a
// child of the local manager and ends with it at the latest.
QByteArray TestPlatformServer::Get(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(10000))
        return QByteArray();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

void TestPlatformServer::startsOnFreePortsAndStops()
{
    PlatformOptions options;
    options.chatPort = 0;
    options.webPort = 0;
    options.quiet = true;
    PlatformServer server(options);
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY(server.ChatPort() != 0);
    QVERIFY(server.WebPort() != 0);
    QVERIFY(Get(server.WebBaseUrl() + "/open/room/categories").contains("\"error\":0"));
    server.Stop();
    // Two listeners cannot hold the same address and port, so this one gets the port only after
    // Stop has released it.
    QTcpServer again;
    QVERIFY(again.listen(QHostAddress::LocalHost, server.WebPort()));
}

void TestPlatformServer::busyPortIsReported()
{
    // This listener stays open to the end of the test, so the web port is busy when Start tries
    // it, while the chat port is left free. The message has to name the busy port.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    PlatformOptions options;
    options.chatPort = 0;
    options.webPort = taken.serverPort();
    options.quiet = true;
    PlatformServer server(options);
    QString error;
    QVERIFY(!server.Start(&error));
    QVERIFY(error.contains(QString::number(taken.serverPort())));
}

void TestPlatformServer::ownDataFolderWins()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile json(dir.filePath("demo.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(R"({"accounts":[{"userid":777,"password":"pw","nickname":"solo"}],
                   "rooms":[{"id":5,"name":"only room"}]})");
    json.close();
    QVERIFY(QDir(dir.path()).mkpath("res/room"));
    QFile thumb(dir.filePath("res/room/room5.png"));
    QVERIFY(thumb.open(QIODevice::WriteOnly));
    thumb.write("own picture bytes");
    thumb.close();

    PlatformOptions options;
    options.chatPort = 0;
    options.webPort = 0;
    options.dataDir = dir.path();
    options.quiet = true;
    PlatformServer server(options);
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY(server.Demo().FindLogin(777));
    QCOMPARE(int(server.Demo().Rooms().size()), 1);
    QCOMPARE(Get(server.WebBaseUrl() + "/res/room/room5.png"), QByteArray("own picture bytes"));
    // Two steps up from res/room lie in the data folder, where demo.json does exist, so not found
    // here means that the path was refused and not that the file was absent.
    QVERIFY(Get(server.WebBaseUrl() + "/res/room/../../demo.json").contains("not found"));
}

QTEST_GUILESS_MAIN(TestPlatformServer)
#include "tst_platformserver.moc"
