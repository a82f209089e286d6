#pragma once
// CAVZego: the one object through which the program uses the media engine.
// It creates the engine from the chat server's media token, configures it,
// keeps the device lists, logs chat rooms into media rooms and renews their
// token, and forwards mute and volume requests. It lives on the GUI thread
// for the whole run; every call is made there. Views are opaque handles:
// frames come out as the signals NotifyCapturedVideoFrameData and
// NotifyRemoteVideoFrameData.

#include "core/tokenblock.h"
#include "media/engine/zegoexpressapi.h"
#include "media/zegoeventhandler.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class VideoFrameHandler;

// One entry of the active-stream table.
struct StreamRecord {
    std::string streamId;
    int userid = 0; // the own user for a published stream, the remote user for a played one
    int roomid = 0;
    void* view = nullptr;
    void* parent = nullptr;
    int micindex = -1;
    bool playAudioMuted = false;
};

class CAVZego : public QObject {
    Q_OBJECT
public:
    // The room authentication states (AuthState).
    enum AuthState { Idle = 0, Authenticating = 1, Authenticated = 2, Reconnecting = 3, Failed = 4, LoggedOut = 5 };
    static const char* AuthStateName(int state);

    // GUI thread. Creates the bridge on the first call and registers it as the
    // receiver of delivered media tokens.
    static CAVZego* GetInstance();
    // Tests: the engine the bridge drives (null: the real one). Set before Init.
    void SetEngineApi(IZegoExpressApi* api);

    // Creates the engine now; when a start is under way, waits for it first.
    bool Init();
    // Starts the engine without holding up the GUI thread: what takes long (the
    // media framework's start, its plugin scan, the devices) runs on a thread
    // of its own and the engine is created here once it is done; room logins
    // made meanwhile wait and run then. Nothing without a media token: its
    // delivery starts the engine.
    void StartEngine();
    bool IsStarting() const { return preparer_.joinable(); }
    void Shutdown();
    int InitCount() const { return initCount_; }
    bool IsInitialised() const { return initialised_; }

    // Device lists: kind 0 cameras, 1 microphones, 2 speakers; the list's length.
    int getDeviceList(std::vector<ZegoDeviceInfo>& list, int kind);
    int cameraIndex = 0;
    int microphoneIndex = 0;
    int speakerIndex = 0;
    void SetDevicePositions(int camera, int microphone, int speaker);

    void SetMicrophoneMuted(bool muted);
    void MuteMicrophone(bool muted);
    void MutePlayStreamAudio(std::string streamID, bool mute);
    void SetAllPlayVolume(int volume);
    void MuteAllPlayAudio(bool mute);
    bool AllPlayAudioMuted() const { return playMuted_; }
    // The last volume of all played streams (0 to 200), also before the engine exists.
    int AllPlayVolume() const { return playVolume_; }
    bool MicrophoneMuted() const { return micMuted_; }

    // Camera test of the settings dialog and the local preview.
    void zego_test(int deviceIndex, void* view);
    void zego_stop_test();
    void StartLocalPreview();
    // The user asked for a microphone: the capture starts now, so that the
    // publish that follows the grant finds the camera and microphone open.
    // Let go after `keepMs` unless a publish, the preview or the camera test
    // took it over meanwhile.
    static constexpr int kPreparedCaptureMs = 10000;
    void PrepareLocalCapture(int keepMs = kPreparedCaptureMs);
    bool CapturePrepared() const { return capturePrepared_; }
    void StopLocalPreviewIfUnused();
    bool IsLocalPreviewInUse() const;
    bool CameraTestActive() const { return cameraTest_; }
    bool PreviewRunning() const { return previewRunning_; }

    // Media rooms (login, log-out, token delivery).
    bool Login(int roomid, int userid, std::string username);
    void LogOut(int roomid);
    void OnServerTokenReady();
    int GetRoomAuthState(int roomid) const;
    // Whether the room is logged in: authenticated, or reconnecting while one
    // of its hosts is away and its other streams run. Every step that needs
    // a logged-in room asks this.
    bool RoomLoggedIn(int roomid) const;
    // Tests: how long a room entered before any token came waits for one.
    void SetFirstTokenWaitForTest(int ms = kFirstTokenWaitMs) { firstTokenWaitMs_ = ms; }
    void LogAuthState(int roomid, const char* text = nullptr);
    bool HasPendingLogin(int roomid) const;
    ZegoServerToken LastToken() const { return token_; }
    int TokenCount() const { return tokenCount_; }

