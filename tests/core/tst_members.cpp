// Member map, member order and room table of the app context.

#include "core/tdatawork.h"

#include <QtTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The default admin of 11 matches none of the ranks 0, 1 and 2 used in the weight table, so such a
// member is weighed by role and level: role 4, level 7 gives 407.
tagMemberInfo Member(int id, int role, int level, int admin = 11, int siege = 0, int robot = 0)
{
    tagMemberInfo m(id);
    m.role = role;
    m.level = level;
    m.admin = admin;
    m.siege = siege;
    m.robot = robot;
    return m;
}

// Reduces a list to its ids, so that an order can be compared in one step.
std::vector<int> Ids(const MemberInfoList& list)
{
    std::vector<int> ids;
    for (const tagMemberInfo& m : list)
        ids.push_back(m.userid);
    return ids;
}

} // namespace

// The tests share the TDataWork instance and do not clear it, so members and rooms stay for later
// tests. Each test therefore works with its own ids: 100 and 101, 200, 300, 555 (never stored),
// and 1000 to 1049. A new test should pick unused ones.
class TestMembers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sortWeight_data();
    void sortWeight();
    void sortMembers_data();
    void sortMembers();
    void updateMember();
    void lookupsNeverInsert();
    void avatarPath();
    void iconHtml();
    void roomTable();
    void concurrentWritersAndReaders();

private:
    QTemporaryDir home;
};

void TestMembers::initTestCase()
{
    QVERIFY(home.isValid());
    // Points the application folder at the temporary one before the path is first asked for here.
    // The path checks in the other tests build on this, and avatarPath needs the avatars folder
    // made below.
    qputenv("OSTRA_HOME", home.path().toUtf8());
    QVERIFY(QDir(home.path()).mkpath("skin/avatars"));
    QCOMPARE(TDataWork::GetSystemPath(), home.path());
}

// The rows follow the order of precedence. A siege of 1 or 2 beats everything, even the robot
// flag; a robot then gets 100 + level whatever its role; the role decides last. In roles 5 and 4,
// admin 0 and 1 give the role's hundred plus 99 and 98.
void TestMembers::sortWeight_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("admin");
    QTest::addColumn<int>("siege");
    QTest::addColumn<int>("robot");
    QTest::addColumn<int>("weight");
    QTest::newRow("king over everything") << 5 << 9 << 0 << 1 << 1 << 999;
    QTest::newRow("queen") << 3 << 1 << 11 << 2 << 0 << 998;
    QTest::newRow("robot") << 5 << 7 << 0 << 0 << 1 << 107;
    // The next two rows have admin 0 but do not get the owner's 599: in role 5, levels 0 and 1 are
    // settled before the admin rank.
    QTest::newRow("role 5 level 0") << 5 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("role 5 level 1") << 5 << 1 << 0 << 0 << 0 << 201;
    QTest::newRow("role 5 owner") << 5 << 2 << 0 << 0 << 0 << 599;
    QTest::newRow("role 5 vice owner") << 5 << 9 << 1 << 0 << 0 << 598;
    QTest::newRow("role 5 manager") << 5 << 9 << 2 << 0 << 0 << 509;
    QTest::newRow("role 4 owner") << 4 << 7 << 0 << 0 << 0 << 499;
    QTest::newRow("role 4 vice owner") << 4 << 7 << 1 << 0 << 0 << 498;
    QTest::newRow("role 4 no admin") << 4 << 7 << 11 << 0 << 0 << 407;
    // Admin 0 brings nothing in role 3: the weight is 300 + 4, not 399.
    QTest::newRow("role 3") << 3 << 4 << 0 << 0 << 0 << 304;
    QTest::newRow("other role") << 2 << 30 << 0 << 0 << 0 << 0;
    QTest::newRow("siege 3 is no title") << 3 << 4 << 11 << 3 << 0 << 304;
}

void TestMembers::sortWeight()
{
    QFETCH(int, role);
    QFETCH(int, level);
    QFETCH(int, admin);
    QFETCH(int, siege);
    QFETCH(int, robot);
    QFETCH(int, weight);
    QCOMPARE(TDataWork::MemberSortWeight(Member(1, role, level, admin, siege, robot)), weight);
}

