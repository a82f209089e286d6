// Queued and failed streams of the media bridge: queued requests run when a
// room becomes usable, failures are booked from the engine's state reports
// and restarted on a reconnect or a confirmed token renewal.

#include "media/cavzego.h"

#include "media/cavzego_p.h"

using cavzego::Escaped;
using cavzego::Log;

// Moves the room's queued requests into local lists and then starts them through pushStream and
// pullStream. Login calls it for a room that is already logged in, and onRoomStateChanged calls it
// after SetAuthState has stored the new state, because the check below reads that state. An entry
// leaves the queue before its start is tried, so this method reports a refusal but does not put
// the entry back.
void CAVZego::ProcessPendingMedia(int roomid)
{
    Log()->LogInfo("[VIDEO_TRACE] event=PENDING_MEDIA_PROCESS_BEGIN roomid:%d userid:%d auth_state:%s", roomid,
                   ownUserId_, AuthStateName(GetRoomAuthState(roomid)));
    if (!RoomLoggedIn(roomid)) {
        Log()->LogInfo("[ZEGO_AUTH] skip pending media because authentication is not complete roomid:%d state:%s",
                       roomid, AuthStateName(GetRoomAuthState(roomid)));
        // LogAuthState locks pendingMediaMutex_ itself to count the queues, and std::mutex is not
        // recursive, so this call has to stay outside the locked block below.
        LogAuthState(roomid, "pending media remains queued");
        return;
    }
    std::vector<std::pair<std::string, PendingPush>> pushes;
    std::vector<std::pair<std::string, PendingPull>> pulls;
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        // erase returns the next element, so the iterator advances by hand in the other case only.
        // With entries for rooms 5, 7 and 5 and roomid 5, the first and third move to pushes and
        // the second stays queued.
        for (auto it = pendingPush_.begin(); it != pendingPush_.end();) {
            if (it->second.roomid != roomid) {
                ++it;
                continue;
            }
            pushes.emplace_back(*it);
            it = pendingPush_.erase(it);
        }
        for (auto it = pendingPull_.begin(); it != pendingPull_.end();) {
            if (it->second.roomid != roomid) {
                ++it;
                continue;
            }
            pulls.emplace_back(*it);
            it = pendingPull_.erase(it);
        }
    }
    Log()->LogInfo("[ZEGO_AUTH] authentication completed, process pending media roomid:%d push_count:%u pull_count:%u",
                   roomid, unsigned(pushes.size()), unsigned(pulls.size()));
    Log()->LogInfo("[VIDEO_TRACE] event=PENDING_MEDIA_PROCESS_READY roomid:%d userid:%d push_count:%u pull_count:%u",
                   roomid, ownUserId_, unsigned(pushes.size()), unsigned(pulls.size()));
    // The starts work on the local copies with the mutex released, so code reached from
    // pushStream, pullStream or a connected slot can lock the queues again without deadlock.
    for (const auto& push : pushes) {
        const PendingPush& p = push.second;
        const int result = pushStream(p.roomid, p.view, p.parent, p.handler, nullptr, p.micindex);
        // The caller was told "queued"; a refusal now must still reach the room.
        if (result != 0)
            emit NotifyZegoPublishResult(push.first, false, result);
    }
    for (const auto& pull : pulls) {
        const PendingPull& p = pull.second;
        std::string id;
        const int result = pullStream(p.roomid, p.userid, p.view, p.parent, p.handler, nullptr, id, p.micindex);
        // The result is reported under the queue's key, the same stream id that ForgetStream
        // erases by; id is not read after the call.
        if (result != 0)
            emit NotifyZegoPlayResult(pull.first, false, result);
    }
}

// Empties both queues for one room without emitting any result, so a caller that was told "queued"
// hears nothing more from here. LogOut and the engine's logged-out report use it. Streams already
// in streams_ are untouched; LogOut removes those itself.
void CAVZego::DropPendingMedia(int roomid)
{
    std::lock_guard<std::mutex> lock(pendingMediaMutex_);
    for (auto it = pendingPush_.begin(); it != pendingPush_.end();)
        it = it->second.roomid == roomid ? pendingPush_.erase(it) : std::next(it);
    for (auto it = pendingPull_.begin(); it != pendingPull_.end();)
        it = it->second.roomid == roomid ? pendingPull_.erase(it) : std::next(it);
}

