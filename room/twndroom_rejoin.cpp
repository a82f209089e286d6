// After the room's connection joined again by itself, the room squares what
// it shows with what the server holds, once the member list that answers the
// join is whole, however late it comes: the own microphone is kept, asked
// for again or left as the user chose meanwhile (SquareOwnMic), and every
// member's video follows the server's microphones (opened, or closed when
// the member holds none any more). The list held before is stale: at the
// wait's limit only the user's leave goes; nothing is closed or asked on it.
// Error answers are matched to the request they answer. A join the server
// refuses is the room's loss.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "media/dialog_videolink.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "room/micindex.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

namespace {

CLogger* Log()
{
    return CLogger::GetInstance();
}

constexpr int kPublicMics = mic::kPublicCount;
constexpr int kPrivateMic = mic::kPrivate;
// Answers meaning the server already has the user on a microphone.
constexpr int kCodeOnMic = 2020;
constexpr int kCodeOnMicToo = 2031;
constexpr int kCodeNotOnMic = 2023;

// One video the room shows: a panel slot (1 to 6) or a private window (11).
struct Shown {
    int userid;
    int micindex;
};

using mic::SameMic;

// Whether the publish authorisation held (the last message 37) lets the
// user publish on microphone `micindex` of room `roomid`; the media bridge
// refuses a publish without it.
bool HoldsPublishAuth(int roomid, int userid, int micindex)
{
    const CdnPublishAuth auth = TDataWork::GetInstance()->GetCdnPublishAuth();
    return auth.roomid() == uint32_t(roomid) && auth.userid() == uint32_t(userid) && auth.micindex() == micindex
           && !auth.hwSecret().empty() && !auth.hwTime().empty();
}

int rejoinListLimitMs = TWndRoom::kRejoinListLimitMs;
int restoreAuthWaitMs = TWndRoom::kRestoreAuthWaitMs;

} // namespace

void TWndRoom::SetRejoinListLimit(int ms)
{
    rejoinListLimitMs = ms;
}

void TWndRoom::SetRestoreAuthWait(int ms)
{
    restoreAuthWaitMs = ms;
}

// The reply to the join that the connection repeated (after a reconnect, or
// when the server asked for it): what the room shows is squared with the
// server once the member list that follows is whole.
void TWndRoom::Response_JoinRoom(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record) || record.GetInt("roomid") != roomid || !work)
        return;
    if (!work->rejoined.exchange(false))
        return;
    // A token renewal asked for while the link was quiet went with the dead
    // login connection; the room's media need it before the token runs out.
    CAVZego::GetInstance()->AskTokenAfterRejoin(roomid);
    // An invitation the user answered while down, still open, gets that answer.
    if (videoLink)
        videoLink->SendKeptAnswer();
    // A rejoin the server asked for has no reconnect to stamp its wait.
    if (!awaitingRejoinList)
        AwaitRejoinList(uint64_t(record.GetInt("memberlists")));
    SquareWhenListWhole();
}

void TWndRoom::AwaitRejoinList(uint64_t listsBefore)
{
    awaitingRejoinList = true;
    rejoinListBase = listsBefore;
    if (!rejoinListLimit) {
        rejoinListLimit = new QTimer(this);
        rejoinListLimit->setSingleShot(true);
        connect(rejoinListLimit, &QTimer::timeout, this, [this] {
            if (!awaitingRejoinList || !work || exited)
                return;
            ++rejoinLimitsReached;
            if (!work->IsNetUp()) {
                // No server to ask: the wait starts again at the next reconnect.
                Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_LIST_LIMIT_WHILE_DOWN roomid:%d", roomid);
                return;
            }
            // The list held is from before the loss: nothing is closed or
            // asked on it, and a list that comes later is squared. The
            // user's leave needs no list.
            Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_LIST_LIMIT roomid:%d waited_ms:%d", roomid,
                           rejoinListLimitMs);
            if (ownMic.LastChoice() == mic::Choice::Down && !OwnRequestOnLink()
                && (OwnListedMic() != 0 || ownMic.Granted() != 0))
                SendOwnMicRequest(0);
        });
    }
    rejoinListLimit->start(rejoinListLimitMs);
}

