// Member events of a room connection: the member list in parts and its order,
// the own user's records, kick and leave of the own user against a real
// socket, siege titles and nickname changes.

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "dispatchtestutil.h"
#include "logcapture.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <algorithm>

using namespace testresp;

namespace {
// The own user's id, which init stores in TDataWork. Records and messages naming it take the
// own-user paths, so the other members use ids well away from it.
constexpr int kSelf = 5150;
constexpr int kRoom = 88;

// Builds a member as the server would send it. The nickname follows from the id, so user 302 is
// "n302" and a test can tell an old record from a changed one.
WireUser User(uint32_t id, int role, unsigned level, int robot = 0)
{
    WireUser u;
    u.userid = id;
    u.nickname = "n" + std::to_string(id);
    u.role = role;
    u.level = level;
    u.robot = robot;
    u.admin = 11;
    return u;
}

// Turns a payload into the byte string SendFrame takes. The range constructor keeps zero bytes,
// where a C string would end at the first one.
std::string Str(const Payload& p)
{
    return std::string(p.begin(), p.end());
}

// Gives the ids in the order the connection holds its members, so comparing the result checks
// order as well as content.
std::vector<int> Ids(const WorkHandler& conn)
{
    MemberInfoList list;
    conn.GetMemberList(list);
    std::vector<int> ids;
    for (const tagMemberInfo& m : list)
        ids.push_back(m.userid);
    return ids;
}
} // namespace

class TestDispatchMember : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every test function, and once for each data row.
    // TDataWork is a singleton and outlives them; only the own user and the main receiver are set
    // anew, so members stored by one test can still be there in the next.
    void init();
    void cleanup();
    void memberListInParts();
    void listAnsweringARejoinReplacesTheHeldOne();
    void micMessagesReachTheList();
    void membersKeptInSortOrder();
    void listPartPlacedAsOneByOne_data();
    void listPartPlacedAsOneByOne();
    void ownListElementKeepsSelf();
    void oneMemberForOwnUserKeepsPassword();
    void kickOfOwnUserStopsForGood_data();
    void kickOfOwnUserStopsForGood();
    void kickOfOtherChangesNothing();
    void leaveNamingOwnUserTwiceRejoins();
    void ownLeaveStopsAndAsksForLogin();
    void siegeReordersAndNotifies();
    void nicknameChange();

private:
    // The connection holds a plain pointer to the receiver. Members are destroyed in reverse
    // order, so conn must stay declared after receiver to go first. Moving a Room keeps the
    // pointer valid because the recorder lives on the heap.
    struct Room {
        std::unique_ptr<EventRecorder> receiver { new EventRecorder };
        std::unique_ptr<WorkHandler> conn;
    };
    // A room connection on the test server, joined as the own user.
    Room StartRoom();
    // Delivers what is pending, then hands the events over and empties the recorder, so each call
    // returns only what came since the last one. Tests also call it just to discard events before
    // the step they count.
    std::vector<RecordedEvent> Events(EventRecorder& r)
    {
        DeliverEvents(r);
        auto out = r.events;
        r.events.clear();
        return out;
    }
    std::unique_ptr<testchat::TestChatServer> server_;
    std::unique_ptr<EventRecorder> main_;
};

void TestDispatchMember::init()
{
    // Nickname, role, level and uuid differ from what the tests send over the wire, so an
    // assertion can tell which side a value came from.
    tagMemberInfo self(kSelf);
    self.nickname = "Me";
    self.role = 5;
    self.level = 9;
    self.uuid = "my-uuid";
    self.mw_pwd = "pw";
    TDataWork::GetInstance()->SetSelf(self);
    main_.reset(new EventRecorder);
    TDataWork::GetInstance()->SetMainReceiver(main_.get());
    server_.reset(new testchat::TestChatServer);
    QVERIFY(server_->Start());
}

void TestDispatchMember::cleanup()
{
    server_.reset();
    // TDataWork holds a plain pointer to main_, so it is cleared before the recorder is destroyed.
    TDataWork::GetInstance()->SetMainReceiver(nullptr);
    main_.reset();
}