// A restart goes the way of the first start: direct CDN publishing and the
// player configuration with fresh addresses, since the engine finds nothing
// without them.
void CAVZego::RecoverFailedMediaStreams(int roomid)
{
    if (!engine_ || !RoomLoggedIn(roomid))
        return;
    // Records are copied under the lock and restarted after it is released, so no engine call or
    // address building happens while streamMutex_ is held.
    std::vector<StreamRecord> own, remote;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        for (const auto& entry : streams_) {
            if (entry.second.roomid != roomid)
                continue;
            // The user id decides which failure set counts: failedPublish_ for the own stream,
            // failedPlay_ for those of others. A stream in neither set is left running as it is.
            if (entry.second.userid == ownUserId_ && failedPublish_.count(entry.first))
                own.push_back(entry.second);
            else if (entry.second.userid != ownUserId_ && failedPlay_.count(entry.first))
                remote.push_back(entry.second);
        }
    }
    for (const StreamRecord& entry : own) {
        std::string url;
        if (!BuildDirectPublishUrl(entry.roomid, entry.userid, entry.micindex, entry.streamId, url)) {
            Log()->Log(LogLevel::Error, "%s restart publishing refused stream:%s", "CAVZego::RecoverFailedMediaStreams",
                       Escaped(entry.streamId).c_str());
            // The stream keeps its mark in failedPublish_, so a later recovery tries it again. One
            // missing address does not hold up the remaining streams.
            continue;
        }
        api_->EnableCamera(true);
        StartLocalPreview();
        // StartPublishing takes only the stream id, so the CDN address has to be set before it.
        // The failure mark is not cleared here; onPublisherStateUpdate does that once the engine
        // reports publishing.
        api_->EnablePublishDirectToCdn(true, url);
        api_->StartPublishing(entry.streamId);
        Log()->LogInfo("%s restart publishing stream:%s", "CAVZego::RecoverFailedMediaStreams",
                       Escaped(entry.streamId).c_str());
    }
    for (const StreamRecord& entry : remote) {
        if (RestartPlay(entry))
            Log()->LogInfo("%s restart playing stream:%s", "CAVZego::RecoverFailedMediaStreams",
                           Escaped(entry.streamId).c_str());
    }
}

// Returns false, with the engine untouched, when no play address can be built. True means only
// that the start was requested: success or failure arrives later in onPlayerStateUpdate, and until
// then the stream stays in failedPlay_.
bool CAVZego::RestartPlay(const StreamRecord& entry)
{
    std::string url;
    if (!BuildDirectPlayUrl(entry.streamId, url))
        return false;
    api_->EnableRemoteRender(true, entry.streamId);
    api_->StartPlaying(entry.streamId, entry.view, url);
    BindRenderView(entry.streamId, entry.view);
    return true;
}

// A played stream ends when its room says so: its publisher left the
// microphone or the room (stopPull). A deletion the media side reports
// changes nothing of it: the engine keeps looking for a publisher that is
// away, however long.
bool CAVZego::KeepPlayedStream(const std::string& streamid)
{
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto it = streams_.find(streamid);
        // False sends the stream on to ForgetStream in onRoomStreamUpdate. That happens to an own
        // stream and to one with no record, for which there is nothing to keep.
        if (it == streams_.end() || it->second.userid == ownUserId_)
            return false;
    }
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamid, &r, &u, &m);
    Log()->LogInfo("[VIDEO_TRACE] event=ROOM_STREAM_DELETE_KEPT roomid:%d userid:%d local_userid:%d micindex:%d "
                   "stream:%s",
                   r, u, ownUserId_, m, Escaped(streamid).c_str());
    return true;
}

