// The room's chat lines from records: routing to panes, shields, names,
// escaping of outside text and the known-picture rule, on the shipped
// message templates.

#include "core/msgdata.h"
#include "room/chatcompose.h"
#include "room/chatlines.h"
#include "roomtestutil.h"

#include <QtTest>

namespace {
// Passes records through the room's line builders and checks how many lines come back, for which
// pane, and with what HTML. Chat() and Env() make a record and an environment that agree on the
// room and the user's own id, so a row states just what it changes. Tables use pane -1, or a count
// of 0, for a dropped line. initTestCase must come first, as the aliases a7 and a8 in the expected
// names come from the members it adds, while the nicknames come from the records.
constexpr int kSelf = 100;
constexpr int kRoom = 55;

ChatEnv Env()
{
    ChatEnv env;
    env.selfId = kSelf;
    env.roomId = kRoom;
    env.installHtml = HtmlEscape(TDataWork::GetSystemPath());
    // A fixed time lets tests search for it in a line, and lets one prove that it did not slip
    // into a nickname.
    env.time = "21:07:05";
    return env;
}

MsgData Chat(int src, int to, int isprivate, int anonymous, const QString& content, int type = 0, int room = kRoom)
{
    MsgData record;
    record.SetInt("vcbid", room);
    record.SetInt("srcid", src);
    record.SetInt("toid", to);
    record.SetInt("isprivate", isprivate);
    record.SetInt("banonymous", anonymous);
    record.SetInt("type", type);
    // The other sender's nickname carries markup, so ordinary routing rows meet the escaping as
    // well.
    record.SetString("src_nickname", src == kSelf ? "me" : "sender<b>");
    record.SetString("to_nickname", "target");
    record.SetString("content", content.toStdString());
    return record;
}
} // namespace

class TestChatLines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void chatRouting_data();
    void chatRouting();
    void hostileChatIsNeutralised_data();
    void hostileChatIsNeutralised();
    void dice_data();
    void dice();
    void colourWord_data();
    void colourWord();
    void notices_data();
    void notices();
    void roomMessageIsEscaped();
    void forwardSplit_data();
    void forwardSplit();
    void enterLines_data();
    void enterLines();
    void fixedLines();

private:
    QTemporaryDir home;
};

void TestChatLines::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    // This nickname differs on purpose from the one in Chat(): a row expecting "sender" with a7
    // shows that the record supplies the nickname and the member list just the alias.
    roomtest::AddMember(7, "seven", "a7");
    roomtest::AddMember(8, "eight", "a8");
}

void TestChatLines::chatRouting_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("isprivate");
    QTest::addColumn<int>("anonymous");
    QTest::addColumn<bool>("shieldPrivate");
    QTest::addColumn<bool>("shieldPublic");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("pane"); // -1: no line
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("expect"); // a part of the line

    const QString ni = HtmlEscape(QStringLiteral("你"));
    const QString mystery = HtmlEscape(QStringLiteral("神秘人"));
    QTest::newRow("own public to 7") << kSelf << 7 << 0 << 0 << false << false << kRoom << 0 << false << ni;
    QTest::newRow("others public") << 7 << 8 << 0 << 0 << false << false << kRoom << 1 << false << "sender&lt;b&gt;(a7)";
    // The private shield also hides public talk addressed to one person. A line to 0, everybody,
    // passes it and is stopped by the public shield instead, as the next two rows show.
    QTest::newRow("others with target shielded") << 7 << 8 << 0 << 0 << true << false << kRoom << -1 << false << "";
    QTest::newRow("to everybody not shielded by private shield")
        << 7 << 0 << 0 << 0 << true << false << kRoom << 1 << false << HtmlEscape(QStringLiteral("大家")) + "(0)";
    QTest::newRow("to everybody shielded") << 7 << 0 << 0 << 0 << false << true << kRoom << -1 << false << "";
    // No shield is set here: a private line between two others is dropped in any case.
    QTest::newRow("private between others") << 7 << 8 << 1 << 0 << false << false << kRoom << -1 << false << "";
    QTest::newRow("private to self flashes") << 7 << kSelf << 1 << 0 << false << false << kRoom << 0 << true << ni;
    // Routing treats 1 as private, not any nonzero value. With 2 the line between two others is
    // shown in the public pane, though its wording is still that of a whisper.
    QTest::newRow("private flag 2 routed as public")
        << 7 << 8 << 2 << 0 << false << false << kRoom << 1 << false << QStringLiteral("悄悄对");
    // The link's id has to become 0 along with the name, since the real 7 in the address would
    // give the sender away.
    QTest::newRow("anonymous sender") << 7 << 8 << 0 << 1 << false << false << kRoom << 1 << false
                                      << "durryid://u_0'>" + mystery;
    // Anonymity moves the user's own public line from pane 0 to pane 1 and replaces "you" by the
    // mystery name. An own private line, in the next row, stays in pane 0.
    QTest::newRow("own anonymous public") << kSelf << 7 << 0 << 1 << false << false << kRoom << 1 << false << mystery;
    QTest::newRow("own anonymous private") << kSelf << 7 << 1 << 1 << false << false << kRoom << 0 << false << mystery;
    QTest::newRow("other room dropped") << 7 << 8 << 0 << 0 << false << false << kRoom + 1 << -1 << false << "";
}