void TestMembers::sortMembers_data()
{
    QTest::addColumn<int>("king");
    QTest::addColumn<int>("queen");
    QTest::addColumn<std::vector<int>>("order");
    // Weights: 1 -> 304, 2 -> 407, 3 -> 304, 4 -> 0, 5 -> 599.
    QTest::newRow("weights, stable") << 0 << 0 << std::vector<int>{5, 2, 1, 3, 4};
    QTest::newRow("absent king") << 99 << 0 << std::vector<int>{5, 2, 1, 3, 4};
    // The king moves to the front whatever its weight, here 0, and the queen takes the place
    // behind it.
    QTest::newRow("king and queen") << 4 << 3 << std::vector<int>{4, 3, 5, 2, 1};
    // One member named for both places appears once, at the front.
    QTest::newRow("queen equal to king") << 3 << 3 << std::vector<int>{3, 5, 2, 1, 4};
    // Without a king the heaviest member stays first and the queen still goes second.
    QTest::newRow("queen only") << 0 << 4 << std::vector<int>{5, 4, 2, 1, 3};
}

void TestMembers::sortMembers()
{
    QFETCH(int, king);
    QFETCH(int, queen);
    QFETCH(std::vector<int>, order);
    MemberInfoList list = {Member(1, 3, 4), Member(2, 4, 7), Member(3, 3, 4), Member(4, 5, 0),
                           Member(5, 5, 3, 0)};
    TDataWork::SortMembers(list, king, queen);
    QCOMPARE(Ids(list), order);
    // Sorting also stores the computed weight in each record; the last one is taken as a sample.
    QCOMPARE(list.back().sortweight, TDataWork::MemberSortWeight(list.back()));

    // King 8 is absent and the queen is the sole member, so there is no first member for her to
    // stand behind.
    MemberInfoList one = {Member(7, 3, 1)};
    TDataWork::SortMembers(one, 8, 7); // a queen in a list of one goes to the end
    QCOMPARE(Ids(one), std::vector<int>{7});
}

// Updating a known member merges instead of replacing. Role, level, admin, nickname, header and nk
// take the new values, while uuid, mw_pwd and sortweight keep those of the first insert. The
// second record differs in all of these, so a wrong copy shows up.
void TestMembers::updateMember()
{
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo first = Member(100, 3, 2, 11, 1);
    first.uuid = "uuid-1";
    first.mw_pwd = "secret";
    first.nickname = "alpha";
    first.sortweight = 42;
    QVERIFY(dfg->UpdateMember(first));

    tagMemberInfo second = Member(100, 4, 6, 1, 0);
    second.uuid = "uuid-2";
    second.mw_pwd = "other";
    second.nickname = "beta";
    second.header = "http://h/a.png";
    second.nk = 5;
    second.nb = 6;
    second.sortweight = 7;
    QVERIFY(dfg->UpdateMember(second));

    // GetMemberInfo uses the userid in its argument as the key and fills the same object.
    tagMemberInfo got(100);
    QVERIFY(dfg->GetMemberInfo(got));
    QCOMPARE(got.role, 4);
    QCOMPARE(got.level, 6);
    QCOMPARE(got.admin, 1);
    QCOMPARE(got.nickname, std::string("beta"));
    QCOMPARE(got.header, std::string("http://h/a.png"));
    QCOMPARE(got.nk, int64_t(5));
    QCOMPARE(got.siege, 1);              // a 0 title keeps the stored one
    QCOMPARE(got.uuid, std::string("uuid-1"));
    QCOMPARE(got.mw_pwd, std::string("secret"));
    QCOMPARE(got.sortweight, 42);

    // A siege other than 0 does replace the stored one.
    second.siege = 2;
    dfg->UpdateMember(second);
    QVERIFY(dfg->GetMemberInfoById(100, got));
    QCOMPARE(got.siege, 2);
    QCOMPARE(dfg->GetMemberNickname(100), QString("beta"));

    // The callback edits the stored record in place. For an unknown id it fails by default; with
    // the last argument true the record is created first, with its userid set, and then edited.
    QVERIFY(dfg->ModifyMember(100, [](tagMemberInfo& m) { m.mic = 3; }));
    QVERIFY(!dfg->ModifyMember(101, [](tagMemberInfo& m) { m.mic = 3; }));
    QVERIFY(dfg->ModifyMember(101, [](tagMemberInfo& m) { m.mic = 3; }, true));
    QVERIFY(dfg->GetMemberInfoById(101, got));
    QCOMPARE(got.userid, 101);
    QCOMPARE(got.mic, 3);
}

