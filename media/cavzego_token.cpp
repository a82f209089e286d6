// Media token renewal: the renew timer of an authenticated room, the engine's
// expiry warning, presenting a new token and booking the engine's answer.

#include "media/cavzego.h"

#include "connection/workhandler.h"
#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego_p.h"

#include <QTimer>

#include <algorithm>
#include <climits>

using cavzego::Escaped;
using cavzego::Log;

namespace {
// Seconds before the token's expiry at which the renew timer aims. OnRenewTimer also passes it on
// as the remaining time.
constexpr int kRenewAdvance = 60;
// How long RenewToken waits for the engine's answer before the call no longer counts as pending.
constexpr int kRenewCallLimitMs = 10000;
}

// Turns a token's lifetime into the wait before its renewal, both in seconds. 3600 gives 3540, one
// advance before the end. A lifetime no longer than the advance is halved, so 40 gives 20, while 1
// and 2 give 1. Zero stays 0, and ScheduleTokenRenew starts no timer for it.
int CAVZego::RenewDelaySeconds(uint32_t lifetime)
{
    if (lifetime == 0)
        return 0;
    // The cap comes before the cast, because an unsigned 32-bit lifetime can exceed what an int
    // holds.
    if (lifetime > uint32_t(kRenewAdvance))
        return int(std::min<uint32_t>(lifetime - kRenewAdvance, uint32_t(INT_MAX)));
    return lifetime > 2 ? int(lifetime / 2) : 1;
}

// Returns 0 for a room with no renewal scheduled.
quint64 CAVZego::RenewGeneration(int roomid) const
{
    std::lock_guard<std::mutex> lock(renewMutex_);
    auto it = renewGeneration_.find(roomid);
    return it == renewGeneration_.end() ? 0 : it->second;
}

// Starts a new one-shot timer and makes any earlier one for the room stale. The old timer is not
// stopped: if it carries generation 7 and the map now holds 8, OnRenewTimer ignores it when it
// fires.
void CAVZego::ScheduleTokenRenew(int roomid)
{
    if (roomid <= 0 || !RoomLoggedIn(roomid)) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] schedule renew skipped roomid:%d logged_in:0", roomid);
        return;
    }
    const uint32_t lifetime = GetZegoTokenExpire();
    if (lifetime == 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] schedule renew skipped because expire_seconds is 0 roomid:%d",
                   roomid);
        return;
    }
    const int delay = RenewDelaySeconds(lifetime);
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        // One counter serves all rooms and is raised under the lock, so two schedules running at
        // once get different numbers.
        generation = ++renewCounter_;
        renewGeneration_[roomid] = generation;
    }
    // Multiplied in 64 bits, since more than 2147483 seconds would overflow an int of
    // milliseconds. A longer wait is cut to about 24.8 days, and the timer then fires earlier than
    // the computed delay.
    const int delayMs = int(std::min<qint64>(qint64(delay) * 1000, INT_MAX));
    Log()->LogInfo("[ZEGO_TOKEN] schedule renew timer roomid:%d expire:%u advance:%u delay:%u generation:%llu", roomid,
                   lifetime, unsigned(kRenewAdvance), unsigned(delay), static_cast<unsigned long long>(generation));
    // With this object as context, Qt runs the call in its thread and drops it if the object is
    // destroyed first.
    QTimer::singleShot(delayMs, this, [this, roomid, generation] { OnRenewTimer(roomid, generation); });
}

void CAVZego::OnRenewTimer(int roomid, quint64 generation)
{
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        auto it = renewGeneration_.find(roomid);
        // A room whose entry is gone counts as stale too, just like one with a newer generation.
        current = it != renewGeneration_.end() && it->second == generation;
    }
    if (!current) {
        Log()->LogInfo("[ZEGO_TOKEN] stale renew timer ignored roomid:%d generation:%llu", roomid,
                       static_cast<unsigned long long>(generation));
        return;
    }
    Log()->LogInfo("[ZEGO_TOKEN] renew timer fired roomid:%d generation:%llu", roomid,
                   static_cast<unsigned long long>(generation));
    // Called after the lock is released, because TriggerTokenRenew takes the same non-recursive
    // mutex. The value passed is the fixed advance, not a measured remainder.
    TriggerTokenRenew(roomid, kRenewAdvance);
}

// The engine's own warning joins the renew timer in TriggerTokenRenew, so whichever comes first
// asks for the token and the other is treated as a duplicate.
void CAVZego::onRoomTokenWillExpire(const std::string& roomID, int remain)
{
    const int roomid = ReadRoomId(roomID);
    Log()->LogInfo("[ZEGO_TOKEN] SDK onRoomTokenWillExpire roomid_text:%s roomid:%d remain:%d", Escaped(roomID).c_str(),
                   roomid, remain);
    if (roomid > 0)
        TriggerTokenRenew(roomid, remain);
    else
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] invalid roomid in expire callback roomid:%s remain:%d",
                   Escaped(roomID).c_str(), remain);
}

