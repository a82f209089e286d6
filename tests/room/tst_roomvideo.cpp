// The room's video bridges over a scripted media engine: microphone events
// open and close public slots, link slots and private windows with their
// streams, the partner of a public microphone closes first, private windows
// tile and go with the room, and a failed publish takes the user off the
// microphone.

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/dialog_videolink.h"
#include "media/fakezegoengine.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "media/twndvideo.h"
#include "room/twndroom.h"
#include "roomfeatures/tuimember.h"
#include "roomtestutil.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwebbase.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kSelf = 100;
constexpr int kRoom = 55;
const std::string kBase = "rtmp://127.0.0.1:1935/live/";

void StoreToken()
{
    const auto payload = testresp::ZegoToken(kSelf, 1234, 3600, "v1.1234.100.9999999999.0123456789abcdef", kBase, kBase);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

void StoreAuth(int mic)
{
    const auto payload = testresp::CdnAuth(kRoom, kSelf, unsigned(mic), "secret", "1700000000");
    CdnPublishAuth auth{};
    std::memcpy(auth.raw, payload.data(), sizeof auth.raw);
    TDataWork::GetInstance()->SetCdnPublishAuth(auth);
}

MsgData MicRecord(int userid, int action, int index)
{
    MsgData record;
    record.SetInt("userid", userid);
    record.SetInt("action", action);
    record.SetInt("index", index);
    return record;
}

void GrantRight(int right, bool granted)
{
    RightsTable* rights = RightsTable::GetInstance();
    std::lock_guard<std::mutex> lock(rights->Mutex());
    rights->ClearRight(right);
    if (granted)
        rights->ResetEntry(right, 0, 0); // role 0, level 0: the test records
}

testresp::WireUser ListedMember(int userid, int mic)
{
    testresp::WireUser user;
    user.userid = uint32_t(userid);
    user.nickname = "m" + std::to_string(userid);
    user.alias = "a" + std::to_string(userid);
    user.mic = unsigned(mic);
    return user;
}

// The microphone requests (14) among frames: its action (0 leave) by index.
QList<int> MicActions(const std::vector<testchat::Frame>& frames)
{
    QList<int> actions;
    for (const testchat::Frame& f : frames) {
        if (f.msgid == kReqMic)
            actions << int(testchat::LeU16(f.payload, 14));
    }
    return actions;
}

int MicOf(int userid)
{
    tagMemberInfo member;
    return TDataWork::GetInstance()->GetMemberInfoById(userid, member) ? member.mic : -1;
}

} // namespace

class TestRoomVideo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void micActions_data();
    void micActions();
    void closingAMicrophoneClosesItsPartnerFirst();
    void privateWindowsTileAndGoWithTheRoom();
    void privateVideoOfAPublicMemberRefused();
    void memberMenuChoiceAfterTheRoomClosedOpensNothing();
    void privateWindowClosedAnyWayStopsItsPlay_data();
    void privateWindowClosedAnyWayStopsItsPlay();
    void failedPublishLeavesTheMicrophone();
    void invitationAnsweredThroughTheRoom();
    void rejoinAsksForTheMicrophoneAgain();
    void mediaOutageIsSaidInTheRoom();
    void mediaTroubleIsSaidInTheRoom_data();
    void mediaTroubleIsSaidInTheRoom();
    void joinReplyOfAReconnectAsksAgain_data();
    void joinReplyOfAReconnectAsksAgain();
    void ownSoundButtonShowsTheMicrophone();
    void publishAuthOpensTheCapture_data();
    void publishAuthOpensTheCapture();
    void rejoinKeepsWhatTheServerHolds_data();
    void rejoinKeepsWhatTheServerHolds();
    void rejoinShowsTheServersMembersAndVideos();
    void micLeftWhileDownStaysLeft_data();
    void micLeftWhileDownStaysLeft();