// The server refused the join the connection repeated: the room is lost as
// if the user had left it. Its result is said and every action after it is
// refused with it.
void TWndRoom::Response_JoinRoomFail(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record) || !work)
        return;
    if (!work->rejoined.exchange(false) && !awaitingRejoinList)
        return;
    awaitingRejoinList = false;
    if (rejoinListLimit)
        rejoinListLimit->stop();
    const int code = record.GetInt("code");
    QString text = GetText(QStringLiteral("result_code_%1").arg(code));
    if (text.contains(QLatin1String("%1")))
        text = text.arg(code);
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_REFUSED roomid:%d code:%d", roomid, code);
    connectionLost = text;
    AppendMsg(ChatPane::Private, FillTemplate(10, {HtmlEscape(text)}));
    if (keepAliveTimer)
        keepAliveTimer->stop();
    work->auto_reconnect = false;
    work->StopAfterOwnExit();
    EndOverRoom();
}

void TWndRoom::Response_MemberList(int)
{
    LoadMemberList();
    SquareWhenListWhole();
}

void TWndRoom::SquareWhenListWhole()
{
    if (!awaitingRejoinList || !work || exited || work->MemberListGeneration() <= rejoinListBase)
        return;
    awaitingRejoinList = false;
    if (rejoinListLimit)
        rejoinListLimit->stop();
    SquareWithServer();
}

bool TWndRoom::StreamKnown(int userid, int micindex) const
{
    CAVZego* media = CAVZego::GetInstance();
    const std::string id = CAVZego::MakeStreamId(roomid, userid, micindex);
    const bool own = userid == TDataWork::GetInstance()->GetUserId();
    if (own && media->IsFailedPublish(id))
        return false; // a publish that failed while the link was down starts again
    for (const StreamRecord& stream : media->ActiveStreams()) {
        if (stream.roomid == roomid && stream.userid == userid && stream.micindex == micindex)
            return true;
    }
    return own ? media->IsPendingPublish(id) : media->IsPendingPlay(id);
}

int TWndRoom::ShownMicOf(int userid) const
{
    for (int p = 0; p < publicVideos.size(); ++p) {
        const TPublicVideo* panel = publicVideos.at(p);
        if (!panel)
            continue;
        if (panel->SlotUserId(0) == userid)
            return p + 1;
        if (panel->SlotUserId(1) == userid)
            return p + 1 + kPublicMics;
    }
    return FindPrivateVideo(userid) ? kPrivateMic : 0;
}

void TWndRoom::OpenHeldVideo(int userid, int micindex)
{
    const bool own = userid == TDataWork::GetInstance()->GetUserId();
    if (mic::IsPublic(micindex))
        OpenPublicVideo(userid, micindex);
    else if (mic::IsLink(micindex))
        OpenLinkVideo(userid, micindex);
    else if (mic::IsPrivateKind(micindex)) {
        // Another member's private video opens by itself only where the user
        // asked for that, and not again once the user closed it.
        if (own || (micindex == kPrivateMic && TDataWork::GetInstance()->GetUserConfig()->room_auto_open_private_mic
                    && !userClosedWindows.contains(userid)))
            OpenPrivateVideo(userid, micindex);
    }
}

