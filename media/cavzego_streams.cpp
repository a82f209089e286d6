// Streams of the media bridge: names, CDN addresses, publish and play with
// their queue while a room is not logged in, stops, the active-stream
// table with its failed sets, and the engine's stream reports.

#include "media/cavzego.h"

#include "core/tdatawork.h"
#include "media/cavzego_p.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>

#include <cstdio>

using cavzego::Escaped;
using cavzego::Log;

namespace {

// The longest address the engine's buffer takes (1536 bytes with its end).
constexpr size_t kMaxUrl = 1535;

// Bytes other than letters, digits and - . _ ~ become %XX, so "a&b=c" turns into "a%26b%3Dc" and
// stays one query value.
std::string PercentEncoded(const std::string& text)
{
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// An address without its query, which carries the CDN secret.
std::string WithoutQuery(const std::string& url)
{
    // With no '?' in the address, find returns npos and substr keeps the whole text.
    return Escaped(url.substr(0, url.find('?')));
}

} // namespace

// Room 12, user 34 and mic 1 give "12_34_1". This text is the key of the queues, the stream table
// and the failed sets, so publish, play and stop must all build it here. Three ints with their
// signs and the two underscores take at most 35 characters, so the buffer never cuts the id.
std::string CAVZego::MakeStreamId(int roomid, int userid, int micindex)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%d_%d_%d", roomid, userid, micindex);
    return buf;
}

// Reads back what MakeStreamId wrote: "12_34_1" gives 12, 34, 1, while "12_x" gives 12, 0, 0. Text
// after the third number is ignored. The three pointers are written without a test, so none may be
// null. The stop methods use the result for their log lines only; which stream is stopped depends
// on the full id.
void CAVZego::ParseStreamId(const std::string& streamid, int* roomid, int* userid, int* micindex)
{
    int r = 0, u = 0, m = 0;
    // Fields read before a mismatch keep their value; an empty id reads as 0, 0, 0.
    (void)std::sscanf(streamid.c_str(), "%d_%d_%d", &r, &u, &m);
    *roomid = r;
    *userid = u;
    *micindex = m;
}

// A room that reconnects is logged in and has a stream waiting for its own
// media server: the engine holds a new stream on that server until it is
// back, and starts one on a server that answers at once.
bool CAVZego::MediaReady(int roomid) const
{
    // pushStream and pullStream choose between queue and start by this answer. Once it is true
    // they use api_ without testing engine_ again, so the engine test has to stay part of it.
    return initialised_ && engine_ && RoomLoggedIn(roomid);
}

// Builds push base + stream id + the two auth fields. The checks run from the base address through
// the owner of the secret and its presence to the final length, and each refusal logs its own
// reason. url is written only on success, so a caller's string is unchanged after false.
bool CAVZego::BuildDirectPublishUrl(int roomid, int userid, int micindex, const std::string& streamid,
                                    std::string& url) const
{
    TDataWork* dfg = TDataWork::GetInstance();
    const ZegoTokenBlock block = dfg->GetZegoTokenBlock();
    const CdnPublishAuth auth = dfg->GetCdnPublishAuth();
    const std::string base = block.push_base();
    if (base.empty()) {
        Log()->Log(LogLevel::Error,
                   "[ZEGO_CDN] direct publish rejected roomid:%d userid:%d micindex:%d reason=empty_push_url", roomid,
                   userid, micindex);
        return false;
    }
    // The stored secret belongs to one room, user and mic, so it must match this very publish.
    // Only the low byte of micindex is compared: 257 & 0xff is 1 and matches a secret for mic 1.
    if (auth.roomid() != uint32_t(roomid) || auth.userid() != uint32_t(userid)
        || auth.micindex() != (micindex & 0xff)) {
        Log()->Log(LogLevel::Error,
                   "[ZEGO_CDN] direct publish rejected roomid:%d userid:%d micindex:%d reason=secret_mismatch "
                   "secret_roomid:%u secret_userid:%u secret_index:%u",
                   roomid, userid, micindex, auth.roomid(), auth.userid(), unsigned(auth.micindex()));
        return false;
    }
    const std::string secret = auth.hwSecret();
    const std::string time = auth.hwTime();
    if (secret.empty() || time.empty()) {
        Log()->Log(LogLevel::Error,
                   "[ZEGO_CDN] direct publish rejected roomid:%d userid:%d micindex:%d reason=empty_secret_or_time",
                   roomid, userid, micindex);
        return false;
    }
    // Encoded, so that a secret cannot add query fields; too long is refused,
    // since a cut address would publish with a broken secret.
    const std::string built = base + streamid + "?hwSecret=" + PercentEncoded(secret) + "&hwTime=" + PercentEncoded(time);
    // The length is measured after encoding, which can make one byte into three. 1535 characters
    // pass, 1536 are refused.
    if (built.size() > kMaxUrl) {
        Log()->Log(LogLevel::Error,
                   "[ZEGO_CDN] direct publish rejected roomid:%d userid:%d micindex:%d reason=url_too_long length:%u",
                   roomid, userid, micindex, unsigned(built.size()));
        return false;
    }
    // From here on the address holds the secret, so the log line gets the base and the time but
    // not the finished url.
    url = built;
    Log()->LogInfo("[ZEGO_CDN] direct publish url prepared roomid:%d userid:%d micindex:%d stream:%s push_base:%s "
                   "hwtime:%s",
                   roomid, userid, micindex, Escaped(streamid).c_str(), WithoutQuery(base).c_str(),
                   Escaped(time).c_str());
    return true;
}

