// The shipped chat pages in a real web view: the script functions, lines
// built from hostile records shown as text, the Content-Security-Policy, and
// links coming back as refused navigations.

#include "core/msgdata.h"
#include "room/chatcompose.h"
#include "room/chatlines.h"
#include "room/chatview.h"
#include "roomtestutil.h"
#include "ui/uiwebbase.h"

#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

namespace {

QString Append(const QString& function, const QString& html)
{
    return QStringLiteral("%1(\"%2\");").arg(function, EscapeJsString(html));
}

} // namespace

class TestChatView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pagesDefineTheirFunctions_data();
    void pagesDefineTheirFunctions();
    void hostileRecordsShowAsText_data();
    void hostileRecordsShowAsText();
    void policyBlocksInjectedScript();
    void awkwardTextArrivesIntact();
    void subLinesShowWhileTheSubScreenIsHidden();
    void linksComeBackAsRefusedNavigations_data();
    void linksComeBackAsRefusedNavigations();
    void functionsSurviveRepeatedLoadScripts();
    void oldestLinesGoAHundredAtATime_data();
    void oldestLinesGoAHundredAtATime();
    void lineAfterABatchWaitsOnlyWhileLinesPourIn_data();
    void lineAfterABatchWaitsOnlyWhileLinesPourIn();
    void streamArrivesWholeInOrderInFewBatches_data();
    void streamArrivesWholeInOrderInFewBatches();
    void linesOutOfViewCostNoLayout();
    void warmUpLoadsTheChatPageUntilItsOwnerGoes();

private:
    void Load(const QString& file);
    QString LastLineText();
    void Click(const QString& selector);

    QTemporaryDir home;
    QWidget owner;
    ChatViewHolder holder;
};

void TestChatView::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    roomtest::SetSelf(100, "me");
    roomtest::AddMember(7, "seven", "a7");
    owner.resize(600, 400);
    owner.show();
}

void TestChatView::init()
{
    Load("room.html");
}

void TestChatView::cleanup()
{
    DestroyChatViewHolder(holder);
    delete holder.frame; // ours here; in a room the widget tree owns it
    holder.frame = nullptr;
}

void TestChatView::Load(const QString& file)
{
    cleanup();
    holder = CreateChatViewHolder(&owner, true);
    AttachChatView(holder);
    holder.frame->resize(600, 400);
    holder.frame->show();
    QSignalSpy loaded(holder.page, &QWebEnginePage::loadFinished);
    holder.page->load(ChatPageUrl(file));
    QVERIFY(loaded.wait(15000));
    QVERIFY(loaded.first().first().toBool());
}

QString TestChatView::LastLineText()
{
    return roomtest::Eval(holder.page, "var l = document.querySelectorAll('#lines .line'); l.length ? l[l.length-1].textContent : ''")
        .toString();
}

// A real mouse click: links of other schemes are followed (and so refused by
// the page) only on the user's own gesture.
void TestChatView::Click(const QString& selector)
{
    const QVariantList box = roomtest::Eval(holder.page, QStringLiteral("var r = document.querySelector(\"%1\")"
                                                             ".getBoundingClientRect(); [r.left, r.top, r.width, r.height]")
                                                   .arg(selector))
                                 .toList();
    QCOMPARE(box.size(), 4);
    const QPoint centre(int(box[0].toDouble() + box[2].toDouble() / 2), int(box[1].toDouble() + box[3].toDouble() / 2));
    QWidget* target = holder.view->focusProxy();
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, centre);
}

void TestChatView::pagesDefineTheirFunctions_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("room") << "room.html";
    QTest::newRow("sub screen") << "room_sub_screen.html";
    QTest::newRow("speaker") << "speak.html";
}

