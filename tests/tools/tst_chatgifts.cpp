// Gifts and lucky-gift lotteries on the chat side of the local platform
// server, seen by raw clients: the refusal codes, the charge and the credit,
// who hears of a gift, and the lottery that fixed draws produce.

#include "tools/platformserver/chatservice.h"
#include "tools/platformtestutil.h"

#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU16;
using testchat::LeU32;
using testchat::LeU8;

namespace {

constexpr int kRoom = 1001;
constexpr int kOtherRoom = 1002;

// Request 12 as the client's frame writer lays it out.
std::string Gift(uint32_t srcid, uint32_t toid, uint32_t giftid, uint32_t count, bool anonymous = false,
                 uint32_t roomid = kRoom)
{
    // Five 32-bit fields and one flag byte, 21 bytes in all. The announcement, message 12, keeps
    // these offsets and has the broadcast flag at 21.
    testchat::LeWriter w;
    w.U32(roomid).U32(srcid).U32(toid).U32(giftid).U32(count).U8(anonymous ? 1 : 0);
    return w.Bytes();
}

// Message 23: the user and the balances.
bool NextBalance(RawClient& c, uint32_t userid, std::string* nk, std::string* nb)
{
    // Balances of other users are passed over. When no further message 23 comes the result is
    // false and both strings are left unchanged. The coins (nk) are the text at offset 4, the
    // points (nb) the text at 20.
    Frame f;
    while (c.NextOf(23, &f)) {
        if (LeU32(f.payload, 0) == userid) {
            *nk = LeText(f.payload, 4, 16);
            *nb = LeText(f.payload, 20, 16);
            return true;
        }
    }
    return false;
}

} // namespace

// Givers, receivers and onlookers are separate raw clients, and NextOf drops the frames it passes
// on its way to the wanted type. A test therefore has to read one client's messages in the order
// the server sends them.
class TestChatGifts : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }

    void refusals_data();
    void refusals();
    void giftIsChargedAndCredited();
    void luxuryGiftReachesEveryRoom();
    void fixedDrawsWinTheLottery();
    void groupGiftReachesEachPresentMember();

private:
    std::unique_ptr<RawClient> Member(uint32_t userid, int room = kRoom)
    {
        return JoinedMember(chat_->Port(), userid, room);
    }
};

void TestChatGifts::refusals_data()
{
    // The columns are unsigned, so each value in the rows needs its u suffix: Qt Test checks the
    // streamed type against the column's.
    QTest::addColumn<uint>("src");
    QTest::addColumn<uint>("to");
    QTest::addColumn<uint>("gift");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("code");
    QTest::newRow("unknown gift") << 10002u << 10004u << 99u << 1u << 2024u;
    QTest::newRow("group gift id") << 10002u << 10004u << 1000u << 1u << 2024u;
    QTest::newRow("no units") << 10002u << 10004u << 1u << 0u << 2005u;
    QTest::newRow("to oneself") << 10002u << 10002u << 1u << 1u << 2009u;
    QTest::newRow("recipient absent") << 10002u << 10003u << 1u << 1u << 2029u;
    QTest::newRow("too few coins") << 10005u << 10004u << 7u << 1u << 2025u; // 300 coins, 5200 asked
    // One unit costs 520 and would be covered by 1000 coins; the refusal shows that price times
    // count is what is compared.
    QTest::newRow("sum beyond the coins") << 10004u << 10002u << 5u << 2u << 2025u; // 1000 coins, 1040 asked
}

void TestChatGifts::refusals()
{
    QFETCH(uint, src);
    QFETCH(uint, to);
    QFETCH(uint, gift);
    QFETCH(uint, count);
    QFETCH(uint, code);
    auto giver = Member(src);
    QVERIFY(giver);
    std::unique_ptr<RawClient> receiver;
    // No second client is opened when the giver is the recipient, or for 10003, whose row needs
    // the recipient to be absent.
    if (to != src && to != 10003u) {
        receiver = Member(to);
        QVERIFY(receiver);
    }
    giver->Send(12, Gift(src, to, gift, count));
    Frame f;
    QVERIFY(giver->NextOf(2, &f));
    QCOMPARE(LeU32(f.payload, 4), code);
    if (receiver)
        QVERIFY(!receiver->NextOf(12, &f, 300)); // nothing announced
}

