// The points exchange on the web side of the local platform server: the
// account check, reading the rate and points, an exchange within the points
// held, and message 23 to the member's room.

#include "core/httpclient.h"
#include "tools/platformserver/platformserver.h"
#include "tools/platformtestutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU32;

namespace {
// Sends the exchange form to a platform server started anew for each test and data row, and checks
// the replies against the figures this account starts with. Post delivers the form and hands back
// the parsed body, or an empty object when no answer came. The success test also keeps a chat
// client in a room, so that the web reply can be compared with the message pushed to that client.
const char* const kUuid10001 = "3f6c1a52-10001-4b7e-9d2a-demo0010001"; // 88888 coins, 1200 points
} // namespace

class TestWebExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { server_.reset(); }
    void refusals_data();
    void refusals();
    void exchangeMovesPointsIntoCoins();

private:
    QJsonObject Post(const QVariantMap& form);
    QTemporaryDir home_;
    std::unique_ptr<PlatformServer> server_;
    std::shared_ptr<JournalLog> journal_;
};

void TestWebExchange::init()
{
    QVERIFY(home_.isValid());
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    journal_ = std::make_shared<JournalLog>();
    server_ = StartPlatform(journal_);
    QVERIFY(server_);
}

QJsonObject TestWebExchange::Post(const QVariantMap& form)
{
    HttpClient client(HttpClient::TypePostForm, server_->WebBaseUrl() + "/open/consume/exchange", form, QString(),
                      QString());
    QSignalSpy spy(&client, &HttpClient::finishData);
    // An empty object reads as error 0, so in the success test it is the checks of the points that
    // catch a lost reply; refusals expects a nonzero error and fails on it directly.
    if (!spy.wait(10000))
        return {};
    return QJsonDocument::fromJson(spy.at(0).at(1).toByteArray()).object();
}

void TestWebExchange::refusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("points");
    QTest::addColumn<int>("error");
    QTest::newRow("wrong password") << "nope" << "10" << 401;
    QTest::newRow("zero") << "123456" << "0" << 1;
    // One more than the 1200 held, the smallest whole amount that is too much.
    QTest::newRow("more than held") << "123456" << "1201" << 1;
    // The leading digits must not be taken as 12 points.
    QTest::newRow("not a number") << "123456" << "12abc" << 1;
}

void TestWebExchange::refusals()
{
    QFETCH(QString, password);
    QFETCH(QString, points);
    QFETCH(int, error);
    const QJsonObject reply = Post({{"uuid", kUuid10001}, {"password", password}, {"points", points}});
    QCOMPARE(reply.value("error").toInt(), error);
}

void TestWebExchange::exchangeMovesPointsIntoCoins()
{
    // Joined before the exchange, so that the client is there to receive message 23.
    auto member = JoinedMember(server_->ChatPort(), 10001, 1001);
    QVERIFY(member);
    QJsonObject reply = Post({{"uuid", kUuid10001}, {"password", "123456"}, {"action", "read"}});
    QCOMPARE(reply.value("error").toInt(), 0);
    QCOMPARE(reply.value("data").toObject().value("points").toDouble(), 1200.0);
    QVERIFY(reply.value("data").toObject().value("rate").toDouble() > 0);
    reply = Post({{"uuid", kUuid10001}, {"password", "123456"}, {"points", "100"}});
    QCOMPARE(reply.value("error").toInt(), 0);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.value("points").toDouble(), 1100.0);
    const double coins = data.value("coins").toDouble();
    QVERIFY(coins > 88888.0);
    Frame f;
    QVERIFY(member->NextOf(23, &f));
    QCOMPARE(LeU32(f.payload, 0), 10001u);
    // The coins text starts at 4 and takes 16 bytes, so the points text follows at 4 + 16 = 20. In
    // the coins check below, the cast prints whole digits with no fraction or exponent.
    QCOMPARE(LeText(f.payload, 20, 16), std::string("1100"));
    QCOMPARE(QString::fromStdString(LeText(f.payload, 4, 16)), QString::number(qint64(coins)));
}

QTEST_GUILESS_MAIN(TestWebExchange)
#include "tst_webexchange.moc"