// Books the engine's publishing reports. Publishing clears both marks, an error while still
// requesting goes to PublishRefused, and an error with no publishing marks the stream as failed
// for RecoverFailedMediaStreams. Any other report, such as a stop with error 0, is only logged.
void CAVZego::onPublisherStateUpdate(const std::string& streamID, ZegoPublisherState state, int errorCode,
                                     const std::string& extendedData)
{
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamID, &r, &u, &m);
    const std::string id = Escaped(streamID);
    const std::string data = Escaped(extendedData);
    Log()->Log(LogLevel::Error,
               "[VIDEO_TRACE] event=PUBLISH_STATE roomid:%d userid:%d micindex:%d stream:%s state:%d error:%d data:%s",
               r, u, m, id.c_str(), int(state), errorCode, data.c_str());
    if (state == ZEGO_PUBLISHER_STATE_PUBLISHING) {
        {
            // The lock ends before the signal is emitted: a directly connected slot runs inside
            // emit, and one that came back to streamMutex_ would deadlock.
            std::lock_guard<std::mutex> lock(streamMutex_);
            failedPublish_.erase(streamID);
            refusedPublish_.erase(streamID);
        }
        Log()->LogInfo("[VIDEO_TRACE] event=PUBLISH_SUCCESS roomid:%d userid:%d micindex:%d stream:%s", r, u, m,
                       id.c_str());
        Log()->LogInfo("%s zego publish authenticated stream:%s", "CAVZego::onPublisherStateUpdate", id.c_str());
        emit NotifyZegoPublishResult(streamID, true, 0);
    } else if (state == ZEGO_PUBLISHER_STATE_PUBLISH_REQUESTING && errorCode != 0) {
        PublishRefused(streamID);
    } else if (state == ZEGO_PUBLISHER_STATE_NO_PUBLISH && errorCode != 0) {
        {
            std::lock_guard<std::mutex> lock(streamMutex_);
            // Reports can arrive after a stream was forgotten or its room left. Without this check
            // such a late one would leave a mark that belongs to no record.
            if (streams_.count(streamID))
                failedPublish_.insert(streamID);
            // The run of refusals ends with the failure, so the next refusal after a restart
            // counts as the first again.
            refusedPublish_.erase(streamID);
        }
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=PUBLISH_FAILED roomid:%d userid:%d micindex:%d stream:%s error:%d data:%s", r,
                   u, m, id.c_str(), errorCode, data.c_str());
        Log()->Log(LogLevel::Error, "%s zego publish failed stream:%s errorCode:%d extendedData:%s",
                   "CAVZego::onPublisherStateUpdate", id.c_str(), errorCode, data.c_str());
        emit NotifyZegoPublishResult(streamID, false, errorCode);
    }
}

// Answers a refusal while the engine is still requesting: the address is replaced without another
// StartPublishing, and the stream is not marked as failed. Every refusal of an own, recorded
// stream rebuilds the address, but only the first in a run renews the token and emits the signal.
void CAVZego::PublishRefused(const std::string& streamID)
{
    StreamRecord entry;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto it = streams_.find(streamID);
        if (it == streams_.end() || it->second.userid != ownUserId_)
            return;
        entry = it->second;
        // insert reports whether the id was new. Three refusals in a row give first as true,
        // false, false; once publishing succeeds the id is erased, and the next refusal gives true
        // again.
        first = refusedPublish_.insert(streamID).second;
    }
    const std::string id = Escaped(streamID);
    Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=PUBLISH_REFUSED roomid:%d userid:%d micindex:%d stream:%s first:%d",
               entry.roomid, entry.userid, entry.micindex, id.c_str(), int(first));
    std::string url;
    // If no address can be built, the engine keeps the one it has and the token renewal below
    // still goes ahead.
    if (engine_ && BuildDirectPublishUrl(entry.roomid, entry.userid, entry.micindex, streamID, url))
        api_->EnablePublishDirectToCdn(true, url);
    if (!first)
        return;
    // The token may have lapsed on the server's side: a fresh one is asked
    // for, and the next address is built with what comes.
    TriggerTokenRenew(entry.roomid, 0);
    emit NotifyZegoPublishRefused(streamID);
}

