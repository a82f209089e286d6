// The room window over a room connection fed with decoded records: opening
// lines, chat, notices, members, errors and links reach the right chat pane,
// read back from the pages' DOM; the chat input's line goes out as request 9.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/rollrecord.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/chatcompose.h"
#include "room/chatlines.h"
#include "room/heaprelease.h"
#include "room/tpanelrunway.h"
#include "room/twndroom.h"
#include "media/cavzego.h"
#include "media/tpublicvideo.h"
#include "roomfeatures/tuigift.h"
#include "roomfeatures/tuimember.h"
#include "roomtestutil.h"
#include "ui/uiwebbase.h"

#include <QCheckBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QtEndian>
#include <QWebEngineView>
#include <QEventLoop>
#include <QtTest>

#include <memory>

namespace {
constexpr int kSelf = 100;
constexpr int kRoom = 55;

MsgData ChatRecord(int src, int to, const std::string& nickname, const std::string& content, int isprivate = 0)
{
    MsgData record;
    record.SetInt("vcbid", kRoom);
    record.SetInt("srcid", src);
    record.SetInt("toid", to);
    record.SetInt("isprivate", isprivate);
    record.SetString("src_nickname", nickname);
    record.SetString("to_nickname", "to");
    record.SetString("content", content);
    return record;
}
} // namespace

class TestTWndRoom : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingLines();
    void chatLinesReachTheirPanes();
    void hostileChatShowsAsText();
    void noticesErrorsAndServerTexts();
    void connectionLostIsOnlyPeeked();
    void membersEnterAndLeave();
    void forwardedWelcome();
    void linesBeforeTheirPageLoadsAreKept();
    void linksSetTargetAndSubScreens();
    void eventsOfAnotherConnectionAreDropped();
    void connectionFreedFirstIsNeverUsed();
    void sendingNeedsTheRight();
    void sendingQueuesTheComposedLine();
    void videoPanelsFollowTheHeight_data();
    void videoPanelsFollowTheHeight();
    void hiddenRoomPlaysNoSound();
    void floodShowsTheNewestLine_data();
    void floodShowsTheNewestLine();
    void readerScrolledUpStaysPut();
    void busyPageGetsLinesInFewerCalls();
    void heapGivenBackOnceABurstOfLinesEnds();
    void memberListShownOncePerWholeList();
    void perMessageDebugLinesFollowTheirCategory();
    void storedLotteryReplaysOnTheNextRunway();
    void eventsBeforeTheBuildWaitForIt();
    void windowGoneWhileBuilding();
    void leftWindowGoesInTurns();

private:
    // Appends `count` numbered lines (each followed by `tail`) to the public
    // pane and waits for the last.
    void Flood(const QString& tag, int count, const QString& tail = QString());
    // The texts of a pane's lines.
    QStringList Lines(int pane);
    bool PaneHas(int pane, const QString& text);
    void Post(int code, const MsgData& record) { connection->PostResponse(code, record); }
    void GrantChat(bool granted);

    QTemporaryDir home;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;
};

void TestTWndRoom::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadThemes();
    roomtest::SetSelf(kSelf, "me");
    roomtest::AddMember(kSelf, "me", "aself");
    roomtest::AddMember(7, "seven", "a7");
    roomtest::AddMember(8, "eight", "a8");
    RoomInfo room;
    room.roomid = kRoom;
    room.greetings = "hello <b>all</b>";
    room.notice = "notice & rules";
    dfg->SetRoomInfo(room);
}

void TestTWndRoom::init()
{
    window = new TWndRoom;
    connection = std::make_unique<WorkHandler>(window, 1);
    tagMemberInfo seven(7);
    seven.nickname = "seven";
    connection->UpsertMember(seven);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, connection.get());
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), 20000);
    // The opening lines go out on the next page-ready tick.
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, QStringLiteral("进入房间")), 10000);
}