void TestChatView::pagesDefineTheirFunctions()
{
    QFETCH(QString, file);
    Load(file);
    const QString check = "['append','appendSub','setUpPublicWindows','setDownSelftWindows',"
                          "'initPublicChatStatus','initPrivateChatStatus'].every(function(f){"
                          "return typeof window[f] === 'function';})";
    QCOMPARE(roomtest::Eval(holder.page, check).toBool(), true);
    RunChatScript(holder, Append("append", "<b>first</b>"));
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), QString("first"), roomtest::kGuiWaitMs);
}

void TestChatView::hostileRecordsShowAsText_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("shownNickname");
    QTest::addColumn<QString>("shownContent");
    QTest::newRow("img onerror") << "<img src=x onerror=\"window.pwned=1\">" << "<img src=x onerror=\"window.pwned=2\">t"
                                 << "<img src=x onerror=\"window.pwned=1\">(a7)" << "t";
    QTest::newRow("script") << "<script>window.pwned=1</script>" << "<script>window.pwned=2</script>s"
                            << "<script>window.pwned=1</script>(a7)" << "s";
    QTest::newRow("javascript link") << "n" << "<a href=\"javascript:window.pwned=1\">go</a>" << "n(a7)" << "go";
    QTest::newRow("placeholders") << "%2%3" << "%8 %1" << "%2%3(a7)" << "%8 %1";
    QTest::newRow("entities") << "&lt;b&gt;" << "&lt;i&gt;x" << "&lt;b&gt;(a7)" << "<i>x";
    QTest::newRow("quote and backslash") << "a\"b\\c'" << "it's \"q\" \\" << "a\"b\\c'(a7)" << "it's \"q\" \\";
}

void TestChatView::hostileRecordsShowAsText()
{
    QFETCH(QString, nickname);
    QFETCH(QString, content);
    QFETCH(QString, shownNickname);
    QFETCH(QString, shownContent);
    MsgData record;
    record.SetInt("srcid", 7);
    record.SetString("src_nickname", nickname.toStdString());
    record.SetString("to_nickname", "x");
    record.SetString("content", content.toStdString());
    ChatEnv env;
    env.selfId = 100;
    const ChatLines lines = UserChatLines(record, env, nullptr);
    QCOMPARE(lines.size(), 1);
    RunChatScript(holder, Append("append", lines[0].html));
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(holder.page, "document.querySelectorAll('#lines .line').length").toInt() == 1, roomtest::kGuiWaitMs);
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelector('#lines .line a.chat-name').textContent").toString(),
             shownNickname);
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelector('#lines .line .content').textContent").toString(),
             shownContent);
    // No element carries a handler or a script, and nothing ran.
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelectorAll('#lines script, #lines img[src=\"x\"], #lines [onerror]').length")
                 .toInt(),
             0);
    QCOMPARE(roomtest::Eval(holder.page, "typeof window.pwned").toString(), QString("undefined"));
}

// Even a line that bypassed the program's escaping could not run script: the
// page's policy refuses inline handlers and javascript: addresses.
void TestChatView::policyBlocksInjectedScript()
{
    RunChatScript(holder, Append("append", "<img src=nothing.png onerror=\"window.pwned=1\">"
                                           "<a id='js' href=\"javascript:window.pwned=2\">x</a>"));
    QTRY_COMPARE_WITH_TIMEOUT(roomtest::Eval(holder.page, "document.querySelectorAll('#lines img').length").toInt(), 1, roomtest::kGuiWaitMs);
    roomtest::Eval(holder.page, "document.getElementById('js').click()");
    QTest::qWait(300); // give a handler that should not run the chance to
    QCOMPARE(roomtest::Eval(holder.page, "typeof window.pwned").toString(), QString("undefined"));
}

void TestChatView::awkwardTextArrivesIntact()
{
    // (A carriage return would reach the page too, but the HTML parser turns it
    // into a line feed.)
    const QString text = QStringLiteral("a\"b\\c\nd\u2028f\u2029g'h");
    RunChatScript(holder, Append("append", HtmlEscape(text)));
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), text, roomtest::kGuiWaitMs);
}

