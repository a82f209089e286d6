/*
 * Writes INI files by hand, loads them through IniFile and compares both the values it returns and
 * the exact bytes it saves. Each test function and each data row starts with an empty folder from
 * init, so file names can be reused and leftovers counted. Path, Write and Read go around IniFile,
 * which keeps its own reading and writing out of the expected results. The failure tests first put
 * a known state into the object or on disk, then make a load, a set or a save fail and check that
 * this state is unchanged.
 */
#include "core/inifile.h"

#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

class tst_IniFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parseAndSaveRoundTrip();
    void getInt_data();
    void getInt();
    void refusesLineBreaks_data();
    void refusesLineBreaks();
    void loadFailureKeepsObject();
    void saveFailureKeepsOldFile_data();
    void saveFailureKeepsOldFile();

private:
    QString Path(const QString& name) const { return tmp_->path() + "/" + name; }
    // A failed QVERIFY in here only leaves this helper. The test is marked as failed, but the
    // caller goes on with its next line. The file is flushed and closed when f goes out of scope,
    // so it can be loaded right after the call.
    static void Write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<QTemporaryDir> tmp_;
};

void tst_IniFile::init()
{
    // reset deletes the folder of the previous test or row along with its files.
    tmp_.reset(new QTemporaryDir);
    QVERIFY(tmp_->isValid());
}

void tst_IniFile::parseAndSaveRoundTrip()
{
    const QByteArray text =
        "x = before any section\r\n" // 1: dropped
        "[default]\n"                // 2
        "  Skin =  7  \n"            // 3
        "\n"                         // 4
        "  ; note  \n"               // 5
        "[ beta ]\n"                 // 6
        "zeta = 'q'\n"               // 7
        "alpha = \"v = w\"\n"        // 8
        "# hash comment\n"           // 9
        "[default]\n"                // 10: reopened
        "app = first\n"              // 11
        "no equals sign here\n"      // 12: ignored
        "quote = \"\n"               // 13: lone quote -> empty
        "app = OstraClient\r\n"      // 14: last value wins, CR trimmed
        "mixed = \"a'\n"             // 15: quotes differ, kept
        "[]\n"                       // 16
        "lost = 1\n"                 // 17: empty section name
        " = nokey\n";                // 18
    Write(Path("config.ini"), text);

    IniFile ini;
    QVERIFY(ini.Load(Path("config.ini").toStdString()));
    QCOMPARE(ini.GetString("default", "Skin", "-"), std::string("7"));
    // Skin and skin are two separate keys, which is why SetInt further down adds a line and does
    // not change the 7.
    QCOMPARE(ini.GetString("default", "skin", "-"), std::string("-")); // keys keep their case
    QCOMPARE(ini.GetString("default", "app", "-"), std::string("OstraClient"));
    // The key exists with an empty value, so the default is not used. The default is only for keys
    // that are missing.
    QCOMPARE(ini.GetString("default", "quote", "-"), std::string());
    QCOMPARE(ini.GetString("default", "mixed", "-"), std::string("\"a'"));
    // Only the first equals sign separates key and value. That is also why the value can be saved
    // without its quotes and still load as v = w.
    QCOMPARE(ini.GetString("beta", "alpha", "-"), std::string("v = w"));
    QCOMPARE(ini.GetString("beta", "zeta", "-"), std::string("q"));
    QCOMPARE(ini.GetString("default", "x", "-"), std::string("-"));
    QCOMPARE(ini.GetString("", "lost", "-"), std::string("-"));
    // Comments are kept under their line number in the file, counting blank and dropped lines too,
    // and with the blanks around them removed.
    QCOMPARE(ini.comments(), (std::map<int, std::string>{{5, "; note"}, {9, "# hash comment"}}));

    // Comments move to the top, whatever section they stood in. Sections and keys follow in byte
    // order, so beta comes before default and Skin before app, as capitals sort first. A blank
    // line ends each section, and the two default blocks have become one.
    const QByteArray expected =
        "; note\n"
        "# hash comment\n"
        "[beta]\n"
        "alpha = v = w\n"
        "zeta = q\n"
        "\n"
        "[default]\n"
        "Skin = 7\n"
        "app = OstraClient\n"
        "mixed = \"a'\n"
        "quote = \n"
        "\n";
    QVERIFY(ini.Save(Path("out.ini").toStdString()));
    QCOMPARE(Read(Path("out.ini")), expected);

    // The saved form is stable: loading and saving it again changes nothing.
    IniFile again;
    QVERIFY(again.Load(Path("out.ini").toStdString()));
    QCOMPARE(again.comments(), (std::map<int, std::string>{{1, "; note"}, {2, "# hash comment"}}));
    QVERIFY(again.SetInt("default", "skin", 12));
    QVERIFY(again.SetInt("default", "neg", -3));
    QVERIFY(again.Save(Path("out.ini").toStdString()));
    // The new keys are sorted in among the old ones: neg between mixed and quote, skin at the end,
    // far from Skin.
    QVERIFY(Read(Path("out.ini")).contains("[default]\nSkin = 7\napp = OstraClient\nmixed = \"a'\nneg = -3\nquote = \nskin = 12\n\n"));
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files).size(), 2); // no temporary left behind
}

