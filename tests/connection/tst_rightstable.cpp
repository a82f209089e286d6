// The permission table: role keys of members, the two questions, and the
// rights-list payload that fills it.

#include "connection/rightstable.h"
#include "logcapture.h"
#include "tools/testchatserver/responses.h"

#include <QtTest>

namespace {
// Fills a RightsTable from encoded rights lists and checks the answers of HasRight, CanActOn and
// CanActOnAll. Under each right the table keeps keys of a group and a value, and under each key
// the targets it may act on. A member has the role key (role, level) and, through some admin or
// siege values, also a pseudo key in group 99. Tests that look at stored entries directly hold the
// table's mutex while they do so.
constexpr int kChatRight = 1; // the right the room checks before a chat line goes out

// The defaults, admin 11 and siege 0, give no pseudo key, so such a member is known by role and
// level alone.
tagMemberInfo Member(int role, int level, int admin = 11, int siege = 0)
{
    tagMemberInfo m(1000 + role);
    m.role = role;
    m.level = level;
    m.admin = admin;
    m.siege = siege;
    return m;
}

// The default 38 is the id of the message, which turns up in the log lines; it has nothing to do
// with the right numbered 38, as the right is named inside the payload.
void Apply(RightsTable& table, const testresp::Payload& p, int mainid = 38)
{
    table.ApplyRightsList(mainid, p.data(), int(p.size()));
}
} // namespace

class TestRightsTable : public QObject {
    Q_OBJECT
private slots:
    void hasRight_data();
    void hasRight();
    void canActOn_data();
    void canActOn();
    void downMicNeedsBothRights();
    void nothingReceivedRefusesAll();
    void messageReplacesOnlyItsRight();
    void duplicateEntryKeepsLastTargets();
    void entriesWithoutTargetsAreFourBytes();
    void shortPayloads_data();
    void shortPayloads();
    void undecodableListKeepsChatRight_data();
    void undecodableListKeepsChatRight();
    void singletonIsShared();
};

// Each row lists a single key and asks for one member. The pseudo key's value is 6 + admin in the
// rows that have one: owner 0 gives 6, manager 2 gives 8. Siege 1 gives 9 and siege 2 gives 10.
// Holding either the role key or the pseudo key is enough.
void TestRightsTable::hasRight_data()
{
    QTest::addColumn<int>("listedGroup");
    QTest::addColumn<int>("listedValue");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("admin");
    QTest::addColumn<int>("siege");
    QTest::addColumn<bool>("expected");
    QTest::newRow("king by pseudo key") << 99 << 9 << 3 << 1 << 11 << 1 << true;
    QTest::newRow("king by own role key") << 3 << 1 << 3 << 1 << 11 << 1 << true;
    QTest::newRow("queen") << 99 << 10 << 3 << 1 << 11 << 2 << true;
    // 6 + 3 = 9, the same key that siege title 1 gives.
    QTest::newRow("admin 3 looks like the king") << 99 << 9 << 3 << 1 << 3 << 0 << true;
    QTest::newRow("owner") << 99 << 6 << 5 << 2 << 0 << 0 << true;
    QTest::newRow("manager") << 99 << 8 << 5 << 2 << 2 << 0 << true;
    QTest::newRow("no admin, role key only") << 5 << 2 << 5 << 2 << 11 << 0 << true;
    // 6 + 11 would be 17; listing that value must not let in a member without an admin post. The
    // next two rows do the same with 16 and 5.
    QTest::newRow("no admin has no pseudo key") << 99 << 17 << 5 << 2 << 11 << 0 << false;
    QTest::newRow("admin 10 has no pseudo key") << 99 << 16 << 5 << 2 << 10 << 0 << false;
    QTest::newRow("negative admin means none") << 99 << 5 << 5 << 2 << -1 << 0 << false;
    QTest::newRow("negative admin keeps role key") << 5 << 2 << 5 << 2 << -1 << 0 << true;
    // Keys are single bytes on the wire, so role 260 is cut to 260 - 256 = 4 and matches group 4.
    QTest::newRow("role and level cut to bytes") << 4 << 3 << 260 << 3 << 11 << 0 << true;
    QTest::newRow("other level") << 5 << 3 << 5 << 2 << 11 << 0 << false;
    QTest::newRow("owner without listing") << 99 << 7 << 5 << 2 << 0 << 0 << false;
}