private:
    void Post(int code, const MsgData& record)
    {
        connection->PostResponse(code, record);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(window, 0);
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
    // The connection is lost and comes back; see AnswerRejoin.
    std::vector<testchat::Frame> Rejoin(const std::vector<testresp::WireUser>& members);
    testchat::TestChatServer chat;
    // The member panel's members, in id order.
    std::vector<int> ShownMembers() const
    {
        std::vector<int> rows;
        window->MemberPanel()->GetUserIds(rows);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Waits for request 14 with the index and action its fields carry.
    bool WaitMicRequest(uint16_t index, uint16_t action);

    QTemporaryDir home;
    FakeZegoEngine fake;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;
    QTcpSocket* peer = nullptr;
};

void TestRoomVideo::initTestCase()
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

void TestRoomVideo::init()
{
    roomtest::AddMember(kSelf, "me", "aself");
    roomtest::AddMember(7, "seven", "a7");
    roomtest::AddMember(8, "eight", "a8");
    StoreAuth(1);
}

bool TestRoomVideo::WaitMicRequest(uint16_t index, uint16_t action)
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

void TestRoomVideo::Open(QTcpServer* server, bool rejoined)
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

void TestRoomVideo::EnterShownRoom()
{
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, connection.get());
    fake.RoomState(kRoom, 1);
    QCOMPARE(CAVZego::GetInstance()->GetRoomAuthState(kRoom), int(CAVZego::Authenticated));
    fake.journal.clear();
}

void TestRoomVideo::OpenOnChat(const std::vector<testresp::WireUser>& members)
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

std::vector<testchat::Frame> TestRoomVideo::AnswerRejoin(const std::vector<testresp::WireUser>& members)
{
    std::vector<testchat::Frame> frames;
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
    if (!QTest::qWaitFor([&] { return connection->MemberListGeneration() > lists && ShownMembers() == listed; }, 10000))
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
    return frames;
}

std::vector<testchat::Frame> TestRoomVideo::Rejoin(const std::vector<testresp::WireUser>& members)
{
    chat.ClearFrames();
    chat.DropAll();
    return AnswerRejoin(members);
}

void TestRoomVideo::cleanup()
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
    TDataWork::GetInstance()->SetSelfMicIndex(0);
}

void TestRoomVideo::micActions_data()
{
    QTest::addColumn<int>("userid");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("engineCall"); // "" when none
    QTest::addColumn<int>("panel");          // panel and slot showing the user, -1 none
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("privateWindow");
    QTest::newRow("other on public 2") << 7 << 1 << 2 << "StartPlaying 55_7_2 1 config" << 1 << 0 << false;
    QTest::newRow("self on public 1") << kSelf << 1 << 1 << "StartPublishing 55_100_1" << 0 << 0 << false;
    QTest::newRow("other linked to 3") << 7 << 4 << 6 << "StartPlaying 55_7_6 1 config" << 2 << 1 << false;
    QTest::newRow("self private") << kSelf << 2 << 11 << "" << -1 << 0 << true;
    QTest::newRow("other private: notice only") << 7 << 2 << 11 << "" << -1 << 0 << false;
    QTest::newRow("unknown action") << 7 << 7 << 3 << "" << -1 << 0 << false;
    QTest::newRow("public index out of range") << 7 << 1 << 9 << "" << -1 << 0 << false;
}

