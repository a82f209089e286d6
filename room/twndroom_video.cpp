// The room's video bridges: microphones become public panel slots and private
// video windows, each with its stream published or played through the media
// bridge; the microphone lines and buttons around them; a failed publish
// takes the user off the microphone.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "media/twndvideo.h"
#include "room/micindex.h"
#include "roomfeatures/tuimember.h"
#include "ui/uiselectbutton.h"

#include <QPushButton>

namespace {

// Connects microphone indexes to video tiles and streams. The Open methods check the request, have
// a bridge function take a tile and start its stream, and then update the member record, member
// panel and chat. Closing runs the other way: the shown microphone is resolved, the stream
// stopped, the tile released. Public and link microphones share the panels in publicVideos, slot 0
// for the public user and slot 1 for the partner, while private ones get windows kept in
// privateVideos. Members in quietReopens go through the same paths without chat lines.
CLogger* Log()
{
    return CLogger::GetInstance();
}

int Self()
{
    return TDataWork::GetInstance()->GetUserId();
}

// Stores a member's microphone state; a user without a record is not added.
void StoreMicState(int userid, int micindex)
{
    TDataWork::GetInstance()->ModifyMember(userid, [micindex](tagMemberInfo& m) { m.mic = micindex; });
}

// Template 9: "you" or "nickname(alias)" and a microphone text.
QString MicLine(int userid, const char* key)
{
    QString who;
    if (userid == Self()) {
        who = HtmlEscape(GetText(QStringLiteral("ni")));
    } else {
        tagMemberInfo member;
        TDataWork::GetInstance()->GetMemberInfoById(userid, member);
        who = MemberLabel(QString::fromStdString(member.nickname), QString::fromStdString(member.alias));
    }
    return FillTemplate(9, {who, HtmlEscape(GetText(QLatin1String(key)))});
}

// Publishes the own video or plays another user's into a tile: 0 and the
// stream id ("" for the own), else the media bridge's refusal.
int StartTileStream(int roomid, int userid, int micindex, TWndVideo* tile, std::string* streamId)
{
    CAVZego* media = CAVZego::GetInstance();
    // The own publish leaves this empty. CloseVideoBridge reads an empty id as the sign to stop by
    // room and microphone index rather than by stream.
    streamId->clear();
    if (userid == Self())
        return media->pushStream(roomid, tile->RenderWinId(), nullptr, nullptr, nullptr, micindex);
    return media->pullStream(roomid, userid, tile->RenderWinId(), nullptr, nullptr, nullptr, *streamId, micindex);
}

// Shows a user in slot 0 of the panel at micindex - 1, so microphone 1 uses panel 0. Returns false
// after a failed check or a refused stream. The member record is not touched here; OpenPublicVideo
// stores the microphone once this succeeds.
bool PublicVideoBridge(int roomid, int userid, int micindex, const QList<TPublicVideo*>& panels)
{
    Log()->LogInfo("[VIDEO_TRACE] event=PUBLIC_VIDEO_BRIDGE_BEGIN roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    if (!mic::IsPublic(micindex)) {
        Log()->Log(LogLevel::Error, "public mic index error");
        return false;
    }
    // There can be fewer panels than microphones: with one panel, index 2 is turned away because 2
    // - 1 >= 1. QList::at needs a valid index, so this has to precede it.
    if (micindex - 1 >= panels.size()) {
        Log()->Log(LogLevel::Error, "public mic video index out of range");
        return false;
    }
    TPublicVideo* panel = panels.at(micindex - 1);
    if (!panel || !panel->Tile(0)) {
        Log()->Log(LogLevel::Error, "public mic video widget is null");
        return false;
    }
    // The slot is taken before the stream starts, so a refusal below has to give it back or the
    // panel would keep showing a user without video.
    panel->OpenSlot(userid, 0);
    std::string streamId;
    if (StartTileStream(roomid, userid, micindex, panel->Tile(0), &streamId) != 0) {
        panel->CloseSlot(0);
        return false;
    }
    panel->SetSlotStreamId(streamId, 0);
    Log()->LogInfo("[VIDEO_TRACE] event=PUBLIC_VIDEO_BRIDGE_ACCEPTED roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    return true;
}

// Shows a link partner in slot 1 of the panel at micindex - 4. Microphone 4 therefore lands on
// panel 0, beside public microphone 1; CloseVideoBridge relies on the same offset of three.
// Returns 0 on success, 1 to 3 for a bad index, missing panel or missing tile, and 4 or 5 when the
// own or another user's stream is refused.
int LinkVideoBridge(int roomid, int userid, int micindex, const QList<TPublicVideo*>& panels)
{
    Log()->LogInfo("[VIDEO_TRACE] event=LINK_VIDEO_BRIDGE_BEGIN roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    if (!mic::IsLink(micindex)) {
        Log()->Log(LogLevel::Error, "link mic index error");
        return 1;
    }
    if (micindex - 4 >= panels.size()) {
        Log()->Log(LogLevel::Error, "link mic video index out of range");
        return 2;
    }
    TPublicVideo* panel = panels.at(micindex - 4);
    if (!panel || !panel->Tile(1)) {
        Log()->Log(LogLevel::Error, "link mic video widget is null");
        return 3;
    }
    panel->OpenSlot(userid, 1);
    std::string streamId;
    if (StartTileStream(roomid, userid, micindex, panel->Tile(1), &streamId) != 0) {
        panel->CloseSlot(1);
        return userid == Self() ? 4 : 5;
    }
    panel->SetSlotStreamId(streamId, 1);
    panel->Tile(1)->show();
    StoreMicState(userid, micindex);
    Log()->LogInfo("[VIDEO_TRACE] event=LINK_VIDEO_BRIDGE_ACCEPTED roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    return 0;
}

} // namespace

// Creates a window for the user and starts its stream. The window joins privateVideos only after
// the stream is accepted, so FindPrivateVideo does not find a half-opened one. Returns null on
// refusal. The caller still has to set the room callbacks and the position.
TPrivateVideo* TWndRoom::PrivateVideoBridge(int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=PRIVATE_VIDEO_BRIDGE_BEGIN roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    auto* video = new TPrivateVideo(window());
    video->SetUserId(userid);
    std::string streamId;
    if (StartTileStream(roomid, userid, micindex, video->Tile(), &streamId) != 0) {
        video->CloseVideo();
        // Deletion waits for the event loop, so events still pending for the window do not meet a
        // destroyed object.
        video->deleteLater();
        return nullptr;
    }
    video->SetStreamId(streamId);
    privateVideos.append(video);
    video->show();
    Log()->LogInfo("[VIDEO_TRACE] event=PRIVATE_VIDEO_BRIDGE_ACCEPTED roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    return video;
}

// Returns the user's window or null. The list holds QPointers, which turn null when a window is
// destroyed elsewhere, so each entry is tested before use.
TPrivateVideo* TWndRoom::FindPrivateVideo(int userid) const
{
    for (const QPointer<TPrivateVideo>& video : privateVideos)
        if (video && video->UserId() == userid)
            return video;
    return nullptr;
}

// Stops a user's stream and then releases the tile or window that showed it. The index picks the
// branch: public gives slot 0, link gives slot 1, and whatever matches neither is looked up as a
// private window by user. Returns false when the media bridge cannot stop the stream, and the tile
// or window then stays as it was.
bool TWndRoom::CloseVideoBridge(int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=VIDEO_BRIDGE_CLOSE_BEGIN roomid:%d userid:%d self_userid:%d micindex:%d",
                   roomid, userid, Self(), micindex);
    TPublicVideo* panel = nullptr;
    int slot = -1;
    TPrivateVideo* video = nullptr;
    std::string streamId;
    if (mic::IsPublic(micindex) && micindex - 1 < publicVideos.size()) {
        panel = publicVideos.at(micindex - 1);
        slot = 0;
        // Read before anything is closed, since the stop call below needs the id. For a partner
        // beside microphone 2, the recursive call gets index 5, and 5 - 4 leads back to this same
        // panel, 2 - 1. A link index does not recurse further.
        streamId = panel->SlotStreamId(0);
        // The partner goes first: it stands beside this microphone only.
        if (const int partner = panel->GetLinkUserId())
            CloseVideoBridge(partner, micindex + 3);
    } else if (mic::IsLink(micindex) && micindex - 4 < publicVideos.size()) {
        panel = publicVideos.at(micindex - 4);
        slot = 1;
        streamId = panel->SlotStreamId(1);
    } else {
        video = FindPrivateVideo(userid);
        if (video)
            streamId = video->StreamId();
    }
    Log()->LogInfo("[VIDEO_TRACE] event=VIDEO_BRIDGE_CLOSE_RESOLVED roomid:%d userid:%d requested_micindex:%d stream:%s",
                   roomid, userid, micindex, streamId.c_str());
    // Own streams are published and others' are played, so the two need different stop calls.
    // Without a stream id, the room and microphone index, plus the user for a played stream,
    // identify what to stop.
    CAVZego* media = CAVZego::GetInstance();
    bool stopped;
    if (userid == Self())
        stopped = streamId.empty() ? media->stopPushByMic(roomid, micindex) : media->stopPush(streamId);
    else
        stopped = streamId.empty() ? media->stopPullByMic(roomid, userid, micindex) : media->stopPull(streamId);
    if (!stopped) {
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=VIDEO_BRIDGE_CLOSE_FAILED roomid:%d userid:%d micindex:%d stream:%s",
                   roomid, userid, micindex, streamId.c_str());
        return false;
    }
    // The panel drops its signal connections itself once no slot needs them.
    if (panel && panel->SlotUserId(slot) == userid) {
        panel->CloseSlot(slot);
    } else if (video) {
        // Taken off the list before it is closed, so a lookup made while the window closes no
        // longer finds it.
        privateVideos.removeAll(video);
        video->CloseVideo();
    }
    Log()->LogInfo("[VIDEO_TRACE] event=VIDEO_BRIDGE_CLOSE_DONE roomid:%d userid:%d self_userid:%d micindex:%d stream:%s "
                   "result:1",
                   roomid, userid, Self(), micindex, streamId.c_str());
    return true;
}

// Shared by the public, link and private open paths, which call it once the own stream has been
// accepted. The same button serves both directions, so its text now offers leaving the microphone.
void TWndRoom::ShowOwnMicOn()
{
    if (auto* button = qobject_cast<QPushButton*>(form.FindWidget(QStringLiteral("btndownmic"))))
        button->setText(GetText(QStringLiteral("down_mic")));
    // The user starts on the microphone muted; the microphone button follows.
    // A video opened again after a rejoin keeps what the user set.
    if (!quietReopens.contains(Self()))
        CAVZego::GetInstance()->SetMicrophoneMuted(true);
}

// Resets the own microphone display without stopping a stream or closing a tile. UpdateMicState
// with 0 refreshes the member's item but does not take the user off the panel's microphone list,
// hence the separate RemoveMicUser call.
void TWndRoom::ShowOwnMicOff()
{
    UpdateMicState(Self(), 0);
    if (memberPanel)
        memberPanel->RemoveMicUser(Self());
    if (auto* button = qobject_cast<QPushButton*>(form.FindWidget(QStringLiteral("btndownmic"))))
        button->setText(GetText(QStringLiteral("up_mic")));
}

// Opens a public microphone's video and, after it is accepted, records the microphone and
// announces it. A failure posts a chat line and leaves the member record unchanged.
void TWndRoom::OpenPublicVideo(int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PUBLIC_VIDEO_BEGIN roomid:%d userid:%d micindex:%d", roomid, userid,
                   micindex);
    if (ShownMicOf(userid) == micindex && StreamKnown(userid, micindex)) {
        // Opened already from the connection's list, which can run ahead of
        // the microphone messages the room has handled: the message that
        // follows starts nothing again.
        Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PUBLIC_VIDEO_SHOWN roomid:%d userid:%d micindex:%d", roomid, userid,
                       micindex);
        return;
    }
    if (!PublicVideoBridge(roomid, userid, micindex, publicVideos)) {
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=OPEN_PUBLIC_VIDEO_FAILED roomid:%d userid:%d micindex:%d",
                   roomid, userid, micindex);
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("videotokenfail")));
        return;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PUBLIC_VIDEO_ACCEPTED roomid:%d userid:%d micindex:%d", roomid, userid,
                   micindex);
    if (userid == Self())
        ShowOwnMicOn();
    const QString line = MicLine(userid, "you_up_mic");
    StoreMicState(userid, micindex);
    if (memberPanel)
        memberPanel->RefreshItem(userid);
    // A reopened video is no news to the room, so members in quietReopens get no line about going
    // on the microphone.
    if (!quietReopens.contains(userid))
        AppendMsg(ChatPane::Private, line);
}

