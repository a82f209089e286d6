// The gift (12) and lottery (13) events: which template goes to which pane
// for own, received and third-party gifts of each category, the runway
// entries as plain text, the animation, the win display and the stored
// announcement. Templates are replaced by markers that name their number,
// so each line shows where it came from and what it was filled with.

#include "core/msgdata.h"
#include "room/chatcompose.h"
#include "room/giftlines.h"
#include "roomtestutil.h"

#include <QtTest>

namespace {
// The ids all differ, so an id found in a line tells whose it is. kThird serves gifts in which the
// own user is neither sender nor receiver.
constexpr int kSelf = 100;
constexpr int kRoom = 55;
constexpr int kOther = 7;
constexpr int kThird = 8;

// The own user sits in kRoom with no shield set by this function; tests switch on the one they
// need in their own copy.
ChatEnv Env()
{
    ChatEnv env;
    env.selfId = kSelf;
    env.roomId = kRoom;
    env.installHtml = QStringLiteral("/inst");
    env.time = QStringLiteral("21:07:05");
    return env;
}

// "T<id>" followed by "|%1|%2..." with as many fields as the template takes.
void InstallMarkerTemplates()
{
    // The field counts matter to the tests that index into Fields(): a count set too low would
    // drop the last values from the line.
    const struct {
        int id, fields;
    } shapes[] = {{2, 13}, {7, 8}, {8, 8}, {10, 1}, {17, 9}, {18, 10}, {19, 7}, {20, 7}, {21, 7}};
    TextInfoList list;
    for (const auto& s : shapes) {
        // Template 10 with its one field becomes "T10|%1".
        std::string text = "T" + std::to_string(s.id);
        for (int i = 1; i <= s.fields; ++i)
            text += "|%" + std::to_string(i);
        list.push_back({s.id, text});
    }
    TDataWork::GetInstance()->SetTextInfo(list);
}

// Reduces each line to its pane and marker, in order: a line for pane 3 that starts with "T17|"
// gives "3:T17".
QStringList Shape(const ChatLines& lines)
{
    QStringList out;
    for (const ChatLine& line : lines)
        out << QStringLiteral("%1:%2").arg(line.pane).arg(line.html.section(QLatin1Char('|'), 0, 0));
    return out;
}

// The marker is dropped, so index 0 holds what was filled into %1. A bar inside a value would
// shift the fields after it, so the test data has none.
QStringList Fields(const QString& html)
{
    return html.split(QLatin1Char('|')).mid(1);
}

// A gift message with a fixed count of 2. The sender's alias carries markup to show whether it is
// escaped, and the receiver's account is a blank to bring out the fallback to the id.
MsgData GiftRecord(int src, int to, int giftid, int room, bool broadcast, bool anonymous)
{
    MsgData r;
    r.SetInt("vcbid", room);
    r.SetInt("giftid", giftid);
    r.SetInt("count", 2);
    r.SetInt("banonymous", anonymous ? 1 : 0);
    r.SetInt("srcid", src);
    r.SetInt("toid", to);
    r.SetInt("broadcast", broadcast ? 1 : 0);
    r.SetString("srcalias", "Al<b>ice");
    r.SetString("toalias", "Bob");
    r.SetString("srcAccount", "alice");
    r.SetString("toAccount", " ");
    return r;
}

// A lottery message for gift 8. The detail "5;500:1" names receiver label 5 and one prize of 500
// times, while toid is 7, so a test can tell which of the two was used. The winner's shown name
// comes from src_nickname and the account from srcalias, giving "Win&ner(acct)".
MsgData LotteryRecord(int winner, int topublic, bool anonymous, int room = kRoom)
{
    MsgData r;
    r.SetInt("vcbid", room);
    r.SetInt("userid", winner);
    r.SetInt("giftid", 8);
    r.SetInt("toid", kOther);
    r.SetInt("topublic", topublic);
    r.SetInt("banonymous", anonymous ? 1 : 0);
    r.SetInt("multiple", 500);
    r.SetString("total", "5000<i>");
    r.SetString("srcalias", "acct");
    r.SetString("src_nickname", "Win&ner");
    r.SetString("to_nickname", "Bob");
    r.SetString("detail", "5;500:1");
    return r;
}
} // namespace

