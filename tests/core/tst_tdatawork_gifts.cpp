// The app context's gift, level and car tables: answers rebuild table and cache,
// failed or empty answers keep both, caches load back into the same tables, and
// lookups give paths only for safe file names.

#include "core/tdatawork.h"

#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and a file with no bytes both give an empty array, so a test
    // that compares two reads must first show that one of them has content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject Obj(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The slots run in declaration order on one context and one home folder, so tables and files left
// by one slot are still there in the next. emptyAnswersKeepLevelAndCar() needs this: it works on
// the levels and on car 7 that levelAnswerAndCache() and carAnswerAndCache() stored.
class TestTDataWorkGifts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void giftAnswerAndCache();
    void badGiftAnswersKeepTablesAndCache_data();
    void badGiftAnswersKeepTablesAndCache();
    void giftImagePath();
    void levelAnswerAndCache();
    void carAnswerAndCache();
    void emptyAnswersKeepLevelAndCar();

private:
    QString Home(const QString& rel) const { return home_.path() + "/" + rel; }
    bool WaitForBatches(int finished);

    std::unique_ptr<LogCapture> log_;
    TestWebServer server_;
    QTemporaryDir home_;
    // Set in initTestCase() and never deleted here; the fixture only borrows it.
    TDataWork* dfg_ = nullptr;
};

void TestTDataWorkGifts::initTestCase()
{
    QVERIFY(home_.isValid());
    // Set before GetInstance(), so the temporary folder is already in place whenever the context
    // first reads the variable.
    qputenv("OSTRA_HOME", home_.path().toUtf8());
    log_.reset(new LogCapture());
    QVERIFY(server_.Listen());
    // Paths under /res/ are answered with a body that repeats the path, and the content type is
    // image/png even for .gif and .svga names. For other paths the handler returns false.
    server_.SetHandler([](const WebRequest& r, WebResponse* out) {
        out->contentType = "image/png";
        out->body = "picture:" + r.path;
        return r.path.startsWith("/res/");
    });
    dfg_ = TDataWork::GetInstance();
}

bool TestTDataWorkGifts::WaitForBatches(int finished)
{
    // qWaitFor keeps the event loop running, which the downloads need, and returns as soon as the
    // count is reached or after 10 seconds. Lines are counted from the last Clear() of the log.
    return QTest::qWaitFor([&]() { return log_->Count("gift resource download batch finished") >= finished; }, 10000);
}

