// Streams of the media bridge against the scripted fake engine: publish and
// play addresses, the queue while a room is not authenticated, stops, failed
// streams and their restart, deleted streams.

#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "media/loglines.h"
#include "tools/testchatserver/responses.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>


namespace {

// Stream ids in these tests read room_user_microphone, so kRoom 1001, kUser 52 and microphone 1
// give "1001_52_1". The ids are written out as literals further down, so a change to either
// constant has to be carried into them.
constexpr uint32_t kApp = 1234;
constexpr int kUser = 52;
constexpr int kRoom = 1001;
const std::string kBase = "rtmp://127.0.0.1:1935/live/";

// Puts a token with the given push and pull bases where the bridge looks for it. The copy length
// comes from the block and not from the payload, so the payload must be at least as long as
// block.raw.
void StoreToken(const std::string& push, const std::string& pull)
{
    const auto payload = testresp::ZegoToken(kUser, kApp, 3600, "v1.1234.52.9999999999.0123456789abcdef", push, pull);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

// Replaces the stored publish authorisation, which names one room, user and microphone. The bridge
// reads it when it builds a publish address, so a test can change the outcome of a later publish
// by calling this in between. The casts expect non-negative numbers.
void StoreAuth(int room, int user, int mic, const std::string& secret, const std::string& time)
{
    const auto payload = testresp::CdnAuth(uint32_t(room), uint32_t(user), unsigned(mic), secret, time);
    CdnPublishAuth auth{};
    std::memcpy(auth.raw, payload.data(), sizeof auth.raw);
    TDataWork::GetInstance()->SetCdnPublishAuth(auth);
}

int dummyView = 0;
void* const kView = &dummyView;
int otherDummy = 0;
void* const kOtherView = &otherDummy;

} // namespace

// The tests play both sides of the bridge. They call it as a room would, report engine events
// through the fake's RoomState, PublisherState, PlayerState and StreamDeleted, and then read the
// fake's journal, the bridge's signals and its query methods. One bridge and one fake serve the
// whole run, so init() has to bring both back to a known state before each test.
class TestCAVZegoStreams : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void publishUrls_data();
    void publishUrls();
    void queuedUntilAuthenticatedPublishesFirst();
    void refusedPublishLeavesNothing();
    void queuedPublishRefusedLaterIsReported();
    void stopsByMicrophone();
    void stopOfQueuedPlay();
    void failedStreamsRestartTheFirstWay();
    void stateReportsOnlyLogOrSignal();
    void refusedPublishTriesTheLatestAuthorisation();
    void deletedOwnStreamForgotten();
    void deletedPlayedStreamKeptUntilStopped();
    void logOutStopsTheRoomsStreams();
    void preparedCaptureEndsWithTheRoom();
    void newViewLeavesTheStreamRunning_data();
    void newViewLeavesTheStreamRunning();
    void preparedCaptureTakenOverOrLetGo_data();
    void preparedCaptureTakenOverOrLetGo();

private:
    // A failing check in here returns from this helper only; the calling test goes on and fails at
    // its own later checks.
    void Authenticate(int room);
    // The bridge is given the address of this object and goes on calling it, so it has to live as
    // long as the tests do.
    FakeZegoEngine fake;
    CAVZego* bridge = nullptr;
};

void TestCAVZegoStreams::initTestCase()
{
    // Lets a signal spy hold std::string arguments, which the tests read back with
    // value<std::string>().
    qRegisterMetaType<std::string>("std::string");
    bridge = CAVZego::GetInstance();
    // The fake goes in before the token is delivered, because the delivery is what initialises the
    // bridge and that must reach the fake. The token is stored first too, since the delivery call
    // is given only a room number.
    bridge->SetEngineApi(&fake);
    StoreToken(kBase, kBase);
    DeliverZegoToken(kRoom);
    QVERIFY(bridge->IsInitialised());
}

void TestCAVZegoStreams::init()
{
    // Logging out drops the streams, queued requests and prepared capture that the previous test
    // may have left. Room 1002 is included because the queue test logs it in.
    bridge->LogOut(kRoom);
    bridge->LogOut(1002);
    // Some tests replace the token or the authorisation, so the usual pair is stored again:
    // microphone 1 may publish, another one needs its own StoreAuth first.
    StoreToken(kBase, kBase);
    StoreAuth(kRoom, kUser, 1, "s3cret", "1700000000");
    // Cleared last, since the logouts above can add journal entries that would spoil the counts of
    // the next test.
    fake.journal.clear();
    fake.lastPublishUrl.clear();
}