void TestChatView::subLinesShowWhileTheSubScreenIsHidden()
{
    RunChatScript(holder, "setUpPublicWindows(); initPublicChatStatus(true);");
    RunChatScript(holder, Append("appendSub", "sub line"));
    const QString display = "getComputedStyle(document.querySelector('#lines .line.sub')).display";
    QTRY_COMPARE_WITH_TIMEOUT(roomtest::Eval(holder.page, display).toString(), QString("none"), roomtest::kGuiWaitMs);
    RunChatScript(holder, "initPublicChatStatus(false);");
    QTRY_COMPARE_WITH_TIMEOUT(roomtest::Eval(holder.page, display).toString(), QString("block"), roomtest::kGuiWaitMs);
}

void TestChatView::linksComeBackAsRefusedNavigations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("public switch, shown") << "setUpPublicWindows(); initPublicChatStatus(true);"
                                          << "publicwindowssitchshowall://false";
    QTest::newRow("private switch, hidden") << "setDownSelftWindows(); initPrivateChatStatus(false);"
                                            << "selfwindowssitchshowall://true";
}

void TestChatView::linksComeBackAsRefusedNavigations()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QSignalSpy links(holder.page, &UIWebBase::ResultHerf);
    RunChatScript(holder, setup);
    QTRY_VERIFY_WITH_TIMEOUT(!roomtest::Eval(holder.page, "document.getElementById('sub-switch').hidden").toBool(), roomtest::kGuiWaitMs);
    Click("#sub-switch");
    QTRY_COMPARE_WITH_TIMEOUT(links.size(), 1, roomtest::kGuiWaitMs);
    QCOMPARE(links.first().first().toString(), expected);

    // A template's name link: the room reads the user id from it.
    tagMemberInfo member(7);
    member.nickname = "seven";
    ChatEnv env;
    const ChatLines lines = EnterLines(member, env);
    QCOMPARE(lines.size(), 1);
    RunChatScript(holder, Append("append", lines[0].html));
    QTRY_COMPARE_WITH_TIMEOUT(roomtest::Eval(holder.page, "document.querySelectorAll('#lines a.chat-name').length").toInt(), 1, roomtest::kGuiWaitMs);
    Click("#lines a.chat-name");
    QTRY_COMPARE_WITH_TIMEOUT(links.size(), 2, roomtest::kGuiWaitMs);
    QCOMPARE(links.last().first().toString(), QString("durryid://u_7"));
    Click("#lines a.act");
    QTRY_COMPARE_WITH_TIMEOUT(links.size(), 3, roomtest::kGuiWaitMs);
    QCOMPARE(links.last().first().toString(), QString("welcome:/7"));
}

// A refused link may make the page report a load again, and the room then
// runs the load scripts again: nothing doubles and the lines stay.
void TestChatView::functionsSurviveRepeatedLoadScripts()
{
    for (int i = 0; i < 3; ++i)
        RunChatScript(holder, "setDownSelftWindows(); initPrivateChatStatus(false);");
    RunChatScript(holder, Append("append", "kept"));
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), QString("kept"), roomtest::kGuiWaitMs);
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelectorAll('#sub-switch').length").toInt(), 1);
    QCOMPARE(roomtest::Eval(holder.page, "document.getElementById('sub-switch').getAttribute('href')").toString(),
             QString("selfwindowssitchshowall://true"));
}

void TestChatView::oldestLinesGoAHundredAtATime_data()
{
    // Lines "n0", "n1", ... are sent in the given calls, each call waited for.
    QTest::addColumn<QList<int>>("calls");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("first");
    QTest::newRow("full") << QList<int>{500} << 500 << 0;
    QTest::newRow("one past full") << QList<int>{500, 1} << 400 << 101;
    QTest::newRow("refilled after a cut") << QList<int>{500, 1, 99} << 499 << 101;
    QTest::newRow("full again, cut again") << QList<int>{500, 1, 100} << 500 << 101;
    QTest::newRow("burst far past full") << QList<int>{1234} << 400 << 834;
}

