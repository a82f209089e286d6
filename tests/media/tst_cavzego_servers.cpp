// The media bridge over the real engine with two media servers, as on a
// platform whose members publish to one host and play from another (an
// origin and its edge): the host of one stream going away holds only the
// streams on it. A new stream whose own host answers starts at once while
// the room reconnects, and the room is back as soon as no stream of it waits
// for the host that is away, whether or not that host returns. Meanwhile the
// room's token is renewed: a host away for longer than its lifetime stops
// nothing on the hosts that answer.

#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/loglines.h"
#include "media/engine/enginetestutil.h"
#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "tools/rtmpserver/rtmpserver.h"
#include "tools/testchatserver/responses.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// The room's own side is user A (52) of the engine tests, the new member B (53).
constexpr int kRoomId = 1001;
constexpr int kMic = 1;
const std::string kOwnStream = "1001_52_1";
const std::string kMemberStream = "1001_53_1";

std::string BaseUrl(const RtmpServer& server)
{
    return server.BaseUrl().toStdString();
}

// The media token the chat server hands the room's user: publish to `push`, play from `pull`.
void StoreToken(const std::string& push, const std::string& pull, uint32_t lifetime = 3600)
{
    const std::string text = MakeMediaToken(kApp, kUserA, QDateTime::currentSecsSinceEpoch() + lifetime,
                                            "0123456789abcdef0123456789ABCDEF");
    const auto payload = testresp::ZegoToken(kUserA, kApp, lifetime, text, push, pull);
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), std::min(sizeof block.raw, payload.size()));
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
    const auto auth = testresp::CdnAuth(kRoomId, kUserA, kMic, "s3cret", "1700000000");
    CdnPublishAuth cdn{};
    std::memcpy(cdn.raw, auth.data(), std::min(sizeof cdn.raw, auth.size()));
    TDataWork::GetInstance()->SetCdnPublishAuth(cdn);
}

// Whether `spy` (NotifyZegoPublishResult) holds a success of `stream`.
bool Published(const QSignalSpy& spy, const std::string& stream)
{
    for (const QList<QVariant>& args : spy)
        if (args.at(0).value<std::string>() == stream && args.at(1).toBool())
            return true;
    return false;
}

} // namespace

class TestCAVZegoServers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newPlayRunsWhilePublishHostAway();
    void newPublishRunsWhilePlayHostAway();
    void tokenRenewedWhileHostAway();

private:
    // The room logged in, with its token naming `push` and `pull`; false (with the test failed) otherwise.
    bool Enter(const std::string& push, const std::string& pull, uint32_t lifetime = 3600);
    // Starts the member's publish to `base` and waits until the server took it.
    bool MemberPublishes(PatternSide& member, const std::string& base);
    // Whether the bridge showed a picture of the member captured at or after `ms`.
    bool ShowsMemberSince(uint32_t ms) const { return memberPictures > 0 && int32_t(memberCapture - ms) >= 0; }

    CAVZego* bridge = nullptr;
    int memberPictures = 0;
    uint32_t memberCapture = 0;
    int dummyView = 0;
};

void TestCAVZegoServers::initTestCase()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    qRegisterMetaType<std::string>("std::string");
    qputenv("OSTRA_MEDIA_DEVICES", "synthetic"); // the test pattern and the tone
    bridge = CAVZego::GetInstance();
    connect(bridge, &CAVZego::NotifyRemoteVideoFrameData, this, [this](std::string id, QPixmap frame) {
        TestPatternCells cells;
        if (id == kMemberStream && ReadTestPatternCells(frame.toImage(), &cells) && cells.userId == kUserB) {
            ++memberPictures;
            memberCapture = cells.captureMs;
        }
    });
    TDataWork::GetInstance()->SetRoomId(kRoomId); // the app context follows this room
    StoreToken("rtmp://127.0.0.1:1/live/", "rtmp://127.0.0.1:1/live/");
    DeliverZegoToken(kRoomId); // starts the real engine
    QTRY_VERIFY_WITH_TIMEOUT(bridge->IsInitialised(), 30000);
}

void TestCAVZegoServers::init()
{
    memberPictures = 0;
    memberCapture = 0;
}

void TestCAVZegoServers::cleanup()
{
    bridge->LogOut(kRoomId);
}