void TWndRoom::SquareWithServer()
{
    // A restore under way went with the link; this list decides afresh.
    ownMic.RestoreDone();
    if (restoreWait)
        restoreWait->stop();
    const int self = TDataWork::GetInstance()->GetUserId();
    MemberInfoList members;
    work->GetMemberList(members);
    QHash<int, int> held;
    for (const tagMemberInfo& member : members)
        held.insert(member.userid, member.mic);
    const int ownHeld = held.value(self, 0);
    const int wanted = ownMic.Wanted();
    // The authorisation of a microphone granted while the link was quiet went
    // with the dead connection; a publish still running needs none.
    const bool authorised =
        ownHeld == 0 || StreamKnown(self, ownHeld) || HoldsPublishAuth(roomid, self, ownHeld);
    const uint32_t link = LinkNow();
    const mic::OwnSquare own =
        mic::SquareOwnMic(wanted, ownMic.LastChoice(), ownHeld, authorised, ownMic.AskedOn(link));
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_SQUARE roomid:%d userid:%d mic_wanted:%d mic_server:%d choice:%d "
                   "authorised:%d leave:%d ask:%d",
                   roomid, self, wanted, ownHeld, int(ownMic.LastChoice()), int(authorised), int(own.leave), own.ask);

    // What the room shows and the server no longer holds (or the media bridge
    // no longer plays) closes first, freeing its tile.
    QList<Shown> shown;
    for (const tagMemberInfo& member : members) {
        if (const int mic = ShownMicOf(member.userid))
            shown.append({member.userid, mic});
        if (member.mic != kPrivateMic)
            userClosedWindows.remove(member.userid); // closed while on a microphone it no longer holds
    }
    for (int p = 0; p < publicVideos.size(); ++p) {
        for (int slot = 0; slot < 2; ++slot) {
            const int userid = publicVideos.at(p) ? publicVideos.at(p)->SlotUserId(slot) : 0;
            if (userid > 0 && !held.contains(userid))
                shown.append({userid, p + 1 + slot * kPublicMics}); // the member left the room meanwhile
        }
    }
    for (const QPointer<TPrivateVideo>& video : privateVideos) {
        if (video && !held.contains(video->UserId()))
            shown.append({video->UserId(), kPrivateMic});
    }
    for (const Shown& video : shown) {
        if (ShownMicOf(video.userid) != video.micindex)
            continue; // closed with its microphone's holder already
        const int now = held.value(video.userid, 0);
        const bool ownOff = video.userid == self && !own.showServer;
        // A private window plays the stream of one kind: a member who moved
        // from 11 to 12 publishes another.
        if (ownOff || !SameMic(video.micindex, now) || !StreamKnown(video.userid, now)) {
            Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_VIDEO_CLOSE roomid:%d userid:%d shown:%d server:%d", roomid,
                           video.userid, video.micindex, now);
            // Only its stream went: it opens again below, without lines.
            const bool reopens = now == video.micindex || (video.userid == self && SameMic(video.micindex, now));
            // Never 已经关麦 for a microphone the server still holds.
            if ((!ownOff && reopens) || (video.userid == self && ownHeld != 0))
                quietReopens.insert(video.userid);
            CloseShownVideo(video.userid, video.micindex);
        }
    }

    const int askedMic = ownHeld != 0 ? ownHeld : wanted;
    // One own request per rejoin: one already on this link (the limit's
    // leave) is the one.
    const bool sentOnLink = OwnRequestOnLink();
    unchosenLeave = own.leave && ownMic.LastChoice() != mic::Choice::Down;
    ownMic.Squared(own, ownHeld, askedMic, link);
    if (own.leave && !sentOnLink) {
        // The user's choice while the room was down holds; until the server
        // says the microphone is off, the leave stays the user's choice.
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_LEAVE roomid:%d userid:%d mic:%d", roomid, self, ownHeld);
        SendOwnMicRequest(0);
    } else if (own.ask != 0 && !sentOnLink) {
        // The server let the microphone go with the old connection, or holds
        // it without the room's authorisation: asked for again, of its kind,
        // until the server answers.
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_RECOVERY roomid:%d mic:%d ask:%d", roomid, askedMic, own.ask);
        SendOwnMicRequest(own.ask);
    }

    // What the server holds and the room does not show opens.
    for (const tagMemberInfo& member : members) {
        if (member.mic == 0 || (member.userid == self && !own.showServer))
            continue;
        if (!SameMic(ShownMicOf(member.userid), member.mic))
            OpenHeldVideo(member.userid, member.mic);
        UpdateMicState(member.userid, member.mic);
    }
    quietReopens.clear();
}

bool TUIRoom::OwnRequestOnLink() const
{
    return answers.OwnWaitsOn(LinkNow());
}

