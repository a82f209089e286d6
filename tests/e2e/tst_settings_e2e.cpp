// The settings and skin dialogs of the real program against the local
// platform server: the camera test shows the engine's moving test picture
// and ends when the dialog is hidden; a skin picked in the skin dialog
// repaints the room and the hall, is kept in config.ini with the other
// keys and is the skin of the program started again. Read from the
// outside: pictures of screen regions, the program's log and config.ini.
#include "roomentry.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <csignal>

using e2e::PlatformRun;

namespace {

// Places in the settings dialog (window coordinates, as it lays itself out):
// the page buttons under the avatar, the camera page's preview picture and
// test button; "btn_cancel" keeps its distance from the bottom right corner.
constexpr int kPageButtonX = 78;
constexpr int kVideoPageY = 310;
const QRect kPreviewArea(205, 60, 350, 250);
const QPoint kPreviewButton(634, 279);
const QPoint kCancelFromBottomRight(38, 21);
// The room's bottom bar: "btnSettings" is its third button.
constexpr int kSettingsButtonX = 109;
constexpr int kBottomBarFromBottom = 23;
// The main window's title bar: "btn_skin" and "back to hall" keep their
// distance from the right edge; a strip of bare title bar left of them.
constexpr int kSkinFromRight = 225;
constexpr int kBackHallFromRight = 567;
constexpr int kSkinY = 25;
constexpr int kBackHallY = 37;
// The hall's zone tree, where the room page shows its video panel.
const QRect kZoneRows(4, 100, 200, 420);
QRect TitleStrip(int width) { return QRect(width - 700, 4, 100, 8); }
// The login dialog's title area, where the skin's picture shows.
const QRect kLoginTitle(150, 4, 60, 10);
// The skin dialog's second theme of the first row.
const QPoint kSecondTheme(250, 94);

QImage Grab(const QString& window, const QRect& r)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window.toULongLong(), r.x(), r.y(), r.width(), r.height()).toImage() : QImage();
}

// Distinct colours in a picture: a drawn pattern has many, an empty area one.
int Colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

QColor Middle(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// A window of the program that was not there before (the dialog just opened).
QString NewWindow(const PlatformRun& s, const QStringList& before)
{
    QString found;
    e2e::waitFor([&] {
        for (const QString& w :
             e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(s.client.processId())})
                 .split('\n'))
            if (!w.isEmpty() && !before.contains(w))
                found = w;
        return !found.isEmpty();
    }, 15000);
    return found;
}

QStringList Windows(const PlatformRun& s)
{
    return e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(s.client.processId())})
        .split('\n');
}

void Shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!dir.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

// A value of config.ini ("key = value" or "key=value").
QByteArray IniValue(const QByteArray& ini, const QByteArray& key)
{
    for (const QByteArray& line : ini.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QByteArray();
}

// Processes started with this home (the program and its web helpers carry it
// in their environment).
QList<qint64> ProcessesOfHome(const QString& home)
{
    QList<qint64> found;
    const QByteArray mark = "OSTRA_HOME=" + home.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && e2e::readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(mark))
            found.append(pid);
    }
    return found;
}

// Ends the run's program and waits until nothing started with its home is
// left (a helper that outlives it is ended by its id).
bool EndProgram(PlatformRun& s)
{
    s.client.terminate();
    if (!s.client.waitForFinished(20000)) {
        s.client.kill();
        s.client.waitForFinished(10000);
    }
    if (!e2e::waitFor([&] { return ProcessesOfHome(s.homePath()).isEmpty(); }, 20000)) {
        for (qint64 pid : ProcessesOfHome(s.homePath()))
            ::kill(pid_t(pid), SIGKILL);
    }
    return s.client.state() == QProcess::NotRunning
        && e2e::waitFor([&] { return ProcessesOfHome(s.homePath()).isEmpty(); }, 10000);
}

