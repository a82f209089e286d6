// The own microphone of a room window across lost and regained connections:
// what the room asks the server for after a rejoin is what the user held or
// chose in this room, of the same kind, asked again until the server
// answers; invitations answered while down wait for the connection; a
// private window the user closed stays closed.

#include "core/userconfig.h"
#include "media/dialog_videolink.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "roomfeatures/tuigift.h"
#include "roomvideofixture.h"

#include <QScopeGuard>
#include <QTextEdit>

class TestRoomRejoin : public RoomVideoFixture {
    Q_OBJECT
private slots:
    void initTestCase() { SetUp(); }
    void init() { AddMembers(); }
    void cleanup() { TearDown(); }
    void microphoneOfAnEarlierRoomIsNotAskedFor();
    void droppedMicrophoneIsAskedForAgainOfItsKind_data();
    void droppedMicrophoneIsAskedForAgainOfItsKind();
    void askSurvivesASecondFaultUntilAnswered();
    void grantLostWithTheConnectionIsAskedForAgain_data();
    void grantLostWithTheConnectionIsAskedForAgain();
    void closedPrivateWindowStaysClosed();
    void invitationAnsweredWhileDown_data();
    void invitationAnsweredWhileDown();
    void rejoinWithoutItsListSquaresWithinTheLimit();
    void upMicAfterARejoinIsNotUndoneByTheNext();
    void refusedRejoinIsSaid();
    void memberMovedToTheSecretMicrophoneLosesItsWindow();
    void publishFailureWhileDownIsNoLeave();
    void publishRefusedAgainAfterTheRejoinIsSaidOnce();
    void reopenedVideosAreQuiet();
    void rejoinSquaresOnTheServersList_data();
    void rejoinSquaresOnTheServersList();
    void grantOfTheRequestBeforeALeavePublishesNothing();
    void micMessageBehindTheListStartsNothingAgain();
    void errorAnswersTheirOwnRequest_data();
    void errorAnswersTheirOwnRequest();
    void answersMeetTheirRequests_data();
    void answersMeetTheirRequests();
    void restoredMicrophone_data();
    void restoredMicrophone();
    void unansweredLeave_data();
    void unansweredLeave();
    void microphoneNotChosenIsLeft();

private:
    // The square of the last rejoin ran: the marker AnswerRejoin queues behind it arrived.
    bool Squared() const { return squared; }
    // The connection is lost and comes back; the server answers its join
    // with the reply alone, no member list.
    void RejoinWithoutList();
    // The server refuses connections until Restart; the room knows it down.
    void TakeDown();
    // The server answers the join of the newest connection; its id.
    int AnswerJoin();
    // The mic requests (their actions) of each connection after the first.
    QList<QList<int>> MicActionsPerLink(int firstConn);
};

int TestRoomRejoin::AnswerJoin()
{
    if (!QTest::qWaitFor([&] { return !chat.FramesOf(kReqJoinRoom).empty() && connection->IsNetUp(); }, 20000))
        return -1;
    const int conn = chat.FramesOf(kReqJoinRoom).back().conn;
    testresp::JoinReply reply;
    reply.userid = kSelf;
    reply.roomid = kRoom;
    chat.SendFrame(4, testresp::Bytes(testresp::JoinRoom(reply)), 0, conn);
    return conn;
}

QList<QList<int>> TestRoomRejoin::MicActionsPerLink(int firstConn)
{
    QMap<int, QList<int>> byConn;
    for (const testchat::Frame& f : chat.Frames()) {
        if (f.conn >= firstConn && f.msgid == kReqMic)
            byConn[f.conn] << int(testchat::LeU16(f.payload, 14));
    }
    return byConn.values();
}

void TestRoomRejoin::RejoinWithoutList()
{
    chat.ClearFrames();
    chat.DropAll();
    QTRY_VERIFY_WITH_TIMEOUT(!chat.FramesOf(kReqJoinRoom).empty(), 20000);
    testresp::JoinReply reply;
    reply.userid = kSelf;
    reply.roomid = kRoom;
    chat.SendFrame(4, testresp::Bytes(testresp::JoinRoom(reply)), 0, chat.FramesOf(kReqJoinRoom).back().conn);
}

void TestRoomRejoin::TakeDown()
{
    chat.Refuse();
    chat.ClearFrames();
    chat.DropAll();
    QTRY_VERIFY(!connection->IsNetUp());
}

