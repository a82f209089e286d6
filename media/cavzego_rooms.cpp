// Media room login: one authentication state per room, logins held back until
// a token is there, log-out, and the engine's room state reports.

#include "media/cavzego.h"

#include "connection/workhandler.h"
#include "connection/zegoroomconfig.h"
#include "core/tdatawork.h"
#include "media/cavzego_p.h"
#include "media/engine/backoff.h"

#include <QTimer>

#include <algorithm>
#include <climits>

using cavzego::Escaped;
using cavzego::Log;

namespace {

// Failed logins in a row that ask for a fresh token at once; later ones wait
// for the room's retry.
constexpr int kFreshTokenAsks = 3;

void LogZegoRoomError(int errorCode)
{
    Log()->LogInfo("%s  ===>%d", "`anonymous-namespace'::LogZegoRoomError", errorCode);
    const char* reason = "unknown";
    const char* action = "wait for the engine to report the room again";
    if (errorCode >= 1002030 && errorCode <= 1002034) {
        reason = "media token refused";
        action = "ask the chat server for a new token";
    } else if (errorCode == 1002050) {
        reason = "media server unreachable";
        action = "log the room in again";
    }
    Log()->Log(LogLevel::Error, "ZEGO room errorCode:%d reason:%s action:%s", errorCode, reason, action);
}

} // namespace

const char* CAVZego::AuthStateName(int state)
{
    static const char* const names[] = {"idle", "authenticating", "authenticated", "reconnecting", "failed",
                                        "logged_out"};
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}

int CAVZego::ReadRoomId(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return 0;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX ? int(value) : 0;
}

int CAVZego::GetRoomAuthState(int roomid) const
{
    std::lock_guard<std::mutex> lock(authMutex_);
    auto it = auth_.find(roomid);
    return it == auth_.end() ? Idle : it->second;
}

void CAVZego::SetAuthState(int roomid, int state)
{
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        auth_[roomid] = state;
    }
    FollowCurrentRoom(roomid);
}

// The app context's flag is true exactly while the current room is authenticated.
void CAVZego::FollowCurrentRoom(int roomid)
{
    TDataWork* dfg = TDataWork::GetInstance();
    if (dfg->GetRoomId() != roomid)
        return;
    const bool authenticated = GetRoomAuthState(roomid) == Authenticated;
    if (dfg->IsRoomAuthenticated() != authenticated)
        Log()->LogInfo("[ZEGO_AUTH] room authenticated flag roomid:%d authenticated:%d", roomid, int(authenticated));
    dfg->SetRoomAuthenticated(authenticated);
}

bool CAVZego::RoomLoggedIn(int roomid) const
{
    return LoggedInState(GetRoomAuthState(roomid));
}

bool CAVZego::HasPendingLogin(int roomid) const
{
    std::lock_guard<std::mutex> lock(pendingLoginMutex_);
    return pendingLogins_.count(roomid) != 0;
}

void CAVZego::LogAuthState(int roomid, const char* text)
{
    unsigned push = 0, pull = 0;
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        for (const auto& entry : pendingPush_)
            push += entry.second.roomid == roomid ? 1 : 0;
        for (const auto& entry : pendingPull_)
            pull += entry.second.roomid == roomid ? 1 : 0;
    }
    Log()->LogInfo("[ZEGO_AUTH] %s roomid:%d state:%s pending_push:%u pending_pull:%u",
                   text ? text : "pending media", roomid, AuthStateName(GetRoomAuthState(roomid)), push, pull);
}

