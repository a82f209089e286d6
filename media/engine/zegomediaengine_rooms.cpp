// Rooms of the media engine: login with the token check, the expiry warning,
// renewal, and each room's own state (token valid, media server there) from
// which its streams run, wait and come back. A room whose token ran out or
// whose server went away keeps its streams; they run again once a new login
// or the server's return lets them.

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/serverprobe.h"

#include <QDateTime>

#include <climits>

namespace {

int ClampMs(int64_t ms)
{
    return int(std::max<int64_t>(0, std::min<int64_t>(ms, INT_MAX)));
}

// The next wait of a retry: `firstMs`, doubling with each attempt up to `maxMs`.
int Backoff(int& attempts, int firstMs, int maxMs)
{
    return std::min(firstMs << std::min(attempts++, 8), maxMs);
}

} // namespace

std::string StreamRoomPrefix(const std::string& streamId)
{
    const size_t pos = streamId.find('_');
    return pos == std::string::npos ? std::string() : streamId.substr(0, pos);
}

std::string StreamUserPart(const std::string& streamId)
{
    const size_t first = streamId.find('_');
    if (first == std::string::npos)
        return std::string();
    const size_t second = streamId.find('_', first + 1);
    return streamId.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

int ZegoMediaEngine::LoginRoom(const std::string& roomId, const ZegoUser& user, const ZegoRoomConfig& config)
{
    if (!alive_)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    if (roomId.empty() || roomId.size() > 128)
        return ZEGO_ERROR_CODE_ROOM_ID_INVALID;
    if (user.userID.empty() || user.userID.size() > 64)
        return ZEGO_ERROR_CODE_ROOM_USER_INVALID;
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGINING, 0, "{}");
    });
    MediaToken token;
    const int code = CheckMediaToken(config.token, appId_, user.userID, ServerNowMs() / 1000, &token);
    if (code != 0) {
        Notify([roomId, code](IZegoEventHandler& h) {
            h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGIN_FAILED, code, "{}");
        });
        return 0;
    }
    std::unique_ptr<Room>& room = rooms_[roomId];
    if (!room) {
        room.reset(new Room);
        room->warn.setSingleShot(true);
        room->expire.setSingleShot(true);
        connect(&room->warn, &QTimer::timeout, this, [this, roomId] {
            auto it = rooms_.find(roomId);
            if (it == rooms_.end())
                return;
            const int64_t remainMs = it->second->token.expiry * 1000 - ServerNowMs();
            const int remain = int(std::max<int64_t>(0, remainMs / 1000));
            Notify([roomId, remain](IZegoEventHandler& h) { h.onRoomTokenWillExpire(roomId, remain); });
        });
        connect(&room->expire, &QTimer::timeout, this, [this, roomId] { OnTokenExpired(roomId); });
        room->probe.setSingleShot(true);
        connect(&room->probe, &QTimer::timeout, this, [this, roomId] { ProbeRoomServer(roomId); });
    }
    room->user = user;
    room->token = token;
    room->tokenValid = true;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        ownUserName_ = user.userName;
        ownUserId_ = token.userId;
    }
    ArmTokenTimers(roomId);
    const bool serverUp = room->serverUp;
    Notify([roomId, serverUp](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED, 0, "{}");
        if (!serverUp)
            h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING, 0, "{}");
    });
    // Streams kept from before a lapsed token run again.
    ResumeRoomStreams(roomId);
    return 0;
}

void ZegoMediaEngine::SetServerTime(int64_t serverSeconds)
{
    serverClockOffsetMs_ = serverSeconds * 1000 - QDateTime::currentMSecsSinceEpoch();
}

int64_t ZegoMediaEngine::ServerNowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + serverClockOffsetMs_;
}

bool ZegoMediaEngine::IsLoggedIn(const std::string& roomId) const
{
    auto it = rooms_.find(roomId);
    return it != rooms_.end() && it->second->tokenValid;
}

bool ZegoMediaEngine::MediaServerUp(const std::string& roomId) const
{
    auto it = rooms_.find(roomId);
    return it != rooms_.end() && it->second->serverUp;
}

void ZegoMediaEngine::ArmTokenTimers(const std::string& roomId)
{
    Room& room = *rooms_.at(roomId);
    const int64_t remainMs = room.token.expiry * 1000 - ServerNowMs();
    room.warn.start(ClampMs(remainMs - kTokenWarnSeconds * 1000));
    room.expire.start(ClampMs(remainMs));
}

int ZegoMediaEngine::LogoutRoom(const std::string& roomId)
{
    if (!alive_)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    if (rooms_.count(roomId)) {
        EndRoomStreams(roomId, 0);
        rooms_.erase(roomId);
    }
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGOUT, 0, "{}");
    });
    return 0;
}

