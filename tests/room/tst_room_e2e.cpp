// Two copies of the real program, each with its own home (and so its own
// web-engine profile), log in as different demo accounts against the local
// platform server and enter the same room. Lines typed in one, and lines the
// server plays, are read back from the other's chat pages through the web
// engine's remote debugging port.

#include "room/roome2eclient.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

using namespace roome2e;

class TestRoomE2E : public QObject {
    Q_OBJECT

private slots:
    void twoClientsChat();
    void micMenuTakesAndLeavesAMicrophone();
    void chatToolBarReachesBothClients();
    void publicVideoReachesTheOtherClient();
};

void TestRoomE2E::twoClientsChat()
{
    TwoClients two(9301);
    if (QTest::currentTestFailed())
        return;
    Client& a = *two.a;
    Client& b = *two.b;

    // Each sees the other enter.
    QVERIFY(a.WaitText("public", QString::fromUtf8("演示用户")));

    // A public line: the other's public pane, the sender's private pane as "你".
    a.Say("public hello from A");
    QVERIFY(b.WaitText("public", "public hello from A"));
    QVERIFY(a.WaitText("private", QString::fromUtf8("你 对 大家(0) 说：public hello from A")));
    QVERIFY(!a.Text("public").contains("public hello from A"));
    QVERIFY(!b.Text("private").contains("public hello from A"));

    // A private line to B: A picks B by its name link, ticks the whisper box.
    a.ClickInPublicPane("a.chat-name[href='durryid://u_10004']");
    a.ToggleWhisper();
    a.Say("secret from A");
    QVERIFY(b.WaitText("private", "secret from A"));
    QVERIFY(a.WaitText("private", "secret from A"));
    QVERIFY2(b.Text("private").contains(QString::fromUtf8("悄悄对 你")), qPrintable(b.Text("private")));
    QVERIFY(!a.Text("public").contains("secret from A"));
    QVERIFY(!b.Text("public").contains("secret from A"));

    // Lines the server plays: a member entering, talking and leaving, a notice
    // and a speaker line; a hostile nickname-free line stays text.
    Control(QStringLiteral("enter?room=%1&user=10003").arg(kRoom));
    QVERIFY(a.WaitText("public", QString::fromUtf8("10003(小美) 进入房间")));
    QVERIFY(b.WaitText("public", QString::fromUtf8("10003(小美) 进入房间")));
    Control(QStringLiteral("say?room=%1&user=10003&text=<img src=x onerror=alert(1)>plain").arg(kRoom));
    QVERIFY(b.WaitText("public", "plain"));
    QCOMPARE(b.pages.value("public")->Eval("document.querySelectorAll('#lines [onerror]').length").toInt(), 0);
    Control(QStringLiteral("notice?room=%1&user=10003&text=room notice line").arg(kRoom));
    QVERIFY(a.WaitText("private", "room notice line"));
    QVERIFY(b.WaitText("private", "room notice line"));
    Control(QStringLiteral("speaker?room=%1&user=10003&text=speaker line").arg(kRoom));
    QVERIFY(a.WaitText("speaker", "speaker line"));
    QVERIFY(b.WaitText("speaker", "speaker line"));
    Control(QStringLiteral("leave?room=%1&user=10003").arg(kRoom));
    QVERIFY(a.WaitText("public", QString::fromUtf8("小美(10003) 离开了房间")));

    // What was said stays out of both programs' standard error and logs, the
    // sender's and the receiver's, although A writes every debug line of its
    // own (not the room's per-message ones, which nobody asked for here).
    const QString outA = two.run.clientOutput();
    const QString outB = QString::fromUtf8(two.processB.readAll());
    QByteArray logs = two.run.logFiles();
    for (const QFileInfo& f : QDir(two.homeB.path() + "/home/log").entryInfoList(QDir::Files))
        logs += e2e::readAll(f.filePath());
    QVERIFY(outA.contains(QStringLiteral("room"), Qt::CaseInsensitive)); // A's output was read
    for (const char* said : {"public hello from A", "secret from A", "room notice line", "speaker line"}) {
        QVERIFY2(!outA.contains(QLatin1String(said)), qPrintable(QStringLiteral("A: ") + said));
        QVERIFY2(!outB.contains(QLatin1String(said)), qPrintable(QStringLiteral("B: ") + said));
        QVERIFY2(!logs.contains(said), said);
    }

    if (!qEnvironmentVariableIsEmpty("OSTRA_E2E_SHOTS")) {
        QProcess::execute("import", {"-window", "root", qEnvironmentVariable("OSTRA_E2E_SHOTS") + "/room_e2e.png"});
    }

    // B goes away: A sees it leave.
    two.processB.kill();
    two.processB.waitForFinished(5000);
    QVERIFY(a.WaitText("public", QString::fromUtf8("离开了房间"), 15000));
    QVERIFY(e2e::waitFor([&] { return a.Text("public").count(QString::fromUtf8("离开了房间")) >= 2; }, 15000));
}

