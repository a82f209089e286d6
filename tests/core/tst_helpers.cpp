/*
 * Exercises the free helper functions: file names taken from addresses, the check on such names,
 * web addresses, network identity, ending other processes of the same name, and writing a file
 * whole. Most slots run once per row of the table built by the slot with the same name plus _data.
 * Process checks work on a FakeLister filled from the row, so no real process is touched. File
 * checks work in a temporary folder that init replaces before each run, so no row sees another's
 * files. Resource limits and user ids tie the code to POSIX systems.
 */
#include "core/helpers.h"
#include "platform/processlist.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Stands in for the system's process table; records kills instead of doing them.
class FakeLister : public ProcessLister {
public:
    std::vector<ProcessEntry> entries;
    std::vector<int64_t> killed;
    std::vector<ProcessEntry> List() override { return entries; }
    // Reports success for each pid, so the tests cover only the case where killing works.
    bool Kill(int64_t pid) override
    {
        killed.push_back(pid);
        return true;
    }
};

} // namespace

class tst_Helpers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fileNameFromUrl_data();
    void fileNameFromUrl();
    void isSafeFileName_data();
    void isSafeFileName();
    void serverWebUrl_data();
    void serverWebUrl();
    void macAddress();
    void killOtherInstances_data();
    void killOtherInstances();
    void writeFile();
    void writeFileFailureKeepsOldFile_data();
    void writeFileFailureKeepsOldFile();

private:
    QString Path(const QString& name) const { return tmp_->path() + "/" + name; }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Makes a new[] buffer for WriteFile, which takes it over and releases it on failure too, so a
    // buffer must not be used twice or deleted by the test. The extra byte is left unset: the data
    // is not terminated and its length has to be passed along.
    static char* Copy(const QByteArray& data)
    {
        char* buf = new char[size_t(data.size()) + 1];
        memcpy(buf, data.constData(), size_t(data.size()));
        return buf;
    }
    std::unique_ptr<QTemporaryDir> tmp_;
};

// Runs before each row as well as each plain test; replacing the old QTemporaryDir also removes
// its folder.
void tst_Helpers::init()
{
    tmp_.reset(new QTemporaryDir);
    QVERIFY(tmp_->isValid());
}

void tst_Helpers::fileNameFromUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("name");
    // The verdict of IsSafeFileName on the extracted name. FileNameFromUrl may well return "..",
    // an empty name or one with a line break, so its callers have to run the check themselves.
    QTest::addColumn<bool>("safe");
    QTest::newRow("bare name") << QByteArray("avatar.png") << QByteArray("avatar.png") << true;
    QTest::newRow("rooted") << QByteArray("/avatar.png") << QByteArray("avatar.png") << true;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    // The query goes, the last path part stays and is decoded: "face%201.png?x=1" becomes "face
    // 1.png".
    QTest::newRow("decoded, query cut") << QByteArray("http://cdn.example/a/b/face%201.png?x=1")
                                        << QByteArray("face 1.png") << true;
    QTest::newRow("fragment cut") << QByteArray("https://h/gift/12.gif#top") << QByteArray("12.gif") << true;
    QTest::newRow("windows path") << QByteArray("c:\\pics\\a.gif") << QByteArray("a.gif") << true;
    QTest::newRow("relative backslashes") << QByteArray("..\\..\\x.dll") << QByteArray("x.dll") << true;
    // Separators hidden by encoding count as well: the last part decodes to "..\..\evil.exe", and
    // only what follows the final backslash is kept. Splitting before decoding alone would leave
    // the whole path in the name.
    QTest::newRow("encoded backslashes") << QByteArray("http://h/a/..%5C..%5Cevil.exe")
                                         << QByteArray("evil.exe") << true;
    QTest::newRow("encoded slash") << QByteArray("http://h/a/..%2F..%2Fetc%2Fpasswd") << QByteArray("passwd") << true;
    QTest::newRow("dot dot") << QByteArray("http://h/a/..") << QByteArray("..") << false;
    QTest::newRow("encoded dot dot") << QByteArray("http://h/a/%2E%2E") << QByteArray("..") << false;
    QTest::newRow("dot") << QByteArray("http://h/a/.") << QByteArray(".") << false;
    QTest::newRow("folder only") << QByteArray("http://h/dir/") << QByteArray() << false;
    // With no path, the text after the last slash is the host itself, and "h" passes as an
    // ordinary file name.
    QTest::newRow("host only") << QByteArray("http://h") << QByteArray("h") << true;
    QTest::newRow("utf8") << QByteArray("http://h/%E4%B8%AD.png") << QByteArray("\xE4\xB8\xAD.png") << true;
    QTest::newRow("control char") << QByteArray("http://h/a%0Ab.png") << QByteArray("a\nb.png") << false;
}