void TestChatLines::chatRouting()
{
    QFETCH(int, src);
    QFETCH(int, to);
    QFETCH(int, isprivate);
    QFETCH(int, anonymous);
    QFETCH(bool, shieldPrivate);
    QFETCH(bool, shieldPublic);
    QFETCH(int, room);
    QFETCH(int, pane);
    QFETCH(bool, flash);
    QFETCH(QString, expect);
    ChatEnv env = Env();
    env.shieldPrivateChat = shieldPrivate;
    env.shieldPublicChat = shieldPublic;
    bool flashed = false;
    const ChatLines lines = UserChatLines(Chat(src, to, isprivate, anonymous, "hello", 0, room), env, &flashed);
    // Compared before the early return, so dropped lines are held to not flashing too.
    QCOMPARE(flashed, flash);
    if (pane < 0) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].pane, pane);
    QVERIFY2(lines[0].html.contains(expect), qPrintable(lines[0].html));
    QVERIFY(lines[0].html.contains("hello"));
    QVERIFY(lines[0].html.contains("21:07:05"));
}

void TestChatLines::hostileChatIsNeutralised_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("mustContain");
    QTest::addColumn<QString>("mustNotContain");
    // Nickname and content are handled differently. A nickname is escaped, so its tag remains
    // readable as text; content may hold HTML, so it is sanitized, and in the next two rows the
    // script tag and the javascript address vanish altogether.
    QTest::newRow("img onerror nickname") << "<img src=x onerror=alert(1)>" << "hi"
                                          << "&lt;img src=x onerror=alert(1)&gt;" << "<img src=x";
    QTest::newRow("script content") << "n" << "<script>alert(1)</script>x" << "x" << "script";
    QTest::newRow("javascript link") << "n" << "<a href='javascript:alert(1)'>go</a>" << "go" << "javascript";
    // If arguments were filled in one after another, the %8 in this nickname would take a later
    // value and the time would stand right before (a7). In the next row %2 would likewise turn
    // into the id 7.
    QTest::newRow("placeholder nickname") << "%7%8" << "x" << "%7%8(a7)" << "21:07:05(a7)";
    QTest::newRow("placeholder content") << "n" << "%2 body %8" << "%2 body %8" << "7 body";
    // The templates put attributes in single quotes, so a raw apostrophe in a name could close one
    // and start a handler.
    QTest::newRow("apostrophe nickname") << "a' onmouseover='x" << "t" << "a&#39; onmouseover=&#39;x" << "a' on";
    QTest::newRow("emoticon picture kept") << "n" << ":[smile.png]" << "/data/Emotions/mr/smile.png" << ":[smile";
}

void TestChatLines::hostileChatIsNeutralised()
{
    QFETCH(QString, nickname);
    QFETCH(QString, content);
    QFETCH(QString, mustContain);
    QFETCH(QString, mustNotContain);
    MsgData record = Chat(7, 8, 0, 0, content);
    record.SetString("src_nickname", nickname.toStdString());
    // The flash pointer is optional; callers with no use for it pass null.
    const ChatLines lines = UserChatLines(record, Env(), nullptr);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].html.contains(mustContain), qPrintable(lines[0].html));
    QVERIFY2(!lines[0].html.contains(mustNotContain), qPrintable(lines[0].html));
}