void TestRoomVideo::micActions()
{
    QFETCH(int, userid);
    QFETCH(int, action);
    QFETCH(int, index);
    QFETCH(QString, engineCall);
    QFETCH(int, panel);
    QFETCH(int, slot);
    QFETCH(bool, privateWindow);
    StoreAuth(index == 11 ? 11 : index);
    Open();
    Post(15, MicRecord(userid, action, index));
    if (!engineCall.isEmpty())
        QCOMPARE(fake.Count(engineCall), 1);
    else
        QCOMPARE(fake.Count("StartPlaying") + fake.Count("StartPublishing"), privateWindow ? 1 : 0);
    const QList<TPublicVideo*> panels = window->findChildren<TPublicVideo*>();
    QCOMPARE(panels.size(), 3);
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < 2; ++s)
            QCOMPARE(panels.at(p)->SlotUserId(s), p == panel && s == slot ? userid : 0);
    QCOMPARE(window->FindPrivateVideo(userid) != nullptr, privateWindow);
    if (panel >= 0) {
        // The stream's frames reach the slot's tile and are painted there.
        QPixmap frame(32, 24);
        frame.fill(Qt::red);
        CAVZego* media = CAVZego::GetInstance();
        if (userid == kSelf)
            emit media->NotifyCapturedVideoFrameData(frame);
        else
            emit media->NotifyRemoteVideoFrameData(engineCall.section(' ', 1, 1).toStdString(), frame);
        TWndVideo* tile = panels.at(panel)->Tile(slot);
        QVERIFY(tile->isVisible());
        const QImage shown = tile->grab().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    }
    // Whatever the action, the event's index is the member's state.
    QCOMPARE(MicOf(userid), index);
    if (userid == kSelf && action == 1)
        QCOMPARE(window->Form().FindWidget(QStringLiteral("btndownmic"))->property("text").toString(),
                 GetText(QStringLiteral("down_mic")));
    // Leaving always records microphone 0 and empties the slot.
    Post(15, MicRecord(userid, 0, 0));
    QCOMPARE(MicOf(userid), 0);
    for (TPublicVideo* p : panels)
        QCOMPARE(p->SlotUserId(0) + p->SlotUserId(1), 0);
    QVERIFY(!window->FindPrivateVideo(userid));
}

void TestRoomVideo::closingAMicrophoneClosesItsPartnerFirst()
{
    Open();
    Post(15, MicRecord(7, 1, 2));
    Post(15, MicRecord(8, 4, 5));
    TPublicVideo* panel = window->findChildren<TPublicVideo*>().at(1);
    QCOMPARE(panel->GetLinkUserId(), 8);
    fake.journal.clear();
    Post(15, MicRecord(7, 0, 2));
    const int partner = fake.journal.indexOf("StopPlaying 55_8_5");
    const int holder = fake.journal.indexOf("StopPlaying 55_7_2");
    QVERIFY(partner >= 0 && holder > partner);
    QCOMPARE(panel->SlotUserId(0), 0);
    QCOMPARE(panel->GetLinkUserId(), 0);
}

void TestRoomVideo::privateWindowsTileAndGoWithTheRoom()
{
    Open();
    GrantRight(6, true);
    QList<QPointer<TPrivateVideo>> windows;
    for (int user = 201; user <= 205; ++user) {
        roomtest::AddMember(user, "p", "a");
        Post(15, MicRecord(user, 2, 11));
        window->OpenPrivateVideo(user, 11);
        windows << window->FindPrivateVideo(user);
        QVERIFY(windows.last());
    }
    window->OpenPrivateVideo(201, 11); // already open
    QCOMPARE(fake.Count("StartPlaying 55_201_11"), 1);
    QCOMPARE(windows.at(4)->placementSlot, 4);
    QCOMPARE(windows.at(4)->pos().x(), windows.at(0)->pos().x()); // the start of the second row
    QCOMPARE(windows.at(4)->pos().y(), windows.at(0)->pos().y() + windows.at(0)->height());
    window->ClosePrivateVideo(202);
    QTRY_VERIFY(!windows.at(1));
    roomtest::AddMember(206, "p", "a");
    Post(15, MicRecord(206, 2, 11));
    window->OpenPrivateVideo(206, 11);
    QCOMPARE(window->FindPrivateVideo(206)->placementSlot, 1);
    cleanup(); // the room goes: its windows with it
    for (const QPointer<TPrivateVideo>& video : windows)
        QVERIFY(!video);
    GrantRight(6, false);
}

void TestRoomVideo::privateWindowClosedAnyWayStopsItsPlay_data()
{
    QTest::addColumn<bool>("escape"); // else the window manager's close
    QTest::newRow("escape") << true;
    QTest::newRow("window close") << false;
}

