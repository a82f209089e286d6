// The room's video bridges over a scripted media engine: microphone events
// open and close public slots, link slots and private windows with their
// streams, the partner of a public microphone closes first, private windows
// tile and go with the room, and a failed publish takes the user off the
// microphone.

#include "media/dialog_videolink.h"
#include "roomfeatures/checklistwidget.h"
#include "roomfeatures/dialog_group_gift.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "media/twndvideo.h"
#include "roomvideofixture.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwebbase.h"

#include <QComboBox>
#include <QPushButton>

class TestRoomVideo : public RoomVideoFixture {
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
    void newRoomOverARejoinedConnectionAsksNothing();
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
    void memberMicsFollowTheConnection_data();
    void memberMicsFollowTheConnection();
    void closedPrivateWindowFollowsTheConnection_data();
    void closedPrivateWindowFollowsTheConnection();

private:
    // The app context's record of the member says another microphone than
    // the server's list (a leave's index kept, an update missed).
    static void StaleRecord(int userid, int mic)
    {
        TDataWork::GetInstance()->ModifyMember(userid, [mic](tagMemberInfo& m) { m.mic = mic; });
    }
};

void TestRoomVideo::initTestCase()
{
    SetUp();
}

void TestRoomVideo::init()
{
    AddMembers();
}

void TestRoomVideo::cleanup()
{
    TearDown();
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
        // A played stream's frame painted is said to the engine once, for the
        // time its pictures take to the screen; the own preview's is not.
        tile->grab();
        QCOMPARE(fake.Count("PictureShown"), userid == kSelf ? 0 : 1);
        if (userid != kSelf)
            QCOMPARE(fake.Count("PictureShown " + engineCall.section(' ', 1, 1)), 1);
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
        ListOnMic(user, 11);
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
    ListOnMic(206, 11);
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
    ListOnMic(201, 11);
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

// The server refuses the own publish it took before: the room says once that
// the video does not reach the server and keeps the microphone while the
// engine tries on; refused at the bound, the publish fails and the room
// leaves the microphone.
void TestRoomVideo::failedPublishLeavesTheMicrophone()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Open(&server);
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(window->OwnMicState().Granted(), 1);
    fake.PublisherState("55_100_1", 2);
    peer->readAll();
    const auto lines = [this] {
        return roomtest::Eval(window->PaneView(ChatPane::Private), "document.getElementById('lines').textContent")
            .toString();
    };
    const QString refused = QString::fromUtf8("未能送达视频服务器");
    for (int i = 0; i < 3; ++i)
        fake.PublisherState("55_100_1", 1, 1003023);
    QTRY_VERIFY(lines().contains(refused));
    QTest::qWait(300);
    QCOMPARE(lines().count(refused), 1);
    QVERIFY(peer->readAll().isEmpty()); // still on the microphone
    QCOMPARE(window->OwnMicState().Granted(), 1);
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
    Invite(7);
    Dialog_VideoLink* dialog = window->VideoLinkDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->Requester(), 7);
    Invite(8);
    QCOMPARE(window->VideoLinkDialog(), dialog); // reused
    QCOMPARE(dialog->Requester(), 8);
}

