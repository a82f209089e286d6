// Gifts between two copies of the real program in one room, against the
// local platform server: A picks B by the name link of a line and sends a
// luxury gift with an effect (the lines of both sides, A's coins, B's
// animation player, the runway), a lucky gift drawn at 500 times (the lottery
// lines, A's win display, roll.mbb in both folders), a red packet A sends and
// B grabs through the chat link, a group gift to every member and a points
// exchange, a refused one told in a box.

#include "core/rollrecord.h"
#include "room/roome2eclient.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

using namespace roome2e;

// Places in a room window of Client's size: the gift panel's category tabs
// ("常用", "豪华", "幸运"), the cells of its grid and the exchange button.
QPoint CategoryTab(int index) { return QPoint(972 + 28 * index, 267); }
QPoint GiftCell(int row, int column) { return QPoint(985 + 76 * column, 309 + 73 * row); }
const QPoint kExchangeButton(1165, 743);
const QRect kRunway(270, 70, 670, 56);

QImage Grab(const QPoint& windowAt, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + part.x(), windowAt.y() + part.y(), part.width(),
                                       part.height()).toImage()
                  : QImage();
}

void Shoot(const QString& name)
{
    const QString dir = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!dir.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name);
}

// Whether a window's size on the screen is a size of ours, scaled by the
// screen's device pixel ratio (1 up to 1.1 here).
bool Scaled(const QSize& onScreen, const QSize& size)
{
    const double w = double(onScreen.width()) / size.width(), h = double(onScreen.height()) / size.height();
    return w >= 1.0 && w <= 1.1 && h >= 1.0 && h <= 1.1 && std::abs(w - h) < 0.02;
}

// The visible windows of a process of one of our sizes.
QStringList WindowsOfSize(qint64 pid, const QSize& size)
{
    QStringList found;
    const QStringList ids = e2e::xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), ""})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        if (Scaled(e2e::windowSize(id), size))
            found << id;
    }
    return found;
}

// Clicks a place of a window given in our units.
void ClickScaled(const QString& window, const QSize& size, const QPoint& at)
{
    const double scale = double(e2e::windowSize(window).width()) / size.width();
    e2e::clickAt(window, qRound(at.x() * scale), qRound(at.y() * scale));
}

// Whether the screen lists a window of the program of this size (shown at
// least once: a native window stays listed once made).
bool ScreenListsWindow(const QSize& size, QString* listing = nullptr)
{
    QProcess tree;
    tree.start("xwininfo", {"-root", "-children"});
    tree.waitForFinished(5000);
    const QString windows = QString::fromUtf8(tree.readAllStandardOutput());
    if (listing)
        *listing = windows;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\"OstraClient\"\\)\\s+(\\d+)x(\\d+)\\+")).globalMatch(windows);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (Scaled(QSize(m.captured(1).toInt(), m.captured(2).toInt()), size))
            return true;
    }
    return false;
}

// The pages of the two sub-screens of a client (one page each, told apart by
// what they show).
QList<std::shared_ptr<devtools::Page>> SubPages(Client& client)
{
    QList<std::shared_ptr<devtools::Page>> pages;
    for (const devtools::Target& target : devtools::Targets(client.port)) {
        if (!target.url.endsWith("/room_sub_screen.html"))
            continue;
        auto page = std::make_shared<devtools::Page>();
        if (page->Open(client.port, target.socketPath))
            pages << page;
    }
    return pages;
}

int Count(devtools::Page& page, const QString& selector)
{
    return page.Eval(QStringLiteral("document.querySelectorAll(\"#lines %1\").length").arg(selector)).toInt();
}

// The balances of the latest "UpdateGold::" line of a program's output.
QString LatestBalances(const QString& output)
{
    const QRegularExpression gold(QStringLiteral("UpdateGold::.*nk: (\\d+) , nb: (\\d+)"));
    QString last;
    QRegularExpressionMatchIterator it = gold.globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        last = m.captured(1) + "/" + m.captured(2);
    }
    return last;
}

