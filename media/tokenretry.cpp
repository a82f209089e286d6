/*
 * Keeps a token renewal going until the bridge no longer lists it as requested. Each check either
 * stops, waits for a running SDK call or asks the login handler for a token, and then a one-shot
 * timer leads to the next check. The state lives in the bridge; the timer carries only the room,
 * the remaining time and the retry count.
 */
#include "media/tokenretry.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"

#include <QCoreApplication>
#include <QTimer>

int TokenRetryDelayMs(int retry)
{
    return retry < 10 ? 5000 : 10000;
}

// The count stays at 10 once there, so a long chain cannot overflow it.
int TokenRetryNext(int retry)
{
    return retry > 9 ? 10 : retry + 1;
}

void TokenRetryCheck(int roomid, int remain, int retry)
{
    CLogger* log = CLogger::GetInstance();
    CAVZego* bridge = CAVZego::GetInstance();
    const bool renewPending = bridge->IsRenewRequested(roomid);
    const bool apiPending = bridge->IsRenewApiPending(roomid);
    log->LogInfo("[ZEGO_TOKEN] retry check roomid:%d remain:%d retry:%d renew_pending:%d api_pending:%d", roomid,
                 remain, retry, int(renewPending), int(apiPending));
    if (!renewPending) {
        log->LogInfo("[ZEGO_TOKEN] retry stopped because renew is complete roomid:%d retry:%d", roomid, retry);
        return;
    }
    if (apiPending) {
        log->LogInfo("[ZEGO_TOKEN] waiting renewToken SDK result roomid:%d retry:%d", roomid, retry);
    } else if (WorkHandler* login = TDataWork::GetInstance()->GetLoginHandler()) {
        // The first check asks without force; every later one forces the request.
        const bool force = retry > 0;
        if (login->RequestZegoToken(roomid, force))
            log->LogInfo("[ZEGO_TOKEN] token request accepted roomid:%d remain:%d retry:%d force:%d", roomid,
                         remain, retry, int(force));
        else
            log->Log(LogLevel::Error, "[ZEGO_TOKEN] token request rejected roomid:%d remain:%d retry:%d force:%d",
                     roomid, remain, retry, int(force));
    } else {
        log->Log(LogLevel::Error, "[ZEGO_TOKEN] login handler is null roomid:%d retry:%d", roomid, retry);
    }
    // Reached after a rejected request or a missing handler as well, so one failure does not end
    // the chain.
    const int next = TokenRetryNext(retry);
    const int delay = TokenRetryDelayMs(retry);
    log->LogInfo("[ZEGO_TOKEN] schedule request result check roomid:%d next_retry:%d delay_ms:%d", roomid, next,
                 delay);
    // With the application object as context, the timer's call is dropped once that object is
    // gone.
    QTimer::singleShot(delay, QCoreApplication::instance(),
                       [roomid, remain, next] { TokenRetryTimerSlot(roomid, remain, next); });
}

void TokenRetryTimerSlot(int roomid, int remain, int retry)
{
    CLogger::GetInstance()->LogInfo("[ZEGO_TOKEN] request result check timer fired roomid:%d retry:%d", roomid, retry);
    TokenRetryCheck(roomid, remain, retry);
}

void OnZegoTokenWillExpire(int roomid, int remain)
{
    TokenRetryCheck(roomid, remain, 0);
}