bool TestCAVZegoServers::Enter(const std::string& push, const std::string& pull, uint32_t lifetime)
{
    [&] {
        StoreToken(push, pull, lifetime);
        QVERIFY(bridge->Login(kRoomId, kUserA, "me"));
        QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Authenticated), 10000);
        QVERIFY(TDataWork::GetInstance()->IsRoomAuthenticated());
    }();
    return !QTest::currentTestFailed();
}

bool TestCAVZegoServers::MemberPublishes(PatternSide& member, const std::string& base)
{
    [&] {
        member.engine->EnablePublishDirectToCdn(true, base + kMemberStream + "?hwSecret=s&hwTime=t");
        QCOMPARE(member.engine->StartPublishing(kMemberStream), 0);
        QTRY_COMPARE_WITH_TIMEOUT(member.recorder->LastState(member.recorder->publishes), 2, 30000);
    }();
    return !QTest::currentTestFailed();
}

// The room publishes to A and plays from B. A stops: the room reconnects for
// its publish. A member who comes now publishes to B: the room's play of
// that stream reaches the engine at once and shows its pictures. The own
// publish ends (the microphone is let go): no stream waits for A any more,
// and the room is back while A is still away, the play running on.
void TestCAVZegoServers::newPlayRunsWhilePublishHostAway()
{
    RtmpServer a, b;
    QString error;
    QVERIFY2(a.Start(0, &error), qPrintable(error));
    QVERIFY2(b.Start(0, &error), qPrintable(error));
    if (!Enter(BaseUrl(a), BaseUrl(b)))
        return;
    QSignalSpy published(bridge, &CAVZego::NotifyZegoPublishResult);
    QSignalSpy reconnecting(bridge, &CAVZego::NotifyZegoRoomReconnecting);
    QCOMPARE(bridge->pushStream(kRoomId, &dummyView, nullptr, nullptr, nullptr, kMic), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Published(published, kOwnStream), 30000);

    a.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting), 20000);
    QCOMPARE(reconnecting.count(), 1);
    QCOMPARE(reconnecting.at(0), (QVariantList{kRoomId, true}));
    QVERIFY(!TDataWork::GetInstance()->IsRoomAuthenticated());

    PatternSide member(kApp, kUserB, kRoom);
    if (!MemberPublishes(member, BaseUrl(b)))
        return;
    std::string id;
    QCOMPARE(bridge->pullStream(kRoomId, kUserB, &dummyView, nullptr, nullptr, nullptr, id, kMic), 0);
    QCOMPARE(id, kMemberStream);
    QVERIFY2(!bridge->IsPendingPlay(id), "the play waits for the publish's host");
    QTRY_VERIFY_WITH_TIMEOUT(memberPictures > 5, 20000);
    // The own publish still waits for A.
    QCOMPARE(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting));

    QVERIFY(bridge->stopPushByMic(kRoomId, kMic));
    QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Authenticated), 5000);
    QCOMPARE(reconnecting.count(), 2);
    QCOMPARE(reconnecting.at(1), (QVariantList{kRoomId, false}));
    QVERIFY(TDataWork::GetInstance()->IsRoomAuthenticated());
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(ShowsMemberSince(mark), 5000);
    QVERIFY(!a.IsRunning());
    QCOMPARE(member.recorder->LastState(member.recorder->publishes), 2);
    member.engine->Uninit();
}

// The other way round: the room plays the member from B and B stops. The
// room's own publish to A starts at once and is taken; once the play that
// waits for B is stopped, the room is back.
void TestCAVZegoServers::newPublishRunsWhilePlayHostAway()
{
    RtmpServer a, b;
    QString error;
    QVERIFY2(a.Start(0, &error), qPrintable(error));
    QVERIFY2(b.Start(0, &error), qPrintable(error));
    PatternSide member(kApp, kUserB, kRoom);
    if (!MemberPublishes(member, BaseUrl(b)) || !Enter(BaseUrl(a), BaseUrl(b)))
        return;
    QSignalSpy published(bridge, &CAVZego::NotifyZegoPublishResult);
    QSignalSpy reconnecting(bridge, &CAVZego::NotifyZegoRoomReconnecting);
    std::string id;
    QCOMPARE(bridge->pullStream(kRoomId, kUserB, &dummyView, nullptr, nullptr, nullptr, id, kMic), 0);
    QTRY_VERIFY_WITH_TIMEOUT(memberPictures > 5, 20000);

    b.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting), 20000);
    QCOMPARE(reconnecting.count(), 1);

    QCOMPARE(bridge->pushStream(kRoomId, &dummyView, nullptr, nullptr, nullptr, kMic), 0);
    QVERIFY2(!bridge->IsPendingPublish(kOwnStream), "the publish waits for the play's host");
    QTRY_VERIFY_WITH_TIMEOUT(Published(published, kOwnStream), 30000);
    // The member's play still waits for B.
    QCOMPARE(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting));

    QVERIFY(bridge->stopPullByMic(kRoomId, kUserB, kMic));
    QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Authenticated), 5000);
    QCOMPARE(reconnecting.count(), 2);
    QCOMPARE(reconnecting.at(1), (QVariantList{kRoomId, false}));
    QVERIFY(TDataWork::GetInstance()->IsRoomAuthenticated());
    // The publish ran on throughout.
    for (const QList<QVariant>& args : published)
        QVERIFY(args.at(1).toBool());
    member.engine->Uninit();
}

