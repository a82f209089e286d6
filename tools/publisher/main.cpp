// ostra-publisher: a played member's live video for the local platform. One
// media engine logs into a room as the member and publishes the moving test
// pattern (name, clock, cells with the user id and capture time) and the test
// tone to an RTMP address, until SIGINT or SIGTERM. The address, which
// carries the publish secret, is read from the first line of standard input,
// so that it shows in no process list. A publish that ends (the media server
// went away for longer than the engine's own retries) is started again.
//
//   ostra-publisher --room ROOM --user USER --index MIC [--name NAME] < address

#include "media/engine/mediatoken.h"
#include "media/engine/zegomediaengine.h"
#include "tools/quitonsignal.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr uint32_t kAppId = 1;
constexpr int kTokenDays = 7;
constexpr int kRepublishMs = 2000;

std::string FreshToken(uint32_t user)
{
    const QByteArray nonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0')
                             + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    return MakeMediaToken(kAppId, user, QDateTime::currentSecsSinceEpoch() + kTokenDays * 86400, nonce.toStdString());
}

// Logs the engine's publish states and starts an ended publish again.
class Events : public IZegoEventHandler {
public:
    Events(ZegoMediaEngine* engine, std::string stream, uint32_t user)
        : engine_(engine), stream_(std::move(stream)), user_(user)
    {
    }

    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string&) override
    {
        std::fprintf(stderr, "ostra-publisher: %s state %d error %d\n", streamID.c_str(), int(state), errorCode);
        if (state == ZEGO_PUBLISHER_STATE_NO_PUBLISH && errorCode != 0)
            QTimer::singleShot(kRepublishMs, engine_, [this] { engine_->StartPublishing(stream_); });
    }

    void onRoomTokenWillExpire(const std::string& roomID, int) override
    {
        engine_->RenewToken(roomID, FreshToken(user_));
    }

private:
    ZegoMediaEngine* engine_;
    std::string stream_;
    uint32_t user_;
};

} // namespace

int main(int argc, char** argv)
{
    // The pattern is drawn off screen; no window opens.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption room("room", "room id", "ROOM");
    const QCommandLineOption user("user", "user id of the played member", "USER");
    const QCommandLineOption index("index", "microphone index", "MIC", "1");
    const QCommandLineOption name("name", "name drawn on the pattern", "NAME");
    parser.addOptions({room, user, index, name});
    parser.addHelpOption();
    parser.process(app);
    bool roomOk = false, userOk = false, indexOk = false;
    const uint32_t roomId = parser.value(room).toUInt(&roomOk);
    const uint32_t userId = parser.value(user).toUInt(&userOk);
    const uint32_t mic = parser.value(index).toUInt(&indexOk);
    if (!roomOk || !userOk || !indexOk || roomId == 0 || userId == 0) {
        std::fprintf(stderr, "ostra-publisher: --room, --user and --index take whole positive numbers\n");
        return 2;
    }
    std::string url;
    if (!std::getline(std::cin, url) || url.compare(0, 7, "rtmp://") != 0) {
        std::fprintf(stderr, "ostra-publisher: no rtmp:// address on standard input\n");
        return 2;
    }

    if (!QuitOnSignals(app))
        return 1;

    const std::string roomText = std::to_string(roomId);
    const std::string stream = roomText + "_" + std::to_string(userId) + "_" + std::to_string(mic);
    ZegoEngineProfile profile;
    profile.appID = kAppId;
    ZegoMediaEngine engine(profile, false); // the test pattern and tone, never this machine's devices
    auto events = std::make_shared<Events>(&engine, stream, userId);
    engine.SetEventHandler(events);
    ZegoRoomConfig config;
    config.token = FreshToken(userId);
    const ZegoUser who{std::to_string(userId), parser.value(name).toStdString()};
    if (const int code = engine.LoginRoom(roomText, who, config)) {
        std::fprintf(stderr, "ostra-publisher: room login refused (%d)\n", code);
        return 1;
    }
    engine.EnablePublishDirectToCdn(true, url);
    QTimer::singleShot(0, &engine, [&] { engine.StartPublishing(stream); });
    const int rc = app.exec();
    engine.Uninit();
    return rc;
}
