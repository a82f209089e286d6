// The hall against the local platform server: zones and cards after login,
// zone picks, search, favourites, joining a room, a refused join, and the
// restart after a kick that demands a new login. Effects are read from the
// outside: the server's journal, the program's debug output (the addresses it
// asks for), window names, pictures of screen regions and the process list.
#include "e2eutil.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScreen>

#include <csignal>
#include <sys/types.h>

using e2e::PlatformRun;

namespace {

// Places in the hall window (window coordinates), as the hall draws itself: a
// 64-pixel title bar, the zone tree on the left (rows of 38 pixels for a top
// zone, 34 for a sub-zone, all open at start), the room cards on a 240 x 271 grid.
constexpr int kZoneX = 60;
constexpr int kZoneFavourites = 121; // 我的收藏
constexpr int kZoneTalent = 198;     // 才艺表演 (热门推荐's first sub-zone)
constexpr int kZoneLocal = 380;      // 同城 (third level)
const QRect kZoneRows(4, 100, 200, 420);
// The search box and the "back to hall" button keep their distance from the
// window's right edge; the favourite star sits right of the name plate.
constexpr int kSearchFromRight = 420;
constexpr int kBackHallFromRight = 567;
constexpr int kTitleButtonY = 37;
constexpr int kStarX = 167;

QRect cardCell(int column, int row)
{
    return QRect(258 + 240 * column, 112 + 271 * row, 208, 258);
}
QPoint cardCentre(int column, int row)
{
    return cardCell(column, row).center() - QPoint(0, 25); // on the picture
}
// The two text rows under a card's picture: room id and name.
QRect cardText(int column, int row)
{
    const QRect cell = cardCell(column, row);
    return QRect(cell.x(), cell.y() + 210, cell.width(), 48);
}

QImage grab(const QString& window, const QRect& r)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window.toULongLong(), r.x(), r.y(), r.width(), r.height()).toImage() : QImage();
}

// Pixels that are clearly not the white panel background.
int ink(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 215 || c.green() < 215 || c.blue() < 215)
                ++n;
        }
    return n;
}

// Bands of lines that hold text (lines that are not one colour), top to bottom.
int textBands(const QImage& image)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        const QColor first = image.pixelColor(0, y);
        int odd = 0;
        for (int x = 1; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - first.red()) + qAbs(c.green() - first.green()) + qAbs(c.blue() - first.blue()) > 90)
                ++odd;
        }
        const bool text = odd >= 2;
        if (text && !inBand)
            ++bands;
        inBand = text;
    }
    return bands;
}

using e2e::windowSize;

// A control call of the platform server; true when it answered success.
bool control(const QString& call)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:8880/control/") + call)));
    e2e::waitFor([reply] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError && body.contains("\"error\":0");
}

// Presses the single button of an information box (bottom right); true once
// the box is gone.
bool answerBox(const QString& box)
{
    const QSize size = e2e::windowSize(box);
    const auto gone = [&] { return !e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("提示")}).split('\n').contains(box); };
    if (size.width() > 60 && size.height() > 30) {
        e2e::clickAt(box, size.width() - 53, size.height() - 28);
        if (e2e::waitFor(gone, 5000))
            return true;
    }
    e2e::xdo({"windowactivate", "--sync", box});
    e2e::xdo({"key", "--window", box, "Return"});
    return e2e::waitFor(gone, 10000);
}

QString readLink(const QString& path)
{
    return QFileInfo(path).symLinkTarget();
}

// Processes (other than `except`) whose environment names `home` as the
// installation folder: the program and the web engine helpers it started.
QList<qint64> processesOf(const QString& home, qint64 except, bool programOnly)
{
    QList<qint64> found;
    const QByteArray mark = "OSTRA_HOME=" + home.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == except)
            continue;
        if (!e2e::readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(mark))
            continue;
        if (programOnly && QFileInfo(readLink(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() != "OstraClient")
            continue;
        found.append(pid);
    }
    return found;
}

