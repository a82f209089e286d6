// Cache file images of the gift, level and car tables: exact round trips, and
// damaged files (truncated, lying counts, garbage) that yield only the whole
// records they hold and are never read past their end.

#include "core/helpers.h"
#include "core/resourceinfo.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace ResourceCache;

namespace {

// The values are chosen to hit what the cache format loses: sort numbers beyond 16 bits, a
// negative one, and texts longer than their fields.
std::vector<GiftInfo> SampleGifts()
{
    GiftInfo rose{1001, 65536 + 7, 10, "玫瑰", "http://h/g/rose.png", "http://h/e/rose.svga", "http://h/g/rose.gif", "花"};
    GiftInfo car{1002, -1, 5000, std::string(40, 'N'), "http://h/g/car.png", "", "", "豪华"};
    GiftInfo kiss{1003, 3, 1, "kiss", std::string(200, 'u'), "e", "g", std::string(40, 'c')};
    return {rose, car, kiss};
}

// What the cache gives back for SampleGifts: sort's low 16 bits, texts cut.
std::vector<GiftInfo> SampleGiftsAsCached()
{
    std::vector<GiftInfo> gifts = SampleGifts();
    // 65536 + 7 keeps 7 in its low 16 bits, and -1 has all of them set, which reads back as 65535.
    gifts[0].sort = 7;
    gifts[1].sort = 65535;
    gifts[1].name = std::string(31, 'N');
    gifts[2].icon = std::string(127, 'u');
    gifts[2].category = std::string(31, 'c');
    return gifts;
}

// These texts fit their fields, so levels come back equal to the input and need no separate
// expected version.
std::vector<LevelRecord> SampleLevels()
{
    return {{3, 12, 50, "骑士", "http://h/a/b/badge12.png", "http://h/fx/12.svga"},
            {1, 2, 0, "x", "http://h/l/1_2.png?v=3", ""}};
}

// MakeCarInfo already cuts the texts, so the second car's long values are shortened before any
// encoding.
std::vector<CarInfo> SampleCars()
{
    return {MakeCarInfo(7, "宝马", "http://h/car/bmw.png", "http://h/car/bmw.svga"),
            MakeCarInfo(8, std::string(40, 'L'), std::string(300, 'i'), "e")};
}

// Whole-record images keep a copy in a heap block of exactly their size, so
// the sanitizer catches any read past the end.
class ExactBytes {
public:
    // An empty image still gets a block of one byte, but the view keeps the true size of 0.
    explicit ExactBytes(const QByteArray& bytes)
        : block_(new char[static_cast<size_t>(bytes.size() ? bytes.size() : 1)])
    {
        std::memcpy(block_.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
        // fromRawData does not copy: the view points into block_, so it must not be used after
        // this object is gone. An ordinary QByteArray keeps a zero byte behind its data, which
        // would hide a read one past the end.
        view_ = QByteArray::fromRawData(block_.get(), bytes.size());
    }
    const QByteArray& view() const { return view_; }

private:
    std::unique_ptr<char[]> block_;
    QByteArray view_;
};

// Overwrites the record count, a little-endian 32-bit number at offset 4, and leaves the records
// alone: 1000 is written as E8 03 00 00, and -5 as FB FF FF FF. The image must hold at least 8
// bytes.
QByteArray WithCount(QByteArray image, int32_t count)
{
    for (int i = 0; i < 4; ++i)
        image[4 + i] = static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF);
    return image;
}

} // namespace

class TestResourceCache : public QObject {
    Q_OBJECT
private slots:
    void fileLayout();
    void damagedFiles_data();
    void damagedFiles();
    void giftRoundTrip();
    void levelRoundTrip();
    void carSaveLoadSaveIdentical();
    void textsCutAtCharacterBoundary();
    void levelInfoFromRecord();
};