// Counterpart of onPublisherStateUpdate for played streams, with no branch for refusals: an error
// reported while play is still being requested is logged and nothing more. Only the no-play state
// with an error books a failure.
void CAVZego::onPlayerStateUpdate(const std::string& streamID, ZegoPlayerState state, int errorCode,
                                  const std::string& extendedData)
{
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamID, &r, &u, &m);
    const std::string id = Escaped(streamID);
    const std::string data = Escaped(extendedData);
    Log()->LogInfo("[VIDEO_TRACE] event=PLAY_STATE roomid:%d userid:%d local_userid:%d micindex:%d stream:%s state:%d "
                   "error:%d data:%s",
                   r, u, ownUserId_, m, id.c_str(), int(state), errorCode, data.c_str());
    if (state == ZEGO_PLAYER_STATE_PLAYING) {
        {
            std::lock_guard<std::mutex> lock(streamMutex_);
            failedPlay_.erase(streamID);
        }
        Log()->LogInfo("[VIDEO_TRACE] event=PLAY_SUCCESS roomid:%d userid:%d local_userid:%d micindex:%d stream:%s", r,
                       u, ownUserId_, m, id.c_str());
        Log()->LogInfo("[ZEGO_PULL] play success stream:%s", id.c_str());
        emit NotifyZegoPlayResult(streamID, true, 0);
    } else if (state == ZEGO_PLAYER_STATE_NO_PLAY && errorCode != 0) {
        {
            std::lock_guard<std::mutex> lock(streamMutex_);
            // As with publishing, only a stream that still has a record may be marked, so a late
            // report cannot revive one already forgotten.
            if (streams_.count(streamID))
                failedPlay_.insert(streamID);
        }
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=PLAY_FAILED roomid:%d userid:%d local_userid:%d micindex:%d stream:%s error:%d "
                   "data:%s",
                   r, u, ownUserId_, m, id.c_str(), errorCode, data.c_str());
        Log()->Log(LogLevel::Error, "[ZEGO_PULL] play failed stream:%s errorCode:%d data:%s", id.c_str(), errorCode,
                   data.c_str());
        emit NotifyZegoPlayResult(streamID, false, errorCode);
    }
}

// Removes every local trace of a stream: queued requests, record and failure marks. It makes no
// engine call, so stopping a stream is not its job. The two mutexes are taken one after the other,
// never nested, which leaves no lock order to keep. An id that is absent from a container is
// simply skipped by erase.
void CAVZego::ForgetStream(const std::string& streamid)
{
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        pendingPush_.erase(streamid);
        pendingPull_.erase(streamid);
    }
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        streams_.erase(streamid);
        failedPublish_.erase(streamid);
        refusedPublish_.erase(streamid);
        failedPlay_.erase(streamid);
    }
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamid, &r, &u, &m);
    // ownStreamId_ is cleared only when it names this very stream. A late deletion of an earlier
    // own stream must not wipe the id of the one that replaced it.
    if (u == ownUserId_ && streamid == ownStreamId_)
        ownStreamId_.clear();
    Log()->LogInfo("[VIDEO_TRACE] event=ROOM_STREAM_DELETE_LOCAL_CLEANUP roomid:%d userid:%d local_userid:%d "
                   "micindex:%d stream:%s",
                   r, u, ownUserId_, m, Escaped(streamid).c_str());
}

// Acts on deletions alone; added streams are logged but not played from here. Each deleted stream
// is either kept by KeepPlayedStream or cleaned up by ForgetStream.
void CAVZego::onRoomStreamUpdate(const std::string& roomID, ZegoUpdateType updateType,
                                 const std::vector<ZegoStream>& streamList, const std::string& extendedData)
{
    Log()->LogInfo("[VIDEO_TRACE] event=ROOM_STREAM_UPDATE roomid:%d userid:%d update_type:%d stream_count:%u data:%s",
                   ReadRoomId(roomID), ownUserId_, int(updateType), unsigned(streamList.size()),
                   Escaped(extendedData).c_str());
    for (const ZegoStream& stream : streamList) {
        int r = 0, u = 0, m = 0;
        ParseStreamId(stream.streamID, &r, &u, &m);
        Log()->LogInfo("[VIDEO_TRACE] event=ROOM_STREAM_ITEM roomid:%d userid:%d local_userid:%d micindex:%d "
                       "stream:%s update_type:%d",
                       r, u, ownUserId_, m, Escaped(stream.streamID).c_str(), int(updateType));
    }
    if (updateType != ZEGO_UPDATE_TYPE_DELETE)
        return;
    bool own = false;
    for (const ZegoStream& stream : streamList) {
        int r = 0, u = 0, m = 0;
        ParseStreamId(stream.streamID, &r, &u, &m);
        if (KeepPlayedStream(stream.streamID))
            continue;
        // An earlier true survives later items. For a list of the own stream, a recorded remote
        // one and an unrecorded remote one, the first sets own, the second is kept, and the third
        // is forgotten while own stays true.
        own = own || u == ownUserId_;
        ForgetStream(stream.streamID);
    }
    // Runs once after the loop, when the forgotten streams have already left streams_, and only if
    // an own stream was among them.
    if (own)
        StopLocalPreviewIfUnused();
}