// A room entered over a connection that joined again before the room took
// it holds no microphone of its own yet, whatever the user held elsewhere:
// it asks for none.
void TestRoomVideo::newRoomOverARejoinedConnectionAsksNothing()
{
    TDataWork::GetInstance()->ModifyMember(kSelf, [](tagMemberInfo& m) { m.mic = 2; });
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Open(&server, true);
    QCOMPARE(window->OwnMicState().Wanted(), 0);
    MsgData marker;
    marker.SetInt("roomid", kRoom);
    connection->AddRequest(kReqKeepAlive, marker);
    const QList<int> sent = PeerFramesUntil(kReqKeepAlive);
    QVERIFY(sent.contains(kReqKeepAlive));
    QVERIFY(!sent.contains(kReqMic));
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
    StoreAuth(2);
    Open(&server);
    Post(15, MicRecord(kSelf, 1, 2)); // granted in this room
    QCOMPARE(window->OwnMicState().Granted(), 2);
    connection->rejoined = rejoined;
    MsgData reply;
    reply.SetInt("roomid", replyRoom);
    Post(4, reply);
    // The member list that answers the join follows: the server has the user on no microphone.
    const uint64_t lists = connection->MemberListGeneration();
    peer->write(QByteArray::fromStdString(
        testchat::EncodeFrame(7, testresp::Bytes(testresp::MemberList(1, 0, {ListedMember(kSelf, 0)})))));
    QTRY_VERIFY(connection->MemberListGeneration() > lists);
    QTRY_COMPARE(window->OwnMicState().Granted(), asked ? 0 : 2);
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
    QCOMPARE(window->OwnMicState().Granted(), 1);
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
        QCOMPARE(window->OwnMicState().Granted(), 0);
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

void TestRoomVideo::memberMicsFollowTheConnection_data()
{
    QTest::addColumn<int>("listed"); // member 7's microphone in the server's list
    QTest::addColumn<int>("stale");  // and in the app context's record
    QTest::newRow("private, record none") << 11 << 0;
    QTest::newRow("public 2, record private") << 2 << 11;
    QTest::newRow("none, record public 3") << 0 << 3;
    QTest::newRow("secret, record public 1") << 12 << 1;
    QTest::newRow("link 5, record secret") << 5 << 12;
}

// Who holds which microphone is the connection's list: the member menu's
// "打开视频" and the group gift dialog's microphone filters go by it, whatever
// the app context's record of the member says.
void TestRoomVideo::memberMicsFollowTheConnection()
{
    QFETCH(int, listed);
    QFETCH(int, stale);
    GrantRight(6, true);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, listed), ListedMember(8, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE(window->MemberPanel()->Count(), 3);
    StaleRecord(7, stale);

    fake.journal.clear();
    window->MemberPanel()->OnMemberMenu(7, QStringLiteral("open_mic"));
    QCOMPARE(window->FindPrivateVideo(7) != nullptr, listed == 11);
    QCOMPARE(fake.Count("StartPlaying 55_7_11"), listed == 11 ? 1 : 0);

    dialog_group_gift gifts(nullptr, window);
    gifts.LoadUsers();
    auto* filter = qobject_cast<QComboBox*>(gifts.Registry().FindWidget(QStringLiteral("com_user")));
    QVERIFY(filter);
    const auto shown = [&](int index) {
        filter->setCurrentIndex(index);
        QList<int> ids;
        const CheckListModel* rows = gifts.Recipients()->Model();
        for (int row = 0; row < rows->rowCount(); ++row)
            ids << rows->data(rows->index(row), CheckListModel::UserIdRole).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const bool onPublic = listed >= 1 && listed <= 6, onPrivate = listed == 11 || listed == 12;
    QCOMPARE(shown(1), onPublic ? QList<int>{7} : QList<int>{});  // "公麦用户"
    QCOMPARE(shown(2), onPrivate ? QList<int>{7} : QList<int>{}); // "私麦用户"
    QCOMPARE(shown(0), (QList<int>{7, 8}));
    GrantRight(6, false);
}

void TestRoomVideo::closedPrivateWindowFollowsTheConnection_data()
{
    QTest::addColumn<int>("stale"); // member 7's microphone in the app context's record
    QTest::newRow("record on 8's microphone") << 2;
    QTest::newRow("record on a free microphone") << 3;
    QTest::newRow("record none") << 0;
}

// Member 7 is on the private microphone by the server's list and the user
// watches it in a window; member 8 plays on microphone 2. Closing 7's window
// stops 7's play and closes the window, and nothing of 8's.
void TestRoomVideo::closedPrivateWindowFollowsTheConnection()
{
    QFETCH(int, stale);
    GrantRight(6, true);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 11), ListedMember(8, 2)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE(fake.Count("StartPlaying 55_8_2"), 1);
    window->OpenPrivateVideo(7, 11);
    const QPointer<TPrivateVideo> video = window->FindPrivateVideo(7);
    QVERIFY(video);
    StaleRecord(7, stale);
    fake.journal.clear();
    window->ClosePrivateVideo(7);
    QCOMPARE(fake.Count("StopPlaying 55_7_11"), 1);
    QCOMPARE(fake.Count("StopPlaying"), 1);
    QVERIFY(!window->FindPrivateVideo(7));
    QTRY_VERIFY(!video);
    QCOMPARE(window->findChildren<TPublicVideo*>().at(1)->SlotUserId(0), 8);
    GrantRight(6, false);
}

QTEST_MAIN(TestRoomVideo)
#include "tst_roomvideo.moc"
