// Microphones, video links, kicks and nickname changes on the chat side of the
// local platform server, seen by raw clients: who may take, give and free a
// microphone, the refusal codes, the announcements to the room and what
// leaving frees.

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

constexpr int kRoom = 1001; // owned by 10001; 10005 manages it

// Request 14 as the client's frame writer lays it out.
std::string Mic(uint32_t userid, uint32_t runid, unsigned index, unsigned action, uint32_t roomid = kRoom)
{
    // Three 32-bit and two 16-bit fields make 16 bytes. Index 0 in a request leaves the choice to
    // the server, and action 0 frees the microphone.
    testchat::LeWriter w;
    w.U32(roomid).U32(userid).U32(runid).U16(index).U16(action);
    return w.Bytes();
}

// One announced change. The pairs seen in these tests are index 1 to 3 with action 1 (public), 4
// with 4 (link) and 11 with 2 (private); action 0 means the microphone was freed. The runid is the
// member who acted, which differs from userid when staff hands out a microphone.
struct MicState {
    uint32_t userid = 0, runid = 0;
    unsigned index = 0, action = 0;
};

// The announcement starts with the user id, so its offsets are four bytes lower than those of the
// request, which starts with the room.
MicState ReadMicState(const Frame& f)
{
    return { LeU32(f.payload, 0), LeU32(f.payload, 4), LeU16(f.payload, 8), LeU16(f.payload, 10) };
}

} // namespace

// A test usually acts through one client and watches through another in the same room:
// announcements (15) go to the room, refusals (2) to the one who asked. NextOf drops frames of
// other types on its way, so the order in which a client's messages are read is part of what is
// tested.
class TestChatMic : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }

    void ownMicrophoneFollowsRightsAndState();
    void publicMicrophonesFillUp();
    void otherMembersNeedStaffRights();
    void forgedRequestsAreDropped_data();
    void forgedRequestsAreDropped();
    void leavingFreesTheMicrophone();
    void linkInvitationAndAnswer();
    void kickOfAnAbsentMember();
    void renameReachesTheRoom_data();
    void renameReachesTheRoom();

private:
    std::unique_ptr<RawClient> Member(uint32_t userid) { return JoinedMember(chat_->Port(), userid, kRoom); }
    // The next message 15 (false when none comes).
    static bool NextMic(RawClient& c, MicState* out, int timeoutMs = 5000);
    // The code of the next message 2.
    static uint32_t NextRefusal(RawClient& c);
};

bool TestChatMic::NextMic(RawClient& c, MicState* out, int timeoutMs)
{
    Frame f;
    // On a timeout the state is left as it was, so callers check the result before they look at
    // it.
    if (!c.NextOf(15, &f, timeoutMs))
        return false;
    *out = ReadMicState(f);
    return true;
}

uint32_t TestChatMic::NextRefusal(RawClient& c)
{
    Frame f;
    // 0 means that no refusal came before the timeout; a comparison with a real code then fails.
    return c.NextOf(2, &f) ? LeU32(f.payload, 4) : 0;
}

void TestChatMic::ownMicrophoneFollowsRightsAndState()
{
    auto guest = Member(10002);
    auto other = Member(10004);
    QVERIFY(guest && other);
    guest->Send(14, Mic(10002, 10002, 12, 3)); // secret microphone: staff only
    QCOMPARE(NextRefusal(*guest), 2007u);
    guest->Send(14, Mic(10002, 10002, 0, 1)); // any public one
    MicState state;
    QVERIFY(NextMic(*other, &state));
    QCOMPARE(state.userid, 10002u);
    // The request said 0, and the announcement names the microphone actually given: the first
    // public one.
    QCOMPARE(state.index, 1u);
    QCOMPARE(state.action, 1u);
    QVERIFY(journal_->Has("mic 10002 room 1001 on 1 by 10002"));
    guest->Send(14, Mic(10002, 10002, 0, 1));
    QCOMPARE(NextRefusal(*guest), 2020u); // already on one
    // Freeing needs no index: the request carries 0, and the server announces 1, the microphone it
    // knows the member holds.
    guest->Send(14, Mic(10002, 0, 0, 0));
    QVERIFY(NextMic(*other, &state));
    QCOMPARE(state.index, 1u);
    QCOMPARE(state.action, 0u);
    guest->Send(14, Mic(10002, 0, 0, 0));
    QCOMPARE(NextRefusal(*guest), 2023u); // on none
    // A plain member may take the private microphone for itself, once the public one is given
    // back.
    guest->Send(14, Mic(10002, 10002, 11, 2));
    QVERIFY(NextMic(*other, &state));
    QCOMPARE(state.index, 11u);
    QCOMPARE(state.action, 2u);
}