// Asks for a new token by signal and does not call the engine itself; RenewToken does that once
// the token is there. The room's mark in renewRequested_ survives a failed or timed-out call, so
// later warnings stay quiet until onApiCalledResult books a success.
void CAVZego::TriggerTokenRenew(int roomid, int remain)
{
    // A reconnecting room is renewed too: its other streams run on, and a
    // lapsed token would stop them.
    const bool loggedIn = roomid > 0 && RoomLoggedIn(roomid);
    if (!loggedIn) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] trigger renew skipped roomid:%d remain:%d logged_in:0", roomid,
                   remain);
        return;
    }
    bool isNew = false, callPending = false;
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        // Testing and marking are one step under the lock, so a timer and an engine warning
        // arriving together cannot both count as new.
        isNew = renewRequested_.insert(roomid).second;
        callPending = renewCallPending_.count(roomid) != 0;
    }
    Log()->LogInfo("[ZEGO_TOKEN] trigger renew roomid:%d remain:%d new_request:%d api_pending:%d", roomid, remain,
                   int(isNew), int(callPending));
    if (isNew) {
        Log()->LogInfo("[ZEGO_TOKEN] emit request-new-token signal roomid:%d remain:%d", roomid, remain);
        // Emitted without the lock held: a directly connected slot may call RenewToken or
        // IsRenewRequested, which lock the same mutex and would deadlock.
        emit NotifyZegoTokenWillExpire(roomid, remain);
    } else {
        Log()->LogInfo("[ZEGO_TOKEN] renew already pending, skip duplicate signal roomid:%d", roomid);
    }
}

bool CAVZego::IsRenewRequested(int roomid) const
{
    std::lock_guard<std::mutex> lock(renewMutex_);
    return renewRequested_.count(roomid) != 0;
}

// True from just before the engine call until its result is booked or the ten-second limit passes.
// IsRenewRequested covers the longer span that begins with the request for a token.
bool CAVZego::IsRenewApiPending(int roomid) const
{
    std::lock_guard<std::mutex> lock(renewMutex_);
    return renewCallPending_.count(roomid) != 0;
}

// Without force: a request really on its way on a live login connection is
// not sent twice; one lost with a dead connection is asked again on the
// connection taken up again.
void CAVZego::AskTokenAfterRejoin(int roomid)
{
    // A pending engine call means the new token has already arrived, so asking for another would
    // be pointless.
    if (!IsRenewRequested(roomid) || IsRenewApiPending(roomid))
        return;
    WorkHandler* login = TDataWork::GetInstance()->GetLoginHandler();
    // Without a login handler nothing is sent and accepted is false. The request mark stays, so a
    // later rejoin can ask again.
    const bool accepted = login && login->RequestZegoToken(roomid, false);
    Log()->LogInfo("[ZEGO_TOKEN] renewal asked again after the room joined again roomid:%d accepted:%d", roomid,
                   int(accepted));
}

// Hands the stored token to the engine for this room. True means only that the call was made;
// whether the engine took the token is learned in onApiCalledResult. Each rejection returns before
// the room is marked pending, so it leaves the renewal state as it was.
bool CAVZego::RenewToken(int roomid)
{
    const ZegoServerToken token = ReadZegoServerToken();
    const bool loggedIn = RoomLoggedIn(roomid);
    Log()->LogInfo("[ZEGO_TOKEN] RenewToken enter roomid:%d initialized:%d engine:%p logged_in:%d userid:%d "
                   "engine_appid:%u token_appid:%u token_len:%u expire:%u",
                   roomid, int(initialised_), engine_ ? static_cast<void*>(api_) : nullptr, int(loggedIn), ownUserId_,
                   engineAppId_, token.app_id, unsigned(token.token.size()), token.expire);
    if (!initialised_ || !engine_ || !loggedIn) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] RenewToken rejected because room is unavailable roomid:%d", roomid);
        return false;
    }
    std::string reason;
    if (!CheckZegoTokenForUser(ownUserId_, &reason)) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] renewed token invalid roomid:%d userid:%d reason:%s", roomid,
                   ownUserId_, reason.c_str());
        return false;
    }
    if (token.app_id != engineAppId_) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] renewed token appid mismatch roomid:%d engine_appid:%u token_appid:%u",
                   roomid, engineAppId_, token.app_id);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        // Marked before the call, because a result that arrives at once must find the room here.
        // With no room pending, FindRoomIdForStream returns 0 and the result is dropped.
        renewCallPending_.insert(roomid);
    }
    Log()->LogInfo("[ZEGO_TOKEN] call SDK renewToken roomid:%d token_len:%u", roomid, unsigned(token.token.size()));
    PassServerTime();
    api_->RenewToken(std::to_string(roomid), token.token);
    Log()->LogInfo("[ZEGO_TOKEN] SDK renewToken call returned roomid:%d, wait onApiCalledResult", roomid);
    // A result does not cancel this timer; it then fires, finds nothing pending and only logs.
    QTimer::singleShot(kRenewCallLimitMs, this, [this, roomid] { OnRenewCallTimeout(roomid); });
    return true;
}

