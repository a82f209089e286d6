#pragma once
// The room window on a scripted media engine and a recording chat server:
// the room entered with a member list, microphone events posted to it, and
// the connection lost and joined again with the list the server answers.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "room/twndroom.h"
#include "roomfeatures/tuimember.h"
#include "roomtestutil.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uiwebbase.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace roomvideo {

constexpr int kSelf = 100;
constexpr int kRoom = 55;
const std::string kBase = "rtmp://127.0.0.1:1935/live/";

inline void StoreToken()
{
    const auto payload = testresp::ZegoToken(kSelf, 1234, 3600, "v1.1234.100.9999999999.0123456789abcdef", kBase, kBase);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

inline void StoreAuth(int mic, int room = kRoom)
{
    const auto payload = testresp::CdnAuth(uint32_t(room), kSelf, unsigned(mic), "secret", "1700000000");
    CdnPublishAuth auth{};
    std::memcpy(auth.raw, payload.data(), sizeof auth.raw);
    TDataWork::GetInstance()->SetCdnPublishAuth(auth);
}

inline MsgData MicRecord(int userid, int action, int index)
{
    MsgData record;
    record.SetInt("userid", userid);
    record.SetInt("action", action);
    record.SetInt("index", index);
    return record;
}

inline void GrantRight(int right, bool granted)
{
    RightsTable* rights = RightsTable::GetInstance();
    std::lock_guard<std::mutex> lock(rights->Mutex());
    rights->ClearRight(right);
    if (granted)
        rights->ResetEntry(right, 0, 0); // role 0, level 0: the test records
}

inline testresp::WireUser ListedMember(int userid, int mic)
{
    testresp::WireUser user;
    user.userid = uint32_t(userid);
    user.nickname = "m" + std::to_string(userid);
    user.alias = "a" + std::to_string(userid);
    user.mic = unsigned(mic);
    return user;
}

// The microphone requests (14) among frames: its action (0 leave) by index.
inline QList<int> MicActions(const std::vector<testchat::Frame>& frames)
{
    QList<int> actions;
    for (const testchat::Frame& f : frames) {
        if (f.msgid == kReqMic)
            actions << int(testchat::LeU16(f.payload, 14));
    }
    return actions;
}

inline int MicOf(int userid)
{
    tagMemberInfo member;
    return TDataWork::GetInstance()->GetMemberInfoById(userid, member) ? member.mic : -1;
}

} // namespace roomvideo

using namespace roomvideo;

class RoomVideoFixture : public QObject {
protected:
    // initTestCase's and init's work, and cleanup's.
    void SetUp();
    void AddMembers();
    void TearDown();
    void Post(int code, const MsgData& record)
    {
        connection->PostResponse(code, record);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(window, 0);
    }
    // The connection's list holds the member on `mic`, as its decoder makes
    // it for a microphone message (a room opened without a chat server).
    void ListOnMic(int userid, int mic)
    {
        connection->UpsertMember(tagMemberInfo(userid));
        connection->SetMemberMic(userid, mic);
    }
    // The server says `from` invites the user onto microphone `index`.
    void Invite(int from, int index = 1)
    {
        MsgData invite;
        invite.SetInt("srcid", from);
        invite.SetInt("index", index);
        Post(19, invite);
    }
    void Open(QTcpServer* server = nullptr, bool rejoined = false);
    // Shows the window, enters the room and logs its media in.
    void EnterShownRoom();
    // The room on the recording chat server, its member list as given.
    void OpenOnChat(const std::vector<testresp::WireUser>& members);
    // The server answers the join the connection repeats once it is back
    // with `members`; returns the frames of the new connection up to the
    // room's squaring (marked by the first frame after it, a keep-alive).
    std::vector<testchat::Frame> AnswerRejoin(const std::vector<testresp::WireUser>& members);
    // The last AnswerRejoin saw the room square (its frames are whole).
    bool squared = false;
    // The connection is lost and comes back; see AnswerRejoin.
    std::vector<testchat::Frame> Rejoin(const std::vector<testresp::WireUser>& members);
    // The connection is lost and the server refuses the join it repeats
    // with `code` (message 30).
    void RefuseRejoin(int code)
    {
        chat.ClearFrames();
        chat.DropAll();
        QTRY_VERIFY_WITH_TIMEOUT(!chat.FramesOf(kReqJoinRoom).empty(), 20000);
        chat.SendFrame(30, testresp::Bytes(testresp::JoinRoomFail(kRoom, kSelf, uint32_t(code))), 0,
                       chat.FramesOf(kReqJoinRoom).back().conn);
    }
    // The member panel's members, in id order.
    std::vector<int> ShownMembers() const
    {
        std::vector<int> rows;
        window->MemberPanel()->GetUserIds(rows);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The text of the private pane's lines.
    QString PrivateLines() const
    {
        return roomtest::Eval(window->PaneView(ChatPane::Private), "document.getElementById('lines').textContent")
            .toString();
    }
    // Waits for request 14 with the index and action its fields carry.
    bool WaitMicRequest(uint16_t index, uint16_t action);
    // The message ids the peer of Open(server) read, up to the first `last`.
    QList<int> PeerFramesUntil(int last);

    testchat::TestChatServer chat;
    QTemporaryDir home;
    FakeZegoEngine fake;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;
    QTcpSocket* peer = nullptr;
};

inline void RoomVideoFixture::SetUp()
{
    QVERIFY(roomtest::Prepare(home));
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    TDataWork::GetInstance()->LoadThemes();
    roomtest::SetSelf(kSelf, "me");
    CAVZego::GetInstance()->SetEngineApi(&fake);
    StoreToken();
    DeliverZegoToken(kRoom);
    QVERIFY(CAVZego::GetInstance()->IsInitialised());
}

inline void RoomVideoFixture::AddMembers()
{
    roomtest::AddMember(kSelf, "me", "aself");
    roomtest::AddMember(7, "seven", "a7");
    roomtest::AddMember(8, "eight", "a8");
    StoreAuth(1);
}

inline bool RoomVideoFixture::WaitMicRequest(uint16_t index, uint16_t action)
{
    std::string bytes;
    return QTest::qWaitFor([&] {
        peer->waitForReadyRead(100);
        bytes += peer->readAll().toStdString();
        for (size_t at = 0; at + 10 <= bytes.size();) {
            const uint32_t length = testchat::LeU32(bytes, at);
            if (length < 10 || at + length > bytes.size())
                break;
            if (testchat::LeU8(bytes, at + 4) == 14 && testchat::LeU16(bytes, at + 10 + 12) == index
                && testchat::LeU16(bytes, at + 10 + 14) == action)
                return true;
            at += length;
        }
        return false;
    }, 10000);
}

inline QList<int> RoomVideoFixture::PeerFramesUntil(int last)
{
    QList<int> ids;
    std::string bytes;
    QTest::qWaitFor([&] {
        peer->waitForReadyRead(100);
        bytes += peer->readAll().toStdString();
        ids.clear();
        for (size_t at = 0; at + 10 <= bytes.size();) {
            const uint32_t length = testchat::LeU32(bytes, at);
            if (length < 10 || at + length > bytes.size())
                break;
            ids << int(testchat::LeU8(bytes, at + 4));
            at += length;
        }
        return ids.contains(last);
    }, 10000);
    return ids;
}

inline void RoomVideoFixture::Open(QTcpServer* server, bool rejoined)
{
    window = new TWndRoom;
    connection = std::make_unique<WorkHandler>(window, 1);
    if (server) {
        connection->Start("127.0.0.1", server->serverPort(), kRoom);
        QVERIFY(server->waitForNewConnection(5000));
        peer = server->nextPendingConnection();
    }
    connection->rejoined = rejoined;
    EnterShownRoom();
}

inline void RoomVideoFixture::EnterShownRoom()
{
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, connection.get());
    fake.RoomState(kRoom, 1);
    QCOMPARE(CAVZego::GetInstance()->GetRoomAuthState(kRoom), int(CAVZego::Authenticated));
    fake.journal.clear();
}