void TestChatMic::publicMicrophonesFillUp()
{
    // The vector keeps all four clients for the whole test; a connection that closed would free
    // its microphone.
    std::vector<std::unique_ptr<RawClient>> members;
    for (uint32_t id : {10001u, 10002u, 10003u, 10004u}) {
        members.push_back(Member(id));
        QVERIFY(members.back());
    }
    MicState state;
    for (unsigned i = 0; i < 3; ++i) {
        const uint32_t id = 10001 + i;
        members[i]->Send(14, Mic(id, id, 0, 1));
        // The fourth member reads each announcement before the next request goes out, so the order
        // 10001, 10002, 10003 on microphones 1, 2, 3 is fixed.
        QVERIFY(NextMic(*members[3], &state));
        QCOMPARE(state.userid, id);
        QCOMPARE(state.index, i + 1);
    }
    // All three public microphones are taken, so there is none left to choose.
    members[3]->Send(14, Mic(10004, 10004, 0, 1));
    QCOMPARE(NextRefusal(*members[3]), 2021u);
}

void TestChatMic::otherMembersNeedStaffRights()
{
    auto owner = Member(10001);
    auto guest = Member(10002);
    auto target = Member(10004);
    QVERIFY(owner && guest && target);
    // Rights are checked for giving as well as for taking away: the guest fails at both, the owner
    // succeeds at both.
    guest->Send(14, Mic(10004, 10002, 0, 1));
    QCOMPARE(NextRefusal(*guest), 2007u);
    guest->Send(14, Mic(10004, 10004, 11, 2)); // the private one, operator field = the member
    // Writing the target's id in the operator field does not make the guest pass for the target.
    QCOMPARE(NextRefusal(*guest), 2007u);
    owner->Send(14, Mic(10004, 10001, 0, 1));
    MicState state;
    QVERIFY(NextMic(*target, &state));
    QCOMPARE(state.userid, 10004u);
    // The announcement keeps the owner as the one who acted.
    QCOMPARE(state.runid, 10001u);
    QCOMPARE(state.index, 1u);
    guest->Send(14, Mic(10004, 10002, 0, 0));
    QCOMPARE(NextRefusal(*guest), 2007u);
    owner->Send(14, Mic(10003, 10001, 0, 1));
    QCOMPARE(NextRefusal(*owner), 2029u); // not in the room
    owner->Send(14, Mic(10004, 10001, 0, 0));
    QVERIFY(NextMic(*target, &state));
    QCOMPARE(state.userid, 10004u);
    QCOMPARE(state.action, 0u);
}

// Each payload breaks one rule of an otherwise valid request from 10002. The last one is cut to 15
// of its 16 bytes.
void TestChatMic::forgedRequestsAreDropped_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("another room") << QByteArray::fromStdString(Mic(10002, 10002, 0, 1, 1002));
    QTest::newRow("a third operator") << QByteArray::fromStdString(Mic(10002, 10004, 0, 1));
    QTest::newRow("private index with the secret action") << QByteArray::fromStdString(Mic(10002, 10002, 11, 3));
    QTest::newRow("unknown action") << QByteArray::fromStdString(Mic(10002, 10002, 0, 7));
    QTest::newRow("short") << QByteArray::fromStdString(Mic(10002, 10002, 0, 1).substr(0, 15));
}