void TestMembers::lookupsNeverInsert()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // Compared with the count at the end rather than with a fixed number, since earlier tests
    // leave members behind.
    const int count = dfg->MemberCount();
    // Role 3 is a marker: a failed lookup must leave the caller's object as it was.
    tagMemberInfo got = Member(555, 3, 3);
    QVERIFY(!dfg->GetMemberInfo(got));
    QCOMPARE(got.role, 3); // unchanged
    QVERIFY(!dfg->GetMemberInfoById(555, got));
    QVERIFY(dfg->GetMemberNickname(555).isEmpty());
    QVERIFY(dfg->GetIdentityIconsHtml(555).isEmpty());
    QCOMPARE(dfg->GetAvatarPath(555), home.path() + "/skin/image/logo.ico");
    QCOMPARE(dfg->MemberCount(), count);
}

void TestMembers::avatarPath()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const QString logo = home.path() + "/skin/image/logo.ico";
    tagMemberInfo m(200);
    // The file name is the last part of the URL path, without the query and percent-decoded:
    // "a%201.png?x=1" becomes "a 1.png".
    m.header = "https://oss.example.com/face/a%201.png?x=1";
    dfg->UpdateMember(m);
    QCOMPARE(dfg->GetAvatarPath(200), logo); // not downloaded yet

    QFile file(home.path() + "/skin/avatars/a 1.png");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    QCOMPARE(dfg->GetAvatarPath(200), file.fileName());

    // A header that names no file, or a file outside the folder, gives the logo.
    QVERIFY(QFile(home.path() + "/skin/secret.png").open(QIODevice::WriteOnly));
    // The empty header comes right after one whose file exists, so it also shows that an empty
    // header is stored and not skipped like a siege of 0. "%2E%2E" decodes to "..", so the name
    // has to be judged after decoding. Folder "avatars/.." exists, so a mere existence test would
    // not be enough.
    for (const char* header : {"", "https://oss.example.com/", "..", "https://h/%2E%2E"}) {
        m.header = header;
        dfg->UpdateMember(m);
        QCOMPARE(dfg->GetAvatarPath(200), logo);
    }
}

void TestMembers::iconHtml()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const QString p = home.path();
    QCOMPARE(dfg->GetKingQueenIconHtml(1), "<IMG src='" + p + "/skin/room/king.gif' >");
    QCOMPARE(dfg->GetKingQueenIconHtml(2), "<IMG src='" + p + "/skin/room/queen.gif' >");
    // An unknown rank still yields a tag, with an empty source.
    QCOMPARE(dfg->GetKingQueenIconHtml(3), QString("<IMG src='' >"));
    QCOMPARE(dfg->GetGenderIconPath(1), p + "/skin/image/male-small.gif");
    QCOMPARE(dfg->GetGenderIconPath(2), p + "/skin/image/female-small.gif");
    // The identity icons test "not 0" and the room folder; no level entry gives "".
    tagMemberInfo m = Member(300, 3, 12);
    // Gender 2 tells the two rules apart: GetGenderIconPath treats it as female, while the
    // identity icons treat whatever is not 0 as male.
    m.gender = 2;
    dfg->UpdateMember(m);
    const QString level = dfg->GetLevelIconPath(3, 12);
    QCOMPARE(dfg->GetIdentityIconsHtml(300),
             "<IMG src='" + level + "' ><IMG src='" + p + "/skin/room/male-small.gif' >");
    // The same markup from plain role, level and gender values, with no stored member needed.
    QCOMPARE(dfg->MakeIdentityIconsHtml(3, 12, 0),
             "<IMG src='" + level + "' ><IMG src='" + p + "/skin/room/female-small.gif' >");
}

