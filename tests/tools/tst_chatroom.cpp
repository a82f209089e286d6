// The room side of the local platform server: joins and refusals, member
// lists, relayed chat, notices, speaker lines and links, exits, kicks and
// played members, seen by raw clients and by the client's connection object.

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/demodata.h"

#include "tools/platformtestutil.h"
#include "connection/connectiontestutil.h"

#include <QtTest>

#include <memory>

using platform_chat::ChatService;
using testchat::Frame;
using testchat::LeText;
using testchat::LeU16;
using testchat::LeU32;
using testchat::LeU8;

// Most tests work on raw frames, so the offsets and sizes they check are the wire format itself.
// The tests use different rooms where they can, and several prove that something was not relayed
// by sending a valid line after it and checking that this one arrives first.
class TestChatRoom : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void joinSendsReplyMemberListAndEnterNotice();
    void clientConnectionTakesTheMemberList();
    void joinRefusals_data();
    void joinRefusals();
    void chatIsRelayedPublicAndPrivate();
    void spoofedSenderIsDropped();
    void pictureChatContentIsChecked_data();
    void pictureChatContentIsChecked();
    void noticeSpeakerAndForwardReachTheRoom();
    void exitAndClosedConnectionAreAnnounced();
    void kickNeedsAnOwnerAndReachesBothSides();
    void serverKickWithReason();
    void playedMemberEntersTalksAndLeaves();

private:
    // A client that said hello and joined the room as the user.
    std::unique_ptr<RawClient> Member(uint32_t userid, int roomid);
    static std::vector<uint32_t> MemberIds(RawClient& c);
};

void TestChatRoom::initTestCase()
{
    SetUpCase();
}

void TestChatRoom::init()
{
    StartService();
}

void TestChatRoom::cleanup()
{
    StopService();
}

std::unique_ptr<RawClient> TestChatRoom::Member(uint32_t userid, int roomid)
{
    return JoinedMember(chat_->Port(), userid, roomid);
}

// Reads the member list parts that follow a join reply.
std::vector<uint32_t> TestChatRoom::MemberIds(RawClient& c)
{
    // The number of parts is assumed to be 1 until the first head states it. A part out of order
    // or of the wrong size gives an empty list; a part that does not come ends the loop with the
    // ids read so far.
    std::vector<uint32_t> ids;
    Frame f;
    int parts = 1;
    for (int part = 0; part < parts && c.NextOf(7, &f); ++part) {
        parts = int8_t(LeU8(f.payload, 0));
        const int n = int8_t(LeU8(f.payload, 2));
        if (int8_t(LeU8(f.payload, 1)) != part || f.payload.size() != size_t(3 + 199 * n))
            return {};
        for (int i = 0; i < n; ++i)
            ids.push_back(LeU32(f.payload, 3 + 199 * size_t(i)));
    }
    return ids;
}

void TestChatRoom::joinSendsReplyMemberListAndEnterNotice()
{
    // Set before the join, because the reply to the join carries the favourite flag.
    shared_->SetFavourite(10002, 1001, true);
    auto first = Member(10001, 1001);
    QVERIFY(first);
    // The ids are not needed; this just takes the first client past its own member list.
    MemberIds(*first);

    // Joined by hand instead of through Member, so that the join reply can be examined here. The
    // hello goes before the join.
    RawClient second;
    QVERIFY(second.Connect(chat_->Port()));
    second.Hello(10002, 1001);
    second.Join(10002, 1001, "123456");
    Frame f;
    QVERIFY(second.NextOf(4, &f));
    // The favourite flag at offset 436 is the last byte of the reply.
    QCOMPARE(f.payload.size(), size_t(437));
    QCOMPARE(LeU32(f.payload, 0), 10002u);
    QCOMPARE(LeU32(f.payload, 4), 1001u);
    QCOMPARE(LeU32(f.payload, 12), 10001u); // the owner
    QCOMPARE(LeText(f.payload, 212, 32), std::string("星光大道"));
    QCOMPARE(int(LeU8(f.payload, 436)), 1); // a favourite of this user

    // Background members and both clients; the list comes in parts.
    std::vector<uint32_t> ids = MemberIds(second);
    // Sorted, so that the test does not depend on the order in which the server lists members.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (std::vector<uint32_t> { 10001, 10002, 20001, 20002, 20003 }));

    QVERIFY(first->NextOf(6, &f));
    // The enter notice is a single member record with the layout used in the list, where each one
    // takes 199 bytes.
    QCOMPARE(f.payload.size(), size_t(199));
    QCOMPARE(LeU32(f.payload, 0), 10002u);
    QCOMPARE(LeText(f.payload, 36, 32), std::string("夜行者"));
    QCOMPARE(int(int8_t(LeU8(f.payload, 88))), 11); // no admin level in this room
    QCOMPARE(shared_->ClientsInRoom(1001), 2);
}

