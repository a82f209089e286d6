#pragma once
// Test helpers for the media engine: a handler that records every callback,
// and token texts.

#include "media/engine/mediatoken.h"
#include "media/engine/testpattern.h"
#include "media/engine/zegomediaengine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// The app, two users, their room and A's stream in the engine tests.
constexpr uint32_t kApp = 4242;
constexpr uint32_t kUserA = 52;
constexpr uint32_t kUserB = 53;
const std::string kRoom = "1001";
const std::string kStream = "1001_52_1";

struct EngineRecorder : IZegoEventHandler, IZegoApiCalledEventHandler {
    struct RoomEvent {
        std::string room;
        int reason;
        int code;
    };
    struct StreamEvent {
        std::string stream;
        int state;
        int code;
    };
    std::vector<RoomEvent> rooms;
    std::vector<StreamEvent> publishes, plays;
    std::vector<std::string> deleted;
    std::vector<std::pair<std::string, int>> expiring;
    std::vector<std::tuple<int, std::string, std::string>> apiResults;
    std::vector<std::tuple<int, int, std::string>> deviceErrors; // exception, device type, device id
    std::vector<float> lastRemoteSpectrum;
    float remoteSpectrumPeak = 0; // reset by tests
    float capturedLevel = -1;     // the latest own sound level, -1 none yet
    int loudLevels = 0;           // own sound levels above 20 so far: a device's sound
    int calls = 0;

    void onRoomStateChanged(const std::string& room, ZegoRoomStateChangedReason reason, int code,
                            const std::string&) override
    {
        ++calls;
        rooms.push_back({room, int(reason), code});
    }
    void onRoomTokenWillExpire(const std::string& room, int remain) override
    {
        ++calls;
        expiring.emplace_back(room, remain);
    }
    void onRoomStreamUpdate(const std::string&, ZegoUpdateType type, const std::vector<ZegoStream>& list,
                            const std::string&) override
    {
        ++calls;
        if (type == ZEGO_UPDATE_TYPE_DELETE)
            for (const ZegoStream& s : list)
                deleted.push_back(s.streamID);
    }
    void onPublisherStateUpdate(const std::string& id, ZegoPublisherState state, int code,
                                const std::string&) override
    {
        ++calls;
        publishes.push_back({id, int(state), code});
    }
    void onPlayerStateUpdate(const std::string& id, ZegoPlayerState state, int code, const std::string&) override
    {
        ++calls;
        plays.push_back({id, int(state), code});
    }
    void onRemoteAudioSpectrumUpdate(const std::unordered_map<std::string, ZegoAudioSpectrum>& spectra) override
    {
        ++calls;
        for (const auto& s : spectra) {
            lastRemoteSpectrum.assign(s.second.begin(), s.second.end());
            for (float v : s.second)
                remoteSpectrumPeak = std::max(remoteSpectrumPeak, v);
        }
    }
    void onCapturedSoundLevelUpdate(float level) override
    {
        ++calls;
        capturedLevel = level;
        loudLevels += level > 20 ? 1 : 0;
    }
    void onLocalDeviceExceptionOccurred(int exception, int deviceType, const std::string& device) override
    {
        ++calls;
        deviceErrors.emplace_back(exception, deviceType, device);
    }
    void onApiCalledResult(int code, const std::string& func, const std::string& info) override
    {
        ++calls;
        apiResults.emplace_back(code, func, info);
    }

    bool HasRoomReason(int reason) const
    {
        for (const RoomEvent& e : rooms)
            if (e.reason == reason)
                return true;
        return false;
    }
    QList<int> Reasons() const
    {
        QList<int> list;
        for (const RoomEvent& e : rooms)
            list << e.reason;
        return list;
    }
    int LastState(const std::vector<StreamEvent>& events) const { return events.empty() ? -1 : events.back().state; }
    // Whether the latest report on this stream says it plays: the report is
    // posted apart from the pictures, so a shown picture can come before it.
    bool Playing(const std::vector<StreamEvent>& events, const std::string& stream) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->stream == stream)
                return it->state == 2;
        return false;
    }
    // A stream state report that ended a stream with an error, empty when none did.
    QString StreamEndedByError() const
    {
        for (const auto* list : {&publishes, &plays})
            for (const StreamEvent& e : *list)
                if (e.state == 0 && e.code != 0)
                    return QStringLiteral("%1 ended with %2").arg(QString::fromStdString(e.stream)).arg(e.code);
        return QString();
    }
};