// Ends the processes of a run's folder that outlive its own client (a
// restarted program and its helpers), each by its id.
void endLeftovers(const QString& home, qint64 client)
{
    for (qint64 pid : processesOf(home, client, true))
        ::kill(pid_t(pid), SIGKILL);
    e2e::waitFor([&] { return processesOf(home, client, true).isEmpty(); }, 10000);
    // Helpers end with their program; any that stays is ended too.
    if (!e2e::waitFor([&] { return processesOf(home, client, false).isEmpty(); }, 10000)) {
        for (qint64 pid : processesOf(home, client, false))
            ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace

class tst_HallE2E : public QObject {
    Q_OBJECT
private slots:
    void hallShowsZonesAndCardsAndZonePickReloads();
    void searchFiltersAndRefusedJoinShowsBox();
    void cardJoinsRoomAndFavouriteShowsInFavourites();
    void kickWithReason4RestartsForNewLogin();

private:
    // Logs in and returns the hall window once its room cards are drawn.
    QString openHall(PlatformRun& s);
    int count(PlatformRun& s, const QString& text) { return s.serverOutput().count(text); }
};

QString tst_HallE2E::openHall(PlatformRun& s)
{
    // Keys typed while the fresh dialog is still settling may be lost; the
    // server then refuses an empty account and the dialog stays for another try.
    if (e2e::findWindow(QString::fromUtf8("Pelago直播")).isEmpty())
        return QString();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QTest::qWait(500); // settling
        s.login("10001", "123456");
        e2e::waitFor([&] { return s.serverOutput().contains("login ok 10001") || count(s, "login refused") >= attempt; },
                     20000);
        if (s.serverOutput().contains("login ok 10001"))
            break;
    }
    QString found;
    const bool shown = e2e::waitFor([&] {
        for (const QString& w : e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("Pelago直播")}).split('\n'))
            if (!w.isEmpty() && w != s.loginWindow)
                found = w;
        return !found.isEmpty();
    }, 30000);
    if (!shown)
        return QString();
    // The zone list and the first zone's rooms arrive from the web server.
    e2e::waitFor([&] {
        return s.serverOutput().contains("GET /open/room/categories -> 200") &&
               s.serverOutput().contains("GET /open/room/sites -> 200") && ink(grab(found, cardText(3, 0))) > 50;
    }, 20000);
    return found;
}

void tst_HallE2E::hallShowsZonesAndCardsAndZonePickReloads()
{
    PlatformRun s;
    const QString hall = openHall(s);
    QVERIFY2(!hall.isEmpty(), qPrintable(s.clientOutput()));
    QVERIFY2(s.clientOutput().contains("/open/room/sites?category_id=2\""), qPrintable(s.clientOutput()));

    // Nine demo zones, all levels open, each a row with its name.
    QVERIFY(e2e::waitFor([&] { return textBands(grab(hall, kZoneRows)) == 9; }, 10000));
    // 热门推荐 holds nine rooms: two full rows of cards and one on the third.
    for (int column = 0; column < 4; ++column) {
        QVERIFY2(ink(grab(hall, cardCell(column, 0))) > 5000, qPrintable(QString::number(column)));
        QVERIFY(ink(grab(hall, cardText(column, 0))) > 50);
        QVERIFY(ink(grab(hall, cardText(column, 1))) > 50);
    }
    const QImage firstCard = grab(hall, cardText(0, 0));

    // 同城 holds two rooms: the list is asked for again with that zone and
    // shows two cards.
    const int before = count(s, "GET /open/room/sites -> 200");
    e2e::clickAt(hall, kZoneX, kZoneLocal);
    QVERIFY2(e2e::waitFor([&] { return count(s, "GET /open/room/sites -> 200") > before; }, 10000),
             qPrintable(s.serverOutput()));
    QVERIFY(s.clientOutput().contains("/open/room/sites?category_id=321\""));
    QVERIFY(e2e::waitFor([&] { return ink(grab(hall, cardText(2, 0))) == 0; }, 10000));
    QVERIFY(ink(grab(hall, cardCell(1, 0))) > 5000);
    QVERIFY(ink(grab(hall, cardText(0, 1))) == 0);
    QVERIFY(grab(hall, cardText(0, 0)) != firstCard);
    QCOMPARE(s.client.state(), QProcess::Running);
}