// The user held a microphone in an earlier room and entered this one as a
// viewer: a rejoin with the user on no microphone asks for none.
void TestRoomRejoin::microphoneOfAnEarlierRoomIsNotAskedFor()
{
    OpenOnChat({ListedMember(kSelf, 0)});
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    window->ExitRoom();
    connection->SetReceiver(nullptr);
    delete window;
    window = nullptr;
    connection.reset();
    chat.Stop();

    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    const std::vector<testchat::Frame> frames = Rejoin({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{});
    QCOMPARE(fake.Count("StartPublishing"), 0);
}

void TestRoomRejoin::droppedMicrophoneIsAskedForAgainOfItsKind_data()
{
    QTest::addColumn<int>("action"); // of the grant
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("asked"); // the action field of the one request after the rejoin
    QTest::newRow("public") << 1 << 2 << 1;
    QTest::newRow("private") << 2 << 11 << 2;
    QTest::newRow("secret") << 3 << 12 << 3;
}

// The server let the own microphone go during a fault: the one request
// after the rejoin asks for a microphone of the kind held.
void TestRoomRejoin::droppedMicrophoneIsAskedForAgainOfItsKind()
{
    QFETCH(int, action);
    QFETCH(int, index);
    QFETCH(int, asked);
    StoreAuth(index);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    Post(15, MicRecord(kSelf, action, index));
    QCOMPARE(fake.Count("StartPublishing"), 1);
    const std::vector<testchat::Frame> frames = Rejoin({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{asked});
}

// The request that asks for the microphone again is on its way when the
// connection is lost again: the next rejoin asks once more. An answer ends
// it: a refusal, then a third rejoin asks for nothing.
void TestRoomRejoin::askSurvivesASecondFaultUntilAnswered()
{
    const std::vector<testresp::WireUser> viewers {ListedMember(kSelf, 0), ListedMember(7, 0)};
    OpenOnChat(viewers);
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(MicActions(Rejoin(viewers)), QList<int>{1});
    QVERIFY(Squared());
    QCOMPARE(MicActions(Rejoin(viewers)), QList<int>{1});
    QVERIFY(Squared());
    chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(2021, "")));
    QTRY_VERIFY(window->OwnMicState().Asked() == 0);
    QCOMPARE(MicActions(Rejoin(viewers)), QList<int>{});
    QVERIFY(Squared());
}

void TestRoomRejoin::grantLostWithTheConnectionIsAskedForAgain_data()
{
    QTest::addColumn<QString>("item"); // of the microphone menu
    QTest::addColumn<int>("action");   // of the user's request and of the one after the rejoin
    QTest::addColumn<int>("listed");   // the server's index for the user at the rejoin
    QTest::addColumn<int>("authRoom"); // the publish authorisation held
    QTest::addColumn<int>("authMic");
    QTest::newRow("public, authorisation of an earlier microphone") << "up_public_mic" << 1 << 2 << kRoom << 1;
    QTest::newRow("public, authorisation of another room") << "up_public_mic" << 1 << 1 << kRoom + 1 << 1;
    QTest::newRow("secret") << "up_smic_mic" << 3 << 12 << kRoom << 1;
}

// The server granted the microphone the user asked for, but its publish
// authorisation and the grant went with the dead connection: the server
// lists the user on it at the rejoin, and the room asks for it again (one
// request, of its kind) rather than publishing without authorisation. The
// grant that answers publishes.
void TestRoomRejoin::grantLostWithTheConnectionIsAskedForAgain()
{
    QFETCH(QString, item);
    QFETCH(int, action);
    QFETCH(int, listed);
    QFETCH(int, authRoom);
    QFETCH(int, authMic);
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    window->OnMicMenuAction(item);
    QTRY_COMPARE(MicActions(chat.FramesOf(kReqMic)), QList<int>{action});
    StoreAuth(authMic, authRoom);
    const std::vector<testchat::Frame> frames = Rejoin({ListedMember(kSelf, listed), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{action});
    QCOMPARE(fake.Count("StartPublishing"), 0);
    const QString stream = QStringLiteral("StartPublishing 55_100_%1").arg(listed);
    chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, unsigned(listed), "fresh", "1700000001")));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, unsigned(listed), unsigned(action))));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count(stream), 1, roomtest::kGuiWaitMs);
}

// Another member's private window, opened by itself, closed by the user:
// the rejoin, with the member still on that microphone, does not open it.
void TestRoomRejoin::closedPrivateWindowStaysClosed()
{
    UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    config->room_auto_open_private_mic = true;
    GrantRight(6, true);
    const auto restore = qScopeGuard([config] {
        config->room_auto_open_private_mic = false;
        GrantRight(6, false);
    });
    roomtest::AddMember(201, "p", "a");
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(201, 11)});
    QTRY_VERIFY_WITH_TIMEOUT(window->FindPrivateVideo(201), roomtest::kGuiWaitMs);
    QCOMPARE(fake.Count("StartPlaying 55_201_11"), 1);
    window->FindPrivateVideo(201)->close();
    QVERIFY(!window->FindPrivateVideo(201));
    Rejoin({ListedMember(kSelf, 0), ListedMember(201, 11)});
    QVERIFY(Squared());
    QVERIFY(!window->FindPrivateVideo(201));
    QCOMPARE(fake.Count("StartPlaying 55_201_11"), 1);
}

void TestRoomRejoin::invitationAnsweredWhileDown_data()
{
    QTest::addColumn<QString>("button"); // "" for no answer of the user's
    QTest::addColumn<bool>("endsWhileDown"); // the countdown ends before the return
    QTest::addColumn<int>("sent");       // answers that reach the server: -1 none, else its agree
    QTest::newRow("agreed") << "btn_agree" << false << 1;
    QTest::newRow("refused") << "btn_reject" << false << 0;
    QTest::newRow("no answer") << "" << false << -1;
    QTest::newRow("agreed, ended while down") << "btn_agree" << true << -1;
}

