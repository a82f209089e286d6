// What the owner's room preferences do on the chat side of the local platform
// server, seen by raw clients in the demo owner's room: forbidden chats and
// notices refused to members but not to the room's staff, a closed room
// refusing entry, and the gift display mode deciding the runway flag.

#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/roomrules.h"
#include "tools/platformtestutil.h"

#include <QtTest>

#include <memory>

using testchat::Frame;
using testchat::LeU32;
using testchat::LeU8;

namespace {

// Stores a set of preferences on the demo room through the server's shared room table, then checks
// the effect from outside, with raw chat clients that read frames and numeric codes.
// SetPreferences runs before the clients join. NoticeBytes and GiftBytes build the payloads that
// are sent by hand, and NextTalk narrows the stream to talk frames so that their order can be
// compared. The service is started and stopped around each test function and data row.
constexpr int kRoom = 10001;     // owned by 10001, managed by 10005
constexpr uint32_t kMember = 10002;
constexpr uint32_t kListener = 10004;

// The layout is room, sender, 16-bit text length, a 16-bit zero and then the text, with 1024 given
// as its field size.
std::string NoticeBytes(uint32_t userid, const std::string& text)
{
    testchat::LeWriter w;
    w.U32(kRoom).U32(userid).U16(uint16_t(text.size())).U16(0).Field(text, 1024);
    return w.Bytes();
}

// The count sits at offset 16, after four 32-bit numbers, and the zero byte at 20 ends the
// payload. giftDisplayMode reads its flag from byte 21 of the relayed frame, so that byte comes
// from the server and not from here.
std::string GiftBytes(uint32_t srcid, uint32_t toid, uint32_t giftid, uint32_t count)
{
    testchat::LeWriter w;
    w.U32(kRoom).U32(srcid).U32(toid).U32(giftid).U32(count).U8(0);
    return w.Bytes();
}

// The next chat (9), notice (10) or speaker (11) frame that reaches a client.
bool NextTalk(RawClient& c, Frame* f)
{
    while (c.Next(f)) {
        if (f->msgid == 9 || f->msgid == 10 || f->msgid == 11)
            return true;
    }
    return false;
}

} // namespace

class TestRoomPrefs : public QObject, private ChatServiceFixture {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpCase(); }
    void init() { StartService(); }
    void cleanup() { StopService(); }

    void talkUnderPreferences_data();
    void talkUnderPreferences();
    void closedRoomLetsOnlyItsStaffIn();
    void giftDisplayMode_data();
    void giftDisplayMode();

private:
    void SetPreferences(const platform_demo::RoomPreferences& preferences)
    {
        // The stored profile is read first and written back whole, so just its preferences change
        // and the room's other settings stay.
        platform_demo::RoomProfile profile;
        QVERIFY(shared_->Rooms().Get(demo_, kRoom, &profile));
        profile.preferences = preferences;
        shared_->Rooms().Set(kRoom, profile);
    }
};

// A line is refused only where a plain member uses the very kind that is forbidden: private chat
// passes when public is forbidden, and speaker lines pass when notices are.
void TestRoomPrefs::talkUnderPreferences_data()
{
    QTest::addColumn<QString>("forbidden"); // public, private, notice or none
    QTest::addColumn<uint>("speaker");
    QTest::addColumn<QString>("said"); // public, private, notice, speaker
    QTest::addColumn<bool>("relayed");
    QTest::newRow("public by a member") << "public" << kMember << "public" << false;
    QTest::newRow("private by a member in a room without public chat") << "public" << kMember << "private" << true;
    QTest::newRow("public by the owner") << "public" << 10001u << "public" << true;
    QTest::newRow("public by a manager") << "public" << 10005u << "public" << true;
    QTest::newRow("private by a member") << "private" << kMember << "private" << false;
    QTest::newRow("public by a member in a room without private chat") << "private" << kMember << "public" << true;
    QTest::newRow("notice by a member") << "notice" << kMember << "notice" << false;
    QTest::newRow("notice by the owner") << "notice" << 10001u << "notice" << true;
    QTest::newRow("speaker line by a member in a room without notices") << "notice" << kMember << "speaker" << true;
    QTest::newRow("public by a member, nothing forbidden") << "none" << kMember << "public" << true;
}