    // Token renewal.
    void ScheduleTokenRenew(int roomid);
    void TriggerTokenRenew(int roomid, int remain);
    bool IsRenewRequested(int roomid) const;
    bool IsRenewApiPending(int roomid) const;
    // The room's connection joined again: a renewal still asked for may have
    // gone with a dead login connection, so it is asked for now.
    void AskTokenAfterRejoin(int roomid);
    bool RenewToken(int roomid);
    int FindRoomIdForStream(const std::string& info) const;
    // The renew delay in seconds for a token lifetime (0: no timer).
    static int RenewDelaySeconds(uint32_t lifetime);
    // What the renew timer of a room runs with the generation it carries.
    void OnRenewTimer(int roomid, quint64 generation);
    // What the 10 s limit of a renewal call runs.
    void OnRenewCallTimeout(int roomid);
    // A room whose media login failed, or whose request for a fresh token
    // went unanswered, is tried again after this delay for the failures in a
    // row so far: 0.5, 1, 2, 4, 8, 16, 32 s, then every 60 s for as long as
    // the room is open (the engine's one backoff).
    static constexpr int kLoginRetryMs = 500;
    static constexpr int kLoginRetryMaxMs = 60000;
    static int LoginRetryDelayMs(int tries);
    quint64 RenewGeneration(int roomid) const;

    // Streams (cavzego_streams.cpp). Views are opaque handles kept with the
    // stream; the frame handler only travels with a queued request.
    int pushStream(int roomid, void* view, void* parent, VideoFrameHandler* handler, int* out, int micindex);
    int pullStream(int roomid, int userid, void* view, void* parent, VideoFrameHandler* handler, int* out,
                   std::string& streamid, int micindex);
    bool stopPushByMic(int roomid, int micindex);
    bool stopPullByMic(int roomid, int userid, int micindex);
    bool stopPush(std::string streamid);
    bool stopPull(std::string streamid);
    // Sends the frames of a stream (local: the own camera) to another view;
    // the stream itself runs on as it is.
    int updatePlayWnd(bool local, std::string streamid, void* view);
    // A view painted the frame of a played stream it was last handed.
    void PictureShown(const std::string& streamId);
    std::string ResolveStreamId(int roomid, int userid, int micindex) const;
    // Publish and play addresses from the media token block and the publish
    // authorisation; false (with a log line) when they cannot be built.
    bool BuildDirectPublishUrl(int roomid, int userid, int micindex, const std::string& streamid,
                               std::string& url) const;
    bool BuildDirectPlayUrl(const std::string& streamid, std::string& url) const;
    static std::string MakeStreamId(int roomid, int userid, int micindex);
    static void ParseStreamId(const std::string& streamid, int* roomid, int* userid, int* micindex);
    std::string OwnStreamId() const { return ownStreamId_; }
    std::vector<StreamRecord> ActiveStreams() const;
    bool IsPendingPublish(const std::string& streamid) const;
    bool IsPendingPlay(const std::string& streamid) const;
    void* PendingView(const std::string& streamid) const;
    bool IsFailedPublish(const std::string& streamid) const;
    bool IsFailedPlay(const std::string& streamid) const;

    // Queued and failed streams of a room.
    void ProcessPendingMedia(int roomid);
    void DropPendingMedia(int roomid);
    void RecoverFailedMediaStreams(int roomid);
    void ForgetStream(const std::string& streamid);
    // A stream reported deleted that the room still plays is kept and asked
    // for again (true); the room's stopPull ends it.
    bool KeepPlayedStream(const std::string& streamid);

    // Engine events (through the event bridge).
    void onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                            const std::string& extendedData);
    void onRoomTokenWillExpire(const std::string& roomID, int remain);
    void onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info);
    void onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                const std::string& extendedData);
    void onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                             const std::string& extendedData);
    void onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                            const std::vector<ZegoStream>& streamList, const std::string& extendedData);

    // A room id in an engine text: a whole decimal number in 1..INT_MAX, else 0.
    static int ReadRoomId(const std::string& text);

public slots:
    void onCapturedAudioSpectrumUpdate(ZegoAudioSpectrum audioSpectrum);
    void onRemoteAudioSpectrumUpdate(UnorderedMapWithStringZegoAudioSpectrum audioSpectrums);