// An invitation answered while the connection is down keeps its dialog, its
// answer and its countdown (the refusal says why). At the return the
// user's answer goes out if the invitation is still open, and the
// countdown's end then sends nothing of its own; one that ended while down
// ends without a word, as does an invitation nobody answered.
void TestRoomRejoin::invitationAnsweredWhileDown()
{
    QFETCH(QString, button);
    QFETCH(bool, endsWhileDown);
    QFETCH(int, sent);
    const QString reconnecting = QString::fromUtf8("网络正在重连中");
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 1)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    chat.SendFrame(19, testresp::Bytes(testresp::RequestLink(kRoom, 7, kSelf, 1)));
    QTRY_VERIFY(window->VideoLinkDialog() && window->VideoLinkDialog()->isVisible());
    Dialog_VideoLink* dialog = window->VideoLinkDialog();
    TakeDown();
    if (!button.isEmpty()) {
        dialog->OnButtonClicked(nullptr, button);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->Pending());
        QVERIFY(dialog->CountdownRunning());
        QTRY_COMPARE(PrivateLines().count(reconnecting), 1);
    }
    const auto countdownEnds = [dialog] {
        for (int tick = 0; tick < 60 && dialog->Pending(); ++tick)
            dialog->Tick();
    };
    if (endsWhileDown || button.isEmpty()) {
        countdownEnds();
        QVERIFY(!dialog->Pending());
        QVERIFY(!dialog->isVisible());
    }
    QVERIFY(chat.Restart());
    AnswerRejoin({ListedMember(kSelf, 0), ListedMember(7, 1)});
    QVERIFY(Squared());
    countdownEnds();
    QVERIFY(!dialog->isVisible());
    // A keep-alive behind whatever the countdown's end queued.
    MsgData marker;
    marker.SetInt("roomid", kRoom);
    const size_t alive = chat.FramesOf(kReqKeepAlive).size();
    connection->AddRequest(kReqKeepAlive, marker);
    QTRY_VERIFY(chat.FramesOf(kReqKeepAlive).size() > alive);
    QList<int> answers;
    for (const testchat::Frame& f : chat.Frames()) {
        if (f.msgid == kReqLinkAnswer)
            answers << int(testchat::LeU8(f.payload, 13));
    }
    if (sent < 0)
        QCOMPARE(answers, QList<int>{});
    else
        QCOMPARE(answers, QList<int>{sent});
}

// The join of a rejoin is answered without its member list: at the limit
// the room asks for nothing on the list it held from before; the list that
// comes later is squared, and the microphone the room held asked for again.
void TestRoomRejoin::rejoinWithoutItsListSquaresWithinTheLimit()
{
    TWndRoom::SetRejoinListLimit(300);
    const auto restore = qScopeGuard([] { TWndRoom::SetRejoinListLimit(TWndRoom::kRejoinListLimitMs); });
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    const int limits = window->RejoinListLimitsReached();
    RejoinWithoutList();
    QTRY_VERIFY_WITH_TIMEOUT(window->RejoinListLimitsReached() > limits, 10000);
    QVERIFY(window->RejoinListAwaited());
    const int conn = chat.FramesOf(kReqJoinRoom).back().conn;
    chat.SendFrame(7, testresp::Bytes(testresp::MemberList(1, 0, {ListedMember(kSelf, 0), ListedMember(7, 0)})), 0,
                   conn);
    QTRY_VERIFY_WITH_TIMEOUT(!chat.FramesOf(kReqMic).empty(), 10000);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), QList<int>{1});
}

// The microphone left while down, a rejoin without its list (whose square
// at the limit tells the server, which listed the user on it), then the
// user's 上麦, granted: the next rejoin keeps it.
void TestRoomRejoin::upMicAfterARejoinIsNotUndoneByTheNext()
{
    TWndRoom::SetRejoinListLimit(300);
    const auto restore = qScopeGuard([] { TWndRoom::SetRejoinListLimit(TWndRoom::kRejoinListLimitMs); });
    // The server lists the user on microphone 1: the room publishes once its pages are ready.
    OpenOnChat({ListedMember(kSelf, 1), ListedMember(7, 0)});
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    TakeDown();
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    QCOMPARE(fake.Count("StopPublishing"), 1);
    QVERIFY(chat.Restart());
    RejoinWithoutList();
    QTRY_COMPARE_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)), QList<int>{0}, 10000);
    window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    QTRY_COMPARE(MicActions(chat.FramesOf(kReqMic)), (QList<int>{0, 1}));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    QTRY_COMPARE(fake.Count("StartPublishing 55_100_1"), 2);
    const std::vector<testchat::Frame> frames = Rejoin({ListedMember(kSelf, 1), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{});
    QCOMPARE(fake.Count("StopPublishing"), 1);
}

// The server refuses the join repeated after a loss (the room was closed
// meanwhile): its result is said, the connection stops as on leaving, and
// a line and a gift after it are refused with that result, nothing sent.
void TestRoomRejoin::refusedRejoinIsSaid()
{
    GrantRight(1, true);
    const auto restore = qScopeGuard([] { GrantRight(1, false); });
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTextEdit* input = window->ChatInput();
    const QString text = QStringLiteral("after the refusal");
    input->insertPlainText(text);
    window->SetChatTarget(7, QStringLiteral("seven"), false);
    RefuseRejoin(2028);
    const QString result = GetText(QStringLiteral("result_code_2028"));
    QTRY_COMPARE_WITH_TIMEOUT(PrivateLines().count(result), 1, roomtest::kGuiWaitMs);
    QTRY_COMPARE(chat.OpenCount(), 0);
    QTest::keyClick(input, Qt::Key_Return);
    window->GiftPanel()->OnGiftClicked(5);
    QTRY_COMPARE_WITH_TIMEOUT(PrivateLines().count(result), 3, roomtest::kGuiWaitMs);
    QCOMPARE(input->toPlainText(), text);
    QVERIFY(chat.FramesOf(kReqChatMsg).empty());
    QVERIFY(chat.FramesOf(kReqTradeGift).empty());
}