void TestRightsTable::hasRight()
{
    QFETCH(int, listedGroup);
    QFETCH(int, listedValue);
    QFETCH(int, role);
    QFETCH(int, level);
    QFETCH(int, admin);
    QFETCH(int, siege);
    QFETCH(bool, expected);
    RightsTable table;
    // The last value of an entry is the target count to write; -1 stands for the real number of
    // targets.
    Apply(table, testresp::RightsList('r', 1, "CHAT", {{listedGroup, listedValue, {}, -1}}));
    QCOMPARE(table.HasRight(1, Member(role, level, admin, siege)), expected);
    QVERIFY(!table.HasRight(2, Member(role, level, admin, siege))); // another right was never sent
}

// Actor and target are matched differently. An actor passes with either of its keys, but a target
// that has a pseudo key is looked up by that key alone.
void TestRightsTable::canActOn_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("targetGroup");
    QTest::addColumn<int>("targetValue");
    QTest::addColumn<int>("actorAdmin");
    QTest::addColumn<int>("targetAdmin");
    QTest::addColumn<bool>("expected");
    // actor role (5, 2), target role (5, 1)
    QTest::newRow("owner on member") << 99 << 6 << 5 << 1 << 0 << 11 << true;
    // The manager's key is (99, 8), and its role key (5, 2) is not listed either.
    QTest::newRow("owner entry, actor is manager") << 99 << 6 << 5 << 1 << 2 << 11 << false;
    QTest::newRow("actor by role key") << 5 << 2 << 5 << 1 << 11 << 11 << true;
    QTest::newRow("owner, no admin actor uses role key") << 5 << 2 << 5 << 1 << 0 << 11 << true;
    // Admin 2 makes the target (99, 8), so the listed role key (5, 1) does not cover it.
    QTest::newRow("target with pseudo key only by it") << 99 << 6 << 5 << 1 << 0 << 2 << false;
    QTest::newRow("target pseudo key listed") << 99 << 6 << 99 << 8 << 0 << 2 << true;
    QTest::newRow("target not listed") << 99 << 6 << 5 << 3 << 0 << 11 << false;
    // A negative admin gives no pseudo key, which leaves the role key to decide.
    QTest::newRow("negative admin target by role key") << 99 << 6 << 5 << 1 << 0 << -3 << true;
}

void TestRightsTable::canActOn()
{
    QFETCH(int, group);
    QFETCH(int, value);
    QFETCH(int, targetGroup);
    QFETCH(int, targetValue);
    QFETCH(int, actorAdmin);
    QFETCH(int, targetAdmin);
    QFETCH(bool, expected);
    RightsTable table;
    // The target (9, 9) comes first and never matches, so the search has to go past the first
    // target.
    Apply(table, testresp::RightsList('t', 37, "BAO_PUBLIC_MIC",
                                      {{group, value, {{9, 9}, {targetGroup, targetValue}}, -1}}));
    QCOMPARE(table.CanActOn(37, Member(5, 2, actorAdmin), Member(5, 1, targetAdmin)), expected);
    QVERIFY(!table.CanActOn(38, Member(5, 2, actorAdmin), Member(5, 1, targetAdmin)));
}

