// Decoders of the room traffic a room window shows as it comes: chat lines,
// notices, speaker and server texts, forwarded link commands, gifts, lottery
// results, coin updates and video-link messages. Receive thread.

#include "connection/fieldtable.h"
#include "connection/memberrecord.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/wirereader.h"

#include <climits>

namespace {
using K = FieldKind;

// Each row gives the byte offset, the kind, the record key and, for texts, the width in bytes.
// Offsets chain where fields touch: 43 + 32 = 75, then 75 + 32 = 107. Bytes no row names, such as
// 16 to 35 here, are not decoded.
const Field kChat[] = {
    {0, K::U32, "vcbid"},  {4, K::U32, "srcid"},     {8, K::U32, "toid"},    {12, K::U32, "role"},
    {36, K::U32, "type"},  {40, K::I8, "isprivate"}, {41, K::U16, "textlen"}, {43, K::Text, "src_nickname", 32},
    {75, K::Text, "to_nickname", 32}, {107, K::U16, "banonymous"}, {109, K::Text, "content", 1024},
};
// Notices (10) and speaker messages (11) share a layout.
const Field kNotice[] = {
    {0, K::U32, "vcbid"},     {4, K::U32, "userid"},        {8, K::U32, "role"},
    {12, K::U32, "level"},    {16, K::U32, "gender"},       {20, K::U16, "textlen"},
    {22, K::U16, "banonymous"}, {24, K::Text, "roomname", 32}, {56, K::Text, "username", 32},
    {88, K::Text, "alias", 16}, {104, K::Text, "content", 1024},
};
// The first four bytes are left out of the record.
const Field kSystem[] = {{4, K::Text, "message", 1024}};
const Field kForward[] = {{0, K::U32, "roomid"}, {4, K::U32, "srcid"}, {8, K::U32, "toid"}, {12, K::Text, "text", 64}};
// Roles, levels and genders interleave: sender, receiver, sender, ...
const Field kGift[] = {
    {0, K::U32, "vcbid"},       {4, K::U32, "srcid"},        {8, K::U32, "toid"},
    {12, K::U32, "giftid"},     {16, K::U32, "count"},       {20, K::I8, "banonymous"},
    {21, K::I8, "broadcast"},   {22, K::U16, "src_role"},    {24, K::U16, "to_role"},
    {26, K::U16, "src_level"},  {28, K::U16, "to_level"},    {30, K::U16, "src_gender"},
    {32, K::U16, "to_gender"},  {34, K::Text, "srcAccount", 32}, {66, K::Text, "toAccount", 32},
    {98, K::Text, "srcalias", 32}, {130, K::Text, "toalias", 32},
};
// The multiple is a 16-byte number text turned into an int here; "total" stays text, so that
// OnResponse_GiftLottery can parse it in 64 bits.
const Field kLottery[] = {
    {0, K::U32, "vcbid"},        {4, K::U32, "userid"},        {8, K::U32, "giftid"},
    {12, K::U32, "count"},       {16, K::U16, "stcrole"},      {18, K::U16, "srclevel"},
    {20, K::U16, "srcgender"},   {22, K::U32, "toid"},         {26, K::U16, "torole"},
    {28, K::U16, "tolevel"},     {30, K::U16, "togender"},     {32, K::U16, "topublic"},
    {34, K::I8, "banonymous"},   {35, K::Atoi, "multiple", 16}, {51, K::Text, "total", 16},
    {67, K::Text, "srcalias", 32}, {99, K::Text, "src_nickname", 32}, {131, K::Text, "to_nickname", 32},
    {163, K::Text, "detail", 128},
};
const Field kLink[] = {{0, K::U32, "vcbid"}, {4, K::U32, "srcid"}, {8, K::U32, "toid"}, {12, K::U8, "index"}};
// The layout of kLink with the answer in the byte after the index.
const Field kLinkAnswer[] = {
    {0, K::U32, "vcbid"}, {4, K::U32, "srcid"}, {8, K::U32, "toid"}, {12, K::U8, "index"}, {13, K::U8, "agreed"},
};

// A balance text that is no number, or below zero, keeps the stored balance.
int64_t Balance(const std::string& text, int64_t stored, bool* bad)
{
    // Parsing with two different fallbacks tells a bad text from a real number: "abc" gives 0 and
    // 1, which differ, while "0" gives 0 both times.
    const int64_t a = ParseInt64(text, 0), b = ParseInt64(text, 1);
    if (a != b || a < 0) {
        *bad = true;
        // The flag is only ever raised, never cleared, so one flag can serve several balances in a
        // row.
        return stored;
    }
    return a;
}
} // namespace

