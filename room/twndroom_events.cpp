// The room window's event dispatch and the events of the connection and its
// members: error replies, the connection state, members entering, the member
// list, kicks, members leaving and balance updates.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "roomfeatures/tuigift.h"
#include "roomfeatures/tuimember.h"
#include "ui/uicombobox.h"

#include <QTime>

#include <chrono>

namespace {

// The last member whose exit line was written, for the whole process: the
// same member leaving again within a second writes no second line.
struct LastExit {
    int userid = 0;
    std::chrono::steady_clock::time_point at {};
};
LastExit lastExit;

} // namespace

struct TWndRoom::Route {
    int mainid;
    Handler handler;
};

const TWndRoom::Route* TWndRoom::FindRoute(int mainid)
{
    static const Route routes[] = {
        {2, &TWndRoom::Response_ErrorInfo},
        {MainCode::ConnectionState, &TWndRoom::Response_NetWorkState},
        {4, &TWndRoom::Response_JoinRoom},
        {30, &TWndRoom::Response_JoinRoomFail},
        {6, &TWndRoom::Response_OneMemberInRoom},
        {7, &TWndRoom::Response_MemberList},
        {MainCode::Kicked, &TWndRoom::Response_KickoutUserRoom},
        {9, &TWndRoom::Response_UserChatMsg},
        {10, &TWndRoom::Response_NotifyMessage},
        {11, &TWndRoom::Response_NotifyMessage},
        {12, &TWndRoom::Response_TradeGift},
        {13, &TWndRoom::Response_GiftLottery},
        {15, &TWndRoom::Response_UserMicStatus},
        {18, &TWndRoom::Response_OneUserExitRoom},
        {19, &TWndRoom::Response_RequestLink},
        {20, &TWndRoom::Response_UserAgreeLink},
        {22, &TWndRoom::Response_SendRedpacket},
        {23, &TWndRoom::Response_UpdateGold},
        {26, &TWndRoom::Response_RobRedPacket},
        {28, &TWndRoom::Response_ListRedPacket},
        {29, &TWndRoom::Response_UpdateSiege},
        {31, &TWndRoom::Response_ForwardMessage},
        {32, &TWndRoom::Response_RoomMessage},
        {34, &TWndRoom::Response_UpdateLevel},
        {37, &TWndRoom::Response_CdnPublishAuth},
    };
    for (const Route& route : routes) {
        if (route.mainid == mainid)
            return &route;
    }
    return nullptr;
}

// A message that is the success of a request the room sent ends that request
// (a microphone's, 15, ends its own in Response_UserMicStatus).
void TWndRoom::NoteSuccess(int mainid, int slot)
{
    int type = 0;
    const char* actor = "srcid";
    switch (mainid) {
    case MainCode::Kicked:
    case 18:
        type = kReqKickout;
        break;
    case 9:
        type = kReqChatMsg;
        break;
    case 10:
    case 11:
        type = mainid == 10 ? kReqRoomNotify : kReqRoomSpeak;
        actor = "userid";
        break;
    case 12:
        type = kReqTradeGift;
        break;
    default:
        return;
    }
    MsgData record;
    if (!TakeRecord(slot, record, true))
        return;
    const int self = TDataWork::GetInstance()->GetUserId();
    if (type == kReqKickout)
        answers.Succeeded(type, record.GetInt("srcid"), LinkNow());
    else if (record.GetInt(actor) == self)
        answers.Succeeded(type, 0, LinkNow());
}

int TWndRoom::OnMainEvent(int mainid, int slot)
{
    NoteSuccess(mainid, slot);
    TUIRoom::OnMainEvent(mainid, slot);
    // Codes without a route (among them 21) are ignored.
    if (const Route* route = FindRoute(mainid))
        (this->*route->handler)(slot);
    return 0;
}

void TWndRoom::Response_ErrorInfo(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    if (TakeMicAnswer(record.GetInt("code"), uint32_t(record.GetInt("link"))))
        return; // not a failure: the microphone is still the user's
    AppendMsg(ChatPane::Private, ErrorLine(record.GetInt("code")));
}

void TWndRoom::Response_NetWorkState(int slot)
{
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=BUSINESS_NETWORK_STATE roomid:%d userid:%d state_index:%d",
                                    roomid, TDataWork::GetInstance()->GetUserId(), slot);
    MsgData record;
    if (!TakeRecord(slot, record, true))
        return;
    const int state = record.GetInt("state");
    if (record.GetInt("model") != 1 || record.GetInt("roomid") != roomid)
        return;
    // A loss comes here only when no reconnect follows (it gave up, or none
    // could start): from now on the room's actions are refused with it.
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    connectionLost = state == 0 ? QString() : NetworkLossStamp(time, state);
    if (state == 0) {
        // Back, with the join asked for again: the wait for its member list
        // counts from here.
        if (work && work->rejoined)
            AwaitRejoinList(uint64_t(record.GetInt("memberlists")));
        return;
    }
    if (memberPanel)
        memberPanel->ClearAll();
    loadedMemberList.reset(); // the list that comes after the reconnect is shown again
    AppendMsg(ChatPane::Private, NetworkLine(time, state));
    EndOverRoom();
}

void TWndRoom::Response_OneMemberInRoom(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record) || !work)
        return;
    tagMemberInfo member(-1);
    const int userid = record.GetInt("userid");
    const int position = work->FindMember(userid, &member);
    if (member.userid != userid)
        return; // not in the connection's list (left again already)
    if (memberPanel)
        memberPanel->AddMember(position, member);
    ShowUserEnter(member);
}

void TWndRoom::Response_UpdateGold(int)
{
    UpdateGold();
}

void TWndRoom::Response_KickoutUserRoom(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    CLogger::GetInstance()->LogInfo("%s Self:%d ", "TWndRoom::Response_KickoutUserRoom",
                                    TDataWork::GetInstance()->GetUserId());
    TDataWork::GetInstance()->PostToMain(MainCode::Kicked, record);
}

void TWndRoom::Response_OneUserExitRoom(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    const int srcid = record.GetInt("srcid");
    CLogger::GetInstance()->LogInfo("%s Self:%d, src:%d, to:%d", "TWndRoom::Response_OneUserExitRoom", self, srcid,
                                    record.GetInt("toid"));
    if (memberPanel) {
        if (srcid == self) {
            memberPanel->ClearAll();
            loadedMemberList.reset();
        }
        memberPanel->RemoveMember(srcid);
    }
    tagMemberInfo member;
    if (!dfg->GetUserConfig()->room_shield_inout_msg && dfg->GetMemberInfoById(srcid, member)) {
        const auto now = std::chrono::steady_clock::now();
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastExit.at).count();
        if (srcid != lastExit.userid || since > 1000)
            AppendMsg(ChatPane::Public, ExitLine(member));
        lastExit.userid = srcid;
        lastExit.at = now;
    }
    if (giftPanel)
        giftPanel->RemoveGiveTo(srcid);
    if (auto* target = qobject_cast<UIComboBox*>(form.FindWidget(QStringLiteral("char_touser"))))
        target->RemoveItem(0, srcid);
}