void TestChatLines::dice_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("sum");
    QTest::newRow("two dice") << "3,5" << 2 << ">8<";
    QTest::newRow("one die shows nothing") << "6" << 0 << "";
    // At most two faces are drawn, but the sum takes in all the parts: 1 + 2 + 3 gives 6.
    QTest::newRow("three parts, two shown") << "1,2,3" << 2 << ">6<";
    // One bad face drops the whole line, even though the 2 beside it is valid. The rows below do
    // the same for a path and for 7.
    QTest::newRow("quote in a face") << "1',2" << 0 << "";
    QTest::newRow("path in a face") << "../../x,2" << 0 << "";
    QTest::newRow("face out of range") << "7,1" << 0 << "";
}

void TestChatLines::dice()
{
    QFETCH(QString, content);
    QFETCH(int, images);
    QFETCH(QString, sum);
    // Dice lines are shown whatever their room id.
    const ChatLines lines = UserChatLines(Chat(7, 0, 0, 0, content, 12, kRoom + 9), Env(), nullptr);
    if (images == 0) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].pane, int(ChatPane::Public));
    QCOMPARE(lines[0].html.count("/skin/dice/"), images);
    QVERIFY2(lines[0].html.contains(sum), qPrintable(lines[0].html));
}

void TestChatLines::colourWord_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("shown");
    QTest::newRow("known word") << "sahua.gif" << true;
    // The name is written into a single-quoted picture address, so this content would end the
    // address and add a handler if it were not checked against the known words.
    QTest::newRow("breaking the attribute") << "x.gif' onerror='alert(1)" << false;
    QTest::newRow("unknown word") << "nothing.gif" << false;
}

void TestChatLines::colourWord()
{
    QFETCH(QString, content);
    QFETCH(bool, shown);
    const ChatLines lines = UserChatLines(Chat(7, 8, 0, 0, content, 13), Env(), nullptr);
    QCOMPARE(lines.size(), shown ? 1 : 0);
    if (shown) {
        // Unlike dice, which go to the public pane, a colour word goes to the pane for sub lines.
        QCOMPARE(lines[0].pane, int(ChatPane::PublicSub));
        QVERIFY(lines[0].html.contains("/skin/ColorWord/sahua.gif'>"));
    }
}

void TestChatLines::notices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("userid");
    QTest::addColumn<int>("anonymous");
    QTest::addColumn<bool>("shield");
    QTest::addColumn<int>("pane");
    QTest::addColumn<QString>("expect");
    QTest::newRow("notice") << 1 << 9 << 0 << false << 0 << "&lt;u&gt;(&lt;al&gt;)";
    // The record still holds an alias here; a user id of 0 is what leaves out the brackets after
    // the name.
    QTest::newRow("notice without user") << 1 << 0 << 0 << false << 0 << "&lt;u&gt;</a>";
    QTest::newRow("notice shielded") << 1 << 9 << 0 << true << -1 << "";
    // The notice shield stops type 1 but not type 2, which goes to pane 2 and shows the record's
    // room number.
    QTest::newRow("speaker ignores the shield") << 2 << 9 << 0 << true << 2 << "[1234]";
    QTest::newRow("anonymous speaker") << 2 << 9 << 1 << false << 2 << HtmlEscape(QStringLiteral("神秘人"));
}

void TestChatLines::notices()
{
    QFETCH(int, type);
    QFETCH(int, userid);
    QFETCH(int, anonymous);
    QFETCH(bool, shield);
    QFETCH(int, pane);
    QFETCH(QString, expect);
    MsgData record;
    record.SetInt("type", type);
    // Differs from the environment's room, 55, yet lines are expected: notices are not filtered by
    // room as chat is.
    record.SetInt("vcbid", 1234);
    record.SetInt("userid", userid);
    record.SetInt("banonymous", anonymous);
    record.SetString("username", "<u>");
    record.SetString("alias", "<al>");
    record.SetString("content", "<img src=x onerror=alert(1)>news");
    ChatEnv env = Env();
    env.shieldNotice = shield;
    const ChatLines lines = NotifyLines(record, env);
    if (pane < 0) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].pane, pane);
    QVERIFY2(lines[0].html.contains(expect), qPrintable(lines[0].html));
    QVERIFY(lines[0].html.contains("news"));
    // Escaping alone would leave this word readable in the line, so the check demands that the
    // content is sanitized, with the text "news" kept.
    QVERIFY(!lines[0].html.contains("onerror"));
}

void TestChatLines::roomMessageIsEscaped()
{
    MsgData record;
    record.SetString("message", "<script>x</script>");
    const ChatLines lines = RoomMessageLines(record, Env());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].pane, int(ChatPane::Speaker));
    // A room message is escaped whole, unlike chat content: its tags must show as text instead of
    // being removed.
    QVERIFY(lines[0].html.contains("&lt;script&gt;x&lt;/script&gt;"));
}

