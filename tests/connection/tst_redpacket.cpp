// Red-packet decoding and the two tables of a room connection.

#include "connection/redpacket.h"
#include "tools/testchatserver/responses.h"

#include <QtTest>

// Decodes red-packet payloads made by the test response builders and follows the results through
// RedPacketTables. One table holds announced packets by token, the other the list of robbers by
// token. An announcement has to come before the user's own grab can be marked on it, and a list
// has to be stored before another user's grab can be added to it.
class TestRedPacket : public QObject {
    Q_OBJECT
private slots:
    void decodeAnnounceAndGrab();
    void shortPayloadsRefused();
    void announceThenOwnGrab();
    void secondAnnounceKeepsFirst();
    void grabBeforeListNotRecorded();
    void listThenOtherGrabAppends();
    void listStopsAtPartialEntry();
    void namesAlwaysTerminated();
};

void TestRedPacket::decodeAnnounceAndGrab()
{
    auto p = testresp::SendRedPacket(7, 42, 9001, "Alice");
    MsgData m;
    QVERIFY(redpacket::DecodeAnnounce(p.data(), int(p.size()), &m));
    QCOMPARE(m.GetInt("roomid"), 7);
    QCOMPARE(m.GetInt("userid"), 42);
    QCOMPARE(m.GetInt("token"), 9001);
    QCOMPARE(m.GetString("nickname"), std::string("Alice"));
    // Four values in all, so the decoder adds no keys beyond those checked above.
    QCOMPARE(int(m.ints.size() + m.strings.size()), 4);

    auto g = testresp::RobRedPacket(7, 43, 250, 9001, "Bob");
    MsgData r;
    QVERIFY(redpacket::DecodeGrab(g.data(), int(g.size()), &r));
    QCOMPARE(r.GetInt("roomid"), 7);
    QCOMPARE(r.GetInt("userid"), 43);
    QCOMPARE(r.GetInt("total"), 250);
    QCOMPARE(r.GetInt("token"), 9001);
    QCOMPARE(r.GetString("nickname"), std::string("Bob"));
}

// 47 bytes are too few for an announcement or a grab, and 45 is one short of the 46-byte list
// header.
void TestRedPacket::shortPayloadsRefused()
{
    auto p = testresp::Resized(testresp::SendRedPacket(7, 42, 9001, "Alice"), 47);
    MsgData m;
    QVERIFY(!redpacket::DecodeAnnounce(p.data(), 47, &m));
    QVERIFY(!redpacket::DecodeGrab(p.data(), 47, &m));
    QVERIFY(!redpacket::DecodeAnnounce(nullptr, 48, &m));
    // None of the refused calls may leave a half-filled message behind.
    QVERIFY(m.ints.empty() && m.strings.empty());
    redpacket::ListHeader h;
    std::vector<RedPacketRobber> list;
    int stop = 0;
    QVERIFY(!redpacket::DecodeList(p.data(), 45, &h, &list, &stop));
}

void TestRedPacket::announceThenOwnGrab()
{
    RedPacketTables t;
    t.Announce({9001, 7, 42, 0, false, "Alice"});
    QVERIFY(!t.HasRobbed(9001));
    RedPacketRobber grab;
    grab.roomid = 7;
    grab.userid = 100;
    grab.amount = 55;
    // The second argument is the local user's id. It equals grab.userid, so the grab counts as the
    // user's own: the packet is marked as robbed and 55 becomes myamount, while the announcer's id
    // and name stay.
    t.Grab(9001, 100, grab);
    QVERIFY(t.HasRobbed(9001));
    RedPacketInfo info;
    QVERIFY(t.Get(9001, &info));
    QCOMPARE(info.userid, 42);
    QCOMPARE(info.nickname, std::string("Alice"));
    QCOMPARE(info.myamount, 55);
    RedPacketInfo untouched;
    // The marker shows that a lookup of an unknown token leaves the output alone.
    untouched.token = -5;
    QVERIFY(!t.Get(1, &untouched));
    QCOMPARE(untouched.token, -5);
    QVERIFY(!t.HasRobbed(1));
}

// The same token announced again, with another user, must not overwrite the stored packet.
void TestRedPacket::secondAnnounceKeepsFirst()
{
    RedPacketTables t;
    t.Announce({9001, 7, 42, 0, false, "Alice"});
    t.Announce({9001, 7, 43, 0, false, "Mallory"});
    RedPacketInfo info;
    QVERIFY(t.Get(9001, &info));
    QCOMPARE(info.userid, 42);
    QCOMPARE(info.nickname, std::string("Alice"));
}