// Each slot builds a record with GiftRecord or LotteryRecord, passes it with an Env() to the
// function under test and takes the resulting lines apart with Shape and Fields. The templates,
// gift list and room name set up in initTestCase are shared by all slots and must be in place
// before the first of them.
class TestGiftLines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void giftLines_data();
    void giftLines();
    void receivedGiftCarriesThanks_data();
    void receivedGiftCarriesThanks();
    void runwayTextsArePlain();
    void effectNeedsTheFileAndNoShield();
    void prizeList_data();
    void prizeList();
    void lottery_data();
    void lottery();
    void lotteryEscapesOutsideText();
    void redPacketLines();

private:
    QTemporaryDir home;
};

void TestGiftLines::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before Prepare and before any gift is looked up; the effect files are expected below
    // this directory.
    qputenv("OSTRA_HOME", home.path().toUtf8());
    InstallMarkerTemplates(); // first: the shipped templates do not replace them
    QVERIFY(roomtest::Prepare(home));
    QDir().mkpath(home.path() + "/skin/res_gift");
    // Only ring.svga is created. Gift 6 names missing.svga, so it has an effect in the list but no
    // file on disk.
    QFile effect(home.path() + "/skin/res_gift/ring.svga");
    QVERIFY(effect.open(QIODevice::WriteOnly));
    effect.write("svga");
    effect.close();
    // Ordinary, luxury and lucky gifts, one category for each kind of routing. The name of gift 5
    // contains angle brackets to test escaping; id 99 is left out on purpose for the unknown gift
    // row.
    const QByteArray gifts = R"({"error":0,"data":[
        {"id":1,"name":"玫瑰","price":1,"category":"常用"},
        {"id":5,"name":"钻<戒>","price":520,"category":"豪华","effect":"http://x/res/ring.svga"},
        {"id":6,"name":"跑车","price":1314,"category":"豪华","effect":"http://x/res/missing.svga"},
        {"id":8,"name":"幸运星","price":10,"category":"幸运"}]})";
    TDataWork::GetInstance()->SetGiftList(gifts);
    // The markup in the other room's name has to come out escaped in the T18 line.
    TDataWork::GetInstance()->SetRoomName(kRoom + 1, QStringLiteral("别的<房间>"));
}

void TestGiftLines::giftLines_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("gift");
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("shieldInfo");
    QTest::addColumn<QStringList>("shape");
    QTest::addColumn<bool>("flash");

    // A luxury gift adds the T18 line in pane 1, and the sender's own copy in pane 0 uses T8.
    QTest::newRow("own luxury") << kSelf << kOther << 5 << kRoom << true << false
                                << QStringList{"0:T8", "1:T18", "3:T17"} << false;
    QTest::newRow("own common") << kSelf << kOther << 1 << kRoom << false << false << QStringList{"3:T17"} << false;
    // A common gift leaves just the T17 line, but flash is set because the own user receives it.
    QTest::newRow("received common") << kOther << kSelf << 1 << kRoom << false << false << QStringList{"3:T17"}
                                     << true;
    QTest::newRow("received lucky") << kOther << kSelf << 8 << kRoom << false << false
                                    << QStringList{"0:T7", "3:T17"} << true;
    // The T7 line goes to pane 3 when the own user has no part in the gift, and to pane 0 when
    // receiving it.
    QTest::newRow("third party lucky") << kOther << kThird << 8 << kRoom << false << false
                                       << QStringList{"3:T7", "3:T17"} << false;
    // The shield removes the T17 line; the T7 line stays.
    QTest::newRow("third party shielded") << kOther << kThird << 8 << kRoom << false << true << QStringList{"3:T7"}
                                          << false;
    QTest::newRow("luxury of another room") << kOther << kThird << 5 << kRoom + 1 << true << false
                                            << QStringList{"1:T18"} << false;
    // No line at all, yet the runway flag is still expected, as the gift is broadcast.
    QTest::newRow("common of another room") << kOther << kThird << 1 << kRoom + 1 << true << false << QStringList{}
                                            << false;
    // An id that is not in the gift list is still shown, with the same lines as a third party's
    // lucky gift.
    QTest::newRow("unknown gift") << kOther << kThird << 99 << kRoom << false << false
                                  << QStringList{"3:T7", "3:T17"} << false;
}