void TestResourceCache::fileLayout()
{
    const QByteArray gifts = EncodeGiftCache(SampleGifts());
    // Eight header bytes, three records of 460 and one closing zero: 1389 bytes. The header is a
    // number, 0 for gifts and the first encoder argument for the other tables, followed by the
    // count.
    QCOMPARE(gifts.size(), 8 + 3 * 460 + 1);
    QCOMPARE(gifts.left(8), QByteArray("\0\0\0\0\3\0\0\0", 8));
    QCOMPARE(gifts.mid(8, 4), QByteArray("\xE9\x03\0\0", 4));    // id 1001
    QCOMPARE(gifts.mid(12, 4), QByteArray("\x07\0\0\0", 4));     // sort low 16 bits, then zero
    // The second record starts at 8 + 460, with sort 4 bytes into it.
    QCOMPARE(gifts.mid(8 + 460 + 4, 2), QByteArray("\xFF\xFF")); // sort -1
    QCOMPARE(gifts.at(gifts.size() - 1), '\0');

    const QByteArray levels = EncodeLevelCache(9, SampleLevels());
    QCOMPARE(levels.size(), 8 + 2 * 364 + 1);
    QCOMPARE(levels.left(8), QByteArray("\x09\0\0\0\2\0\0\0", 8));
    // Role 3, level 12 and 50 as three 32-bit numbers. The icon URL at offset 44 leaves 32 bytes
    // for the name between them.
    QCOMPARE(levels.mid(8, 12), QByteArray("\3\0\0\0\x0C\0\0\0\x32\0\0\0", 12));
    QCOMPARE(levels.mid(8 + 44, 24), QByteArray("http://h/a/b/badge12.png"));

    const QByteArray cars = EncodeCarCache(4, SampleCars());
    QCOMPARE(cars.size(), 8 + 2 * 420 + 1);
    // MakeCarInfo puts the one icon URL into both icon fields, 128 bytes apart, at 36 and 164.
    QCOMPARE(cars.mid(8 + 36, 20), QByteArray("http://h/car/bmw.png"));
    QCOMPARE(cars.mid(8 + 164, 20), QByteArray("http://h/car/bmw.png"));
}

void TestResourceCache::damagedFiles_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("records");

    const QByteArray gifts = EncodeGiftCache(SampleGifts());
    const QByteArray levels = EncodeLevelCache(1, SampleLevels());
    const QByteArray cars = EncodeCarCache(1, SampleCars());
    struct Table {
        const char* name;
        QByteArray image;
        int size;
        int count;
    } tables[] = {{"gift", gifts, 460, 3}, {"level", levels, 364, 2}, {"car", cars, 420, 2}};

    // A fixed formula instead of random bytes, so a failure can be repeated.
    QByteArray garbage(1500, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // Runs the same kinds of damage over each table. The expected number is the smaller of the
    // declared count and the whole records present, and 0 for a negative count.
    for (const Table& t : tables) {
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(t.name, what)));
        };
        row("good") << QString(t.name) << t.image << t.count;
        row("no trailing zero") << QString(t.name) << t.image.left(t.image.size() - 1) << t.count;
        // Half of the last record is missing. For gifts that is 8 + 2 * 460 + 230 = 1158 bytes,
        // which hold two whole records.
        row("last record cut") << QString(t.name) << t.image.left(8 + (t.count - 1) * t.size + t.size / 2) << t.count - 1;
        row("only header") << QString(t.name) << t.image.left(8) << 0;
        row("shorter than header") << QString(t.name) << t.image.left(6) << 0;
        row("empty") << QString(t.name) << QByteArray() << 0;
        row("count says 1000") << QString(t.name) << WithCount(t.image, 1000) << t.count;
        // Multiplying this count by the record size would overflow 32 bits, so the limit has to
        // come from the bytes present.
        row("count says 2^31-1") << QString(t.name) << WithCount(t.image, 0x7FFFFFFF) << t.count;
        row("negative count") << QString(t.name) << WithCount(t.image, -5) << 0;
        // The count also limits from above: further whole records behind it are ignored.
        row("count says fewer") << QString(t.name) << WithCount(t.image, 1) << 1;
        // With 1500 bytes the data has room for at most 3 gifts, 4 levels or 3 cars.
        row("garbage") << QString(t.name) << garbage << qMin(DeclaredCount(garbage) < 0 ? 0 : DeclaredCount(garbage),
                                                     (garbage.size() - 8) / t.size);
    }
}

void TestResourceCache::damagedFiles()
{
    QFETCH(QString, table);
    QFETCH(QByteArray, image);
    QFETCH(int, records);
    // Must outlive the decoding below, which reads through its view.
    ExactBytes exact(image);
    if (table == "gift") {
        const std::vector<GiftInfo> got = DecodeGiftCache(exact.view());
        QCOMPARE(int(got.size()), records);
        const std::vector<GiftInfo> want = SampleGiftsAsCached();
        // Damage leaves the leading records intact, so they are compared one by one with the
        // expected ones. Garbage has no expected content; there the number of records is what
        // counts.
        for (size_t i = 0; i < got.size() && QTest::currentDataTag() != QStringLiteral("gift garbage"); ++i)
            QVERIFY(got[i] == want[i]);
    } else if (table == "level") {
        const std::vector<LevelRecord> got = DecodeLevelCache(exact.view());
        QCOMPARE(int(got.size()), records);
        for (size_t i = 0; i < got.size() && QTest::currentDataTag() != QStringLiteral("level garbage"); ++i)
            QVERIFY(got[i] == SampleLevels()[i]);
    } else {
        const std::vector<CarInfo> got = DecodeCarCache(exact.view());
        QCOMPARE(int(got.size()), records);
        for (const CarInfo& car : got) // every text stays terminated, even from garbage
            QVERIFY(car.name[31] == 0 && car.icon[127] == 0 && car.icon2[127] == 0 && car.effect[127] == 0);
    }
}