inline void RoomVideoFixture::OpenOnChat(const std::vector<testresp::WireUser>& members)
{
    chat.ClearFrames();
    QVERIFY(chat.Start());
    window = new TWndRoom;
    connection = std::make_unique<WorkHandler>(window, 1);
    connection->SetReconnectPolicy(100, 100);
    connection->SetUserId(kSelf);
    connection->Start("127.0.0.1", chat.Port(), kRoom);
    connection->JoinRoom(kRoom, kSelf);
    QTRY_VERIFY(!chat.FramesOf(kReqJoinRoom).empty());
    const uint64_t lists = connection->MemberListGeneration();
    chat.SendFrame(7, testresp::Bytes(testresp::MemberList(1, 0, members)), 0, chat.FramesOf(kReqJoinRoom).back().conn);
    QTRY_VERIFY(connection->MemberListGeneration() > lists);
    EnterShownRoom();
}

inline std::vector<testchat::Frame> RoomVideoFixture::AnswerRejoin(const std::vector<testresp::WireUser>& members)
{
    std::vector<testchat::Frame> frames;
    squared = false;
    const uint64_t lists = connection->MemberListGeneration();
    if (!QTest::qWaitFor([&] { return !chat.FramesOf(kReqJoinRoom).empty(); }, 20000))
        return frames;
    const int conn = chat.FramesOf(kReqJoinRoom).back().conn;
    testresp::JoinReply reply;
    reply.userid = kSelf;
    reply.roomid = kRoom;
    chat.SendFrame(4, testresp::Bytes(testresp::JoinRoom(reply)), 0, conn);
    chat.SendFrame(7, testresp::Bytes(testresp::MemberList(1, 0, members)), 0, conn);
    // The member panel shows the list once the room handled it, and with it
    // squared what it shows; a keep-alive then goes after what that queued.
    std::vector<int> listed;
    for (const testresp::WireUser& member : members)
        listed.push_back(int(member.userid));
    std::sort(listed.begin(), listed.end());
    const auto handled = [&] {
        const uint64_t now = connection->MemberListGeneration();
        return now > lists && window->ShownMemberList() == now && ShownMembers() == listed;
    };
    if (!QTest::qWaitFor(handled, 10000))
        return frames;
    MsgData marker;
    marker.SetInt("roomid", kRoom);
    connection->AddRequest(kReqKeepAlive, marker);
    if (!QTest::qWaitFor([&] { return !chat.FramesOf(kReqKeepAlive).empty(); }, 10000))
        return frames;
    for (const testchat::Frame& f : chat.Frames()) {
        if (f.conn != conn || f.msgid == kReqHello || f.msgid == kReqJoinRoom)
            continue;
        if (f.msgid == kReqKeepAlive)
            break;
        frames.push_back(f);
    }
    squared = true;
    return frames;
}

inline std::vector<testchat::Frame> RoomVideoFixture::Rejoin(const std::vector<testresp::WireUser>& members)
{
    chat.ClearFrames();
    chat.DropAll();
    return AnswerRejoin(members);
}

inline void RoomVideoFixture::TearDown()
{
    if (!window) {
        chat.Stop();
        return;
    }
    window->ExitRoom();
    connection->SetReceiver(nullptr);
    delete window;
    window = nullptr;
    connection.reset();
    peer = nullptr;
    chat.Stop();
}