void TestGiftLines::giftLines()
{
    QFETCH(int, src);
    QFETCH(int, to);
    QFETCH(int, gift);
    QFETCH(int, room);
    QFETCH(bool, broadcast);
    QFETCH(bool, shieldInfo);
    QFETCH(QStringList, shape);
    QFETCH(bool, flash);
    // Hiding the sender changes names and ids but neither the panes, the flash nor the runway
    // flag, so both runs share one expected shape.
    for (bool anonymous : {false, true}) {
        ChatEnv env = Env();
        env.shieldGiftInfo = shieldInfo;
        const GiftEvent event = TradeGiftEvent(GiftRecord(src, to, gift, room, broadcast, anonymous), env);
        QCOMPARE(Shape(event.lines), shape);
        QCOMPARE(event.flash, flash);
        QCOMPARE(event.runway, broadcast);
        for (const ChatLine& line : event.lines) {
            // The sender's alias contains this tag, so finding it unchanged means a name was
            // filled in without escaping.
            QVERIFY2(!line.html.contains(QStringLiteral("<b>")), qPrintable(line.html));
            QVERIFY(!line.html.contains(QStringLiteral("<戒>")));
            const QStringList f = Fields(line.html);
            if (line.html.startsWith(QLatin1String("T17"))) // the sender id is hidden too
                QCOMPARE(f.at(1), QString::number(anonymous ? 0 : src));
            // Index 8 is %9, the room's name. It stays empty for a gift in the own room.
            if (line.html.startsWith(QLatin1String("T18")))
                QCOMPARE(f.at(8), room == kRoom ? QString() : HtmlEscape(QStringLiteral("别的<房间>")));
            // The sender's name is %3 in T17 and T18 but %2 in T7 and T8.
            const int nameField = line.html.startsWith(QLatin1String("T17")) ? 2 : line.html.startsWith("T18") ? 2 : 1;
            // The own name is left out of this check; for all others an anonymous sender must
            // appear under the mystery text.
            if (anonymous && src != kSelf)
                QCOMPARE(f.at(nameField), HtmlEscape(GetText(QStringLiteral("mystery"))));
        }
    }
}

void TestGiftLines::receivedGiftCarriesThanks_data()
{
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<QString>("link");
    // Sender 7, gift 5, count 2. For an anonymous gift the sender becomes 0, so the link does not
    // give away the id.
    QTest::newRow("named") << false << QStringLiteral("thanks://7-5-2");
    QTest::newRow("anonymous") << true << QStringLiteral("thanks://0-5-2");
}

void TestGiftLines::receivedGiftCarriesThanks()
{
    QFETCH(bool, anonymous);
    QFETCH(QString, link);
    const GiftEvent event = TradeGiftEvent(GiftRecord(kOther, kSelf, 5, kRoom, false, anonymous), Env());
    // A received luxury gift gets its T18 line in pane 1 even though broadcast is false.
    QCOMPARE(Shape(event.lines), (QStringList{"0:T7", "1:T18", "3:T17"}));
    const QStringList f = Fields(event.lines.first().html);
    QVERIFY2(f.at(6).contains(link), qPrintable(f.at(6)));
    // The receiver is the own user, so the line shows the "ni" text in place of the alias Bob.
    QCOMPARE(f.at(3), HtmlEscape(GetText(QStringLiteral("ni"))));
    QCOMPARE(f.at(5), HtmlEscape(QStringLiteral("钻<戒>")));
    // The comparison above would also pass if HtmlEscape returned its input unchanged; this makes
    // sure it really escapes.
    QVERIFY(f.at(5).contains(QStringLiteral("&lt;")));
}

void TestGiftLines::runwayTextsArePlain()
{
    GiftEvent event = TradeGiftEvent(GiftRecord(kSelf, kOther, 5, kRoom, true, false), Env());
    // The runway takes plain text, so the tag in the alias must stay as it is; escaping here would
    // show entities to the user.
    QCOMPARE(event.runwayGift.sender, QStringLiteral("Al<b>ice(alice)"));
    QCOMPARE(event.runwayGift.receiver, QStringLiteral("Bob(7)")); // a blank account: the id
    QCOMPARE(event.runwayGift.giftId, 5);
    event = TradeGiftEvent(GiftRecord(kOther, kThird, 5, kRoom, true, true), Env());
    QCOMPARE(event.runwayGift.sender, GetText(QStringLiteral("mystery")));
    // The level icon would hint at who is hiding, so it is left empty together with the name.
    QVERIFY(event.runwayGift.senderLevelIcon.isEmpty());
}