// Opens a link partner's video. Unlike the public path it posts no chat line, neither on success
// nor on failure; the result code goes to the log.
void TWndRoom::OpenLinkVideo(int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_LINK_VIDEO_BEGIN roomid:%d userid:%d micindex:%d", roomid, userid,
                   micindex);
    const int result = LinkVideoBridge(roomid, userid, micindex, publicVideos);
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_LINK_VIDEO_RESULT roomid:%d userid:%d micindex:%d result:%d", roomid,
                   userid, micindex, result);
    if (result != 0) {
        Log()->LogInfo("linke video failed.");
        return;
    }
    if (userid == Self())
        ShowOwnMicOn();
    StoreMicState(userid, micindex);
}

// Opens a private window for the own user or another member. Another member must be listed on a
// private kind of microphone, and CheckRight(6) must pass; the own video skips both checks. All
// checks come before the bridge, so a rejected call creates no window and starts no stream.
void TWndRoom::OpenPrivateVideo(int userid, int micType)
{
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_BEGIN roomid:%d userid:%d micindex:%d", roomid, userid,
                   micType);
    if (exited || roomOver) {
        // A choice that comes back from a menu or box after the room closed.
        Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_SKIPPED roomid:%d userid:%d micindex:%d "
                       "reason=room_closed",
                       roomid, userid, micType);
        return;
    }
    const bool own = userid == Self();
    if (!own) {
        if (!mic::IsPrivateKind(MemberMic(userid))) {
            Log()->Log(LogLevel::Error,
                       "[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_REJECTED roomid:%d userid:%d micindex:%d "
                       "reason=member_mic_state",
                       roomid, userid, micType);
            return;
        }
        if (!CheckRight(6))
            return;
    }
    // One window per user is a rule the rest depends on: FindPrivateVideo returns the first match,
    // so a second window for the same user would be out of reach for closing.
    if (FindPrivateVideo(userid)) {
        Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_SKIPPED roomid:%d userid:%d micindex:%d "
                       "reason=already_open",
                       roomid, userid, micType);
        return;
    }
    TPrivateVideo* video = PrivateVideoBridge(userid, micType);
    if (!video) {
        Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_FAILED roomid:%d userid:%d micindex:%d",
                   roomid, userid, micType);
        return;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=OPEN_PRIVATE_VIDEO_ACCEPTED roomid:%d userid:%d micindex:%d", roomid, userid,
                   micType);
    // Closing the own window goes through RequestVideoClose. Closing another member's window is a
    // local matter: the id is remembered in userClosedWindows and the stream is stopped here. The
    // callbacks hold this room's pointer, so they must not run after the room is destroyed.
    TPrivateVideo::RoomCalls calls;
    calls.closeOwnVideo = [this] { RequestVideoClose(); };
    calls.closeUserVideo = [this](int id) {
        userClosedWindows.insert(id);
        ClosePrivateVideo(id);
    };
    calls.chatTarget = [this](int id) { SetChatTarget(id, TDataWork::GetInstance()->GetMemberNickname(id), true); };
    video->SetRoom(this, calls);
    PlacePrivateVideo(video);
    // Opening the window again cancels the note that the user had closed it.
    userClosedWindows.remove(userid);
    if (memberPanel)
        memberPanel->RefreshItem(userid);
    video->show();
    if (own) {
        if (!quietReopens.contains(userid))
            AppendMsg(ChatPane::Private, MicLine(userid, "you_up_mic"));
        ShowOwnMicOn();
    }
}

