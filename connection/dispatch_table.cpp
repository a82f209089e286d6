// The dispatch table of the chat-server responses: one row per message id
// that has a decoder. Ids without a row (0, 5, 14, 17, 24, 25, 33, 35 and
// 39 to 255) are ignored.

#include "connection/dispatch.h"
#include "connection/dispatchrule.h"
#include "connection/workhandler.h"
#include "core/logger.h"

namespace {
using W = WorkHandler;
// Names for the two trailing flags of a row. A row that sets only the second must still spell out
// false for the first.
constexpr bool kExact = true;
// Rows with this flag have decoders that call PayloadFits themselves, so removing that call from
// such a decoder removes its length check.
constexpr bool kOwn = true;
} // namespace

// The table is built on the first call, which C++ makes thread-safe, and does not change
// afterwards, so references and row pointers stay valid. A minimum size is tied to the layout its
// decoder reads: a nickname change needs 4 + 32 = 36 bytes, a siege update 52 + 32 = 84. For the
// member list it covers just the 3 header bytes, as the decoder counts the records itself. A
// changed layout needs its row changed too.
const std::vector<DispatchRow>& DispatchRows()
{
    // { id, min size, name in the invalid-payload line, decoder, exact, own }
    // min size 0: no minimum, the decoder reads only whole records.
    static const std::vector<DispatchRow> rows = {
        {1, 12, "WorkHandler::OnResponse_Hello", &W::OnResponse_Hello},
        {2, 40, "WorkHandler::OnResponse_ErrorInfo", &W::OnResponse_ErrorInfo},
        {3, 199, "WorkHandler::OnResponse_Login", &W::OnResponse_Login, kExact},
        {4, 437, "WorkHandler::OnResponse_JoinRoom", &W::OnResponse_JoinRoom, kExact},
        {6, 199, "WorkHandler::OnResponse_OneMemberInRoom", &W::OnResponse_OneMemberInRoom},
        {7, 3, "WorkHandler::OnResponse_MemberList", &W::OnResponse_MemberList, false, kOwn},
        {8, 14, "WorkHandler::OnResponse_KickoutUserRoom", &W::OnResponse_KickoutUserRoom},
        {9, 1133, "WorkHandler::OnResponse_ChatMsg", &W::OnResponse_ChatMsg},
        {10, 1128, "WorkHandler::OnResponse_RoomNotify", &W::OnResponse_RoomNotify},
        {11, 1128, "WorkHandler::OnResponse_RoomSpeak", &W::OnResponse_RoomSpeak},
        {12, 162, "WorkHandler::OnResponse_TradeGift", &W::OnResponse_TradeGift},
        {13, 291, "WorkHandler::OnResponse_GiftLottery", &W::OnResponse_GiftLottery},
        {15, 12, "WorkHandler::OnResponse_UserMicStatus", &W::OnResponse_UserMicStatus, false, kOwn},
        {16, 0, "WorkHandler::OnResponse_ServerConfig", &W::OnResponse_ServerConfig},
        {18, 14, "WorkHandler::OnResponse_UserExitRoom", &W::OnResponse_UserExitRoom},
        {19, 13, "WorkHandler::OnResponse_RequestLink", &W::OnResponse_RequestLink},
        {20, 14, "WorkHandler::OnResponse_UserAgreeLink", &W::OnResponse_UserAgreeLink},
        {21, 14, "WorkHandler::OnResponse_Version", &W::OnResponse_Version},
        {22, 48, "WorkHandler::OnResponse_SendRedPacket", &W::OnResponse_SendRedPacket},
        {23, 36, "WorkHandler::OnResponse_UpdateCoin", &W::OnResponse_UpdateCoin},
        {26, 48, "WorkHandler::OnResponse_RobRedPacket", &W::OnResponse_RobRedPacket},
        {27, 0, "WorkHandler::OnResponse_RoomList", &W::OnResponse_RoomList},
        {28, 46, "WorkHandler::OnResponse_ListRedPacket", &W::OnResponse_ListRedPacket},
        {29, 84, "WorkHandler::OnResponse_UpdateSiege", &W::OnResponse_UpdateSiege},
        {30, 44, "WorkHandler::OnResponse_JoinRoomFail", &W::OnResponse_JoinRoomFail},
        {31, 76, "WorkHandler::OnResponse_ForwardMessage", &W::OnResponse_ForwardMessage},
        {32, 1028, "WorkHandler::OnResponse_SystemMessage", &W::OnResponse_SystemMessage},
        {34, 36, "WorkHandler::OnResponse_UpdateNickname", &W::OnResponse_UpdateNickname, false, kOwn},
        {36, 1420, "WorkHandler::OnResponse_ZegoToken", &W::OnResponse_ZegoToken, false, kOwn},
        {37, 1097, "WorkHandler::OnResponse_CdnPublishAuth", &W::OnResponse_CdnPublishAuth},
        {38, 56, "RightsList", &W::RightsList, false, kOwn},
    };
    return rows;
}

// Takes the minimum from the dispatch table, so decoders do not repeat the number. Extra bytes are
// accepted, and the exact flag is not looked at here.
bool PayloadFits(const tagMsgDataInfo& info, const char* payload, bool logLine)
{
    const DispatchRow* row = FindDispatchRow(info.mainid);
    // An id without a row needs 0 bytes, so any non-null payload with a length of zero or more
    // passes.
    const int need = row ? row->minSize : 0;
    // A null payload fails even when the minimum is 0. For the member list, 2 bytes fail and 3
    // pass.
    if (payload && info.datalen >= need)
        return true;
    // The row may be missing here, when the pointer is null or the length negative, hence the
    // substitute name.
    if (logLine)
        CLogger::GetInstance()->LogInfo("%s invalid payload mainid:%d datalen:%d required:%d",
                                        row ? row->name : "WorkHandler", info.mainid, info.datalen, need);
    return false;
}