// The program's login dialog, once shown (a loaded machine may take long).
QString LoginDialog(const PlatformRun& s)
{
    QString dialog;
    e2e::waitFor([&] {
        dialog = e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(s.client.processId()), "--name",
                           QString::fromUtf8("Pelago直播")})
                     .section('\n', 0, 0);
        return !dialog.isEmpty();
    }, 90000);
    return dialog;
}

} // namespace

class tst_SettingsE2E : public QObject {
    Q_OBJECT
private slots:
    void cameraTestShowsMovingPictureUntilHidden();
    void skinRepaintsRoomAndHallAndIsKept();
};

void tst_SettingsE2E::cameraTestShowsMovingPictureUntilHidden()
{
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic"); // the engine's test pattern as the camera
    PlatformRun s({"--media-port", "0"});
    if (QTest::currentTestFailed())
        return;
    const QString main = e2e::LogIntoHall(s, "10001");
    QVERIFY2(!main.isEmpty(), qPrintable(s.serverOutput()));
    QVERIFY2(e2e::EnterFirstRoom(s, main, "10001"), qPrintable(s.serverOutput()));
    QVERIFY(e2e::waitFor([&] { return e2e::xdo({"getwindowname", main}) == QLatin1String("1001"); }, 15000));
    QTest::qWait(1500); // the room page settles
    const QStringList before = Windows(s);
    e2e::clickAt(main, kSettingsButtonX, e2e::windowSize(main).height() - kBottomBarFromBottom);
    const QString dialog = NewWindow(s, before);
    QVERIFY2(!dialog.isEmpty(), "no settings dialog");
    QCOMPARE(e2e::xdo({"getwindowname", dialog}), QString::fromUtf8("个人资料设置"));
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("/open/member/profile"); }, 10000),
             qPrintable(s.serverOutput()));

    e2e::clickAt(dialog, kPageButtonX, kVideoPageY);
    QTest::qWait(300);
    const QImage idle = Grab(dialog, kPreviewArea);
    e2e::clickAt(dialog, kPreviewButton.x(), kPreviewButton.y());
    QVERIFY2(e2e::waitFor([&] { return Colours(Grab(dialog, kPreviewArea)) > 20; }, 10000),
             s.logFiles().right(3000));
    Shot("settings_camera_test");
    // The pattern's clock and time cells move: two pictures a moment apart differ.
    const QImage first = Grab(dialog, kPreviewArea);
    QVERIFY(e2e::waitFor([&] { return Grab(dialog, kPreviewArea) != first; }, 5000));
    QVERIFY(first != idle);

    // Hiding the dialog ends the test.
    QVERIFY(!s.logFiles().contains("camera test stopped"));
    const QSize size = e2e::windowSize(dialog);
    e2e::clickAt(dialog, size.width() - kCancelFromBottomRight.x(), size.height() - kCancelFromBottomRight.y());
    QVERIFY2(e2e::waitFor([&] { return s.logFiles().contains("camera test stopped"); }, 10000),
             s.logFiles().right(3000));
    QVERIFY(!Windows(s).contains(dialog));
    QCOMPARE(s.client.state(), QProcess::Running);
}

