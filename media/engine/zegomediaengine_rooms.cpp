// Rooms of the media engine: login with the token check, the expiry warning,
// renewal, and each room's own state (token valid, media servers there) from
// which its streams run, wait and come back. A room whose token ran out or
// whose server went away keeps its streams; they run again once a new login
// or the server's return lets them. Servers are judged one by one, for the
// streams that name them: the room reconnects while a stream of it waits for
// its own server, and forgets a server that no stream of it names any more.

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/serverprobe.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace {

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
    // Streams kept from before a lapsed token may wait for their server.
    room->away = !room->AllServersUp();
    const bool away = room->away;
    Notify([roomId, away](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId, ZEGO_ROOM_STATE_CHANGED_REASON_LOGINED, 0, "{}");
        if (away)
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
    return it != rooms_.end() && it->second->AllServersUp();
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
        EndRoomStreams(roomId, 0); // a connection it held stays with the registry until its server answers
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
            if (lapsed) {
                // Told that the token ran out, the handler hears that the
                // room is back now, or once the servers its streams wait for are.
                room.away = !room.AllServersUp();
                if (!room.away)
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

bool ZegoMediaEngine::Room::AllServersUp() const
{
    for (const auto& s : servers)
        if (!s.second->up)
            return false;
    return true;
}

bool ZegoMediaEngine::StreamMayRun(const Stream& stream) const
{
    auto it = rooms_.find(stream.roomId);
    if (it == rooms_.end() || !it->second->tokenValid)
        return false;
    auto server = it->second->servers.find(stream.server);
    return server == it->second->servers.end() || server->second->up;
}

ZegoMediaEngine::MediaServer* ZegoMediaEngine::StreamServer(const Stream& stream)
{
    auto it = rooms_.find(stream.roomId);
    if (it == rooms_.end())
        return nullptr;
    std::unique_ptr<MediaServer>& server = it->second->servers[stream.server];
    if (!server) {
        server.reset(new MediaServer);
        server->url = stream.url;
        server->probe.setSingleShot(true);
        connect(&server->probe, &QTimer::timeout, this,
                [this, roomId = stream.roomId, key = stream.server] { ProbeRoomServer(roomId, key); });
    }
    return server.get();
}

void ZegoMediaEngine::CheckStreamServer(const Stream& stream)
{
    MediaServer* server = StreamServer(stream);
    if (server && server->up) // else the room already looks for it
        ProbeRoomServer(stream.roomId, stream.server);
}

// While the server is there, one look decides whether it went away. While it
// is away, a look starts at each tick whatever the looks before it do: one
// over a quiet link hangs until its limit, and the first after the link's
// return must not wait for it.
void ZegoMediaEngine::ProbeRoomServer(const std::string& roomId, const std::string& key)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second->servers.count(key))
        return;
    MediaServer& server = *it->second->servers.at(key);
    if (server.up && !server.looks.empty())
        return;
    if (!server.up) // looked for without end while the room is open
        server.probe.start(server.quiet ? kQuietProbeMs
                                        : Backoff(server.probes, kServerProbeFirstMs, kServerProbeMaxMs));
    const unsigned probe = ++serial_;
    server.looks.insert(probe);
    ProbeServer(this, server.url,
                [this, roomId, key, probe](bool reached) { OnRoomProbe(roomId, key, probe, reached); });
}

void ZegoMediaEngine::OnRoomProbe(const std::string& roomId, const std::string& key, unsigned probe, bool reached)
{
    auto it = rooms_.find(roomId);
    if (!alive_ || it == rooms_.end() || !it->second->servers.count(key)
        || it->second->servers.at(key)->looks.erase(probe) == 0)
        return; // the answer of a room already left, or of a round already over
    Room& room = *it->second;
    MediaServer& server = *room.servers.at(key);
    if (reached) {
        server.probes = 0;
        if (server.up)
            return; // the stream's failure was its own; it retries by itself
        server.up = true;
        server.quiet = false;
        held_->Answered(key); // it hears at once of the connection left over the silence
        server.probe.stop();
        server.looks.clear();
        ReportRoomServers(roomId);
        ResumeRoomStreams(roomId, key);
        return;
    }
    if (server.up)
        ServerAway(roomId, key, false);
    // else the next look is due on its own
}

void ZegoMediaEngine::ServerWentQuiet(const Stream& stream)
{
    MediaServer* server = StreamServer(stream);
    if (server && server->up)
        ServerAway(stream.roomId, stream.server, true);
}

// Over a link gone quiet every stream on the server waits for it, one that
// still runs included: its connection crosses the same link and is restarted
// with the others once the server is back. A look that failed holds only the
// streams that do not run: one that runs has its own answer from the server,
// goes on, and waits only once it fails. A server away over a quiet link is
// looked for at a steady short pace, else less often the longer it is away.
void ZegoMediaEngine::ServerAway(const std::string& roomId, const std::string& key, bool quiet)
{
    MediaServer& server = *rooms_.at(roomId)->servers.at(key);
    server.up = false;
    server.quiet = quiet;
    if (quiet)
        server.probes = 0;
    for (Stream* stream : RoomStreams(roomId, key)) {
        if (quiet && stream->publish && stream->up) // its old connection goes as CheckQuiet's does
            HoldPublishConnection(*static_cast<Publisher*>(stream));
        if (quiet || !stream->up)
            HoldStream(*stream);
    }
    ReportRoomServers(roomId);
    server.probe.start(quiet ? kQuietProbeMs : Backoff(server.probes, kServerProbeFirstMs, kServerProbeMaxMs));
}

// Every server the room knows is named by a stream of it (see
// ForgetUnusedServers): one that is away has a stream waiting for it.
void ZegoMediaEngine::ReportRoomServers(const std::string& roomId)
{
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second->tokenValid)
        return; // a lapsed token was reported; the next login or renewal tells the rest
    Room& room = *it->second;
    const bool away = !room.AllServersUp();
    if (away == room.away)
        return;
    room.away = away;
    Notify([roomId, away](IZegoEventHandler& h) {
        h.onRoomStateChanged(roomId,
                             away ? ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTING
                                  : ZEGO_ROOM_STATE_CHANGED_REASON_RECONNECTED,
                             0, "{}");
    });
}

