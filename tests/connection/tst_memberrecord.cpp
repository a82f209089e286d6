// Reading the 199-byte wire user record into a member record.

#include "connection/memberrecord.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

using testchat::LeWriter;

namespace {

// Lays a user record out byte by byte as the wire carries it and checks what the readers make of
// it. Sample() supplies field values at the edges of their types, Encode() turns them into bytes,
// and the tests hand those bytes to ReadMemberRecord or ReadOwnMemberRecord at some offset.
// ParseInt64 and ApplySiegeTitle take plain values and are called without a record. The tests
// share no state: each builds its own payload and its own tagMemberInfo.
struct WireUser {
    int userid = 0;
    std::string nk, nb, nickname, alias, header, uuid;
    int gender = 0, role = 0, logintype = 0, robot = 0, admin = 0;
    uint32_t carid = 0, star = 0;
    int level = 0, mic = 0;
};

// The order and widths of the writes are the layout itself: userid at 0, nk 4, nb 20, nickname 36,
// alias 68, five single bytes from 84, carid 89, star 93, level 97, mic 98, header 99, uuid 163.
// Moving one write shifts every field behind it.
std::string Encode(const WireUser& u)
{
    LeWriter w;
    w.I32(u.userid).Field(u.nk, 16).Field(u.nb, 16).Field(u.nickname, 32).Field(u.alias, 16);
    w.U8(uint32_t(u.gender)).U8(uint32_t(u.role)).U8(uint32_t(u.logintype)).U8(uint32_t(u.robot)).U8(uint32_t(u.admin));
    w.U32(u.carid).U32(u.star).U8(uint32_t(u.level)).U8(uint32_t(u.mic)).Field(u.header, 64).Field(u.uuid, 36);
    return w.Bytes();
}

WireUser Sample()
{
    WireUser u;
    u.userid = 12345;
    // Thirteen digits, too large for 32 bits, so a narrower conversion would show.
    u.nk = "1234567890123";
    // The number in this text is below zero, with a blank in front and letters behind; both
    // readers are expected to turn it into 0.
    u.nb = " -42xyz";
    u.nickname = "Nick";
    u.alias = "acc";
    u.gender = 0xFE; // -2 as int8
    u.role = 3;
    u.logintype = 2;
    u.robot = 1;
    u.admin = 2;
    u.carid = 0x80000001u;
    u.star = 4;
    u.level = 200; // uint8
    u.mic = 11;
    u.header = "/avatar/12345.png";
    u.uuid = std::string(36, 'u'); // fills its field: no terminator
    return u;
}

} // namespace

class TestMemberRecord : public QObject {
    Q_OBJECT
private slots:
    void recordSize();
    void fieldsByMessage_data();
    void fieldsByMessage();
    void aliasFallsBackToUserId_data();
    void aliasFallsBackToUserId();
    void shortPayloadIsRefused();
    void ownUserStartsFromSelf();
    void parseInt64_data();
    void parseInt64();
    void siegeTitles();
};

// 4 + 16 + 16 + 32 + 16 + 5 + 4 + 4 + 2 + 64 + 36 = 199. If the encoder and the reader's constant
// drift apart, the offsets in the other tests mean nothing.
void TestMemberRecord::recordSize()
{
    QCOMPARE(int(Encode(Sample()).size()), kWireUserRecordSize);
}

// Only admin and uuid depend on the kind of message. The record holds admin 2, but a login reply
// must give 11 whatever the byte says; a single member's uuid is left empty although the bytes are
// there.
void TestMemberRecord::fieldsByMessage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("admin");
    QTest::addColumn<bool>("uuid");
    QTest::newRow("login reply") << int(MemberRecordKind::LoginReply) << 11 << true;
    QTest::newRow("one member") << int(MemberRecordKind::OneMember) << 2 << false;
    QTest::newRow("list member") << int(MemberRecordKind::ListMember) << 2 << true;
}

void TestMemberRecord::fieldsByMessage()
{
    QFETCH(int, kind);
    QFETCH(int, admin);
    QFETCH(bool, uuid);
    // The record at an odd offset inside a longer payload.
    const std::string payload = "abc" + Encode(Sample()) + "trailing";
    tagMemberInfo m;
    // Offset 3 steps over "abc". A reader that ignored the offset, or relied on aligned integers,
    // would go wrong here.
    QVERIFY(ReadMemberRecord(payload.data(), int(payload.size()), 3, MemberRecordKind(kind), m));
    QCOMPARE(m.userid, 12345);
    QCOMPARE(m.nk, int64_t(1234567890123));
    QCOMPARE(m.nb, int64_t(0)); // below zero is no balance
    QCOMPARE(m.nickname, std::string("Nick"));
    QCOMPARE(m.alias, std::string("acc"));
    QCOMPARE(m.gender, -2);
    QCOMPARE(m.role, 3);
    QCOMPARE(m.logintype, 2);
    QCOMPARE(m.robot, 1);
    QCOMPARE(m.admin, admin);
    // The top bit survives as the sign: 0x80000001 reads as -2147483647 in the int field.
    QCOMPARE(m.carid, int(0x80000001u));
    QCOMPARE(m.rechargeStar, 4);
    QCOMPARE(m.level, 200);
    QCOMPARE(m.mic, 11);
    QCOMPARE(m.header, std::string("/avatar/12345.png"));
    // All 36 bytes are text, and "trailing" follows directly, so a reader that looked for a
    // terminator would run on into it.
    QCOMPARE(m.uuid, uuid ? std::string(36, 'u') : std::string());
    // The record carries none of these three, so they must keep their defaults.
    QCOMPARE(m.siege, 0);
    QCOMPARE(m.sortweight, 0);
    QVERIFY(m.mw_pwd.empty());
}

