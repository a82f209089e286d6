/*
 * Turns raw request payloads into the plain records that the chat handlers work on. Each reader
 * checks the length once for all its fixed fields, then reads them at fixed offsets, and returns
 * false without touching the record when the payload is too short. The values are copied as sent:
 * whether a room, user or amount makes sense is left to the handlers, which compare them with the
 * connection. The readers share no state and can be called in any order.
 */
#include "tools/platformserver/chatrequests.h"

#include <algorithm>

#include "tools/testchatserver/testchatserver.h"

namespace platform_chat {

using testchat::LeText;
using testchat::LeU16;
using testchat::LeU32;
using testchat::LeU8;

// The unsigned product wraps at 32 bits, which is part of the formula. User id 1 gives 0x9E3779B1
// XOR 0x0575A5A5 = 0x9B42DC14.
uint32_t CheckWord(uint32_t userid)
{
    return (userid * 2654435761u) ^ 0x0575A5A5u;
}

bool ReadHello(const std::string& p, HelloReq* out)
{
    if (p.size() < 12)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8) };
    return true;
}

// The two login kinds have different layouts and minimum sizes. Only the fields of the kind found
// are written, so the caller must look at `kind` before using the alias or the user id.
bool ReadLogin(const std::string& p, int flag, LoginReq* out)
{
    if (flag == 1) {
        if (p.size() < 123)
            return false;
        out->kind = 1;
        out->alias = LeText(p, 3, 16);
        out->password = LeText(p, 19, 64);
        return true;
    }
    if (p.size() < 114)
        return false;
    out->kind = 0;
    out->userid = LeU32(p, 0);
    out->password = LeText(p, 10, 64);
    return true;
}

bool ReadJoin(const std::string& p, JoinReq* out)
{
    // The size check covers the whole 176-byte request, although only the first 72 bytes are read.
    if (p.size() < 176)
        return false;
    out->userid = LeU32(p, 0);
    out->roomid = LeU32(p, 4);
    out->password = LeText(p, 8, 64);
    return true;
}

bool ReadKick(const std::string& p, KickReq* out)
{
    if (p.size() < 14)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU16(p, 12) };
    return true;
}

// The fixed size is a 24-byte head plus 1024 bytes of text. `textlen` is passed on as the client
// sent it and is not compared with the text.
bool ReadChat(const std::string& p, ChatReq* out)
{
    if (p.size() < 1048)
        return false;
    out->roomid = LeU32(p, 0);
    out->srcid = LeU32(p, 4);
    out->toid = LeU32(p, 8);
    out->type = LeU32(p, 12);
    out->textlen = LeU32(p, 16);
    // Only the value 1 makes a message private, while any value but 0 makes it anonymous.
    out->isPrivate = LeU16(p, 20) == 1;
    out->anonymous = LeU16(p, 22) != 0;
    out->text = LeText(p, 24, 1024);
    return true;
}

bool ReadNotice(const std::string& p, NoticeReq* out)
{
    if (p.size() < 1036)
        return false;
    out->roomid = LeU32(p, 0);
    out->userid = LeU32(p, 4);
    out->textlen = LeU16(p, 8);
    out->anonymous = LeU16(p, 10) != 0;
    out->text = LeText(p, 12, 1024);
    return true;
}

bool ReadForward(const std::string& p, ForwardReq* out)
{
    if (p.size() < 76)
        return false;
    out->roomid = LeU32(p, 0);
    out->srcid = LeU32(p, 4);
    out->toid = LeU32(p, 8);
    out->text = LeText(p, 12, 64);
    return true;
}

bool ReadRoomUser(const std::string& p, RoomUserReq* out)
{
    if (p.size() < 8)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4) };
    return true;
}

bool ReadToken(const std::string& p, TokenReq* out)
{
    if (p.size() < 8)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4) };
    return true;
}

bool ReadGift(const std::string& p, GiftReq* out)
{
    if (p.size() < 21)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU32(p, 12), LeU32(p, 16), int(LeU8(p, 20)) };
    return true;
}

// The 18-byte head is required, but the id list may be shorter than its count byte says; the ids
// that are there are kept, and none at all still counts as read.
bool ReadGroupGift(const std::string& p, GroupGiftReq* out)
{
    if (p.size() < 18)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU32(p, 12), int(LeU8(p, 16)), {} };
    const size_t count = std::min<size_t>(LeU8(p, 17), 201);
    // Stops at the first id that does not fit completely. With 30 bytes and a count of 5, the ids
    // at 18, 22 and 26 are read and the fourth would need 34 bytes.
    for (size_t i = 0; i < count && 18 + i * 4 + 4 <= p.size(); ++i)
        out->ids.push_back(LeU32(p, 18 + i * 4));
    return true;
}

// The braces fill the record in the order its fields are declared, so reordering MicReq would swap
// values without a compile error.
bool ReadMic(const std::string& p, MicReq* out)
{
    if (p.size() < 16)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU16(p, 12), LeU16(p, 14) };
    return true;
}

// An invitation has no answer byte, so `agreed` is set to 0; ReadLinkAnswer reads one byte more
// for it.
bool ReadLink(const std::string& p, LinkReq* out)
{
    if (p.size() < 13)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU8(p, 12), 0 };
    return true;
}

bool ReadLinkAnswer(const std::string& p, LinkReq* out)
{
    if (p.size() < 14)
        return false;
    *out = { LeU32(p, 0), LeU32(p, 4), LeU32(p, 8), LeU8(p, 12), LeU8(p, 13) };
    return true;
}

bool ReadNickname(const std::string& p, NicknameReq* out)
{
    if (p.size() < 36)
        return false;
    out->userid = LeU32(p, 0);
    out->nickname = LeText(p, 4, 32);
    return true;
}

} // namespace platform_chat