// A member whose private window the user watches moved to the secret
// microphone while the connection was down: its window closes at the rejoin.
void TestRoomRejoin::memberMovedToTheSecretMicrophoneLosesItsWindow()
{
    GrantRight(6, true);
    const auto restore = qScopeGuard([] { GrantRight(6, false); });
    roomtest::AddMember(201, "p", "a");
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(201, 11)});
    Post(15, MicRecord(201, 2, 11));
    window->OpenPrivateVideo(201, 11);
    QVERIFY(window->FindPrivateVideo(201));
    Rejoin({ListedMember(kSelf, 0), ListedMember(201, 12)});
    QVERIFY(Squared());
    QVERIFY(!window->FindPrivateVideo(201));
    QCOMPARE(fake.Count("StopPlaying 55_201_11"), 1);
}

// The own publish fails while the connection is down: no choice of the
// user's, so a server that still has the user on the microphone is told
// nothing at the rejoin and the own video is back.
void TestRoomRejoin::publishFailureWhileDownIsNoLeave()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    Post(15, MicRecord(kSelf, 1, 1));
    TakeDown();
    fake.PublisherState("55_100_1", 0, 1003023);
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(GetText(QStringLiteral("push_stream_failed"))),
                             roomtest::kGuiWaitMs);
    QVERIFY(chat.Restart());
    const std::vector<testchat::Frame> frames = AnswerRejoin({ListedMember(kSelf, 1), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{});
    QTRY_COMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), kSelf);
    // Started again, once.
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 2, roomtest::kGuiWaitMs);
}

// The publish ended refused while the chat link was down and started again
// at the rejoin; refused again, it is not said a second time: only the
// leave goes, once.
void TestRoomRejoin::publishRefusedAgainAfterTheRejoinIsSaidOnce()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    TakeDown();
    fake.PublisherState("55_100_1", 0, 1003023);
    const QString failed = GetText(QStringLiteral("push_stream_failed"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(failed), roomtest::kGuiWaitMs);
    QVERIFY(chat.Restart());
    const std::vector<testchat::Frame> frames = AnswerRejoin({ListedMember(kSelf, 1), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{});
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 2, roomtest::kGuiWaitMs);
    fake.PublisherState("55_100_1", 0, 1003023);
    QTRY_COMPARE_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)), QList<int>{0}, roomtest::kGuiWaitMs);
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    QCOMPARE(PrivateLines().count(failed), 1);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), QList<int>{0});
}

// The media bridge let both the own publish and a played stream go while
// the connection was down, and the server still has both members on their
// microphones: the rejoin opens them again without 关麦 or 上麦 lines, and
// the own microphone stays unmuted as the user left it.
void TestRoomRejoin::reopenedVideosAreQuiet()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 2)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 1);
    Post(15, MicRecord(kSelf, 1, 1));
    CAVZego* media = CAVZego::GetInstance();
    media->SetMicrophoneMuted(false);
    const QString up = GetText(QStringLiteral("you_up_mic")), down = GetText(QStringLiteral("you_down_mic"));
    QTRY_COMPARE(PrivateLines().count(up), 2);
    media->ForgetStream("55_100_1");
    media->ForgetStream("55_7_2");
    Rejoin({ListedMember(kSelf, 1), ListedMember(7, 2)});
    QVERIFY(Squared());
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 2);
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 2);
    QVERIFY(!media->MicrophoneMuted());
    // A line after the rejoin's: the pane shows all of those once it shows this.
    window->AppendMsg(ChatPane::Private, QStringLiteral("after-the-rejoin"));
    QTRY_VERIFY(PrivateLines().contains(QStringLiteral("after-the-rejoin")));
    QCOMPARE(PrivateLines().count(up), 2);
    QCOMPARE(PrivateLines().count(down), 0);
}

void TestRoomRejoin::rejoinSquaresOnTheServersList_data()
{
    QTest::addColumn<QString>("got");     // "list": the entry's list; "15": a grant after entry
    QTest::addColumn<QString>("down");    // "", "leave" (下麦 while down), "up" (上麦 after the reconnect)
    QTest::addColumn<QString>("list");    // "on time", "late" (after the limit), "never"
    QTest::addColumn<bool>("fallsAgain"); // the link is down again when the limit comes
    QTest::addColumn<int>("listed");      // the server's microphone for the user in its list
    QTest::addColumn<bool>("authorised"); // this room's publish authorisation and the publish kept
    // To the one request: "grant", an error code (then "auth": this room's
    // authorisation after it), "" none.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<int>>("asked"); // the microphone requests after the fault
    QTest::addColumn<int>("published");    // publishes started after the fault
    QTest::newRow("entry list, on time") << "list" << "" << "on time" << false << 1 << true << "" << QList<int>{} << 0;
    QTest::newRow("15, late list") << "15" << "" << "late" << false << 1 << true << "" << QList<int>{} << 0;
    QTest::newRow("15, no list") << "15" << "" << "never" << false << 1 << true << "" << QList<int>{} << 0;
    QTest::newRow("15, down again at the limit")
        << "15" << "" << "on time" << true << 1 << true << "" << QList<int>{} << 0;
    QTest::newRow("15, left, on time") << "15" << "leave" << "on time" << false << 1 << true << "" << QList<int>{0} << 0;
    QTest::newRow("15, left, late list") << "15" << "leave" << "late" << false << 1 << true << "" << QList<int>{0} << 0;
    QTest::newRow("entry list, left, no list")
        << "list" << "leave" << "never" << false << 1 << true << "" << QList<int>{0} << 0;
    QTest::newRow("entry list, 上麦 after the reconnect, granted")
        << "list" << "up" << "on time" << false << 0 << true << "grant" << QList<int>{1} << 1;
    QTest::newRow("unauthorised, granted") << "list" << "" << "on time" << false << 1 << false << "grant"
                                           << QList<int>{1} << 1;
    QTest::newRow("unauthorised, 2020") << "list" << "" << "on time" << false << 1 << false << "2020"
                                        << QList<int>{1} << 0;
    QTest::newRow("unauthorised, 2020, then authorised") << "list" << "" << "on time" << false << 1 << false
                                                         << "2020 auth" << QList<int>{1} << 1;
    QTest::newRow("unauthorised, 2021") << "list" << "" << "on time" << false << 1 << false << "2021"
                                        << QList<int>{1} << 0;
    QTest::newRow("15, unauthorised, late list, 2020")
        << "15" << "" << "late" << false << 1 << false << "2020" << QList<int>{1} << 0;
}