// Logs the room in with the engine answering "logged in".
void TestCAVZegoStreams::Authenticate(int room)
{
    QVERIFY(bridge->Login(room, kUser, "me"));
    // State 1 is the engine's "logged in". Login() alone does not authenticate the room; queued
    // streams wait for this report.
    fake.RoomState(room, 1);
    QCOMPARE(bridge->GetRoomAuthState(room), int(CAVZego::Authenticated));
}

// Rows with result 0 carry the full address expected, rows with -5 an empty one and the reason to
// be logged. The test publishes on microphone 1, so an authorisation for 2 is a mismatch. In the
// last row 600 percent signs become "%25" each, 1800 bytes for the secret alone and so past the
// limit of 1535.
void TestCAVZegoStreams::publishUrls_data()
{
    QTest::addColumn<QString>("push");
    QTest::addColumn<int>("authMic");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    const QString base = QString::fromStdString(kBase);
    QTest::newRow("exact") << base << 1 << "s3cret" << "1700000000" << 0
                           << base + "1001_52_1?hwSecret=s3cret&hwTime=1700000000" << "";
    QTest::newRow("empty base") << "" << 1 << "s3cret" << "17" << -5 << "" << "reason=empty_push_url";
    QTest::newRow("other microphone") << base << 2 << "s3cret" << "17" << -5 << "" << "reason=secret_mismatch";
    QTest::newRow("empty secret") << base << 1 << "" << "17" << -5 << "" << "reason=empty_secret_or_time";
    QTest::newRow("empty time") << base << 1 << "s3cret" << "" << -5 << "" << "reason=empty_secret_or_time";
    // A secret cannot add fields to the address.
    QTest::newRow("encoded") << base << 1 << "a&hwTime=1 b" << "1/2" << 0
                             << base + "1001_52_1?hwSecret=a%26hwTime%3D1%20b&hwTime=1%2F2" << "";
    // A secret that grows when encoded past 1535 bytes: refused, not cut.
    QTest::newRow("too long") << base << 1 << QString(600, QLatin1Char('%')) << "1"
                              << -5 << "" << "reason=url_too_long";
}

void TestCAVZegoStreams::publishUrls()
{
    QFETCH(QString, push);
    QFETCH(int, authMic);
    QFETCH(QString, secret);
    QFETCH(QString, time);
    QFETCH(int, result);
    QFETCH(QString, url);
    QFETCH(QString, reason);
    // Only the push base varies; the pull base stays valid, so a refusal can come only from the
    // publish side.
    StoreToken(push.toStdString(), kBase);
    StoreAuth(kRoom, kUser, authMic, secret.toStdString(), time.toStdString());
    // With the room authenticated, pushStream() builds the address at once and returns the refusal
    // itself. Before that it would queue the request and return 0.
    Authenticate(kRoom);
    LogLines log;
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), result);
    // init() emptied lastPublishUrl, so for a refused row this shows that no address was handed to
    // the engine.
    QCOMPARE(QString::fromStdString(fake.lastPublishUrl), url);
    if (!reason.isEmpty())
        QCOMPARE(log.Count(reason.toStdString()), 1);
    // The engine must be started once for an accepted address and not at all for a refused one.
    QCOMPARE(fake.Count("StartPublishing 1001_52_1"), result == 0 ? 1 : 0);
    // The secret never reaches a log line.
    if (!secret.isEmpty())
        QCOMPARE(log.Count("s3cret"), 0);
}