// Ends the wait for an answer but keeps the request mark. Clearing the pending mark lets
// AskTokenAfterRejoin ask again, which it refuses while a call is pending.
void CAVZego::OnRenewCallTimeout(int roomid)
{
    bool wasPending = false, requested = false;
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        wasPending = renewCallPending_.erase(roomid) != 0;
        requested = renewRequested_.count(roomid) != 0;
    }
    if (wasPending && requested)
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] renewToken SDK result timeout roomid:%d renew_pending:%d", roomid,
                   int(requested));
    else
        Log()->LogInfo("[ZEGO_TOKEN] renewToken timeout timer ignored roomid:%d renew_pending:%d", roomid,
                       int(requested));
}

// The room whose id stands as a whole number in the info text: with rooms 3
// and 345 pending, "roomID=345" is room 345, never 3.
int CAVZego::FindRoomIdForStream(const std::string& info) const
{
    std::lock_guard<std::mutex> lock(renewMutex_);
    if (renewCallPending_.empty())
        return 0;
    // With one call pending the text is not read, so a result that names no room can still be
    // booked.
    if (renewCallPending_.size() == 1)
        return *renewCallPending_.begin();
    std::set<int> numbers;
    // Collects each unbroken run of digits as one number: "code 12 room 345" gives 12 and 345.
    // Jumping to the end of the run keeps 45 and 5 from being collected as well.
    for (size_t i = 0; i < info.size();) {
        if (info[i] < '0' || info[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < info.size() && info[j] >= '0' && info[j] <= '9')
            ++j;
        if (const int id = ReadRoomId(info.substr(i, j - i)))
            numbers.insert(id);
        i = j;
    }
    for (int roomid : renewCallPending_)
        if (numbers.count(roomid))
            return roomid;
    return *renewCallPending_.begin();
}

// Receives the results of engine calls of various kinds. All are traced, but only those of
// renewToken change the renewal state.
void CAVZego::onApiCalledResult(int errorCode, const std::string& funcName, const std::string& info)
{
    int lowest = 0;
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        // Picks the first room in the map that is not logged out, for the trace line only; 0 when
        // there is none. The room a renewal belongs to is worked out separately below.
        for (const auto& entry : auth_)
            if (entry.second != LoggedOut) {
                lowest = entry.first;
                break;
            }
    }
    // The escaped copies are for the log. Matching the function name and finding the room use the
    // raw text.
    const std::string func = Escaped(funcName);
    const std::string text = Escaped(info);
    Log()->LogInfo("[VIDEO_TRACE] event=SDK_API_RESULT roomid:%d userid:%d function:%s error:%d info:%s", lowest,
                   ownUserId_, func.c_str(), errorCode, text.c_str());
    if (QString::fromStdString(funcName).indexOf(QLatin1String("renewToken"), 0, Qt::CaseInsensitive) < 0)
        return;
    const int roomid = FindRoomIdForStream(info);
    Log()->LogInfo("[ZEGO_TOKEN] SDK API result func:%s roomid:%d error:%d info:%s", func.c_str(), roomid, errorCode,
                   text.c_str());
    if (roomid <= 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] cannot map renewToken result to room func:%s error:%d info:%s",
                   func.c_str(), errorCode, text.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        // Either answer ends the call, but only success ends the request. After a failure the room
        // still counts as waiting for a token.
        renewCallPending_.erase(roomid);
        if (errorCode == 0)
            renewRequested_.erase(roomid);
    }
    if (errorCode != 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] renewToken confirmed failed roomid:%d errorCode:%d info:%s", roomid,
                   errorCode, text.c_str());
        return;
    }
    Log()->LogInfo("[ZEGO_TOKEN] renewToken confirmed success roomid:%d info:%s", roomid, text.c_str());
    // Runs after the lock is released, since scheduling locks it again. The new generation also
    // makes a timer left from the previous token stale.
    ScheduleTokenRenew(roomid);
    RecoverFailedMediaStreams(roomid);
}