// The user holds public microphone 1 beside member 7 on 2 (from the entry's
// list) and member 8 on 3 (a grant after entry); the link falls and comes
// back, the server answering as each row says, every message through the
// connection. The room publishes only where the server lists the user and
// the last choice is not 下麦; it closes no other member's video the
// present list keeps; it asks for a microphone at most once per rejoin and
// never on a list from before the fault.
void TestRoomRejoin::rejoinSquaresOnTheServersList()
{
    QFETCH(QString, got);
    QFETCH(QString, down);
    QFETCH(QString, list);
    QFETCH(bool, fallsAgain);
    QFETCH(int, listed);
    QFETCH(bool, authorised);
    QFETCH(QString, answer);
    QFETCH(QList<int>, asked);
    QFETCH(int, published);
    TWndRoom::SetRejoinListLimit(400);
    TWndRoom::SetRestoreAuthWait(600000); // the rows end before a restore (restoredMicrophone)
    TWndRoom::SetLeaveAnswerLimit(600000); // nor is an unanswered leave sent again (unansweredLeave)
    const auto restore = qScopeGuard([] {
        TWndRoom::SetRejoinListLimit(TWndRoom::kRejoinListLimitMs);
        TWndRoom::SetRestoreAuthWait(TWndRoom::kRestoreAuthWaitMs);
        TWndRoom::SetLeaveAnswerLimit(TWndRoom::kLeaveAnswerMs);
    });
    OpenOnChat({ListedMember(kSelf, got == QLatin1String("list") ? 1 : 0), ListedMember(7, 2), ListedMember(8, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    if (got == QLatin1String("15"))
        chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(8, 8, 3, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    QTRY_COMPARE(fake.Count("StartPlaying 55_7_2"), 1);
    QTRY_COMPARE(fake.Count("StartPlaying 55_8_3"), 1);
    const int firstConn = chat.Frames().empty() ? 0 : chat.Frames().back().conn + 1;

    TakeDown();
    if (down == QLatin1String("leave"))
        window->OnMicMenuAction(QStringLiteral("down_mic"));
    if (!authorised) {
        // The publish went with the link, and with it this room's authorisation.
        CAVZego::GetInstance()->ForgetStream("55_100_1");
        StoreAuth(1, kRoom + 1);
    }
    QVERIFY(chat.Restart());
    const std::vector<testresp::WireUser> present {ListedMember(kSelf, listed), ListedMember(7, 2),
                                                   ListedMember(8, 3)};
    int conn = -1;
    if (down == QLatin1String("up")) {
        QTRY_VERIFY_WITH_TIMEOUT(!chat.FramesOf(kReqJoinRoom).empty() && connection->IsNetUp(), 20000);
        window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    }
    conn = AnswerJoin();
    QVERIFY(conn >= 0);
    const int limits = window->RejoinListLimitsReached();
    if (fallsAgain) {
        TakeDown();
        QTRY_VERIFY_WITH_TIMEOUT(window->RejoinListLimitsReached() > limits, 10000);
        QVERIFY(chat.Restart());
        conn = AnswerJoin();
        QVERIFY(conn >= 0);
    }
    if (list == QLatin1String("late") || list == QLatin1String("never"))
        QTRY_VERIFY_WITH_TIMEOUT(window->RejoinListLimitsReached() > limits, 10000);
    if (list != QLatin1String("never")) {
        const uint64_t lists = connection->MemberListGeneration();
        chat.SendFrame(7, testresp::Bytes(testresp::MemberList(1, 0, present)), 0, conn);
        QTRY_VERIFY(connection->MemberListGeneration() > lists && window->ShownMemberList() == lists + 1);
    }
    if (!answer.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)).contains(1), 10000);
        if (answer == QLatin1String("grant")) {
            chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 1, "fresh", "1700000001")), 0, conn);
            chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)), 0, conn);
        } else {
            const uint32_t code = answer.section(QLatin1Char(' '), 0, 0).toUInt();
            chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(code, "")), 0, conn);
            if (answer.endsWith(QLatin1String("auth")))
                chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 1, "late", "1700000002")), 0, conn);
        }
    }
    // A marker behind whatever the room queued meanwhile.
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    MsgData marker;
    marker.SetInt("roomid", kRoom);
    connection->AddRequest(kReqKeepAlive, marker);
    QTRY_VERIFY(!chat.FramesOf(kReqKeepAlive).empty());
    if (published > 0)
        QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1 + published, roomtest::kGuiWaitMs);
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1 + published);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("videotokenfail"))), 0);
    QCOMPARE(fake.Count("StopPlaying 55_7_2"), 0);
    QCOMPARE(fake.Count("StopPlaying 55_8_3"), 0);
    const QList<QList<int>> perLink = MicActionsPerLink(firstConn);
    QList<int> all;
    for (const QList<int>& actions : perLink) {
        QVERIFY2(actions.size() <= 1, qPrintable(QStringLiteral("%1 requests on one link").arg(actions.size())));
        all += actions;
    }
    QCOMPARE(all, asked);
    if (down != QLatin1String("leave"))
        return;
    // The leave holds at the next rejoin too: nothing is published again.
    Rejoin(present);
    QVERIFY(Squared());
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
}