void TestTWndRoom::cleanup()
{
    window->ExitRoom();
    // Nothing may post to the window once it is gone.
    if (connection)
        connection->SetReceiver(nullptr);
    connection.reset();
    delete window;
    window = nullptr;
    GrantChat(false);
}

QStringList TestTWndRoom::Lines(int pane)
{
    UIWebBase* page = window->PaneView(pane);
    if (!page)
        return {};
    return roomtest::Eval(page, "Array.prototype.map.call(document.querySelectorAll('#lines .line'),"
                      " function(l){ return l.textContent; })")
        .toStringList();
}

bool TestTWndRoom::PaneHas(int pane, const QString& text)
{
    const QStringList lines = Lines(pane);
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void TestTWndRoom::GrantChat(bool granted)
{
    RightsTable* rights = RightsTable::GetInstance();
    std::lock_guard<std::mutex> lock(rights->Mutex());
    rights->ClearRight(1);
    if (granted)
        rights->ResetEntry(1, 0, 0); // role 0, level 0: the own test record
}

void TestTWndRoom::openingLines()
{
    QVERIFY(PaneHas(ChatPane::Private, "hello <b>all</b>"));
    QVERIFY(PaneHas(ChatPane::PublicSub, "notice & rules"));
    // The sub-screen's line is also given to the public page.
    QVERIFY(roomtest::Eval(window->PaneView(ChatPane::Public), "document.querySelectorAll('#lines .line.sub').length").toInt()
            >= 1);
    QVERIFY(PaneHas(ChatPane::Public, "(me)")); // the own enter line, from t_self
}

void TestTWndRoom::chatLinesReachTheirPanes()
{
    Post(9, ChatRecord(7, 8, "seven", "between others"));
    Post(9, ChatRecord(kSelf, 7, "me", "mine to seven"));
    Post(9, ChatRecord(7, kSelf, "seven", "whisper to me", 1));
    Post(9, ChatRecord(7, 8, "seven", "whisper between others", 1));
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, "between others"), roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, "mine to seven"), roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, "whisper to me"), roomtest::kGuiWaitMs);
    QVERIFY(!PaneHas(ChatPane::Public, "mine to seven"));
    QVERIFY(!PaneHas(ChatPane::Private, "whisper between others"));
    QVERIFY(!PaneHas(ChatPane::Public, "whisper between others"));
    // The own line names the sender "你".
    QVERIFY(PaneHas(ChatPane::Private, QStringLiteral("你 对")));
}

void TestTWndRoom::hostileChatShowsAsText()
{
    const std::string nickname = "<img src=x onerror=\"window.pwned=1\">%2";
    Post(9, ChatRecord(7, 8, nickname, "<script>window.pwned=2</script><b>bold</b> \"q\"\\"));
    MsgData dice = ChatRecord(7, 0, "seven", "1',2");
    dice.SetInt("type", 12);
    Post(9, dice);
    MsgData word = ChatRecord(7, 0, "seven", "x.gif' onerror='window.pwned=3");
    word.SetInt("type", 13);
    Post(9, word);
    MsgData fine = ChatRecord(7, 0, "seven", "3,5");
    fine.SetInt("type", 12);
    Post(9, fine);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, QString::fromStdString(nickname) + "(a7)"), roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(window->PaneView(ChatPane::Public), "document.querySelectorAll('#lines img[src$=\"/skin/dice/3.gif\"]').length")
                    .toInt() == 1, roomtest::kGuiWaitMs);
    UIWebBase* page = window->PaneView(ChatPane::Public);
    QVERIFY(PaneHas(ChatPane::Public, "bold \"q\"\\"));
    QCOMPARE(roomtest::Eval(page, "document.querySelectorAll('#lines b').length").toInt(), 1);
    QCOMPARE(roomtest::Eval(page, "document.querySelectorAll('#lines script, #lines [onerror]').length").toInt(), 0);
    QCOMPARE(roomtest::Eval(window->PaneView(ChatPane::PublicSub), "document.querySelectorAll('#lines [onerror]').length").toInt(),
             0);
    QCOMPARE(roomtest::Eval(page, "typeof window.pwned").toString(), QString("undefined"));
}