void TestChatRoom::clientConnectionTakesTheMemberList()
{
    // Declared before the connection object, so it is destroyed after it and can still take events
    // while that one goes away.
    EventRecorder receiver;
    WorkHandler room(&receiver, 1);
    room.Start("127.0.0.1", chat_->Port(), 1001);
    // Connecting produces an event; the join waits for it.
    QTRY_VERIFY(!receiver.events.empty());
    // JoinRoom takes no password, so it is put into the shared data object beforehand.
    TDataWork::GetInstance()->SetSelfPassword("123456");
    room.JoinRoom(1001, 10003);
    // Waits for the event with code 4, the number of the join reply.
    QTRY_VERIFY(std::any_of(receiver.events.begin(), receiver.events.end(),
                            [](const RecordedEvent& e) { return e.code == 4; }));
    MemberInfoList members;
    // Three background members and this client. The list arrives after the join reply, so the
    // count is polled.
    QTRY_COMPARE(room.GetMemberList(members), 4);
    tagMemberInfo me;
    QVERIFY(room.FindMember(10003, &me) < 4);
}

void TestChatRoom::joinRefusals_data()
{
    QTest::addColumn<uint32_t>("userid");
    QTest::addColumn<int>("roomid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown room") << 10001u << 4242 << "123456" << 2015;
    QTest::newRow("room that refuses") << 10002u << 1015 << "123456" << 2003;
    QTest::newRow("wrong password") << 10002u << 1001 << "nope" << 2001;
    // Background members have no login: the attempt gets the same code as a wrong password.
    QTest::newRow("background member") << 20001u << 1001 << "" << 2001;
}

void TestChatRoom::joinRefusals()
{
    QFETCH(uint32_t, userid);
    QFETCH(int, roomid);
    QFETCH(QString, password);
    QFETCH(int, code);
    RawClient c;
    QVERIFY(c.Connect(chat_->Port()));
    c.Hello(userid, uint32_t(roomid));
    c.Join(userid, uint32_t(roomid), password.toStdString());
    Frame f;
    // A refused join is answered with message 30, which has room, user and code. Other refusals
    // use message 2, with the code at offset 4.
    QVERIFY(c.NextOf(30, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(roomid));
    QCOMPARE(LeU32(f.payload, 4), userid);
    QCOMPARE(int(LeU32(f.payload, 8)), code);
    // A refused user must not remain in the room.
    QVERIFY(chat_->ClientsInRoom(roomid).empty());
}

void TestChatRoom::chatIsRelayedPublicAndPrivate()
{
    auto a = Member(10001, 1002);
    auto b = Member(10002, 1002);
    auto c = Member(10003, 1002);
    QVERIFY(a && b && c);

    a->Chat(1002, 10001, 0, false, "<b>大家好</b>");
    Frame f;
    // The sender gets its own line back like everybody else.
    for (RawClient* r : { a.get(), b.get(), c.get() }) {
        QVERIFY(r->NextOf(9, &f));
        QCOMPARE(f.payload.size(), size_t(1133));
        QCOMPARE(LeU32(f.payload, 0), 1002u);
        QCOMPARE(LeU32(f.payload, 4), 10001u);
        QCOMPARE(int(int8_t(LeU8(f.payload, 40))), 0);
        QCOMPARE(LeText(f.payload, 43, 32), std::string("星光主播"));
        QCOMPARE(LeText(f.payload, 109, 1024), std::string("<b>大家好</b>"));
        // The length counts bytes, not characters: 3 + 9 + 4 = 16 for this text in UTF-8.
        QCOMPARE(size_t(LeU16(f.payload, 41)), std::string("<b>大家好</b>").size());
    }

    // A private line reaches its two ends only; c sees the next public line first.
    b->Chat(1002, 10002, 10003, true, "悄悄话");
    b->Chat(1002, 10002, 0, false, "公开");
    // Here c is the recipient of the private line, so it gets that one first, marked by the 1 at
    // offset 40.
    QVERIFY(c->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 109, 1024), std::string("悄悄话"));
    QCOMPARE(int(int8_t(LeU8(f.payload, 40))), 1);
    QCOMPARE(LeText(f.payload, 75, 32), std::string("小美"));
    // The sender of a private line gets a copy.
    QVERIFY(b->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 109, 1024), std::string("悄悄话"));
    // The private line was sent first, yet the next line a sees is the public one, so the private
    // one did not reach it.
    QVERIFY(a->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 109, 1024), std::string("公开"));
}