void TestMembers::roomTable()
{
    TDataWork* dfg = TDataWork::GetInstance();
    RoomInfo room;
    room.roomid = 8001;
    QVERIFY(!dfg->GetRoomInfo(room));
    // Setting texts does not create a room; it fails until SetRoomInfo has stored one.
    QVERIFY(!dfg->SetRoomTexts(8001, "hello", "notice"));

    room.port = 2211;
    room.name = "大厅";
    room.address = "127.0.0.1";
    dfg->SetRoomInfo(room);
    QVERIFY(dfg->SetRoomTexts(8001, "hello", "notice"));
    RoomInfo got;
    got.roomid = 8001;
    QVERIFY(dfg->GetRoomInfo(got));
    QCOMPARE(got.port, 2211);
    QCOMPARE(got.name, std::string("大厅"));
    QCOMPARE(got.greetings, std::string("hello"));
    QCOMPARE(got.notice, std::string("notice"));

    // The local room never received the greeting, because SetRoomTexts changed the stored copy.
    // Storing it again therefore wipes the text.
    dfg->SetRoomInfo(room); // the room list replaces whole records
    QVERIFY(dfg->GetRoomInfo(got));
    QVERIFY(got.greetings.empty());

    dfg->SetRoomName(8001, "room");
    QCOMPARE(dfg->GetRoomName(8001), QString("room"));
    QVERIFY(dfg->GetRoomName(8002).isEmpty());
}

void TestMembers::concurrentWritersAndReaders()
{
    // Writers keep nickname == "n" + level; a reader must never see a mix.
    TDataWork* dfg = TDataWork::GetInstance();
    constexpr int kIds = 50;
    constexpr int kRounds = 2000;
    std::atomic<bool> torn{false};
    std::atomic<bool> done{false};
    // The offsets 0 and 100000 keep the level ranges of the two writers apart, so a nickname from
    // one with a level from the other is detected. Each writer updates every id 40 times, 2000
    // rounds over 50 ids.
    auto writer = [dfg](int offset) {
        for (int round = 0; round < kRounds; ++round) {
            const int level = round + offset;
            tagMemberInfo m = Member(1000 + round % kIds, 3, level);
            m.nickname = "n" + std::to_string(level);
            dfg->UpdateMember(m);
            // Steps of 7 share no factor with 50, so the edits reach every id, mostly a different
            // one from the update above. In early rounds the id may not exist yet; the result is
            // ignored for that reason.
            dfg->ModifyMember(1000 + (round * 7) % kIds, [](tagMemberInfo& s) { ++s.nk; });
        }
    };
    auto reader = [&]() {
        while (!done.load()) {
            for (int id = 1000; id < 1000 + kIds; ++id) {
                tagMemberInfo m;
                // Both fields come from one copy, so a mismatch means the copy was taken in the
                // middle of a write. The thread just sets a flag; the verdict is left to the test
                // thread after the joins.
                if (dfg->GetMemberInfoById(id, m) && m.nickname != "n" + std::to_string(m.level))
                    torn = true;
                dfg->GetIdentityIconsHtml(id);
                dfg->GetMemberNickname(id);
            }
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    std::thread w1(writer, 0);
    std::thread w2(writer, 100000);
    w1.join();
    w2.join();
    // Must come after the writers are joined, so readers overlap the whole writing phase, and
    // before the readers are joined, or those joins would never return.
    done = true;
    r1.join();
    r2.join();
    QVERIFY(!torn.load());
    for (int id = 1000; id < 1000 + kIds; ++id) {
        tagMemberInfo m;
        QVERIFY(dfg->GetMemberInfoById(id, m));
        QCOMPARE(m.nickname, "n" + std::to_string(m.level));
    }
}

QTEST_GUILESS_MAIN(TestMembers)
#include "tst_members.moc"