// The room publishes to A and plays the member from B, with a token of 40 s
// whose renewal the test answers as the chat server does. B stops, and stays
// away past the first token's expiry: a renewal that comes due while the
// room reconnects is asked for and made, and a viewer of the room's publish
// on A sees it go on throughout.
void TestCAVZegoServers::tokenRenewedWhileHostAway()
{
    constexpr uint32_t kLifetime = 40; // the engine warns 30 s ahead, the bridge's timer at half of it
    RtmpServer a, b;
    QString error;
    QVERIFY2(a.Start(0, &error), qPrintable(error));
    QVERIFY2(b.Start(0, &error), qPrintable(error));
    PatternSide member(kApp, kUserB, kRoom);
    if (!MemberPublishes(member, BaseUrl(b)))
        return;
    QObject answers; // its connections end with the test
    std::vector<int> askedIn; // the room's state at each request for a token
    connect(bridge, &CAVZego::NotifyZegoTokenWillExpire, &answers, [&](int roomid, int) {
        askedIn.push_back(bridge->GetRoomAuthState(roomid));
        QTimer::singleShot(0, &answers, [&] {
            StoreToken(BaseUrl(a), BaseUrl(b), kLifetime);
            DeliverZegoToken(kRoomId);
        });
    });
    const qint64 firstExpiry = QDateTime::currentSecsSinceEpoch() + kLifetime;
    if (!Enter(BaseUrl(a), BaseUrl(b), kLifetime))
        return;
    QSignalSpy published(bridge, &CAVZego::NotifyZegoPublishResult);
    QCOMPARE(bridge->pushStream(kRoomId, &dummyView, nullptr, nullptr, nullptr, kMic), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Published(published, kOwnStream), 30000);
    PatternSide viewer(kApp, kUserB + 1, kRoom);
    QCOMPARE(viewer.engine->StartPlaying(kOwnStream, BaseUrl(a) + kOwnStream, kRoom), 0);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.pictures > 5, 20000);
    std::string id;
    QCOMPARE(bridge->pullStream(kRoomId, kUserB, &dummyView, nullptr, nullptr, nullptr, id, kMic), 0);
    QTRY_VERIFY_WITH_TIMEOUT(memberPictures > 5, 20000);

    LogLines log;
    b.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting), 20000);
    const auto askedWhileReconnecting = [&] {
        return std::count(askedIn.begin(), askedIn.end(), int(CAVZego::Reconnecting)) > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(askedWhileReconnecting(), int(kLifetime) * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!bridge->IsRenewRequested(kRoomId), 10000);
    QVERIFY(log.Count("renewToken confirmed success roomid:1001") > 0);
    // Past the first token's expiry, B still away: nothing was kicked or held.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > firstExpiry + 2, int(kLifetime) * 1000);
    QVERIFY(!b.IsRunning());
    QCOMPARE(bridge->GetRoomAuthState(kRoomId), int(CAVZego::Reconnecting));
    QCOMPARE(log.Count("[ZEGO_AUTH] room state changed roomid:1001 reason:6"), 0);
    const uint32_t mark = NowMs();
    QTRY_VERIFY_WITH_TIMEOUT(viewer.ShowsOfCapturedSince(kUserA, mark), 20000);
    for (const QList<QVariant>& args : published)
        QVERIFY(args.at(1).toBool());
    viewer.engine->Uninit();
    member.engine->Uninit();
}

QTEST_MAIN(TestCAVZegoServers)
#include "tst_cavzego_servers.moc"