void TestChatRoom::pictureChatContentIsChecked_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("relayed");
    // A dice line is exactly two faces from 1 to 6 with a comma between them. A colour word has to
    // be a known name ending in .gif, without a path. Type 0 may carry markup.
    QTest::newRow("dice") << 12 << "3,6" << true;
    QTest::newRow("dice with a face 0") << 12 << "0,6" << false;
    QTest::newRow("dice with a face 7") << 12 << "7,1" << false;
    QTest::newRow("three dice") << 12 << "3,6,1" << false;
    QTest::newRow("dice with a space") << 12 << "3, 6" << false;
    QTest::newRow("dice as markup") << 12 << "<img src=x onerror=alert(1)>" << false;
    QTest::newRow("colour word") << 13 << "jiayou.gif" << true;
    QTest::newRow("colour word of another kind") << 13 << "jiayou.png" << false;
    QTest::newRow("colour word with a path") << 13 << "../jiayou.gif" << false;
    QTest::newRow("unknown colour word") << 13 << "foo.gif" << false;
    QTest::newRow("plain line") << 0 << "<b>hello</b>" << true;
}

void TestChatRoom::pictureChatContentIsChecked()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, relayed);
    auto a = Member(10001, 1002);
    auto b = Member(10002, 1002);
    QVERIFY(a && b);
    a->Chat(1002, 10001, 0, false, text.toStdString(), uint32_t(type));
    // The marker is valid and follows on the same connection, so the other member always has a
    // line to read.
    a->Chat(1002, 10001, 0, false, "marker");
    Frame f;
    if (!relayed) {
        // Unlike a forged sender, bad content is answered with a refusal code.
        QVERIFY(a->NextOf(2, &f));
        QCOMPARE(LeU32(f.payload, 4), 2005u);
    }
    // The other member sees the line (or only the marker after it).
    QVERIFY(b->NextOf(9, &f));
    // Had a bad line been relayed, it would arrive before the marker and fail here.
    QCOMPARE(QString::fromStdString(LeText(f.payload, 109, 1024)), relayed ? text : QStringLiteral("marker"));
}

void TestChatRoom::spoofedSenderIsDropped()
{
    auto a = Member(10001, 1003);
    auto b = Member(10002, 1003);
    QVERIFY(a && b);
    b->Chat(1003, 10001, 0, false, "冒名");   // claims to be 10001
    b->Chat(1001, 10002, 0, false, "串房");   // a room it is not in
    b->Chat(1003, 10002, 0, false, "本人");
    Frame f;
    // Both forged lines were sent before this one on the same connection, so either of them would
    // have been read first.
    QVERIFY(a->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 109, 1024), std::string("本人"));
    QVERIFY(journal_->Has("refused: not its room or not its user"));
}

void TestChatRoom::noticeSpeakerAndForwardReachTheRoom()
{
    auto a = Member(10001, 1004);
    auto elsewhere = Member(10003, 1005);
    QVERIFY(a && elsewhere);
    testchat::LeWriter notice;
    // The request has no names in it. The server adds the room's name at offset 24 and the
    // sender's at 56, which moves the text from 12 to 104.
    notice.U32(1004).U32(10001).U16(6).U16(0).Field("公告", 1024);
    a->Send(10, notice.Bytes());
    Frame f;
    QVERIFY(a->NextOf(10, &f));
    QCOMPARE(f.payload.size(), size_t(1128));
    QCOMPARE(LeText(f.payload, 24, 32), std::string("同城交友"));
    QCOMPARE(LeText(f.payload, 56, 32), std::string("星光主播"));
    QCOMPARE(LeText(f.payload, 104, 1024), std::string("公告"));

    testchat::LeWriter speaker;
    speaker.U32(1004).U32(10001).U16(6).U16(0).Field("喇叭", 1024);
    a->Send(11, speaker.Bytes());
    QVERIFY(elsewhere->NextOf(11, &f)); // heard in every room
    QCOMPARE(LeText(f.payload, 104, 1024), std::string("喇叭"));

    testchat::LeWriter link;
    link.U32(1004).U32(10001).U32(10003).Field("thanks:10001:1", 64);
    a->Send(31, link.Bytes());
    QVERIFY(a->NextOf(31, &f));
    // 12 bytes of ids and a 64-byte text: a link comes back in the layout it was sent in.
    QCOMPARE(f.payload.size(), size_t(76));
    QCOMPARE(LeU32(f.payload, 8), 10003u);
    QCOMPARE(LeText(f.payload, 12, 64), std::string("thanks:10001:1"));
}

