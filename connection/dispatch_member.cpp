// Decoders of the member events of a room connection: one member entered, the
// member list in parts, kick, leave, microphone state, nickname change and
// siege titles. All run on the connection's receive thread.

#include "connection/dispatchrule.h"
#include "connection/fieldtable.h"
#include "connection/memberrecord.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "core/wirereader.h"

#include <algorithm>

namespace {
using K = FieldKind;

// Offsets count from the start of the 199-byte user record and must match those in
// memberrecord.cpp, since the same bytes are read once through this table for the event and once
// into a tagMemberInfo. The last field ends at 163 + 36 = 199. Balances, robot flag and microphone
// are not in the event.
const Field kOneMember[] = {
    {0, K::U32, "userid"},   {89, K::U32, "carid"},  {97, K::U8, "level"},        {84, K::I8, "gender"},
    {85, K::I8, "role"},     {88, K::I8, "admin"},   {86, K::I8, "logintype"},    {93, K::U32, "rechargeStar"},
    {36, K::Text, "nickname", 32}, {68, K::Text, "alias", 16}, {99, K::Text, "header", 64},
    {163, K::Text, "uuid", 36},
};
// Shared by kick and leave. The last field ends at 12 + 2 = 14, the minimum size of both dispatch
// rows.
const Field kLeave[] = {{0, K::U32, "vcbid"}, {4, K::U32, "srcid"}, {8, K::U32, "toid"}, {12, K::U16, "reasonid"}};
const Field kMic[] = {{0, K::U32, "userid"}, {4, K::U32, "runid"}, {8, K::U16, "index"}, {10, K::U16, "action"}};
// Bytes 12 to 19 hold a 64-bit time, for which there is no field kind, so the decoder adds it to
// the record by itself.
const Field kSiege[] = {{0, K::U32, "king"}, {4, K::U32, "queen"}, {8, K::U32, "quantity"},
                        {20, K::Text, "king_name", 32}, {52, K::Text, "queen_name", 32}};

CLogger* Log()
{
    return CLogger::GetInstance();
}

bool DemandsLogin(int reason, std::initializer_list<int> reasons)
{
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}
} // namespace

void WorkHandler::OnResponse_OneMemberInRoom(const tagMsgDataInfo& info, const char* p)
{
    // The event record comes straight from the wire; the alias rule and the siege title affect
    // only the tagMemberInfo built next.
    MsgData record = DecodeRecord(p, info.datalen, kOneMember);
    tagMemberInfo member;
    // A payload that cannot hold a whole record changes no list and posts nothing.
    if (!ReadMemberRecord(p, info.datalen, 0, MemberRecordKind::OneMember, member))
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    int king = 0, queen = 0;
    dfg->GetSiegeIds(&king, &queen);
    // The title must be set before the member is handed on, so that the connection's list and the
    // app context both get it.
    ApplySiegeTitle(member, king, queen);
    UpsertMember(member);
    dfg->UpdateMember(member);
    dfg->DownloadAvatar(member.header);
    if (member.userid == dfg->GetUserId()) {
        // A record of this message leaves uuid empty and has no mw_pwd, so both are carried over
        // from the old self before it is overwritten. The lists were updated earlier, from a
        // member without mw_pwd.
        dfg->ModifySelf([&member](tagMemberInfo& self) {
            member.mw_pwd = self.mw_pwd;
            member.uuid = self.uuid;
            self = member;
        });
    }
    PostResponse(info.mainid, std::move(record));
}

