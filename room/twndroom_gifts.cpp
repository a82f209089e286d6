// The room window's gifts: the gift request and the gift (12) and lottery
// (13) events with their lines, runway entries, animations, win display and
// the stored lottery announcement.

#include "room/twndroom.h"

#include "connection/workhandler.h"
#include "core/helpers.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/animationqueue.h"
#include "room/giftlines.h"
#include "room/giftratelimit.h"
#include "room/tpanelrunway.h"
#include "roomfeatures/dialog_group_gift.h"
#include "roomfeatures/tuigift.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstring>

// Sends gift requests through UserRequest and turns the gift events that come back into what the
// room shows. A response handler first takes its record by slot, then has an event built from it
// and the room's current ChatEnv, and only acts on the parts that event sets. Chat lines go out
// first, then the runway, which may be absent, and the effect or win panel. An announced lottery
// also leaves its encoded record in TDataWork and on disk.
bool TWndRoom::Request_TradeGift(int toid, int giftid, int count)
{
    // The limit is asked before the group branch, so opening the group dialog passes through it
    // too. A call held back returns true, as a handled one does, and sends nothing.
    if (!GiftRateLimit::Shared().Pass(GiftRateLimit::NowMs()))
        return true;
    if (giftid == kGroupGiftId) {
        // One dialog serves the whole life of the window, so its users are loaded again on each
        // opening to follow who is in the room now.
        if (!groupGift)
            groupGift = new dialog_group_gift(this, this);
        groupGift->LoadUsers();
        return true;
    }
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("toid", toid);
    request.SetInt("giftid", giftid);
    request.SetInt("count", count);
    request.SetInt("banonymous", giftPanel && giftPanel->IsAnonymous() ? 1 : 0);
    return UserRequest(kReqTradeGift, request, [&] {
        if (!IsUserInRoom(toid)) {
            ShowTipLine(QStringLiteral("user_not_in_room"));
            return false;
        }
        return toid != 0;
    });
}

bool TWndRoom::Request_GroupGift(QList<int> userids, int giftid, int quantity, bool anonymous)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("giftid", giftid);
    request.SetInt("quantity", quantity);
    request.SetInt("banonymous", anonymous ? 1 : 0);
    for (int id : userids)
        request.list.push_back(std::to_string(id));
    return UserRequest(kReqGroupGift, request);
}

QList<int> TWndRoom::RoomMemberIds() const
{
    // Stays empty while the room has no connection object.
    QList<int> ids;
    MemberInfoList members;
    if (work)
        work->GetMemberList(members);
    for (const tagMemberInfo& member : members)
        ids.append(member.userid);
    return ids;
}

void TWndRoom::ShowTipLine(QString key)
{
    AppendMsg(ChatPane::Private, TipLine(key));
}

AnimationQueue* TWndRoom::Animations()
{
    // Created at the first effect; later effects join the same queue.
    if (!animations)
        animations = new AnimationQueue(this);
    return animations;
}

void TWndRoom::Response_TradeGift(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const GiftEvent event = TradeGiftEvent(record, ChatEnv::Current(roomid));
    if (event.flash)
        emit notifyFlashWindow(true);
    AppendLines(event.lines);
    if (event.runway && runway) {
        const RunwayGift& r = event.runwayGift;
        runway->ShowGift(r.sender, r.receiver, r.senderGenderIcon, r.receiverGenderIcon, r.senderLevelIcon,
                         r.receiverLevelIcon, r.giftId);
    }
    if (!event.effectFile.isEmpty())
        Animations()->Play(event.effectFile);
}

void TWndRoom::Response_GiftLottery(int slot)
{
    MsgData record;
    if (!TakeRecord(slot, record))
        return;
    const QString time32 = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm"));
    const LotteryEvent event = GiftLotteryEvent(record, ChatEnv::Current(roomid), time32);
    AppendLines(event.lines);
    // Stands before the announce check, so a win that is not announced still gets its panel.
    if (event.win)
        ShowWinPanel(event.winMultiple);
    if (!event.announce)
        return;
    if (runway)
        runway->ShowLottery(event.runway.sender, event.runway.receiver, event.runway.multiple, event.runway.total,
                            event.runway.time);
    // One encoding serves both the app context and the file, so the two hold the same bytes.
    const QByteArray image = EncodeRollRecord(event.roll);
    // Rooms opened later replay it from the app context.
    TDataWork::GetInstance()->SetRollRecord(image.constData());
    char* buffer = new char[size_t(image.size())];
    std::memcpy(buffer, image.constData(), size_t(image.size()));
    const QString path = TDataWork::GetSystemPath() + QStringLiteral("/roll.mbb");
    // A failed write is only logged: the lines, the runway and the app context are already done by
    // then.
    if (!WriteFile(path.toStdString(), buffer, size_t(image.size())))
        CLogger::GetInstance()->LogInfo("roll.mbb not written");
}