void TestRoomVideo::privateWindowClosedAnyWayStopsItsPlay()
{
    QFETCH(bool, escape);
    Open();
    GrantRight(6, true);
    roomtest::AddMember(201, "p", "a");
    Post(15, MicRecord(201, 2, 11));
    window->OpenPrivateVideo(201, 11);
    const QPointer<TPrivateVideo> video = window->FindPrivateVideo(201);
    QVERIFY(video);
    QCOMPARE(fake.Count("StartPlaying 55_201_11"), 1);
    if (escape)
        QTest::keyClick(video.data(), Qt::Key_Escape);
    else
        video->close();
    QCOMPARE(fake.Count("StopPlaying 55_201_11"), 1);
    QVERIFY(!window->FindPrivateVideo(201));
    QTRY_VERIFY(!video);
    GrantRight(6, false);
}

void TestRoomVideo::privateVideoOfAPublicMemberRefused()
{
    Open();
    Post(15, MicRecord(7, 1, 1));
    window->OpenPrivateVideo(7, 11);
    QVERIFY(!window->FindPrivateVideo(7));
}

// A member menu still open when the room closed: its choice comes back to a
// room logged out of its media.
void TestRoomVideo::memberMenuChoiceAfterTheRoomClosedOpensNothing()
{
    Open();
    GrantRight(6, true);
    roomtest::AddMember(201, "p", "a");
    Post(15, MicRecord(201, 2, 11));
    window->ExitRoom();
    fake.journal.clear();
    window->Member_OpenPrivateVideo(201, 11);
    QVERIFY(!window->FindPrivateVideo(201));
    QCOMPARE(fake.Count("StartPlaying"), 0);
    for (QWidget* shown : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TPrivateVideo*>(shown));
    GrantRight(6, false);
}

void TestRoomVideo::failedPublishLeavesTheMicrophone()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Open(&server);
    QVERIFY(peer);
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(TDataWork::GetInstance()->GetSelfMicIndex(), 1);
    peer->readAll();
    fake.PublisherState("55_100_1", 0, 1003023);
    // Request 14 with index 0 goes out.
    QVERIFY(WaitMicRequest(0, 0));
    // Off the microphone already (state 0): nothing more is sent.
    Post(15, MicRecord(kSelf, 0, 1));
    peer->readAll();
    fake.PublisherState("55_100_1", 0, 1003023);
    QTest::qWait(300);
    QVERIFY(peer->readAll().isEmpty());
}

void TestRoomVideo::invitationAnsweredThroughTheRoom()
{
    Open();
    MsgData invite;
    invite.SetInt("srcid", 7);
    invite.SetInt("index", 1);
    Post(19, invite);
    Dialog_VideoLink* dialog = window->VideoLinkDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->Requester(), 7);
    invite.SetInt("srcid", 8);
    Post(19, invite);
    QCOMPARE(window->VideoLinkDialog(), dialog); // reused
    QCOMPARE(dialog->Requester(), 8);
}

// After an automatic reconnect the room asks for the microphone held before:
// the old video closes and any free public microphone is asked for.
void TestRoomVideo::rejoinAsksForTheMicrophoneAgain()
{
    TDataWork::GetInstance()->SetSelfMicIndex(2);
    TDataWork::GetInstance()->ModifyMember(kSelf, [](tagMemberInfo& m) { m.mic = 2; });
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Open(&server, true);
    QVERIFY(!connection->rejoined);
    QCOMPARE(TDataWork::GetInstance()->GetSelfMicIndex(), 0);
    QCOMPARE(MicOf(kSelf), 0);
    QVERIFY(WaitMicRequest(0, 1)); // any free public microphone
}

// The room's media server goes away and comes back: the private pane says
// both, once each, and nothing for another room.
void TestRoomVideo::mediaOutageIsSaidInTheRoom()
{
    Open();
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    auto lines = [this] {
        return roomtest::Eval(window->PaneView(ChatPane::Private), "document.getElementById('lines').textContent")
            .toString();
    };
    const QString away = QString::fromUtf8("正在重新连接"), back = QString::fromUtf8("已恢复连接");
    fake.RoomState(kRoom + 1, 3);
    fake.RoomState(kRoom, 3);
    fake.RoomState(kRoom, 3);
    QTRY_VERIFY(lines().contains(away));
    QCOMPARE(lines().count(away), 1);
    QVERIFY(!lines().contains(back));
    fake.RoomState(kRoom, 4);
    fake.RoomState(kRoom, 4);
    QTRY_VERIFY(lines().contains(back));
    QCOMPARE(lines().count(back), 1);
    QCOMPARE(lines().count(away), 1);
}