void TestRoomPrefs::talkUnderPreferences()
{
    QFETCH(QString, forbidden);
    QFETCH(uint, speaker);
    QFETCH(QString, said);
    QFETCH(bool, relayed);
    platform_demo::RoomPreferences preferences;
    // At most one flag is set per row; "none" matches none of the comparisons and leaves all three
    // false.
    preferences.forbidPublicChat = forbidden == "public";
    preferences.forbidPrivateChat = forbidden == "private";
    preferences.forbidNotice = forbidden == "notice";
    SetPreferences(preferences);

    auto talker = JoinedMember(chat_->Port(), speaker, kRoom);
    // All three clients are in the room before anything is said, so the listener is there for the
    // talker's line.
    auto listener = JoinedMember(chat_->Port(), kListener, kRoom);
    auto owner = JoinedMember(chat_->Port(), 10001, kRoom);
    QVERIFY(talker && listener && owner);
    const std::string text = "line under preferences";
    if (said == "public" || said == "private")
        talker->Chat(kRoom, speaker, said == "private" ? kListener : 0, said == "private", text);
    else
        talker->Send(said == "notice" ? 10 : 11, NoticeBytes(speaker, text));
    Frame f;
    if (relayed) {
        QVERIFY(NextTalk(*talker, &f)); // the talker's own line back: the server has taken it
        QVERIFY(f.payload.find(text) != std::string::npos);
    } else {
        QVERIFY(talker->NextOf(2, &f));
        // Frame 2 carries the refusal code at offset 4. The journal is polled after it, because
        // its entry may show up later than the frame.
        QCOMPARE(LeU32(f.payload, 4), 2007u);
        QTRY_VERIFY(journal_->Has("by " + std::to_string(speaker) + " refused code 2007"));
    }
    // The owner's line comes after the talker's in the server's order: the
    // listener hears the talker's line first exactly when it was relayed.
    owner->Chat(kRoom, 10001, 0, false, "owner's line");
    // The owner's public line gets through in every row, since staff are exempt, and so serves as
    // a marker. After a refused line the first frame heard is the owner's, the search for the
    // talker's text fails and false equals relayed; after a relayed one a second read is needed to
    // reach the marker.
    QVERIFY(NextTalk(*listener, &f));
    QCOMPARE(f.payload.find(text) != std::string::npos, relayed);
    if (relayed) {
        QCOMPARE(f.msgid, said == "notice" ? 10 : said == "speaker" ? 11 : 9);
        QVERIFY(NextTalk(*listener, &f));
    }
    QVERIFY(f.payload.find("owner's line") != std::string::npos);
}

void TestRoomPrefs::closedRoomLetsOnlyItsStaffIn()
{
    platform_demo::RoomPreferences preferences;
    preferences.roomClosed = true;
    SetPreferences(preferences);
    for (uint32_t userid : {kMember, 10001u, 10005u}) {
        RawClient c;
        QVERIFY(c.Connect(chat_->Port()));
        c.Hello(userid, kRoom);
        Frame f;
        QVERIFY(c.NextOf(1, &f));
        c.Join(userid, kRoom, "123456");
        QVERIFY(c.Next(&f));
        // Other frames may come before the answer to the join, so reading goes on until 4 (let in)
        // or 30 (refused). A failed read ends the test instead of looping for ever.
        while (f.msgid != 4 && f.msgid != 30)
            QVERIFY(c.Next(&f));
        if (userid == kMember) {
            QCOMPARE(f.msgid, 30);
            QCOMPARE(LeU32(f.payload, 8), 2028u);
        } else {
            QCOMPARE(f.msgid, 4); // the owner and the manager
        }
    }
    // Reopened: the member enters again.
    SetPreferences(platform_demo::RoomPreferences());
    QVERIFY(JoinedMember(chat_->Port(), kMember, kRoom));
}

// Worth alone does not decide modes 2 and 3: one gift of 520 and 52 gifts of 10 both come to 520
// coins, yet just the 52 are broadcast, and two of 520, worth 1040, fail in mode 3. Mode 1 passes
// a single 520 but not 3 x 10 = 30.
void TestRoomPrefs::giftDisplayMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("gift"); // 4 costs 10 coins, 5 costs 520
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("broadcast");
    QTest::newRow("no scroll, 520") << 0 << 5u << 1u << false;
    QTest::newRow("single, 520") << 1 << 5u << 1u << true;
    QTest::newRow("single, 30") << 1 << 4u << 3u << false;
    QTest::newRow("tens, one of 520") << 2 << 5u << 1u << false;
    QTest::newRow("tens, 52 of 10") << 2 << 4u << 52u << true;
    QTest::newRow("fifties, two of 520") << 3 << 5u << 2u << false;
    QTest::newRow("fifties, 52 of 10") << 3 << 4u << 52u << true;
    QTest::newRow("fifties, 49 of 10 (490)") << 3 << 4u << 49u << false;
    QTest::newRow("unknown mode 5") << 5 << 5u << 1u << false;
}

void TestRoomPrefs::giftDisplayMode()
{
    QFETCH(int, mode);
    QFETCH(uint, gift);
    QFETCH(uint, count);
    QFETCH(bool, broadcast);
    platform_demo::RoomPreferences preferences;
    preferences.giftScrollMode = mode;
    SetPreferences(preferences);
    // The dearest row costs 2 x 520 = 1040, well within this balance, so no row needs more coins
    // than the giver has.
    auto giver = JoinedMember(chat_->Port(), kMember, kRoom); // 5200 coins
    auto receiver = JoinedMember(chat_->Port(), kListener, kRoom);
    QVERIFY(giver && receiver);
    giver->Send(12, GiftBytes(kMember, kListener, gift, count));
    Frame f;
    QVERIFY(receiver->NextOf(12, &f));
    QCOMPARE(LeU32(f.payload, 16), count);
    QCOMPARE(LeU8(f.payload, 21) != 0, broadcast);
}

QTEST_GUILESS_MAIN(TestRoomPrefs)
#include "tst_roomprefs.moc"
