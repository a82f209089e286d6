// Microphone and link events of the room: a member took or left a
// microphone (15), the own publish authorisation (37), an invitation to a
// link or to open the own video (19) and the answer to the own invitation
// (20).

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/dialog_videolink.h"
#include "room/micindex.h"

#include <QTimer>

namespace {

int leaveAnswerMs = TWndRoom::kLeaveAnswerMs;

} // namespace

void TWndRoom::SetLeaveAnswerLimit(int ms)
{
    leaveAnswerMs = ms;
}

bool TWndRoom::LeaveAwaited() const
{
    return leaveWait && leaveWait->isActive();
}

// A server may never answer a leave: the user would sit on a microphone
// nobody sees, and every grant after it would be taken for the answer of an
// older request. The leave has a bound to be answered in.
void TWndRoom::OwnLeaveSent()
{
    if (!ownMic.LeaveAwaitsAnswer())
        return;
    leaveResent = false;
    if (!leaveWait) {
        leaveWait = new QTimer(this);
        leaveWait->setSingleShot(true);
        connect(leaveWait, &QTimer::timeout, this, &TWndRoom::LeaveWaitEnded);
    }
    leaveWait->start(leaveAnswerMs);
}

// The leave went unanswered: the connection's list holding the user on no
// microphone settles it; else it is sent once more, and a second silence
// ends the wait and the own publish. The leave still holds for what the
// server held (a rejoin leaves it again), while a grant from then on is the
// server's and is shown.
void TWndRoom::LeaveWaitEnded()
{
    if (!work || exited || roomOver || !ownMic.LeaveAwaitsAnswer() || !work->IsNetUp())
        return; // answered, chosen again, or lost with the link: the rejoin's square decides
    const int self = TDataWork::GetInstance()->GetUserId();
    const int listed = OwnListedMic();
    answers.Forget(kReqMic, self, LinkNow());
    if (listed == 0) {
        CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=MIC_LEAVE_SETTLED_BY_LIST roomid:%d userid:%d", roomid,
                                        self);
        ownMic.ServerSaid(0);
        return;
    }
    if (!leaveResent) {
        CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=MIC_LEAVE_AGAIN roomid:%d userid:%d mic:%d", roomid, self,
                                        listed);
        SendOwnMicRequest(0);
        leaveResent = true;
        return;
    }
    CLogger::GetInstance()->Log(LogLevel::Warn,
                                "[VIDEO_TRACE] event=MIC_LEAVE_UNANSWERED roomid:%d userid:%d mic:%d", roomid, self,
                                listed);
    ownMic.LeaveUnanswered();
    // The user chose off: the own publish ends, without a line, as the server
    // still holds the microphone.
    quietReopens.insert(self);
    if (const int shown = ShownMicOf(self))
        CloseShownVideo(self, shown);
    quietReopens.remove(self);
    ShowOwnMicOff();
}

void TWndRoom::Response_UserMicStatus(int slot)
{
    const int self = TDataWork::GetInstance()->GetUserId();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=MIC_STATE_PROCESS_BEGIN roomid:%d self_userid:%d data_index:%d",
                                    roomid, self, slot);
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int userid = record.GetInt("userid");
    const int action = record.GetInt("action");
    const int index = record.GetInt("index");
    CLogger::GetInstance()->LogInfo(
        "[VIDEO_TRACE] event=MIC_STATE_PROCESS roomid:%d userid:%d self_userid:%d action:%d micindex:%d", roomid, userid,
        self, action, index);
    // The microphone request for this member that it answers is done.
    answers.Succeeded(kReqMic, userid, uint32_t(record.GetInt("link")));
    if (userid == self) {
        const int held = action == 0 ? 0 : action == 2 ? mic::kPrivate : action == 3 ? mic::kSecret : index;
        if (!ownMic.ServerSaid(held)) {
            // The user left after asking: the grant answers the older request,
            // the leave (sent after it) holds, and nothing is published.
            CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=MIC_GRANT_AFTER_LEAVE roomid:%d userid:%d mic:%d",
                                            roomid, self, held);
            UpdateMicState(userid, index);
            return;
        }
    } else {
        userClosedWindows.remove(userid); // it moved: its next private window may open by itself
    }
    if (userid == self && action == 0 && ownMic.Restoring() == mic::OwnMic::Restore::Leaving) {
        // The restore's leave is done: nothing was shown, nothing is said.
        UpdateMicState(self, 0);
        AskRestored();
        return;
    }
    if (userid == self && action == 0 && unchosenLeave) {
        // The leave of a microphone the user did not choose: nothing was shown.
        unchosenLeave = false;
        UpdateMicState(self, 0);
        return;
    }
    switch (action) {
    case 0:
        CloseVideo(userid, index);
        UpdateMicState(userid, 0);
        return;
    case 1:
        OpenPublicVideo(userid, index);
        break;
    case 2:
    case 3: {
        const int type = action == 2 ? 11 : 12;
        if (userid == self)
            OpenPrivateVideo(userid, type);
        else
            ShowPrivateMicNotice(userid, type);
        break;
    }
    case 4:
        OpenLinkVideo(userid, index);
        break;
    default:
        break; // unknown actions open no video
    }
    UpdateMicState(userid, index);
}