void TestTWndRoom::noticesErrorsAndServerTexts()
{
    MsgData notice;
    notice.SetInt("type", 1);
    notice.SetInt("userid", 7);
    notice.SetString("username", "seven");
    notice.SetString("alias", "a7");
    notice.SetString("content", "room notice text");
    Post(10, notice);
    MsgData speaker = notice;
    speaker.SetInt("type", 2);
    speaker.SetString("content", "speaker text");
    speaker.SetString("roomname", "");
    speaker.SetInt("vcbid", 1234);
    Post(11, speaker);
    MsgData error;
    error.SetInt("code", 2025);
    Post(2, error);
    MsgData server;
    server.SetString("message", "<i>server</i>");
    Post(32, server);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, "room notice text"), roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Speaker, "speaker text"), roomtest::kGuiWaitMs);
    QVERIFY(PaneHas(ChatPane::Speaker, "[1234]"));
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, QStringLiteral("余额不足")), roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Speaker, "<i>server</i>"), roomtest::kGuiWaitMs);
}

void TestTWndRoom::connectionLostIsOnlyPeeked()
{
    MsgData state;
    state.SetInt("roomid", kRoom);
    state.SetInt("model", 1);
    state.SetInt("state", -3);
    const int slot = connection->PostResponse(MainCode::ConnectionState, state);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, "-3)"), roomtest::kGuiWaitMs);
    QCOMPARE(window->MemberPanel()->Count(), 0);
    MsgData still;
    QVERIFY(connection->PeekResponse(slot, still));
    QCOMPARE(still.GetInt("state"), -3);
}

void TestTWndRoom::membersEnterAndLeave()
{
    tagMemberInfo eight(8);
    eight.nickname = "eight";
    eight.alias = "a8";
    connection->UpsertMember(eight);
    MsgData enter;
    enter.SetInt("userid", 8);
    Post(6, enter);
    QTRY_COMPARE_WITH_TIMEOUT(window->MemberPanel()->Count(), 2, roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, "a8(eight)"), roomtest::kGuiWaitMs);
    window->SetChatTarget(8, "eight", true);
    QCOMPARE(window->GetChatTargetText(), QString("8"));
    QCOMPARE(window->GiftPanel()->GiveToId(), 8);

    MsgData leave;
    leave.SetInt("srcid", 8);
    Post(18, leave);
    Post(18, leave); // the same member again within a second: one line
    QTRY_COMPARE_WITH_TIMEOUT(window->MemberPanel()->Count(), 1, roomtest::kGuiWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, QStringLiteral("离开了房间")), roomtest::kGuiWaitMs);
    QTest::qWait(200);
    int exits = 0;
    for (const QString& line : Lines(ChatPane::Public))
        exits += line.contains(QStringLiteral("离开了房间"));
    QCOMPARE(exits, 1);
    QCOMPARE(window->GiftPanel()->GiveToId(), 0);
    QVERIFY(window->GetChatTargetText().isEmpty());
}

void TestTWndRoom::forwardedWelcome()
{
    MsgData forward;
    forward.SetInt("srcid", 7);
    forward.SetString("text", "welcome:/100");
    Post(31, forward);
    MsgData forged;
    forged.SetInt("srcid", 7);
    forged.SetString("text", "thanks://<b>x</b>-1-1");
    Post(31, forged);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, QStringLiteral("热烈欢迎")), roomtest::kGuiWaitMs);
    QVERIFY(PaneHas(ChatPane::Private, "me(aself)"));
    QVERIFY(!PaneHas(ChatPane::Private, QStringLiteral("感谢")));
}