bool CAVZego::Login(int roomid, int userid, std::string username)
{
    Log()->LogInfo("[VIDEO_TRACE] event=AUTH_LOGIN_BEGIN roomid:%d userid:%d username:%s initialized:%d engine:%p",
                   roomid, userid, Escaped(username).c_str(), int(initialised_), engine_ ? static_cast<void*>(api_) : nullptr);
    ownUserName_ = username;
    ownUserId_ = userid;
    if (!initialised_ || !engine_) {
        {
            std::lock_guard<std::mutex> lock(pendingLoginMutex_);
            pendingLogins_[roomid] = {userid, username};
        }
        if (!HasZegoToken()) {
            Log()->LogInfo("[VIDEO_TRACE] event=AUTH_WAIT_TOKEN roomid:%d userid:%d", roomid, userid);
            Log()->LogInfo("%s wait for zego token roomid:%d userid:%d", "CAVZego::Login", roomid, userid);
            ArmLoginTimer(roomid, firstTokenWaitMs_, &CAVZego::FirstTokenMissing);
            return true;
        }
        if (IsStarting() || !api_->EnginePrepared()) {
            // Logged in once the engine is up, without waiting for it here.
            Log()->LogInfo("%s wait for the engine start roomid:%d userid:%d", "CAVZego::Login", roomid, userid);
            StartEngine();
            return true;
        }
        if (!Init()) {
            Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=ENGINE_INIT_FAILED roomid:%d userid:%d", roomid, userid);
            Log()->Log(LogLevel::Error, "%s zego initialize failed roomid:%d userid:%d", "CAVZego::Login", roomid,
                       userid);
            return LoginNotMade(roomid, userid, username, ZEGO_ERROR_CODE_ENGINE_NOT_CREATED);
        }
    }
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        pendingLogins_.erase(roomid);
        unansweredAsks_.erase(roomid);
    }
    const uint32_t tokenApp = GetZegoAppId();
    if (tokenApp == 0 || tokenApp != engineAppId_) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=AUTH_APPID_MISMATCH roomid:%d userid:%d engine_appid:%u token_appid:%u",
                   roomid, userid, engineAppId_, tokenApp);
        Log()->Log(LogLevel::Error, "%s zego appid mismatch engine_appid:%u token_appid:%u", "CAVZego::Login",
                   engineAppId_, tokenApp);
        return LoginNotMade(roomid, userid, username, ZEGO_ERROR_CODE_ROOM_TOKEN_APPID_MISMATCH);
    }
    ZegoRoomConfig config;
    std::string reason;
    if (!FillZegoRoomConfig(userid, &config, &reason)) {
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=AUTH_TOKEN_INVALID roomid:%d userid:%d reason:%s", roomid,
                   userid, reason.c_str());
        Log()->Log(LogLevel::Error, "%s zego token invalid roomid:%d userid:%d reason:%s", "CAVZego::Login", roomid,
                   userid, reason.c_str());
        return LoginNotMade(roomid, userid, username,
                            HasZegoToken() ? ZEGO_ERROR_CODE_ROOM_TOKEN_USERID_MISMATCH
                                           : ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING);
    }
    int state = Idle;
    bool active = false; // a login under way or made
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        state = auth_[roomid];
        active = state == Authenticating || LoggedInState(state);
        if (!active)
            auth_[roomid] = Authenticating;
    }
    if (active) {
        Log()->LogInfo("[VIDEO_TRACE] event=AUTH_LOGIN_SKIPPED roomid:%d userid:%d state:%s", roomid, userid,
                       AuthStateName(state));
        Log()->LogInfo("[ZEGO_AUTH] room login already active roomid:%d state:%s", roomid, AuthStateName(state));
        if (LoggedInState(state))
            ProcessPendingMedia(roomid);
        return true;
    }
    FollowCurrentRoom(roomid);
    const uint32_t expire = GetZegoTokenExpire();
    Log()->LogInfo("[VIDEO_TRACE] event=SDK_LOGIN_ROOM_CALL roomid:%d userid:%d token_len:%u expire:%u", roomid,
                   userid, unsigned(config.token.size()), expire);
    const std::string room = std::to_string(roomid);
    const std::string user = std::to_string(userid);
    Log()->LogInfo("%s zego token login request roomid:%s userid:%s token_len:%u expire:%u", "CAVZego::Login",
                   room.c_str(), user.c_str(), unsigned(config.token.size()), expire);
    PassServerTime();
    api_->LoginRoom(room, ZegoUser{user, username}, config);
    return true;
}