void tst_HallE2E::searchFiltersAndRefusedJoinShowsBox()
{
    PlatformRun s;
    const QString hall = openHall(s);
    QVERIFY2(!hall.isEmpty(), qPrintable(s.clientOutput()));
    const QImage firstCard = grab(hall, cardText(0, 0));
    const int width = e2e::windowSize(hall).width();
    QVERIFY(width > 1000);

    // The search box: type and press Return, as a user who has looked at the
    // hall for a while (past the refresh guard of the first load).
    QTest::qWait(4000);
    const int before = count(s, "GET /open/room/sites -> 200");
    e2e::clickAt(hall, width - kSearchFromRight, kTitleButtonY);
    e2e::typeText("VIP");
    e2e::xdo({"key", "Return"});
    QVERIFY2(e2e::waitFor([&] { return count(s, "GET /open/room/sites -> 200") > before; }, 10000),
             qPrintable(s.serverOutput()));
    QVERIFY2(s.clientOutput().contains("/open/room/sites?keyword=VIP\""), qPrintable(s.clientOutput()));
    // Only "VIP包厢" is left.
    QVERIFY(e2e::waitFor([&] { return ink(grab(hall, cardText(1, 0))) == 0; }, 10000));
    QVERIFY(ink(grab(hall, cardText(0, 0))) > 50);
    QVERIFY(grab(hall, cardText(0, 0)) != firstCard);
    // Return started the search alone: no reload of the zone went out with it
    // (it would leave in the same moment and its reply would bring every card back).
    const QString output = s.clientOutput();
    const int search = output.lastIndexOf("/open/room/sites?keyword=VIP\"");
    QVERIFY2(output.indexOf("/open/room/sites?category_id=", search) < 0, qPrintable(output.mid(search)));
    QVERIFY(ink(grab(hall, cardText(1, 0))) == 0);

    // That room refuses everyone: the refusal's box, and the program stays
    // in the hall.
    const QPoint card = cardCentre(0, 0);
    e2e::clickAt(hall, card.x(), card.y());
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("join refused 10001 room 1015 code 2003"); }, 15000),
             qPrintable(s.serverOutput()));
    const QString box = e2e::findWindow(QString::fromUtf8("提示"));
    QVERIFY2(!box.isEmpty(), qPrintable(s.clientOutput()));
    QVERIFY(answerBox(box));
    QCOMPARE(e2e::xdo({"getwindowname", hall}), QString::fromUtf8("Pelago直播"));
    QCOMPARE(s.client.state(), QProcess::Running);
}

void tst_HallE2E::cardJoinsRoomAndFavouriteShowsInFavourites()
{
    PlatformRun s;
    const QString hall = openHall(s);
    QVERIFY2(!hall.isEmpty(), qPrintable(s.clientOutput()));

    // The favourites zone starts empty.
    e2e::clickAt(hall, kZoneX, kZoneFavourites);
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("POST /open/room/favoriteList -> 200"); }, 10000),
             qPrintable(s.serverOutput()));
    QVERIFY(e2e::waitFor([&] { return ink(grab(hall, cardCell(0, 0))) == 0; }, 10000));

    // 才艺表演 shows 星光大道 (1001) first.
    e2e::clickAt(hall, kZoneX, kZoneTalent);
    QVERIFY(e2e::waitFor([&] { return s.clientOutput().contains("/open/room/sites?category_id=21\""); }, 10000));
    QVERIFY(e2e::waitFor([&] { return ink(grab(hall, cardText(0, 0))) > 50; }, 10000));
    const QImage roomText = grab(hall, cardText(0, 0));
    const QImage zones = grab(hall, kZoneRows);

    // Clicking the card joins: the server takes the join, the room page opens
    // and the window takes the room's id as its name.
    const QPoint card = cardCentre(0, 0);
    e2e::clickAt(hall, card.x(), card.y());
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("join 10001 room 1001"); }, 15000),
             qPrintable(s.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return e2e::xdo({"getwindowname", hall}) == QLatin1String("1001"); }, 15000),
             qPrintable(s.clientOutput()));
    QVERIFY(e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("提示")}).isEmpty());
    QVERIFY(e2e::waitFor([&] { return grab(hall, kZoneRows) != zones; }, 10000)); // the room page covers the hall

    // The star in the room's title bar adds the room to the favourites.
    QTest::qWait(500); // the room page settles
    e2e::clickAt(hall, kStarX, kTitleButtonY);
    QVERIFY2(e2e::waitFor([&] { return s.serverOutput().contains("POST /open/room/favorite -> 200"); }, 10000),
             qPrintable(s.serverOutput()));
    const QRegularExpression added(QStringLiteral("setFavoriteRoom::.*1001.*add|setFavoriteRoom::.*add.*1001"));
    QVERIFY2(e2e::waitFor([&] { return s.clientOutput().contains(added); }, 10000), qPrintable(s.clientOutput()));

    // Back in the hall, the favourites zone now shows that room's card.
    const int width = e2e::windowSize(hall).width();
    QVERIFY(width > 1000);
    e2e::clickAt(hall, width - kBackHallFromRight, kTitleButtonY);
    // The zone tree shows again (the selected zone's row is filled with its
    // highlight colour, so eight rows show text).
    QVERIFY(e2e::waitFor([&] { return textBands(grab(hall, kZoneRows)) >= 8; }, 10000));
    const int lists = count(s, "POST /open/room/favoriteList -> 200");
    e2e::clickAt(hall, kZoneX, kZoneFavourites);
    QVERIFY(e2e::waitFor([&] { return count(s, "POST /open/room/favoriteList -> 200") > lists; }, 10000));
    QVERIFY(e2e::waitFor([&] { return grab(hall, cardText(0, 0)) == roomText; }, 10000));
    QVERIFY(ink(grab(hall, cardCell(0, 0))) > 5000);
    QVERIFY(ink(grab(hall, cardCell(1, 0))) == 0);
    QCOMPARE(s.client.state(), QProcess::Running);
}

