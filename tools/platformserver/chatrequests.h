#pragma once
// The client's request payloads as the platform server reads them: one plain
// record per request type, read field by field with bounds-checked
// little-endian reads. A payload shorter than its fixed size is refused.

#include <cstdint>
#include <string>
#include <vector>

namespace platform_chat {

// The hello's check word both sides compute from the user id:
// (userid * 2654435761) mod 2^32 XOR 0x0575A5A5, unsigned 32-bit.
uint32_t CheckWord(uint32_t userid);

struct HelloReq { uint32_t userid = 0, roomid = 0, check = 0; };
struct LoginReq {
    int kind = 0;           // 0 by number, 1 by account name
    uint32_t userid = 0;    // kind 0
    std::string alias;      // kind 1
    std::string password;
};
struct JoinReq { uint32_t userid = 0, roomid = 0; std::string password; };
// Kick (8): srcid is the member removed, toid the acting member.
struct KickReq { uint32_t roomid = 0, srcid = 0, toid = 0, reason = 0; };
// Microphone (14): the member put on or off, the acting member (or 0, or the
// member again), the index (11, 12 or 0) and the action (0 leave, 1 any public,
// 2 private, 3 secret).
struct MicReq { uint32_t roomid = 0, userid = 0, runid = 0, index = 0, action = 0; };
// Video-link invitation (19) and answer (20: agreed 1 or 0).
struct LinkReq { uint32_t roomid = 0, srcid = 0, toid = 0, index = 0, agreed = 0; };
struct NicknameReq { uint32_t userid = 0; std::string nickname; };
struct ChatReq {
    uint32_t roomid = 0, srcid = 0, toid = 0, type = 0, textlen = 0;
    bool isPrivate = false, anonymous = false;
    std::string text;
};
struct NoticeReq { uint32_t roomid = 0, userid = 0, textlen = 0; bool anonymous = false; std::string text; };
struct ForwardReq { uint32_t roomid = 0, srcid = 0, toid = 0; std::string text; };
struct RoomUserReq { uint32_t roomid = 0, userid = 0; }; // keep-alive (17), exit (18: +userid again)
struct TokenReq { uint32_t userid = 0, roomid = 0; };
// Group gift (33): the recipients as the count byte announces them (at most 201).
struct GroupGiftReq {
    uint32_t roomid = 0, userid = 0, giftid = 0, quantity = 0;
    int anonymous = 0;
    std::vector<uint32_t> ids;
};
struct GiftReq { uint32_t roomid = 0, srcid = 0, toid = 0, giftid = 0, count = 0; int anonymous = 0; };

// Each returns false when the payload is too short; the flag byte of the
// frame decides the login kind.
bool ReadHello(const std::string& p, HelloReq* out);
bool ReadLogin(const std::string& p, int flag, LoginReq* out);
bool ReadJoin(const std::string& p, JoinReq* out);
bool ReadKick(const std::string& p, KickReq* out);
bool ReadChat(const std::string& p, ChatReq* out);
bool ReadNotice(const std::string& p, NoticeReq* out);
bool ReadForward(const std::string& p, ForwardReq* out);
bool ReadRoomUser(const std::string& p, RoomUserReq* out);
bool ReadToken(const std::string& p, TokenReq* out);
bool ReadGift(const std::string& p, GiftReq* out);
bool ReadGroupGift(const std::string& p, GroupGiftReq* out);
bool ReadMic(const std::string& p, MicReq* out);
bool ReadLink(const std::string& p, LinkReq* out);
bool ReadLinkAnswer(const std::string& p, LinkReq* out);
bool ReadNickname(const std::string& p, NicknameReq* out);

} // namespace platform_chat