// Three signed bytes lead the payload: number of parts, index of this part, and its member count;
// the records follow. A part is the last when index + 1 equals parts. Ordinary parts go into the
// member list as they arrive, while those of the list after a rejoin are gathered and swapped in
// together.
void WorkHandler::OnResponse_MemberList(const tagMsgDataInfo& info, const char* p)
{
    if (!PayloadFits(info, p, false)) {
        drops_.Dropped(info.mainid, info.datalen, "shorter than a member list header");
        return;
    }
    const int len = info.datalen;
    const int parts = wire::ReadI8(p, len, 0);
    const int index = wire::ReadI8(p, len, 1);
    const int count = wire::ReadI8(p, len, 2);
    // Integer division leaves out a cut record: 401 bytes give (401 - 3) / 199 = 2. If such a
    // payload claims 3 members, the drop is logged, two are read and the loop breaks at the third.
    const int whole = (len - 3) / kWireUserRecordSize;
    if (count < 0 || count > whole)
        drops_.Dropped(info.mainid, info.datalen,
                       "lists " + std::to_string(count) + " members, holds " + std::to_string(whole)
                           + " whole records; the whole ones are kept");
    TDataWork* dfg = TDataWork::GetInstance();
    const int own = dfg->GetUserId();
    const tagMemberInfo self = dfg->GetSelf();
    int king = 0, queen = 0;
    GetSiegeIds(&king, &queen);
    MemberInfoList part;
    // A negative count cast to size_t would ask for an enormous reserve, so it is clamped to 0;
    // the loop then does not run either.
    part.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const int at = 3 + kWireUserRecordSize * i;
        if (!wire::Fits(len, at, kWireUserRecordSize))
            break; // only whole records
        tagMemberInfo member;
        // The own entry starts from the copy of self taken before the loop, so only balances,
        // admin level and microphone come from the wire. Both readers can ignore their result
        // because the fit was checked above.
        if (wire::ReadInt(p, len, at) == own)
            ReadOwnMemberRecord(p, len, at, self, member);
        else
            ReadMemberRecord(p, len, at, MemberRecordKind::ListMember, member);
        ApplySiegeTitle(member, king, queen);
        dfg->UpdateMember(member);
        dfg->DownloadAvatar(member.header);
        part.push_back(std::move(member));
    }
    // The index is tested first, so a later part cannot use up the flag. The exchange clears it,
    // which makes the replacement happen once for each time it is set.
    if (index == 0 && replace_member_list_.exchange(false)) {
        rejoin_list_open_ = true; // the list after a rejoin is the room as it is now
        rejoin_list_.clear();
    }
    if (!rejoin_list_open_) {
        UpsertMembers(std::move(part));
    } else {
        // Until the last part is in, the room's list stays as it was, so readers do not see a
        // half-filled room. With 3 parts, indexes 0 and 1 only append and index 2 replaces.
        rejoin_list_.insert(rejoin_list_.end(), std::make_move_iterator(part.begin()),
                            std::make_move_iterator(part.end()));
        if (index + 1 == parts) {
            rejoin_list_open_ = false;
            ReplaceMembers(std::move(rejoin_list_));
            // A moved-from vector has no promised content, so it is emptied explicitly.
            rejoin_list_.clear();
        }
    }
    if (index + 1 == parts)
        ++member_list_generation_; // before the event, so its receiver sees the whole list
    // One event for the first and one for the last part of a list sent in parts.
    if (index == 0 || index + 1 == parts) {
        MsgData record;
        record.SetInt("roomid", RoomId());
        PostResponse(info.mainid, std::move(record));
    }
    Log()->LogInfo("member:%d", MemberCount());
}

void WorkHandler::OnResponse_KickoutUserRoom(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kLeave);
    const int vcbid = record.GetInt("vcbid"), srcid = record.GetInt("srcid");
    const int reason = record.GetInt("reasonid");
    Log()->LogInfo("user:%d toid:%d kickout room:%d", srcid, record.GetInt("toid"), vcbid);
    // A kick of another user is only logged; the member list is left alone and no event is posted.
    if (srcid != UserId())
        return;
    Log()->LogInfo("room:%d kickout is self", vcbid);
    {
        // The lock is held through the post and the stop. std::mutex is not recursive, so neither
        // PostResponse nor StopAfterOwnExit may lock member_mutex_.
        std::lock_guard<std::mutex> lock(member_mutex_);
        if (RemoveMemberLocked(srcid))
            PostResponse(info.mainid, record);
        StopAfterOwnExit();
    }
    // Asked for even when no removal was reported above. The codes differ from those of a leave:
    // reason 4 leads to the login here but not there.
    if (DemandsLogin(reason, {4, 5, 6})) {
        Log()->LogInfo("notify go to login.");
        TDataWork::GetInstance()->PostToMain(MainCode::Relogin, record);
    }
}

void WorkHandler::OnResponse_UserExitRoom(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kLeave);
    const int srcid = record.GetInt("srcid"), toid = record.GetInt("toid");
    const int reason = record.GetInt("reasonid");
    const bool self = srcid == UserId();
    // This case returns before the removal, so the own entry stays in the list and no leave event
    // is posted.
    if (self && toid == srcid && reason == 2) {
        RejoinRoom(); // the server asks this client to join again
        return;
    }
    {
        std::lock_guard<std::mutex> lock(member_mutex_);
        RemoveMemberLocked(srcid);
    }
    // Unlike the kick, this is posted whether or not the member was in the list, and outside the
    // lock. For the own user it goes out before the connection is stopped.
    PostResponse(info.mainid, record);
    if (!self)
        return;
    StopAfterOwnExit();
    if (DemandsLogin(reason, {5, 6}))
        TDataWork::GetInstance()->PostToMain(MainCode::Relogin, record);
}

