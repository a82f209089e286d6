// Red packets on the chat side of the local platform server: the checks, the
// charge, shares that add up to the total, one share per member, the list
// every grabber gets, and packets for every room.

#include "tools/platformserver/chatservice.h"
#include "tools/platformtestutil.h"

#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU32;

namespace {
constexpr int kRoom = 1001;

std::string Send(uint32_t userid, uint32_t total, uint32_t quantity, bool isall = false)
{
    testchat::LeWriter w;
    // The number of shares goes before the total on the wire, the reverse of the parameter order.
    // The 16-bit field is 1 for a packet that goes to every room.
    w.U32(kRoom).U32(userid).U16(isall ? 1 : 0).U32(quantity).U32(total);
    return w.Bytes();
}

std::string Grab(uint32_t userid, uint32_t token)
{
    testchat::LeWriter w;
    w.U32(kRoom).U32(userid).U32(token);
    return w.Bytes();
}
} // namespace

class TestChatRedPackets : public QObject, private ChatServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }
    void refusals_data();
    void refusals();
    void sharesAreGrabbedOnce();
    void packetForEveryRoom();

private:
    std::unique_ptr<RawClient> Member(uint32_t userid, int room = kRoom)
    {
        return JoinedMember(chat_->Port(), userid, room);
    }
};

void TestChatRedPackets::refusals_data()
{
    QTest::addColumn<uint>("sender");
    QTest::addColumn<uint>("total");
    QTest::addColumn<uint>("quantity");
    QTest::addColumn<uint>("code");
    QTest::newRow("too few coins") << 10005u << 50000u << 2u << 2025u;
    QTest::newRow("no shares") << 10001u << 50000u << 0u << 2030u;
    // A share is at least 1 coin, so 3 coins cannot make 5 shares.
    QTest::newRow("total below the shares") << 10001u << 3u << 5u << 2030u;
}

void TestChatRedPackets::refusals()
{
    QFETCH(uint, sender);
    QFETCH(uint, total);
    QFETCH(uint, quantity);
    QFETCH(uint, code);
    auto c = Member(sender);
    QVERIFY(c);
    c->Send(22, Send(sender, total, quantity));
    Frame f;
    QVERIFY(c->NextOf(2, &f));
    QCOMPARE(LeU32(f.payload, 4), code);
}

void TestChatRedPackets::sharesAreGrabbedOnce()
{
    auto a = Member(10001);
    auto b = Member(10002);
    auto d = Member(10004);
    QVERIFY(a && b && d);
    a->Send(22, Send(10001, 60000, 2));
    Frame f;
    QVERIFY(b->NextOf(22, &f));
    // A grab has to quote this token, which clients learn from the announcement.
    const uint32_t token = LeU32(f.payload, 12);
    QVERIFY(token > 65535);
    QCOMPARE(LeU32(f.payload, 4), 10001u);

    uint32_t got = 0;
    // The two members grab one after the other, so the second also gets the line about the first
    // one's grab and has to skip it. A timeout ends the test through QVERIFY, so the loop cannot
    // run on.
    for (RawClient* c : {b.get(), d.get()}) {
        const uint32_t me = c == b.get() ? 10002u : 10004u;
        c->Send(26, Grab(me, token));
        do { // the room hears of every grab: find this member's
            QVERIFY(c->NextOf(26, &f));
        } while (LeU32(f.payload, 4) != me);
        QVERIFY(LeU32(f.payload, 8) >= 1);
        got += LeU32(f.payload, 8);
        QVERIFY(c->NextOf(28, &f));
        QCOMPARE(LeU32(f.payload, 0), 10001u); // the sender heads the list
    }
    // With two shares and two grabbers nothing is left over, whatever the split was.
    QCOMPARE(got, 60000u);
    b->Send(26, Grab(10002, token)); // again: the list only
    // Reading the list first also drops the line about the other member's grab, so the check below
    // would catch only a second share for this one.
    QVERIFY(b->NextOf(28, &f));
    QVERIFY(!b->NextOf(26, &f, 300));
    // 12345 cannot be the real token, which was checked to be above 65535.
    b->Send(26, Grab(10002, 12345));
    QVERIFY(b->NextOf(2, &f));
    QCOMPARE(LeU32(f.payload, 4), 2030u);
}

void TestChatRedPackets::packetForEveryRoom()
{
    auto a = Member(10001);
    auto elsewhere = Member(10003, 1002);
    QVERIFY(a && elsewhere);
    // The last argument sends the packet to every room; the client in 1002 sees its own room's id
    // in it, the sender sees 1001.
    a->Send(22, Send(10001, 50000, 3, true));
    Frame f;
    QVERIFY(elsewhere->NextOf(22, &f));
    QCOMPARE(LeU32(f.payload, 0), 1002u); // each room its own id
    QVERIFY(a->NextOf(22, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(kRoom));
}

QTEST_GUILESS_MAIN(TestChatRedPackets)
#include "tst_chatredpackets.moc"