signals:
    void NotifyCapturedAudioSpectrum(ZegoAudioSpectrum audioSpectrum);
    void NotifyRemoteAudioSpectrum(std::string streamID, ZegoAudioSpectrum audioSpectrum);
    // The room's media login: success, or a failure (refused, or not made
    // because the token or the app id cannot be used) that is tried again.
    void NotifyZegoRoomLoginResult(int roomid, bool success, int errorCode);
    // The own camera or microphone (ZegoDeviceType) failed; the engine goes
    // on without it and takes it back once it opens again.
    void NotifyLocalDeviceFailed(int deviceType);
    void NotifyZegoTokenWillExpire(int roomid, int remainTimeInSecond);
    // The media room lost its server and reconnects (true), or is back (false).
    void NotifyZegoRoomReconnecting(int roomid, bool reconnecting);
    void NotifyZegoPublishResult(std::string streamID, bool success, int errorCode);
    // The media server refuses the own publish that it took before: said
    // once at the first refusals (until it publishes again); the engine tries
    // on with an address built afresh, and ends it as failed after a bound.
    void NotifyZegoPublishRefused(std::string streamID);
    void NotifyZegoPlayResult(std::string streamID, bool success, int errorCode);
    // Decoded frames: the own camera, and a played stream by its id.
    void NotifyCapturedVideoFrameData(QPixmap frame);
    void NotifyRemoteVideoFrameData(std::string streamID, QPixmap frame);
    // The own microphone was muted or unmuted: the one state that the room's
    // microphone button and the own video tile's sound button both show.
    void NotifyMicrophoneMuted(bool muted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // follows the sizes of render views

private:
    explicit CAVZego(QObject* parent = nullptr);
    // Frames of a stream (empty id: the own preview) are scaled in the engine
    // to the size its view shows, followed while the view changes size.
    void BindRenderView(const std::string& streamId, void* view);
    void UnbindRenderView(const std::string& streamId);
    // Plays the entry's stream again with a fresh address; false when none can be built.
    bool RestartPlay(const StreamRecord& entry);
    void SendRenderSize(const std::string& streamId, const QWidget* view);
    bool InitOnThisThread();
    void ShutdownAtQuit(); // the engine and its start end before the application
    void OnEnginePrepared();
    void RunPendingLogins();
    void BindEventHandler();
    void SetAuthState(int roomid, int state);
    void AskFreshToken(int roomid);
    bool RequestFreshToken(int roomid, int tries);
    void ScheduleLoginRetry(int roomid, int tries);
    // The room's one login timer (a retry, or the wait for its first token):
    // `fire` runs with the login the room waits for, unless the room was
    // left, a login is under way or a later timer took over.
    struct PendingLogin;
    void ArmLoginTimer(int roomid, int delayMs, void (CAVZego::*fire)(int, const PendingLogin&));
    void RetryLogin(int roomid, const PendingLogin& pending);
    // The login could not be made with what is at hand: kept for the next
    // token, said, and tried again. True: the room waits for it.
    bool LoginNotMade(int roomid, int userid, const std::string& username, int errorCode);
    // A room entered before any token came waits this long for the chat
    // server's push, then asks for one itself.
    static constexpr int kFirstTokenWaitMs = 5000;
    int firstTokenWaitMs_ = kFirstTokenWaitMs;
    void FirstTokenMissing(int roomid, const PendingLogin& pending);
    void PassServerTime();
    void FollowCurrentRoom(int roomid);
    // RoomLoggedIn's rule, for a state read under authMutex_.
    static bool LoggedInState(int state) { return state == Authenticated || state == Reconnecting; }

    IZegoExpressApi* api_ = nullptr;
    ZegoExpressFlatApi flatApi_;
    std::thread preparer_; // runs the engine's PrepareEngine during a start
    bool engine_ = false;
    bool initialised_ = false;
    uint32_t engineAppId_ = 0;
    std::shared_ptr<ZegoEventHandlerWithLogger> events_;
    std::vector<ZegoDeviceInfo> videoDevices_, audioInputs_, audioOutputs_;
    int ownUserId_ = 0;
    std::string ownUserName_;
    std::string ownStreamId_;
    void* previewView_ = nullptr;
    bool previewRunning_ = false;
    void* previewRunningView_ = nullptr;
    bool cameraTest_ = false;
    bool aboutToQuitConnected_ = false;
    ZegoServerToken token_;
    int tokenCount_ = 0;
    int initCount_ = 0;
    bool playMuted_ = false;
    int playVolume_ = 100;
    bool micMuted_ = false;
    bool capturePrepared_ = false; // the engine's capture runs for a microphone asked for
    unsigned prepareSerial_ = 0;
    std::map<std::string, QPointer<QWidget>> renderViews_; // stream id to the widget its frames fill

    struct PendingLogin {
        int userid;
        std::string username;
    };
    mutable std::mutex authMutex_;
    std::map<int, int> auth_;
    mutable std::mutex pendingLoginMutex_;
    std::map<int, PendingLogin> pendingLogins_;
    std::map<int, int> failedLogins_; // failed logins in a row, per room
    std::map<int, int> unansweredAsks_; // the retries' token requests since the last login made, per room
    std::map<int, quint64> loginRetries_; // the room's retry timer under way, by its serial
    quint64 loginRetrySerial_ = 0;
    mutable std::mutex renewMutex_;
    std::set<int> renewRequested_, renewCallPending_;
    std::map<int, quint64> renewGeneration_;
    quint64 renewCounter_ = 0;
    struct PendingPush {
        int roomid;
        void* view;
        void* parent;
        VideoFrameHandler* handler;
        int micindex;
    };
    struct PendingPull {
        int roomid;
        int userid;
        void* view;
        void* parent;
        VideoFrameHandler* handler;
        int micindex;
    };
    mutable std::mutex pendingMediaMutex_;
    std::map<std::string, PendingPush> pendingPush_;
    std::map<std::string, PendingPull> pendingPull_;
    mutable std::mutex streamMutex_;
    std::map<std::string, StreamRecord> streams_;
    std::set<std::string> failedPublish_, failedPlay_;
    std::set<std::string> refusedPublish_; // said refused, not published since
    // A refused publish: its next try gets an address built from the latest
    // authorisation, and a fresh token is asked for at the first refusal.
    void PublishRefused(const std::string& streamID);
    bool MediaReady(int roomid) const;
};