// The lines kept stay where they are while lines come; they move when the
// oldest go, a hundred at a time, and never more than 500 are kept.
void TestChatView::oldestLinesGoAHundredAtATime()
{
    QFETCH(QList<int>, calls);
    QFETCH(int, kept);
    QFETCH(int, first);
    int sent = 0;
    for (int count : calls) {
        QString script;
        for (int i = 0; i < count; ++i)
            script += Append("append", QStringLiteral("n%1").arg(sent++));
        RunChatScript(holder, script);
        QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), QStringLiteral("n%1").arg(sent - 1), roomtest::kGuiWaitMs);
    }
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelectorAll('#lines .line').length").toInt(), kept);
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelector('#lines .line').textContent").toString(),
             QStringLiteral("n%1").arg(first));
}

void TestChatView::lineAfterABatchWaitsOnlyWhileLinesPourIn_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("quietMs"); // on the page's clock, between the batch going in and the line
    QTest::addColumn<bool>("inAtNextFrame");
    QTest::newRow("lone line after a quiet spell") << 30 << 300 << true;
    QTest::newRow("line after a short pause") << 1 << 150 << true;
    QTest::newRow("line right after a few lines") << 2 << 0 << false;
    QTest::newRow("line while lines pour in") << 30 << 0 << false;
}

// While lines pour in, the pane takes them in fewer, larger batches instead
// of one per frame; a line that comes after a quiet spell goes in on the
// next frame.
void TestChatView::lineAfterABatchWaitsOnlyWhileLinesPourIn()
{
    QFETCH(int, batch);
    QFETCH(int, quietMs);
    QFETCH(bool, inAtNextFrame);
    // The page's clock stands still but for the quiet spell, so that a slow
    // machine's own pauses do not count as one. The page's own frame
    // callback, asked for after the line is sent, runs after the pane's own
    // one of the same frame.
    RunChatScript(holder, QStringLiteral(R"(
        window.result = undefined;
        var clock = window.performance.now();
        window.performance.now = function () { return clock; };
        var box = document.getElementById('lines');
        var seen = new MutationObserver(function () {
          seen.disconnect();
          setTimeout(function () {
            clock += %2;
            append('last');
            requestAnimationFrame(function () {
              window.result = box.lastElementChild.textContent === 'last';
            });
          }, 0);
        });
        seen.observe(box, { childList: true });
        for (var i = 0; i < %1; ++i) append('b' + i);)")
                              .arg(batch)
                              .arg(quietMs));
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(holder.page, "window.result !== undefined").toBool(), roomtest::kGuiWaitMs);
    QCOMPARE(roomtest::Eval(holder.page, "window.result").toBool(), inAtNextFrame);
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), QString("last"), roomtest::kGuiWaitMs);
    QCOMPARE(roomtest::Eval(holder.page, "document.querySelectorAll('#lines .line').length").toInt(), batch + 1);
}

// Only the lines near the view are laid out: one far above keeps a row's
// height until the reader scrolls up, and then shows whole. Following
// the newest line lays out no more lines, so the pane's size settles in the
// frame (no resize-observer loop error).
void TestChatView::linesOutOfViewCostNoLayout()
{
    QString script = QStringLiteral("window.loops = 0; window.addEventListener('error', function (e) {"
                                    " if (/ResizeObserver/.test(e.message)) ++window.loops; });");
    for (int i = 0; i < 200; ++i)
        script += Append("append", QStringLiteral("<span style='display:inline-block;height:60px'>t%1</span>").arg(i));
    RunChatScript(holder, script);
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), QString("t199"), roomtest::kGuiWaitMs);
    const QString height = QStringLiteral("document.querySelectorAll('#lines .line')[%1].offsetHeight");
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(holder.page, height.arg(199)).toInt() >= 60, roomtest::kGuiWaitMs);
    QVERIFY(roomtest::Eval(holder.page, height.arg(0)).toInt() < 60);
    QCOMPARE(roomtest::Eval(holder.page, "window.loops").toInt(), 0);
    // The reader scrolls up: the line at the top of the view stays there
    // while the lines are laid out.
    const char* topLine = "(function(){var l=document.querySelectorAll('#lines .line');for(var i=0;i<l.length;i++)"
                          "{var r=l[i].getBoundingClientRect();if(r.bottom>0)return [i,r.top];}return [];})()";
    const QVariantList before = roomtest::Eval(holder.page, QStringLiteral("document.scrollingElement.scrollTop = "
                                                                           "document.scrollingElement.scrollHeight / 2; ")
                                                                + topLine)
                                    .toList();
    QCOMPARE(before.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(roomtest::Eval(holder.page, height.arg(0)).toInt() >= 60, roomtest::kGuiWaitMs);
    const QVariantList after = roomtest::Eval(holder.page, topLine).toList();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0).toInt(), before.at(0).toInt());
    QVERIFY(qAbs(after.at(1).toDouble() - before.at(1).toDouble()) < 2);
}