int ZegoMediaEngine::RenewToken(const std::string& roomId, const std::string& text)
{
    if (!alive_)
        return ZEGO_ERROR_CODE_ENGINE_NOT_CREATED;
    int code = ZEGO_ERROR_CODE_ROOM_NOT_LOGGED_IN;
    auto it = rooms_.find(roomId);
    if (it != rooms_.end()) {
        MediaToken token;
        code = CheckMediaToken(text, appId_, it->second->user.userID, ServerNowMs() / 1000, &token);
        if (code == 0) {
            Room& room = *it->second;
            const bool lapsed = !room.tokenValid;
            room.token = token;
            room.tokenValid = true;
            ArmTokenTimers(roomId);
            if (lapsed && room.serverUp) {
                Notify([roomId](IZegoEventHandler& h) {
                    h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED, 0, "{}");
                });
                ResumeRoomStreams(roomId);
            }
        }
    }
    const std::string info = "roomID=" + roomId;
    Post([this, code, info] {
        if (std::shared_ptr<IZegoApiCalledEventHandler> h = apiHandler_)
            h->onApiCalledResult(code, "renewToken", info);
    });
    return code;
}

// The room stays with its streams, which wait for a new token.
void ZegoMediaEngine::OnTokenExpired(const std::string& roomId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second->tokenValid)
        return;
    it->second->tokenValid = false;
    it->second->warn.stop();
    HoldRoomStreams(roomId);
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_KICK_OUT, ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED,
                             "{}");
    });
}

void ZegoMediaEngine::EndRoomStreams(const std::string& roomId, int errorCode)
{
    if (publisher_ && publisher_->roomId == roomId)
        EndPublisher(errorCode);
    std::vector<std::string> ended;
    for (const auto& p : players_)
        if (p.second->roomId == roomId)
            ended.push_back(p.first);
    for (const std::string& id : ended)
        EndPlayer(id, errorCode);
}

std::string ZegoMediaEngine::RoomOfStream(const std::string& streamId) const
{
    const std::string prefix = StreamRoomPrefix(streamId);
    if (rooms_.count(prefix))
        return prefix;
    return rooms_.empty() ? std::string() : rooms_.begin()->first;
}

bool ZegoMediaEngine::StreamsMayRun(const std::string& roomId) const
{
    auto it = rooms_.find(roomId);
    return it != rooms_.end() && it->second->tokenValid && it->second->serverUp;
}

void ZegoMediaEngine::CheckRoomServer(const std::string& roomId, const std::string& url)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end())
        return;
    it->second->serverUrl = url;
    if (it->second->serverUp) // else the room already looks for it
        ProbeRoomServer(roomId);
}

void ZegoMediaEngine::ProbeRoomServer(const std::string& roomId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || it->second->probing != 0)
        return;
    const unsigned probe = it->second->probing = ++serial_;
    ProbeServer(this, it->second->serverUrl,
                [this, roomId, probe](bool reached) { OnRoomProbe(roomId, probe, reached); });
}

void ZegoMediaEngine::OnRoomProbe(const std::string& roomId, unsigned probe, bool reached)
{
    auto it = rooms_.find(roomId);
    if (!alive_ || it == rooms_.end() || it->second->probing != probe)
        return; // the answer of a room already left
    Room& room = *it->second;
    room.probing = 0;
    if (reached) {
        room.probes = 0;
        if (room.serverUp)
            return; // the stream's failure was its own; it retries by itself
        room.serverUp = true;
        if (room.tokenValid)
            Notify([roomId](IZegoEventHandler& h) {
                h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED, 0, "{}");
            });
        ResumeRoomStreams(roomId);
        return;
    }
    if (room.serverUp) {
        room.serverUp = false;
        HoldRoomStreams(roomId);
        if (room.tokenValid)
            Notify([roomId](IZegoEventHandler& h) {
                h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING, 0, "{}");
            });
    }
    // Looked for without end while the room is open, less often the longer it is away.
    room.probe.start(Backoff(room.probes, kServerProbeFirstMs, kServerProbeMaxMs));
}

void ZegoMediaEngine::ScheduleStreamRetry(QTimer& timer, int& attempts)
{
    timer.start(Backoff(attempts, kRetryDelayMs, kStreamRetryMaxMs));
}

void ZegoMediaEngine::HoldRoomStreams(const std::string& roomId)
{
    if (publisher_ && publisher_->roomId == roomId)
        HoldStream(*publisher_);
    for (auto& p : players_)
        if (p.second->roomId == roomId)
            HoldStream(*p.second);
}

void ZegoMediaEngine::ResumeRoomStreams(const std::string& roomId)
{
    if (!StreamsMayRun(roomId))
        return;
    if (publisher_ && publisher_->roomId == roomId && !publisher_->pipe)
        ResumeStream(*publisher_);
    std::vector<std::string> waiting; // a failed start ends its player
    for (const auto& p : players_)
        if (p.second->roomId == roomId && !p.second->pipe)
            waiting.push_back(p.first);
    for (const std::string& id : waiting) {
        auto it = players_.find(id);
        if (it != players_.end())
            ResumeStream(*it->second);
    }
}