// The play address carries no secret: it is the pull base followed directly by the id. No
// separator is added, so the base has to bring its own ending, as the push base does.
bool CAVZego::BuildDirectPlayUrl(const std::string& streamid, std::string& url) const
{
    const std::string base = TDataWork::GetInstance()->GetZegoTokenBlock().pull_base();
    if (base.empty()) {
        Log()->Log(LogLevel::Error, "[ZEGO_CDN] direct play rejected stream:%s reason=empty_pull_url",
                   Escaped(streamid).c_str());
        return false;
    }
    const std::string built = base + streamid;
    if (built.size() > kMaxUrl) {
        Log()->Log(LogLevel::Error, "[ZEGO_CDN] direct play rejected stream:%s reason=url_too_long",
                   Escaped(streamid).c_str());
        return false;
    }
    url = built;
    Log()->LogInfo("[ZEGO_CDN] direct play url prepared stream:%s pull_base:%s", Escaped(streamid).c_str(),
                   WithoutQuery(base).c_str());
    return true;
}

// Returns 0 when the publish was started or queued, -4 without a camera and -5 when the address is
// refused. A caller that must tell a queued publish from a started one asks IsPendingPublish.
int CAVZego::pushStream(int roomid, void* view, void* parent, VideoFrameHandler* handler, int*, int micindex)
{
    const int self = ownUserId_;
    Log()->LogInfo("[VIDEO_TRACE] event=PUSH_REQUEST roomid:%d userid:%d micindex:%d view:%p parent:%p", roomid, self,
                   micindex, view, parent);
    const std::string id = MakeStreamId(roomid, self, micindex);
    // Set before the choice between queue and start, so a waiting publish already counts as the
    // own stream. stopPush clears it again when the ids match.
    ownStreamId_ = id;
    if (!MediaReady(roomid)) {
        {
            std::lock_guard<std::mutex> lock(pendingMediaMutex_);
            // One entry per id: a repeated request while waiting replaces the earlier one, and the
            // latest view, parent and handler win. The lock ends with this block, before the room
            // state is asked for and logged.
            pendingPush_[id] = {roomid, view, parent, handler, micindex};
        }
        const char* state = AuthStateName(GetRoomAuthState(roomid));
        // Logged as null while engine_ is not set, whatever api_ holds.
        void* engine = engine_ ? static_cast<void*>(api_) : nullptr;
        Log()->LogInfo("[VIDEO_TRACE] event=PUSH_QUEUED roomid:%d userid:%d micindex:%d stream:%s auth_state:%s "
                       "initialized:%d engine:%p",
                       roomid, self, micindex, id.c_str(), state, int(initialised_), engine);
        Log()->LogInfo("[ZEGO_AUTH] queue push until authentication succeeds roomid:%d stream:%s state:%s "
                       "initialized:%d engine:%p",
                       roomid, id.c_str(), state, int(initialised_), engine);
        return 0;
    }
    // The list is read anew for each publish, so a camera plugged in or removed since the last one
    // is seen. The chosen index may therefore no longer fit and is checked below.
    videoDevices_ = api_->VideoDevices();
    if (videoDevices_.empty()) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=PUSH_REJECTED roomid:%d userid:%d micindex:%d reason=no_video_device", roomid,
                   self, micindex);
        Log()->Log(LogLevel::Error, "%s no video capture device roomid:%d userid:%d", "CAVZego::pushStream", roomid,
                   self);
        return -4;
    }
    // The address first: a refused publish leaves no entry and no camera on.
    std::string url;
    if (!BuildDirectPublishUrl(roomid, self, micindex, id, url)) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=PUSH_REJECTED roomid:%d userid:%d micindex:%d reason=cdn_auth_data_invalid",
                   roomid, self, micindex);
        if (ownStreamId_ == id)
            ownStreamId_.clear();
        StopLocalPreviewIfUnused();
        return -5;
    }
    // An index outside the list falls back to the first camera: with two cameras, -1 and 2 both
    // give 0. Entry 0 exists because an empty list has already returned -4.
    const size_t camera = cameraIndex >= 0 && cameraIndex < int(videoDevices_.size()) ? size_t(cameraIndex) : 0;
    api_->UseVideoDevice(videoDevices_[camera].deviceID);
    api_->EnableCamera(true);
    api_->SetMirrorMode(ZEGO_VIDEO_MIRROR_MODE_NO_MIRROR);
    // There is no fallback here, unlike the camera: with an index outside the list no input device
    // is selected, and the engine keeps the one it has.
    if (microphoneIndex >= 0 && microphoneIndex < int(audioInputs_.size()))
        api_->UseAudioDevice(ZEGO_AUDIO_DEVICE_TYPE_INPUT, audioInputs_[size_t(microphoneIndex)].deviceID);
    previewView_ = view;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // The record is in the table before the publish starts, so a lookup made during the start
        // already finds it. Publishing the same id again overwrites these fields instead of adding
        // a second entry.
        StreamRecord& entry = streams_[id];
        entry.streamId = id;
        entry.userid = self;
        entry.roomid = roomid;
        entry.view = view;
        entry.parent = parent;
        entry.micindex = micindex;
    }
    StartLocalPreview();
    // The CDN target has to be set before StartPublishing, so that the stream goes to this address
    // from its start.
    api_->EnablePublishDirectToCdn(true, url);
    Log()->LogInfo("[ZEGO_CDN] enable direct publish roomid:%d userid:%d micindex:%d stream:%s", roomid, self,
                   micindex, id.c_str());
    Log()->LogInfo("[VIDEO_TRACE] event=SDK_START_PUBLISH_CALL roomid:%d userid:%d micindex:%d stream:%s", roomid, self,
                   micindex, id.c_str());
    Log()->LogInfo("%s start zego direct cdn publishing stream:%s", "CAVZego::pushStream", id.c_str());
    api_->StartPublishing(id);
    return 0;
}