// Clicks the last element of the private pane that matches, at its centre
// as the page lays it out. The pane ends above the chat panel; its top moves
// with the sub-screen above it.
constexpr int kPrivatePaneBottom = 617;
void ClickInPrivatePane(Client& client, const QString& selector)
{
    const QJsonArray box = client.pages.value("private")
                               ->Eval(QStringLiteral("(function(){var m=document.querySelectorAll(\"#lines %1\");"
                                                     "if(!m.length)return [];var e=m[m.length-1];"
                                                     "e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                                                     "return [r.left+r.width/2, r.top+r.height/2, innerHeight];})()")
                                          .arg(selector))
                               .toArray();
    QCOMPARE(box.size(), 3);
    client.Raise();
    client.Click(QPoint(264 + int(box[0].toDouble()), kPrivatePaneBottom - int(box[2].toDouble()) + int(box[1].toDouble())));
}

RollRecord ReadRoll(const QString& path)
{
    const QByteArray image = e2e::readAll(path);
    RollRecord roll;
    DecodeRollRecord(image.constData(), image.size(), &roll);
    return roll;
}

} // namespace

class TestGiftsE2E : public QObject {
    Q_OBJECT
private slots:
    void giftsRedPacketsAndExchange();
};

void TestGiftsE2E::giftsRedPacketsAndExchange()
{
    // B's debug output too (its copy takes this process's environment).
    qputenv("QT_LOGGING_RULES", "default.debug=true;default.info=true;default.warning=true");
    TwoClients two(9321, {}, "10001", "10002");
    if (QTest::currentTestFailed())
        return;
    e2e::PlatformRun& run = two.run;
    QProcess& processB = two.processB;
    Client& a = *two.a;
    Client& b = *two.b;
    const QPoint atB(1370, 73);
    QString outputB;
    auto bOutput = [&] { return outputB += QString::fromUtf8(processB.readAll()); };
    QVERIFY(a.WaitText("public", QString::fromUtf8("夜行者")));
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(run.clientOutput()) == "88888/1200"; }, 10000),
             qPrintable(LatestBalances(run.clientOutput())));

    // ---- A picks B by the name link of B's entering line and sends "钻戒"
    // ("豪华", with an effect, worth the broadcast).
    a.ClickInPublicPane("a.chat-name[href='durryid://u_10002']");
    const QImage runwayBefore = Grab(atB, kRunway); // A's own player may cover A's
    a.Raise();
    a.Click(CategoryTab(1));
    a.Click(GiftCell(0, 0));
    QString line;
    QVERIFY2(e2e::waitFor([&] {
        return !(line = a.LastLineWith("private", ".msg.gift a.chat-name[href='durryid://u_10002']", "href")).isEmpty();
    }, 15000), qPrintable(a.Text("private") + run.serverOutput()));
    QVERIFY2(line.contains(QString::fromUtf8("你 送给")) && line.contains(QString::fromUtf8("钻戒")), qPrintable(line));
    QVERIFY2(e2e::waitFor([&] {
        return !(line = b.LastLineWith("private", ".msg.gift a[href^='thanks://']", "href")).isEmpty();
    }, 15000), qPrintable(b.Text("private")));
    QVERIFY2(line.endsWith("|thanks://10001-5-1") && line.contains(QString::fromUtf8("送给 你")), qPrintable(line));
    for (Client* client : {&a, &b}) {
        QVERIFY2(e2e::waitFor([&] {
            return !(line = client->LastLineWith("public", ".msg.luxury .gift-name", "class")).isEmpty();
        }, 15000), qPrintable(client->Text("public")));
        QVERIFY2(line.contains(QString::fromUtf8("星光大道")) && line.contains(QString::fromUtf8("钻戒")),
                 qPrintable(line));
    }
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(run.clientOutput()) == "88368/1200"; }, 10000),
             qPrintable(LatestBalances(run.clientOutput())));
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(bOutput()) == "5200/820"; }, 10000),
             qPrintable(LatestBalances(outputB)));
    QVERIFY2(e2e::waitFor([&] { return Grab(atB, kRunway) != runwayBefore; }, 10000), "B's runway stays still");
    Shoot("gift_lines_runway.png");
    // B plays the effect in a player page of its own, to its end, and frees it
    // (B's own car played on entering, before).
    const QRegularExpression handed("receive\\('\\{\"url\":\"[^\"]*/skin/res_gift/gift5\\.svga");
    auto playedToTheEnd = [&] {
        const int at = bOutput().indexOf(handed);
        const int finished = at < 0 ? -1 : outputB.indexOf("PlayerBridge::finished", at);
        return finished > 0 && outputB.indexOf("dialog_svga_player::~dialog_svga_player()", finished) > 0;
    };
    QVERIFY2(e2e::waitFor(playedToTheEnd, 60000), qPrintable(outputB.right(3000)));

    // Which sub-screen is which: only the public one holds the room's gift line.
    QList<std::shared_ptr<devtools::Page>> subs = SubPages(a);
    QCOMPARE(subs.size(), 2);
    if (Count(*subs[0], ".msg.gift .gift-name") == 0)
        std::swap(subs[0], subs[1]);
    QVERIFY(Count(*subs[0], ".msg.gift .gift-name") > 0);
    devtools::Page& privateSubA = *subs[1];

    // ---- A lucky gift drawn at 500 times: the lottery line in A's private
    // sub-screen, the speaker line on both sides, A's win display, and the
    // announcement stored in both installation folders.
    Control("draws?multiples=500");
    a.Raise();
    a.Click(CategoryTab(2));
    a.Click(GiftCell(0, 0)); // "幸运星", 10
    QVERIFY2(e2e::waitFor([&] { return Count(privateSubA, ".msg.lucky a[href^='luckyinfo://10001-8-500-5000']") == 1; },
                          15000), qPrintable(run.serverOutput()));
    QString listing;
    QVERIFY2(e2e::waitFor([&] { return ScreenListsWindow(QSize(232, 232), &listing); }, 5000), qPrintable(listing));
    Shoot("lottery_win.png");
    for (Client* client : {&a, &b}) {
        QVERIFY2(e2e::waitFor([&] {
            return !(line = client->LastLineWith("speaker", ".msg.lucky .gift-name", "class")).isEmpty();
        }, 15000), qPrintable(client->Text("speaker")));
        QVERIFY2(line.contains(QString::fromUtf8("幸运星")) && line.contains("500") && line.contains("5000"),
                 qPrintable(line));
    }
    QVERIFY2(e2e::waitFor([&] { return WindowsOfSize(a.process->processId(), QSize(232, 232)).isEmpty(); }, 10000),
             "the win display stays");
    for (const QString& home : {run.homePath(), two.homeB.path() + "/home"}) {
        RollRecord roll;
        QVERIFY2(e2e::waitFor([&] { return (roll = ReadRoll(home + "/roll.mbb")).valid == 1; }, 10000),
                 qPrintable(home));
        QCOMPARE(roll.userid, 10001);
        QCOMPARE(QString::fromStdString(roll.srcNickname), QString::fromUtf8("星光主播"));
        QCOMPARE(roll.toid, 10002);
        QCOMPARE(QString::fromStdString(roll.toNickname), QString::fromUtf8("夜行者"));
        QCOMPARE(roll.multiple, 500);
        QCOMPARE(QString::fromStdString(roll.total), QStringLiteral("5000"));
        QVERIFY2(QRegularExpression("^\\d\\d-\\d\\d \\d\\d:\\d\\d$").match(QString::fromStdString(roll.time)).hasMatch(),
                 roll.time.c_str());
    }
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(run.clientOutput()) == "93358/1200"; }, 10000),
             qPrintable(LatestBalances(run.clientOutput())));

    // ---- A red packet of 60,000 in 2 shares, sent through the dialog; B
    // grabs it through the link of its chat line.
    a.Raise();
    a.Click(Client::ToolButton("btn_redpacket"));
    QStringList dialogs;
    QVERIFY2(e2e::waitFor([&] { return !(dialogs = WindowsOfSize(a.process->processId(), QSize(300, 418))).isEmpty(); },
                          10000), "no red packet dialog");
    e2e::xdo({"windowactivate", dialogs.first()});
    QTest::qWait(500);
    e2e::typeText("60000");
    e2e::xdo({"key", "Return"});
    e2e::typeText("2");
    Shoot("redpacket_send.png");
    e2e::xdo({"key", "Return"});
    const QString packetLink = QStringLiteral(".msg.redpacket a.act[href^='redpacket:/10001:']");
    for (Client* client : {&a, &b}) {
        QVERIFY2(e2e::waitFor([&] { return !(line = client->LastLineWith("private", packetLink, "href")).isEmpty(); },
                              15000), qPrintable(client->Text("private") + run.serverOutput()));
    }
    const int token = line.section(':', -1).toInt();
    QVERIFY2(token > 65535, qPrintable(line));
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(run.clientOutput()) == "33358/1200"; }, 10000),
             qPrintable(LatestBalances(run.clientOutput())));
    ClickInPrivatePane(b, packetLink);
    if (!e2e::waitFor([&] { return !(dialogs = WindowsOfSize(b.process->processId(), QSize(300, 360))).isEmpty(); },
                      10000)) {
        Shoot("grab_missing.png");
        QFAIL(qPrintable("no grab dialog\n" + bOutput().split('\n').filter("redpacket", Qt::CaseInsensitive).join('\n')));
    }
    Shoot("redpacket_grab.png");
    ClickScaled(dialogs.first(), QSize(300, 360), QPoint(150, 180)); // the open button in the middle
    const QString grabbed = QStringLiteral(".msg.redpacket a.act[href='redpacket:/10002:%1']").arg(token);
    for (Client* client : {&a, &b}) {
        QVERIFY2(e2e::waitFor([&] { return !(line = client->LastLineWith("private", grabbed, "href")).isEmpty(); },
                              15000), qPrintable(client->Text("private") + run.serverOutput()));
    }
    const int share = line.section(QString::fromUtf8("抢到了红包 "), 1).section(' ', 0, 0).toInt();
    QVERIFY2(share >= 1 && share < 60000, qPrintable(line));
    QVERIFY2(e2e::waitFor([&] { return LatestBalances(bOutput()) == QStringLiteral("%1/830").arg(5200 + share); },
                          10000), qPrintable(LatestBalances(outputB)));
    QVERIFY2(e2e::waitFor([&] { return WindowsOfSize(b.process->processId(), QSize(300, 360)).size() == 1; }, 10000),
             "no list dialog");
    Shoot("redpacket_list.png");
    QByteArray logB;
    QVERIFY2(e2e::waitFor([&] {
        logB.clear();
        for (const QFileInfo& f : QDir(two.homeB.path() + "/home/log").entryInfoList(QDir::Files))
            logB += e2e::readAll(f.filePath());
        return logB.contains(QStringLiteral("token:%1 list").arg(token).toUtf8());
    }, 10000), "no list line in B's log");

    // ---- A group gift: A opens it from the gift "群刷", checks every member,
    // picks "幸运星" ("幸运") and 10 and confirms; one request 33.
    a.Raise();
    a.Click(CategoryTab(0));
    a.Click(GiftCell(1, 0));
    const QString group = WindowOf(a.process->processId(), QString::fromUtf8("群刷礼物"));
    QVERIFY2(!group.isEmpty(), "no group gift dialog");
    e2e::xdo({"windowmove", group, "0", "0"});
    e2e::xdo({"windowraise", group});
    QTest::qWait(500);
    const QSize groupSize(680, 450);
    ClickScaled(group, groupSize, QPoint(27, 49));   // "全选"
    ClickScaled(group, groupSize, QPoint(395, 84));  // the "幸运" tab
    QTest::qWait(300);
    ClickScaled(group, groupSize, QPoint(279, 133)); // its first gift
    ClickScaled(group, groupSize, QPoint(500, 47));  // the quantity
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText("10");
    QTest::qWait(500);
    Shoot("group_gift_dialog.png");
    ClickScaled(group, groupSize, QPoint(584, 429)); // "确定"
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        QTest::qWait(1500);
        e2e::xdo({"key", "Return"}); // the question's "确定"
        asked = e2e::waitFor([&] { return run.serverOutput().contains("group gift 8 x10 from 10001"); }, 5000);
    }
    QVERIFY2(asked, qPrintable(run.serverOutput()));
    QVERIFY2(b.WaitText("private", QString::fromUtf8("送给 你 10 个 幸运星"), 15000), qPrintable(b.Text("private")));
    QTest::qWait(1000);
    QVERIFY2(run.serverOutput().count("room request group gift by 10001") == 1
                 && run.serverOutput().count("] group gift ") == 1,
             qPrintable(run.serverOutput().split('\n').filter("group").join('\n')));
    e2e::xdo({"windowunmap", group});

    // ---- The points exchange: 100 points into coins.
    const QString before = LatestBalances(run.clientOutput());
    const QString exchanges = QStringLiteral("/open/consume/exchange");
    const int callsBefore = run.serverOutput().count(exchanges);
    a.Raise();
    a.Click(kExchangeButton);
    const QSize exchangeSize(280, 190);
    QStringList found;
    QVERIFY2(e2e::waitFor([&] { return !(found = WindowsOfSize(a.process->processId(), exchangeSize)).isEmpty(); },
                          10000), "no exchange dialog");
    const QString exchange = found.first();
    e2e::xdo({"windowmove", exchange, "0", "0"});
    e2e::xdo({"windowraise", exchange});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().count(exchanges) == callsBefore + 1; }, 10000),
             qPrintable(run.serverOutput()));
    QTest::qWait(800);
    ClickScaled(exchange, exchangeSize, QPoint(176, 89)); // the points to exchange
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText("100");
    Shoot("exchange_dialog.png");
    ClickScaled(exchange, exchangeSize, QPoint(184, 169)); // "确定"
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().count(exchanges) == callsBefore + 2; }, 10000),
             qPrintable(run.serverOutput()));
    const qint64 coins = before.section('/', 0, 0).toLongLong();
    QVERIFY2(e2e::waitFor([&] {
        return LatestBalances(run.clientOutput()) == QStringLiteral("%1/1100").arg(coins + 100);
    }, 10000), qPrintable(before + " -> " + LatestBalances(run.clientOutput())));

    // ---- More points than held: the server refuses, a box says so, nothing changes.
    const QString after = LatestBalances(run.clientOutput());
    ClickScaled(exchange, exchangeSize, QPoint(176, 89));
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText("999999");
    ClickScaled(exchange, exchangeSize, QPoint(184, 169)); // "确定"
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().count(exchanges) == callsBefore + 3; }, 10000),
             qPrintable(run.serverOutput()));
    QString refusal;
    QVERIFY2(e2e::waitFor([&] {
        refusal = e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(a.process->processId()), "--name",
                            QString::fromUtf8("提示")}).section('\n', 0, 0);
        return !refusal.isEmpty();
    }, 10000), "no box for a refused exchange");
    Shoot("exchange_refused.png");
    e2e::xdo({"windowactivate", "--sync", refusal});
    e2e::xdo({"key", "Return"});
    QTest::qWait(500);
    QCOMPARE(LatestBalances(run.clientOutput()), after);
    // No password or uuid of A in its output or logs.
    QVERIFY(!run.clientOutput().contains("3f6c1a52-10001"));
    QVERIFY(!run.logFiles().contains("3f6c1a52-10001"));
    processB.kill();
    processB.waitForFinished(5000);
}

QTEST_MAIN(TestGiftsE2E)
#include "tst_gifts_e2e.moc"
