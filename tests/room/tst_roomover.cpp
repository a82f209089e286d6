// A room whose connection is over (its rejoin refused, its reconnect given
// up) ends its media as a leave does: no publish, no play, no media room,
// and nothing comes back by itself when the link does. The room shows it:
// no own tile, the microphone button says 上麦, the user is on no
// microphone, and a 下麦 sends nothing. Leaving and entering again works.

#include "media/tpublicvideo.h"
#include "roomfeatures/membermodel.h"
#include "roomvideofixture.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>

class TestRoomOver : public RoomVideoFixture {
    Q_OBJECT
private slots:
    void initTestCase() { SetUp(); }
    void init() { AddMembers(); }
    void cleanup() { TearDown(); }
    void refusedRejoinEndsTheMedia();
    void givenUpReconnectEndsTheMedia();
    void cameraTestEndsWithTheRoom();
    void overRoomOffersNoLeave();

private:
    QString MicButtonText() const
    {
        return window->Form().FindWidget(QStringLiteral("btndownmic"))->property("text").toString();
    }
    // The user publishes on microphone 1 and plays member 7 on microphone 2.
    void PublishAndPlay();
    // What of the room's media the bridge still runs, waits to start or
    // holds: empty once the room's media ended and its media room was left.
    QStringList MediaLeft() const;
    // The room as it shows an ended room: no tile, 上麦, on no microphone
    // (its record, the member list's microphone tab, the member actions).
    void VerifyShownOver();
};

void TestRoomOver::PublishAndPlay()
{
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 1);
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    QCOMPARE(MicButtonText(), GetText(QStringLiteral("down_mic")));
}

QStringList TestRoomOver::MediaLeft() const
{
    CAVZego* media = CAVZego::GetInstance();
    QStringList left;
    for (const StreamRecord& stream : media->ActiveStreams())
        if (stream.roomid == kRoom)
            left << QString::fromStdString(stream.streamId);
    for (const char* id : {"55_100_1", "55_7_2"})
        if (media->IsPendingPublish(id) || media->IsPendingPlay(id))
            left << QStringLiteral("pending %1").arg(id);
    if (media->GetRoomAuthState(kRoom) != CAVZego::LoggedOut)
        left << QStringLiteral("media room %1").arg(CAVZego::AuthStateName(media->GetRoomAuthState(kRoom)));
    return left;
}

void TestRoomOver::VerifyShownOver()
{
    for (const TPublicVideo* panel : window->findChildren<TPublicVideo*>())
        QCOMPARE(panel->SlotUserId(0) + panel->SlotUserId(1), 0);
    QCOMPARE(MicOf(kSelf), 0);
    QVERIFY(window->MemberPanel()->MicList() && !window->MemberPanel()->MicList()->Contains(kSelf));
    QCOMPARE(window->MemberMic(kSelf), 0);
    QCOMPARE(MicButtonText(), GetText(QStringLiteral("up_mic")));
}