void TestChatMic::forgedRequestsAreDropped()
{
    QFETCH(QByteArray, payload);
    auto guest = Member(10002);
    auto other = Member(10004);
    QVERIFY(guest && other);
    guest->Send(14, payload.toStdString());
    // A valid request after it is the first thing the room hears.
    guest->Send(14, Mic(10002, 10002, 11, 2));
    Frame f;
    // A request for index 0 that had been granted would be announced first, as microphone 1, and
    // fail here.
    QVERIFY(other->NextOf(15, &f));
    QCOMPARE(ReadMicState(f).index, 11u);
    QVERIFY(guest->NextOf(15, &f));
    QCOMPARE(ReadMicState(f).index, 11u);
    QVERIFY(!guest->NextOf(2, &f, 300));
}

void TestChatMic::leavingFreesTheMicrophone()
{
    auto guest = Member(10002);
    auto other = Member(10004);
    QVERIFY(guest && other);
    guest->Send(14, Mic(10002, 10002, 0, 1));
    MicState state;
    QVERIFY(NextMic(*other, &state));
    // A member who joins now sees the microphone in the member record.
    auto late = Member(10003);
    QVERIFY(late);
    // Byte 98 of a member record is the microphone. A newly joined client is needed, since the
    // list the others got dates from before it was taken.
    QCOMPARE(MemberRecordByte(*late, 10002, 98), 1); // microphone
    // Neither a release nor an exit is sent: the closed connection alone has to free the
    // microphone.
    guest->Close();
    Frame f;
    // The release is announced before the leave notice. Reading them the other way round would
    // drop it.
    QVERIFY(NextMic(*other, &state, 10000));
    QCOMPARE(state.userid, 10002u);
    QCOMPARE(state.index, 1u);
    QCOMPARE(state.action, 0u);
    QVERIFY(other->NextOf(18, &f, 10000));
    // The microphone is free for the next one.
    other->Send(14, Mic(10004, 10004, 0, 1));
    QVERIFY(NextMic(*other, &state));
    QCOMPARE(state.userid, 10004u);
    // Index 1 again, not 2: the freed microphone is really available.
    QCOMPARE(state.index, 1u);
}

void TestChatMic::linkInvitationAndAnswer()
{
    auto host = Member(10002);
    auto guest = Member(10004);
    QVERIFY(host && guest);
    testchat::LeWriter early;
    // Room, inviter, invited member and one more byte, 13 bytes in all. The same bytes are refused
    // now and accepted once the host has a microphone.
    early.U32(kRoom).U32(10002).U32(10004).U8(1);
    host->Send(19, early.Bytes());
    QCOMPARE(NextRefusal(*host), 2023u); // not on a microphone yet
    host->Send(14, Mic(10002, 10002, 0, 1));
    MicState state;
    QVERIFY(NextMic(*host, &state));

    testchat::LeWriter unasked;
    // An answer is an invitation with a second byte at offset 13, here 1 for agreement. This one
    // names 10001, who invited nobody.
    unasked.U32(kRoom).U32(10001).U32(10004).U8(1).U8(1);
    guest->Send(20, unasked.Bytes()); // no invitation from 10001: nothing happens

    host->Send(19, early.Bytes());
    Frame f;
    QVERIFY(guest->NextOf(19, &f));
    QCOMPARE(LeU32(f.payload, 4), 10002u);
    QCOMPARE(LeU32(f.payload, 8), 10004u);
    QCOMPARE(unsigned(LeU8(f.payload, 12)), 1u);

    testchat::LeWriter agree;
    agree.U32(kRoom).U32(10002).U32(10004).U8(1).U8(1);
    guest->Send(20, agree.Bytes());
    QVERIFY(host->NextOf(20, &f));
    QCOMPARE(LeU32(f.payload, 8), 10004u);
    QCOMPARE(unsigned(LeU8(f.payload, 13)), 1u);
    // The host's own microphone was announced before the invitation, and the guest dropped that
    // line while reading message 19, so the next one is its own link microphone.
    QVERIFY(NextMic(*guest, &state));
    QCOMPARE(state.userid, 10004u);
    QCOMPARE(state.index, 4u);
    QCOMPARE(state.action, 4u);
    // The unasked answer went out earlier on the same connection as the accepted one, so a journal
    // line for it would be there by now.
    QVERIFY(!journal_->Has("link answer 10004 to 10001"));

    // The partner leaves with the public microphone.
    host->Send(14, Mic(10002, 0, 0, 0));
    QVERIFY(NextMic(*guest, &state));
    QCOMPARE(state.userid, 10002u);
    // One release by the host gives two announcements, its own first and then the linked guest's.
    QVERIFY(NextMic(*guest, &state));
    QCOMPARE(state.userid, 10004u);
    QCOMPARE(state.index, 4u);
    QCOMPARE(state.action, 0u);
}