// The server lets the user publish on a microphone, the grant on its way:
// the camera and microphone open now, as for a microphone the user asked for,
// so that the publish that follows starts with them running. One never used
// is let go by the media bridge, and with the room.
void TWndRoom::Response_CdnPublishAuth(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int self = TDataWork::GetInstance()->GetUserId();
    if (record.GetInt("roomid") != roomid || record.GetInt("userid") != self || record.GetInt("index") == 0)
        return;
    const int index = record.GetInt("index");
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=PUBLISH_AUTH_CAPTURE roomid:%d userid:%d micindex:%d", roomid,
                                    self, index);
    CAVZego::GetInstance()->PrepareLocalCapture();
    // A microphone the server kept for the user, waiting for this to publish.
    if (ownMic.Granted() == index && ownMic.LastChoice() != mic::Choice::Down
        && !mic::SameMic(ShownMicOf(self), index)) {
        ownMic.RestoreDone();
        OpenHeldVideo(self, index);
        UpdateMicState(self, index);
    }
}

void TWndRoom::Response_RequestLink(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int srcid = record.GetInt("srcid");
    const int index = record.GetInt("index");
    if (!videoLink) {
        videoLink = new Dialog_VideoLink(this, [this](int agree, int requester, int mic) {
            Request_UserAgreeLink(agree, requester, mic);
        });
        // An answer the room cannot send now stays in the dialog; the
        // dialog's own refusal then goes unsaid.
        videoLink->SetAnswerGate([this](bool automatic) {
            if (NetRefusal().isEmpty())
                return Dialog_VideoLink::Gate::Send;
            if (automatic)
                return Dialog_VideoLink::Gate::Drop;
            MayAct(); // says why
            return Dialog_VideoLink::Gate::Keep;
        });
    }
    videoLink->ShowInvite(index, srcid, TDataWork::GetInstance()->GetMemberNickname(srcid));
}

void TWndRoom::Response_UserAgreeLink(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const int toid = record.GetInt("toid");
    const int index = record.GetInt("index");
    const bool agreed = record.GetInt("agreed") == 1;
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo member;
    const bool known = dfg->GetMemberInfoById(toid, member);
    const QString name = MemberLabel(dfg->GetMemberNickname(toid),
                                     known ? QString::fromStdString(member.alias) : QString::number(toid));
    const QString answer = HtmlEscape(GetText(agreed ? QStringLiteral("agree") : QStringLiteral("refuse")));
    QString text;
    if (index <= 6) {
        text = FillTemplateText(GetText(QStringLiteral("agreed_link")), {name, answer});
    } else if (index == 12) {
        if (agreed)
            OpenPrivateVideo(toid, 12);
        text = FillTemplateText(GetText(QStringLiteral("agreed_open")), {name, answer});
    }
    if (text.isEmpty())
        return;
    const QString line = FillTemplate(13, {text});
    if (!line.isEmpty())
        AppendMsg(ChatPane::Private, line);
}
