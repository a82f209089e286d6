// Live video between two copies of the real program through the media
// server: a link partner invited from the member menu and answered in the
// invitation dialog, a private microphone opened from its notice line, the
// level meters following the microphone switch, and the user id and capture
// time read back from the cells of the synthetic camera picture as the other
// program paints it.

#include "room/picturemoves.h"
#include "room/roome2eclient.h"

#include "media/engine/testpattern.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

namespace {

using namespace roome2e;
using namespace picturemoves;

const QPoint kAtA(20, 73), kAtB(1370, 73);

// Places in a room window of Client's size: the first public panel's tiles
// (one alone, two side by side with a link partner), its level meters, the
// microphone switch, and the member column's search.
const QRect kTileAlone(1, 68, 262, 194);
QRect TileOf(int slot) { return QRect(1 + slot * 131, 68, 131, 194); }
const QRect kMeter(150, 264, 112, 19); // the right end of the title row, clear of the level icon
const QPoint kMicSwitch(25, 747);
const QPoint kSearchButton(1209, 82);
const QPoint kSearchedRow(1099, 140);

// Pixels of the meters' bar colour (0, 185, 0), give or take the blending.
int GreenPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 120 && c.green() - qMax(c.red(), c.blue()) > 60)
                ++count;
        }
    }
    return count;
}

bool MeterLit(const QPoint& windowAt)
{
    return GreenPixels(Grab(windowAt, kMeter)) > 0;
}

// Whether the platform server reports a line within 10 s.
bool ServerSaid(e2e::PlatformRun& run, const char* line)
{
    return e2e::waitFor([&] { return run.serverOutput().contains(QLatin1String(line)); }, 10000);
}

// Picks an item of the mic menu by keys ("Down" from the top, "Up" from the bottom).
void MicMenu(Client& client, const QStringList& keys)
{
    client.Raise();
    client.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo(QStringList{"key"} + keys);
}

// Finds a member by id in the member column and picks the n-th item of its menu.
void MemberMenuItem(Client& client, int userid, int item)
{
    client.Raise();
    client.Click(kSearchButton);
    QTest::qWait(300);
    e2e::typeText(QString::number(userid));
    QTest::qWait(800);
    e2e::xdo({"mousemove", "--window", client.Window(), QString::number(kSearchedRow.x()),
              QString::number(kSearchedRow.y()), "click", "3"});
    QTest::qWait(800);
    QStringList keys{"key"};
    for (int i = 0; i < item; ++i)
        keys << "Down";
    e2e::xdo(keys << "Return");
    QTest::qWait(300);
    client.Click(kSearchButton); // hides and clears the search line
}

// The visible windows of a program, with their sizes (for messages).
QStringList WindowsOf(qint64 pid)
{
    QStringList windows;
    for (const QString& id : e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        if (!id.isEmpty()) {
            const QSize size = e2e::windowSize(id);
            windows << QStringLiteral("%1 %2x%3").arg(id).arg(size.width()).arg(size.height());
        }
    }
    return windows;
}

// A shown top-level window of a program, found by its size in the form's
// units, which the screen's device pixel ratio scales.
struct Shown {
    QString id;
    QPoint at;
    double scale = 1;
    QPoint Place(const QPoint& p) const { return p * scale; }
    QRect Place(const QRect& r) const { return QRect(r.topLeft() * scale, r.size() * scale); }
};

Shown WindowOfSize(qint64 pid, const QSize& size, int ms = 15000)
{
    Shown found;
    e2e::waitFor([&] {
        const QStringList ids = e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n');
        for (const QString& id : ids) {
            const QSize shown = id.isEmpty() ? QSize() : e2e::windowSize(id);
            const double scale = shown.width() / double(size.width());
            if (shown.isEmpty() || scale < 1 || scale > 1.5 || qAbs(shown.height() / double(size.height()) - scale) > 0.03)
                continue;
            const QRegularExpressionMatch at =
                QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(e2e::xdo({"getwindowgeometry", id}));
            found = {id, QPoint(at.captured(1).toInt(), at.captured(2).toInt()), scale};
            return at.hasMatch();
        }
        return false;
    }, ms);
    return found;
}

// The cells of the synthetic picture in a tile as the screen shows it.
bool CellsOf(const QPoint& windowAt, const QRect& tile, TestPatternCells* cells)
{
    return ReadTestPatternCells(Grab(windowAt, tile).convertToFormat(QImage::Format_RGB32), cells);
}

void Shoot(const char* name)
{
    const QString shots = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!shots.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/" + name);
}

// The video-link dialog as its form lays it out: its size, buttons and tip line.
const QSize kInvitationSize(320, 100);
const QPoint kAgreeButton(105, 41), kRejectButton(175, 41);
const QRect kInvitationTip(10, 63, 298, 33);