// Windows tile in rows of four to the right of the first public panel.
void TWndRoom::PlacePrivateVideo(TPrivateVideo* video)
{
    QList<int> used;
    for (const QPointer<TPrivateVideo>& other : privateVideos)
        if (other && other != video)
            used.append(other->placementSlot);
    // Takes the lowest free position, so a gap left by a closed window is filled first: with 0, 1
    // and 3 in use, the new window gets 2.
    int slot = 0;
    while (used.contains(slot))
        ++slot;
    // Stored before the early return below, so the position counts as used even when there is no
    // panel to place the window beside.
    video->placementSlot = slot;
    if (publicVideos.isEmpty() || !publicVideos.first())
        return;
    TPublicVideo* first = publicVideos.first();
    const QPoint origin = first->mapToGlobal(QPoint(first->width() + 1, 0));
    // Slot 5 gives column 5 % 4 = 1 and row 5 / 4 = 1: the second window of the second row. The
    // steps use the new window's own size.
    video->move(origin + QPoint((slot % 4) * video->width(), (slot / 4) * video->height()));
}

// Closes a member's video when the microphone named by the caller may be out of date. It settles
// which microphone is meant and leaves the closing and the display to CloseShownVideo.
void TWndRoom::CloseVideo(int userid, int micindex)
{
    Log()->LogInfo("[VIDEO_TRACE] event=CLOSE_VIDEO_BEGIN roomid:%d userid:%d micindex:%d", roomid, userid, micindex);
    // The video to close is where the room shows the member; else where the
    // connection's list holds it; else the index given (a leave's message
    // names the microphone left, which the list already let go).
    int actual = ShownMicOf(userid);
    if (actual == 0)
        actual = MemberMic(userid);
    // For example, a leave naming microphone 2 with nothing shown and the list already at 0 still
    // closes index 2.
    if (actual == 0)
        actual = micindex;
    Log()->LogInfo("[VIDEO_TRACE] event=CLOSE_VIDEO_RESOLVED roomid:%d userid:%d requested_micindex:%d "
                   "actual_micindex:%d",
                   roomid, userid, micindex, actual);
    Log()->LogInfo("close user video mic index:%d", actual);
    const bool closed = CloseShownVideo(userid, actual);
    Log()->LogInfo("[VIDEO_TRACE] event=CLOSE_VIDEO_DONE roomid:%d userid:%d micindex:%d result:%d", roomid, userid,
                   micindex, int(closed));
}

