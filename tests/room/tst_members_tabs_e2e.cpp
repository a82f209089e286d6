// The member list of the real program in a room with a generated crowd: the
// manager and microphone tabs hold the rows the server lists, End goes to
// the last member, the card follows the pointer over the rows, and the list,
// card and menu at two skins.

#include "room/memberse2e.h"

#include <QJsonObject>

namespace {

using namespace roome2e;
using namespace memberse2e;

// A room window taller than Client's, for a column of more rows.
const QPoint kWindowAt(20, 10);
const QSize kWindowSize(Client::kWidth, 980);
// The rows the column shows whole, and the bottom of the column.
constexpr int kShownRows = 8;
constexpr int kColumnBottom = 463;
// The centre of the bottom row of the column when the list is scrolled to its end.
constexpr int kLastRowY = kColumnBottom - int(kRowPitch / 2);
// The right edge of the right-hand panel (member column, gifts, speaker lines) in the window.
constexpr int kPanelRight = Client::kWidth;
// The chat input of the taller window.
const QPoint kChatInput(536, kWindowSize.height() - 83);
// The main window's skin button (from its right edge) and the skin dialog's second theme.
constexpr int kSkinFromRight = 225;
constexpr int kSkinY = 25;
const QPoint kSecondTheme(250, 94);

// How many rows from the top of the column are drawn, and whether the band
// below the last one is empty.
int DrawnRows(bool* endsEmpty)
{
    int rows = 0;
    while (rows < kShownRows && !Plain(Grab(kWindowAt, RowBand(rows))))
        ++rows;
    *endsEmpty = rows < kShownRows && Plain(Grab(kWindowAt, RowBand(rows)));
    return rows;
}

// A part of the window once it stays the same for half a second (avatars
// asked for by newly shown rows arrive a little later).
QImage Settled(const QRect& part)
{
    QImage last = Grab(kWindowAt, part);
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(500);
        const QImage now = Grab(kWindowAt, part);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

// The room's members as the server lists them.
QJsonArray ServerMembers()
{
    const QByteArray body = devtools::HttpGet(8880, QStringLiteral("/control/members?room=%1").arg(kRoom).toUtf8());
    return QJsonDocument::fromJson(body).object().value("data").toArray();
}

// The visible windows of a process.
QStringList WindowsOf(qint64 pid)
{
    return e2e::xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), ""})
        .split('\n', Qt::SkipEmptyParts);
}

QRect Geometry(const QString& window)
{
    const QString text = e2e::xdo({"getwindowgeometry", "--shell", window});
    QMap<QString, int> values;
    for (const QString& line : text.split('\n'))
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

// Rests the pointer on a row and returns the window that appeared, "" when none.
QString CardFor(Client& client, int row, const QStringList& before)
{
    e2e::xdo({"mousemove", "--window", client.Window(), QString::number(kRowX - 60), QString::number(RowCentreY(row))});
    QString card;
    e2e::waitFor([&] {
        for (const QString& w : WindowsOf(client.process->processId())) {
            if (!before.contains(w))
                card = w;
        }
        return !card.isEmpty();
    }, 5000);
    return card;
}

QImage GrabWindow(const QString& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window.toULongLong()).toImage() : QImage();
}

} // namespace

class TestMembersTabsE2E : public QObject {
    Q_OBJECT

private slots:
    void tabsEndAndCard();
};