void tst_Helpers::fileNameFromUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, name);
    QFETCH(bool, safe);
    const std::string got = FileNameFromUrl(url.toStdString());
    QCOMPARE(QByteArray::fromStdString(got), name);
    QCOMPARE(IsSafeFileName(got), safe);
}

void tst_Helpers::isSafeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "a.gif" << true;
    // Only the exact names "." and ".." are refused; more dots, or dots before other characters,
    // make an ordinary name.
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("leading dots") << "..a" << true;
    QTest::newRow("chinese") << QString::fromUtf8("\xE4\xB8\xAD.png") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    // DEL is 0x7F, outside the range below 0x20 that holds tab and NUL, so it needs a test of its
    // own.
    QTest::newRow("DEL") << "a\x7f" << false;
    // Built from a QChar because a plain literal would end at the NUL and only repeat the "empty"
    // row.
    QTest::newRow("NUL") << QString(QChar(0)) + "a" << false;
}

void tst_Helpers::isSafeFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    // The QString and std::string overloads must agree on each name.
    QCOMPARE(IsSafeFileName(name), safe);
    QCOMPARE(IsSafeFileName(name.toStdString()), safe);
}

void tst_Helpers::serverWebUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fetched"); // empty: refused
    QTest::newRow("http") << "http://a.example/p.png" << "http://a.example/p.png";
    QTest::newRow("https upper case") << "HTTPS://a.example/p.png" << "https://a.example/p.png";
    // An address without a scheme is completed with http, and its query is kept.
    QTest::newRow("scheme-relative") << "//cdn.example/z.png?x=1" << "http://cdn.example/z.png?x=1";
    QTest::newRow("spaces around") << "  http://a.example/p.png " << "http://a.example/p.png";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("file with host") << "file://host/share/p.png" << "";
    QTest::newRow("ftp") << "ftp://a.example/p.png" << "";
    QTest::newRow("data") << "data:image/png;base64,AAAA" << "";
    QTest::newRow("qrc") << "qrc:/file/p.png" << "";
    QTest::newRow("bare path") << "/skin/p.png" << "";
    // A web scheme alone is not enough; the address must also name a host.
    QTest::newRow("no host") << "http:///p.png" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_Helpers::serverWebUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, fetched);
    // A refused address comes back as a QUrl whose text is empty, which is what the empty column
    // stands for.
    QCOMPARE(ServerWebUrl(address).toString(), fetched);
}

void tst_Helpers::macAddress()
{
    // The first entry that is neither empty nor all zeros wins, here the third, although the
    // fourth would qualify too.
    QCOMPARE(PickMacAddress({"", "00:00:00:00:00:00", "00:1A:2B:3C:4D:5E", "11:11:11:11:11:11"}),
             std::string("00:1A:2B:3C:4D:5E"));
    QCOMPARE(PickMacAddress({""}), std::string()); // loopback only
    QCOMPARE(PickMacAddress({}), std::string());
    const std::string mac = GetMacAddress();
    // The machine running the test may have no usable adapter, so empty is accepted; otherwise six
    // pairs of digits and five separators make 17 characters.
    QVERIFY(mac.empty() || (mac.size() == 17 && mac != "00:00:00:00:00:00"));
    QCOMPARE(GetLocalIp(), std::string("127.0.0.1"));
}