TestDispatchMember::Room TestDispatchMember::StartRoom()
{
    Room room;
    room.conn.reset(new WorkHandler(room.receiver.get(), 1));
    room.conn->SetReconnectPolicy(20, 30);
    room.conn->Start("127.0.0.1", server_->Port(), kRoom);
    room.conn->JoinRoom(kRoom, kSelf);
    server_->WaitForFrames(2, 5000); // hello and join
    // Drops the events of connecting and joining, so callers count from zero.
    Events(*room.receiver);
    return room;
}

void TestDispatchMember::memberListInParts()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    conn.JoinRoom(kRoom, kSelf);
    Feed(conn, 7, MemberList(3, 0, {User(201, 3, 1)}));
    Feed(conn, 7, MemberList(3, 1, {User(202, 3, 2)}));
    // The join and the first two of three parts have given one event between them; the last part
    // brings one more.
    QCOMPARE(int(Events(receiver).size()), 1);
    Feed(conn, 7, MemberList(3, 2, {User(203, 3, 3)}, 4)); // count larger than the records present
    auto events = Events(receiver);
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events[0].code, 7);
    MsgData record;
    QVERIFY(conn.TakeResponse(events[0].slot, record, events[0].seq));
    // The response carries the room id and nothing else. The members themselves are read from the
    // connection's list.
    QCOMPARE(record.GetInt("roomid"), kRoom);
    QCOMPARE(int(record.ints.size() + record.strings.size()), 1);
    // All three have role 3, so the higher level goes first: levels 3, 2, 1 give 203, 202, 201.
    // The count of 4 in the last part adds no fourth member.
    QCOMPARE(Ids(conn), (std::vector<int>{203, 202, 201}));

    WorkHandler single(&receiver, 1);
    Feed(single, 7, MemberList(1, 0, {User(204, 3, 1)}));
    QCOMPARE(int(Events(receiver).size()), 1);
}

// Without a rejoin a list adds to the one held (members leave only through
// messages 8 and 18); the list that answers a rejoin is the room as it is
// now, in all its parts, and replaces it.
void TestDispatchMember::listAnsweringARejoinReplacesTheHeldOne()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    conn.JoinRoom(kRoom, kSelf);
    Feed(conn, 7, MemberList(1, 0, {User(201, 3, 1), User(202, 3, 2)}));
    Feed(conn, 7, MemberList(1, 0, {User(203, 3, 3)}));
    // Sorted by id because this test is about who is in the list, not about the order.
    auto sorted = [&conn] {
        std::vector<int> ids = Ids(conn);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    QCOMPARE(sorted(), (std::vector<int>{201, 202, 203}));
    conn.RejoinRoom();
    Feed(conn, 7, MemberList(2, 0, {User(202, 3, 2)}));
    QCOMPARE(sorted(), (std::vector<int>{201, 202, 203})); // never seen half-built
    Feed(conn, 7, MemberList(2, 1, {User(204, 3, 4), User(202, 3, 2)}));
    // The last part swaps the new list in: 201 and 203 are gone, and 202, named in both parts,
    // appears once.
    QCOMPARE(sorted(), (std::vector<int>{202, 204}));
    // The replacement holds for one answer only. This list comes without another rejoin and adds
    // 205 to the two held.
    Feed(conn, 7, MemberList(1, 0, {User(205, 3, 5)}));
    QCOMPARE(sorted(), (std::vector<int>{202, 204, 205}));
}

// Who holds which microphone is the list: every microphone message (15)
// changes it, also in a rejoin's list still arriving in parts.
void TestDispatchMember::micMessagesReachTheList()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    conn.JoinRoom(kRoom, kSelf);
    Feed(conn, 7, MemberList(1, 0, {User(201, 3, 1), User(202, 3, 2), User(203, 3, 3)}));
    // Starts from id -1 and checks the id afterwards, so a user missing from the list gives -1,
    // distinct from 0 for a member without a microphone.
    const auto micOf = [&conn](int userid) {
        tagMemberInfo m(-1);
        conn.FindMember(userid, &m);
        return m.userid == userid ? m.mic : -1;
    };
    Feed(conn, 15, MicStatus(201, 201, 2, 1)); // public 2
    Feed(conn, 15, MicStatus(202, 202, 11, 2)); // private
    Feed(conn, 15, MicStatus(203, 203, 12, 3)); // secret
    QCOMPARE(QList<int>({micOf(201), micOf(202), micOf(203)}), QList<int>({2, 11, 12}));
    Feed(conn, 15, MicStatus(201, 201, 2, 0)); // off: the index is the one left
    QCOMPARE(micOf(201), 0);
    conn.RejoinRoom();
    WireUser onPrivate = User(202, 3, 2);
    // The first part says 202 holds microphone 11, and the message that turns it off comes before
    // the second part. It has to reach the half-built list too, or the old 11 would come back when
    // that list replaces the held one.
    onPrivate.mic = 11;
    Feed(conn, 7, MemberList(2, 0, {onPrivate}));
    Feed(conn, 15, MicStatus(202, 202, 11, 0));
    Feed(conn, 7, MemberList(2, 1, {User(204, 3, 4)}));
    QCOMPARE(micOf(202), 0);
    QCOMPARE(micOf(203), -1);
}

