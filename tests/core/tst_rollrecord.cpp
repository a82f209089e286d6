// roll.mbb, the stored lottery announcement: every field at its offset,
// texts cut at a character boundary inside their field, and reading that
// stops at a field's end when a damaged file holds no zero byte.

#include "core/rollrecord.h"
#include "core/wirereader.h"

#include <QtTest>

// Cases either encode a record and decode it again or hand the decoder bytes built here. The byte
// checks in golden pin the layout itself: a round trip alone would still pass if encoder and
// decoder moved a field together.
class TestRollRecord : public QObject {
    Q_OBJECT
private slots:
    void golden();
    void textsAreCut_data();
    void textsAreCut();
    void fieldsWithoutZeroBytes();
    void refused_data();
    void refused();
};

void TestRollRecord::golden()
{
    RollRecord r;
    r.valid = 1;
    r.userid = 10001;
    // Longer than its 64-byte field: 63 bytes are kept and the last one is the terminating zero.
    r.srcNickname = std::string(70, 'a');
    r.toid = -7;
    r.toNickname = "小明";
    r.multiple = 500;
    r.total = "12345678901234567890";
    r.time = "03-07 21:15";
    const QByteArray image = EncodeRollRecord(r);
    QCOMPARE(image.size(), 260);
    const char* p = image.constData();
    QCOMPARE(wire::ReadInt(p, 260, 0), 1);
    QCOMPARE(wire::ReadInt(p, 260, 4), 10001);
    QCOMPARE(QByteArray(p + 8, 64), QByteArray(63, 'a') + QByteArray(1, '\0'));
    QCOMPARE(wire::ReadInt(p, 260, 72), -7);
    // Two characters of three UTF-8 bytes each make 6, and the zero is the seventh.
    QCOMPARE(QByteArray(p + 76, 7), QByteArray("小明") + QByteArray(1, '\0'));
    // The nickname field ends at 76 + 64 = 140, and 140 + 68 = 208 is where multiple starts.
    QCOMPARE(QByteArray(p + 140, 68), QByteArray(68, '\0')); // reserved
    QCOMPARE(wire::ReadInt(p, 260, 208), 500);
    QCOMPARE(QByteArray(p + 212, 16), QByteArray("123456789012345") + QByteArray(1, '\0'));
    QCOMPARE(QByteArray(p + 228, 12), QByteArray("03-07 21:15") + QByteArray(1, '\0'));

    RollRecord back;
    QVERIFY(DecodeRollRecord(p, image.size(), &back));
    QCOMPARE(back.userid, 10001);
    QCOMPARE(back.srcNickname, std::string(63, 'a'));
    QCOMPARE(back.toid, -7);
    QCOMPARE(QString::fromStdString(back.toNickname), QString::fromUtf8("小明"));
    QCOMPARE(back.multiple, 500);
    QCOMPARE(back.total, std::string("123456789012345"));
    QCOMPARE(back.time, std::string("03-07 21:15"));
}

void TestRollRecord::textsAreCut_data()
{
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("fits") << QByteArray("abc") << QByteArray("abc");
    // The longest text that is stored whole, since the 64th byte is kept for the zero.
    QTest::newRow("63 bytes") << QByteArray(63, 'x') << QByteArray(63, 'x');
    // 61 ASCII bytes and a three-byte character: the character does not fit.
    QTest::newRow("cut inside a character") << QByteArray(61, 'x') + QByteArray("中") << QByteArray(61, 'x');
    // 22 characters are 66 bytes. The limit of 63 falls exactly after the 21st, so no partial
    // character has to be dropped.
    QTest::newRow("characters only") << QByteArray("中").repeated(22) << QByteArray("中").repeated(21);
}

void TestRollRecord::textsAreCut()
{
    QFETCH(QByteArray, nickname);
    QFETCH(QByteArray, stored);
    RollRecord r;
    r.valid = 1;
    r.srcNickname = nickname.toStdString();
    r.toNickname = nickname.toStdString();
    RollRecord back;
    const QByteArray image = EncodeRollRecord(r);
    QVERIFY(DecodeRollRecord(image.constData(), image.size(), &back));
    QCOMPARE(QByteArray::fromStdString(back.srcNickname), stored);
    QCOMPARE(QByteArray::fromStdString(back.toNickname), stored);
    // A broken sequence would become a replacement character in the QString and come back as
    // different bytes.
    QVERIFY(QString::fromUtf8(stored).toUtf8() == stored); // still valid UTF-8
}

void TestRollRecord::fieldsWithoutZeroBytes()
{
    QByteArray image(260, 'z');
    // The valid mark is a four-byte int, and 1, 0, 0, 0 is 1 in little-endian order. Without it
    // the image would be refused before any text is read.
    image[0] = 1;
    image[1] = image[2] = image[3] = 0;
    RollRecord back;
    QVERIFY(DecodeRollRecord(image.constData(), image.size(), &back));
    // 64 here, not 63: the encoder reserves a byte for the zero, but the decoder takes the full
    // width when it finds none.
    QCOMPARE(back.srcNickname, std::string(64, 'z'));
    QCOMPARE(back.toNickname, std::string(64, 'z'));
    QCOMPARE(back.total, std::string(16, 'z'));
    // This field runs from 228 to 260, the end of the image, so reading on for a zero would leave
    // the buffer.
    QCOMPARE(back.time, std::string(32, 'z'));
}

void TestRollRecord::refused_data()
{
    QTest::addColumn<QByteArray>("image");
    RollRecord r;
    r.valid = 1;
    r.srcNickname = "a";
    const QByteArray good = EncodeRollRecord(r);
    QTest::newRow("short") << good.left(259);
    QTest::newRow("empty") << QByteArray();
    QByteArray unmarked = good;
    // The mark was 1, so clearing its low byte makes the whole int zero.
    unmarked[0] = 0;
    QTest::newRow("no valid mark") << unmarked;
}

void TestRollRecord::refused()
{
    QFETCH(QByteArray, image);
    RollRecord back;
    // A marker value: a refused image must leave the caller's record as it was.
    back.srcNickname = "kept";
    QVERIFY(!DecodeRollRecord(image.constData(), image.size(), &back));
    QCOMPARE(back.srcNickname, std::string("kept"));
}

QTEST_GUILESS_MAIN(TestRollRecord)
#include "tst_rollrecord.moc"