void CAVZego::OnServerTokenReady()
{
    token_ = ReadZegoServerToken();
    ++tokenCount_;
    Log()->LogInfo("[ZEGO_TOKEN] OnServerTokenReady enter app_id:%u token_len:%u expire:%u engine_initialized:%d",
                   token_.app_id, unsigned(token_.token.size()), token_.expire, int(initialised_));
    StartEngine(); // pending logins run once the engine is up
    if (!initialised_ && !IsStarting()) {
        Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] initialize ZEGO after token response failed");
        return;
    }
    if (initialised_)
        RunPendingLogins();
    std::set<int> requested;
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        requested = renewRequested_;
    }
    Log()->LogInfo("[ZEGO_TOKEN] pending renew room count:%u", unsigned(requested.size()));
    for (int roomid : requested) {
        const bool loggedIn = RoomLoggedIn(roomid);
        Log()->LogInfo("[ZEGO_TOKEN] process latest token roomid:%d logged_in:%d", roomid, int(loggedIn));
        if (!loggedIn) {
            {
                std::lock_guard<std::mutex> lock(renewMutex_);
                renewRequested_.erase(roomid);
            }
            Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] discard renew because room is not logged in roomid:%d", roomid);
        } else if (!RenewToken(roomid)) {
            Log()->Log(LogLevel::Error, "[ZEGO_TOKEN] renewToken call rejected roomid:%d", roomid);
        }
    }
}

void CAVZego::RunPendingLogins()
{
    std::map<int, PendingLogin> pending;
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        pending.swap(pendingLogins_);
    }
    Log()->LogInfo("[ZEGO_TOKEN] pending room login count:%u", unsigned(pending.size()));
    for (const auto& entry : pending) {
        const bool ok = Login(entry.first, entry.second.userid, entry.second.username);
        Log()->LogInfo("[ZEGO_TOKEN] retry pending room login roomid:%d userid:%d result:%d", entry.first,
                       entry.second.userid, int(ok));
    }
}

void CAVZego::LogOut(int roomid)
{
    Log()->LogInfo("[VIDEO_TRACE] event=ROOM_LOGOUT_BEGIN roomid:%d userid:%d initialized:%d engine:%p", roomid,
                   ownUserId_, int(initialised_), engine_ ? static_cast<void*>(api_) : nullptr);
    if (roomid < 1) {
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=ROOM_LOGOUT_REJECTED roomid:%d userid:%d reason=invalid_roomid",
                   roomid, ownUserId_);
        return;
    }
    // A login still waiting for its token must not log a left room in later.
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        pendingLogins_.erase(roomid);
        failedLogins_.erase(roomid);
        unansweredAsks_.erase(roomid);
        loginRetries_.erase(roomid);
    }
    bool already = false;
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        auto it = auth_.find(roomid);
        already = it != auth_.end() && it->second == LoggedOut;
        auth_[roomid] = LoggedOut;
    }
    FollowCurrentRoom(roomid);
    if (already) {
        Log()->LogInfo("[VIDEO_TRACE] event=ROOM_LOGOUT_SKIPPED roomid:%d userid:%d reason=already_logged_out", roomid,
                       ownUserId_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(renewMutex_);
        renewRequested_.erase(roomid);
        renewCallPending_.erase(roomid);
        renewGeneration_.erase(roomid);
    }
    DropPendingMedia(roomid);
    std::vector<StreamRecord> taken;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (it->second.roomid != roomid) {
                ++it;
                continue;
            }
            taken.push_back(it->second);
            failedPublish_.erase(it->first);
            refusedPublish_.erase(it->first);
            failedPlay_.erase(it->first);
            it = streams_.erase(it);
        }
    }
    if (initialised_ && engine_) {
        bool publishStopped = false;
        for (const StreamRecord& entry : taken) {
            if (entry.userid == ownUserId_) {
                if (publishStopped)
                    continue;
                publishStopped = true;
                Log()->LogInfo("%s stopPublishingStream:%s", "CAVZego::LogOut", Escaped(entry.streamId).c_str());
                api_->StopPublishing();
                api_->EnablePublishDirectToCdn(false, std::string());
            } else {
                api_->StopPlaying(entry.streamId);
                UnbindRenderView(entry.streamId);
                api_->EnableRemoteRender(false, entry.streamId);
                Log()->LogInfo("%s stopPlayingStream:%s", "CAVZego::LogOut", Escaped(entry.streamId).c_str());
            }
        }
        Log()->LogInfo("[VIDEO_TRACE] event=SDK_LOGOUT_ROOM_CALL roomid:%d userid:%d stream_count:%u", roomid,
                       ownUserId_, unsigned(taken.size()));
        api_->LogoutRoom(std::to_string(roomid));
        if (ownStreamId_.rfind(std::to_string(roomid) + "_", 0) == 0)
            ownStreamId_.clear();
    } else {
        Log()->LogInfo("[VIDEO_TRACE] event=ROOM_LOGOUT_LOCAL_CLEANUP_ONLY roomid:%d userid:%d stream_count:%u",
                       roomid, ownUserId_, unsigned(taken.size()));
    }
    // A capture opened for a microphone asked for has nothing to go on with.
    if (capturePrepared_ && engine_ && !previewRunning_ && !cameraTest_) {
        capturePrepared_ = false;
        api_->StopPreview();
    }
    StopLocalPreviewIfUnused();
}