void TestDispatchMember::membersKeptInSortOrder()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    // weights: role 3 level 0 = 300; robots of level 100 = 200; role 4 level 0 = 400
    Feed(conn, 7, MemberList(1, 0, {User(301, 3, 0), User(302, 0, 100, 1), User(303, 0, 100, 1)}));
    // Message 6 adds a single member. 304 weighs 200 like 302 and 303 and goes behind them, since
    // ties keep the order of arrival; 305 weighs 400 and goes to the front.
    Feed(conn, 6, UserRecord(User(304, 0, 100, 1)));
    Feed(conn, 6, UserRecord(User(305, 4, 0)));
    QCOMPARE(Ids(conn), (std::vector<int>{305, 301, 302, 303, 304}));
    // A member already present keeps its place and its record; the map takes the change.
    WireUser changed = User(302, 4, 5);
    changed.nickname = "changed";
    Feed(conn, 6, UserRecord(changed));
    tagMemberInfo m;
    // FindMember returns the row. Role 4 would weigh at least 400 and lift 302 above 301, yet it
    // stays at row 2 with its weight of 200.
    QCOMPARE(conn.FindMember(302, &m), 2);
    QCOMPARE(m.nickname, std::string("n302"));
    QCOMPARE(m.sortweight, 200);
    QVERIFY(TDataWork::GetInstance()->GetMemberInfoById(302, m));
    QCOMPARE(m.nickname, std::string("changed"));
    // An id not in the list gives the list's size, here 5, one past the last row.
    QCOMPARE(conn.FindMember(999, &m), 5);
}

void TestDispatchMember::listPartPlacedAsOneByOne_data()
{
    QTest::addColumn<QVector<int>>("levels"); // role 3 members 700 + i with these levels
    QTest::addColumn<int>("partSize");
    QTest::newRow("ties across parts") << QVector<int> {1, 1, 2, 0, 2, 1, 1, 0, 3} << 2;
    QTest::newRow("one part, duplicates") << QVector<int> {4, 4, 0, 4, 2, 2, 0} << 127;
    QTest::newRow("ascending") << QVector<int> {0, 1, 2, 3, 4, 5, 6, 7} << 3;
    QTest::newRow("descending") << QVector<int> {7, 6, 5, 4, 3, 2, 1, 0} << 3;
}

// Feeds the same users to one connection as a list in parts (7) and to another as single members
// (6). Both ways must give the same order, ties and duplicates included.
void TestDispatchMember::listPartPlacedAsOneByOne()
{
    QFETCH(QVector<int>, levels);
    QFETCH(int, partSize);
    EventRecorder receiver;
    WorkHandler byList(&receiver, 1), byOne(&receiver, 1);
    std::vector<WireUser> users;
    for (int i = 0; i < levels.size(); ++i)
        users.push_back(User(uint32_t(700 + i), 3, unsigned(levels[i])));
    users.push_back(users[1]); // listed twice: the first place holds
    // Rounds up so that a short last part counts. In the first row 9 levels and the repeated user
    // make 10 users, and (10 + 2 - 1) / 2 gives 5 parts.
    const int parts = int((users.size() + size_t(partSize) - 1) / size_t(partSize));
    for (int part = 0; part < parts; ++part) {
        // Both ends are held to the size of the vector. With 8 users and a part size of 127 the
        // only part runs from 0 to 8, not to 127.
        const auto first = users.begin() + std::min<ptrdiff_t>(ptrdiff_t(users.size()), part * partSize);
        const auto last = users.begin() + std::min<ptrdiff_t>(ptrdiff_t(users.size()), (part + 1) * partSize);
        Feed(byList, 7, MemberList(parts, part, std::vector<WireUser>(first, last)));
    }
    for (const WireUser& u : users)
        Feed(byOne, 6, UserRecord(u));
    Events(receiver);
    QCOMPARE(Ids(byList), Ids(byOne));
    // The user listed twice counts once, so the size is that of levels, not of users.
    QCOMPARE(int(Ids(byList).size()), levels.size());
    tagMemberInfo m;
    // The second call passes null for the record and asks for the row alone.
    QCOMPARE(byList.FindMember(701, &m), byOne.FindMember(701, nullptr));
    QCOMPARE(m.userid, 701);
}