void TestCAVZegoStreams::queuedUntilAuthenticatedPublishesFirst()
{
    std::string id;
    // A play asked for before the login returns 0 and already fills in the id, so the caller can
    // name the stream while it is still queued.
    QCOMPARE(bridge->pullStream(kRoom, 77, kView, nullptr, nullptr, nullptr, id, 2), 0);
    QCOMPARE(id, std::string("1001_77_2"));
    // Queued under the same id as the next call, which replaces this one instead of adding a
    // second entry.
    QCOMPARE(bridge->pushStream(kRoom, kOtherView, nullptr, nullptr, nullptr, 1), 0);
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0); // the later view wins
    QVERIFY(bridge->IsPendingPublish("1001_52_1"));
    QCOMPARE(bridge->PendingView("1001_52_1"), kView);
    QVERIFY(bridge->IsPendingPlay("1001_77_2"));
    QCOMPARE(fake.Count("StartPublishing"), 0);
    // Another room's authentication leaves these alone.
    Authenticate(1002);
    QVERIFY(bridge->IsPendingPublish("1001_52_1"));
    // This room's login sends the queue: both entries leave it and become engine calls.
    Authenticate(kRoom);
    QVERIFY(!bridge->IsPendingPublish("1001_52_1"));
    QVERIFY(!bridge->IsPendingPlay("1001_77_2"));
    // indexOf gives -1 for a missing entry, so the order check needs publish >= 0 as well;
    // otherwise a missing publish would pass as "earlier".
    const int publish = fake.journal.indexOf("StartPublishing 1001_52_1");
    const int play = fake.journal.indexOf("StartPlaying 1001_77_2 1 config");
    QVERIFY(publish >= 0 && play > publish);
    // Two pushes under one id count once, and the play makes the second stream.
    QCOMPARE(bridge->ActiveStreams().size(), size_t(2));
}

void TestCAVZegoStreams::refusedPublishLeavesNothing()
{
    Authenticate(kRoom);
    // Valid for microphone 3, while the publish below asks for 1.
    StoreAuth(kRoom, kUser, 3, "s3cret", "1");
    fake.journal.clear();
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), -5);
    // A refused publish must leave no entry, no preview and no own stream id. Anything left would
    // make later stops and restarts act on a stream the engine does not have.
    QVERIFY(bridge->ActiveStreams().empty());
    QVERIFY(!bridge->IsLocalPreviewInUse());
    QVERIFY(!bridge->PreviewRunning()); // the camera is not left on for nothing
    QCOMPARE(fake.Count("StartPreview"), 0);
    QVERIFY(bridge->OwnStreamId().empty());
}

void TestCAVZegoStreams::queuedPublishRefusedLaterIsReported()
{
    QSignalSpy results(bridge, &CAVZego::NotifyZegoPublishResult);
    StoreAuth(kRoom, kUser, 2, "s3cret", "1"); // for another microphone
    // Returns 0 although the authorisation does not fit: a queued publish is checked only when it
    // is sent. The caller has the return value already by then, so the refusal has to come as a
    // signal.
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    QCOMPARE(results.count(), 0);
    Authenticate(kRoom);
    QCOMPARE(results.count(), 1);
    // The signal carries the stream id first and the success flag second.
    QCOMPARE(results.at(0).at(0).value<std::string>(), std::string("1001_52_1"));
    QCOMPARE(results.at(0).at(1).toBool(), false);
}

void TestCAVZegoStreams::stopsByMicrophone()
{
    Authenticate(kRoom);
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    // The store holds one authorisation at a time, so the one for microphone 2 has to replace the
    // first before the second publish.
    StoreAuth(kRoom, kUser, 2, "s3cret", "1");
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 2), 0);
    LogLines log;
    // No own stream has index 3 and two others could be meant, so nothing is stopped and the case
    // is logged. The call still returns true.
    QVERIFY(bridge->stopPushByMic(kRoom, 3));
    QCOMPARE(log.Count("event=STREAM_ID_AMBIGUOUS roomid:1001 userid:52 requested_micindex:3 candidate_count:2"), 1);
    QCOMPARE(bridge->ActiveStreams().size(), size_t(2));
    // An exact index picks its stream even when there are several.
    QVERIFY(bridge->stopPushByMic(kRoom, 2));
    QCOMPARE(bridge->ActiveStreams().size(), size_t(1));
    QCOMPARE(bridge->ActiveStreams().front().streamId, std::string("1001_52_1"));
    QVERIFY(bridge->PreviewRunning()); // still used by 1001_52_1
    // A single remote stream under another index is found.
    std::string id;
    QCOMPARE(bridge->pullStream(kRoom, 77, kView, nullptr, nullptr, nullptr, id, 5), 0);
    // Index 2 is asked for, but user 77 has one stream, under 5, so that one is stopped.
    QVERIFY(bridge->stopPullByMic(kRoom, 77, 2));
    QCOMPARE(fake.Count("StopPlaying 1001_77_5"), 1);
    // The preview is shared by the own streams and ends with the last of them.
    QVERIFY(bridge->stopPush("1001_52_1"));
    QVERIFY(!bridge->PreviewRunning());
}