void TestMemberRecord::aliasFallsBackToUserId_data()
{
    QTest::addColumn<int>("userid");
    QTest::addColumn<QString>("alias");
    QTest::newRow("positive") << 12345 << "12345";
    QTest::newRow("negative") << -7 << "-7";
}

// With no alias on the wire the user id is written out in decimal, sign included.
void TestMemberRecord::aliasFallsBackToUserId()
{
    QFETCH(int, userid);
    QFETCH(QString, alias);
    WireUser u = Sample();
    u.userid = userid;
    u.alias.clear();
    const std::string payload = Encode(u);
    tagMemberInfo m;
    QVERIFY(ReadMemberRecord(payload.data(), int(payload.size()), 0, MemberRecordKind::ListMember, m));
    QCOMPARE(QString::fromStdString(m.alias), alias);
}

void TestMemberRecord::shortPayloadIsRefused()
{
    const std::string payload = Encode(Sample());
    // The id 99 is a marker: a refused read must return before it writes anything to the output.
    tagMemberInfo m(99);
    QVERIFY(!ReadMemberRecord(payload.data(), kWireUserRecordSize - 1, 0, MemberRecordKind::ListMember, m));
    // The length is enough by itself, but from offset 1 only 198 bytes remain.
    QVERIFY(!ReadMemberRecord(payload.data(), kWireUserRecordSize, 1, MemberRecordKind::ListMember, m));
    QVERIFY(!ReadMemberRecord(nullptr, kWireUserRecordSize, 0, MemberRecordKind::ListMember, m));
    QVERIFY(!ReadOwnMemberRecord(payload.data(), 100, 0, tagMemberInfo(), m));
    QCOMPARE(m.userid, 99); // untouched
}

// Nickname, uuid and level come from self, while nk, nb, admin and mic come from the record. The
// password is not carried over into the result.
void TestMemberRecord::ownUserStartsFromSelf()
{
    tagMemberInfo self(12345);
    self.nickname = "Me";
    self.alias = "";
    self.uuid = "self-uuid";
    self.mw_pwd = "secret";
    self.level = 7;
    const std::string payload = Encode(Sample());
    tagMemberInfo m;
    QVERIFY(ReadOwnMemberRecord(payload.data(), int(payload.size()), 0, self, m));
    QCOMPARE(m.nickname, std::string("Me"));
    QCOMPARE(m.uuid, std::string("self-uuid"));
    QCOMPARE(m.level, 7);
    // Self has an empty alias, so the id steps in; the record's "acc" is not used.
    QCOMPARE(m.alias, std::string("12345"));
    QVERIFY(m.mw_pwd.empty());
    QCOMPARE(m.nk, int64_t(1234567890123));
    QCOMPARE(m.nb, int64_t(0)); // below zero is no balance
    QCOMPARE(m.admin, 2);
    QCOMPARE(m.mic, 11);
}

void TestMemberRecord::parseInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "123" << qint64(123);
    QTest::newRow("blanks and sign") << "  -9x" << qint64(-9);
    QTest::newRow("empty") << "" << qint64(77);
    QTest::newRow("no number") << "abc" << qint64(77);
    // Twenty digits exceed the 64-bit range: the fallback comes back, not the nearest limit.
    QTest::newRow("out of range") << "99999999999999999999" << qint64(77);
    // The limit itself is a valid number and must not be mistaken for an overflow.
    QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
}

// The second argument, 77, is what comes back when the text holds no usable number; reading stops
// at the first character that is not a digit.
void TestMemberRecord::parseInt64()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(qint64(ParseInt64(text.toStdString(), 77)), value);
}

// A user id equal to the first id gives title 1, equal to the second gives 2, and a match with
// neither leaves the present title alone.
void TestMemberRecord::siegeTitles()
{
    tagMemberInfo m(5);
    ApplySiegeTitle(m, 5, 6);
    QCOMPARE(m.siege, 1);
    m.siege = 0;
    ApplySiegeTitle(m, 4, 5);
    QCOMPARE(m.siege, 2);
    ApplySiegeTitle(m, 1, 2);
    QCOMPARE(m.siege, 2); // kept
    // User id 0 matches both zero ids, yet gets no title.
    tagMemberInfo none(0);
    ApplySiegeTitle(none, 0, 0);
    QCOMPARE(none.siege, 0);
}

// No GUI application is created, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestMemberRecord)
#include "tst_memberrecord.moc"