// Tokens expire by the chat server's clock, which the engine is told before
// it judges one.
void CAVZego::PassServerTime()
{
    int64_t now = 0;
    if (TDataWork::GetInstance()->ServerTimeNow(&now))
        api_->SetServerTime(now);
}

bool CAVZego::LoginNotMade(int roomid, int userid, const std::string& username, int errorCode)
{
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        pendingLogins_[roomid] = {userid, username};
    }
    emit NotifyZegoRoomLoginResult(roomid, false, errorCode);
    AskFreshToken(roomid);
    return true;
}

// A failed login asks the login connection for a fresh token at once the
// first few times in a row. In any case the room is tried again after an
// interval that grows with the failures in a row, for as long as it waits for
// its login: a token that the engine cannot use does not leave the room
// without media for good.
void CAVZego::AskFreshToken(int roomid)
{
    int tries = 0;
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        tries = ++failedLogins_[roomid];
    }
    if (tries <= kFreshTokenAsks)
        RequestFreshToken(roomid, tries);
    else
        Log()->Log(LogLevel::Error, "[ZEGO_AUTH] login failed again, retry in %d ms roomid:%d failed:%d",
                   LoginRetryDelayMs(tries), roomid, tries);
    ScheduleLoginRetry(roomid, tries);
}

bool CAVZego::RequestFreshToken(int roomid, int tries)
{
    WorkHandler* login = TDataWork::GetInstance()->GetLoginHandler();
    const bool accepted = login && login->RequestZegoToken(roomid, true);
    Log()->LogInfo("[ZEGO_AUTH] ask fresh token after refused login roomid:%d attempt:%d accepted:%d", roomid, tries,
                   int(accepted));
    return accepted;
}

int CAVZego::LoginRetryDelayMs(int tries)
{
    return BackoffDelayMs(tries - 1, kLoginRetryMs, kLoginRetryMaxMs);
}

void CAVZego::ScheduleLoginRetry(int roomid, int tries)
{
    ArmLoginTimer(roomid, LoginRetryDelayMs(tries), &CAVZego::RetryLogin);
}

void CAVZego::ArmLoginTimer(int roomid, int delayMs, void (CAVZego::*fire)(int, const PendingLogin&))
{
    const quint64 serial = ++loginRetrySerial_;
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        loginRetries_[roomid] = serial;
    }
    QTimer::singleShot(delayMs, this, [this, roomid, serial, fire] {
        PendingLogin pending{};
        {
            std::lock_guard<std::mutex> lock(pendingLoginMutex_);
            auto timer = loginRetries_.find(roomid);
            if (timer == loginRetries_.end() || timer->second != serial)
                return; // left, logged in, or a later timer took over
            loginRetries_.erase(timer);
            auto waiting = pendingLogins_.find(roomid);
            if (waiting == pendingLogins_.end())
                return; // a login is under way
            pending = waiting->second;
        }
        (this->*fire)(roomid, pending);
    });
}