void TestMembersTabsE2E::tabsEndAndCard()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9321");
    e2e::PlatformRun run({"--crowd", QStringLiteral("%1:300").arg(kRoom)});
    if (QTest::currentTestFailed())
        return;
    Client a(&run.client, 9321);
    LoginAndEnter(a.process, "10001");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(a.FindPages());
    e2e::xdo({"windowsize", a.Window(), QString::number(kWindowSize.width()), QString::number(kWindowSize.height())});
    e2e::xdo({"windowmove", a.Window(), QString::number(kWindowAt.x()), QString::number(kWindowAt.y())});
    QTest::qWait(1000);
    QCOMPARE(e2e::windowSize(a.Window()), kWindowSize);
    QVERIFY2(e2e::waitFor([] { return !Plain(Grab(kWindowAt, RowBand(kShownRows - 1))); }, 20000), "no list");
    QTest::qWait(1000);
    Shot("members_list_skin0");

    // The manager and microphone tabs hold as many rows as the server lists
    // staff (owner, vice owner, managers) and members on microphones.
    int staff = 0, onMic = 0;
    const QJsonArray members = ServerMembers();
    QVERIFY(members.size() > 300);
    for (const QJsonValue& m : members) {
        const int admin = m.toObject().value("admin").toInt();
        staff += admin >= 0 && admin <= 2;
        onMic += m.toObject().value("mic").toInt() > 0;
    }
    QVERIFY(staff >= 4 && staff < kShownRows && onMic >= 4 && onMic < kShownRows);
    a.Raise();
    a.Click(TabCentre(1));
    QTest::qWait(800);
    Shot("members_tab_managers");
    bool endsEmpty = false;
    QCOMPARE(DrawnRows(&endsEmpty), staff);
    QVERIFY(endsEmpty);
    a.Click(TabCentre(2));
    QTest::qWait(800);
    QCOMPARE(DrawnRows(&endsEmpty), onMic);
    QVERIFY(endsEmpty);

    // End selects the last member and scrolls to it: the lowest ranked of
    // the crowd, last of its weight (a plain member at level 0). Its line
    // names it by nickname and alias.
    a.Click(TabCentre(0));
    QTest::qWait(800);
    a.Click(QPoint(kRowX, RowCentreY(0)));
    // Names and level badges of the rows: pictures that do not move (some
    // icons of a row are animations).
    const QRect column(985, kRowsTop, 110, kColumnBottom - kRowsTop);
    const QImage topRows = Grab(kWindowAt, column);
    e2e::xdo({"key", "End"});
    const QImage atEnd = Settled(column);
    Shot("members_end");
    QVERIFY(atEnd != topRows);
    e2e::xdo({"key", "End"});
    e2e::xdo({"key", "Page_Down"});
    QCOMPARE(Settled(column), atEnd); // nothing further down
    a.Click(QPoint(kRowX, kLastRowY));
    QTest::qWait(300);
    a.Click(kChatInput);
    e2e::typeText("line to the last member");
    e2e::xdo({"key", "Return"});
    QString last;
    e2e::waitFor([&] { return !(last = LineWith(a, "private", "line to the last member")).isEmpty(); }, 10000);
    QVERIFY2(last.contains(QString::fromUtf8("对 路人295(c3000294)")), qPrintable(last));

    // The card shows beside the column at the row the pointer rests on, with
    // that member's details, and goes when the pointer leaves the list.
    a.Click(QPoint(kRowX, kLastRowY));
    e2e::xdo({"key", "Home"});
    e2e::xdo({"mousemove", "--window", a.Window(), "400", "300"});
    QTest::qWait(800);
    const QStringList before = WindowsOf(a.process->processId());
    const QString card = CardFor(a, 1, before);
    QVERIFY2(!card.isEmpty(), "no card for the second row");
    QTest::qWait(500);
    const QRect placed = Geometry(card);
    const QRect window = Geometry(a.Window());
    // Its top 28 points above the row's bottom, right of the right-hand panel:
    // the screen has room there.
    const int top = window.y() + kRowsTop + int(2 * kRowPitch) - int(28 * kRowPitch / kRowHeight);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(window.x() + kPanelRight + placed.width() <= screen.x() + screen.width());
    QVERIFY2(qAbs(placed.left() - (window.x() + kPanelRight)) <= 2 && qAbs(placed.top() - top) <= 3,
             qPrintable(QStringLiteral("card at %1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
    const QImage second = GrabWindow(card);
    QVERIFY(!Plain(second));
    Shot("members_card_skin0");
    QVERIFY(CardFor(a, 2, before) == card);
    QVERIFY(e2e::waitFor([&] { return Geometry(card).top() != placed.top(); }, 5000));
    QTest::qWait(500);
    QVERIFY2(GrabWindow(card) != second, "the card shows the same member for another row");
    e2e::xdo({"mousemove", "--window", a.Window(), "400", "300"});
    QVERIFY2(e2e::waitFor([&] { return !WindowsOf(a.process->processId()).contains(card); }, 5000),
             "the card stays after the pointer left");

    // The menu, then the list and card at the second skin.
    RightClick(a, QPoint(kRowX, RowCentreY(1)));
    Shot("members_menu_skin0");
    e2e::xdo({"key", "Escape"});
    QTest::qWait(500);
    const QImage rowsBefore = Grab(kWindowAt, RowBand(0));
    const QStringList windows = WindowsOf(a.process->processId());
    a.Click(QPoint(Client::kWidth - kSkinFromRight, kSkinY));
    QString dialog;
    QVERIFY(e2e::waitFor([&] {
        for (const QString& w : WindowsOf(a.process->processId())) {
            if (!windows.contains(w))
                dialog = w;
        }
        return !dialog.isEmpty();
    }, 10000));
    QTest::qWait(500);
    e2e::xdo({"mousemove", "--window", dialog, QString::number(kSecondTheme.x()), QString::number(kSecondTheme.y()),
              "click", "--repeat", "2", "--delay", "80", "1"});
    QVERIFY2(e2e::waitFor([&] { return Grab(kWindowAt, RowBand(0)) != rowsBefore; }, 10000),
             "the rows keep the first skin's colours");
    e2e::xdo({"key", "--window", dialog, "Escape"});
    QTest::qWait(800);
    Shot("members_list_skin1");
    QVERIFY(!CardFor(a, 1, WindowsOf(a.process->processId())).isEmpty());
    QTest::qWait(500);
    Shot("members_card_skin1");
    RightClick(a, QPoint(kRowX, RowCentreY(1)));
    Shot("members_menu_skin1");
    e2e::xdo({"key", "Escape"});
}

QTEST_MAIN(TestMembersTabsE2E)
#include "tst_members_tabs_e2e.moc"