void TestRoomE2E::micMenuTakesAndLeavesAMicrophone()
{
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9303");
    e2e::PlatformRun run;
    if (QTest::currentTestFailed())
        return;
    Client a(&run.client, 9303);
    LoginAndEnter(a.process, "10002");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(a.FindPages());
    e2e::xdo({"windowsize", a.Window(), QString::number(Client::kWidth), QString::number(Client::kHeight)});
    e2e::xdo({"windowmove", a.Window(), "20", "73"});
    QTest::qWait(1000);
    QVERIFY2(a.HasExpectedGeometry(), "the room window is not laid out as expected");
    const QString shots = qEnvironmentVariable("OSTRA_E2E_SHOTS");

    // "上密麦" (right 17, staff only) is disabled: a click on it sends nothing.
    a.Raise();
    a.Click(Client::MicButton());
    QTest::qWait(800);
    if (!shots.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/mic_menu.png");
    e2e::xdo({"mousemove", QString::number(20 + Client::MicButton().x() + 80 + 30),
              QString::number(73 + Client::MicButton().y() - 14 + Client::kMenuItem * 5 / 2), "click", "1"});
    QTest::qWait(1500);
    QVERIFY2(!run.serverOutput().contains("mic 10002"), qPrintable(run.serverOutput()));
    e2e::xdo({"key", "Escape"});

    // "上公麦": the first enabled item.
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("mic 10002 room 1001 on 1 by 10002"); }, 10000),
             qPrintable(run.serverOutput()));

    // "下麦" is enabled now, the last item.
    QTest::qWait(500);
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Up", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("mic 10002 room 1001 off 1 by 10002"); }, 10000),
             qPrintable(run.serverOutput()));
}