// Closes the video on an already resolved microphone and updates what the room shows. The member
// record, the chat line and the own button change only when the bridge reports the stream stopped.
// Returns that result.
bool TWndRoom::CloseShownVideo(int userid, int actual)
{
    const bool closed = CloseVideoBridge(userid, actual);
    if (closed) {
        const bool own = userid == Self();
        const QString line = MicLine(userid, "you_down_mic");
        StoreMicState(userid, 0);
        if (memberPanel)
            memberPanel->RefreshItem(userid);
        if (!quietReopens.contains(userid))
            AppendMsg(ChatPane::Private, line);
        if (own)
            if (auto* button = qobject_cast<QPushButton*>(form.FindWidget(QStringLiteral("btndownmic"))))
                button->setText(GetText(QStringLiteral("up_mic")));
    }
    // Outside the success branch: the member leaves the panel's microphone list even if the stream
    // could not be stopped.
    if (memberPanel)
        memberPanel->RemoveMicUser(userid);
    return closed;
}

// Closes the window and its stream but leaves the member's stored microphone alone and posts no
// line, because closing a window here does not mean that the member left the microphone.
void TWndRoom::ClosePrivateVideo(int userid)
{
    Log()->LogInfo("[VIDEO_TRACE] event=CLOSE_PRIVATE_VIDEO_BEGIN roomid:%d userid:%d", roomid, userid);
    // The member's window, whatever microphone it was opened on.
    const int listed = MemberMic(userid);
    // The index must be a private kind, or CloseVideoBridge would pick a panel instead of the
    // window. A member now listed on microphone 1 would lead to panel 0, so kPrivate is passed in
    // that case.
    const int micindex = mic::IsPrivateKind(listed) ? listed : mic::kPrivate;
    const bool result = CloseVideoBridge(userid, micindex);
    Log()->LogInfo("[VIDEO_TRACE] event=CLOSE_PRIVATE_VIDEO_DONE roomid:%d userid:%d micindex:%d result:%d", roomid,
                   userid, micindex, int(result));
}