// The two rights arrive in separate messages, and the first alone is not enough for the combined
// question.
void TestRightsTable::downMicNeedsBothRights()
{
    RightsTable table;
    const tagMemberInfo owner = Member(5, 2, 0), member = Member(5, 1);
    Apply(table, testresp::RightsList('t', 40, "DOWN_MIC", {{99, 6, {{5, 1}}, -1}}));
    QVERIFY(table.CanActOn(40, owner, member));
    QVERIFY(!table.CanActOnAll({RightsTable::kDownMicRight1, RightsTable::kDownMicRight2}, owner, member));
    Apply(table, testresp::RightsList('t', 41, "DOWN_MIC2", {{99, 6, {{5, 1}}, -1}}));
    QVERIFY(table.CanActOnAll({RightsTable::kDownMicRight1, RightsTable::kDownMicRight2}, owner, member));
    // An empty list of rights is refused, although "all of none" would be true by plain logic.
    QVERIFY(!table.CanActOnAll({}, owner, member));
}

// An empty table refuses even an owner (admin 0); rights exist only once a list has granted them.
void TestRightsTable::nothingReceivedRefusesAll()
{
    RightsTable table;
    QVERIFY(!table.HasRight(1, Member(5, 2, 0)));
    QVERIFY(!table.CanActOn(37, Member(5, 2, 0), Member(5, 1)));
}

// The second list for right 37 replaces the whole entry set of that right: (5, 2) and (99, 7) go,
// (99, 6) comes. Right 38, sent in between, is untouched.
void TestRightsTable::messageReplacesOnlyItsRight()
{
    RightsTable table;
    Apply(table, testresp::RightsList('t', 37, "A", {{5, 2, {{5, 1}}, -1}, {99, 7, {{5, 1}}, -1}}));
    Apply(table, testresp::RightsList('t', 38, "B", {{5, 2, {{5, 1}}, -1}}));
    Apply(table, testresp::RightsList('t', 37, "A", {{99, 6, {{5, 1}}, -1}}));
    // HasKey and HasTarget are called with the mutex held by the caller, unlike HasRight and
    // CanActOn. The lock is taken after the last Apply.
    std::lock_guard<std::mutex> lock(table.Mutex());
    QVERIFY(table.HasTarget(37, 99, 6, 5, 1));
    QVERIFY(!table.HasKey(37, 5, 2));
    QVERIFY(!table.HasKey(37, 99, 7));
    QVERIFY(table.HasTarget(38, 5, 2, 5, 1));
}

// When a key appears twice in one message, the later targets replace the earlier ones; they are
// not merged.
void TestRightsTable::duplicateEntryKeepsLastTargets()
{
    RightsTable table;
    Apply(table, testresp::RightsList('t', 37, "A", {{5, 2, {{5, 1}, {4, 1}}, -1}, {5, 2, {{3, 1}}, -1}}));
    std::lock_guard<std::mutex> lock(table.Mutex());
    QVERIFY(table.HasTarget(37, 5, 2, 3, 1));
    QVERIFY(!table.HasTarget(37, 5, 2, 5, 1));
    QVERIFY(!table.HasTarget(37, 5, 2, 4, 1));
}

void TestRightsTable::entriesWithoutTargetsAreFourBytes()
{
    RightsTable table;
    LogCapture log;
    // n = 5 in each entry: with kind 'r' no targets follow, so all three fit in 12 bytes.
    auto p = testresp::RightsList('r', 15, "UP_PUBLIC_MIC", {{5, 1, {}, 5}, {5, 2, {}, 5}, {4, 1, {}, 5}});
    QCOMPARE(int(p.size()), 56 + 12);
    Apply(table, p);
    // No complaint about a short entry. Had the count of 5 been taken seriously, the first entry
    // alone would need 4 + 5 * 2 = 14 bytes, more than the 12 that follow the header.
    QVERIFY(!log.Has("offset:"));
    std::lock_guard<std::mutex> lock(table.Mutex());
    QVERIFY(table.HasKey(15, 5, 1) && table.HasKey(15, 5, 2) && table.HasKey(15, 4, 1));
    // The promised targets must not be stored as zeros either.
    QVERIFY(!table.HasTarget(15, 5, 1, 0, 0));
}