// The own user's list entry is a mix: nickname, role, level and uuid come from the record in
// TDataWork, while nk, admin and mic come from the wire. The password is left out of the list
// copy.
void TestDispatchMember::ownListElementKeepsSelf()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    WireUser wire = User(kSelf, 3, 1);
    wire.nickname = "Wire";
    wire.nk = "77";
    wire.admin = 1;
    wire.mic = 2;
    wire.uuid = "wire-uuid";
    Feed(conn, 7, MemberList(1, 0, {wire}));
    tagMemberInfo m;
    QCOMPARE(conn.FindMember(kSelf, &m), 0);
    QCOMPARE(m.nickname, std::string("Me"));
    QCOMPARE(m.role, 5);
    QCOMPARE(m.level, 9);
    QCOMPARE(m.uuid, std::string("my-uuid"));
    QCOMPARE(m.nk, int64_t(77));
    QCOMPARE(m.admin, 1);
    QCOMPARE(m.mic, 2);
    QVERIFY(m.mw_pwd.empty());
}

// Unlike a list entry, message 6 for the own user does change the own record in TDataWork:
// nickname and role are taken over, while password and uuid stay as init set them.
void TestDispatchMember::oneMemberForOwnUserKeepsPassword()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    WireUser wire = User(kSelf, 4, 2);
    wire.nickname = "Renamed";
    Feed(conn, 6, UserRecord(wire));
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    QCOMPARE(self.nickname, std::string("Renamed"));
    QCOMPARE(self.role, 4);
    QCOMPARE(self.mw_pwd, std::string("pw"));
    QCOMPARE(self.uuid, std::string("my-uuid"));
}

// Of these reasons, 3 is the one that ends the connection without asking the main receiver for a
// new login.
void TestDispatchMember::kickOfOwnUserStopsForGood_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("relogin");
    QTest::newRow("reason 3") << 3 << false;
    QTest::newRow("reason 4") << 4 << true;
    QTest::newRow("reason 5") << 5 << true;
    QTest::newRow("reason 6") << 6 << true;
}

