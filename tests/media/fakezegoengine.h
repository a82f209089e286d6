/*
 * Interface calls become text lines in one list, in call order, so a test can compare, count or
 * search them. The callbacks handed to the setters are kept, and the injecting methods call
 * straight through them, returning once the callback has run. Nothing is simulated: a login, play
 * or renewal has no outcome until the test injects one. Tokens and stream addresses stay out of
 * the list, in strings of their own. The second class holds the engine's start at a semaphore, to
 * show what happens while it is still running.
 */
#pragma once
// A scripted fake of the media engine for the bridge tests: it writes every
// call into a journal and lets a test inject the engine's callbacks.

#include "media/engine/zegoexpressapi.h"

#include <QImage>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class FakeZegoEngine : public IZegoExpressApi {
public:
    // No lock guards this list, so calls and checks must not overlap on different threads.
    // Clearing it makes counts start from zero.
    QStringList journal;
    // Tests rely on these entries: two cameras are expected, and index 99 in the camera test must
    // fall back to cam0, which a single camera could not show.
    std::vector<ZegoDeviceInfo> cameras{{"cam0", "Camera 0", ""}, {"cam1", "Camera 1", ""}};
    std::vector<ZegoDeviceInfo> microphones{{"mic0", "Mic 0", ""}};
    std::vector<ZegoDeviceInfo> speakers{{"spk0", "Speaker 0", ""}};
    bool createFails = false;
    std::shared_ptr<IZegoEventHandler> handler;
    std::shared_ptr<IZegoApiCalledEventHandler> apiHandler;
    // LoginRoom and RenewToken both overwrite it, so it holds the token of whichever came last.
    std::string lastToken; // never journalled
    ZegoCustomRenderCallback render;

    // Matches the start of a line, so the end of the prefix matters: "LoginRoom 3002 " with its
    // space leaves out room 30021, while "SetServerTime 100000000" deliberately matches 1000000000
    // to 1000000009 and so tolerates a few seconds passing.
    int Count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : journal)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Injected callbacks, as the engine would call them.
    void RoomState(int room, int reason, int code = 0, const std::string& data = "{}")
    {
        // The reason is cast without a check, so a test can send one the enum lacks, such as 99.
        // For a room id that is no number, call the handler directly.
        if (handler)
            handler->onRoomStateChanged(std::to_string(room), ZegoRoomStateChangedReason(reason), code, data);
    }
    void ApiResult(int code, const std::string& func, const std::string& info)
    {
        // Both texts pass unchanged; a renewal of room 4002 is answered with "renewToken" and
        // "roomID=4002".
        if (apiHandler)
            apiHandler->onApiCalledResult(code, func, info);
    }
    // A decoded frame: the own camera's when the stream id is empty.
    void Frame(const std::string& streamId, const QImage& image)
    {
        // Calling an empty std::function would throw, hence the test.
        if (render)
            render(streamId, image);
    }
    void TokenWillExpire(const std::string& room, int remain)
    {
        if (handler)
            handler->onRoomTokenWillExpire(room, remain);
    }

    bool CreateEngine(const ZegoEngineProfile& p) override
    {
        journal << QStringLiteral("CreateEngine %1 scenario %2 sign %3")
                       .arg(p.appID)
                       .arg(int(p.scenario))
                       .arg(QString::fromStdString(p.appSign));
        // The line is already written, so a failed attempt counts as a call too.
        return !createFails;
    }
    // The handlers stay set: injected callbacks still reach them until the setters replace them.
    void DestroyEngine() override { journal << "DestroyEngine"; }
    void SetEventHandler(std::shared_ptr<IZegoEventHandler> h) override
    {
        // Written before the move, which would leave h empty and make the line say 0 for a real
        // handler.
        journal << QStringLiteral("SetEventHandler %1").arg(h ? 1 : 0);
        handler = std::move(h);
    }
    void SetApiCalledHandler(std::shared_ptr<IZegoApiCalledEventHandler> h) override
    {
        journal << QStringLiteral("SetApiCalledHandler %1").arg(h ? 1 : 0);
        apiHandler = std::move(h);
    }
    void SetCustomRenderCallback(ZegoCustomRenderCallback c) override
    {
        journal << "SetCustomRenderCallback";
        render = std::move(c);
    }
    void SetVideoConfig(const ZegoVideoConfig& c) override
    {
        journal << QStringLiteral("SetVideoConfig %1x%2 %3fps %4kbps")
                       .arg(c.captureWidth)
                       .arg(c.captureHeight)
                       .arg(c.fps)
                       .arg(c.bitrate);
    }
    void SetAudioConfig(const ZegoAudioConfig& c) override
    {
        journal << QStringLiteral("SetAudioConfig %1 %2 %3").arg(c.bitrate).arg(c.channel).arg(c.codecID);
    }
    void EnableAudioProcessing(bool aec, bool ans, bool agc) override
    {
        journal << QStringLiteral("EnableAudioProcessing %1 %2 %3").arg(aec).arg(ans).arg(agc);
    }
    std::vector<ZegoDeviceInfo> VideoDevices() override
    {
        journal << "VideoDevices";
        return cameras;
    }
    std::vector<ZegoDeviceInfo> AudioDevices(ZegoAudioDeviceType t) override
    {
        journal << QStringLiteral("AudioDevices %1").arg(int(t));
        // Any type but input gets the speakers.
        return t == ZEGO_AUDIO_DEVICE_TYPE_INPUT ? microphones : speakers;
    }
    void UseVideoDevice(const std::string& id) override
    {
        journal << QStringLiteral("UseVideoDevice %1").arg(QString::fromStdString(id));
    }
    void UseAudioDevice(ZegoAudioDeviceType t, const std::string& id) override
    {
        journal << QStringLiteral("UseAudioDevice %1 %2").arg(int(t)).arg(QString::fromStdString(id));
    }
    void EnableCamera(bool e) override { journal << QStringLiteral("EnableCamera %1").arg(e); }
    void SetMirrorMode(ZegoVideoMirrorMode m) override { journal << QStringLiteral("SetMirrorMode %1").arg(int(m)); }
    // The view is only compared with null, never used, so tests may pass the address of a plain
    // int. The journal gets 1 or 0 because an address differs between runs.
    void StartPreview(void* view) override { journal << QStringLiteral("StartPreview %1").arg(view ? 1 : 0); }
    void StopPreview() override { journal << "StopPreview"; }
    void StartSpectrumMonitor(unsigned ms) override { journal << QStringLiteral("StartSpectrumMonitor %1").arg(ms); }
    void StopSpectrumMonitor() override { journal << "StopSpectrumMonitor"; }
    void MuteMicrophone(bool m) override { journal << QStringLiteral("MuteMicrophone %1").arg(m); }
    void MutePlayStreamAudio(const std::string& id, bool m) override
    {
        journal << QStringLiteral("MutePlayStreamAudio %1 %2").arg(QString::fromStdString(id)).arg(m);
    }
    void SetAllPlayVolume(int v) override { journal << QStringLiteral("SetAllPlayVolume %1").arg(v); }
    void MuteAllPlayAudio(bool m) override { journal << QStringLiteral("MuteAllPlayAudio %1").arg(m); }
    void SetServerTime(int64_t serverSeconds) override { journal << QStringLiteral("SetServerTime %1").arg(serverSeconds); }
    void LoginRoom(const std::string& room, const ZegoUser& user, const ZegoRoomConfig& config) override
    {
        lastToken = config.token;
        // One arg call fills both texts in a single pass, then the flag takes the place left:
        // "LoginRoom 1002 42 notify 1".
        journal << QStringLiteral("LoginRoom %1 %2 notify %3")
                       .arg(QString::fromStdString(room), QString::fromStdString(user.userID))
                       .arg(config.isUserStatusNotify);
    }
    void LogoutRoom(const std::string& room) override
    {
        journal << QStringLiteral("LogoutRoom %1").arg(QString::fromStdString(room));
    }
    void RenewToken(const std::string& room, const std::string& token) override
    {
        // The renewal stays unanswered until the test calls ApiResult.
        lastToken = token;
        journal << QStringLiteral("RenewToken %1").arg(QString::fromStdString(room));
    }
    void StopPublishing() override { journal << "StopPublishing"; }
    void StopPlaying(const std::string& id) override
    {
        journal << QStringLiteral("StopPlaying %1").arg(QString::fromStdString(id));
    }
    void EnableRemoteRender(bool e, const std::string& id) override
    {
        journal << QStringLiteral("EnableRemoteRender %1 %2").arg(e).arg(QString::fromStdString(id));
    }
    void SetRenderSize(const std::string& id, int width, int height) override
    {
        journal << QStringLiteral("SetRenderSize %1 %2x%3").arg(QString::fromStdString(id)).arg(width).arg(height);
    }
    void PictureShown(const std::string& id) override
    {
        journal << QStringLiteral("PictureShown %1").arg(QString::fromStdString(id));
    }
    void EnablePublishDirectToCdn(bool e, const std::string& url) override
    {
        // Overwritten when publishing to the CDN is switched off as well, with whatever address
        // that call passes.
        lastPublishUrl = url;
        journal << QStringLiteral("EnablePublishDirectToCdn %1").arg(e);
    }
    void StartPublishing(const std::string& id) override
    {
        journal << QStringLiteral("StartPublishing %1").arg(QString::fromStdString(id));
    }
    void StartPlaying(const std::string& id, void* view, const std::string& url) override
    {
        lastPlayUrl = url;
        // The last word tells whether an address was given without showing it.
        journal << QStringLiteral("StartPlaying %1 %2 %3")
                       .arg(QString::fromStdString(id))
                       .arg(view ? 1 : 0)
                       .arg(url.empty() ? QStringLiteral("noconfig") : QStringLiteral("config"));
    }
    std::string lastPublishUrl; // never journalled: it holds the CDN secret
    std::string lastPlayUrl;

    void PublisherState(const std::string& id, int state, int code = 0)
    {
        if (handler)
            handler->onPublisherStateUpdate(id, ZegoPublisherState(state), code, "{}");
    }
    void DeviceFailed(int deviceType, const std::string& id)
    {
        if (handler)
            handler->onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED, deviceType, id);
    }
    void PlayerState(const std::string& id, int state, int code = 0)
    {
        // Injecting a no-play state with an error code after StartPlaying plays the part of a
        // failed stream.
        if (handler)
            handler->onPlayerStateUpdate(id, ZegoPlayerState(state), code, "{}");
    }
    void StreamDeleted(int room, const std::string& id)
    {
        if (handler) {
            // Only the id is filled in; the other fields keep their defaults.
            ZegoStream stream;
            stream.streamID = id;
            handler->onRoomStreamUpdate(std::to_string(room), ZEGO_UPDATE_TYPE_DELETE, {stream}, "{}");
        }
    }
};

// A fake whose engine start takes as long as the test says: PrepareEngine
// waits until Release, on the thread that runs it.
class SlowStartFakeEngine : public FakeZegoEngine {
public:
    // A failed check leaves the test early, before its own Release; without this one the preparing
    // thread would wait forever.
    ~SlowStartFakeEngine() override { Release(); }
    void PrepareEngine() override
    {
        // Stored before the wait, so the test can see which thread runs the start while it is
        // still held.
        preparedOn = QThread::currentThread();
        // A Release that came first is not lost: the semaphore keeps its count and this passes at
        // once. Each start uses up one Release.
        gate.acquire();
        prepared = true;
    }
    bool EnginePrepared() override { return prepared; }
    void Release() { gate.release(); }

    // Atomic because the preparing thread writes it while the test polls it; null means the start
    // has not begun.
    std::atomic<QThread*> preparedOn{nullptr};

private:
    QSemaphore gate;
    std::atomic<bool> prepared{false};
};