void TestTWndRoom::linesBeforeTheirPageLoadsAreKept()
{
    // A second room window, written to before any of its pages has loaded.
    TWndRoom* const fixture = window;
    std::unique_ptr<TWndRoom> early(new TWndRoom);
    early->resize(1400, 900);
    early->show();
    early->AppendMsg(ChatPane::Private, QStringLiteral("<div class='msg'>early private</div>"));
    early->AppendMsg(ChatPane::Public, QStringLiteral("<div class='msg'>early public</div>"));
    window = early.get();
    const bool privateSeen = QTest::qWaitFor([&] { return PaneHas(ChatPane::Private, "early private"); }, 20000);
    const bool publicSeen = QTest::qWaitFor([&] { return PaneHas(ChatPane::Public, "early public"); }, 20000);
    window = fixture;
    QVERIFY(privateSeen);
    QVERIFY(publicSeen);
}

void TestTWndRoom::linksSetTargetAndSubScreens()
{
    window->OnWebLink("durryid://u_9"); // not a member: nothing
    QCOMPARE(window->GetChatTargetText(), QString("0"));
    window->OnWebLink("durryid://u_7");
    QCOMPARE(window->GetChatTargetText(), QString("7"));
    window->OnWebLink("durryid://u_7-x"); // already listed: selected, not added again
    QCOMPARE(window->GetChatTargetText(), QString("7"));

    UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    auto* privateSub = window->PaneView(ChatPane::PrivateSub)->view();
    window->OnWebLink("selfwindowssitchshowall://true");
    QVERIFY(config->room_show_private_chat_sub_screen);
    QVERIFY(privateSub->isVisible());
    window->OnWebLink("selfwindowssitchshowall://false");
    QVERIFY(!config->room_show_private_chat_sub_screen);
    QVERIFY(!privateSub->isVisible());
    window->OnWebLink("nonsense");
    window->OnWebLink(":/x");
}

void TestTWndRoom::eventsOfAnotherConnectionAreDropped()
{
    WorkHandler other(window, 1);
    other.PostResponse(9, ChatRecord(7, 8, "seven", "from elsewhere"));
    Post(9, ChatRecord(7, 8, "seven", "from here"));
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, "from here"), roomtest::kGuiWaitMs);
    QVERIFY(!PaneHas(ChatPane::Public, "from elsewhere"));
}

void TestTWndRoom::sendingNeedsTheRight()
{
    window->ChatInput()->setPlainText("hi");
    QTest::keyClick(window->ChatInput(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Private, QStringLiteral("没有该权限")), roomtest::kGuiWaitMs);
    QCOMPARE(window->ChatInput()->toPlainText(), QString("hi")); // nothing sent, nothing cleared
}

void TestTWndRoom::connectionFreedFirstIsNeverUsed()
{
    // The owner frees the connection while the room still runs (a room left
    // behind by a failed entry): its keep-alive and senders must not reach it.
    GrantChat(true);
    connection->SetReceiver(nullptr);
    connection.reset();
    QVERIFY(!window->Connection());
    for (QTimer* timer : window->findChildren<QTimer*>())
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    window->SendDice();
    window->Request_Mic(11);
    window->ChatInput()->setPlainText("after");
    window->Request_SendMsg();
    QVERIFY(!window->Connection());
}

void TestTWndRoom::sendingQueuesTheComposedLine()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // A fresh window on a connection to the recording server.
    cleanup();
    GrantChat(true);
    window = new TWndRoom;
    connection = std::make_unique<WorkHandler>(window, 1);
    connection->Start("127.0.0.1", server.serverPort(), kRoom);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    window->EnterRoom(kRoom, connection.get());

    // Typed as the user types: in the input font.
    QTextCursor cursor = window->ChatInput()->textCursor();
    cursor.insertText("one <two>");
    cursor.insertBlock();
    cursor.insertText("three");
    QTest::keyClick(window->ChatInput(), Qt::Key_Enter);
    QCOMPARE(window->ChatInput()->toPlainText(), QString());
    QByteArray received;
    // A line is its first paragraph only.
    const QByteArray expected = "color:#FF0000'>one &lt;two&gt;</font>";
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).contains(expected), 5000);
    QVERIFY(!received.contains("three"));
    // Its frame carries message id 9 (byte 4 of the 10-byte header).
    const int at = received.indexOf("<font style=");
    QVERIFY(at > 0);
    int frame = 0;
    bool chatFrame = false;
    while (frame + 10 <= received.size()) {
        const int length = qFromLittleEndian<qint32>(received.constData() + frame);
        if (length < 10)
            break;
        if (at >= frame && at < frame + length)
            chatFrame = received.at(frame + 4) == 9;
        frame += length;
    }
    QVERIFY(chatFrame);
}