// Two programs in the room with the media server running: A on the first
// public microphone, its picture moving in B's first panel.
struct VideoRoom {
    static QStringList ServerArgs(int debugPort)
    {
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(debugPort));
        return {"--media-port", "0"};
    }

    explicit VideoRoom(int debugPort) : port(debugPort), run(ServerArgs(debugPort)) {}

    ~VideoRoom()
    {
        processB.kill();
        processB.waitForFinished(5000);
    }

    void Open()
    {
        if (QTest::currentTestFailed())
            return;
        OpenTwoClients(run, port, homeB, processB, a, b);
        if (QTest::currentTestFailed())
            return;
        MicMenu(*a, {"Down", "Return"});
        QVERIFY2(ServerSaid(run, "mic 10002 room 1001 on 1 by 10002"),
                 qPrintable(run.serverOutput()));
        QVERIFY2(KeepsMoving(kAtB, kTileAlone), "A's picture never moves in B's panel");
    }

    int port;
    e2e::PlatformRun run;
    QTemporaryDir homeB;
    QProcess processB;
    std::unique_ptr<Client> a, b;
};

} // namespace

class TestVideoE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void metersAndCellsOfAPublicMicrophone();
    void linkPartnerAndPrivateWindow();
};

void TestVideoE2E::initTestCase()
{
    if (!QFileInfo::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
        QSKIP("no nginx RTMP module on this machine");
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic");
}

// A takes a public microphone and starts muted: B's meter stays empty; A
// switches the microphone on: both meters move; off again: B's meter empties.
// B's picture of A's tile carries A's user id and a recent capture time.
void TestVideoE2E::metersAndCellsOfAPublicMicrophone()
{
    VideoRoom room(9321);
    room.Open();
    if (QTest::currentTestFailed())
        return;
    Client& a = *room.a;
    Shoot("video_meters_muted.png");

    // The cells as B paints them: A's id, and a capture time of the last
    // seconds (low 32 bits of the Unix time in ms, on this machine's clock).
    TestPatternCells cells;
    QVERIFY2(e2e::waitFor([&] { return CellsOf(kAtB, kTileAlone, &cells); }, 10000), "no cells in B's tile");
    const uint32_t now = uint32_t(quint64(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
    QCOMPARE(cells.userId, 10002u);
    QVERIFY2(now - cells.captureMs < 30000u, qPrintable(QStringLiteral("captured %1 ms ago").arg(int(now - cells.captureMs))));

    // Muted from the start: nothing in either meter.
    for (int look = 0; look < 4; ++look) {
        QVERIFY2(!MeterLit(kAtB), "B's meter moves while A is muted");
        QVERIFY2(!MeterLit(kAtA), "A's meter moves while A is muted");
        QTest::qWait(500);
    }

    a.Raise();
    a.Click(kMicSwitch);
    QVERIFY2(e2e::waitFor([&] { return MeterLit(kAtA); }, 10000), "A's own meter stays empty after unmuting");
    QVERIFY2(e2e::waitFor([&] { return MeterLit(kAtB); }, 15000), "B's meter stays empty after A unmuted");
    Shoot("video_meters.png");

    a.Raise();
    a.Click(kMicSwitch);
    QVERIFY2(e2e::waitFor([&] { return !MeterLit(kAtB) && !MeterLit(kAtA); }, 15000),
             "the meters keep moving after A muted");
    for (int look = 0; look < 4; ++look) {
        QVERIFY2(!MeterLit(kAtB), "B's meter moves again while A is muted");
        QTest::qWait(500);
    }
}

// A on the first public microphone invites B from the member menu; B refuses,
// then agrees: both show B as A's link partner. B then takes the private
// microphone; A opens it from the notice line and a private window shows B.
void TestVideoE2E::linkPartnerAndPrivateWindow()
{
    VideoRoom room(9323);
    room.Open();
    if (QTest::currentTestFailed())
        return;
    Client& a = *room.a;
    Client& b = *room.b;
    e2e::PlatformRun& run = room.run;
    QProcess& processB = room.processB;

    // "邀请连麦", the fifth item of B's menu at A; B refuses.
    MemberMenuItem(a, 10004, 5);
    QVERIFY2(ServerSaid(run, "link 10002 invites 10004 room 1001 mic 1"),
             qPrintable(run.serverOutput()));
    Shown dialog = WindowOfSize(processB.processId(), kInvitationSize);
    QVERIFY2(!dialog.id.isEmpty(), qPrintable("no invitation at B: " + WindowsOf(processB.processId()).join(", ")));
    // Its countdown runs: the tip line changes from one second to the next.
    QVERIFY2(e2e::waitFor([&] {
        const QImage first = Grab(dialog.at, dialog.Place(kInvitationTip));
        QTest::qWait(1100);
        return first != Grab(dialog.at, dialog.Place(kInvitationTip));
    }, 10000), "no countdown in the invitation");
    Shoot("video_invitation.png");
    e2e::clickAt(dialog.id, dialog.Place(kRejectButton).x(), dialog.Place(kRejectButton).y());
    QVERIFY2(ServerSaid(run, "link answer 10004 to 10002 room 1001 refused"), qPrintable(run.serverOutput()));
    QVERIFY2(a.WaitText("private", QString::fromUtf8("已 拒绝 您的连麦请求")), qPrintable(a.Text("private")));
    QVERIFY(e2e::waitFor([&] { return WindowOfSize(processB.processId(), kInvitationSize, 0).id.isEmpty(); }, 5000));

    // Invited again, B agrees: B on link microphone 4, in slot 1 of both.
    MemberMenuItem(a, 10004, 5);
    dialog = WindowOfSize(processB.processId(), kInvitationSize);
    QVERIFY2(!dialog.id.isEmpty(), "no second invitation at B");
    e2e::clickAt(dialog.id, dialog.Place(kAgreeButton).x(), dialog.Place(kAgreeButton).y());
    QVERIFY2(ServerSaid(run, "mic 10004 room 1001 on 4 by 10002"),
             qPrintable(run.serverOutput()));
    QVERIFY2(a.WaitText("private", QString::fromUtf8("已 同意 您的连麦请求")), qPrintable(a.Text("private")));
    QVERIFY2(KeepsMoving(kAtA, TileOf(1)), "B's picture never moves beside A at A");
    QVERIFY2(KeepsMoving(kAtB, TileOf(1)), "B's own picture never moves beside A at B");
    QVERIFY2(KeepsMoving(kAtB, TileOf(0)), "A's picture stops at B");
    TestPatternCells cells;
    QVERIFY2(e2e::waitFor([&] { return CellsOf(kAtA, TileOf(1), &cells) && cells.userId == 10004u; }, 10000),
             qPrintable(QStringLiteral("A's slot 1 reads %1").arg(cells.userId)));
    QVERIFY2(e2e::waitFor([&] { return CellsOf(kAtB, TileOf(0), &cells) && cells.userId == 10002u; }, 10000),
             qPrintable(QStringLiteral("B's slot 0 reads %1").arg(cells.userId)));
    Shoot("video_link_partner.png");

    // B leaves the link and takes the private microphone ("上私麦", the
    // second item): B's own window shows B, A gets the notice line.
    MicMenu(b, {"Up", "Return"});
    QVERIFY2(ServerSaid(run, "mic 10004 room 1001 off 4 by 10004"),
             qPrintable(run.serverOutput()));
    QVERIFY2(KeepsMoving(kAtA, kTileAlone), "A's slot 0 does not take the full panel again");
    MicMenu(b, {"Down", "Down", "Return"});
    QVERIFY2(ServerSaid(run, "mic 10004 room 1001 on 11 by 10004"),
             qPrintable(run.serverOutput()));
    const QSize privateSize(264, 198);
    // The picture, clear of the title bar over its bottom 21 pixels.
    const QRect picture(0, 0, privateSize.width(), privateSize.height() - 22);
    const Shown ownWindow = WindowOfSize(processB.processId(), privateSize);
    QVERIFY2(!ownWindow.id.isEmpty(), qPrintable("no private window at B: " + WindowsOf(processB.processId()).join(", ")));
    QVERIFY2(KeepsMoving(ownWindow.at, ownWindow.Place(picture)),
             "B's own private window stands still");
    QVERIFY2(WindowOfSize(a.process->processId(), privateSize, 1000).id.isEmpty(), "A opened B's video unasked");
    const QString link = QStringLiteral("a[href='openprivatevideo://v_11-10004']");
    QVERIFY2(e2e::waitFor([&] { return !a.LastLineWith("private", link, "href").isEmpty(); }, 10000),
             qPrintable(a.Text("private")));
    a.ClickInPane("private", link);
    const Shown privateWindow = WindowOfSize(a.process->processId(), privateSize);
    QVERIFY2(!privateWindow.id.isEmpty(), qPrintable("no private window at A: " + WindowsOf(a.process->processId()).join(", ")));
    QVERIFY2(KeepsMoving(privateWindow.at, privateWindow.Place(picture)), "B's picture never moves in A's private window");
    Shoot("video_private_window.png");

}

QTEST_MAIN(TestVideoE2E)
#include "tst_video_e2e.moc"