void TestChatLines::forwardSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("payload");
    // The slashes after the colon are not part of the payload, whether there are two, as here, or
    // one, as in the next row. If nothing is left after them, the split is refused.
    QTest::newRow("thanks") << "thanks://12-3-4" << true << "thanks" << "12-3-4";
    QTest::newRow("welcome") << "welcome:/abc" << true << "welcome" << "abc";
    QTest::newRow("nothing after") << "luckyinfo:" << false << "" << "";
    QTest::newRow("welcome too short") << "welcome:/" << false << "" << "";
    QTest::newRow("no command") << ":xyz" << false << "" << "";
    QTest::newRow("no colon") << "thanks" << false << "" << "";
}

void TestChatLines::forwardSplit()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, command);
    QFETCH(QString, payload);
    QString gotCommand, gotPayload;
    QCOMPARE(SplitForwardText(text, &gotCommand, &gotPayload), ok);
    // On refusal the two outputs are left unchecked, so callers should rely on the returned flag
    // first.
    if (ok) {
        QCOMPARE(gotCommand, command);
        QCOMPARE(gotPayload, payload);
    }
}

void TestChatLines::enterLines_data()
{
    QTest::addColumn<int>("siege");
    QTest::addColumn<int>("car");
    QTest::addColumn<bool>("shield");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expect");
    // The link carries the user id in the same form that SplitForwardText takes apart: command,
    // colon, slash, payload.
    QTest::newRow("plain") << 0 << 0 << false << 1 << "welcome:/7'";
    QTest::newRow("plain shielded") << 0 << 0 << true << 0 << "";
    // The crown comes before both other rules: it replaces the car line, so there is one line and
    // not two, and it ignores the shield that hides a plain entry.
    QTest::newRow("king with a car: crown only") << 1 << 3 << true << 1 << "/skin/room/king1.gif";
    QTest::newRow("queen") << 2 << 0 << false << 1 << "/skin/room/queen1.gif";
    QTest::newRow("car shown even when shielded") << 0 << 3 << true << 1 << "car-name";
}

void TestChatLines::enterLines()
{
    QFETCH(int, siege);
    QFETCH(int, car);
    QFETCH(bool, shield);
    QFETCH(int, count);
    QFETCH(QString, expect);
    tagMemberInfo member(7);
    member.nickname = "<n>";
    member.alias = "al";
    member.siege = siege;
    member.carid = car;
    ChatEnv env = Env();
    env.shieldInout = shield;
    const ChatLines lines = EnterLines(member, env);
    QCOMPARE(lines.size(), count);
    if (count) {
        QCOMPARE(lines[0].pane, int(ChatPane::Public));
        QVERIFY2(lines[0].html.contains(expect), qPrintable(lines[0].html));
        QVERIFY(lines[0].html.contains("al(&lt;n&gt;)")); // alias first
    }
}

void TestChatLines::fixedLines()
{
    QVERIFY(ErrorLine(2025).contains(HtmlEscape(QStringLiteral("余额不足"))));
    // A code without a text of its own must still produce a line, so that no failure passes
    // silently.
    QVERIFY(!ErrorLine(1234).isEmpty());
    QVERIFY(NetworkLine("21:07:05", -3).contains("21:07:05-3"));
    QVERIFY(GreetingLine("<b>hi</b>").contains("&lt;b&gt;hi&lt;/b&gt;"));
    // An empty greeting still gives a line instead of an empty string.
    QVERIFY(!GreetingLine("").isEmpty());
    QVERIFY(TipLine("no_permission").contains(HtmlEscape(QStringLiteral("没有该权限"))));
    tagMemberInfo member(8);
    member.nickname = "<x>";
    member.alias = "y";
    // Nickname first and alias in brackets, the reverse of the order in enter lines.
    QVERIFY(ExitLine(member).contains("&lt;x&gt;(y)"));
    // No notice is made when the first id is the user's own.
    QCOMPARE(PrivateMicNoticeLine(kSelf, 11, Env()), QString());
    const QString notice = PrivateMicNoticeLine(7, 12, Env());
    // The link holds the two numbers in reverse order of the arguments: 7 and 12 become 12-7.
    QVERIFY(notice.contains("openprivatevideo://v_12-7"));
    QVERIFY(notice.contains(HtmlEscape(QStringLiteral("密麦"))));
}

QTEST_GUILESS_MAIN(TestChatLines)
#include "tst_chatlines.moc"
