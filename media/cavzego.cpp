#include "media/cavzego.h"

#include "connection/zegotoken.h"
#include "core/logger.h"

CAVZego* CAVZego::GetInstance()
{
    static CAVZego* instance = [] {
        auto* bridge = new CAVZego;
        SetZegoTokenReadyCallback([bridge] { bridge->OnServerTokenReady(); });
        return bridge;
    }();
    return instance;
}

CAVZego::CAVZego(QObject* parent) : QObject(parent) {}

void CAVZego::OnServerTokenReady()
{
    token_ = ReadZegoServerToken();
    ++tokenCount_;
    // Ids and lengths only: the token text never reaches a log.
    CLogger::GetInstance()->LogInfo("[ZEGO_TOKEN] server token ready app_id:%u expire:%u token_userid:%u token_len:%u",
                                    token_.app_id, token_.expire, token_.token_userid,
                                    unsigned(token_.token.size()));
}

bool CAVZego::IsRenewRequested(int) const
{
    return false;
}

bool CAVZego::IsRenewApiPending(int) const
{
    return false;
}

void CAVZego::SetDevicePositions(int camera, int microphone, int speaker)
{
    cameraIndex = camera;
    microphoneIndex = microphone;
    speakerIndex = speaker;
}

bool CAVZego::Init()
{
    ++initCount_;
    const ZegoServerToken token = ReadZegoServerToken();
    if (token.app_id == 0) {
        CLogger::GetInstance()->Log(LogLevel::Error, "%s zego appid from server token response is empty",
                                    "CAVZego::Init");
        return false;
    }
    if (token.token.empty()) {
        CLogger::GetInstance()->Log(LogLevel::Error, "%s zego token from server is empty", "CAVZego::Init");
        return false;
    }
    CLogger::GetInstance()->Log(LogLevel::Error, "%s create zego engine failed appid:%u", "CAVZego::Init",
                                token.app_id);
    return false;
}

bool CAVZego::Login(int roomid, int userid, std::string)
{
    CLogger::GetInstance()->LogInfo("[ZEGO_AUTH] room login refused, no media engine roomid:%d userid:%d", roomid,
                                    userid);
    return false;
}

void CAVZego::LogOut(int roomid)
{
    CLogger::GetInstance()->LogInfo("[ZEGO_AUTH] room logout roomid:%d", roomid);
}

void CAVZego::MuteAllPlayAudio(bool mute)
{
    playMuted_ = mute;
}

void CAVZego::SetMicrophoneMuted(bool mute)
{
    micMuted_ = mute;
}

int CAVZego::getDeviceList(QStringList& list, int)
{
    list.clear();
    return 0;
}

void CAVZego::zego_test(int, void*)
{
    CLogger::GetInstance()->Log(LogLevel::Error, "%s zego is not initialized", "CAVZego::zego_test");
}

void CAVZego::zego_stop_test() {}