// Later, so that a stream started in place of the one that ended (a new
// publish, a play started again) keeps a server known to be away, and a room
// left in the same call tells nothing more. A server forgotten stops being
// looked for; a stream that names it again starts at once. A connection
// held to it stays with the registry of held connections.
void ZegoMediaEngine::ForgetUnusedServers(const std::string& roomId)
{
    Post([this, roomId] {
        auto it = rooms_.find(roomId);
        if (it == rooms_.end())
            return;
        auto& servers = it->second->servers;
        for (auto s = servers.begin(); s != servers.end();) {
            if (!RoomStreams(roomId, s->first).empty()) {
                ++s;
                continue;
            }
            s = servers.erase(s);
        }
        ReportRoomServers(roomId);
    });
}

void ZegoMediaEngine::ScheduleStreamRetry(QTimer& timer, int& attempts)
{
    timer.start(Backoff(attempts, kRetryDelayMs, kStreamRetryMaxMs));
}

// The room's streams, or those on one of its servers.
std::vector<ZegoMediaEngine::Stream*> ZegoMediaEngine::RoomStreams(const std::string& roomId, const std::string& key)
{
    std::vector<Stream*> list;
    if (publisher_ && publisher_->roomId == roomId)
        list.push_back(publisher_.get());
    for (auto& p : players_)
        if (p.second->roomId == roomId)
            list.push_back(p.second.get());
    if (!key.empty())
        list.erase(std::remove_if(list.begin(), list.end(), [&key](Stream* s) { return s->server != key; }),
                   list.end());
    return list;
}

void ZegoMediaEngine::HoldRoomStreams(const std::string& roomId)
{
    for (Stream* stream : RoomStreams(roomId, std::string()))
        HoldStream(*stream);
}

void ZegoMediaEngine::ResumeRoomStreams(const std::string& roomId, const std::string& key)
{
    std::vector<std::pair<bool, std::string>> waiting; // a failed start ends its player
    for (Stream* stream : RoomStreams(roomId, key))
        if (!stream->pipe && StreamMayRun(*stream))
            waiting.emplace_back(stream->publish, stream->streamId);
    for (const auto& w : waiting)
        if (Stream* stream = FindStream(w.first, w.second))
            ResumeStream(*stream);
}