void TestChatView::streamArrivesWholeInOrderInFewBatches_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("msPerLine");
    QTest::addColumn<int>("mostBatches");
    // Faster than the page's frames: many lines to a batch.
    QTest::newRow("a line a millisecond") << 400 << 1 << 400 / 8 - 1;
    // One or two lines per frame (a hundred a second, as a gift stream
    // brings): still some fourteen batches a second, about 22 in all, not
    // one per frame (some 90).
    QTest::newRow("a line every 10 ms") << 150 << 10 << 40;
}

// Lines sent by the page's own timer, following the clock (a slow machine
// sends them in bunches rather than stretching the stream): every one goes
// in, in order, in few batches.
void TestChatView::streamArrivesWholeInOrderInFewBatches()
{
    QFETCH(int, lines);
    QFETCH(int, msPerLine);
    QFETCH(int, mostBatches);
    RunChatScript(holder, QStringLiteral(R"(
        window.batches = 0;
        new MutationObserver(function (records) { window.batches += records.length; })
            .observe(document.getElementById('lines'), { childList: true });
        var sent = 0;
        var start = performance.now();
        var sender = setInterval(function () {
          var due = Math.min(%1, Math.floor((performance.now() - start) / %2) + 1);
          while (sent < due) append('s' + sent++);
          if (sent >= %1) clearInterval(sender);
        }, 4);)")
                              .arg(lines)
                              .arg(msPerLine));
    const QString last = QStringLiteral("s%1").arg(lines - 1);
    QTRY_COMPARE_WITH_TIMEOUT(LastLineText(), last, roomtest::kGuiWaitMs);
    const QStringList texts = roomtest::Eval(holder.page, "Array.prototype.map.call(document.querySelectorAll('#lines .line'), "
                                                          "function (l) { return l.textContent; })")
                                  .toStringList();
    QCOMPARE(texts.size(), lines);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(texts[i], QStringLiteral("s%1").arg(i));
    const int batches = roomtest::Eval(holder.page, "window.batches").toInt();
    QVERIFY2(batches <= mostBatches, qPrintable(QString::number(batches)));
}

void TestChatView::warmUpLoadsTheChatPageUntilItsOwnerGoes()
{
    auto* warmOwner = new QObject;
    int calls = 0;
    WarmUpChatPages(warmOwner, [&calls] { ++calls; });
    QVERIFY(warmOwner->findChildren<UIWebBase*>().isEmpty()); // not during the caller's own turn
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 15000);
    const QList<UIWebBase*> pages = warmOwner->findChildren<UIWebBase*>();
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first()->url(), ChatPageUrl(QStringLiteral("room.html")));
    QCOMPARE(roomtest::Eval(pages.first(), "typeof window.append").toString(), QStringLiteral("function"));
    QPointer<UIWebBase> page = pages.first();
    delete warmOwner;
    QVERIFY(page.isNull());
}

QTEST_MAIN(TestChatView)
#include "tst_chatview.moc"