// An error answer goes to the oldest request of its link that can draw it
// (RequestLedger). One that answers the own microphone request ends it;
// after a rejoin "already on a microphone" means the server still gives the
// microphone asked for again, which is shown once this room holds its
// publish authorisation.
bool TWndRoom::TakeMicAnswer(int code, uint32_t link)
{
    const std::optional<RequestLedger::Request> answered = answers.Failed(code, link, RequestLedger::NowMs());
    if (!answered || !answered->own)
        return false;
    if (ownMic.Restoring() == mic::OwnMic::Restore::Leaving) {
        // The restore's leave: not on a microphone is as good as off.
        if (code == kCodeNotOnMic)
            AskRestored();
        return code == kCodeNotOnMic;
    }
    if (ownMic.LastChoice() == mic::Choice::Down) {
        if (code == kCodeNotOnMic)
            ownMic.ServerSaid(0); // the leave's answer: the microphone is off
        return code == kCodeNotOnMic;
    }
    if (ownMic.Asked() == 0 || !ownMic.AskedOn(link))
        return false;
    const int askedMic = ownMic.Asked();
    const bool kept = ownMic.AskedAgain() && (code == kCodeOnMic || code == kCodeOnMicToo);
    const bool restoring = ownMic.Restoring() == mic::OwnMic::Restore::Asking;
    ownMic.Answered(kept);
    if (restoring)
        RestoreFailed();
    if (!kept)
        return false;
    const int self = TDataWork::GetInstance()->GetUserId();
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_KEPT roomid:%d userid:%d mic:%d code:%d", roomid, self, askedMic, code);
    if (askedMic < 1)
        return true; // any public one: the server's message names it
    if (!StreamKnown(self, askedMic) && !HoldsPublishAuth(roomid, self, askedMic)) {
        // Published only with this room's authorisation: its message 37 opens it.
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_AWAITS_AUTH roomid:%d userid:%d mic:%d", roomid, self, askedMic);
        AwaitRestoreAuth(askedMic);
        return true;
    }
    if (!SameMic(ShownMicOf(self), askedMic))
        OpenHeldVideo(self, askedMic);
    UpdateMicState(self, askedMic);
    return true;
}

// The server still gives the microphone, but the authorisation to publish on
// it went with the dead connection and a server may never send it again:
// it has a few seconds to come.
void TWndRoom::AwaitRestoreAuth(int micindex)
{
    ownMic.AwaitAuth(micindex);
    if (!restoreWait) {
        restoreWait = new QTimer(this);
        restoreWait->setSingleShot(true);
        connect(restoreWait, &QTimer::timeout, this, &TWndRoom::RestoreWaitEnded);
    }
    restoreWait->start(restoreAuthWaitMs);
}

// No authorisation came: the microphone is left, to be asked for afresh
// once the server says it is off.
void TWndRoom::RestoreWaitEnded()
{
    if (ownMic.Restoring() != mic::OwnMic::Restore::AwaitAuth)
        return;
    const int self = TDataWork::GetInstance()->GetUserId();
    const int held = ownMic.RestoreMic();
    if (!work || !work->IsNetUp() || roomOver || exited || ownMic.LastChoice() == mic::Choice::Down
        || ownMic.Granted() != held || StreamKnown(self, held) || HoldsPublishAuth(roomid, self, held)) {
        ownMic.RestoreDone(); // the user chose, the link fell, or it can be published after all
        return;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=MIC_RESTORE_LEAVE roomid:%d userid:%d mic:%d", roomid, self, held);
    ownMic.RestoreLeft();
    SendOwnMicRequest(0);
}

void TWndRoom::AskRestored()
{
    const int request = mic::RequestOfKind(ownMic.RestoreMic());
    if (request == 0 || !work || !work->IsNetUp()) {
        RestoreFailed();
        return;
    }
    Log()->LogInfo("[VIDEO_TRACE] event=MIC_RESTORE_ASK roomid:%d mic:%d ask:%d", roomid, ownMic.RestoreMic(), request);
    ownMic.RestoreAsked(request, LinkNow());
    SendOwnMicRequest(request);
}

// The fresh request failed too: said once, and the user is on no microphone.
void TWndRoom::RestoreFailed()
{
    ownMic.RestoreDone();
    const int self = TDataWork::GetInstance()->GetUserId();
    Log()->LogInfo("[VIDEO_TRACE] event=MIC_RESTORE_FAILED roomid:%d userid:%d", roomid, self);
    AppendMsg(ChatPane::Private, TipLine(QStringLiteral("mic_not_restored")));
    ShowOwnMicOff();
}