// Brings the videos in line with the connection's member list, for members who were on a
// microphone before the room could show them. Needs a connection worker and a room that is not
// over.
void TWndRoom::OpenExistingVideos()
{
    if (!work || roomOver)
        return;
    MemberInfoList members;
    work->GetMemberList(members);
    const bool autoOpen = TDataWork::GetInstance()->GetUserConfig()->room_auto_open_private_mic;
    for (const tagMemberInfo& member : members) {
        const int held = member.mic;
        if (held != 0 && ShownMicOf(member.userid) == held)
            continue; // shown already (a rejoin before the pages were ready squared it)
        if (member.userid == Self() && held != 0) {
            // The entry's list is the server's word on the own microphone; a
            // list held while a rejoin waits is not, and the own video opens
            // only as the own microphone stands.
            const bool untouched = ownMic.Granted() == 0 && ownMic.Asked() == 0
                                   && ownMic.LastChoice() == mic::Choice::None;
            if (untouched && !awaitingRejoinList)
                ownMic.ServerSaid(held);
            // Has to follow ServerSaid, since it reads ownMic's state afresh. An own microphone
            // that the list names but ownMic does not hold, or that the user has chosen to leave,
            // opens nothing.
            if (!mic::SameMic(ownMic.Granted(), held) || ownMic.LastChoice() == mic::Choice::Down)
                continue;
        }
        if (mic::IsPublic(held)) {
            OpenPublicVideo(member.userid, held);
        } else if (mic::IsLink(held)) {
            OpenLinkVideo(member.userid, held);
        } else if (mic::IsPrivateKind(held)) {
            // Each holder of a private kind is announced, but only kPrivate can open by itself,
            // and only with the user's auto-open setting on. OpenPrivateVideo still applies its
            // own checks.
            ShowPrivateMicNotice(member.userid, held);
            if (held == mic::kPrivate && autoOpen)
                OpenPrivateVideo(member.userid, mic::kPrivate);
        }
    }
}