void TestTWndRoom::videoPanelsFollowTheHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("panel");
    QTest::newRow("705") << 705 << QSize(266, 220);
    QTest::newRow("615") << 615 << QSize(226, 190);
}

void TestTWndRoom::videoPanelsFollowTheHeight()
{
    QFETCH(int, height);
    QFETCH(QSize, panel);
    window->resize(1400, height);
    const QList<TPublicVideo*> panels = window->findChildren<TPublicVideo*>();
    QCOMPARE(panels.size(), 3);
    // The panels' height is a maximum (the layout's spacing may take a pixel
    // or two of it), so that they never hold the room at a larger size.
    for (TPublicVideo* video : panels) {
        QTRY_COMPARE_WITH_TIMEOUT(video->width(), panel.width(), roomtest::kGuiWaitMs);
        QVERIFY2(video->height() <= panel.height() && video->height() >= panel.height() - 4,
                 qPrintable(QString::number(video->height())));
    }
}

void TestTWndRoom::hiddenRoomPlaysNoSound()
{
    CAVZego* media = CAVZego::GetInstance();
    window->hide();
    QVERIFY(media->AllPlayAudioMuted());
    window->show();
    QVERIFY(!media->AllPlayAudioMuted()); // the speaker button is not selected
}


void TestTWndRoom::Flood(const QString& tag, int count, const QString& tail)
{
    for (int i = 0; i < count; ++i)
        window->AppendMsg(ChatPane::Public, QStringLiteral("%1 %2").arg(tag).arg(i) + tail);
    const QString last = QStringLiteral("%1 %2").arg(tag).arg(count - 1);
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(window->PaneView(ChatPane::Public),
                                            "(document.getElementById('lines').lastElementChild||{}).textContent")
                                     .toString()
                                 == last,
                             roomtest::kGuiWaitMs);
    QTest::qWait(200); // the page's scrolling after its last batch
}

void TestTWndRoom::floodShowsTheNewestLine_data()
{
    QTest::addColumn<QString>("tail");
    QTest::newRow("text") << QString();
    // Pictures without a size, as the level and gender icons come: each line
    // grows once its picture has loaded, after it was placed.
    QTest::newRow("pictures") << QStringLiteral("<img src='%1'>")
                                     .arg(QUrl::fromLocalFile(TestSourceDir()
                                                              + QStringLiteral("/install/skin/room/kf.png"))
                                              .toString());
}

void TestTWndRoom::floodShowsTheNewestLine()
{
    QFETCH(QString, tail);
    Flood(QStringLiteral("flood"), 2000, tail);
    // Every picture of the lines kept has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(window->PaneView(ChatPane::Public),
                                            "Array.prototype.every.call(document.images,"
                                            " function (i) { return i.complete && i.naturalHeight > 0; })")
                                 .toBool(),
                             roomtest::kGuiWaitMs);
    QTest::qWait(200); // the page's scrolling after the last picture
    // The newest line lies inside the view, and the pane keeps a bounded number of lines.
    const QString visible = roomtest::Eval(window->PaneView(ChatPane::Public),
                                           "(function(){var l=document.getElementById('lines').lastElementChild;"
                                           "var r=l.getBoundingClientRect();"
                                           "return r.top>=0&&r.bottom<=window.innerHeight+1?l.textContent:'';})()")
                                .toString();
    QCOMPARE(visible, QStringLiteral("flood 1999"));
    QVERIFY(roomtest::Eval(window->PaneView(ChatPane::Public), "document.querySelectorAll('#lines .line').length")
                .toInt()
            <= 500);
}

