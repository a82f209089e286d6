/*
 * Checks LoginHistory from outside, by saving and loading files and by feeding it bytes composed
 * here by hand. The helpers build the file layout: a 4-byte version, a 4-byte count, records of
 * 124 bytes and a closing byte. The tests look at the record list, newest account first, and at
 * the credential store, where passwords go instead of the file. An added password reaches the
 * store at Save, so the order of Add, Save and store reads matters.
 */
#include "platform/credentialstore.h"
#include "shell/loginhistory.h"

#include <QtTest>
#include <QTemporaryDir>
#include <cstring>

namespace {
QByteArray le32(int32_t v)
{
    QByteArray b(4, '\0');
    // Lowest byte first. The shift works on the unsigned value, so -5 gives fb ff ff ff and 2
    // gives 02 00 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

QByteArray field(const QByteArray& text, int width)
{
    // Zero padding to the full width; a text as long as the field or longer is cut and leaves no
    // terminating zero.
    QByteArray f(width, '\0');
    std::memcpy(f.data(), text.constData(), size_t(qMin(text.size(), width)));
    return f;
}

QByteArray record(const QByteArray& account, const QByteArray& nick, const QByteArray& pwd, const QByteArray& avatar)
{
    // 16 + 24 + 20 + 64 = 124 bytes, the record size of version 2.
    return field(account, 16) + field(nick, 24) + field(pwd, 20) + field(avatar, 64);
}

void writeRaw(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// A history loaded from a file of the given bytes in a folder of its own.
struct LoadedFile {
    // The order of these members matters: path is built from dir, and history is given the address
    // of store, so store must come first and outlive it.
    QTemporaryDir dir;
    QString path = dir.filePath("history.mbb");
    MemoryCredentialStore store;
    LoginHistory history{&store};
    explicit LoadedFile(const QByteArray& content)
    {
        writeRaw(path, content);
        history.Load(path);
    }
};
} // namespace

class tst_LoginHistory : public QObject {
    Q_OBJECT
private slots:
    void roundTripMovesAccountToHead();
    void fileShapes_data();
    void fileShapes();
    void oldFormatMovesPasswordToStore();
    void removeForgetsPasswordAndUnknownWritesNothing();
    void longAccountCutAtCharacterBoundary();
    void corruptFileRefusedAndKeptUntilSave_data();
    void corruptFileRefusedAndKeptUntilSave();
    void historyKeepsNewestAccounts();
};

void tst_LoginHistory::roundTripMovesAccountToHead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.mbb");
    MemoryCredentialStore store;
    LoginHistory h(&store);
    h.Add("10001", QString::fromUtf8("小明"), "a.png", "pw1");
    h.Add("alice", "Alice", "b.png", "pw2");
    // Adding a known account again moves it to the head: the list stays at two, 10001 before
    // alice.
    h.Add("10001", QString::fromUtf8("小明"), "a.png", "pw1");
    QVERIFY(h.Save(path));
    // 9 is version, count and the closing byte (4 + 4 + 1); two records make 257 bytes.
    QCOMPARE(QFileInfo(path).size(), qint64(9 + 124 * 2));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    QVERIFY(!raw.contains("pw1")); // passwords never reach the file
    QCOMPARE(store.Read("10001"), QString("pw1"));

    // The second history gets the same store, since the file cannot give the password back.
    LoginHistory loaded(&store);
    loaded.Load(path);
    QCOMPARE(loaded.Records().size(), 2);
    QCOMPARE(loaded.Records()[0].account, QByteArray("10001"));
    QCOMPARE(QString::fromUtf8(loaded.Records()[0].nickname), QString::fromUtf8("小明"));
    QCOMPARE(loaded.Records()[1].account, QByteArray("alice"));
    QCOMPARE(loaded.PasswordOf("alice"), QString("pw2"));
}

void tst_LoginHistory::fileShapes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("accounts");
    const QByteArray a = record("111", "one", "", "x.png");
    const QByteArray b = record("222", "two", "", "y.png");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("header only") << (le32(2) + le32(0)) << QStringList();
    QTest::newRow("good") << (le32(2) + le32(2) + a + b + QByteArray(1, '\0')) << QStringList{"111", "222"};
    // The second record has 60 of its 124 bytes and is dropped; the first stays.
    QTest::newRow("truncated") << (le32(2) + le32(2) + a + b.left(60)) << QStringList{"111"};
    QTest::newRow("count too large") << (le32(2) + le32(0x7fffffff) + a) << QStringList();
    QTest::newRow("count one beyond a full history")
        << (le32(2) + le32(LoginHistory::kMaxRecords + 1) + a) << QStringList();
    QTest::newRow("count of a full history, file short") << (le32(2) + le32(LoginHistory::kMaxRecords) + a)
                                                         << QStringList{"111"};
    QTest::newRow("negative count") << (le32(2) + le32(-5) + a) << QStringList();
    // The second 111 is not listed again. Accounts alone are compared, so this row does not say
    // whose nickname stays.
    QTest::newRow("duplicate") << (le32(2) + le32(2) + a + record("111", "dup", "", "")) << QStringList{"111"};
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff", 3) << QStringList();
    // The account has no zero in its 16 bytes, so reading must stop at the field's width: 16
    // letters, not 124.
    QByteArray noTerm = le32(2) + le32(1) + QByteArray(124, 'A'); // fields without a terminator
    QTest::newRow("unterminated") << noTerm << QStringList{"AAAAAAAAAAAAAAAA"};
}

