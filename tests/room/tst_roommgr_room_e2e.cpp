// Room management in the real program against the local platform server:
// the owner 10001, in the own room 10001, saves a notice and a greeting on
// their pages and picks a thumbnail in the (non-native) file dialog, which
// shows at once, is uploaded and becomes the room's thumbnail on the server.

#include "room/roome2eclient.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

using namespace roome2e;

constexpr int kOwnRoom = 10001;
const QString kNotice = QStringLiteral("NOTICE-E2E-7431");
const QString kGreeting = QStringLiteral("GREETING-E2E-5280");
const QColor kThumbColour(255, 0, 255);

// The hall's title bar (the main window maximized): the search box; in a room
// the admin button. Both keep their distance from the right edge.
constexpr int kSearchFromRight = 420;
constexpr int kAdminFromRight = 312;
constexpr int kTitleButtonY = 37;
const QPoint kFirstCard(362, 216);

// Places in the room management dialog.
const QPoint kThumbButton(83, 146);
const QRect kThumbPicture(50, 50, 64, 64);
QPoint PageButton(int page) { return {76, 213 + page * 40}; }
const QPoint kNoticeEdit(400, 290);
const QPoint kGreetEdit(400, 170);
const QPoint kCommitFromBottomRight(96, 22);

QImage GrabWindow(const QString& window, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString geometry = e2e::xdo({"getwindowgeometry", window});
    const QRegularExpressionMatch m = QRegularExpression("Position: (\\d+),(\\d+)").match(geometry);
    if (!screen || !m.hasMatch())
        return QImage();
    return screen->grabWindow(0, m.captured(1).toInt() + part.x(), m.captured(2).toInt() + part.y(), part.width(),
                              part.height()).toImage();
}

int CountColour(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 30;
        }
    }
    return n;
}