void tst_SettingsE2E::skinRepaintsRoomAndHallAndIsKept()
{
    PlatformRun s;
    if (QTest::currentTestFailed())
        return;
    const QString configPath = s.homePath() + "/config.ini";
    const QString firstLogin = LoginDialog(s);
    QVERIFY(!firstLogin.isEmpty());
    QVERIFY(e2e::waitFor([&] {
        const QColor c = Middle(Grab(firstLogin, kLoginTitle));
        return c.isValid() && c != QColor(Qt::black);
    }, 60000));
    QTest::qWait(1000);
    const QColor loginBefore = Middle(Grab(firstLogin, kLoginTitle));
    QVERIFY(loginBefore.isValid() && loginBefore != QColor(Qt::black));
    QString main = e2e::LogIntoHall(s, "10001");
    QVERIFY2(!main.isEmpty(), qPrintable(s.serverOutput()));
    const QByteArray configBefore = e2e::readAll(configPath);
    const int width = e2e::windowSize(main).width();
    QVERIFY(width > 1000);
    const QColor hallBefore = Middle(Grab(main, TitleStrip(width)));

    QVERIFY2(e2e::EnterFirstRoom(s, main, "10001"), qPrintable(s.serverOutput()));
    QVERIFY(e2e::waitFor([&] { return e2e::xdo({"getwindowname", main}) == QLatin1String("1001"); }, 15000));
    QTest::qWait(1500);
    const QColor roomBefore = Middle(Grab(main, TitleStrip(width)));

    const QStringList before = Windows(s);
    e2e::clickAt(main, width - kSkinFromRight, kSkinY);
    const QString dialog = NewWindow(s, before);
    QVERIFY2(!dialog.isEmpty(), "no skin dialog");
    QTest::qWait(500);
    Shot("skin_dialog");
    e2e::xdo({"mousemove", "--window", dialog, QString::number(kSecondTheme.x()), QString::number(kSecondTheme.y()),
              "click", "--repeat", "2", "--delay", "80", "1"});
    QVERIFY2(e2e::waitFor([&] { return IniValue(e2e::readAll(configPath), "skin") == "1"; }, 10000),
             e2e::readAll(configPath));
    const QByteArray configAfter = e2e::readAll(configPath);
    for (const QByteArray& key : {QByteArray("app"), QByteArray("update")})
        QCOMPARE(IniValue(configAfter, key), IniValue(configBefore, key));

    // The room repaints in the new colour; so does the hall, back from the room.
    QVERIFY(e2e::waitFor([&] { return Middle(Grab(main, TitleStrip(width))) != roomBefore; }, 10000));
    Shot("skin_room");
    e2e::xdo({"key", "--window", dialog, "Escape"});
    // The press closes the focused dialog, and xdotool then sends its release
    // to the vanished window: the server keeps Escape down, and the next
    // program's login dialog takes an Escape and closes.
    e2e::xdo({"keyup", "Escape"});
    const QImage roomLeft = Grab(main, kZoneRows);
    e2e::clickAt(main, width - kBackHallFromRight, kBackHallY);
    QVERIFY(e2e::waitFor([&] { return Grab(main, kZoneRows) != roomLeft; }, 10000)); // the hall shows again
    QVERIFY(e2e::waitFor([&] { return Middle(Grab(main, TitleStrip(width))) != hallBefore; }, 10000));
    Shot("skin_hall");
    QCOMPARE(s.client.state(), QProcess::Running);
    QTest::qWait(500);
    const QColor hallAfter = Middle(Grab(main, TitleStrip(width)));

    // Started again with the same home: the login dialog and the hall come
    // up in the picked skin.
    QVERIFY(EndProgram(s));
    s.client.start(e2e::clientPath(), QStringList());
    QVERIFY(s.client.waitForStarted());
    const QString secondLogin = LoginDialog(s);
    QVERIFY2(!secondLogin.isEmpty(), qPrintable(s.clientOutput().right(3000)));
    // A freshly mapped window may stay black a while before its first paint.
    QVERIFY2(e2e::waitFor([&] {
        const QColor c = Middle(Grab(secondLogin, kLoginTitle));
        return c.isValid() && c != QColor(Qt::black);
    }, 90000), qPrintable(s.clientOutput().right(3000)));
    QCOMPARE(s.client.state(), QProcess::Running);
    QTest::qWait(3000); // settled: keys typed earlier may be lost
    QVERIFY(Middle(Grab(secondLogin, kLoginTitle)) != loginBefore);
    Shot("skin_login_restarted");
    main = e2e::LogIntoHall(s, "10001");
    QVERIFY2(!main.isEmpty(), qPrintable(s.serverOutput().right(2000) + s.clientOutput().right(2000)));
    QCOMPARE(e2e::windowSize(main).width(), width);
    QVERIFY(e2e::waitFor([&] { return Middle(Grab(main, TitleStrip(width))) == hallAfter; }, 10000));
    QCOMPARE(IniValue(e2e::readAll(configPath), "skin"), QByteArray("1"));
}

QTEST_MAIN(tst_SettingsE2E)
#include "tst_settings_e2e.moc"
