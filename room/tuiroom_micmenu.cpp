// The microphone menu of the room's "上麦" button and the own microphone
// requests it sends.

#include "room/tuiroom.h"

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include <algorithm>

namespace {

// The three "up" items: the right that enables each, its picture and index.
struct UpItem {
    const char* key;
    int right;
    const char* icon;
    int index;
};
const UpItem kUpItems[] = {
    {"up_public_mic", 15, "/skin/icos/pub.png", -1},
    {"up_private_mic", 16, "/skin/icos/priv.png", 11},
    {"up_smic_mic", 17, "/skin/icos/prio.png", 12},
};

const UpItem* FindUpItem(const QString& key)
{
    for (const UpItem& item : kUpItems) {
        if (key == QLatin1String(item.key))
            return &item;
    }
    return nullptr;
}

} // namespace

void TUIRoom::ShowMicMenu(QWidget* button)
{
    if (!button)
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo own; // an unknown id leaves the default record (its rights)
    dfg->GetMemberInfoById(dfg->GetUserId(), own);
    // The connection's list says who holds which microphone; a room not yet
    // listed holds the user on none but the one it granted.
    const bool onMic = (OwnListedMic() != 0 || ownMic.Granted() != 0) && ownMic.LastChoice() != mic::Choice::Down;

    auto* menu = new QMenu(button);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TextPair& item : dfg->GetTextGroup(QStringLiteral("room_mic"))) {
        QAction* action = menu->addAction(item.second);
        action->setObjectName(item.first);
        action->setEnabled(item.first == QLatin1String("down_mic") ? onMic : !onMic);
        // The right alone decides the "up" items, whatever the mic state.
        if (const UpItem* up = FindUpItem(item.first)) {
            action->setIcon(QIcon(TDataWork::GetSystemPath() + QLatin1String(up->icon)));
            action->setEnabled(RightsTable::GetInstance()->HasRight(up->right, own));
        }
        const QString key = item.first;
        connect(action, &QAction::triggered, this, [this, key] { OnMicMenuAction(key); });
    }
    menu->popup(button->mapToGlobal(QPoint(0, 0)) + QPoint(80, 0));
}

void TUIRoom::OnMicMenuAction(QString key)
{
    const int self = TDataWork::GetInstance()->GetUserId();
    CLogger* log = CLogger::GetInstance();
    log->LogInfo("[VIDEO_TRACE] event=MIC_UI_ACTION roomid:%d userid:%d action:%s", roomid, self,
                 key.toUtf8().constData());
    if (const UpItem* up = FindUpItem(key)) {
        Request_Mic(up->index);
    } else if (key == QLatin1String("down_mic")) {
        log->LogInfo("[VIDEO_TRACE] event=USER_CLICK_DOWN_MIC roomid:%d userid:%d", roomid, self);
        Request_Mic(0);
    }
}

void TUIRoom::Request_Mic(int index)
{
    if (!work)
        return;
    // Leaving does not wait for the server, nor goes to a connection that is over.
    if (index == 0 && !NetRefusal().isEmpty()) {
        LeaveMicWhileDown();
        return;
    }
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("runid", 0);
    request.SetInt("index", index);
    if (index == 0) {
        // A leave needs no gate: it holds at the rejoin should it be lost.
        work->AddRequest(kReqMic, request);
        const bool sent = work->IsNetUp();
        if (sent)
            NoteAnswerable(kReqMic, request);
        ownMic.UserLeft();
        if (sent)
            OwnLeaveSent();
        return;
    }
    if (!UserRequest(kReqMic, request))
        return;
    // The newer choice replaces a leave not yet squared; the request lasts
    // until the server answers it.
    ownMic.UserAsked(index, LinkNow());
    // The camera and microphone open while the server answers: a granted
    // microphone publishes at once.
    CAVZego::GetInstance()->PrepareLocalCapture();
}

// The leave would be lost with the dead connection: it holds here at once
// (the own publish stops, the tile closes) and goes to the server after the
// rejoin, should the server still have the user on a microphone then.
void TUIRoom::LeaveMicWhileDown()
{
    const int self = TDataWork::GetInstance()->GetUserId();
    const int listed = OwnListedMic();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=MIC_LEFT_WHILE_DOWN roomid:%d userid:%d mic:%d", roomid, self,
                                    listed);
    if (listed == 0 && ownMic.Granted() == 0 && ownMic.Asked() == 0)
        return;
    const int held = listed != 0 ? listed : ownMic.Granted();
    ownMic.UserLeft();
    if (held != 0)
        CloseVideo(self, held);
}

int TUIRoom::ListedMicOf(int userid) const
{
    if (!work)
        return -1;
    if (roomOver && userid == TDataWork::GetInstance()->GetUserId())
        return 0; // the server's last list went with the room
    tagMemberInfo member(-1);
    work->FindMember(userid, &member);
    return member.userid == userid ? member.mic : -1;
}

int TUIRoom::MemberMic(int userid) const
{
    return std::max(ListedMicOf(userid), 0);
}

int TUIRoom::OwnListedMic() const
{
    return std::max(ListedMicOf(TDataWork::GetInstance()->GetUserId()), 0);
}

uint32_t TUIRoom::LinkNow() const
{
    return work ? work->LinkSerial() : 0;
}

void TUIRoom::NoteAnswerable(int type, const MsgData& request)
{
    const int target = type == kReqMic ? request.GetInt("userid") : type == kReqKickout ? request.GetInt("srcid") : 0;
    const bool own = type == kReqMic && target == TDataWork::GetInstance()->GetUserId();
    answers.Sent(type, LinkNow(), target, own, RequestLedger::NowMs());
}

void TUIRoom::RequestVideoClose()
{
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=VIDEO_CLOSE_REQUEST roomid:%d userid:%d", roomid,
                                    TDataWork::GetInstance()->GetUserId());
    Request_Mic(0);
}