// The chat tool bar between two programs: dice, a colour word to the other,
// an emoticon from the picker's second tab, a bold notice at 24 px from the
// composer, and the ranking and garage pages, which name the user.
void TestRoomE2E::chatToolBarReachesBothClients()
{
    TwoClients two(9307);
    if (QTest::currentTestFailed())
        return;
    e2e::PlatformRun& run = two.run;
    Client& a = *two.a;
    Client& b = *two.b;
    QVERIFY(a.WaitText("public", QString::fromUtf8("演示用户")));
    const QString shots = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    auto shoot = [&](const char* name) {
        if (!shots.isEmpty() && QGuiApplication::primaryScreen())
            QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/" + name);
    };

    // Dice: two faces and their sum, in both public panes.
    a.Raise();
    a.Click(Client::ToolButton("btn_chat_dice"));
    const QString diceSelector = QStringLiteral("img[src*='/skin/dice/']");
    for (Client* client : {&a, &b}) {
        QString line;
        QVERIFY2(e2e::waitFor([&] { return !(line = client->LastLineWith("public", diceSelector, "src")).isEmpty(); },
                              10000), "no dice line");
        const QRegularExpressionMatch faces =
            QRegularExpression("/skin/dice/([1-6])\\.gif /.*/skin/dice/([1-6])\\.gif$").match(line);
        QVERIFY2(faces.hasMatch(), qPrintable(line));
        const int sum = faces.captured(1).toInt() + faces.captured(2).toInt();
        QVERIFY2(line.section('|', 0, 0).contains(QString::number(sum)), qPrintable(line));
    }
    shoot("toolbar_dice.png");

    // An emoticon from the picker's second tab, sent to everybody.
    a.Click(Client::ToolButton("btn_chat_emoji"));
    QTest::qWait(800);
    shoot("toolbar_emoticon_picker.png");
    // The picker is a popup the window tools do not list by program: found
    // among the screen's windows by its size.
    QPoint picker;
    double pickerScale = 1;
    QString windows;
    QVERIFY2(e2e::waitFor([&] {
        QProcess tree;
        tree.start("xwininfo", {"-root", "-children"});
        tree.waitForFinished(5000);
        windows = QString::fromUtf8(tree.readAllStandardOutput());
        // 520x300, scaled by the screen's device pixel ratio.
        const QRegularExpressionMatch at =
            QRegularExpression("\"OstraClient\": \\(\"OstraClient\" \"OstraClient\"\\)\\s+(5[2-5]\\d)x(3[0-2]\\d)"
                               "\\+(-?\\d+)\\+(-?\\d+)").match(windows);
        if (at.hasMatch()) {
            picker = QPoint(at.captured(3).toInt(), at.captured(4).toInt());
            pickerScale = at.captured(1).toDouble() / 520.0;
        }
        return at.hasMatch();
    }, 10000), qPrintable(windows));
    auto clickOnScreen = [](const QPoint& at) {
        e2e::xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    };
    clickOnScreen(picker + QPoint(60, 285) * pickerScale); // the second tab
    QTest::qWait(500);
    clickOnScreen(picker + QPoint(25, 34) * pickerScale); // its first picture
    QTest::qWait(500);
    const QString first = QDir(run.homePath() + "/data/Emotions/jd").entryList(QDir::Files, QDir::Unsorted).value(0);
    QVERIFY(!first.isEmpty());
    a.Raise();
    a.Click(Client::ChatInput());
    e2e::xdo({"key", "End", "Return"});
    const QString emoticon = QStringLiteral("img[src$='/Emotions/jd/%1']").arg(first);
    QVERIFY2(e2e::waitFor([&] { return !b.LastLineWith("public", emoticon, "src").isEmpty(); }, 10000),
             qPrintable(b.pages.value("public")->Eval("document.getElementById('lines').innerHTML").toString()));
    QVERIFY(e2e::waitFor([&] { return !a.LastLineWith("private", emoticon, "src").isEmpty(); }, 10000));

    // A colour word to B: its picture in both public sub-screens.
    a.ClickInPublicPane("a.chat-name[href='durryid://u_10004']");
    const QString wordSelector = QStringLiteral("img[src$='/skin/ColorWord/jiayou.gif']");
    bool sent = false;
    // Keys that a busy screen lost are given once more.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        a.Raise();
        a.Click(Client::ToolButton("btn_chat_flower"));
        QTest::qWait(800);
        shoot("toolbar_colour_words.png");
        e2e::xdo({"key", "Down", "Down", "Return"}); // "加油", the second word
        sent = e2e::waitFor([&] { return !a.LastLineWith("public", wordSelector, "src").isEmpty(); }, 10000);
        if (!sent)
            e2e::xdo({"key", "Escape"});
    }
    QVERIFY2(sent, "no colour word at A");
    QVERIFY2(e2e::waitFor([&] { return !b.LastLineWith("public", wordSelector, "src").isEmpty(); }, 10000),
             "no colour word at B");

    // A notice written bold at 24 px in the composer.
    a.Click(Client::ToolButton("btn_chat_notice"));
    const QString composer = WindowOf(a.process->processId(), QString::fromUtf8("发送消息"));
    QVERIFY2(!composer.isEmpty(), "no composer");
    e2e::xdo({"windowraise", composer});
    // Places in the 480x280 form, scaled by the screen's device pixel ratio.
    const QRegularExpressionMatch width =
        QRegularExpression("Geometry: (\\d+)x").match(e2e::xdo({"getwindowgeometry", composer}));
    const double scale = width.hasMatch() ? width.captured(1).toDouble() / 480.0 : 1.0;
    auto clickComposer = [&](int x, int y) { e2e::clickAt(composer, qRound(x * scale), qRound(y * scale)); };
    clickComposer(84, 266); // "字体"
    QTest::qWait(500);
    clickComposer(185, 232); // the size list: 18 is stored, 24 three further
    QTest::qWait(500);
    e2e::xdo({"key", "Down", "Down", "Down", "Return"});
    QTest::qWait(300);
    clickComposer(257, 232); // bold
    clickComposer(240, 60);
    e2e::typeText("notice in bold");
    shoot("toolbar_composer.png");
    e2e::xdo({"key", "Return"});
    const QString noticeStyle = QStringLiteral(
        "(function(){var b=[].slice.call(document.querySelectorAll('#lines b')).filter(function(e){"
        "return e.textContent.indexOf('notice in bold')>=0}).pop();if(!b)return '';var s=getComputedStyle(b);"
        "return s.fontSize+' '+s.fontWeight;})()");
    for (Client* client : {&a, &b}) {
        QString style;
        QVERIFY2(e2e::waitFor([&] { return !(style = client->pages.value("private")->Eval(noticeStyle).toString())
                                                   .isEmpty(); }, 10000),
                 qPrintable(client->Text("private")));
        QCOMPARE(style, QStringLiteral("24px 700"));
    }
    const QJsonObject config =
        QJsonDocument::fromJson(e2e::readAll(run.homePath() + "/UserData/10002/user.cfg")).object();
    QCOMPARE(config.value("NotifyMsgFontSize").toInt(), 24);
    QCOMPARE(config.value("NotifyMsgBontBold").toBool(), true);
    e2e::xdo({"windowclose", composer});

    // The ranking and garage pages: their sizes, and pages that name A.
    const struct {
        const char* button;
        const char* address;
        const char* title;
        QSize size;
    } pages[] = {{"btn_chat_rank", "/home/wnd/rank/room/", "排行榜", QSize(550, 600)},
                 {"btn_chat_car", "/home/wnd/garage/", "商城", QSize(610, 720)}};
    for (const auto& row : pages) {
        std::shared_ptr<devtools::Page> page;
        // A click that a busy screen lost is given once more.
        for (int attempt = 0; attempt < 2 && !page; ++attempt) {
            a.Raise();
            a.Click(Client::ToolButton(row.button));
            page = a.WebPage(QLatin1String(row.address));
        }
        QVERIFY2(page, row.address);
        QString who;
        QVERIFY2(e2e::waitFor([&] {
            who = page->Eval("(document.getElementById('who')||{}).textContent||''").toString();
            return who == QString::fromUtf8("夜行者 (10002)");
        }, 20000), qPrintable(QLatin1String(row.address) + page->Eval("document.documentElement.outerHTML").toString()));
        const QString window = WindowOf(a.process->processId(), QString::fromUtf8(row.title));
        const QRegularExpressionMatch size =
            QRegularExpression("Geometry: (\\d+)x(\\d+)").match(e2e::xdo({"getwindowgeometry", window}));
        QVERIFY2(size.hasMatch(), row.title);
        QCOMPARE(QSize(qRound(size.captured(1).toDouble() / scale), qRound(size.captured(2).toDouble() / scale)),
                 row.size);
    }

    // A's password reaches neither a log file nor the debug output.
    QTest::qWait(500);
    QVERIFY(!run.logFiles().contains("123456"));
    QVERIFY(!run.clientOutput().contains(QStringLiteral("123456")));
}

