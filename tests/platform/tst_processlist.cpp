/*
 * Checks the process lister in two forms: the system one, which reads the real process table and
 * must refuse dangerous kill targets, and a scripted one fed from a text file. The factory picks
 * the scripted form when an environment variable names that file, and its kills end up as lines in
 * a second file beside it. The image name parsing is tested apart from both, on plain strings.
 */
#include "platform/processlist.h"

#include <QTemporaryDir>
#include <QtTest>

// Only the own process is looked at here; nothing is ever killed.
class tst_ProcessList : public QObject {
    Q_OBJECT
private slots:
    void listsOwnProcessUnderExecutableName();
    void imageName_data();
    void imageName();
    void killRefusesOwnAndGroupPids();
    void scriptedListRecordsKillsOnly();
};

void tst_ProcessList::listsOwnProcessUnderExecutableName()
{
    SystemProcessLister lister;
    const auto list = lister.List();
    QVERIFY(!list.empty());
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    int seen = 0;
    for (const ProcessEntry& p : list) {
        QVERIFY(p.pid > 0);
        QVERIFY(!p.image.isEmpty());
        QVERIFY(!p.image.contains('/'));
        if (p.pid == OwnProcessId()) {
            QCOMPARE(p.image, own);
            ++seen;
        }
    }
    // Exactly one entry must carry the own pid: 0 means the listing missed it, 2 that it was
    // listed twice.
    QCOMPARE(seen, 1);
    QCOMPARE(OwnProcessId(), qint64(QCoreApplication::applicationPid()));
}

void tst_ProcessList::imageName_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("image");
    QTest::newRow("path") << "/opt/ostra/OstraClient" << "OstraClient";
    // Linux appends " (deleted)" to the executable link's target once the file is replaced, so a
    // running program must still match its name.
    QTest::newRow("replaced by update") << "/opt/ostra/OstraClient (deleted)" << "OstraClient";
    QTest::newRow("blank in name") << "/opt/my app/run me" << "run me";
    QTest::newRow("bare") << "OstraClient" << "OstraClient";
}

void tst_ProcessList::imageName()
{
    QFETCH(QString, target);
    QFETCH(QString, image);
    QCOMPARE(SystemProcessLister::ImageName(target), image);
}

void tst_ProcessList::killRefusesOwnAndGroupPids()
{
    SystemProcessLister lister;
    // 0 and -1 would signal a whole process group or every process.
    QVERIFY(!lister.Kill(OwnProcessId()));
    QVERIFY(!lister.Kill(0));
    QVERIFY(!lister.Kill(-1));
    QVERIFY(!lister.Kill(-int64_t(OwnProcessId())));
    // The low 32 bits of 2^40 are all zero, so narrowing it unchecked would give pid 0.
    QVERIFY(!lister.Kill(int64_t(1) << 40)); // does not fit a pid
}

void tst_ProcessList::scriptedListRecordsKillsOnly()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("procs");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // pids far above any real pid limit, so nothing could be hit even by mistake
    f.write("999999991 OstraClient\nbad line\n999999992 other\n");
    // Closing flushes the buffered lines, which the lister reads through the path.
    f.close();
    qputenv("OSTRA_FAKE_PROCESS_LIST", list.toUtf8());
    const auto lister = MakeDefaultProcessLister();
    // Unset before List(), so the lister must have kept the path since its creation.
    qunsetenv("OSTRA_FAKE_PROCESS_LIST");
    const auto entries = lister->List();
    // Three lines give two entries, as "bad line" has no leading pid and is skipped.
    QCOMPARE(int(entries.size()), 2);
    QCOMPARE(entries[0].image, QString("OstraClient"));
    QVERIFY(lister->Kill(999999991));
    QVERIFY(!lister->Kill(OwnProcessId()));
    QFile killed(list + ".killed");
    QVERIFY(killed.open(QIODevice::ReadOnly));
    // The exact match also shows that the refused own pid left no line.
    QCOMPARE(killed.readAll(), QByteArray("999999991\n"));
    // With the variable gone the factory returns the system lister, so the choice is made afresh
    // at each call.
    QVERIFY(dynamic_cast<SystemProcessLister*>(MakeDefaultProcessLister().get()));
}

QTEST_GUILESS_MAIN(tst_ProcessList)
#include "tst_processlist.moc"