void TestTWndRoom::readerScrolledUpStaysPut()
{
    Flood(QStringLiteral("before"), 600);
    UIWebBase* page = window->PaneView(ChatPane::Public);
    // The user scrolls up to read, three quarters down the pane: below the
    // lines that go when the pane is full.
    roomtest::Eval(page, "document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight * 3 / 4; true");
    QTest::qWait(300);
    const char* read = "(function(){var e=document.elementFromPoint(30,60);while(e&&!(e.classList&&"
                       "e.classList.contains('line')))e=e.parentNode;"
                       "return e?[e.textContent,e.getBoundingClientRect().top]:[];})()";
    const QVariantList before = roomtest::Eval(page, read).toList();
    QCOMPARE(before.size(), 2);
    // More lines than the pane keeps: lines above the reader are dropped.
    Flood(QStringLiteral("after"), 200);
    const QVariantList after = roomtest::Eval(page, read).toList();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0).toString(), before.at(0).toString());
    QVERIFY2(qAbs(after.at(1).toDouble() - before.at(1).toDouble()) < 2,
             qPrintable(QStringLiteral("%1 moved from %2 to %3")
                            .arg(before.at(0).toString())
                            .arg(before.at(1).toDouble())
                            .arg(after.at(1).toDouble())));
    // Back at the bottom, the pane follows new lines again.
    roomtest::Eval(page, "document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight; true");
    QTest::qWait(300);
    Flood(QStringLiteral("again"), 50);
    QCOMPARE(roomtest::Eval(page, "(function(){var l=document.getElementById('lines').lastElementChild;"
                                  "return l.getBoundingClientRect().bottom<=window.innerHeight+1;})()")
                 .toBool(),
             true);
}

void TestTWndRoom::busyPageGetsLinesInFewerCalls()
{
    UIWebBase* page = window->PaneView(ChatPane::Public);
    // Counts the calls that bring lines: each call into the page is a task of
    // its own, and a microtask ends with it.
    roomtest::Eval(page, "window.__calls = 0; var inCall = false, add = window.append;"
                         "window.append = function (html) { if (!inCall) { inCall = true; ++window.__calls;"
                         "  Promise.resolve().then(function () { inCall = false; }); } add(html); }; true");
    // The page's thread is held up well past the lines below: each runs
    // only after this script, whatever the machine's speed.
    page->runJavaScript(QStringLiteral("var end = Date.now() + 2500; while (Date.now() < end) {}"));
    constexpr int kLines = 30;
    for (int i = 0; i < kLines; ++i) {
        window->AppendMsg(ChatPane::Public, QStringLiteral("busy %1").arg(i));
        QTest::qWait(15); // longer than the gathering period: each line would go in a call of its own
    }
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ChatPane::Public).filter(QStringLiteral("busy ")).size(), kLines,
                              roomtest::kGuiWaitMs);
    // The two calls sent before the page was seen to fall behind, and one
    // with all that gathered while it was busy.
    const int calls = roomtest::Eval(page, "window.__calls").toInt();
    QVERIFY2(calls <= 3, qPrintable(QString::number(calls)));
    const QStringList busy = Lines(ChatPane::Public).filter(QStringLiteral("busy "));
    for (int i = 0; i < kLines; ++i)
        QCOMPARE(busy.at(i), QStringLiteral("busy %1").arg(i));
}

