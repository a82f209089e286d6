// The played publisher of the local platform: a played member on microphone 1
// whose test pattern reaches the media server past its publish check, read
// back by a player; and the publish check that a wrong secret does not pass.

#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"
#include "testpaths.h"
#include "tools/platformserver/platformserver.h"

#include <QDateTime>
#include <QtTest>

#include <mutex>

namespace {

constexpr int kRoom = 1001;
constexpr int kUser = 20001;

// A platform on free ports with a played publisher, its journal kept.
struct Platform {
    std::mutex mutex;
    std::string journal;
    std::unique_ptr<PlatformServer> server;

    Platform(int mediaPort, int user)
    {
        PlatformOptions options;
        options.chatPort = 0;
        options.webPort = 0;
        options.mediaPort = mediaPort;
        options.quiet = true;
        options.publisherRoom = kRoom;
        options.publisherUser = user;
        options.publisherProgram = TestBinaryDir() + QStringLiteral("/tools/platformserver/ostra-publisher");
        server = std::make_unique<PlatformServer>(options);
        server->SetJournal([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            journal += line + "\n";
        });
    }
    bool Noted(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return journal.find(text) != std::string::npos;
    }
    std::string Journal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return journal;
    }
};

} // namespace

class TestPlayedPublisher : public QObject {
    Q_OBJECT
private slots:
    void patternReachesAPlayer();
    void seatsNobodyWithoutMediaOrMember_data();
    void seatsNobodyWithoutMediaOrMember();
};

void TestPlayedPublisher::patternReachesAPlayer()
{
    if (!RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    Platform platform(0, kUser);
    PlatformServer& server = *platform.server;
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY(server.Media());
    QVERIFY2(platform.Noted("mic 20001 room 1001 on 1 by 20001"), platform.Journal().c_str());

    // A player of the stream reads the member's id from the picture's cells.
    ZegoEngineProfile profile;
    profile.appID = 7;
    ZegoMediaEngine player(profile, false);
    ZegoRoomConfig config;
    config.token = MakeMediaToken(7, 60, QDateTime::currentSecsSinceEpoch() + 3600, std::string(32, 'a'));
    QCOMPARE(player.LoginRoom("1001", ZegoUser{"60", "player"}, config), 0);
    uint32_t seen = 0;
    player.SetCustomRenderCallback([&](const std::string&, const QImage& frame) {
        TestPatternCells cells;
        if (ReadTestPatternCells(frame, &cells))
            seen = cells.userId;
    });
    const std::string url = server.Media()->BaseUrl().toStdString() + "1001_20001_1";
    QCOMPARE(player.StartPlaying("1001_20001_1", url, "1001"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(seen, uint32_t(kUser), 30000);
    player.Uninit();

    // The secret on the publisher's address is the one the check takes; the
    // stream name alone passes nothing.
    QVERIFY(!server.Chat().CheckPublish("1001_20001_1", "", ""));
    QVERIFY(!server.Chat().CheckPublish("1001_20001_2", "x", "y"));
    server.Stop();
}

void TestPlayedPublisher::seatsNobodyWithoutMediaOrMember_data()
{
    QTest::addColumn<int>("mediaPort");
    QTest::addColumn<int>("user");
    QTest::newRow("no media server") << -1 << kUser;
    QTest::newRow("unknown member") << 0 << 99999;
}

// The platform runs on without the publisher, and nobody holds microphone 1.
void TestPlayedPublisher::seatsNobodyWithoutMediaOrMember()
{
    QFETCH(int, mediaPort);
    QFETCH(int, user);
    if (mediaPort >= 0 && !RtmpServer::Available())
        QSKIP("nginx with the RTMP module is not installed");
    Platform platform(mediaPort, user);
    QString error;
    QVERIFY2(platform.server->Start(&error), qPrintable(error));
    QVERIFY2(platform.Noted("played publisher not started"), platform.Journal().c_str());
    QVERIFY2(!platform.Noted("room 1001 on 1"), platform.Journal().c_str());
    platform.server->Stop();
}

QTEST_GUILESS_MAIN(TestPlayedPublisher)
#include "tst_playedpublisher.moc"