void WorkHandler::OnResponse_ChatMsg(const tagMsgDataInfo& info, const char* p)
{
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kChat));
}

void WorkHandler::OnResponse_RoomNotify(const tagMsgDataInfo& info, const char* p)
{
    MsgData record;
    // Notices and speaker messages are decoded with the same table, so this value tells the two
    // records apart: 1 here, 2 in OnResponse_RoomSpeak.
    record.SetInt("type", 1);
    DecodeFields(p, info.datalen, kNotice, record);
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_RoomSpeak(const tagMsgDataInfo& info, const char* p)
{
    MsgData record;
    record.SetInt("type", 2);
    DecodeFields(p, info.datalen, kNotice, record);
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_SystemMessage(const tagMsgDataInfo& info, const char* p)
{
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kSystem));
}

void WorkHandler::OnResponse_ForwardMessage(const tagMsgDataInfo& info, const char* p)
{
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kForward));
}

// Counts travel as unsigned 32-bit numbers; one beyond what an int holds
// reads back below zero (0xFFFFFFFF as -1) and is no count a gift can have.
void WorkHandler::OnResponse_TradeGift(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kGift);
    if (record.GetInt("count") < 0) {
        // The cast back to unsigned logs the count as it was sent: -1 appears as 4294967295. A
        // refused gift is not posted, so the receiver learns nothing of it.
        drops_.Dropped(info.mainid, info.datalen,
                       "gift count " + std::to_string(uint32_t(record.GetInt("count"))) + " refused");
        return;
    }
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_GiftLottery(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kLottery);
    // The multiple and the winnings are number texts: a multiple below zero or
    // past an int (read as the int's top), or winnings below zero, are refused.
    const int count = record.GetInt("count"), multiple = record.GetInt("multiple");
    // Winnings that are no number read as 0 here and so pass the check below; the record keeps the
    // text as it came.
    const int64_t total = ParseInt64(record.GetString("total"), 0);
    // A multiple of exactly 2147483647 is refused too, as it cannot be told from one that was cut
    // to the int's top.
    if (count < 0 || multiple < 0 || multiple == INT_MAX || total < 0) {
        drops_.Dropped(info.mainid, info.datalen,
                       "lottery count " + std::to_string(uint32_t(count)) + " multiple " + std::to_string(multiple)
                           + " winnings " + std::to_string(total) + " refused");
        return;
    }
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_UpdateCoin(const tagMsgDataInfo& info, const char* p)
{
    // The payload is the user id in bytes 0 to 3, then two 16-byte number texts at 4 and 20.
    const int userid = wire::ReadInt(p, info.datalen, 0);
    const std::string nk = wire::ReadText(p, info.datalen, 4, 16);
    const std::string nb = wire::ReadText(p, info.datalen, 20, 16);
    bool bad = false;
    TDataWork::GetInstance()->ModifyMember(
        userid,
        [&](tagMemberInfo& m) {
            // Each balance is judged by itself: with "500" and "x", nk becomes 500 and nb keeps
            // its stored value.
            m.nk = Balance(nk, m.nk, &bad);
            m.nb = Balance(nb, m.nb, &bad);
        },
        true);
    // Checked after both balances, so an update with two bad texts still gives one line.
    if (bad)
        CLogger::GetInstance()->LogInfo("coin update userid:%d holds a balance that is no number; kept", userid);
    // The record is empty because the new balances are already in the member data; posting comes
    // last so that whoever handles the event finds them there.
    PostResponse(info.mainid, MsgData());
}

void WorkHandler::OnResponse_RequestLink(const tagMsgDataInfo& info, const char* p)
{
    // The record only passes on who asks whom and the index; no link state is kept here.
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kLink));
}

void WorkHandler::OnResponse_UserAgreeLink(const tagMsgDataInfo& info, const char* p)
{
    // Posted whether the answer is yes or no; the receiver has to look at "agreed".
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kLinkAnswer));
}