// What a burst of lines left in the heap goes back to the system once the
// lines stop; a few lines now and then are not worth it.
void TestTWndRoom::heapGivenBackOnceABurstOfLinesEnds()
{
    Flood(QStringLiteral("few"), 20);
    QTest::qWait(HeapRelease::kQuietMs + 300);
    QCOMPARE(window->HeapReleasesAfterLines(), 0);
    // About 1.3 million characters of script in all.
    const QString tail = QStringLiteral("<span title='%1'></span>").arg(QString(2000, QLatin1Char('x')));
    Flood(QStringLiteral("burst"), 330, tail);
    QTest::qWait(HeapRelease::kQuietMs / 2);
    Flood(QStringLiteral("more"), 330, tail); // still pouring in: the wait starts again
    QCOMPARE(window->HeapReleasesAfterLines(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->HeapReleasesAfterLines(), 1, HeapRelease::kQuietMs + 2000);
    QTest::qWait(HeapRelease::kQuietMs + 300);
    QCOMPARE(window->HeapReleasesAfterLines(), 1);
}

void TestTWndRoom::memberListShownOncePerWholeList()
{
    std::atomic<int> fills{0};
    CLogger::GetInstance()->SetCaptureHook([&fills](int, const std::string& line) {
        if (line.find("TUIRoom::LoadMemberList add member to ctrl") != std::string::npos)
            ++fills;
    });
    // A whole list arrives (its last part decoded): the events of its first
    // and last part, and the main window's call, fill the panel once.
    tagMemberInfo nine(9);
    nine.nickname = "nine";
    connection->UpsertMember(nine);
    // The last (and only) part of a list, as the receive thread decodes it; it posts event 7.
    const char part[3] = {1, 0, 0};
    tagMsgDataInfo info;
    info.mainid = 7;
    info.datalen = int(sizeof part);
    connection->OnResponse_DataNotify(info, part);
    MsgData list;
    list.SetInt("roomid", kRoom);
    Post(7, list);
    window->LoadMemberList();
    QTRY_COMPARE_WITH_TIMEOUT(window->MemberPanel()->Count(), 2, roomtest::kGuiWaitMs);
    QTest::qWait(200);
    CLogger::GetInstance()->SetCaptureHook(nullptr);
    QCOMPARE(fills.load(), 1);
}

void TestTWndRoom::perMessageDebugLinesFollowTheirCategory()
{
    static QStringList seen;
    seen.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        seen.append(text);
    });
    // Nobody asked: what people write stays out.
    QLoggingCategory::setFilterRules(QString());
    window->AppendMsg(ChatPane::Public, QStringLiteral("category by default"));
    QLoggingCategory::setFilterRules(QStringLiteral("ostra.room.chat.debug=true"));
    window->AppendMsg(ChatPane::Public, QStringLiteral("category on"));
    QLoggingCategory::setFilterRules(QStringLiteral("ostra.room.chat.debug=false"));
    window->AppendMsg(ChatPane::Public, QStringLiteral("category off"));
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    QVERIFY(seen.filter(QStringLiteral("========================>")).join('|').contains(QStringLiteral("category on")));
    QVERIFY(seen.filter(QStringLiteral("category off")).isEmpty());
    QVERIFY(seen.filter(QStringLiteral("category by default")).isEmpty());
    // Both lines still reach the page.
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, QStringLiteral("category off")), roomtest::kGuiWaitMs);
}

void TestTWndRoom::storedLotteryReplaysOnTheNextRunway()
{
    auto runwayTexts = [this] {
        QStringList texts;
        auto* runway = window->findChild<TPanelRunWay*>();
        if (runway && runway->Line())
            for (const QLabel* label : runway->Line()->findChildren<QLabel*>())
                if (!label->text().isEmpty() && label->textFormat() == Qt::PlainText)
                    texts << label->text();
        return texts;
    };
    QVERIFY(runwayTexts().isEmpty()); // nothing stored yet

    // The last win as a lottery stores it; a room opened later shows it again.
    RollRecord roll;
    roll.valid = 1;
    roll.userid = 7;
    roll.srcNickname = "<b>seven</b>";
    roll.toid = 8;
    roll.toNickname = "eight";
    roll.multiple = 500;
    roll.total = "25000";
    roll.time = "12-15 10:30";
    TDataWork::GetInstance()->SetRollRecord(EncodeRollRecord(roll).constData());
    cleanup();
    init();
    const QStringList texts = runwayTexts();
    TDataWork::GetInstance()->SetRollRecord(EncodeRollRecord(RollRecord()).constData());
    for (const char* text : {"<b>seven</b>", "eight", "500", "25000", "12-15 10:30"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), qPrintable(texts.join(" | ")));
    TRoolRunWay* line = window->findChild<TPanelRunWay*>()->Line();
    const int x = line->x();
    QTRY_VERIFY_WITH_TIMEOUT(line->x() != x, 2000); // and it scrolls
}

