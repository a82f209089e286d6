// After the room's connection joined again by itself, the room squares what
// it shows with what the server holds, once the member list that answers the
// join is whole (or once it waited its limit): the own microphone is kept,
// asked for again or left as the user chose meanwhile (SquareOwnMic), and
// every member's video follows the server's microphones (opened, or closed
// when the member holds none any more). A join the server refuses is the
// room's loss.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "room/micindex.h"

#include <QHash>
#include <QTimer>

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

// Error answers a microphone request can get; any of them ends the request.
bool AnswersMicRequest(int code)
{
    switch (code) {
    case 2007: // refused
    case 2017: // failed
    case 2020:
    case 2021: // taken by another
    case 2022:
    case 2023:
    case 2031:
        return true;
    default:
        return false;
    }
}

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

} // namespace

void TWndRoom::SetRejoinListLimit(int ms)
{
    rejoinListLimitMs = ms;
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
            Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_LIST_LIMIT roomid:%d waited_ms:%d", roomid,
                           rejoinListLimitMs);
            awaitingRejoinList = false;
            SquareWithServer(); // with the list held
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
    for (const StreamRecord& stream : media->ActiveStreams()) {
        if (stream.roomid == roomid && stream.userid == userid && stream.micindex == micindex)
            return true;
    }
    const std::string id = CAVZego::MakeStreamId(roomid, userid, micindex);
    return userid == TDataWork::GetInstance()->GetUserId() ? media->IsPendingPublish(id) : media->IsPendingPlay(id);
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
    const mic::OwnSquare own = mic::SquareOwnMic(wanted, ownMic.choice, ownHeld, authorised);
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_SQUARE roomid:%d userid:%d mic_wanted:%d mic_server:%d choice:%d "
                   "authorised:%d leave:%d ask:%d",
                   roomid, self, wanted, ownHeld, int(ownMic.choice), int(authorised), int(own.leave), own.ask);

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
            if (!ownOff && reopens)
                quietReopens.insert(video.userid);
            CloseShownVideo(video.userid, video.micindex);
        }
    }

    ownMic.choice = mic::Choice::None;
    ownMic.granted = own.showServer ? ownHeld : 0;
    if (own.showServer || own.leave) {
        ownMic.asked = 0;
        ownMic.askedAgain = false;
    }
    if (own.leave) {
        // The user's choice while the room was down holds; until the server
        // answers, the leave stays the user's choice.
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_LEAVE roomid:%d userid:%d mic:%d", roomid, self, ownHeld);
        ownMic.choice = mic::Choice::Down;
        SendOwnMicRequest(0);
    } else if (own.ask != 0) {
        // The server let the microphone go with the old connection, or holds
        // it without the room's authorisation: asked for again, of its kind,
        // until the server answers.
        const int askedMic = ownHeld != 0 ? ownHeld : wanted;
        Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_RECOVERY roomid:%d mic:%d ask:%d", roomid, askedMic, own.ask);
        ownMic.asked = askedMic;
        ownMic.askedAgain = true;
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

// An error answer to the microphone request under way ends it. After a
// rejoin "already on a microphone" means the server still gives it, so the
// user publishes again.
bool TWndRoom::TakeRejoinMicAnswer(int code)
{
    if (ownMic.asked == 0 || !AnswersMicRequest(code))
        return false;
    const int askedMic = ownMic.asked;
    const bool again = ownMic.askedAgain;
    ownMic.asked = 0;
    ownMic.askedAgain = false;
    if (ownMic.choice == mic::Choice::Up)
        ownMic.choice = mic::Choice::None;
    if (!again || (code != kCodeOnMic && code != kCodeOnMicToo))
        return false;
    const int self = TDataWork::GetInstance()->GetUserId();
    Log()->LogInfo("[VIDEO_TRACE] event=REJOIN_MIC_KEPT roomid:%d userid:%d mic:%d code:%d", roomid, self, askedMic, code);
    if (askedMic < 1)
        return true; // any public one: the server's message names it
    ownMic.granted = askedMic;
    if (!SameMic(ShownMicOf(self), askedMic))
        OpenHeldVideo(self, askedMic);
    UpdateMicState(self, askedMic);
    return true;
}