void tst_HallE2E::kickWithReason4RestartsForNewLogin()
{
    PlatformRun s;
    const QString hall = openHall(s);
    QVERIFY2(!hall.isEmpty(), qPrintable(s.clientOutput()));
    const QPoint card = cardCentre(0, 0); // 星光大道 (1001)
    // A click made while the window is still being placed (the web engine's
    // warm-up starting beside it on a loaded machine) can land elsewhere; the
    // card's own click is the card test's, the kick is this one's.
    const auto joined = [&] { return s.serverOutput().contains("join 10001 room 1001"); };
    for (int click = 0; click < 2 && !joined(); ++click) {
        e2e::clickAt(hall, card.x(), card.y());
        e2e::waitFor(joined, 15000);
    }
    QVERIFY2(joined(), qPrintable((s.serverOutput() + s.clientOutput()).right(3000)));
    QVERIFY2(e2e::waitFor([&] { return e2e::xdo({"getwindowname", hall}) == QLatin1String("1001"); }, 30000),
             qPrintable(s.clientOutput()));

    QVERIFY(control("kick?room=1001&user=10001&reason=4"));
    QVERIFY(e2e::waitFor([&] { return s.serverOutput().contains("kick 10001 room 1001 reason 4"); }, 10000));
    // The program says the user must log in again, then ends and starts anew.
    const QString box = e2e::findWindow(QString::fromUtf8("提示"));
    QVERIFY2(!box.isEmpty(), qPrintable(s.clientOutput()));
    const qint64 oldPid = s.client.processId();
    QVERIFY(answerBox(box));
    const bool ended = s.client.waitForFinished(20000);
    QList<qint64> restarted;
    e2e::waitFor([&] {
        restarted = processesOf(s.homePath(), oldPid, true);
        return !restarted.isEmpty();
    }, 20000);
    // The new program shows its login dialog; then it is ended.
    bool loginShown = false;
    if (restarted.size() == 1) {
        loginShown = e2e::waitFor([&] {
            return !e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(restarted.first()), "--name",
                              QString::fromUtf8("Pelago直播")})
                        .isEmpty();
        }, 30000);
    }
    endLeftovers(s.homePath(), oldPid);
    QVERIFY2(ended, qPrintable(s.clientOutput()));
    QVERIFY2(s.client.exitStatus() == QProcess::NormalExit, qPrintable(s.clientOutput().right(4000)));
    QCOMPARE(restarted.size(), 1);
    QVERIFY(loginShown);
    QVERIFY(processesOf(s.homePath(), oldPid, false).isEmpty());
}

QTEST_MAIN(tst_HallE2E)
#include "tst_hall_e2e.moc"