void TestResourceCache::giftRoundTrip()
{
    const std::vector<GiftInfo> got = DecodeGiftCache(EncodeGiftCache(SampleGifts()));
    QCOMPARE(got.size(), size_t(3));
    const std::vector<GiftInfo> want = SampleGiftsAsCached();
    for (size_t i = 0; i < got.size(); ++i)
        QVERIFY2(got[i] == want[i], qPrintable(QString::number(i)));
    QVERIFY(DecodeGiftCache(EncodeGiftCache({})).empty());
}

void TestResourceCache::levelRoundTrip()
{
    const std::vector<LevelRecord> got = DecodeLevelCache(EncodeLevelCache(3, SampleLevels()));
    QCOMPARE(got.size(), size_t(2));
    QVERIFY(got[0] == SampleLevels()[0]);
    QVERIFY(got[1] == SampleLevels()[1]);
    // Level texts keep 31 bytes of the name and 159 of each URL.
    LevelRecord longOne{1, 1, 1, std::string(50, 'n'), std::string(300, 'i'), std::string(300, 'e')};
    const LevelRecord back = DecodeLevelCache(EncodeLevelCache(0, {longOne}))[0];
    QCOMPARE(back.name, std::string(31, 'n'));
    QCOMPARE(back.iconUrl, std::string(159, 'i'));
    QCOMPARE(back.effectUrl, std::string(159, 'e'));
}

void TestResourceCache::carSaveLoadSaveIdentical()
{
    const QByteArray first = EncodeCarCache(12, SampleCars());
    const std::vector<CarInfo> loaded = DecodeCarCache(first);
    QCOMPARE(loaded.size(), size_t(2));
    QCOMPARE(FieldText(loaded[0].name), std::string("宝马"));
    // Car texts keep one byte less than the gift texts: 30 and 126 instead of 31 and 127.
    QCOMPARE(FieldText(loaded[1].name), std::string(30, 'L'));
    QCOMPARE(FieldText(loaded[1].icon), std::string(126, 'i'));
    QCOMPARE(FieldText(loaded[1].icon2), std::string(126, 'i'));
    // Loading and saving again must not shorten texts further or alter the bytes behind them, as
    // the whole images are compared.
    QCOMPARE(EncodeCarCache(12, loaded), first);
}

void TestResourceCache::textsCutAtCharacterBoundary()
{
    const std::string han = "汉字汉字汉字汉字汉字汉字汉字"; // 14 characters, 42 bytes
    // Each character takes 3 bytes, so a limit of 31 would split the eleventh; the cut falls back
    // to 30, ten whole characters. A limit of 30 already lies on a boundary.
    QCOMPARE(CutUtf8(han, 31), han.substr(0, 30));
    QCOMPARE(CutUtf8(han, 30), han.substr(0, 30));
    QCOMPARE(CutUtf8("abc", 31), std::string("abc"));
    GiftInfo g;
    g.name = han;
    QCOMPARE(DecodeGiftCache(EncodeGiftCache({g}))[0].name, han.substr(0, 30));
    CarInfo car = MakeCarInfo(1, han, "", "");
    QCOMPARE(FieldText(car.name), han.substr(0, 30));
}

void TestResourceCache::levelInfoFromRecord()
{
    LevelInfo info;
    QVERIFY(MakeLevelInfo(3, 12, "骑士", "http://h/a/b/badge12.png?x=1", "http://h/fx.svga", &info));
    // Role in the upper half, level in the lower: 3 * 65536 + 12 = 196620. The icon keeps just the
    // file name from the URL, without folders and query, while the effect keeps its full URL.
    QCOMPARE(info.key, (3 << 16) | 12);
    QCOMPARE(FieldText(info.icon), std::string("badge12.png"));
    QCOMPARE(FieldText(info.name), std::string("骑士"));
    QCOMPARE(FieldText(info.effect), std::string("http://h/fx.svga"));
    QVERIFY(MakeLevelInfo(1, 70000, "n", "i.png", "", &info)); // the level is not masked
    // 70000 already contains bit 16, so the combined key is 70000 itself.
    QCOMPARE(info.key, (1 << 16) | 70000);
    // Each of these lacks a usable file name: "..", a decoded backslash, a control character, an
    // empty header and a URL ending in a slash.
    for (const char* hostile : {"http://h/..", "http://h/x%5C..", "http://h/a%01.png", "", "http://h/"})
        QVERIFY2(!MakeLevelInfo(1, 1, "n", hostile, "", &info), hostile);
}

QTEST_GUILESS_MAIN(TestResourceCache)
#include "tst_resourcecache.moc"