// Each cut ends one byte before something is complete: the header (56), the first entry's fixed
// part (60), its target (62), the second entry's targets (70). The logged offset is where the
// entry starts, and the required size counts from there.
void TestRightsTable::shortPayloads_data()
{
    QTest::addColumn<int>("cut");          // payload bytes kept
    QTest::addColumn<QString>("line");     // expected log text
    // header 56, entry one 4 + 2 = 6 bytes (offset 56), entry two 4 + 4 = 8 bytes (offset 62)
    QTest::newRow("header short") << 55 << "RightsList invalid payload mainid:38 datalen:55 required:56";
    QTest::newRow("first entry short") << 59 << "RightsList invalid payload mainid:38 datalen:59 offset:56 required:4";
    QTest::newRow("first targets short")
        << 61 << "RightsList invalid payload mainid:38 datalen:61 offset:56 required:6";
    QTest::newRow("second targets short")
        << 69 << "RightsList invalid payload mainid:38 datalen:69 offset:62 required:8";
}

// A message that fails to decode changes nothing: the old entries of its
// right stay and none of its own are added.
void TestRightsTable::shortPayloads()
{
    QFETCH(int, cut);
    QFETCH(QString, line);
    RightsTable table;
    // The old entry (7, 7) belongs to the same right as the cut message, so it would be gone if
    // the table were cleared before decoding had succeeded.
    Apply(table, testresp::RightsList('t', 22, "OLD", {{7, 7, {}, -1}}));
    auto full = testresp::RightsList('t', 22, "ADD_BLACKLIST", {{5, 2, {{5, 1}}, -1}, {99, 6, {{5, 1}, {5, 2}}, -1}});
    QCOMPARE(int(full.size()), 70);
    LogCapture log;
    Apply(table, testresp::Resized(full, size_t(cut)));
    QVERIFY2(log.Has(line.toStdString()), qPrintable(line));
    std::lock_guard<std::mutex> lock(table.Mutex());
    QVERIFY(table.HasKey(22, 7, 7));
    QVERIFY(!table.HasKey(22, 5, 2));
    // In the last row the first entry was complete, yet it must not be added by itself.
    QVERIFY(!table.HasKey(22, 99, 6));
}

// Both payloads name the chat right. If either one cleared it, members could no longer pass the
// check before sending a line. The first promises 4 + 200 * 2 = 404 bytes for its entry but has
// only 4 behind the header.
void TestRightsTable::undecodableListKeepsChatRight_data()
{
    QTest::addColumn<testresp::Payload>("payload");
    // Entries that run far past the payload: 200 targets promised, none sent.
    QTest::newRow("targets past the payload")
        << testresp::Resized(testresp::RightsList('t', kChatRight, "CHAT", {{5, 2, {}, 200}}), 60);
    // A count whose top bit is set reads negative.
    testresp::Payload negative = testresp::RightsList('r', kChatRight, "CHAT", {});
    // Bytes 4 to 7 hold the entry count; all ones read as -1, or as over four billion entries if
    // taken as unsigned.
    for (size_t i = 4; i < 8; ++i)
        negative[i] = 0xff;
    QTest::newRow("negative count") << negative;
}

void TestRightsTable::undecodableListKeepsChatRight()
{
    QFETCH(testresp::Payload, payload);
    RightsTable table;
    const tagMemberInfo user = Member(5, 2);
    Apply(table, testresp::RightsList('r', kChatRight, "CHAT", {{5, 2, {}, 0}}));
    // Makes sure the right was there beforehand, so that the last check shows it was kept.
    QVERIFY(table.HasRight(kChatRight, user));
    Apply(table, payload);
    QVERIFY(table.HasRight(kChatRight, user));
}

// Both calls must give the same object. The other tests build tables of their own, so no rights
// leak from one test into the next.
void TestRightsTable::singletonIsShared()
{
    QCOMPARE(RightsTable::GetInstance(), RightsTable::GetInstance());
}

QTEST_GUILESS_MAIN(TestRightsTable)
#include "tst_rightstable.moc"