// The user asks for a microphone and leaves it before the grant comes: the
// grant answers the older request, the leave behind it holds, and nothing
// is published; the server's off ends the leave.
void TestRoomRejoin::grantOfTheRequestBeforeALeavePublishesNothing()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    QTRY_COMPARE(MicActions(chat.FramesOf(kReqMic)), (QList<int>{1, 0}));
    chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 1, "fresh", "1700000001")));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 0)));
    QTRY_COMPARE(window->OwnMicState().LastChoice(), mic::Choice::None);
    QCOMPARE(fake.Count("StartPublishing"), 0);
    QCOMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), 0);
}

// The connection's list runs ahead of the events the room handled: a 15
// decoded before the room opened the videos of its list is in that list,
// and its own event comes after. It starts no second publish (the race
// behind a loaded machine's "2 publishes, 1 expected").
void TestRoomRejoin::micMessageBehindTheListStartsNothingAgain()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    connection->SetMemberMic(kSelf, 1); // decoded, its event not yet handled
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    Post(15, MicRecord(kSelf, 1, 1));
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    QCOMPARE(fake.Count("StopPublishing"), 0);
}

void TestRoomRejoin::errorAnswersTheirOwnRequest_data()
{
    QTest::addColumn<bool>("kickFirst"); // a kick goes out before the 上麦
    QTest::addColumn<int>("code");       // the one error answer
    QTest::addColumn<QList<int>>("askedAtRejoin");
    QTest::newRow("the kick refused: the request still under way") << true << 2007 << QList<int>{1};
    QTest::newRow("the request refused") << false << 2021 << QList<int>{};
    QTest::newRow("the request refused after a kick") << true << 2021 << QList<int>{};
}

// An error answer ends the microphone request only when it answers it: a
// kick sent before the 上麦 is answered first. A request still under way is
// asked for again at the next rejoin.
void TestRoomRejoin::errorAnswersTheirOwnRequest()
{
    QFETCH(bool, kickFirst);
    QFETCH(int, code);
    QFETCH(QList<int>, askedAtRejoin);
    testresp::WireUser self = ListedMember(kSelf, 0);
    self.admin = 1; // a vice owner may kick
    const std::vector<testresp::WireUser> viewers {self, ListedMember(7, 0)};
    OpenOnChat(viewers);
    if (kickFirst) {
        window->Request_KickoutUserRoom(7);
        QTRY_COMPARE(chat.FramesOf(kReqKickout).size(), size_t(1));
    }
    window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    QTRY_COMPARE(MicActions(chat.FramesOf(kReqMic)), QList<int>{1});
    chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(uint32_t(code), "")));
    QTRY_VERIFY(PrivateLines().contains(GetText(QStringLiteral("result_code_%1").arg(code))));
    QCOMPARE(MicActions(Rejoin(viewers)), askedAtRejoin);
    QVERIFY(Squared());
}

void TestRoomRejoin::answersMeetTheirRequests_data()
{
    // Requests in the order sent: "up" the own 上麦, "put7" member 7 put on
    // a microphone, "kick8" member 8 kicked, "chat" a chat line, "link" an
    // answer to 7's link invitation.
    QTest::addColumn<QStringList>("sent");
    // The server's answers in order: "15" the grant for 7, "8" the kick of
    // 8, "9" the own chat line back, or an error code.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<int>>("shown");         // the error lines shown, once each
    QTest::addColumn<QList<int>>("askedAtRejoin"); // the own request still under way is asked again
    QTest::newRow("member granted, own refused")
        << QStringList{"put7", "up"} << QStringList{"15", "2021"} << QList<int>{2021} << QList<int>{};
    QTest::newRow("chat refused, own under way")
        << QStringList{"chat", "up"} << QStringList{"2007"} << QList<int>{2007} << QList<int>{1};
    QTest::newRow("chat back, own refused")
        << QStringList{"chat", "up"} << QStringList{"9", "2007"} << QList<int>{2007} << QList<int>{};
    QTest::newRow("link answer refused, own under way")
        << QStringList{"link", "up"} << QStringList{"2020"} << QList<int>{2020} << QList<int>{1};
    QTest::newRow("link answer refused, own refused")
        << QStringList{"link", "up"} << QStringList{"2023", "2021"} << QList<int>{2023, 2021} << QList<int>{};
    QTest::newRow("member granted, link answer refused, own under way")
        << QStringList{"put7", "link", "up"} << QStringList{"15", "2021"} << QList<int>{2021} << QList<int>{1};
    QTest::newRow("kick done, chat refused, own under way")
        << QStringList{"kick8", "chat", "up"} << QStringList{"8", "2007"} << QList<int>{2007} << QList<int>{1};
    QTest::newRow("kick refused, own refused")
        << QStringList{"kick8", "up"} << QStringList{"2007", "2021"} << QList<int>{2007, 2021} << QList<int>{};
    QTest::newRow("own refused before the link answer's")
        << QStringList{"up", "link"} << QStringList{"2021", "2020"} << QList<int>{2021, 2020} << QList<int>{};
}