// The server refuses the join repeated after a loss while the user
// publishes and plays: the publish, the play and the media room are gone. A 下麦 then sends nothing and leaves 上麦 shown; leaving
// and entering again publishes at once on the microphone message.
void TestRoomOver::refusedRejoinEndsTheMedia()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 2)});
    PublishAndPlay();
    QElapsedTimer refused;
    RefuseRejoin(2028);
    refused.start(); // from the refusal's sending
    QTRY_COMPARE_WITH_TIMEOUT(MediaLeft(), QStringList(), roomtest::kGuiWaitMs);
    const qint64 endedMs = refused.elapsed();
    qInfo("media ended %lld ms after the refusal was sent", endedMs);
    QCOMPARE(fake.Count("StopPublishing"), 1);
    QCOMPARE(fake.Count("StopPlaying 55_7_2"), 1);
    QCOMPARE(fake.Count("LogoutRoom 55"), 1);
    VerifyShownOver();
    const QString result = GetText(QStringLiteral("result_code_2028"));
    QTRY_COMPARE_WITH_TIMEOUT(PrivateLines().count(result), 1, roomtest::kGuiWaitMs);

    chat.ClearFrames();
    const int calls = fake.journal.size();
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    QTRY_COMPARE_WITH_TIMEOUT(PrivateLines().count(result), 2, roomtest::kGuiWaitMs); // the 上麦 refused
    VerifyShownOver();
    QCOMPARE(fake.journal.mid(calls), QStringList());
    QVERIFY(chat.Frames().empty());

    // Left and entered again, as a new room.
    TearDown();
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QElapsedTimer granted;
    granted.start();
    Post(15, MicRecord(kSelf, 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    qInfo("published %lld ms after the microphone message in the room entered again", granted.elapsed());
    QCOMPARE(MicButtonText(), GetText(QStringLiteral("down_mic")));
}

// The whole link goes quiet while the user publishes and plays: the media
// fail meanwhile and the room's reconnect gives up (网络已断开). When the
// link returns, the media room's return publishes and plays nothing again.
void TestRoomOver::givenUpReconnectEndsTheMedia()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 2)});
    connection->SetReconnectPolicy(100, 2);
    PublishAndPlay();
    fake.RoomState(kRoom, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING);
    fake.PublisherState("55_100_1", 0, 1003023);
    fake.PlayerState("55_7_2", 0, 1004025);
    chat.Refuse();
    chat.DropAll();
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QString::fromUtf8("网络已断开")), roomtest::kGuiWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(MediaLeft(), QStringList(), roomtest::kGuiWaitMs);
    VerifyShownOver();

    // The link returns: the chat server answers again, the media server too.
    const int published = fake.Count("StartPublishing"), played = fake.Count("StartPlaying");
    QVERIFY(chat.Restart());
    fake.RoomState(kRoom, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED);
    fake.RoomState(kRoom, ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED);
    QTest::qWait(1500); // what the return would start, it starts within this
    QCOMPARE(fake.Count("StartPublishing"), published);
    QCOMPARE(fake.Count("StartPlaying"), played);
    QCOMPARE(fake.Count("LoginRoom"), 0);
    QCOMPARE(MediaLeft(), QStringList());
    QCOMPARE(chat.OpenCount(), 0);
    VerifyShownOver();
}

// The settings' camera test runs while the user publishes; the room is
// left: the camera test ends with it and the camera closes at once, whenever
// the settings go.
void TestRoomOver::cameraTestEndsWithTheRoom()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    CAVZego* media = CAVZego::GetInstance();
    int previewArea = 0;
    media->zego_test(0, &previewArea);
    QVERIFY(media->CameraTestActive());
    fake.journal.clear();
    window->ExitRoom();
    QVERIFY(!media->CameraTestActive());
    QVERIFY(!media->PreviewRunning());
    QCOMPARE(fake.Count("StopPreview"), 1);
    QCOMPARE(fake.Count("StartPreview"), 0);
    media->zego_stop_test(); // the settings going later change nothing
    QCOMPARE(fake.Count("StopPreview"), 1);
}

// The server held the user on microphone 1 (its message through the
// connection) when it refused the rejoin: the ended room's microphone menu
// offers no 下麦, and a 下麦 writes no 关麦 line and sends nothing.
void TestRoomOver::overRoomOffersNoLeave()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    RefuseRejoin(2028);
    QTRY_COMPARE_WITH_TIMEOUT(PrivateLines().count(GetText(QStringLiteral("result_code_2028"))), 1,
                              roomtest::kGuiWaitMs);
    VerifyShownOver();

    chat.ClearFrames();
    auto* button = qobject_cast<QWidget*>(window->Form().FindWidget(QStringLiteral("btndownmic")));
    QVERIFY(button);
    window->OnButtonClicked(button, QStringLiteral("btndownmic"));
    auto* menu = button->findChild<QMenu*>();
    QVERIFY(menu);
    QAction* down = menu->findChild<QAction*>(QStringLiteral("down_mic"));
    QVERIFY(down);
    QVERIFY(!down->isEnabled());
    menu->close();
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("you_down_mic"))), 0);
    QVERIFY(chat.Frames().empty());
    VerifyShownOver();
}

QTEST_MAIN(TestRoomOver)
#include "tst_roomover.moc"