// What keeps A's publish and B's play from running again after a fault, empty
// when both run, none ended with an error and B was told of no deleted stream.
inline QString StreamsNotBack(const EngineRecorder& a, const EngineRecorder& b)
{
    if (a.LastState(a.publishes) != 2)
        return QStringLiteral("A's publish is in state %1").arg(a.LastState(a.publishes));
    if (b.LastState(b.plays) != 2)
        return QStringLiteral("B's play is in state %1").arg(b.LastState(b.plays));
    for (const EngineRecorder* r : {&a, &b})
        if (!r->StreamEndedByError().isEmpty())
            return r->StreamEndedByError();
    return b.deleted.empty() ? QString() : QStringLiteral("B was told the stream was deleted");
}

inline std::string TestToken(uint32_t app, uint32_t user, qint64 lifetimeSeconds)
{
    return MakeMediaToken(app, user, QDateTime::currentSecsSinceEpoch() + lifetimeSeconds,
                          "0123456789abcdef0123456789ABCDEF");
}

// An engine logged into `room` as `user` that reads the test pattern of the
// pictures it plays.
struct PatternSide {
    std::unique_ptr<ZegoMediaEngine> engine;
    std::shared_ptr<EngineRecorder> recorder = std::make_shared<EngineRecorder>();
    uint32_t lastUser = 0;
    uint32_t lastCapture = 0; // capture time (low 32 bits of ms) of the latest picture
    std::map<uint32_t, uint32_t> captureOf; // the same per user, for more than one stream
    int pictures = 0;
    int frames = 0; // every played picture, with a pattern or without (black)
    // Per user, the longest time between two of their pictures, and how
    // often it was over kFrozenMs, since ClearGaps().
    static constexpr qint64 kFrozenMs = 300;
    std::map<uint32_t, qint64> pictureAt, longestGapMs;
    std::map<uint32_t, int> freezes;
    QElapsedTimer clock;
    uint32_t appId;
    uint32_t userId;
    std::string roomId;

    // `realDevices`: the machine's sound server's devices beside the synthetic ones.
    PatternSide(uint32_t app, uint32_t user, const std::string& room, bool realDevices = false)
        : appId(app), userId(user), roomId(room)
    {
        ZegoEngineProfile profile;
        profile.appID = app;
        clock.start();
        engine.reset(new ZegoMediaEngine(profile, realDevices));
        engine->SetEventHandler(recorder);
        engine->SetApiCalledHandler(recorder);
        engine->SetCustomRenderCallback([this](const std::string& id, const QImage& image) {
            TestPatternCells cells;
            if (!id.empty())
                ++frames;
            if (!id.empty() && ReadTestPatternCells(image, &cells)) {
                lastUser = cells.userId;
                lastCapture = cells.captureMs;
                captureOf[cells.userId] = cells.captureMs;
                ++pictures;
                NoteGap(cells.userId);
            }
        });
        Login();
    }
    void NoteGap(uint32_t user)
    {
        const qint64 now = clock.elapsed();
        auto last = pictureAt.find(user);
        if (last != pictureAt.end()) {
            const qint64 gap = now - last->second;
            longestGapMs[user] = std::max(longestGapMs[user], gap);
            freezes[user] += gap > kFrozenMs ? 1 : 0;
        }
        pictureAt[user] = now;
    }
    void ClearGaps()
    {
        pictureAt.clear();
        longestGapMs.clear();
        freezes.clear();
    }
    void Login(qint64 lifetimeSeconds = 3600)
    {
        ZegoRoomConfig config;
        config.token = TestToken(appId, userId, lifetimeSeconds);
        engine->LoginRoom(roomId, ZegoUser{std::to_string(userId), "user"}, config);
    }
    // Whether the latest picture is `user`'s, captured at or after `ms` (low 32 bits of Unix ms).
    bool ShowsCapturedSince(uint32_t user, uint32_t ms) const
    {
        return pictures > 0 && lastUser == user && int32_t(lastCapture - ms) >= 0;
    }
    // Whether the latest picture of `user`'s stream, among others, was captured at or after `ms`.
    bool ShowsOfCapturedSince(uint32_t user, uint32_t ms) const
    {
        auto it = captureOf.find(user);
        return it != captureOf.end() && int32_t(it->second - ms) >= 0;
    }
};

inline uint32_t NowMs()
{
    return uint32_t(uint64_t(QDateTime::currentMSecsSinceEpoch()) & 0xffffffffu);
}