void TestRoomVideo::mediaTroubleIsSaidInTheRoom_data()
{
    QTest::addColumn<int>("deviceType"); // 0: the media login refused
    QTest::addColumn<QString>("said");
    QTest::newRow("login refused") << 0 << QString::fromUtf8("视频暂不可用：视频凭证已过期");
    QTest::newRow("camera") << int(ZEGO_DEVICE_TYPE_CAMERA) << QString::fromUtf8("摄像头出现故障");
    QTest::newRow("microphone") << int(ZEGO_DEVICE_TYPE_MICROPHONE) << QString::fromUtf8("麦克风出现故障");
}

// A refused media login (why, once while it lasts, and its end) and a failed
// own device (which one) are said in the private pane.
void TestRoomVideo::mediaTroubleIsSaidInTheRoom()
{
    QFETCH(int, deviceType);
    QFETCH(QString, said);
    Open();
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    auto lines = [this] {
        return roomtest::Eval(window->PaneView(ChatPane::Private), "document.getElementById('lines').textContent")
            .toString();
    };
    if (deviceType != 0) {
        fake.DeviceFailed(deviceType, "device:1");
        QTRY_VERIFY(lines().contains(said));
        return;
    }
    fake.RoomState(kRoom + 1, 2, 1002034);
    fake.RoomState(kRoom, 2, 1002034);
    QTRY_VERIFY(lines().contains(said));
    fake.RoomState(kRoom, 2, 1002034);
    fake.RoomState(kRoom, 1);
    const QString back = QString::fromUtf8("视频已恢复可用");
    QTRY_VERIFY(lines().contains(back));
    QCOMPARE(lines().count(said), 1);
}

// The connection of an open room reconnects and joins again by itself: its
// join reply reaches the room window, which asks for the microphone again.
void TestRoomVideo::joinReplyOfAReconnectAsksAgain_data()
{
    QTest::addColumn<bool>("rejoined");
    QTest::addColumn<int>("replyRoom");
    QTest::addColumn<bool>("asked");
    QTest::newRow("rejoin of this room") << true << kRoom << true;
    QTest::newRow("no rejoin") << false << kRoom << false;
    QTest::newRow("reply of another room") << true << kRoom + 1 << false;
}

void TestRoomVideo::joinReplyOfAReconnectAsksAgain()
{
    QFETCH(bool, rejoined);
    QFETCH(int, replyRoom);
    QFETCH(bool, asked);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Open(&server);
    TDataWork::GetInstance()->SetSelfMicIndex(2);
    TDataWork::GetInstance()->ModifyMember(kSelf, [](tagMemberInfo& m) { m.mic = 2; });
    connection->rejoined = rejoined;
    MsgData reply;
    reply.SetInt("roomid", replyRoom);
    Post(4, reply);
    // The member list that answers the join follows: the server has the user on no microphone.
    const uint64_t lists = connection->MemberListGeneration();
    peer->write(QByteArray::fromStdString(
        testchat::EncodeFrame(7, testresp::Bytes(testresp::MemberList(1, 0, {ListedMember(kSelf, 0)})))));
    QTRY_VERIFY(connection->MemberListGeneration() > lists);
    QTRY_COMPARE(TDataWork::GetInstance()->GetSelfMicIndex(), asked ? 0 : 2);
    QCOMPARE(connection->rejoined.load(), rejoined && !asked);
    if (asked)
        QVERIFY(WaitMicRequest(0, 1));
}

