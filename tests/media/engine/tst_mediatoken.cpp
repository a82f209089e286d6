// The token check of the media engine's login, and the test pattern's cells.

#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegoexpressdefines.h"

#include <QtTest>

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first, so the pairs must keep their names in step.
class TestMediaToken : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void patternCellsRoundTrip_data();
    void patternCellsRoundTrip();
    void plainPictureHasNoCells();
};

// Each row but the accepted ones spoils a single thing, so the code returned can be laid to that
// field alone.
void TestMediaToken::check_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("code");
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("valid") << "v1.77.52.2000." + hex << "52" << 0;
    QTest::newRow("upper-case hex") << "v1.77.52.2000." + hex.toUpper() << "52" << 0;
    QTest::newRow("empty") << "" << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING);
    QTest::newRow("other version") << "v2.77.52.2000." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    QTest::newRow("short hex") << "v1.77.52.2000." + hex.left(31) << "52"
                               << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    // Still 32 characters long, so it is the digit that fails here and not the length.
    QTest::newRow("non-hex") << "v1.77.52.2000." + hex.left(31) + "g" << "52"
                             << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    QTest::newRow("extra field") << "v1.77.52.2000.1." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    // A lenient number parser would read +77 as 77 and let it pass as the right app.
    QTest::newRow("signed app") << "v1.+77.52.2000." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    // 4294967373 is 2^32 + 77: cut to 32 bits it would become 77 and match the app.
    QTest::newRow("app out of range") << "v1.4294967373.52.2000." + hex << "52"
                                      << int(ZEGO_ERROR_CODE_ROOM_TOKEN_MALFORMED);
    QTest::newRow("foreign app") << "v1.78.52.2000." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH);
    QTest::newRow("foreign user") << "v1.77.53.2000." + hex << "52"
                                  << int(ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH);
    // The token is well formed here; the caller's own user is what fails, so the answer is a
    // mismatch, not a malformed token.
    QTest::newRow("user not a number") << "v1.77.52.2000." + hex << "52x"
                                       << int(ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH);
    QTest::newRow("expired") << "v1.77.52.999." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
    // Expiry equal to now already counts as expired.
    QTest::newRow("expires now") << "v1.77.52.1000." + hex << "52" << int(ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
}

void TestMediaToken::check()
{
    QFETCH(QString, token);
    QFETCH(QString, user);
    QFETCH(int, code);
    // App 77, "now" is 1000 s.
    QCOMPARE(CheckMediaToken(token.toStdString(), 77, user.toStdString(), 1000), code);
}

void TestMediaToken::patternCellsRoundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<uint>("user");
    QTest::addColumn<qint64>("ms");
    // Needs more than 32 bits: the cells keep the low half, 3488041536.
    QTest::newRow("320x240") << QSize(320, 240) << 52u << qint64(1700000123456);
    QTest::newRow("all ones") << QSize(320, 240) << 0xffffffffu << qint64(0xffffffffLL);
    // Zeros must still read back as cells found, told apart from a picture without them.
    QTest::newRow("zero") << QSize(640, 480) << 0u << qint64(0);
}

void TestMediaToken::patternCellsRoundTrip()
{
    QFETCH(QSize, size);
    QFETCH(uint, user);
    QFETCH(qint64, ms);
    QImage image(size, QImage::Format_RGB32);
    DrawTestPattern(image, QStringLiteral("someone"), user, ms, 17);
    TestPatternCells cells;
    QVERIFY(ReadTestPatternCells(image, &cells));
    QCOMPARE(cells.userId, uint32_t(user));
    QCOMPARE(cells.captureMs, uint32_t(uint64_t(ms) & 0xffffffffu));
}

// The size is one that works in the round trip, so only the missing cells can make the read fail.
void TestMediaToken::plainPictureHasNoCells()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    TestPatternCells cells;
    QVERIFY(!ReadTestPatternCells(image, &cells));
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below.
QTEST_MAIN(TestMediaToken)
#include "tst_mediatoken.moc"