void TestTDataWorkGifts::giftAnswerAndCache()
{
    const QString base = server_.Url("/res/");
    // Four entries: id 1 comes twice with different categories, id 2 has a sort value above 16
    // bits, and the icon address of id 3 ends in "..", which is no usable file name.
    const QByteArray answer = QString(
        "{\"data\":[{\"id\":1,\"name\":\"a1\",\"category\":\"A\",\"icon\":\"%1g1.png\",\"gif\":\"%1g1.gif\",\"effect\":\"\"},"
        "{\"id\":2,\"name\":\"b1\",\"category\":\"B\",\"icon\":\"%1g2.png\",\"sort\":65543},"
        "{\"id\":1,\"name\":\"again\",\"category\":\"B\"},"
        "{\"id\":3,\"name\":\"a2\",\"category\":\"A\",\"icon\":\"%1..\",\"price\":9}]}").arg(base).toUtf8();
    log_->Clear();
    dfg_->SetGiftList(answer);
    // The logged size counts the entries of the answer, the repeated id included, while the table
    // below holds three.
    QVERIFY(log_->Contains("load gift size:4"));

    std::vector<GiftInfo> gifts;
    std::map<std::string, std::vector<int>> categories;
    std::vector<std::string> order;
    dfg_->GetGiftTables(&gifts, &categories, &order);
    QCOMPARE(int(gifts.size()), 3); // the repeated id 1 is listed once
    // Categories are listed in the order in which they first appear in the answer.
    QCOMPARE(order, (std::vector<std::string>{"A", "B"}));
    QCOMPARE(categories["A"], (std::vector<int>{1, 3}));
    // The repeated id 1 names category B, yet B holds only id 2: a dropped repeat does not reach
    // the category lists either.
    QCOMPARE(categories["B"], (std::vector<int>{2}));
    QCOMPARE(dfg_->GetGiftName(1), QStringLiteral("a1"));

    // The cache holds the same three gifts; loading it again adds nothing twice.
    const std::vector<GiftInfo> cached =
        ResourceCache::DecodeGiftCache(ReadAll(Home("skin/res_gift/res_gift.mbb")));
    QCOMPARE(int(cached.size()), 3);
    // The answer gave 65543, which is 65536 + 7, and 7 comes back from the cache, as when only the
    // low 16 bits are kept.
    QCOMPARE(cached[1].sort, 7);
    QCOMPARE(dfg_->LoadGiftCache(), 0);
    // Null is accepted for tables the caller does not want. The vector still holds the three gifts
    // from before, so a size of 3 also shows that it is replaced, not appended to.
    dfg_->GetGiftTables(&gifts, nullptr, nullptr);
    QCOMPARE(int(gifts.size()), 3);

    // Pictures: g1.gif, g1.png, g2.png are fetched; the hostile ".." never is.
    QTRY_COMPARE_WITH_TIMEOUT(FolderEntries(Home("skin/res_gift")),
                              (QStringList{"g1.gif", "g1.png", "g2.png", "res_gift.mbb"}), 10000);
    // The files can be on disk before the batch logs its end. Without this wait that line could
    // arrive after the next Clear() and break the last check.
    QVERIFY(WaitForBatches(1));
    QCOMPARE(server_.CountFor("/res/.."), 0);
    QCOMPARE(server_.CountFor("/res/"), 0);

    // A second identical answer finds every file and starts no batch.
    log_->Clear();
    dfg_->SetGiftList(answer);
    QVERIFY(!log_->Contains("gift resource download queued"));
    QVERIFY(!log_->Contains("batch finished"));
}

void TestTDataWorkGifts::badGiftAnswersKeepTablesAndCache_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("not json") << QByteArray("{\"data\":[{\"id\":");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("no data") << QByteArray("{\"error\":0}");
    QTest::newRow("empty data") << QByteArray("{\"error\":0,\"data\":[]}");
    QTest::newRow("data of another type") << QByteArray("{\"data\":\"x\"}");
}

void TestTDataWorkGifts::badGiftAnswersKeepTablesAndCache()
{
    QFETCH(QByteArray, answer);
    // Each row starts from the same single gift, so the rows do not depend on each other.
    dfg_->SetGiftList("{\"data\":[{\"id\":77,\"name\":\"kept\",\"category\":\"K\"}]}");
    const QByteArray cache = ReadAll(Home("skin/res_gift/res_gift.mbb"));
    // Shows that the cache was really written; otherwise the comparison below could pass on two
    // empty reads.
    QCOMPARE(int(ResourceCache::DecodeGiftCache(cache).size()), 1);
    dfg_->SetGiftList(answer);
    QCOMPARE(ReadAll(Home("skin/res_gift/res_gift.mbb")), cache);
    QCOMPARE(dfg_->GetGiftName(77), QStringLiteral("kept"));
}