void TestChatRoom::exitAndClosedConnectionAreAnnounced()
{
    auto a = Member(10001, 1006);
    auto b = Member(10002, 1006);
    auto c = Member(10003, 1006);
    QVERIFY(a && b && c);
    testchat::LeWriter exit;
    // The leaving member is named in both user fields.
    exit.U32(1006).U32(10002).U32(10002).U16(0);
    b->Send(18, exit.Bytes());
    Frame f;
    QVERIFY(a->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);

    // Closing without an exit message gives the room the same notice as leaving properly.
    c->Close();
    QVERIFY(a->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), 10003u);
    // b still has its connection open but no longer counts, since it left the room. The list is
    // polled because it may change a moment after the notice.
    QTRY_COMPARE(chat_->ClientsInRoom(1006), std::vector<int> { 10001 });
    QCOMPARE(shared_->ClientsInRoom(1006), 1);
}

void TestChatRoom::kickNeedsAnOwnerAndReachesBothSides()
{
    auto owner = Member(10001, 1008); // 10001 owns 1008
    auto guest = Member(10002, 1008);
    auto other = Member(10004, 1008);
    QVERIFY(owner && guest && other);
    // The member removed first, the acting member second.
    testchat::LeWriter byGuest;
    byGuest.U32(1008).U32(10004).U32(10002).U16(5);
    // The guest is a real member acting under its own id, so this is refused with a code and not
    // dropped.
    guest->Send(8, byGuest.Bytes());
    Frame f;
    QVERIFY(guest->NextOf(2, &f));
    QCOMPARE(LeU32(f.payload, 4), 2007u);

    testchat::LeWriter byOwner;
    byOwner.U32(1008).U32(10002).U32(10001).U16(5);
    owner->Send(8, byOwner.Bytes());
    // The removed member gets message 8 with the acting member and the reason; the others get an
    // ordinary leave notice.
    QVERIFY(guest->NextOf(8, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);
    QCOMPARE(LeU32(f.payload, 8), 10001u);
    QCOMPARE(LeU16(f.payload, 12), 5u);
    QVERIFY(other->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);
    QTRY_VERIFY(chat_->ClientsInRoom(1008).size() == 2);
}

void TestChatRoom::serverKickWithReason()
{
    auto a = Member(10003, 1009);
    QVERIFY(a);
    // Kicking somebody who is not in the room returns false.
    QVERIFY(!chat_->Kick(1009, 10001, 4)); // not inside
    QVERIFY(chat_->Kick(1009, 10003, 4));
    Frame f;
    QVERIFY(a->NextOf(8, &f));
    QCOMPARE(LeU32(f.payload, 4), 10003u);
    // The reason given to Kick reaches the client unchanged.
    QCOMPARE(LeU16(f.payload, 12), 4u);
}

void TestChatRoom::playedMemberEntersTalksAndLeaves()
{
    auto a = Member(10001, 1010);
    QVERIFY(a);
    // A played member has no connection, but it still has to enter before it can speak.
    QVERIFY(!chat_->PlaySay(1010, 10002, 0, false, "not inside yet"));
    QVERIFY(chat_->PlayEnter(1010, 10002));
    Frame f;
    QVERIFY(a->NextOf(6, &f));
    QCOMPARE(LeU32(f.payload, 0), 10002u);
    QVERIFY(chat_->PlaySay(1010, 10002, 0, false, "我来了"));
    QVERIFY(a->NextOf(9, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);
    QCOMPARE(LeText(f.payload, 109, 1024), std::string("我来了"));
    QVERIFY(chat_->PlayNotice(1010, 10002, false, "通知"));
    QVERIFY(a->NextOf(10, &f));
    QVERIFY(chat_->PlayLeave(1010, 10002));
    QVERIFY(a->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);

    // The talker enters by itself: the enter notice comes without a PlayEnter, and the first line
    // it says is the first of the demo talk lines.
    chat_->StartTalker(1010, 20004, 200);
    QVERIFY(a->NextOf(6, &f));
    QCOMPARE(LeU32(f.payload, 0), 20004u);
    QVERIFY(a->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 109, 1024), demo_.TalkLines().front());
}

QTEST_GUILESS_MAIN(TestChatRoom)
#include "tst_chatroom.moc"
