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
