#include "e2eutil.h"

#include <QImage>
#include <QScreen>

using e2e::PlatformRun;

class tst_LoginE2E : public QObject {
    Q_OBJECT
private slots:
    void goodLoginRecordsHistoryAndLoadsResources();
    void wrongPasswordShowsResultAndKeepsSecret();
    void versionNoticeHandsOverToUpdater();
};

void tst_LoginE2E::goodLoginRecordsHistoryAndLoadsResources()
{
    PlatformRun s;
    // A broken settings file of the account: loading it writes an ERROR line,
    // which shows the program read the user's own file.
    QDir().mkpath(s.homePath() + "/UserData/10001");
    QFile cfg(s.homePath() + "/UserData/10001/user.cfg");
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("{ not json");
    cfg.close();

    const QString history = s.homePath() + "/history.mbb";
    // A key lost while the dialog settles makes the server refuse; the dialog
    // then stays for another try.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        s.login("10001", "123456");
        e2e::waitFor([&] {
            return s.serverOutput().contains("login ok 10001") || s.serverOutput().count("login refused") >= attempt;
        }, 20000);
        if (s.serverOutput().contains("login ok 10001"))
            break;
    }
    QVERIFY2(e2e::waitFor([&] { return e2e::readAll(history).contains("10001"); }, 20000),
             qPrintable(s.clientOutput()));
    QVERIFY(!e2e::readAll(history).contains("123456")); // the password is not in the file

    QVERIFY2(e2e::waitFor([&] {
                 const QString out = s.serverOutput();
                 return out.contains("/open/resource/level/wnd/0") && out.contains("/open/resource/garage/android/0")
                        && out.contains("/open/resource/gift/pc-gifts/1");
             }, 20000),
             qPrintable(s.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return s.logFiles().contains("user settings not readable"); }, 10000),
             s.logFiles().constData());

    QVERIFY(!s.logFiles().contains("123456"));

    // The login dialog hides and the main window shows.
    QVERIFY(e2e::waitFor([&] {
        const QString visible = e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("Pelago直播")});
        return !visible.isEmpty() && !visible.split('\n').contains(s.loginWindow);
    }, 20000));
    QCOMPARE(s.client.state(), QProcess::Running);
    // The account's uuid (the login reply carries it) is on no output, once
    // the hall has asked for its zones.
    const QByteArray uuid = "3f6c1a52-10001-4b7e-9d2a-demo0010001";
    QVERIFY(e2e::waitFor([&] { return s.serverOutput().contains("/open/room/categories"); }, 20000));
    QVERIFY2(!s.logFiles().contains(uuid), s.logFiles().constData());
    QVERIFY2(!s.clientOutput().contains(QString::fromLatin1(uuid)), qPrintable(s.clientOutput()));
}

void tst_LoginE2E::wrongPasswordShowsResultAndKeepsSecret()
{
    PlatformRun s;
    const QString sentinel = QStringLiteral("Sentinel-7Qx!pw");
    s.login("10002", sentinel);
    // The server refuses with a result code; the dialog stays and shows its text
    // in the red status line.
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("login refused"); }, 20000),
             qPrintable(s.serverOutput()));
    QTest::qWait(1000);
    const QString window = s.loginWindow;
    QVERIFY(!e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("Pelago直播")}).isEmpty());
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QImage status = screen->grabWindow(e2e::xdo({"getwindowgeometry", window}).isEmpty() ? 0 : window.toULongLong(),
                                             30, 304, 300, 22).toImage();
    int red = 0;
    for (int y = 0; y < status.height(); ++y)
        for (int x = 0; x < status.width(); ++x) {
            const QColor c = status.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 120 && c.blue() < 120)
                ++red;
        }
    QVERIFY2(red > 20, "no result text in the status line");
    QVERIFY(!QFile::exists(s.homePath() + "/history.mbb"));

    // The program ends through the dialog's close button (top right of the
    // 360-pixel form), so every queued log line is written out before the
    // files are read. A click leaves the keyboard focus as it was for the
    // next run on this screen.
    e2e::clickAt(window, 340, 10);
    QVERIFY2(s.client.waitForFinished(30000), qPrintable(s.clientOutput()));
    // The password reaches no line the program wrote at any level: log files
    // (written at the most verbose level), standard output and error.
    const QByteArray logs = s.logFiles();
    QVERIFY(!QDir(s.homePath() + "/log").entryList(QDir::Files).isEmpty()); // the log was opened
    QVERIFY2(logs.contains("[TRACE]") || logs.contains("[DEBUG]") || logs.contains("[INFO]"), logs.constData());
    QVERIFY(!logs.contains(sentinel.toUtf8()));
    QVERIFY(!s.clientOutput().contains(sentinel));
}

void tst_LoginE2E::versionNoticeHandsOverToUpdater()
{
    const QString url = QStringLiteral("http://127.0.0.1:8880/update/OstraSetup.exe");
    PlatformRun s({"--version-notice", "9.9.9", "--update-url", url});
    s.login("10003", "123456");
    // The information box: answer it.
    const QString box = e2e::findWindow(QString::fromUtf8("提示"));
    QVERIFY2(!box.isEmpty(), qPrintable(s.clientOutput()));
    // A key sent while the box is still settling can be dropped: press again
    // until the program goes (it ends once the box is answered).
    for (int i = 0; i < 10 && s.client.state() != QProcess::NotRunning; ++i) {
        e2e::xdo({"windowactivate", "--sync", box});
        e2e::xdo({"key", "--window", box, "Return"});
        s.client.waitForFinished(2000);
    }
    QVERIFY2(s.client.state() == QProcess::NotRunning || s.client.waitForFinished(20000),
             qPrintable(s.clientOutput()));
    QCOMPARE(s.client.exitCode(), 0);
    QVERIFY(e2e::waitFor([&] { return QFile::exists(s.homePath() + "/update_started"); }, 10000));
    const QString ini = QString::fromUtf8(e2e::readAll(s.homePath() + "/config.ini"));
    QVERIFY2(ini.contains("update=" + url) || ini.contains("update = " + url), qPrintable(ini));
    // Only the other copy of the fake list was ended, nothing real.
    QCOMPARE(e2e::readAll(s.homePath() + "/procs.killed"), QByteArray("999999991\n"));
    QVERIFY(!QFile::exists(s.homePath() + "/history.mbb"));
}

QTEST_MAIN(tst_LoginE2E)
#include "tst_login_e2e.moc"
