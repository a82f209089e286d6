// After the room's connection joined again by itself, the room squares what
// it shows with what the server holds, once the member list that answers the
// join is whole: the own microphone is kept, asked for again or left as the
// user chose meanwhile, and every member's video follows the server's
// microphones (opened, or closed when the member holds none any more).

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"

#include <QHash>

namespace {

CLogger* Log()
{
    return CLogger::GetInstance();
}

constexpr int kPublicMics = 3;
constexpr int kPrivateMic = 11;
constexpr int kSecretMic = 12;
// Answers meaning the server already has the user on a microphone.
constexpr int kCodeOnMic = 2020;
constexpr int kCodeOnMicToo = 2031;

// One video the room shows: a panel slot (1 to 6) or a private window (11).
struct Shown {
    int userid;
    int micindex;
};

// Whether a video shown on `shown` is the one of microphone `held`; a
// private window stands for either private kind.
bool SameMic(int shown, int held)
{
    return shown == held || (shown >= kPrivateMic && held >= kPrivateMic);
}

} // namespace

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
    awaitingRejoinList = true;
    rejoinListBase = uint64_t(record.GetInt("memberlists"));
    SquareWhenListWhole();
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
    SquareWithServer();
}

bool TWndRoom::StreamKnown(int userid, int micindex) const
{
    CAVZego* media = CAVZego::GetInstance();
    for (const StreamRecord& stream : media->ActiveStreams()) {
        if (stream.roomid == roomid && stream.userid == userid)
            return true;
    }
    const int self = TDataWork::GetInstance()->GetUserId();
    for (int mic : {micindex, kPrivateMic, kSecretMic}) {
        if (mic != micindex && micindex < kPrivateMic)
            continue;
        const std::string id = CAVZego::MakeStreamId(roomid, userid, mic);
        if (userid == self ? media->IsPendingPublish(id) : media->IsPendingPlay(id))
            return true;
    }
    return false;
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
    if (micindex >= 1 && micindex <= kPublicMics)
        OpenPublicVideo(userid, micindex);
    else if (micindex > kPublicMics && micindex <= 2 * kPublicMics)
        OpenLinkVideo(userid, micindex);
    else if (micindex == kPrivateMic || micindex == kSecretMic) {
        // Another member's private video opens by itself only where the user asked for that.
        if (own || (micindex == kPrivateMic && TDataWork::GetInstance()->GetUserConfig()->room_auto_open_private_mic))
            OpenPrivateVideo(userid, micindex);
    }
}

void TWndRoom::SquareWithServer()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    MemberInfoList members;
    work->GetMemberList(members);
    QHash<int, int> held;
    for (const tagMemberInfo& member : members)
        held.insert(member.userid, member.mic);
    const int ownHeld = held.value(self, 0);
    const int ownBefore = dfg->GetSelfMicIndex();
    // A leave the server never answered was lost with the old connection:
    // the user's choice holds all the same.
    const bool ownLeft = micLeftWhileDown || micLeaveUnanswered;
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_SQUARE roomid:%d userid:%d mic_before:%d mic_server:%d left:%d", roomid,
                   self, ownBefore, ownHeld, int(ownLeft));

    // What the room shows and the server no longer holds (or the media bridge
    // no longer plays) closes first, freeing its tile.
    QList<Shown> shown;
    for (const tagMemberInfo& member : members) {
        if (const int mic = ShownMicOf(member.userid))
            shown.append({member.userid, mic});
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
        const bool leftByUser = video.userid == self && ownLeft;
        if (leftByUser || !SameMic(video.micindex, now) || !StreamKnown(video.userid, video.micindex)) {
            Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_VIDEO_CLOSE roomid:%d userid:%d shown:%d server:%d", roomid,
                           video.userid, video.micindex, now);
            CloseShownVideo(video.userid, video.micindex);
            if (video.userid == self)
                dfg->SetSelfMicIndex(0);
        }
    }

    bool ownStaysOff = false;
    if (ownLeft) {
        // The user's choice while the room was down holds.
        micLeftWhileDown = false;
        micLeaveUnanswered = false;
        ownStaysOff = true;
        if (ownHeld != 0) {
            Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_LEAVE roomid:%d userid:%d mic:%d", roomid, self, ownHeld);
            Request_Mic(0);
        }
    } else if (ownHeld == 0 && ownBefore >= 1) {
        // The server let the microphone go with the old connection: asked for again.
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_RECOVERY roomid:%d mic:%d", roomid, ownBefore);
        if (const int mic = ShownMicOf(self))
            CloseShownVideo(self, mic);
        dfg->SetSelfMicIndex(0);
        rejoinAskedMic = ownBefore;
        Request_UpMic(self, 0, ownBefore);
    }

    // What the server holds and the room does not show opens.
    for (const tagMemberInfo& member : members) {
        if (member.mic == 0 || (member.userid == self && ownStaysOff))
            continue;
        if (!SameMic(ShownMicOf(member.userid), member.mic))
            OpenHeldVideo(member.userid, member.mic);
        UpdateMicState(member.userid, member.mic);
    }
}

// An answer to the microphone asked for again after a rejoin: "already on a
// microphone" means the server still gives it, so the user publishes again.
bool TWndRoom::TakeRejoinMicAnswer(int code)
{
    if (rejoinAskedMic == 0 || (code != kCodeOnMic && code != kCodeOnMicToo))
        return false;
    const int mic = rejoinAskedMic;
    rejoinAskedMic = 0;
    const int self = TDataWork::GetInstance()->GetUserId();
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_KEPT roomid:%d userid:%d mic:%d code:%d", roomid, self, mic, code);
    if (!SameMic(ShownMicOf(self), mic))
        OpenHeldVideo(self, mic);
    UpdateMicState(self, mic);
    return true;
}
