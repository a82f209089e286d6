#pragma once
// CAVZego: the media bridge. For now it only receives the chat server's media
// token; the engine, rooms and streams come with the media subsystem. It lives
// on the GUI thread for the whole run and holds no widget.

#include "core/tokenblock.h"

#include <QObject>
#include <QStringList>

#include <string>

class CAVZego : public QObject {
    Q_OBJECT
public:
    // GUI thread. Creates the bridge on the first call and registers it as the
    // receiver of delivered media tokens.
    static CAVZego* GetInstance();

    // GUI thread: a new token has been stored by the token decoder.
    void OnServerTokenReady();

    // GUI thread: the last token received (empty before the first).
    ZegoServerToken LastToken() const { return token_; }
    int TokenCount() const { return tokenCount_; }

    // GUI thread: the two questions of the token retry step. Nothing renews a
    // token before the media engine exists, so both answer false for now.
    bool IsRenewRequested(int roomid) const;
    bool IsRenewApiPending(int roomid) const;

    // Device positions in the camera, microphone and speaker lists, written by
    // the settings pages and by the hall from the user's settings (GUI thread).
    int cameraIndex = 0;
    int microphoneIndex = 0;
    int speakerIndex = 0;
    void SetDevicePositions(int camera, int microphone, int speaker);
    // GUI thread: creates the engine from the stored token. No engine exists
    // yet, so it logs why it cannot start and answers false.
    bool Init();
    int InitCount() const { return initCount_; }

    // Settings pages (GUI thread). Device names of one kind (0 cameras,
    // 1 microphones, 2 speakers) in a stable order; the count, 0 while no
    // engine can start. No engine yet: always 0.
    int getDeviceList(QStringList& list, int kind);
    // The camera test into an opaque view handle, ended by zego_stop_test.
    void zego_test(int deviceIndex, void* view);
    void zego_stop_test();

    // Room side (GUI thread). No engine yet: a room login answers false (the
    // room works without media), the rest only remember what was asked.
    bool Login(int roomid, int userid, std::string username);
    void LogOut(int roomid);
    void MuteAllPlayAudio(bool mute);
    void SetMicrophoneMuted(bool mute);
    bool AllPlayAudioMuted() const { return playMuted_; }
    bool MicrophoneMuted() const { return micMuted_; }

signals:
    // Emitted once per renewal request when a room's token is about to expire.
    void NotifyZegoTokenWillExpire(int roomid, int remainTimeInSecond);
    // The outcome of publishing the own stream.
    void NotifyZegoPublishResult(std::string streamID, bool success, int errorCode);

private:
    explicit CAVZego(QObject* parent = nullptr);

    ZegoServerToken token_;
    int tokenCount_ = 0;
    int initCount_ = 0;
    bool playMuted_ = false;
    bool micMuted_ = false;
};