void TestCAVZegoStreams::stopOfQueuedPlay()
{
    std::string id;
    QCOMPARE(bridge->pullStream(kRoom, 77, kView, nullptr, nullptr, nullptr, id, 1), 0);
    LogLines log;
    // The play was only queued, so taking it out of the queue is the whole stop. The engine has
    // not started it and must not be told to stop it.
    QVERIFY(bridge->stopPull(id));
    QVERIFY(!bridge->IsPendingPlay(id));
    QCOMPARE(log.Count("event=STOP_PULL_STREAM_SKIPPED"), 1);
    QCOMPARE(fake.Count("StopPlaying"), 0);
}

// The engine tries a publish the server refuses again: each try gets an
// address built from the authorisation held then, the room is told once
// per run of refusals, and a fresh token is asked for at its first one.
void TestCAVZegoStreams::refusedPublishTriesTheLatestAuthorisation()
{
    Authenticate(kRoom);
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    // State 2 means published. It is reported before the spies exist, so its success signal is not
    // in the counts below.
    fake.PublisherState("1001_52_1", 2);
    QSignalSpy refused(bridge, &CAVZego::NotifyZegoPublishRefused);
    QSignalSpy results(bridge, &CAVZego::NotifyZegoPublishResult);
    QSignalSpy asked(bridge, &CAVZego::NotifyZegoTokenWillExpire);
    fake.journal.clear();
    // "third" comes twice to show that the address is handed over at every refusal, even when the
    // authorisation has not changed.
    for (const char* secret : {"second", "third", "third"}) {
        StoreAuth(kRoom, kUser, 1, secret, "1700000100");
        // Emptied each time round, so the comparison below cannot pass on the address of the
        // previous try.
        fake.lastPublishUrl.clear();
        // State 1 with an error means the engine is trying again by itself; state 0 with an error
        // means it has given up.
        fake.PublisherState("1001_52_1", 1, ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
        QCOMPARE(fake.lastPublishUrl, kBase + "1001_52_1?hwSecret=" + secret + "&hwTime=1700000100");
    }
    QCOMPARE(fake.Count("EnablePublishDirectToCdn 1"), 3);
    QCOMPARE(fake.Count("StartPublishing"), 0); // the engine's own tries take it
    // Three refusals in a row make one run, hence one signal and one request for a token.
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).value<std::string>(), std::string("1001_52_1"));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(results.count(), 0); // neither a success nor a failure yet
    QVERIFY(!bridge->IsFailedPublish("1001_52_1"));
    // Published again, then refused anew: said again.
    fake.PublisherState("1001_52_1", 2);
    fake.PublisherState("1001_52_1", 1, ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
    QCOMPARE(refused.count(), 2);
    // Refused at the bound: a failure the room acts on.
    fake.PublisherState("1001_52_1", 0, ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
    // One success from the second "published" report and one failure from the final refusal.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.back().at(1).toBool(), false);
    QVERIFY(bridge->IsFailedPublish("1001_52_1"));
    // A played stream's refusal is none of the own publish's.
    fake.PublisherState("1001_77_2", 1, ZEGO_ERROR_CODE_PUBLISHER_REFUSED);
    QCOMPARE(refused.count(), 2);
}

void TestCAVZegoStreams::failedStreamsRestartTheFirstWay()
{
    Authenticate(kRoom);
    std::string id;
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    QCOMPARE(bridge->pullStream(kRoom, 77, kOtherView, nullptr, nullptr, nullptr, id, 2), 0);
    // State 0 with an error code books the stream as failed, which is what the restart after a
    // reconnect goes by.
    fake.PublisherState("1001_52_1", 0, 1003050);
    fake.PlayerState("1001_77_2", 0, 1004050);
    fake.PlayerState("1001_99_3", 0, 1004050); // no entry: not booked
    QVERIFY(bridge->IsFailedPublish("1001_52_1"));
    QVERIFY(bridge->IsFailedPlay("1001_77_2"));
    QVERIFY(!bridge->IsFailedPlay("1001_99_3"));
    fake.journal.clear();
    fake.lastPublishUrl.clear();
    // State 3 is the lost connection, 4 its return; the failed streams are started again on the
    // latter.
    fake.RoomState(kRoom, 3);
    fake.RoomState(kRoom, 4); // reconnected
    // Direct publishing with a fresh address, and the player configuration.
    QCOMPARE(fake.Count("EnablePublishDirectToCdn 1"), 1);
    QVERIFY(fake.lastPublishUrl.find("1001_52_1?hwSecret=") != std::string::npos);
    QCOMPARE(fake.Count("StartPublishing 1001_52_1"), 1);
    QCOMPARE(fake.Count("StartPlaying 1001_77_2 1 config"), 1);
    QCOMPARE(fake.Count("StartPlaying 1001_77_2 1 noconfig"), 0);
    // Failed sets empty only with a success report.
    QVERIFY(bridge->IsFailedPublish("1001_52_1"));
    // A restart is only an attempt, so the failed mark stays until state 2 confirms it. Removed
    // earlier, a restart that fails silently would not be tried again.
    fake.PublisherState("1001_52_1", 2);
    fake.PlayerState("1001_77_2", 2);
    QVERIFY(!bridge->IsFailedPublish("1001_52_1"));
    QVERIFY(!bridge->IsFailedPlay("1001_77_2"));
}

void TestCAVZegoStreams::stateReportsOnlyLogOrSignal()
{
    Authenticate(kRoom);
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    QSignalSpy publish(bridge, &CAVZego::NotifyZegoPublishResult);
    QSignalSpy play(bridge, &CAVZego::NotifyZegoPlayResult);
    LogLines log;
    // State 1 without an error is progress, and state 0 with error 0 is an ordinary stop. Neither
    // is a result, so no signal may go out.
    fake.PublisherState("1001_52_1", 1);
    fake.PlayerState("1001_77_2", 0, 0);
    QCOMPARE(publish.count(), 0);
    QCOMPARE(play.count(), 0);
    QCOMPARE(log.Count("[VIDEO_TRACE] event=PUBLISH_STATE roomid:1001 userid:52 micindex:1 stream:1001_52_1 state:1"), 1);
    QVERIFY(!bridge->IsFailedPublish("1001_52_1"));
}

void TestCAVZegoStreams::deletedOwnStreamForgotten()
{
    Authenticate(kRoom);
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    QCOMPARE(bridge->OwnStreamId(), std::string("1001_52_1"));
    QVERIFY(bridge->PreviewRunning());
    // Deletion of the own stream ends it for good: the entry, the own id and the preview go
    // together.
    fake.StreamDeleted(kRoom, "1001_52_1");
    QVERIFY(bridge->OwnStreamId().empty());
    QVERIFY(bridge->ActiveStreams().empty());
    QVERIFY(!bridge->PreviewRunning());
}

// A played stream reported deleted by the media side: the room still has its
// publisher on the microphone, so the stream is kept as it is, not started
// anew; once the room stops it, a deletion forgets it.
void TestCAVZegoStreams::deletedPlayedStreamKeptUntilStopped()
{
    Authenticate(kRoom);
    std::string id;
    QCOMPARE(bridge->pullStream(kRoom, 77, kOtherView, nullptr, nullptr, nullptr, id, 2), 0);
    fake.journal.clear();
    LogLines log;
    fake.StreamDeleted(kRoom, id);
    // Keeping the entry without a journal entry is the point: a restart here would interrupt a
    // stream the room still counts on.
    QCOMPARE(bridge->ActiveStreams().size(), size_t(1));
    QCOMPARE(fake.Count("StartPlaying"), 0);
    QCOMPARE(fake.Count("StopPlaying"), 0);
    QCOMPARE(log.Count("event=ROOM_STREAM_DELETE_KEPT roomid:1001 userid:77"), 1);
    QVERIFY(!bridge->IsFailedPlay(id));

    // After the room's own stop the id is no longer wanted, so the same report leaves nothing
    // behind and starts nothing.
    QVERIFY(bridge->stopPull(id));
    fake.journal.clear();
    fake.StreamDeleted(kRoom, id);
    QCOMPARE(fake.Count("StartPlaying"), 0);
    QVERIFY(bridge->ActiveStreams().empty());
}

void TestCAVZegoStreams::logOutStopsTheRoomsStreams()
{
    Authenticate(kRoom);
    std::string id;
    QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
    QCOMPARE(bridge->pullStream(kRoom, 77, kView, nullptr, nullptr, nullptr, id, 2), 0);
    fake.journal.clear();
    // One logout has to end the publish, the play and the preview as well as the room login.
    bridge->LogOut(kRoom);
    QCOMPARE(fake.Count("StopPublishing"), 1);
    QCOMPARE(fake.Count("StopPlaying 1001_77_2"), 1);
    QCOMPARE(fake.Count("LogoutRoom 1001"), 1);
    QVERIFY(bridge->ActiveStreams().empty());
    QVERIFY(!bridge->PreviewRunning());
}

// The room is left while the microphone asked for is not yet granted.
void TestCAVZegoStreams::preparedCaptureEndsWithTheRoom()
{
    Authenticate(kRoom);
    fake.journal.clear();
    // A minute is far longer than the test runs, so it is the logout that ends the capture and not
    // its time limit.
    bridge->PrepareLocalCapture(60000);
    QVERIFY(bridge->CapturePrepared());
    bridge->LogOut(kRoom);
    QVERIFY(!bridge->CapturePrepared());
    QCOMPARE(fake.Count("StopPreview"), 1);
    QVERIFY(!bridge->PreviewRunning());
}

void TestCAVZegoStreams::newViewLeavesTheStreamRunning_data()
{
    QTest::addColumn<bool>("local");
    // Also the preview state expected at the end. It is false for the remote row, where nothing
    // local was started.
    QTest::addColumn<bool>("published"); // local only: the own stream still runs
    QTest::newRow("remote play") << false << false;
    QTest::newRow("own preview running") << true << true;
    QTest::newRow("own preview stopped") << true << false;
}

// The zoomed preview of a tile takes the frames and gives them back.
void TestCAVZegoStreams::newViewLeavesTheStreamRunning()
{
    QFETCH(bool, local);
    QFETCH(bool, published);
    Authenticate(kRoom);
    std::string id;
    if (local) {
        // A push gives back no id, so id stays empty in the local rows and updatePlayWnd() goes by
        // its first argument.
        QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
        if (!published)
            QVERIFY(bridge->stopPush("1001_52_1"));
    } else {
        QCOMPARE(bridge->pullStream(kRoom, 77, kView, nullptr, nullptr, nullptr, id, 2), 0);
    }
    const bool previewBefore = bridge->PreviewRunning();
    fake.journal.clear();
    // Its address serves as the second view. kView is put back before the test ends, so the bridge
    // does not keep the address of a local that is gone.
    int zoomed = 0;
    QCOMPARE(bridge->updatePlayWnd(local, id, &zoomed), 0);
    QCOMPARE(bridge->updatePlayWnd(local, id, kView), 0);
    for (const char* call : {"StartPlaying", "StopPlaying", "StartPreview", "StopPreview", "StartPublishing"})
        QVERIFY2(fake.Count(call) == 0, call);
    QCOMPARE(bridge->PreviewRunning(), previewBefore);
    // A change of view must neither start a stopped preview nor stop a running one.
    QCOMPARE(bridge->PreviewRunning(), published);
    bridge->LogOut(kRoom);
}

void TestCAVZegoStreams::preparedCaptureTakenOverOrLetGo_data()
{
    QTest::addColumn<bool>("granted");
    QTest::newRow("granted: the publish takes the running capture") << true;
    QTest::newRow("not granted: let go") << false;
}

// Asking for a microphone opens the capture; the publish after the grant
// goes on with it, and one that never comes lets it go.
void TestCAVZegoStreams::preparedCaptureTakenOverOrLetGo()
{
    QFETCH(bool, granted);
    Authenticate(kRoom);
    fake.journal.clear();
    // The time limit in milliseconds: long enough not to interfere when the publish comes, 50 to
    // see it run out when none does.
    bridge->PrepareLocalCapture(granted ? 60000 : 50);
    QCOMPARE(fake.Count("StartPreview"), 1);
    QVERIFY(bridge->CapturePrepared());
    bridge->PrepareLocalCapture(); // asked again: nothing more
    QCOMPARE(fake.Count("StartPreview"), 1);
    if (granted) {
        QCOMPARE(bridge->pushStream(kRoom, kView, nullptr, nullptr, nullptr, 1), 0);
        // The publish takes over the capture. From then on it belongs to the stream, and the time
        // limit must not close it.
        QVERIFY(!bridge->CapturePrepared());
        QVERIFY(bridge->PreviewRunning());
        QCOMPARE(fake.Count("StopPreview"), 0); // never closed in between
        QCOMPARE(fake.Count("StartPublishing 1001_52_1"), 1);
    } else {
        // The limit runs out through the event loop, so the test has to keep it turning while it
        // waits.
        QTRY_VERIFY(!bridge->CapturePrepared());
        QCOMPARE(fake.Count("StopPreview"), 1);
        QVERIFY(!bridge->PreviewRunning());
    }
}

// Runs without a GUI application, which is enough because the views are plain addresses and no
// widget is made.
QTEST_GUILESS_MAIN(TestCAVZegoStreams)
#include "tst_cavzego_streams.moc"