// The room still waits for its login: a fresh token is asked for, whose
// delivery logs it in; where there is no login connection to ask, the token
// at hand is tried again. A request the login connection accepts may still
// never be answered (its reconnect fails, the server stays silent), so the
// next retry is scheduled whatever it returned; a token that comes, or a login
// that is made, takes over from it.
void CAVZego::RetryLogin(int roomid, const PendingLogin& pending)
{
    int tries = 0;
    {
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        tries = failedLogins_[roomid] + unansweredAsks_[roomid];
    }
    Log()->LogInfo("[ZEGO_AUTH] media login retry roomid:%d failed:%d", roomid, tries);
    if (!RequestFreshToken(roomid, tries)) {
        Login(roomid, pending.userid, pending.username); // its failure schedules the next retry
        return;
    }
    {
        // Each request left unanswered lengthens the wait as a refusal does;
        // the login that a token brings starts the count of these again.
        std::lock_guard<std::mutex> lock(pendingLoginMutex_);
        if (!pendingLogins_.count(roomid))
            return;
        ++unansweredAsks_[roomid];
    }
    ScheduleLoginRetry(roomid, tries + 1);
}

// The chat server pushes the first token on its own; a push lost with a
// dropped login connection would leave the room without media and unsaid.
// After firstTokenWaitMs_ the room goes the way of a refused login: said,
// a token asked for, and tried again with the growing wait.
void CAVZego::FirstTokenMissing(int roomid, const PendingLogin& pending)
{
    if (HasZegoToken())
        return; // the token came: its delivery logs the room in
    Log()->Log(LogLevel::Error, "[ZEGO_AUTH] no media token came, ask for one roomid:%d userid:%d", roomid,
               pending.userid);
    LoginNotMade(roomid, pending.userid, pending.username, ZEGO_ERROR_CODE_ROOM_TOKEN_MISSING);
}

