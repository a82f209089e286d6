// Generated crowds of the local platform server: member lists of thousands
// within message 7's signed counts, records of every kind, crowd members
// played entering and leaving, siege and nickname messages, and the journal
// line of every room request.

#include "tools/platformserver/chatservice.h"
#include "tools/platformtestutil.h"

#include <QtTest>

#include <map>
#include <set>
#include <memory>

using testchat::Frame;
using testchat::LeText;
using testchat::LeU32;
using testchat::LeU8;

// Qt Test runs init before and cleanup after each test function and each data row, so the service
// is started anew every time. The tests add a crowd first and join a raw client second, because
// the member list a client gets reflects the room at its join.
class TestChatCrowd : public QObject, private ChatServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }
    void refusedCrowds_data();
    void refusedCrowds();
    void listOfThousandsInSignedParts();
    void crowdMemberLeavesAndEnters();
    void siegeAndNickname();
    void lineToCrowdMemberNamesIt();

private:
    // Zero defaults matter: looking up an absent id with operator[] yields such a record, and its
    // admin 0 would pass for a staff level.
    struct Record {
        int admin = 0, mic = 0, role = 0, logintype = 0;
        std::string nickname;
    };
    // The member list after a join, by user id; false when the parts break the wire's limits.
    static bool ReadList(RawClient& c, std::map<uint32_t, Record>* out, int* parts);
};

// Each part has a three-byte head (number of parts, index of this part, number of records)
// followed by records of 199 bytes. When a part is missing or malformed the result is false, out
// may already hold earlier records and partsOut is left as it was.
bool TestChatCrowd::ReadList(RawClient& c, std::map<uint32_t, Record>* out, int* partsOut)
{
    Frame f;
    // One part is assumed so that the loop reads a first frame; its head then gives the real
    // number.
    int parts = 1;
    for (int part = 0; part < parts; ++part) {
        if (!c.NextOf(7, &f))
            return false;
        // The wire's counts are signed bytes: a head of 128 reads as -128 and fails the check
        // below, so 127 is the most a part can state.
        parts = int8_t(LeU8(f.payload, 0));
        const int n = int8_t(LeU8(f.payload, 2));
        // Parts have to come in order and fit their count exactly: two records make 3 + 199 * 2 =
        // 401 bytes. A negative n is refused before it reaches the size calculation.
        if (parts < 1 || n < 0 || int8_t(LeU8(f.payload, 1)) != part || f.payload.size() != size_t(3 + 199 * n))
            return false;
        for (int i = 0; i < n; ++i) {
            const size_t at = 3 + 199 * size_t(i);
            Record r;
            r.nickname = LeText(f.payload, at + 36, 32);
            r.role = int8_t(LeU8(f.payload, at + 85));
            r.logintype = int8_t(LeU8(f.payload, at + 86));
            r.admin = int8_t(LeU8(f.payload, at + 88));
            // The map is keyed by user id, so a member listed twice counts once in its size.
            r.mic = LeU8(f.payload, at + 98);
            (*out)[LeU32(f.payload, at)] = r;
        }
    }
    *partsOut = parts;
    return true;
}

void TestChatCrowd::refusedCrowds_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("count");
    QTest::newRow("unknown room") << 999 << 10;
    QTest::newRow("none") << 1001 << 0;
    QTest::newRow("beyond the wire") << 1001 << 16001;
}

void TestChatCrowd::refusedCrowds()
{
    QFETCH(int, room);
    QFETCH(int, count);
    QVERIFY(!chat_->AddCrowd(room, count));
}

void TestChatCrowd::listOfThousandsInSignedParts()
{
    std::vector<int> ids;
    QVERIFY(chat_->AddCrowd(1001, 3000, &ids));
    QCOMPARE(int(ids.size()), 3000);
    auto a = JoinedMember(chat_->Port(), 10001, 1001);
    QVERIFY(a);
    std::map<uint32_t, Record> list;
    int parts = 0;
    QVERIFY(ReadList(*a, &list, &parts));
    QVERIFY(parts <= 127);
    QCOMPARE(int(list.size()), 3000 + 4); // background members and the client
    int staff = 0, onMic = 0, phones = 0;
    std::set<int> roles;
    for (int id : ids) {
        // Checked before the lookup, which would otherwise insert an empty record for a missing
        // member.
        QVERIFY(list.count(uint32_t(id)));
        const Record& r = list[uint32_t(id)];
        // Level 11 means no admin level, so anything else counts as staff.
        staff += r.admin != 11;
        onMic += r.mic != 0;
        phones += r.logintype == 1;
        roles.insert(r.role);
    }
    QCOMPARE(staff, 3);
    QCOMPARE(onMic, 4);
    QVERIFY(phones > 0);
    // Compared as a whole set: a missing role fails as much as an unexpected one.
    QCOMPARE(roles, (std::set<int> {3, 4, 5}));
    QVERIFY(journal_->Has("crowd of 3000 added to room 1001"));
}