void tst_IniFile::getInt_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");
    // The rows follow one rule: skip leading blanks, read a sign and digits, ignore what comes
    // after. With no digits, or a number outside int, the default is returned.
    QTest::newRow("plain") << QByteArray("5") << 5;
    QTest::newRow("trailing text") << QByteArray("12abc") << 12;
    QTest::newRow("leading blanks") << QByteArray("  42") << 42;
    QTest::newRow("negative") << QByteArray("-7x") << -7;
    QTest::newRow("int min") << QByteArray("-2147483648") << INT_MIN;
    QTest::newRow("int max") << QByteArray("2147483647") << INT_MAX;
    // One more than INT_MAX. It must neither wrap round to INT_MIN nor be cut down to INT_MAX.
    QTest::newRow("above int") << QByteArray("2147483648") << -99;
    QTest::newRow("far above") << QByteArray("99999999999999999999") << -99;
    QTest::newRow("not a number") << QByteArray("abc") << -99;
    QTest::newRow("empty") << QByteArray("") << -99;
    QTest::newRow("sign only") << QByteArray("-") << -99;
}

void tst_IniFile::getInt()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    IniFile ini;
    QVERIFY(ini.SetString("default", "n", stored.toStdString()));
    // No row stores -99, so that result can only be the default.
    QCOMPARE(ini.GetInt("default", "n", -99), expected);
    QCOMPARE(ini.GetInt("default", "missing", -99), -99);
    QCOMPARE(ini.GetInt("nosection", "n", -99), -99);
}

void tst_IniFile::refusesLineBreaks_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // Written out as it is, this value would add an app line under default, and since the last
    // value wins, the next load would return evil in place of OstraClient.
    QTest::newRow("LF in value") << QByteArray("default") << QByteArray("update")
                                 << QByteArray("http://x/u.zip\n[default]\napp = evil");
    QTest::newRow("CR in value") << QByteArray("default") << QByteArray("update") << QByteArray("a\rb");
    // The explicit length is needed, because without it the array would end at the NUL and the row
    // would test a plain a.
    QTest::newRow("NUL in value") << QByteArray("default") << QByteArray("update") << QByteArray("a\0b", 3);
    QTest::newRow("LF in key") << QByteArray("default") << QByteArray("k\napp") << QByteArray("v");
    QTest::newRow("NUL in key") << QByteArray("default") << QByteArray("k\0", 2) << QByteArray("v");
    QTest::newRow("LF in section") << QByteArray("default]\n[x") << QByteArray("k") << QByteArray("v");
    QTest::newRow("empty key") << QByteArray("default") << QByteArray() << QByteArray("v");
}

void tst_IniFile::refusesLineBreaks()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    IniFile ini;
    QVERIFY(ini.SetString("default", "app", "OstraClient"));
    QVERIFY(!ini.SetString(section.toStdString(), key.toStdString(), value.toStdString()));
    QVERIFY(ini.Save(Path("config.ini").toStdString()));
    // The refused entry left nothing behind, not even an empty section, and the entry set before
    // it is still saved.
    QCOMPARE(Read(Path("config.ini")), QByteArray("[default]\napp = OstraClient\n\n"));
}

void tst_IniFile::loadFailureKeepsObject()
{
    IniFile ini;
    QVERIFY(ini.SetString("default", "skin", "5"));
    // A failed load must not clear the object first, so the skin value set above has to survive
    // both calls.
    QVERIFY(!ini.Load(Path("missing.ini").toStdString()));
    QVERIFY(!ini.Load(std::string()));
    QCOMPARE(ini.GetInt("default", "skin", 0), 5);

    // A successful load replaces the whole content.
    Write(Path("other.ini"), "[default]\napp = x\n");
    QVERIFY(ini.Load(Path("other.ini").toStdString()));
    QCOMPARE(ini.GetString("default", "skin", "-"), std::string("-"));
}

void tst_IniFile::saveFailureKeepsOldFile_data()
{
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<int>("limit");
    // The saved file has 10 + 9 + 200000 + 2 = 200021 bytes, counting the section line, the key
    // with its equals sign and the line ends. The write stops after 4096.
    QTest::newRow("large value") << 200000 << 4096;
    // Smaller than any write buffer: only an unbuffered, checked write sees
    // that the disk took part of it.
    QTest::newRow("small file") << 340 << 100;
}

void tst_IniFile::saveFailureKeepsOldFile()
{
    QFETCH(int, valueSize);
    QFETCH(int, limit);
    const QString path = Path("config.ini");
    Write(path, "[default]\nskin = 3\n");
    IniFile ini;
    QVERIFY(ini.SetString("default", "update", std::string(size_t(valueSize), 'u')));

    // A file-size limit makes the write fail part-way, also when running as root.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, since a process without privileges could
    // not raise it again afterwards.
    small.rlim_cur = rlim_t(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini.Save(path.toStdString());
    // Lifted before any check, because the limit holds for every file this process writes and a
    // failing check would return with it still in force.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(!saved);
    // The old content is complete, so Save cannot have opened the target for writing before the
    // new content was fully written elsewhere.
    QCOMPARE(Read(path), QByteArray("[default]\nskin = 3\n"));
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files), QStringList{"config.ini"});

    // Save does not create missing folders. It reports failure here, as it does for an empty path.
    QVERIFY(!ini.Save(Path("nodir/config.ini").toStdString()));
    QVERIFY(!ini.Save(std::string()));
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