void TestChatMic::kickOfAnAbsentMember()
{
    auto owner = Member(10001);
    QVERIFY(owner);
    testchat::LeWriter kick;
    // The member to be removed comes first and the acting member second, followed by the reason.
    kick.U32(kRoom).U32(10004).U32(10001).U16(5);
    owner->Send(8, kick.Bytes());
    QCOMPARE(NextRefusal(*owner), 2029u);
    testchat::LeWriter forged; // the acting field names another member: dropped
    forged.U32(kRoom).U32(10004).U32(10005).U16(5);
    owner->Send(8, forged.Bytes());
    Frame f;
    QVERIFY(!owner->NextOf(2, &f, 300));
}

void TestChatMic::renameReachesTheRoom_data()
{
    QTest::addColumn<uint32_t>("userid");
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<int>("refusal"); // 0: relayed, -1: dropped
    QTest::newRow("plain") << 10002u << QByteArray("新名字") << 0;
    // 31 bytes are the longest nickname accepted for the 32-byte field; 32 would leave no byte for
    // a terminating zero.
    QTest::newRow("31 bytes") << 10002u << QByteArray(31, 'n') << 0;
    QTest::newRow("empty") << 10002u << QByteArray() << 2007;
    QTest::newRow("32 bytes") << 10002u << QByteArray(32, 'n') << 2007;
    // The request comes from 10002 but names 10004. It is ignored without a refusal code, unlike
    // an unusable nickname.
    QTest::newRow("another member") << 10004u << QByteArray("x") << -1;
}

void TestChatMic::renameReachesTheRoom()
{
    QFETCH(uint32_t, userid);
    QFETCH(QByteArray, nickname);
    QFETCH(int, refusal);
    auto guest = Member(10002);
    auto other = Member(10004);
    QVERIFY(guest && other);
    testchat::LeWriter w;
    w.U32(userid).Field(nickname.toStdString(), 32);
    guest->Send(34, w.Bytes());
    Frame f;
    if (refusal == 0) {
        QVERIFY(other->NextOf(34, &f));
        QCOMPARE(LeU32(f.payload, 0), 10002u);
        QCOMPARE(QByteArray::fromStdString(LeText(f.payload, 4, 32)), nickname);
    } else if (refusal > 0) {
        QCOMPARE(NextRefusal(*guest), uint32_t(refusal));
    } else {
        QVERIFY(!guest->NextOf(2, &f, 300));
    }
    // Refused or dropped, the room must not hear of the change.
    if (refusal != 0)
        QVERIFY(!other->NextOf(34, &f, 300));
}

QTEST_GUILESS_MAIN(TestChatMic)
#include "tst_chatmic.moc"