// Every request the room sends on the link is answered by its own success
// message or by an error, which goes to the oldest request still unanswered
// that can draw it, every message through the connection. A refused own
// microphone is over: the next rejoin asks for nothing.
void TestRoomRejoin::answersMeetTheirRequests()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, askedAtRejoin);
    testresp::WireUser self = ListedMember(kSelf, 0);
    self.admin = 1; // a vice owner may kick and put members on microphones
    const std::vector<testresp::WireUser> viewers {self, ListedMember(7, 0), ListedMember(8, 0)};
    OpenOnChat(viewers);
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    const auto requests = [&] {
        int count = 0;
        for (const testchat::Frame& f : chat.Frames())
            count += f.msgid == kReqMic || f.msgid == kReqKickout || f.msgid == kReqChatMsg || f.msgid == kReqLinkAnswer;
        return count;
    };
    int frames = 0;
    for (const QString& request : sent) {
        if (request == QLatin1String("up"))
            window->OnMicMenuAction(QStringLiteral("up_public_mic"));
        else if (request == QLatin1String("put7"))
            window->Request_UpMic(7, kSelf, 1);
        else if (request == QLatin1String("kick8"))
            window->Request_KickoutUserRoom(8);
        else if (request == QLatin1String("chat"))
            window->SendDice();
        else if (request == QLatin1String("link"))
            QVERIFY(window->Request_UserAgreeLink(1, 7, 1, false));
        QTRY_COMPARE(requests(), frames + 1); // each on the wire in the order sent
        frames = requests();
    }
    for (const QString& answer : answers) {
        if (answer == QLatin1String("15")) {
            chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(7, kSelf, 2, 1)));
        } else if (answer == QLatin1String("8")) {
            chat.SendFrame(8, testresp::Bytes(testresp::KickOrExit(kRoom, 8, kSelf, 0)));
        } else if (answer == QLatin1String("9")) {
            testresp::ChatLine line;
            line.vcbid = kRoom;
            line.srcid = kSelf;
            line.type = 12;
            line.content = "3,4";
            line.textlen = unsigned(line.content.size());
            chat.SendFrame(9, testresp::Bytes(testresp::ChatMsg(line)));
        } else {
            chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(answer.toUInt(), "")));
        }
    }
    for (int code : shown)
        QTRY_VERIFY(PrivateLines().contains(GetText(QStringLiteral("result_code_%1").arg(code))));
    const std::vector<testresp::WireUser> present {self, ListedMember(7, 0)};
    QCOMPARE(MicActions(Rejoin(present)), askedAtRejoin);
    QVERIFY(Squared());
    const QString lines = PrivateLines();
    for (int code : {2007, 2020, 2021, 2023})
        QCOMPARE(lines.count(GetText(QStringLiteral("result_code_%1").arg(code))), int(shown.count(code)));
}

void TestRoomRejoin::restoredMicrophone_data()
{
    QTest::addColumn<QString>("fresh"); // the server's answer to the fresh request: "grant" or an error code
    QTest::newRow("granted") << "grant";
    QTest::newRow("taken meanwhile") << "2021";
}

// The rejoin's list holds the user on microphone 1 without this room's
// authorisation; the room asks again and the server answers 2020 with no
// 37. Within the wait the room sends one leave and, once the server says
// the microphone is off, one fresh request of the same kind: granted, it
// is published; refused, the room says so once and shows the user on no
// microphone.
void TestRoomRejoin::restoredMicrophone()
{
    QFETCH(QString, fresh);
    TWndRoom::SetRestoreAuthWait(300);
    const auto restore = qScopeGuard([] { TWndRoom::SetRestoreAuthWait(TWndRoom::kRestoreAuthWaitMs); });
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    TakeDown();
    CAVZego::GetInstance()->ForgetStream("55_100_1");
    StoreAuth(1, kRoom + 1);
    QVERIFY(chat.Restart());
    const std::vector<testchat::Frame> frames = AnswerRejoin({ListedMember(kSelf, 1), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{1});
    const int conn = chat.FramesOf(kReqJoinRoom).back().conn;
    chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(2020, "")), 0, conn);
    QTRY_COMPARE_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)), (QList<int>{1, 0}), roomtest::kGuiWaitMs);
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 0)), 0, conn);
    QTRY_COMPARE_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)), (QList<int>{1, 0, 1}), roomtest::kGuiWaitMs);
    const QString notRestored = GetText(QStringLiteral("mic_not_restored"));
    if (fresh == QLatin1String("grant")) {
        chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 2, "fresh", "1700000001")), 0, conn);
        chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 2, 1)), 0, conn);
        QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_2"), 1, roomtest::kGuiWaitMs);
        QTRY_COMPARE(window->findChildren<TPublicVideo*>().at(1)->SlotUserId(0), kSelf);
    } else {
        chat.SendFrame(2, testresp::Bytes(testresp::ErrorInfo(fresh.toUInt(), "")), 0, conn);
        QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(notRestored), roomtest::kGuiWaitMs);
        QCOMPARE(MicOf(kSelf), 0);
        QCOMPARE(window->Form().FindWidget(QStringLiteral("btndownmic"))->property("text").toString(),
                 GetText(QStringLiteral("up_mic")));
        QCOMPARE(window->OwnMicState().Granted(), 0);
        QCOMPARE(window->OwnMicState().Asked(), 0);
    }
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    QCOMPARE(PrivateLines().count(notRestored), fresh == QLatin1String("grant") ? 0 : 1);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("you_down_mic"))), 0);
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), 1);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), (QList<int>{1, 0, 1}));
}