void TestChatGifts::giftIsChargedAndCredited()
{
    auto giver = Member(10002);   // 5200 coins
    auto receiver = Member(10004); // 100 points
    QVERIFY(giver && receiver);
    giver->Send(12, Gift(10002, 10004, 4, 3)); // 3 x 10
    Frame f;
    // The announcement is read before the receiver's balance, which follows it; the other way
    // round the balance search would drop the announcement.
    QVERIFY(receiver->NextOf(12, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(kRoom));
    QCOMPARE(LeU32(f.payload, 4), 10002u);
    QCOMPARE(LeU32(f.payload, 8), 10004u);
    QCOMPARE(LeU32(f.payload, 12), 4u);
    QCOMPARE(LeU32(f.payload, 16), 3u);
    QCOMPARE(LeU8(f.payload, 21), 0u); // 30 is below the broadcast value
    std::string nk, nb;
    // The giver pays 5200 - 30 = 5170 coins, and the receiver is credited the full 30: 100 + 30 =
    // 130 points.
    QVERIFY(NextBalance(*giver, 10002, &nk, &nb));
    QCOMPARE(nk, std::string("5170"));
    QVERIFY(NextBalance(*receiver, 10004, &nk, &nb));
    QCOMPARE(nb, std::string("130"));
    QVERIFY(journal_->Has("gift 4 x3 from 10002 to 10004 room 1001"));
}

void TestChatGifts::luxuryGiftReachesEveryRoom()
{
    auto giver = Member(10002);
    auto receiver = Member(10004);
    // A client in another room is the witness that the gift left the room it was given in.
    auto elsewhere = Member(10003, kOtherRoom);
    QVERIFY(giver && receiver && elsewhere);
    giver->Send(12, Gift(10002, 10004, 5, 1, true)); // 520, anonymous
    Frame f;
    QVERIFY(elsewhere->NextOf(12, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(kRoom)); // the room it was given in
    QCOMPARE(int(LeU8(f.payload, 20)), 1);           // anonymous
    QCOMPARE(int(LeU8(f.payload, 21)), 1);           // broadcast from 520
    QVERIFY(receiver->NextOf(12, &f));
    QVERIFY(!receiver->NextOf(12, &f, 300)); // once, not once per room
}

void TestChatGifts::fixedDrawsWinTheLottery()
{
    auto giver = Member(10001);
    auto receiver = Member(10002);
    auto elsewhere = Member(10003, kOtherRoom);
    QVERIFY(giver && receiver && elsewhere);
    // One draw for each of the three units: 0 wins nothing, 500 times the price of 10 wins 5000,
    // and 2 times wins 20, together 5020. The draws have to be set before the gift is sent.
    chat_->SetNextDraws({0, 500, 2});
    giver->Send(12, Gift(10001, 10002, 8, 3)); // lucky, price 10
    Frame f;
    QVERIFY(elsewhere->NextOf(13, &f)); // 500 times: every room hears of it
    QCOMPARE(LeU32(f.payload, 0), uint32_t(kRoom));
    QCOMPARE(LeU32(f.payload, 4), 10001u);
    QCOMPARE(LeU32(f.payload, 8), 8u);
    QCOMPARE(LeU16(f.payload, 32), 2u); // topublic
    // The text at 35 is the highest multiple, 500 and not the sum 502; the text at 51 is the total
    // win.
    QCOMPARE(LeText(f.payload, 35, 16), std::string("500"));
    QCOMPARE(LeText(f.payload, 51, 16), std::string("5020"));
    const std::string detail = LeText(f.payload, 163, 128);
    // The detail lists each winning multiple with the number of times it was drawn, here 500 once
    // and 2 once.
    QVERIFY2(detail.find(";500:1;2:1") != std::string::npos, detail.c_str());
    std::string nk, nb;
    // The first balance the giver sees already includes both the charge and the win.
    QVERIFY(NextBalance(*giver, 10001, &nk, &nb));
    QCOMPARE(nk, std::string("93878")); // 88888 - 30 + 5020
}

void TestChatGifts::groupGiftReachesEachPresentMember()
{
    auto giver = Member(10001);
    auto first = Member(10002);
    auto second = Member(10004);
    QVERIFY(giver && first && second);
    testchat::LeWriter w;
    // After the room come the giver, gift 2, ten units, a zero byte, the number of ids and the ids
    // themselves.
    w.U32(kRoom).U32(10001).U32(2).U32(10).U8(0).U8(3).U32(10002).U32(10003).U32(10004); // 10003 is elsewhere
    giver->Send(33, w.Bytes());
    Frame f;
    // Every present recipient's gift is announced to the whole room, so each client hears two
    // lines: one is read here, and the first client's second one below.
    for (RawClient* c : {first.get(), second.get()}) {
        QVERIFY(c->NextOf(12, &f));
        QCOMPARE(LeU32(f.payload, 16), 10u);
    }
    QVERIFY(first->NextOf(12, &f)); // the other recipient's line
    QVERIFY(!first->NextOf(12, &f, 300));
    std::string nk, nb;
    QVERIFY(NextBalance(*giver, 10001, &nk, &nb));
    QCOMPARE(nk, std::string("88848")); // two present recipients x 10 x 2
    // The journal counts the three ids that were asked for, while the charge covers the two that
    // were present.
    QVERIFY(journal_->Has("group gift 2 x10 from 10001 to 3 members"));
}

QTEST_GUILESS_MAIN(TestChatGifts)
#include "tst_chatgifts.moc"