// The own tile's sound button and the room's microphone button show one
// state, the media bridge's, whichever of them changed it.
void TestRoomVideo::ownSoundButtonShowsTheMicrophone()
{
    Open();
    CAVZego* media = CAVZego::GetInstance();
    Post(15, MicRecord(kSelf, 1, 1)); // on the microphone: muted at first
    TWndVideo* tile = window->findChildren<TPublicVideo*>().at(0)->Tile(0);
    auto* mic = qobject_cast<UISelectButton*>(window->Form().FindWidget(QStringLiteral("btnMic")));
    QVERIFY(mic);
    QCOMPARE(tile->userid, kSelf);
    const auto shown = [&](bool muted) {
        return media->MicrophoneMuted() == muted && tile->AudioButton()->isChecked() == muted &&
               mic->IsSelected() == muted;
    };
    QVERIFY(shown(true));
    tile->AudioButton()->click(); // the tile unmutes
    QVERIFY(shown(false));
    QCOMPARE(fake.Count("MuteMicrophone 0"), 1);
    QTest::mouseClick(mic, Qt::LeftButton); // the room's button mutes again
    QVERIFY(shown(true));
    tile->AudioButton()->click();
    QVERIFY(shown(false));
    Post(15, MicRecord(kSelf, 0, 0));
}

void TestRoomVideo::publishAuthOpensTheCapture_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("userid");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("opened");
    QTest::newRow("own, public microphone") << kRoom << kSelf << 1 << true;
    QTest::newRow("own, private microphone") << kRoom << kSelf << 11 << true;
    QTest::newRow("another member's") << kRoom << 7 << 1 << false;
    QTest::newRow("another room's") << kRoom + 1 << kSelf << 1 << false;
    QTest::newRow("no microphone") << kRoom << kSelf << 0 << false;
}

// The publish authorisation comes before the microphone message: the own
// capture opens with it and ends with the room if no grant follows.
void TestRoomVideo::publishAuthOpensTheCapture()
{
    QFETCH(int, room);
    QFETCH(int, userid);
    QFETCH(int, index);
    QFETCH(bool, opened);
    Open();
    MsgData record;
    record.SetInt("roomid", room);
    record.SetInt("userid", userid);
    record.SetInt("index", index);
    Post(37, record);
    CAVZego* media = CAVZego::GetInstance();
    QCOMPARE(media->CapturePrepared(), opened);
    QCOMPARE(fake.Count("StartPreview"), opened ? 1 : 0);
    QVERIFY(!media->PreviewRunning());
    window->ExitRoom();
    QVERIFY(!media->CapturePrepared());
    QCOMPARE(fake.Count("StopPreview"), opened ? 1 : 0);
}


void TestRoomVideo::rejoinKeepsWhatTheServerHolds_data()
{
    QTest::addColumn<int>("serverMic");   // the own microphone in the rejoin's member list
    QTest::addColumn<QString>("answer");  // the server's answer to a request: "grant", "2020" or ""
    QTest::addColumn<int>("requests");    // microphone requests that go out
    QTest::addColumn<int>("stops");       // the own publish stopped
    QTest::newRow("server kept the microphone") << 1 << "" << 0 << 0;
    QTest::newRow("server dropped it, grants it again") << 0 << "grant" << 1 << 1;
    QTest::newRow("server dropped it, answers 2020") << 0 << "2020" << 1 << 1;
}

// The own user publishes on microphone 1; the connection is lost and back.
// A server that still holds the microphone is asked for nothing and the
// publish runs on; one that let it go is asked once, and the publish
// follows its answer (a grant, or 2020: already on it).
void TestRoomVideo::rejoinKeepsWhatTheServerHolds()
{
    QFETCH(int, serverMic);
    QFETCH(QString, answer);
    QFETCH(int, requests);
    QFETCH(int, stops);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    fake.journal.clear();
    // Member 7 took microphone 2 and 8 came meanwhile.
    const std::vector<testchat::Frame> frames =
        Rejoin({ListedMember(kSelf, serverMic), ListedMember(7, 2), ListedMember(8, 0)});
    QCOMPARE(MicActions(frames).size(), requests);
    QCOMPARE(MicActions(frames).count(0), 0); // no leave
    QCOMPARE(fake.Count("StopPublishing"), stops);
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 1);
    TPublicVideo* own = window->findChildren<TPublicVideo*>().at(0);
    if (answer == QLatin1String("grant"))
        chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    else if (answer == QLatin1String("2020"))
        chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(2020, "")));
    QTRY_COMPARE(own->SlotUserId(0), kSelf);
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), stops);
    QCOMPARE(TDataWork::GetInstance()->GetSelfMicIndex(), 1);
    QCOMPARE(window->findChildren<TPublicVideo*>().at(1)->SlotUserId(0), 7);
}