void TestDispatchMember::kickOfOwnUserStopsForGood()
{
    QFETCH(int, reason);
    QFETCH(bool, relogin);
    Room room = StartRoom();
    // Reconnecting must be on at this point, or finding no reconnect at the end would prove
    // nothing.
    QVERIFY(room.conn->auto_reconnect);
    QVERIFY(server_->SendFrame(7, Str(MemberList(1, 0, {User(kSelf, 5, 9), User(401, 3, 1)}))));
    QTRY_COMPARE(int(Ids(*room.conn).size()), 2);
    // The macro evaluates its expression again on each try, so the comma delivers pending events
    // before every count. The list's event has to be in before it is cleared, or it would be
    // counted with the kick's.
    QTRY_COMPARE((DeliverEvents(*room.receiver), int(room.receiver->events.size())), 1);
    Events(*room.receiver);
    LogCapture log;
    // The first id after the room is the user who is removed, the second ends up in toid.
    QVERIFY(server_->SendFrame(8, Str(KickOrExit(kRoom, kSelf, 401, unsigned(reason)))));
    QTRY_COMPARE(server_->OpenCount(), 0);
    QTRY_VERIFY(log.Has("room:88 kickout is self"));
    // The line comes first; the receiver goes right after it on the receive thread.
    QTRY_VERIFY(room.conn->Receiver() == nullptr);
    // Only the own user leaves the list; 401 stays.
    QCOMPARE(Ids(*room.conn), (std::vector<int>{401}));
    auto events = Events(*room.receiver);
    // The kick is still reported to the room, as it was posted before the receiver was dropped.
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events[0].code, 8);
    MsgData record;
    QVERIFY(room.conn->TakeResponse(events[0].slot, record, events[0].seq));
    QCOMPARE(record.GetInt("reasonid"), reason);
    QCOMPARE(record.GetInt("toid"), 401);

    // The notice to log in again is posted after the receiver is dropped.
    QTRY_COMPARE((DeliverEvents(*main_), int(main_->events.size())), relogin ? 1 : 0);
    if (relogin) {
        QCOMPARE(main_->events[0].code, 707);
        MsgData notice;
        QVERIFY(TDataWork::GetInstance()->TakeMainEvent(main_->events[0].slot, main_->events[0].seq, &notice));
        QCOMPARE(notice.GetInt("srcid"), kSelf);
    }
    QCOMPARE(log.Has("notify go to login."), relogin);
    // For good: no reconnect, no state event.
    QTest::qWait(200);
    // The one connection accepted is that of StartRoom; a reconnect would make it 2.
    QCOMPARE(server_->AcceptedCount(), 1);
    QVERIFY(!log.Has("start auto reconnect"));
}

void TestDispatchMember::kickOfOtherChangesNothing()
{
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    conn.JoinRoom(kRoom, kSelf);
    Feed(conn, 7, MemberList(1, 0, {User(kSelf, 5, 9), User(402, 3, 1)}));
    Events(receiver);
    // Here the own user is the second id, which does not make it a kick of the own user. The
    // message gives no event, leaves both members listed and keeps the receiver.
    Feed(conn, 8, KickOrExit(kRoom, 402, kSelf, 5));
    QCOMPARE(int(Events(receiver).size()), 0);
    QCOMPARE(int(Ids(conn).size()), 2);
    QVERIFY(conn.Receiver() == &receiver);
}

// A leave (18) with the own user in both places makes the connection join again on the same socket
// instead of closing. The room receives no event for it.
void TestDispatchMember::leaveNamingOwnUserTwiceRejoins()
{
    Room room = StartRoom();
    // Removes the hello and the first join, so that frame 0 below is the new join.
    server_->ClearFrames();
    room.conn->rejoined = false;
    QVERIFY(server_->SendFrame(18, Str(KickOrExit(kRoom, kSelf, kSelf, 2))));
    QVERIFY(server_->WaitForFrames(1, 5000));
    const auto frames = server_->Frames();
    QCOMPARE(frames[0].msgid, 4);
    // The join carries the user id at offset 0, the room id at 4 and the password as 64 bytes of
    // text from 8.
    QCOMPARE(testchat::LeU32(frames[0].payload, 0), uint32_t(kSelf));
    QCOMPARE(testchat::LeU32(frames[0].payload, 4), uint32_t(kRoom));
    QCOMPARE(testchat::LeText(frames[0].payload, 8, 64), std::string("pw"));
    QVERIFY(room.conn->rejoined);
    QCOMPARE(int(Events(*room.receiver).size()), 0);
    QCOMPARE(server_->OpenCount(), 1);
}

void TestDispatchMember::ownLeaveStopsAndAsksForLogin()
{
    Room room = StartRoom();
    // With 0 as the second id the leave is final: the socket closes, the room gets its event 18
    // and the main receiver gets 707.
    QVERIFY(server_->SendFrame(18, Str(KickOrExit(kRoom, kSelf, 0, 6))));
    QTRY_COMPARE(server_->OpenCount(), 0);
    QTRY_VERIFY(room.conn->Receiver() == nullptr);
    auto events = Events(*room.receiver);
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events[0].code, 18);
    DeliverEvents(*main_);
    QCOMPARE(int(main_->events.size()), 1);
    QCOMPARE(main_->events[0].code, 707);
}