// User 43 is not the local user 100, and no list is stored for the token, so the grab is dropped
// and does not start a list of its own.
void TestRedPacket::grabBeforeListNotRecorded()
{
    RedPacketTables t;
    RedPacketRobber grab;
    grab.userid = 43;
    t.Grab(9001, 100, grab);
    std::vector<RedPacketRobber> out;
    QCOMPARE(t.GetRobbers(9001, &out), 0);
    QVERIFY(out.empty());
}

void TestRedPacket::listThenOtherGrabAppends()
{
    auto p = testresp::ListRedPacket(100, 5, 2, 9001, "Me",
                                     {{7, 41, 10, "a"}, {7, 42, 20, "b"}, {7, 43, 30, "c"}});
    redpacket::ListHeader h;
    std::vector<RedPacketRobber> list;
    // Starts at 0, so the -1 checked below, meaning that all entries were read, must come from the
    // decoder.
    int stop = 0;
    QVERIFY(redpacket::DecodeList(p.data(), int(p.size()), &h, &list, &stop));
    QCOMPARE(stop, -1);
    QCOMPARE(h.userid, 100);
    QCOMPARE(h.role, 5);
    QCOMPARE(h.level, 2);
    QCOMPARE(h.count, 3);
    QCOMPARE(h.token, 9001);
    QCOMPARE(h.nickname, std::string("Me"));
    RedPacketTables t;
    t.SetRobbers(h.token, list);
    RedPacketRobber grab;
    grab.roomid = 7;
    grab.userid = 44;
    grab.amount = 40;
    grab.SetNickname("d");
    // User 44 is not the local user 100, so the grab goes behind the three listed entries, whose
    // order is kept.
    t.Grab(9001, 100, grab);
    std::vector<RedPacketRobber> out;
    QCOMPARE(t.GetRobbers(9001, &out), 4);
    QCOMPARE(out[0].userid, 41);
    QCOMPARE(out[2].amount, 30);
    QCOMPARE(out[2].Nickname(), std::string("c"));
    QCOMPARE(out[3].userid, 44);
    QCOMPARE(out[3].Nickname(), std::string("d"));
}

void TestRedPacket::listStopsAtPartialEntry()
{
    // three entries announced, 46 + 88 bytes present plus a partial third
    auto p = testresp::ListRedPacket(100, 5, 2, 9001, "Me", {{7, 41, 10, "a"}, {7, 42, 20, "b"}}, 3);
    // Entries are 44 bytes long, so the third starts at 46 + 88 = 134 and would end at 178, but
    // the payload ends at 154. The decoder still succeeds with the two whole entries and reports
    // 134 as the place where it stopped.
    p = testresp::Resized(p, 46 + 88 + 20);
    redpacket::ListHeader h;
    std::vector<RedPacketRobber> list;
    int stop = 0;
    QVERIFY(redpacket::DecodeList(p.data(), int(p.size()), &h, &list, &stop));
    QCOMPARE(stop, 134);
    QCOMPARE(int(list.size()), 2);
}

// A 32-byte name fills its field without a terminator; 31 characters are kept and the last byte
// becomes zero.
void TestRedPacket::namesAlwaysTerminated()
{
    const std::string full(32, 'x');
    auto p = testresp::ListRedPacket(100, 5, 2, 9001, "Me", {{7, 41, 10, full}});
    redpacket::ListHeader h;
    std::vector<RedPacketRobber> list;
    int stop = 0;
    QVERIFY(redpacket::DecodeList(p.data(), int(p.size()), &h, &list, &stop));
    QCOMPARE(list[0].Nickname(), std::string(31, 'x'));
    QCOMPARE(list[0].nickname[31], '\0');
    // a cut never splits a UTF-8 character: 11 three-byte characters keep 10
    std::string wide;
    for (int i = 0; i < 10; ++i)
        wide += "\xe7\xba\xa2";
    RedPacketRobber r;
    // 33 bytes have to fit into 31. A plain cut would keep the first byte of the eleventh
    // character; going back to a whole character leaves 30.
    r.SetNickname(wide + "\xe7\xba\xa2");
    QCOMPARE(r.Nickname(), wide);
    // The same object is used again on purpose: nothing of the longer name may show behind the
    // shorter one.
    r.SetNickname("short");
    QCOMPARE(r.Nickname(), std::string("short"));
}

QTEST_GUILESS_MAIN(TestRedPacket)
#include "tst_redpacket.moc"