// The same gift is tried with one condition changed at a time: the file exists, the file does not,
// the gift is in another room, the scene animation is shielded. Only the first gives a path.
void TestGiftLines::effectNeedsTheFileAndNoShield()
{
    const QString ring = home.path() + "/skin/res_gift/ring.svga";
    QCOMPARE(TradeGiftEvent(GiftRecord(kOther, kThird, 5, kRoom, false, false), Env()).effectFile, ring);
    QVERIFY(TradeGiftEvent(GiftRecord(kOther, kThird, 6, kRoom, false, false), Env()).effectFile.isEmpty());
    QVERIFY(TradeGiftEvent(GiftRecord(kOther, kThird, 5, kRoom + 1, false, false), Env()).effectFile.isEmpty());
    ChatEnv shielded = Env();
    shielded.shieldSceneFlash = true;
    QVERIFY(TradeGiftEvent(GiftRecord(kOther, kThird, 5, kRoom, false, false), shielded).effectFile.isEmpty());
}

void TestGiftLines::prizeList_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("prizes");
    // The count fills %1 and the multiple %2, the reverse of their order in the detail text.
    const QString pair = QStringLiteral("<SPAN style='color:#FFD153'>%1</SPAN>个 <SPAN style='color:#FFD153'>%2</SPAN>倍, ");
    // The first part is the receiver label 5. "10:2" then reads as 2 prizes of 10 times and "3:1"
    // as 1 of 3 times; "x" has no colon and is skipped.
    QTest::newRow("documented") << "5;10:2;x;3:1" << "5" << " " + pair.arg(2).arg(10) + pair.arg(1).arg(3);
    // With no detail the label falls back to the second argument, here 42, and the list is just
    // its leading space.
    QTest::newRow("empty") << "" << "42" << " ";
    QTest::newRow("receiver only") << "9" << "9" << " ";
    // Parts that are not numbers count as 0, so markup from the message cannot reach the line.
    QTest::newRow("not numbers") << "5;<a>:<b>" << "5" << " " + pair.arg(0).arg(0);
}

void TestGiftLines::prizeList()
{
    QFETCH(QString, detail);
    QFETCH(QString, label);
    QFETCH(QString, prizes);
    QString receiver;
    // The return value is the prize text; the receiver label comes back through the pointer.
    QCOMPARE(LotteryPrizeList(detail, QStringLiteral("42"), &receiver), prizes);
    QCOMPARE(receiver, label);
}

void TestGiftLines::lottery_data()
{
    QTest::addColumn<int>("winner");
    QTest::addColumn<int>("topublic");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<int>("room");
    QTest::addColumn<QStringList>("shape");
    QTest::addColumn<bool>("win");
    // A topublic of 0 gives only the T2 line in pane 4. 1 adds the T21 line in pane 2, and 2 also
    // announces the win.
    QTest::newRow("own, this room") << kSelf << 0 << false << kRoom << QStringList{"4:T2"} << true;
    QTest::newRow("other, speaker") << kOther << 1 << false << kRoom << QStringList{"4:T2", "2:T21"} << false;
    // From another room only the T21 line arrives; the T2 line belongs to the room where the win
    // happened.
    QTest::newRow("site-wide elsewhere") << kOther << 2 << false << kRoom + 1 << QStringList{"2:T21"} << false;
    // No win display even for the own user, since the win was made anonymously.
    QTest::newRow("own but anonymous") << kSelf << 2 << true << kRoom << QStringList{"4:T2", "2:T21"} << false;
}