void KeepScreen(const QString& name)
{
    const QString dir = qEnvironmentVariable("OSTRA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

// The program's visible windows other than the main window.
QStringList OtherWindows(qint64 pid, const QString& main)
{
    QStringList found;
    for (const QString& w : e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        if (!w.isEmpty() && w != main && e2e::windowSize(w).width() > 100)
            found << w;
    }
    return found;
}

void TypeInto(const QString& window, const QPoint& at, const QString& text)
{
    e2e::xdo({"windowactivate", "--sync", window});
    e2e::clickAt(window, at.x(), at.y());
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    if (!text.isEmpty())
        e2e::typeText(text);
}

// Logs in and shows the hall (maximized); its window.
QString LogIn(QProcess* process, const QString& account)
{
    if (WindowOf(process->processId(), QString::fromUtf8("Pelago直播"), 60000).isEmpty())
        return QString();
    QTest::qWait(1500); // keys typed while the fresh dialog settles may be lost
    const QString main = LogInToHall(process, account);
    QTest::qWait(4000); // the hall's first load, past its refresh guard
    return main;
}

// Searches the hall for the room by its number (a fresh room list).
void SearchRoom(const QString& hall, int room)
{
    e2e::xdo({"windowraise", hall});
    e2e::clickAt(hall, e2e::windowSize(hall).width() - kSearchFromRight, kTitleButtonY);
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(QString::number(room));
    e2e::xdo({"key", "Return"});
    QTest::qWait(2000);
}

void EnterFirstCard(const QString& hall, const QPoint& at)
{
    e2e::clickAt(hall, kFirstCard.x(), kFirstCard.y());
    QVERIFY2(e2e::waitFor([&] { return e2e::xdo({"getwindowname", hall}) == QString::number(kOwnRoom); }, 20000),
             "room not entered");
    QTest::qWait(2000);
    e2e::xdo({"windowsize", hall, QString::number(Client::kWidth), QString::number(Client::kHeight)});
    e2e::xdo({"windowmove", hall, QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(1000);
}

} // namespace

class TestRoomMgrRoomE2E : public QObject {
    Q_OBJECT

private slots:
    void ownerSavesNoticeGreetingAndThumbnail();

private:
    // Presses the admin button of the room window and returns the dialog.
    QString OpenManager(e2e::PlatformRun& run, const QString& room)
    {
        e2e::xdo({"windowraise", room});
        e2e::clickAt(room, Client::kWidth - kAdminFromRight, kTitleButtonY);
        QString dialog;
        e2e::waitFor([&] {
            const QStringList others = OtherWindows(run.client.processId(), room);
            dialog = others.isEmpty() ? QString() : others.first();
            return !dialog.isEmpty();
        }, 10000);
        QTest::qWait(800);
        return dialog;
    }
    void Commit(const QString& dialog)
    {
        const QSize size = e2e::windowSize(dialog);
        e2e::xdo({"windowactivate", "--sync", dialog});
        e2e::clickAt(dialog, size.width() - kCommitFromBottomRight.x(), size.height() - kCommitFromBottomRight.y());
    }
};

void TestRoomMgrRoomE2E::ownerSavesNoticeGreetingAndThumbnail()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9321");
    e2e::PlatformRun run;
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QDir().mkpath(run.homePath() + "/userhome"));
    const QString picture = run.homePath() + "/userhome/thumb.png";
    QImage thumb(96, 96, QImage::Format_RGB32);
    thumb.fill(kThumbColour);
    QVERIFY(thumb.save(picture));

    // The owner enters the own room.
    const QString room = LogIn(&run.client, "10001");
    QVERIFY2(!room.isEmpty(), "no hall");
    SearchRoom(room, kOwnRoom);
    EnterFirstCard(room, QPoint(20, 73));
    Client a(&run.client, 9321);
    QVERIFY(a.FindPages());

    // Notice and greeting, each saved by "确定" on its page.
    QString dialog = OpenManager(run, room);
    QVERIFY2(!dialog.isEmpty(), "no room management dialog");
    KeepScreen("dialog_opened");
    e2e::clickAt(dialog, PageButton(1).x(), PageButton(1).y());
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("GET /open/room/notice/"); }, 10000),
             qPrintable(run.serverOutput()));
    QTest::qWait(500);
    TypeInto(dialog, kNoticeEdit, kNotice);
    KeepScreen("notice_typed");
    Commit(dialog);
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("room notice 10001 by 10001"); }, 10000),
             qPrintable(run.serverOutput()));

    dialog = OpenManager(run, room);
    QVERIFY(!dialog.isEmpty());
    e2e::clickAt(dialog, PageButton(2).x(), PageButton(2).y());
    QVERIFY(e2e::waitFor([&] { return run.serverOutput().contains("GET /open/room/greetings/"); }, 10000));
    QTest::qWait(500);
    TypeInto(dialog, kGreetEdit, kGreeting);
    Commit(dialog);
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("room greeting 10001 by 10001"); }, 10000),
             qPrintable(run.serverOutput()));

    // The thumbnail from the file dialog: shown at once, uploaded and saved.
    dialog = OpenManager(run, room);
    QVERIFY(!dialog.isEmpty());
    QVERIFY(CountColour(GrabWindow(dialog, kThumbPicture), kThumbColour) < 100);
    e2e::clickAt(dialog, kThumbButton.x(), kThumbButton.y());
    const QString chooser = WindowOf(run.client.processId(), QString::fromUtf8("请选择图片"), 10000);
    QVERIFY2(!chooser.isEmpty(), "no file dialog");
    QTest::qWait(800);
    KeepScreen("file_dialog");
    e2e::xdo({"windowactivate", "--sync", chooser});
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(picture);
    e2e::xdo({"key", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("room avatar 10001 by 10001: group_avatar"); },
                          15000),
             qPrintable(run.serverOutput()));
    QVERIFY(run.serverOutput().contains("upload 10001 /fs/oss/"));
    QVERIFY2(CountColour(GrabWindow(dialog, kThumbPicture), kThumbColour) > 2000, "the picked picture is not shown");

    e2e::clickAt(dialog, e2e::windowSize(dialog).width() - 40, e2e::windowSize(dialog).height() - 22); // 取消
    QVERIFY(e2e::waitFor([&] { return OtherWindows(run.client.processId(), room).isEmpty(); }, 5000));

    // The server serves the room with the uploaded picture as its thumbnail.
    const QByteArray stored = devtools::HttpGet(8880, "/control/room?room=10001");
    QVERIFY2(stored.contains("/fs/oss/"), stored.constData());
    QVERIFY2(stored.contains(kNotice.toUtf8()) && stored.contains(kGreeting.toUtf8()), stored.constData());
}

QTEST_MAIN(TestRoomMgrRoomE2E)
#include "tst_roommgr_room_e2e.moc"
