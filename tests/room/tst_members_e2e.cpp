// The member list between two copies of the real program in a room with a
// generated crowd: the member menu's rights, a kick, the search line, and
// the rows that a siege and a nickname change repaint.

#include "room/roome2eclient.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>

namespace {

using namespace roome2e;

// Places in the member column of a room window of Client's size.
const QPoint kSearchButton(1209, 82);
constexpr int kRowX = 1099;
constexpr int kFirstRowY = 116; // the centre of the first row, no search line shown
constexpr int kRowHeight = 40;
constexpr int kSearchedRowY = 140; // the first row under the search line

// The first row under the search line as the screen shows it.
QImage SearchedRow(Client& client, const QPoint& windowAt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + 950, windowAt.y() + kSearchedRowY - kRowHeight / 2 + 2, 290,
                                       kRowHeight - 4).toImage()
                  : QImage();
}

// Whether a picture is one colour throughout (an empty list).
bool Plain(const QImage& image)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
        }
    }
    return true;
}

// The text of the last line of a pane that contains `text`.
QString LineWith(Client& client, const QString& role, const QString& text)
{
    return client.pages.value(role)
        ->Eval(QStringLiteral("(function(){var t=%1;var l=[].slice.call(document.getElementById('lines').children)"
                              ".filter(function(e){return e.textContent.indexOf(t)>=0}).pop();"
                              "return l?l.textContent:'';})()")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
        .toString();
}

// A part of the screen, in the coordinates of a window at `windowAt`.
QImage Grab(const QPoint& windowAt, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + part.x(), windowAt.y() + part.y(), part.width(), part.height())
                        .toImage()
                  : QImage();
}

// The tab bar of the member column, and the name line of a row.
const QRect kTabBar(946, 69, 240, 26);
QRect NameLine(int row) { return QRect(990, kFirstRowY - kRowHeight / 2 + 2 + row * kRowHeight, 180, 17); }

// Clicks a row (which makes its member the chat target), says `text` and
// returns A's line of it.
QString SayTo(Client& client, int row, const QString& text)
{
    client.Raise();
    client.Click(QPoint(kRowX, kFirstRowY + row * kRowHeight));
    QTest::qWait(300);
    client.Say(text);
    QString line;
    e2e::waitFor([&] { return !(line = LineWith(client, "private", text)).isEmpty(); }, 10000);
    return line;
}

void RightClick(Client& client, const QPoint& at)
{
    client.Raise();
    e2e::xdo({"mousemove", "--window", client.Window(), QString::number(at.x()), QString::number(at.y()), "click", "3"});
    QTest::qWait(800);
}

// Shows the search line (which takes the keys) and types `text` into it.
void Search(Client& client, const QString& text)
{
    client.Raise();
    client.Click(kSearchButton);
    QTest::qWait(300);
    e2e::typeText(text);
    QTest::qWait(800);
}


} // namespace

class TestMembersE2E : public QObject {
    Q_OBJECT

private slots:
    void memberListActs();
};

void TestMembersE2E::memberListActs()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9311");
    e2e::PlatformRun run({"--crowd", QStringLiteral("%1:300").arg(kRoom)});
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir homeB;
    QProcess processB;
    std::unique_ptr<Client> clientA, clientB;
    OpenTwoClients(run, 9311, homeB, processB, clientA, clientB, "10001", "10002");
    if (QTest::currentTestFailed())
        return;
    Client& a = *clientA;
    Client& b = *clientB;
    QVERIFY(a.WaitText("public", QString::fromUtf8("夜行者")));
    QTest::qWait(1500);

    // B finds A by its id and picks "抱上公麦" from A's menu: B may not, and
    // nothing goes to the server.
    Search(b, "10001");
    RightClick(b, QPoint(kRowX, kSearchedRowY));
    e2e::xdo({"key", "Down", "Down", "Return"}); // the second item
    QVERIFY2(b.WaitText("private", QString::fromUtf8("没有该权限")), qPrintable(b.Text("private")));
    QTest::qWait(1000);
    QVERIFY2(!run.serverOutput().contains("room request microphone by 10002"), qPrintable(run.serverOutput()));

    // A searches "夜行": B's row alone, and B the target of A's next line.
    const QPoint atA(20, 73);
    Search(a, QString::fromUtf8("夜行"));
    QVERIFY2(!Plain(SearchedRow(a, atA)), "no row for the search");
    a.Say("line for the one found");
    QString found;
    QVERIFY(e2e::waitFor([&] { return !(found = LineWith(a, "private", "line for the one found")).isEmpty(); }, 10000));
    QVERIFY2(found.contains(QString::fromUtf8("夜行者")) && found.contains("10002"), qPrintable(found));
    QVERIFY(e2e::waitFor([&] {
        return (b.Text("public") + b.Text("private")).contains("line for the one found");
    }, 10000));

    // A puts B out of the room from B's menu: the server kicks B, and A's
    // list holds no row for the search any more.
    RightClick(a, QPoint(kRowX, kSearchedRowY));
    e2e::xdo({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}); // the sixth item
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("kick 10002 room 1001"); }, 10000),
             qPrintable(run.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return Plain(SearchedRow(a, atA)); }, 10000), "B's row stays in A's list");

    // A siege re-sorts A's list: the king first, the queen second (two of
    // the crowd's last), and the tab bar stays as it was.
    a.Raise();
    a.Click(kSearchButton); // hides and clears the search line
    QTest::qWait(800);
    const QImage tabsBefore = Grab(atA, kTabBar);
    const QImage firstBefore = Grab(atA, NameLine(0));
    Control(QStringLiteral("siege?room=%1&king=3000299&queen=3000298").arg(kRoom));
    QVERIFY2(e2e::waitFor([&] { return Grab(atA, NameLine(0)) != firstBefore; }, 10000), "no re-sort");
    QTest::qWait(800);
    QCOMPARE(Grab(atA, kTabBar), tabsBefore);
    QString line = SayTo(a, 0, "line to the first row");
    QVERIFY2(line.contains(QString::fromUtf8("对 (c3000299)")), qPrintable(line));
    line = SayTo(a, 1, "line to the second row");
    QVERIFY2(line.contains(QString::fromUtf8("对 (c3000298)")), qPrintable(line));

    // A new nickname repaints the king's row.
    const QImage nameBefore = Grab(atA, NameLine(0));
    QTest::qWait(1000);
    QCOMPARE(Grab(atA, NameLine(0)), nameBefore); // still while nothing changes
    Control(QStringLiteral("nickname?room=%1&user=3000299&text=NewName").arg(kRoom));
    QVERIFY2(e2e::waitFor([&] { return Grab(atA, NameLine(0)) != nameBefore; }, 10000), "the row keeps its old name");
}

QTEST_MAIN(TestMembersE2E)
#include "tst_members_e2e.moc"