void TestRoomRejoin::unansweredLeave_data()
{
    // "on": the user publishes on microphone 1, then leaves it; "asked": the
    // user asks for one and leaves before any answer.
    QTest::addColumn<QString>("start");
    // What the server sends after the leave: "" nothing, "grant" the user
    // put on 1.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("secondAnswered"); // the leave sent again is answered (off)
    QTest::addColumn<QList<int>>("sent");     // the microphone requests in order
    QTest::addColumn<int>("published");       // publishes on microphone 1
    QTest::newRow("on, never answered") << "on" << "" << false << QList<int>{0, 0} << 1;
    QTest::newRow("on, sent again and answered") << "on" << "" << true << QList<int>{0, 0} << 1;
    QTest::newRow("asked, never answered: the list holds the user off")
        << "asked" << "" << false << QList<int>{1, 0} << 0;
    QTest::newRow("asked, a grant after the leave, sent again and answered")
        << "asked" << "grant" << true << QList<int>{1, 0, 0} << 0;
    QTest::newRow("asked, a grant after the leave, never answered")
        << "asked" << "grant" << false << QList<int>{1, 0, 0} << 0;
}

// A leave the server does not answer within its bound is settled by the
// connection's list when that holds the user on no microphone, or sent once
// more; a second silence ends the wait and the own publish, without a line
// (the server still holds the microphone); the server's off is said.
// A grant that comes after the leave publishes nothing while the user wants
// off; once the wait is over the server's next grant is published.
void TestRoomRejoin::unansweredLeave()
{
    QFETCH(QString, start);
    QFETCH(QString, meanwhile);
    QFETCH(bool, secondAnswered);
    QFETCH(QList<int>, sent);
    QFETCH(int, published);
    TWndRoom::SetLeaveAnswerLimit(300);
    const auto restore = qScopeGuard([] { TWndRoom::SetLeaveAnswerLimit(TWndRoom::kLeaveAnswerMs); });
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    if (start == QLatin1String("on")) {
        chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_1"), 1, roomtest::kGuiWaitMs);
    } else {
        window->OnMicMenuAction(QStringLiteral("up_public_mic"));
    }
    window->OnMicMenuAction(QStringLiteral("down_mic"));
    const int leaves = sent.count(0);
    QTRY_COMPARE(MicActions(chat.FramesOf(kReqMic)), sent.mid(0, sent.size() - leaves + 1));
    if (meanwhile == QLatin1String("grant")) {
        chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 1, "fresh", "1700000001")));
        chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 1)));
        QTRY_COMPARE(MicOf(kSelf), 1);
    }
    if (leaves > 1) {
        QTRY_COMPARE_WITH_TIMEOUT(MicActions(chat.FramesOf(kReqMic)), sent, roomtest::kGuiWaitMs);
        if (secondAnswered)
            chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 1, 0)));
    }
    // The leave is over: settled, answered, or no longer waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!window->OwnMicState().LeaveAwaitsAnswer(), roomtest::kGuiWaitMs);
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), sent);
    QCOMPARE(fake.Count("StartPublishing 55_100_1"), published);
    QCOMPARE(window->findChildren<TPublicVideo*>().at(0)->SlotUserId(0), 0);
    QCOMPARE(fake.Count("StopPublishing"), published);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("you_down_mic"))), secondAnswered ? 1 : 0);

    // The server puts the user on microphone 2 later: that is published.
    chat.SendFrame(37, testresp::Bytes(testresp::CdnAuth(kRoom, kSelf, 2, "later", "1700000002")));
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 2, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fake.Count("StartPublishing 55_100_2"), 1, roomtest::kGuiWaitMs);
    QTRY_COMPARE(window->findChildren<TPublicVideo*>().at(1)->SlotUserId(0), kSelf);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), sent);
}

// The user asked for no microphone in this room, yet the rejoin's list holds
// them on microphone 2 without this room's authorisation (a request that
// went through as the link fell): the room leaves it, once, publishes
// nothing and writes no line, also when the server says it is off.
void TestRoomRejoin::microphoneNotChosenIsLeft()
{
    OpenOnChat({ListedMember(kSelf, 0), ListedMember(7, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(window->PagesLoaded(), roomtest::kGuiWaitMs);
    TakeDown();
    StoreAuth(2, kRoom + 1);
    QVERIFY(chat.Restart());
    const std::vector<testchat::Frame> frames = AnswerRejoin({ListedMember(kSelf, 2), ListedMember(7, 0)});
    QVERIFY(Squared());
    QCOMPARE(MicActions(frames), QList<int>{0});
    chat.SendFrame(15, testresp::Bytes(testresp::MicStatus(kSelf, kSelf, 2, 0)), 0, chat.FramesOf(kReqJoinRoom).back().conn);
    QTRY_COMPARE(MicOf(kSelf), 0);
    window->AppendMsg(ChatPane::Private, QStringLiteral("row-end"));
    QTRY_VERIFY_WITH_TIMEOUT(PrivateLines().contains(QStringLiteral("row-end")), roomtest::kGuiWaitMs);
    QCOMPARE(fake.Count("StartPublishing"), 0);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("you_down_mic"))), 0);
    QCOMPARE(PrivateLines().count(GetText(QStringLiteral("you_up_mic"))), 0);
    QCOMPARE(MicActions(chat.FramesOf(kReqMic)), QList<int>{0});
    QCOMPARE(window->findChildren<TPublicVideo*>().at(1)->SlotUserId(0), 0);
}

QTEST_MAIN(TestRoomRejoin)
#include "tst_roomrejoin.moc"