void TestTDataWorkGifts::giftImagePath()
{
    // Both addresses lie outside the test server, so late.png appears only when the test writes
    // it. The gif name carries a percent-encoded control character.
    dfg_->SetGiftList("{\"data\":[{\"id\":8,\"icon\":\"http://127.0.0.1:1/p/late.png\",\"gif\":\"http://h/a%01.gif\"}]}");
    const QString logo = Home("skin/image/logo.ico");
    QCOMPARE(dfg_->GetGiftImagePath(8, 0), logo); // not downloaded yet
    QFile f(Home("skin/res_gift/late.png"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The same call gave the logo a moment ago: the lookup checks for the file each time, so a
    // picture shows up once it exists, without a new answer.
    QCOMPARE(dfg_->GetGiftImagePath(8, 0), Home("skin/res_gift/late.png"));
    QCOMPARE(dfg_->GetGiftImagePath(8, 1), logo); // hostile name
    QCOMPARE(dfg_->GetGiftImagePath(8, 2), logo);
    QCOMPARE(dfg_->GetGiftImagePath(9999, 0), logo);
    QCOMPARE(dfg_->GetGiftName(9999), QString());
    GiftInfo out;
    out.id = -5;
    QVERIFY(!dfg_->GetGiftInfo(9999, &out));
    // A failed lookup leaves the caller's struct untouched; -5 is a marker no gift here uses.
    QCOMPARE(out.id, -5);
}

void TestTDataWorkGifts::levelAnswerAndCache()
{
    const QString base = server_.Url("/res/lv/");
    const QByteArray data = QString(
        "{\"version\":6,\"list\":["
        "{\"role\":3,\"level\":12,\"room_limit\":9,\"name\":\"knight\",\"icon\":\"%1a/b/badge12.png\",\"effect\":\"e\"},"
        "{\"role\":3,\"level\":13,\"name\":\"no icon\",\"icon\":\"\"},"
        "{\"role\":1,\"level\":2,\"name\":\"first\",\"icon\":\"%1one.png\"},"
        "{\"role\":1,\"level\":2,\"name\":\"second\",\"icon\":\"%1two.png\"},"
        "{\"role\":1,\"level\":5,\"name\":\"hostile\",\"icon\":\"%1..\"}]}").arg(base).toUtf8();
    log_->Clear();
    dfg_->SetLevelConfig(Obj(data));
    QCOMPARE(dfg_->GetLevelIconPath(3, 12), Home("skin/res_level/3/badge12.png"));
    QCOMPARE(dfg_->GetLevelIconPath(1, 2), Home("skin/res_level/1/two.png")); // the later one wins
    QCOMPARE(dfg_->GetLevelIconPath(3, 13), QString());
    QCOMPARE(dfg_->GetLevelIconPath(1, 5), QString());
    std::string icon;
    // The level comes first and the role last here, the reverse of GetLevelIconPath(role, level).
    QVERIFY(dfg_->GetLevelIconFile(12, &icon, 3));
    QCOMPARE(icon, std::string("badge12.png"));
    QVERIFY(!dfg_->GetLevelIconFile(12, &icon, 4));

    const QByteArray image = ReadAll(Home("skin/res_level/level.mbb"));
    const std::vector<LevelRecord> records = ResourceCache::DecodeLevelCache(image);
    // Of five entries, the one without an icon and the one ending in ".." are left out: 5 - 2 = 3.
    QCOMPARE(int(records.size()), 3); // both entries of (1, 2) are cached
    QCOMPARE(records[0].roomLimit, 9);
    // The cache starts with the answer's version, 6, as four little-endian bytes. The explicit
    // length is needed because the literal contains zero bytes.
    QCOMPARE(image.left(4), QByteArray("\6\0\0\0", 4));

    // One batch per role, each fetching only its role's icons.
    QTRY_COMPARE_WITH_TIMEOUT(FolderEntries(Home("skin/res_level/3")), QStringList{"badge12.png"}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(FolderEntries(Home("skin/res_level/1")), (QStringList{"one.png", "two.png"}), 10000);

    // The cache loads back into the same map.
    const std::map<int, LevelInfo> before = dfg_->GetLevelTable();
    // Replaces the table and the cache with other content, so that the comparison below can only
    // pass if the saved image is really loaded.
    dfg_->SetLevelConfig(Obj("{\"list\":[{\"role\":9,\"level\":9,\"icon\":\"http://h/z.png\"}]}"));
    QFile::remove(Home("skin/res_level/level.mbb"));
    QFile f(Home("skin/res_level/level.mbb"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    dfg_->LoadLevelCache();
    const std::map<int, LevelInfo> after = dfg_->GetLevelTable();
    // With equal sizes, walking one map covers both; at() throws if a key is absent.
    QCOMPARE(after.size(), before.size());
    for (const auto& entry : before)
        QVERIFY(std::memcmp(&entry.second, &after.at(entry.first), sizeof(LevelInfo)) == 0);
}

void TestTDataWorkGifts::carAnswerAndCache()
{
    const QString base = server_.Url("/res/car/");
    // The name is 40 letters long, and the second car has an icon address without a usable file
    // name.
    const QByteArray data = QString(
        "{\"version\":4,\"gifts\":[{\"id\":7,\"name\":\"%2\",\"icon\":\"%1bmw.png\",\"effect\":\"%1bmw.svga\"},"
        "{\"id\":8,\"name\":\"bad\",\"icon\":\"%1..\",\"effect\":\"\"}]}").arg(base, QString(40, 'L')).toUtf8();
    log_->Clear();
    dfg_->SetCarConfig(Obj(data));
    // Names are cut to 30 characters: 40 go in, 30 come out.
    QCOMPARE(dfg_->GetCarName(7), QString(30, 'L'));
    QCOMPARE(dfg_->GetCarIconPath(7), Home("skin/res_car/bmw.png"));
    QCOMPARE(dfg_->GetCarEffectPath(7), Home("skin/res_car/bmw.svga"));
    QCOMPARE(dfg_->GetCarIconPath(8), QString());
    QCOMPARE(dfg_->GetCarName(99), QString());
    QTRY_COMPARE_WITH_TIMEOUT(FolderEntries(Home("skin/res_car")),
                              (QStringList{"bmw.png", "bmw.svga", "res_car.mbb"}), 10000);

    const QByteArray image = ReadAll(Home("skin/res_car/res_car.mbb"));
    // Two records of 420 bytes, 849 bytes in all. Car 8 is cached although its icon is refused,
    // unlike a level, which is then left out.
    QCOMPARE(image.size(), 8 + 2 * 420 + 1);
    const std::map<int, CarInfo> before = dfg_->GetCarTable();
    dfg_->LoadCarCache();
    const std::map<int, CarInfo> after = dfg_->GetCarTable();
    QCOMPARE(after.size(), before.size());
    std::vector<CarInfo> cars;
    for (const auto& entry : after) {
        QVERIFY(std::memcmp(&entry.second, &before.at(entry.first), sizeof(CarInfo)) == 0);
        cars.push_back(entry.second);
    }
    // The map yields ids 7 and 8 in the order of the answer, so encoding them with version 4 must
    // give the same bytes.
    QCOMPARE(ResourceCache::EncodeCarCache(4, cars), image);
}

void TestTDataWorkGifts::emptyAnswersKeepLevelAndCar()
{
    const QByteArray level = ReadAll(Home("skin/res_level/level.mbb"));
    const QByteArray car = ReadAll(Home("skin/res_car/res_car.mbb"));
    const size_t levels = dfg_->GetLevelTable().size();
    // Without content to begin with, the comparisons below would prove nothing.
    QVERIFY(!level.isEmpty() && !car.isEmpty() && levels > 0);
    dfg_->SetLevelConfig(Obj("{\"version\":1,\"list\":[]}"));
    // A list whose only entry has no icon counts as empty too, and must not replace what is
    // stored.
    dfg_->SetLevelConfig(Obj("{\"version\":1,\"list\":[{\"role\":1,\"level\":1,\"icon\":\"\"}]}"));
    dfg_->SetCarConfig(Obj("{\"version\":1}"));
    QCOMPARE(ReadAll(Home("skin/res_level/level.mbb")), level);
    QCOMPARE(ReadAll(Home("skin/res_car/res_car.mbb")), car);
    QCOMPARE(dfg_->GetLevelTable().size(), levels);
    QCOMPARE(dfg_->GetCarName(7), QString(30, 'L'));
}

QTEST_GUILESS_MAIN(TestTDataWorkGifts)
#include "tst_tdatawork_gifts.moc"
