// Request 34: a member's new nickname. It is kept for the account's later
// member records and chat lines, and told to everybody in the room.

#include "tools/platformserver/chatservice.h"

#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

namespace platform_chat {

void ChatService::OnNickname(Peer& s, const testchat::Frame& f)
{
    // 36 bytes: user id, nickname (32).
    if (f.payload.size() < 36 || s.userid == 0)
        return;
    const uint32_t userid = testchat::LeU32(f.payload, 0);
    const std::string nickname = testchat::LeText(f.payload, 4, 32);
    // Only the own nickname, and never an empty one.
    const platform_demo::Account* account = demo_.FindLogin(s.userid);
    if (!account || int(userid) != s.userid || nickname.empty())
        return;
    shared_.Profiles().SetNickname(account->userid, nickname);
    if (s.roomid)
        SendToRoom(s.roomid, 34, testresp::Nickname(userid, nickname));
    Note("nickname " + std::to_string(userid) + " room " + std::to_string(s.roomid));
}

} // namespace platform_chat