// A viewer's connection is lost while its media bridge let a played stream
// go (its media token ran out meanwhile): after the rejoin every member on a
// microphone per the server plays again, the video of one who left it
// closes, and the member list is the server's, no more and no less.
void TestRoomVideo::rejoinShowsTheServersMembersAndVideos()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 1), ListedMember(8, 2)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_1"), 1);
    QCOMPARE(fake.Count("StartPlaying 55_8_2"), 1);
    QTRY_COMPARE(window->MemberPanel()->Count(), 3);
    CAVZego::GetInstance()->ForgetStream("55_7_1");
    // 8 left the room and 9 came and took microphone 3 while the link was down.
    Rejoin({ListedMember(kSelf, 0), ListedMember(7, 1), ListedMember(9, 3)});
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_1"), 2);
    QTRY_COMPARE(fake.Count("StartPlaying 55_9_3"), 1);
    QCOMPARE(fake.Count("StopPlaying 55_8_2"), 1);
    const QList<TPublicVideo*> panels = window->findChildren<TPublicVideo*>();
    QCOMPARE(panels.at(0)->SlotUserId(0), 7);
    QCOMPARE(panels.at(1)->SlotUserId(0), 0);
    QCOMPARE(panels.at(2)->SlotUserId(0), 9);
    MemberInfoList listed;
    connection->GetMemberList(listed);
    QList<int> ids;
    for (const tagMemberInfo& m : listed)
        ids << m.userid;
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int>{7, 9, kSelf}));
    QTRY_COMPARE(ShownMembers(), (std::vector<int>{7, 9, kSelf}));
}

void TestRoomVideo::micLeftWhileDownStaysLeft_data()
{
    QTest::addColumn<bool>("knownDown"); // else the leave goes out and is lost unanswered
    QTest::newRow("connection known down") << true;
    QTest::newRow("leave lost with the connection") << false;
}

// The user leaves the microphone while the connection is down: the publish
// stops and the tile closes at the click (when the loss is known by then,
// else at the rejoin); after the rejoin the server, which still has the user
// on it, is told to let it go and asked for nothing.
void TestRoomVideo::micLeftWhileDownStaysLeft()
{
    QFETCH(bool, knownDown);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    fake.journal.clear();
    if (knownDown) {
        chat.Refuse();
        chat.ClearFrames();
        chat.DropAll();
        QTRY_VERIFY(!connection->IsNetUp());
    }
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    if (knownDown) {
        QCOMPARE(fake.Count("StopPublishing"), 1);
        QCOMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), 0);
        QCOMPARE(TDataWork::GetInstance()->GetSelfMicIndex(), 0);
        QVERIFY(chat.Restart());
    } else {
        QTRY_COMPARE(chat.FramesOf(kReqMic).size(), size_t(1)); // the server never answers it
        chat.ClearFrames();
        chat.DropAll();
    }
    const std::vector<testchat::Frame> frames =
        AnswerRejoin({ListedMember(kSelf, 1), ListedMember(7, 2), ListedMember(8, 0)});
    QCOMPARE(fake.Count("StopPublishing"), 1);
    QCOMPARE(MicActions(frames), QList<int>{0}); // one leave, no request
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 1);
    QCOMPARE(fake.Count("StartPublishing"), 0);
    QCOMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), 0);
}

QTEST_MAIN(TestRoomVideo)
#include "tst_roomvideo.moc"