void TestChatCrowd::crowdMemberLeavesAndEnters()
{
    std::vector<int> ids;
    QVERIFY(chat_->AddCrowd(1001, 20, &ids));
    auto a = JoinedMember(chat_->Port(), 10001, 1001);
    QVERIFY(a);
    const uint32_t id = uint32_t(ids[9]);
    QVERIFY(chat_->PlayLeave(1001, int(id)));
    Frame f;
    // The leave notice has the user id at offset 4, after the room; the enter notice below is a
    // member record and starts with the user id.
    QVERIFY(a->NextOf(18, &f));
    QCOMPARE(LeU32(f.payload, 4), id);
    // A crowd member that left can be played back in under the same id.
    QVERIFY(chat_->PlayEnter(1001, int(id)));
    QVERIFY(a->NextOf(6, &f));
    QCOMPARE(LeU32(f.payload, 0), id);
    QVERIFY(!chat_->PlayEnter(1002, int(id))); // another room's crowd does not hold it
}

void TestChatCrowd::siegeAndNickname()
{
    std::vector<int> ids;
    QVERIFY(chat_->AddCrowd(1001, 5, &ids));
    auto a = JoinedMember(chat_->Port(), 10001, 1001);
    QVERIFY(a);
    QVERIFY(chat_->PlaySiege(1001, ids[0], 10001));
    Frame f;
    QVERIFY(a->NextOf(29, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(ids[0]));
    QCOMPARE(LeU32(f.payload, 4), 10001u);
    // Crowd nicknames are numbered from 1, so ids[0] is 路人1 and ids[2] is 路人3.
    QCOMPARE(LeText(f.payload, 20, 32), std::string("路人1"));
    QVERIFY(chat_->PlayNickname(1001, ids[1], "新名字"));
    QVERIFY(a->NextOf(34, &f));
    QCOMPARE(LeU32(f.payload, 0), uint32_t(ids[1]));
    QCOMPARE(LeText(f.payload, 4, 32), std::string("新名字"));
    QVERIFY(!chat_->PlayNickname(1001, 424242, "x"));
    // A later list carries the new nickname.
    auto b = JoinedMember(chat_->Port(), 10002, 1001);
    QVERIFY(b);
    std::map<uint32_t, Record> list;
    int parts = 0;
    QVERIFY(ReadList(*b, &list, &parts));
    QCOMPARE(list[uint32_t(ids[1])].nickname, std::string("新名字"));
    // Every room request is named in the journal.
    b->Send(17, std::string(8, '\0'));
    // The payload is eight zero bytes, so the user and room in this line come from the connection.
    // No answer is awaited, hence the polling.
    QTRY_VERIFY(journal_->Has("room request keep-alive by 10002 room 1001"));
}

// A crowd member is no account: a line to it still carries its nickname,
// the one it has now.
void TestChatCrowd::lineToCrowdMemberNamesIt()
{
    std::vector<int> ids;
    QVERIFY(chat_->AddCrowd(1001, 3, &ids));
    auto a = JoinedMember(chat_->Port(), 10001, 1001);
    QVERIFY(a);
    Frame f;
    a->Chat(1001, 10001, uint32_t(ids[2]), false, "hello");
    QVERIFY(a->NextOf(9, &f));
    // The recipient id is at offset 8, its nickname at 75 and the sender's nickname at 43.
    QCOMPARE(LeU32(f.payload, 8), uint32_t(ids[2]));
    QCOMPARE(LeText(f.payload, 75, 32), std::string("路人3"));
    QVERIFY(chat_->PlayNickname(1001, ids[2], "改名"));
    a->Chat(1001, 10001, uint32_t(ids[2]), false, "again");
    QVERIFY(a->NextOf(9, &f));
    QCOMPARE(LeText(f.payload, 75, 32), std::string("改名"));
    QCOMPARE(LeText(f.payload, 43, 32), std::string("星光主播")); // an account keeps its own
}

QTEST_GUILESS_MAIN(TestChatCrowd)
#include "tst_chatcrowd.moc"