// Records a microphone and updates the member panel without opening or closing video. A non-zero
// index adds the user to the panel's microphone list; zero does not remove them, so a caller such
// as ShowOwnMicOff does that itself.
void TWndRoom::UpdateMicState(int userid, int micindex)
{
    StoreMicState(userid, micindex);
    if (!memberPanel)
        return;
    memberPanel->RefreshItem(userid);
    if (micindex != 0)
        memberPanel->AddMicUser(userid);
}

// Handles the outcome of the own publish. A success counts only if the room number parsed from the
// stream id is this room's. A failure gives up the microphone: it is said in chat unless that was
// done already, noted in ownMic and, with the connection up, sent to the server.
void TWndRoom::onNotifyZegoPublishResult(std::string streamID, bool success, int errorCode)
{
    if (success) {
        int r = 0, u = 0, m = 0;
        CAVZego::ParseStreamId(streamID, &r, &u, &m);
        if (r == roomid)
            ownMic.PublishTaken();
        return;
    }
    Log()->Log(LogLevel::Error, "[VIDEO_TRACE] event=PUBLISH_RESULT_FAILED roomid:%d stream:%s error:%d", roomid,
               streamID.c_str(), errorCode);
    // With no microphone in the list and none granted there is nothing to give up, so a late
    // failure is logged and goes no further.
    if (OwnListedMic() == 0 && ownMic.Granted() == 0)
        return;
    if (!ownMic.PublishFailureSaid())
        AppendMsg(ChatPane::Private, TipLine(QStringLiteral("push_stream_failed")));
    ownMic.PublishFailed();
    // Not the user's leave: while the connection is down the rejoin's square
    // decides with the server; else the server is told, as the room's own request.
    if (work && work->IsNetUp())
        SendOwnMicRequest(0);
}

// The bridge says it once per run of refusals; only the room's own publish is told.
void TWndRoom::onNotifyZegoPublishRefused(std::string streamID)
{
    int r = 0, u = 0, m = 0;
    CAVZego::ParseStreamId(streamID, &r, &u, &m);
    // The stream must belong to this room and this user, who must still be on a microphone. A
    // refusal is reported in chat only; unlike a failed publish, it does not give up the
    // microphone.
    if (r != roomid || u != Self() || (OwnListedMic() == 0 && ownMic.Granted() == 0))
        return;
    AppendMsg(ChatPane::Private, TipLine(QStringLiteral("push_stream_refused")));
}

// Posts one line per change of the media connection. mediaAway keeps the last state reported, so
// starting from false, the reports true, true, false post two lines, not three.
void TWndRoom::onNotifyZegoRoomReconnecting(int mediaRoom, bool reconnecting)
{
    if (mediaRoom != roomid || reconnecting == mediaAway)
        return;
    mediaAway = reconnecting;
    AppendMsg(ChatPane::Private,
              TipLine(reconnecting ? QStringLiteral("media_reconnecting") : QStringLiteral("media_reconnected")));
}

// Destroys all private windows at once, without going through CloseVideoBridge or touching member
// records.
void TWndRoom::ClosePrivateVideos()
{
    // The member list is emptied before the first delete, so code that runs during destruction
    // finds no window there, and the loop walks a copy that cannot change under it. A window
    // already gone reads as null, which delete accepts.
    const QList<QPointer<TPrivateVideo>> windows = privateVideos;
    privateVideos.clear();
    for (const QPointer<TPrivateVideo>& video : windows)
        delete video.data();
}