// Plays another user's stream, or queues it while the room is not ready. Returns 0 for both and -5
// when no play address can be built. streamid is an output: it is filled before any check, so the
// caller knows the id even after a queued or refused play.
int CAVZego::pullStream(int roomid, int userid, void* view, void* parent, VideoFrameHandler* handler, int*,
                        std::string& streamid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=PULL_REQUEST roomid:%d userid:%d micindex:%d view:%p parent:%p", roomid,
                   userid, micindex, view, parent);
    const std::string id = MakeStreamId(roomid, userid, micindex);
    streamid = id;
    if (!MediaReady(roomid)) {
        {
            std::lock_guard<std::mutex> lock(pendingMediaMutex_);
            pendingPull_[id] = {roomid, userid, view, parent, handler, micindex};
        }
        const char* state = AuthStateName(GetRoomAuthState(roomid));
        void* engine = engine_ ? static_cast<void*>(api_) : nullptr;
        Log()->LogInfo("[VIDEO_TRACE] event=PULL_QUEUED roomid:%d userid:%d local_userid:%d micindex:%d stream:%s "
                       "auth_state:%s initialized:%d engine:%p",
                       roomid, userid, ownUserId_, micindex, id.c_str(), state, int(initialised_), engine);
        Log()->LogInfo("[ZEGO_AUTH] queue pull until authentication succeeds roomid:%d stream:%s state:%s "
                       "initialized:%d engine:%p",
                       roomid, id.c_str(), state, int(initialised_), engine);
        return 0;
    }
    // Rendering for this id is switched on before the play starts, so that the first frames
    // already have a way out.
    api_->EnableRemoteRender(true, id);
    std::string url;
    if (!BuildDirectPlayUrl(id, url)) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=PULL_REJECTED roomid:%d userid:%d local_userid:%d micindex:%d "
                   "reason=cdn_pull_url_invalid",
                   roomid, userid, ownUserId_, micindex);
        return -5;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=SDK_START_PLAY_CALL roomid:%d userid:%d micindex:%d stream:%s", roomid, userid,
                   micindex, id.c_str());
    Log()->LogInfo("%s start zego direct cdn playing stream:%s", "CAVZego::pullStream", id.c_str());
    api_->StartPlaying(id, view, url);
    BindRenderView(id, view);
    // The lock is taken only after the engine calls, so the engine is not called while the table
    // is locked.
    std::lock_guard<std::mutex> lock(streamMutex_);
    StreamRecord& entry = streams_[id];
    entry.streamId = id;
    entry.userid = userid;
    entry.roomid = roomid;
    entry.view = view;
    entry.parent = parent;
    entry.micindex = micindex;
    return 0;
}