void CAVZego::onRoomStateChanged(const std::string& roomID, ZegoRoomStateChangedReason reason, int errorCode,
                                 const std::string& extendedData)
{
    const int roomid = ReadRoomId(roomID);
    static const int next[] = {Authenticating, Authenticated, Failed,   Reconnecting, Authenticated,
                               Failed,         Failed,        LoggedOut, Authenticated};
    const int r = int(reason);
    const int state = r >= 0 && r <= 8 ? next[r] : Idle;
    const std::string data = Escaped(extendedData);
    if (roomid == 0) {
        Log()->Log(LogLevel::Error, "[ZEGO_AUTH] room state for an unknown room roomid:%s reason:%d",
                   Escaped(roomID).c_str(), r);
        return;
    }
    // The engine's events come posted: one sent before the room was left
    // arrives after it and must not log the left room back in, and the
    // confirmation of a log-out that a new login followed confirms nothing.
    // A room never entered takes what the engine says.
    const int current = GetRoomAuthState(roomid);
    if ((current == LoggedOut) != (state == LoggedOut) && !(current == Idle && state == LoggedOut)) {
        Log()->LogInfo("[ZEGO_AUTH] room state of a %s ignored roomid:%d reason:%d error:%d",
                       current == LoggedOut ? "left room" : "room entered again", roomid, r, errorCode);
        return;
    }
    SetAuthState(roomid, state);
    Log()->LogInfo("[ZEGO_AUTH] room state changed roomid:%d reason:%d auth_state:%s error:%d data:%s", roomid, r,
                   AuthStateName(state), errorCode, data.c_str());
    Log()->LogInfo("[VIDEO_TRACE] event=AUTH_STATE_CHANGED roomid:%d userid:%d reason:%d auth_state:%s error:%d data:%s",
                   roomid, ownUserId_, r, AuthStateName(state), errorCode, data.c_str());
    switch (r) {
    case 0:
        LogAuthState(roomid, "wait authentication");
        break;
    case 3:
        LogAuthState(roomid, "wait authentication");
        emit NotifyZegoRoomReconnecting(roomid, true);
        break;
    case 1:
        {
            std::lock_guard<std::mutex> lock(pendingLoginMutex_);
            failedLogins_.erase(roomid);
            loginRetries_.erase(roomid);
        }
        ScheduleTokenRenew(roomid);
        Log()->LogInfo("[ZEGO_AUTH] authentication success, start pending media roomid:%d", roomid);
        Log()->LogInfo("[VIDEO_TRACE] event=AUTH_SUCCESS roomid:%d userid:%d", roomid, ownUserId_);
        ProcessPendingMedia(roomid);
        emit NotifyZegoRoomLoginResult(roomid, true, errorCode);
        break;
    case 2:
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=AUTH_FAILED roomid:%d userid:%d error:%d data:%s", roomid,
                   ownUserId_, errorCode, data.c_str());
        {
            std::lock_guard<std::mutex> lock(pendingLoginMutex_);
            pendingLogins_[roomid] = {ownUserId_, ownUserName_};
        }
        Log()->Log(LogLevel::Error,
                   "[ZEGO_AUTH] authentication failed, keep login and media pending roomid:%d userid:%d errorCode:%d data:%s",
                   roomid, ownUserId_, errorCode, data.c_str());
        LogZegoRoomError(errorCode);
        LogAuthState(roomid, "authentication failed, pending kept");
        emit NotifyZegoRoomLoginResult(roomid, false, errorCode);
        AskFreshToken(roomid);
        break;
    case 4:
        Log()->LogInfo("[ZEGO_AUTH] room reconnected, start pending and failed media roomid:%d", roomid);
        Log()->LogInfo("[VIDEO_TRACE] event=AUTH_RECONNECTED roomid:%d userid:%d", roomid, ownUserId_);
        ProcessPendingMedia(roomid);
        RecoverFailedMediaStreams(roomid);
        // The renew timer ran on while the room reconnected; a room without
        // one (none was ever set) gets it now.
        if (RenewGeneration(roomid) == 0)
            ScheduleTokenRenew(roomid);
        emit NotifyZegoRoomReconnecting(roomid, false);
        break;
    case 5:
    case 6:
        Log()->Log(LogLevel::Error, r == 6 ? "[VIDEO_TRACE] event=ROOM_KICKED_OUT roomid:%d userid:%d error:%d data:%s"
                                           : "[VIDEO_TRACE] event=AUTH_RECONNECT_FAILED roomid:%d userid:%d error:%d data:%s",
                   roomid, ownUserId_, errorCode, data.c_str());
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=ROOM_AUTH_LOST roomid:%d userid:%d reason:%d error:%d data:%s",
                   roomid, ownUserId_, r, errorCode, data.c_str());
        Log()->Log(LogLevel::Error,
                   "[ZEGO_AUTH] room authentication lost, keep pending media roomid:%d reason:%d errorCode:%d data:%s",
                   roomid, r, errorCode, data.c_str());
        LogZegoRoomError(errorCode);
        LogAuthState(roomid, "authentication lost, pending kept");
        // The room stays open: it is logged in again with the next token.
        {
            std::lock_guard<std::mutex> lock(pendingLoginMutex_);
            pendingLogins_[roomid] = {ownUserId_, ownUserName_};
        }
        AskFreshToken(roomid);
        break;
    case 7:
        Log()->LogInfo("[VIDEO_TRACE] event=ROOM_LOGOUT_SUCCESS roomid:%d userid:%d", roomid, ownUserId_);
        DropPendingMedia(roomid);
        Log()->LogInfo("[ZEGO_AUTH] room logged out, pending media cleared roomid:%d", roomid);
        break;
    case 8:
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=ROOM_LOGOUT_FAILED roomid:%d userid:%d error:%d data:%s",
                   roomid, ownUserId_, errorCode, data.c_str());
        Log()->Log(LogLevel::Error, "[ZEGO_AUTH] logout failed, room remains authenticated roomid:%d errorCode:%d data:%s",
                   roomid, errorCode, data.c_str());
        ProcessPendingMedia(roomid);
        break;
    default:
        break;
    }
}