// A takes a public microphone and publishes the synthetic camera through the
// media server; B's first public panel shows the moving picture until A leaves.
void TestRoomE2E::publicVideoReachesTheOtherClient()
{
    if (!QFileInfo::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
        QSKIP("no nginx RTMP module on this machine");
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic");
    TwoClients two(9305, {"--media-port", "0"});
    if (QTest::currentTestFailed())
        return;
    e2e::PlatformRun& run = two.run;
    Client& a = *two.a;
    Client& b = *two.b;
    const QPoint atA(20, 73), atB(1370, 73);
    QVERIFY2(e2e::waitFor([&] { return !LeftColumnMoves(atB); }, 10000), "B's panels move before anyone publishes");

    // A takes the first public microphone from the mic menu.
    a.Raise();
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("mic 10002 room 1001 on 1 by 10002"); }, 10000),
             qPrintable(run.serverOutput()));
    // Moving twice in a row: the picture, not the slot opening.
    if (!e2e::waitFor([&] { return LeftColumnMoves(atB) && LeftColumnMoves(atB); }, 20000)) {
        QByteArray logs;
        for (const QFileInfo& f : QDir(two.homeB.path() + "/home/log").entryInfoList(QDir::Files))
            logs += e2e::readAll(f.filePath());
        QFAIL(qPrintable("A's picture never moves in B's panel\n"
                         + QString::fromUtf8(logs).split('\n').filter(QRegularExpression("PULL|PLAY|STREAM")).mid(0, 40).join('\n')));
    }
    QVERIFY(LeftColumnMoves(atA)); // A's own tile shows A
    QVERIFY2(a.WaitText("private", QString::fromUtf8("你 已经成功上麦"), 20000), qPrintable(a.Text("private")));
    QVERIFY2(b.WaitText("private", QString::fromUtf8("已经成功上麦")), qPrintable(b.Text("private")));
    const QString shots = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!shots.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/public_video.png");

    // A leaves: B's slot goes back to the placeholder and stays still.
    a.Raise();
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Up", "Return"});
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().contains("mic 10002 room 1001 off 1 by 10002"); }, 10000),
             qPrintable(run.serverOutput()));
    QVERIFY2(e2e::waitFor([&] { return !LeftColumnMoves(atB); }, 10000), "B's panel keeps moving after A left");
    QVERIFY2(b.WaitText("private", QString::fromUtf8("已经关麦")), qPrintable(b.Text("private")));

    // With publishes refused, A is told and taken off the microphone again.
    Control(QStringLiteral("publish-refuse?on=1"));
    a.Raise();
    a.Click(Client::MicButton());
    QTest::qWait(800);
    e2e::xdo({"key", "Down", "Return"});
    QVERIFY2(a.WaitText("private", QString::fromUtf8("推流失败"), 40000),
             qPrintable(a.Text("private")));
    QVERIFY2(e2e::waitFor([&] { return run.serverOutput().count("mic 10002 room 1001 off 1 by 10002") >= 2; }, 10000),
             qPrintable(run.serverOutput()));
    two.processB.kill();
    two.processB.waitForFinished(5000);
}

QTEST_MAIN(TestRoomE2E)
#include "tst_room_e2e.moc"