// Finds the id to stop when the caller's mic may differ from the one the stream was started with.
// The exact id wins, then a stream of the same room and user with that mic, then the only stream
// of that user. If just "12_34_3" is active, a request for room 12, user 34, mic 0 builds
// "12_34_0", finds no match and returns "12_34_3".
std::string CAVZego::ResolveStreamId(int roomid, int userid, int micindex) const
{
    const std::string candidate = MakeStreamId(roomid, userid, micindex);
    std::vector<std::string> found;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto it = streams_.find(candidate);
        if (it != streams_.end() && it->second.roomid == roomid && it->second.userid == userid)
            return candidate;
        for (const auto& entry : streams_) {
            if (entry.second.roomid != roomid || entry.second.userid != userid)
                continue;
            // This compares the mic stored in the record, not the one in the key. A mic of 0 or
            // less is not matched here and relies on the count below.
            if (micindex > 0 && entry.second.micindex == micindex)
                return entry.first;
            found.push_back(entry.first);
        }
    }
    if (found.size() == 1) {
        Log()->LogInfo("[VIDEO_TRACE] event=STREAM_ID_RECOVERED roomid:%d userid:%d requested_micindex:%d "
                       "actual_stream:%s",
                       roomid, userid, micindex, found.front().c_str());
        return found.front();
    }
    // With two or more candidates a guess could stop the wrong stream. The empty id tells the
    // callers to stop nothing.
    if (found.size() > 1) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=STREAM_ID_AMBIGUOUS roomid:%d userid:%d requested_micindex:%d "
                   "candidate_count:%u",
                   roomid, userid, micindex, unsigned(found.size()));
        return std::string();
    }
    // Nothing active for this user: the built id is still returned, so that the stop can remove a
    // request that is waiting in the queue under it.
    return candidate;
}

bool CAVZego::stopPushByMic(int roomid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=STOP_PUSH_REQUEST roomid:%d userid:%d micindex:%d", roomid, ownUserId_,
                   micindex);
    const std::string id = ResolveStreamId(roomid, ownUserId_, micindex);
    if (id.empty()) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=STOP_PUSH_SKIPPED roomid:%d userid:%d micindex:%d reason=ambiguous_stream",
                   roomid, ownUserId_, micindex);
        // True here does not mean that a stream was stopped. The stop methods return true in every
        // case, so their result cannot serve as a check.
        return true;
    }
    return stopPush(id);
}

bool CAVZego::stopPullByMic(int roomid, int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=STOP_PULL_REQUEST roomid:%d userid:%d micindex:%d", roomid, userid, micindex);
    const std::string id = ResolveStreamId(roomid, userid, micindex);
    if (id.empty()) {
        Log()->Log(LogLevel::Error,
                   "[VIDEO_TRACE] event=STOP_PULL_SKIPPED roomid:%d userid:%d micindex:%d reason=ambiguous_stream",
                   roomid, userid, micindex);
        return true;
    }
    return stopPull(id);
}