void tst_Helpers::killOtherInstances_data()
{
    const int64_t own = OwnProcessId();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<qint64>>("pids");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QList<qint64>>("killed");
    // Of six entries two are killed. The own process is skipped, 4243 matches although its name is
    // in capitals, and 4244 has another name. Pids 0 and -1 are passed over despite matching
    // names: to the POSIX kill call they mean a whole process group and every process it may
    // signal.
    QTest::newRow("others killed, own and bad pids spared")
        << "chat.exe" << QList<qint64>{own, 4242, 4243, 4244, 0, -1}
        << QStringList{"chat.exe", "CHAT.EXE", "chat.exe", "other", "chat.exe", "chat.exe"} << true
        << QList<qint64>{4242, 4243};
    QTest::newRow("only own process") << "OstraClient" << QList<qint64>{own} << QStringList{"OstraClient"}
                                      << false << QList<qint64>{};
    // The whole name has to match; a longer or shorter one sharing its start does not count.
    QTest::newRow("none of that name") << "OstraClient" << QList<qint64>{10, 11}
                                       << QStringList{"OstraClient2", "Ostra"} << false << QList<qint64>{};
    // The entry's name is empty as well, so a plain comparison would match and kill pid 10.
    QTest::newRow("empty name matches nothing") << "" << QList<qint64>{10} << QStringList{""} << false
                                                << QList<qint64>{};
}

void tst_Helpers::killOtherInstances()
{
    QFETCH(QString, name);
    QFETCH(QList<qint64>, pids);
    QFETCH(QStringList, images);
    QFETCH(bool, found);
    QFETCH(QList<qint64>, killed);
    FakeLister lister;
    // pids and images are read in parallel, so a row needs as many names as pids.
    for (int i = 0; i < pids.size(); ++i)
        lister.entries.push_back(ProcessEntry{pids[i], images[i]});
    QCOMPARE(KillOtherInstances(name, lister), found);
    QCOMPARE(QList<qint64>(lister.killed.begin(), lister.killed.end()), killed);
}

void tst_Helpers::writeFile()
{
    const QString path = Path("cache.dat");
    QVERIFY(WriteFile(path.toStdString(), Copy("first content"), 13));
    QCOMPARE(Read(path), QByteArray("first content"));
    QVERIFY(WriteFile(path.toStdString(), Copy("new"), 3)); // replaces, no leftover bytes
    QCOMPARE(Read(path), QByteArray("new"));
    // Zero bytes is a valid size: the file must end up present and empty, not keep "new".
    QVERIFY(WriteFile(path.toStdString(), new char[1], 0));
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    // The listing also shows that no helper file stays beside the target after three writes.
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files), QStringList{"cache.dat"});
    // A missing folder: no file, and the buffer is still released (the leak checker sees it).
    QVERIFY(!WriteFile(Path("nodir/x.dat").toStdString(), Copy("x"), 1));
    QVERIFY(!QFileInfo::exists(Path("nodir/x.dat")));
}

void tst_Helpers::writeFileFailureKeepsOldFile_data()
{
    QTest::addColumn<bool>("readOnlyDir");
    QTest::newRow("write fails part-way") << false;
    QTest::newRow("read-only folder") << true;
}

void tst_Helpers::writeFileFailureKeepsOldFile()
{
    QFETCH(bool, readOnlyDir);
    // Permissions do not hold root back, so the write would succeed and the row would fail for no
    // reason.
    if (readOnlyDir && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString path = Path("cache.dat");
    QVERIFY(WriteFile(path.toStdString(), Copy("old good cache"), 14));
    // Far above the 4096-byte limit set below, so the write cannot complete.
    const QByteArray big(300000, 'n');
    bool ok;
    if (readOnlyDir) {
        // The old file itself stays writable, so writing straight into it would still succeed
        // here. Expecting failure therefore demands that WriteFile first creates a new file in the
        // folder.
        QVERIFY(QFile::setPermissions(tmp_->path(), QFile::ReadOwner | QFile::ExeOwner));
        ok = WriteFile(path.toStdString(), Copy(big), size_t(big.size()));
        // Given back before the checks, since a failing check returns at once and the folder could
        // then not be cleaned up.
        QFile::setPermissions(tmp_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // A file-size limit makes the write fail part-way, also when running as root.
        signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without special rights.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        ok = WriteFile(path.toStdString(), Copy(big), size_t(big.size()));
        // The limit holds for the whole process, so it is lifted before the checks can return or
        // write output.
        setrlimit(RLIMIT_FSIZE, &old);
    }
    QVERIFY(!ok);
    QCOMPARE(Read(path), QByteArray("old good cache"));
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files), QStringList{"cache.dat"});
}

QTEST_GUILESS_MAIN(tst_Helpers)
#include "tst_helpers.moc"