void TestGiftLines::lottery()
{
    QFETCH(int, winner);
    QFETCH(int, topublic);
    QFETCH(bool, anonymous);
    QFETCH(int, room);
    QFETCH(QStringList, shape);
    QFETCH(bool, win);
    const LotteryEvent event = GiftLotteryEvent(LotteryRecord(winner, topublic, anonymous, room), Env(),
                                                QStringLiteral("03-07 21:15"));
    QCOMPARE(Shape(event.lines), shape);
    QCOMPARE(event.win, win);
    if (win)
        QCOMPARE(event.winMultiple, 500);
    QCOMPARE(event.announce, topublic == 2);
    // The stored roll and the runway entry are checked only for announced wins.
    if (!event.announce)
        return;
    QCOMPARE(event.roll.valid, 1);
    QCOMPARE(event.roll.userid, anonymous ? 0 : winner);
    // A hidden winner stays hidden after a restart.
    QCOMPARE(QString::fromStdString(event.roll.srcNickname),
             anonymous ? GetText(QStringLiteral("mystery")) : QStringLiteral("Win&ner"));
    QCOMPARE(event.roll.toid, kOther);
    QCOMPARE(event.roll.multiple, 500);
    // The roll keeps the text as received, markup included; it is not escaped at this point.
    QCOMPARE(event.roll.total, std::string("5000<i>"));
    QCOMPARE(event.roll.time, std::string("03-07 21:15"));
    QCOMPARE(event.runway.sender, anonymous ? GetText(QStringLiteral("mystery")) : QStringLiteral("Win&ner(acct)"));
    // The 5 is the receiver label from the detail, not the toid 7 that the roll stores.
    QCOMPARE(event.runway.receiver, QStringLiteral("Bob(5)"));
}

void TestGiftLines::lotteryEscapesOutsideText()
{
    // A topublic of 1 yields both the T2 and the T21 line, so the loop checks the escaping in
    // each.
    const LotteryEvent event = GiftLotteryEvent(LotteryRecord(kOther, 1, false), Env(), QString());
    for (const ChatLine& line : event.lines) {
        QVERIFY2(!line.html.contains(QStringLiteral("<i>")), qPrintable(line.html));
        // Escaped exactly once: a second pass would turn "&amp;" into "&amp;amp;" and fail.
        QVERIFY(line.html.contains(QStringLiteral("Win&amp;ner(acct)")));
    }
    const QStringList f = Fields(event.lines.first().html);
    // The T2 line comes first, and index 7 is its %8.
    QCOMPARE(f.at(7), QString::number(kOther)); // the sender id in the congratulation link
}

void TestGiftLines::redPacketLines()
{
    // Only member 31 is known. The account in the sent line comes from this entry, as the message
    // itself carries none.
    roomtest::AddMember(31, "<i>nick</i>", "acct31");
    MsgData sent;
    sent.SetInt("userid", 31);
    sent.SetInt("token", 65537);
    sent.SetString("nickname", "<i>nick</i>");
    const QStringList f = Fields(RedPacketSentLine(sent, Env()));
    QCOMPARE(f.size(), 7);
    QCOMPARE(f.at(2), HtmlEscape(QStringLiteral("<i>nick</i>(acct31)")));
    QCOMPARE(f.at(3), QStringLiteral("31"));
    QCOMPARE(f.at(4), QStringLiteral("65537"));
    sent.SetInt("userid", 32); // not known here: no line
    QVERIFY(RedPacketSentLine(sent, Env()).isEmpty());

    MsgData grabbed;
    grabbed.SetInt("userid", 32);
    grabbed.SetInt("token", 65537);
    grabbed.SetInt("total", 120);
    grabbed.SetString("nickname", "a&b");
    QStringList g = Fields(RedPacketGrabbedLine(grabbed, Env()));
    // Member 32 is unknown, but here a line is still made, from the message's own nickname and the
    // id in place of the account.
    QCOMPARE(g.at(1), QStringLiteral("a&amp;b(32)"));
    QCOMPARE(g.at(2), QStringLiteral("120"));
    // For a known member the stored name and account win over the nickname "a&b" that is still in
    // the message.
    grabbed.SetInt("userid", 31);
    g = Fields(RedPacketGrabbedLine(grabbed, Env()));
    QCOMPARE(g.at(1), HtmlEscape(QStringLiteral("<i>nick</i>(acct31)")));
}

QTEST_MAIN(TestGiftLines)
#include "tst_giftlines.moc"