// Clears every trace of the publish first, then stops the engine only if the table held the id as
// an own stream. A second stop of the same id takes the skipped branch and does no harm. The id is
// taken by value, so it stays valid when the table entry it may have been copied from is erased.
bool CAVZego::stopPush(std::string streamid)
{
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamid, &r, &u, &m);
    const std::string id = Escaped(streamid);
    Log()->LogInfo("[VIDEO_TRACE] event=STOP_PUSH_STREAM_BEGIN roomid:%d userid:%d micindex:%d stream:%s", r, u, m,
                   id.c_str());
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        // Without this a publish stopped while waiting would remain queued for the login.
        pendingPush_.erase(streamid);
    }
    bool own = false;
    bool ownLeft = false;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto it = streams_.find(streamid);
        // Ownership is read from the record, so this must come before the erase.
        own = it != streams_.end() && it->second.userid == ownUserId_;
        if (it != streams_.end())
            streams_.erase(it);
        failedPublish_.erase(streamid);
        refusedPublish_.erase(streamid);
        // Counted after the erase, so it tells whether another own stream remains besides the
        // stopped one.
        for (const auto& entry : streams_)
            ownLeft = ownLeft || entry.second.userid == ownUserId_;
    }
    if (ownStreamId_ == streamid)
        ownStreamId_.clear();
    if (own) {
        if (engine_) {
            Log()->LogInfo("%s pTRTCEngine->stopPublishingStream stream:%s", "CAVZego::stopPush", id.c_str());
            // The reverse of the start: the publish ends first, then the direct CDN target is
            // switched off.
            api_->StopPublishing();
            api_->EnablePublishDirectToCdn(false, std::string());
        }
        // The view is kept while another own stream or the camera test still needs it.
        if (!ownLeft && !cameraTest_)
            previewView_ = nullptr;
        StopLocalPreviewIfUnused();
        Log()->LogInfo("[VIDEO_TRACE] event=STOP_PUSH_STREAM_DONE roomid:%d userid:%d micindex:%d stream:%s", r, u, m,
                       id.c_str());
    } else {
        Log()->LogInfo("[VIDEO_TRACE] event=STOP_PUSH_STREAM_SKIPPED roomid:%d userid:%d micindex:%d stream:%s "
                       "reason=already_stopped_or_not_started",
                       r, u, m, id.c_str());
        // Asked even when no publish was running, since the preview may have lost its last user in
        // another way.
        StopLocalPreviewIfUnused();
    }
    return true;
}

// The counterpart of stopPush for streams of other users: the queue entry, the table record and
// the failure mark go first, then the engine is told. An id that is unknown or only queued causes
// no engine call.
bool CAVZego::stopPull(std::string streamid)
{
    int r = 0, u = 0, m = 0;
    ParseStreamId(streamid, &r, &u, &m);
    const std::string id = Escaped(streamid);
    Log()->LogInfo("[VIDEO_TRACE] event=STOP_PULL_STREAM_BEGIN roomid:%d userid:%d local_userid:%d micindex:%d "
                   "stream:%s",
                   r, u, ownUserId_, m, id.c_str());
    {
        std::lock_guard<std::mutex> lock(pendingMediaMutex_);
        pendingPull_.erase(streamid);
    }
    bool remote = false;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto it = streams_.find(streamid);
        // A record with the own user id is not a played stream, so it does not lead to
        // StopPlaying.
        remote = it != streams_.end() && it->second.userid != ownUserId_;
        if (it != streams_.end())
            streams_.erase(it);
        failedPlay_.erase(streamid);
    }
    if (remote) {
        if (engine_) {
            Log()->LogInfo("%s pTRTCEngine->stopPlayingStream stream:%s", "CAVZego::stopPull", id.c_str());
            api_->EnableRemoteRender(false, streamid);
            api_->StopPlaying(streamid);
            UnbindRenderView(streamid);
        }
        Log()->LogInfo("[VIDEO_TRACE] event=STOP_PULL_STREAM_DONE roomid:%d userid:%d local_userid:%d micindex:%d "
                       "stream:%s",
                       r, u, ownUserId_, m, id.c_str());
    } else {
        Log()->LogInfo("[VIDEO_TRACE] event=STOP_PULL_STREAM_SKIPPED roomid:%d userid:%d local_userid:%d micindex:%d "
                       "stream:%s reason=already_stopped_or_not_started",
                       r, u, ownUserId_, m, id.c_str());
    }
    return true;
}