void TestTWndRoom::eventsBeforeTheBuildWaitForIt()
{
    // A window built in turns gets its connection's events before its panels
    // exist and before it is entered: they wait and are handled once it is.
    cleanup();
    window = new TWndRoom(nullptr, TUIRoom::Build::InTurns);
    connection = std::make_unique<WorkHandler>(window, 1);
    QVERIFY(!window->IsBuilt());
    QVERIFY(!window->MemberPanel());
    Post(9, ChatRecord(7, 8, "seven", "sent while building"));
    bool entered = false;
    window->WhenBuilt([this, &entered] {
        window->resize(1400, 900);
        window->show();
        window->EnterRoom(kRoom, connection.get());
        entered = true;
    });
    QVERIFY(!entered);
    QTRY_VERIFY_WITH_TIMEOUT(entered, roomtest::kGuiWaitMs);
    QVERIFY(window->IsBuilt());
    QVERIFY(window->MemberPanel());
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(ChatPane::Public, QStringLiteral("sent while building")), roomtest::kGuiWaitMs);
    // Once built, a call waits for nothing.
    bool now = false;
    window->WhenBuilt([&now] { now = true; });
    QVERIFY(now);
}

void TestTWndRoom::windowGoneWhileBuilding()
{
    QPointer<TWndRoom> building = new TWndRoom(nullptr, TUIRoom::Build::InTurns);
    bool called = false;
    building->WhenBuilt([&called] { called = true; });
    delete building.data();
    QTest::qWait(100); // the build's next turns find no window
    QVERIFY(!called);
}

void TestTWndRoom::leftWindowGoesInTurns()
{
    const QPointer<TWndRoom> left = window;
    const QPointer<UIWebBase> page = window->PaneView(ChatPane::Public);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(window->MemberPanel()->Count() > 0, roomtest::kGuiWaitMs);
    const int members = window->MemberPanel()->Count();
    window->ExitRoom();
    connection->SetReceiver(nullptr);
    connection.reset();
    {
        // A menu or box of the room is open, a loop that nobody marked:
        // nothing of the room goes meanwhile.
        QEventLoop loop;
        bool windowKept = false, pageKept = false, rowsKept = false;
        QTimer::singleShot(0, &loop, [&] {
            window->DeleteInTurns();
            QTest::qWait(100);
            windowKept = !left.isNull();
            pageKept = !page.isNull();
            rowsKept = left && left->MemberPanel()->Count() == members;
            loop.quit();
        });
        loop.exec();
        QVERIFY(windowKept);
        QVERIFY(pageKept);
        QVERIFY(rowsKept);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!left, roomtest::kGuiWaitMs);
    QVERIFY(!page);

    // Without one: the chat views in one turn, the window in the next.
    init();
    const QPointer<TWndRoom> next = window;
    const QPointer<UIWebBase> nextPage = window->PaneView(ChatPane::Public);
    window->ExitRoom();
    connection->SetReceiver(nullptr);
    connection.reset();
    window->DeleteInTurns();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!nextPage);
    QVERIFY(next);
    QTRY_VERIFY_WITH_TIMEOUT(!next, roomtest::kGuiWaitMs);
    init(); // for cleanup
}

QTEST_MAIN(TestTWndRoom)
#include "tst_twndroom.moc"