void TestDispatchMember::siegeReordersAndNotifies()
{
    TDataWork* dfg = TDataWork::GetInstance();
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    // The map starts with 503 as king (1), so the checks below show that the siege message
    // overwrites a title already there.
    tagMemberInfo formerKing(503);
    formerKing.siege = 1;
    dfg->UpdateMember(formerKing);
    Feed(conn, 7, MemberList(1, 0, {User(501, 4, 0), User(502, 3, 1), User(503, 3, 0), User(504, 0, 0)}));
    Events(receiver);
    Feed(conn, 29, Siege(504, 503, 1, 5, "k", "q"));
    // King and queen take the first two rows whatever their weight: 504 has role 0 and still
    // stands above 501 with role 4. The rest follow by weight.
    QCOMPARE(Ids(conn), (std::vector<int>{504, 503, 501, 502}));
    tagMemberInfo m;
    QCOMPARE(conn.FindMember(504, &m), 0);
    QCOMPARE(m.siege, 1);
    QCOMPARE(conn.FindMember(503, &m), 1);
    QCOMPARE(m.siege, 2);
    QVERIFY(dfg->GetMemberInfoById(503, m));
    QCOMPARE(m.siege, 2);
    QVERIFY(dfg->GetMemberInfoById(504, m));
    QCOMPARE(m.siege, 1);
    int king = 0, queen = 0;
    dfg->GetSiegeIds(&king, &queen);
    QCOMPARE(king, 504);
    QCOMPARE(queen, 503);
    // A later member takes its title from this connection's siege ids.
    Feed(conn, 29, Siege(505, 503, 1, 5, "k", "q"));
    QVERIFY(dfg->GetMemberInfoById(504, m));
    QCOMPARE(m.siege, 0);
    Feed(conn, 7, MemberList(1, 0, {User(505, 0, 0)}));
    QCOMPARE(conn.FindMember(505, &m), 0);
    QCOMPARE(m.siege, 1);
    // A queen without a king goes to the second row, below a member of a
    // lower weight; a new member still goes before the first member of a
    // lower weight than its own.
    Feed(conn, 29, Siege(0, 502, 1, 5, "", "q"));
    // Without titles 503 falls back to its role 3 weight, below the queen. 505 and 504 are equal
    // at role 0 and level 0, and 505, king until now, stays above.
    QCOMPARE(Ids(conn), (std::vector<int>{501, 502, 503, 505, 504}));
    Feed(conn, 7, MemberList(1, 0, {User(506, 4, 1), User(507, 3, 9)}));
    // 506 outweighs 501 by one level and goes to the front. 507 passes over 502, whose title
    // outweighs its level 9, and stops before 503.
    QCOMPARE(Ids(conn), (std::vector<int>{506, 501, 502, 507, 503, 505, 504}));
    auto events = Events(receiver);
    // Three siege messages and two lists since the events were last cleared.
    QCOMPARE(int(events.size()), 5);
    QCOMPARE(events[0].code, 29);
    DeliverEvents(*main_);
    // One notice for each of the three siege messages.
    QCOMPARE(int(main_->events.size()), 3);
    QCOMPARE(main_->events[0].code, 706);
}

void TestDispatchMember::nicknameChange()
{
    TDataWork* dfg = TDataWork::GetInstance();
    EventRecorder receiver;
    WorkHandler conn(&receiver, 1);
    // Put straight into the map without a member list, since a nickname change acts on the map's
    // record.
    dfg->UpdateMember(tagMemberInfo(601));
    Feed(conn, 34, Nickname(601, std::string(32, 'z')));
    tagMemberInfo m;
    QVERIFY(dfg->GetMemberInfoById(601, m));
    QCOMPARE(m.nickname, std::string(32, 'z'));
    QCOMPARE(dfg->GetSelf().nickname, std::string("Me"));
    Feed(conn, 34, Nickname(kSelf, "NewMe"));
    QCOMPARE(dfg->GetSelf().nickname, std::string("NewMe"));
    // Counted here rather than assumed, because the map may hold members from earlier tests.
    const int members = dfg->MemberCount();
    Feed(conn, 34, Nickname(602, "ghost")); // unknown: not added
    QCOMPARE(dfg->MemberCount(), members);
    // Each of the three messages is reported to the room, also the one for the unknown user.
    QCOMPARE(int(Events(receiver).size()), 3);
}

// Runs the tests with a core application and no display. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDispatchMember)
#include "tst_dispatch_member.moc"