// Moves a running picture to another view. The own preview is bound under the empty id, remote
// streams under their stream id, so the two cannot collide in renderViews_. The result is 0 in
// every case.
int CAVZego::updatePlayWnd(bool local, std::string streamid, void* view)
{
    Log()->LogInfo("%s refresh play view stream:%s", "CAVZego::updatePlayWnd", Escaped(streamid).c_str());
    if (!engine_)
        return 0; // no engine: nothing renders, nothing to move
    // Only where the frames go, and the size they are scaled to, follow the
    // view: the play or the own preview runs on untouched (restarting it
    // would break picture and sound, or turn a camera left off back on).
    BindRenderView(local ? std::string() : streamid, view);
    return 0;
}

// Ties a stream to the widget whose size its frames should have. A null or unknown view removes
// the earlier binding, so resizes of the old widget no longer count. It walks Qt's widget list and
// renderViews_ has no lock here, so it belongs on the GUI thread.
void CAVZego::BindRenderView(const std::string& streamId, void* view)
{
    // A view is an opaque handle: only one that is a live widget of this
    // program is followed (tests hand made-up ones).
    QWidget* widget = nullptr;
    // The handle is only compared as an address and not dereferenced; the widget pointer used
    // later comes from Qt's own list.
    if (view)
        for (QWidget* w : QApplication::allWidgets())
            if (static_cast<void*>(w) == view) {
                widget = w;
                break;
            }
    if (!widget) {
        renderViews_.erase(streamId);
        return;
    }
    renderViews_[streamId] = widget;
    widget->installEventFilter(this); // once per widget: Qt ignores a second install
    // Sent at once, because a widget that already has its size may not get a resize event for a
    // long time.
    SendRenderSize(streamId, widget);
}

void CAVZego::UnbindRenderView(const std::string& streamId)
{
    // The event filter stays on the widget. With no entry left for the stream, a later resize
    // sends nothing for it.
    renderViews_.erase(streamId);
}

void CAVZego::PictureShown(const std::string& streamId)
{
    // The empty id stands for the own preview, which is not reported.
    if (engine_ && !streamId.empty())
        api_->PictureShown(streamId);
}

void CAVZego::SendRenderSize(const std::string& streamId, const QWidget* view)
{
    if (!engine_)
        return;
    // The size goes out in device pixels: a 640 x 360 widget at a ratio of 1.5 asks for 960 x 540.
    // Logical pixels alone would give a blurred picture on scaled screens.
    const QSize size = view->size() * view->devicePixelRatioF();
    api_->SetRenderSize(streamId, size.width(), size.height());
}

bool CAVZego::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers the resize event after the widget has its new size, so size() is already right.
    // The loop does not stop at the first match, as several streams may be bound to one widget.
    // The event is only watched and passes on to the base class.
    if (event->type() == QEvent::Resize)
        for (const auto& entry : renderViews_)
            if (entry.second == watched)
                SendRenderSize(entry.first, entry.second);
    return QObject::eventFilter(watched, event);
}

// Returns copies made under the lock, so the caller can walk them without holding it. They are a
// snapshot: a stream may be stopped right after.
std::vector<StreamRecord> CAVZego::ActiveStreams() const
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    std::vector<StreamRecord> out;
    for (const auto& entry : streams_)
        out.push_back(entry.second);
    return out;
}

bool CAVZego::IsPendingPublish(const std::string& streamid) const
{
    std::lock_guard<std::mutex> lock(pendingMediaMutex_);
    return pendingPush_.count(streamid) != 0;
}

bool CAVZego::IsPendingPlay(const std::string& streamid) const
{
    std::lock_guard<std::mutex> lock(pendingMediaMutex_);
    return pendingPull_.count(streamid) != 0;
}

// The publish queue is searched first, so its view wins if an id waits in both. Null means either
// not queued or queued with a null view; IsPendingPublish and IsPendingPlay tell these apart.
void* CAVZego::PendingView(const std::string& streamid) const
{
    std::lock_guard<std::mutex> lock(pendingMediaMutex_);
    auto push = pendingPush_.find(streamid);
    if (push != pendingPush_.end())
        return push->second.view;
    auto pull = pendingPull_.find(streamid);
    return pull != pendingPull_.end() ? pull->second.view : nullptr;
}

// The failed sets share streamMutex_ with the stream table, not the queue's mutex. stopPush
// removes the mark, so the answer is false after a stop.
bool CAVZego::IsFailedPublish(const std::string& streamid) const
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    return failedPublish_.count(streamid) != 0;
}

// The play side of the same check; here stopPull removes the mark.
bool CAVZego::IsFailedPlay(const std::string& streamid) const
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    return failedPlay_.count(streamid) != 0;
}