void WorkHandler::OnResponse_UserMicStatus(const tagMsgDataInfo& info, const char* p)
{
    // Per-record lines are for debugging: a busy room sends many of these.
    Log()->Log(LogLevel::Debug, "[VIDEO_TRACE] event=MIC_RESPONSE_RECEIVED roomid:%d mainid:%d clientfd:%d payload:%d",
               RoomId(), info.mainid, info.socket, info.datalen);
    if (!PayloadFits(info, p, true))
        return;
    MsgData record = DecodeRecord(p, info.datalen, kMic);
    const int userid = record.GetInt("userid"), index = record.GetInt("index");
    // Ids are kept as int with their bits unchanged, so 3000000000 is stored as -1294967296; the
    // cast prints the original number again.
    Log()->Log(LogLevel::Debug, "[VIDEO_TRACE] event=MIC_RESPONSE_PARSED roomid:%d userid:%u action:%u micindex:%u",
               RoomId(), unsigned(userid), unsigned(record.GetInt("action")), unsigned(index));
    // Who holds which microphone is this list: it follows every message. The
    // member's record (its row in the member list) says the same; a leave's
    // index names the microphone left, which the member no longer holds.
    const int action = record.GetInt("action");
    // Actions 2 and 3 map to the fixed values 11 and 12, whatever the index. Action 1 with index 4
    // gives 4, while action 0 with index 4 gives 0, though the posted record still says 4.
    const int held = action == 0 ? 0 : action == 2 ? 11 : action == 3 ? 12 : index;
    TDataWork::GetInstance()->ModifyMember(userid, [held](tagMemberInfo& m) { m.mic = held; }, true);
    SetMemberMic(userid, held);
    // The mask keeps the low 31 bits, so the entry is never negative: a serial of 2^31 + 5 becomes
    // 5. Code that compares it must mask its own serial in the same way.
    record.SetInt("link", int(LinkSerial() & 0x7fffffff)); // it answers a request of this link
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_UpdateNickname(const tagMsgDataInfo& info, const char* p)
{
    // No invalid-payload line is asked for here, because the drop log writes one and limits how
    // many appear.
    if (!PayloadFits(info, p, false)) {
        drops_.Dropped(info.mainid, info.datalen, "shorter than a nickname change");
        return;
    }
    const int userid = wire::ReadInt(p, info.datalen, 0);
    const std::string nickname = wire::ReadText(p, info.datalen, 4, 32);
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->ModifyMember(userid, [&nickname](tagMemberInfo& m) { m.nickname = nickname; });
    if (userid == dfg->GetUserId())
        dfg->ModifySelf([&nickname](tagMemberInfo& self) { self.nickname = nickname; });
    // The event carries only the id. The name has to be stored before this point, so that a
    // receiver looking it up finds the new one.
    MsgData record;
    record.SetInt("userid", userid);
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_UpdateSiege(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kSiege);
    // The 64-bit time does not fit an int entry, so it travels as decimal text.
    record.SetString("time", std::to_string(wire::ReadU64(p, info.datalen, 12)));
    const int king = record.GetInt("king"), queen = record.GetInt("queen");
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetSiegeIds(king, queen);
    dfg->ApplySiegeTitles(king, queen);
    {
        std::lock_guard<std::mutex> lock(member_mutex_);
        siege_king_ = king;
        siege_queen_ = queen;
        for (tagMemberInfo& m : members_) {
            // Former holders lose their title before the new ones are set; other siege values are
            // kept. If the king changes from 7 to 9, member 7 goes to 0 and member 9 to 1.
            if (m.siege == 1 || m.siege == 2)
                m.siege = 0;
            if (m.userid == king)
                m.siege = 1;
            if (m.userid == queen)
                m.siege = 2;
        }
        TDataWork::SortMembers(members_, king, queen);
        // Sorting moves the members, so the order data has to be rebuilt after it and under the
        // same lock.
        RebuildMemberOrderLocked();
        // The flag is measured, not assumed: it is true only if sortweight never rises along the
        // list. Weights 9, 5, 5 count as ordered, 5, 9 do not.
        members_ordered_ = std::is_sorted(members_.begin(), members_.end(), [](const tagMemberInfo& a,
                                                                               const tagMemberInfo& b) {
            return a.sortweight > b.sortweight;
        });
    }
    // Passed without a move because the same record is posted again, to the main receiver, on the
    // next line.
    PostResponse(info.mainid, record);
    dfg->PostToMain(MainCode::Siege, record);
}