void tst_LoginHistory::fileShapes()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, accounts);
    LoadedFile file(content);
    QStringList got;
    for (const auto& r : file.history.Records())
        got << QString::fromUtf8(r.account);
    QCOMPARE(got, accounts);
}

void tst_LoginHistory::oldFormatMovesPasswordToStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.mbb");
    // Version 1 keeps the account as a 4-byte number, so its record is 4 + 24 + 20 + 64 = 112
    // bytes.
    QByteArray old = le32(1) + le32(1) + le32(4242) + field("nick", 24) + field("secret", 20) + field("av.png", 64);
    writeRaw(path, old);
    MemoryCredentialStore store;
    LoginHistory h(&store);
    h.Load(path);
    QCOMPARE(h.Records().size(), 1);
    QCOMPARE(h.Records()[0].account, QByteArray("4242"));
    QCOMPARE(h.PasswordOf("4242"), QString("secret"));
    QVERIFY(h.Save(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    QCOMPARE(raw.left(4), le32(2));
    QVERIFY(!raw.contains("secret"));
    QCOMPARE(store.Read("4242"), QString("secret"));
}

void tst_LoginHistory::removeForgetsPasswordAndUnknownWritesNothing()
{
    MemoryCredentialStore store;
    LoginHistory h(&store);
    h.Add("1", "n", "", "p");
    // Removing an unknown account fails and must not flush the waiting password of account 1.
    QVERIFY(!h.Remove("2"));
    QCOMPARE(store.Count(), 0); // nothing stored until a save or removal
    h.Add("2", "m", "", "q");
    QTemporaryDir dir;
    QVERIFY(h.Save(dir.filePath("history.mbb")));
    QCOMPARE(store.Count(), 2);
    // Remove drops the password from the store itself; no further save is needed.
    QVERIFY(h.Remove("1"));
    QCOMPARE(store.Read("1"), QString());
    QCOMPARE(h.Records().size(), 1);
}

void tst_LoginHistory::longAccountCutAtCharacterBoundary()
{
    LoginHistory h;
    h.Add("abcdefghijklmnopqrst", "", "", "");
    // 15 of the 20 letters fit, as the 16-byte field keeps one byte for the closing zero.
    QCOMPARE(h.Records()[0].account, QByteArray("abcdefghijklmno"));
    h.Add(QString::fromUtf8("账号账号账号"), "", "", ""); // 18 bytes of 3-byte characters
    // Five characters fill the 15 bytes exactly; a cut at 16 would leave a broken piece of the
    // sixth.
    QCOMPARE(QString::fromUtf8(h.Records()[0].account), QString::fromUtf8("账号账号账"));
}

void tst_LoginHistory::corruptFileRefusedAndKeptUntilSave_data()
{
    QTest::addColumn<QByteArray>("content");
    // 20 MB of noise: the count is whatever the bytes say.
    QByteArray noise(20 * 1024 * 1024, '\0');
    // A fixed seed makes the noise the same on each run. It must not be zero, since shifts and
    // xors of zero stay zero.
    quint32 x = 2463534242u;
    for (int i = 0; i < noise.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        noise[i] = char(x);
    }
    QTest::newRow("20 MB of noise") << noise;
    // Count and content agree here, 8 + 170000 * 124 = 21080008 bytes, and the file is refused all
    // the same.
    QByteArray many = le32(2) + le32(170000);
    for (int i = 0; i < 170000; ++i)
        many += record(QByteArray::number(i), "n", "", "");
    QTest::newRow("170000 well-formed records") << many;
    // The count and the first record are good; the megabyte after them is what gets the file
    // refused.
    QTest::newRow("small count, file of a megabyte")
        << (le32(2) + le32(1) + record("111", "one", "", "") + QByteArray(1024 * 1024, 'x'));
}

void tst_LoginHistory::corruptFileRefusedAndKeptUntilSave()
{
    QFETCH(QByteArray, content);
    LoadedFile file(content);
    QVERIFY(file.history.Records().isEmpty()); // as on a first start
    QCOMPARE(QFileInfo(file.path).size(), qint64(content.size()));

    file.history.Add("alice", "Alice", "", "pw");
    QVERIFY(file.history.Save(file.path));
    LoginHistory again(&file.store);
    again.Load(file.path);
    QCOMPARE(again.Records().size(), 1);
    QCOMPARE(again.Records()[0].account, QByteArray("alice"));
}

void tst_LoginHistory::historyKeepsNewestAccounts()
{
    MemoryCredentialStore store;
    LoginHistory h(&store);
    // Note the <=: accounts 0 to kMaxRecords are one more than fit, so the first one added falls
    // out.
    for (int i = 0; i <= LoginHistory::kMaxRecords; ++i)
        h.Add(QString::number(i), "", "", "pw");
    QTemporaryDir dir;
    const QString path = dir.filePath("history.mbb");
    QVERIFY(h.Save(path));
    QCOMPARE(h.Records().size(), LoginHistory::kMaxRecords);
    QCOMPARE(h.Records().last().account, QByteArray("1")); // "0" was the oldest
    QCOMPARE(store.Read("0"), QString());
    LoginHistory loaded(&store);
    loaded.Load(path);
    QCOMPARE(loaded.Records().size(), LoginHistory::kMaxRecords); // what is saved loads back
}

QTEST_GUILESS_MAIN(tst_LoginHistory)
#include "tst_loginhistory.moc"
