// Rooms of the media engine: login with the token check, the expiry warning
// and the end of a room's streams when its token runs out, renewal, and the
// room's reconnect reasons while its streams lose the media server.

#include "media/engine/zegomediaengine_p.h"

#include <QDateTime>

#include <climits>

namespace {

int64_t NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

int ClampMs(int64_t ms)
{
    return int(std::max<int64_t>(0, std::min<int64_t>(ms, INT_MAX)));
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
    const int code = CheckMediaToken(config.token, appId_, user.userID, NowSeconds(), &token);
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
            const int64_t remainMs = it->second->token.expiry * 1000 - QDateTime::currentMSecsSinceEpoch();
            const int remain = int(std::max<int64_t>(0, remainMs / 1000));
            Notify([roomId, remain](IZegoEventHandler& h) { h.onRoomTokenWillExpire(roomId, remain); });
        });
        connect(&room->expire, &QTimer::timeout, this, [this, roomId] { OnTokenExpired(roomId); });
    }
    room->user = user;
    room->token = token;
    {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        ownUserName_ = user.userName;
        ownUserId_ = token.userId;
    }
    ArmTokenTimers(roomId);
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED, 0, "{}");
    });
    return 0;
}

void ZegoMediaEngine::ArmTokenTimers(const std::string& roomId)
{
    Room& room = *rooms_.at(roomId);
    const int64_t remainMs = room.token.expiry * 1000 - QDateTime::currentMSecsSinceEpoch();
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
        code = CheckMediaToken(text, appId_, it->second->user.userID, NowSeconds(), &token);
        if (code == 0) {
            it->second->token = token;
            ArmTokenTimers(roomId);
        }
    }
    const std::string info = "roomID=" + roomId;
    Post([this, code, info] {
        if (std::shared_ptr<IZegoApiCalledEventHandler> h = apiHandler_)
            h->onApiCalledResult(code, "renewToken", info);
    });
    return code;
}

void ZegoMediaEngine::OnTokenExpired(const std::string& roomId)
{
    if (!rooms_.count(roomId))
        return;
    EndRoomStreams(roomId, ZEGO_ERROR_CODE_ROOM_TOKEN_EXPIRED);
    rooms_.erase(roomId);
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

void ZegoMediaEngine::StreamLost(const std::string& roomId, const std::string& streamId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end())
        return;
    const bool first = it->second->lost.empty();
    it->second->lost.insert(streamId);
    if (first)
        Notify([roomId](IZegoEventHandler& h) {
            h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING, 0, "{}");
        });
}

void ZegoMediaEngine::StreamRecovered(const std::string& roomId, const std::string& streamId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second->lost.erase(streamId) || !it->second->lost.empty())
        return;
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED, 0, "{}");
    });
}

void ZegoMediaEngine::StreamGaveUp(const std::string& roomId, const std::string& streamId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second->lost.erase(streamId))
        return;
    Notify([roomId](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECT_FAILED,
                             ZEGO_ERROR_CODE_ROOM_RECONNECT_GAVE_UP, "{}");
    });
}
