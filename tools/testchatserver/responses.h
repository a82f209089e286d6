#pragma once
// Payloads of the chat server's responses, built byte by byte as the server
// lays them out, for the test chat server and the decoder tests. They are
// written with their own little-endian writer, independent of the client's
// readers. Text fields get at most their width in bytes (a text that fills the
// field has no terminator), the rest is zero.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testresp {

using Payload = std::vector<unsigned char>;
// A payload as the text a frame is sent with.
inline std::string Bytes(const Payload& payload)
{
    return std::string(payload.begin(), payload.end());
}

class Writer {
public:
    explicit Writer(size_t size) : bytes_(size, 0) {}
    Writer& U8(size_t at, unsigned v);
    Writer& U16(size_t at, unsigned v);
    Writer& U32(size_t at, uint32_t v);
    Writer& U64(size_t at, uint64_t v);
    Writer& Text(size_t at, size_t width, const std::string& text);
    const Payload& Bytes() const { return bytes_; }

private:
    Payload bytes_;
};

// Frame of the wire: 10-byte header (length, id, flag 0, sequence), then the payload.
Payload Frame(int mainid, const Payload& payload, uint32_t seq);
// A payload cut or padded to `len` bytes.
Payload Resized(Payload payload, size_t len);

// The 199-byte wire user record (messages 3, 6 and each element of 7).
struct WireUser {
    uint32_t userid = 0;
    std::string nk, nb;    // balances as decimal text
    std::string nickname;  // text[32]
    std::string alias;     // text[16]
    int gender = 1, role = 0, logintype = 0, robot = 0, admin = 11; // int8 each
    uint32_t carid = 0, rechargeStar = 0;
    unsigned level = 0, mic = 0; // uint8 each
    std::string header;    // text[64]
    std::string uuid;      // text[36]
};
constexpr size_t kUserRecordSize = 199;

Payload Hello(uint32_t p0, uint32_t p1, uint32_t p2);                       // 1, 12 bytes
Payload ErrorInfo(uint32_t code, const std::string& msg);                   // 2, 40 bytes
Payload UserRecord(const WireUser& user);                                   // 3 and 6, 199 bytes

struct JoinReply {
    uint32_t userid = 0, roomid = 0, createrid = 0, carid = 0;
    std::string vcbname, vcbtheme, mediaserver;
    int collect = 0;
};
Payload JoinRoom(const JoinReply& join);                                    // 4, 437 bytes
Payload JoinRoomFail(uint32_t vcbid, uint32_t userid, uint32_t code);      // 30, 44 bytes
Payload Version(const std::string& version, const std::string& loadurl);   // 21, 272 bytes

struct RoomRecord {
    uint32_t roomid = 0, port = 0;
    std::string name, address;
};
// 27; count -1 writes the number of records.
Payload RoomList(const std::vector<RoomRecord>& rooms, int count = -1);
// 16: records of 192 bytes.
Payload ServerConfig(const std::vector<std::pair<std::string, std::string>>& settings);

// 7; count -1 writes the number of records.
Payload MemberList(int parts, int index, const std::vector<WireUser>& users, int count = -1);
Payload KickOrExit(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned reason); // 8 and 18, 14 bytes
Payload MicStatus(uint32_t userid, uint32_t runid, unsigned index, unsigned action); // 15, 12 bytes
Payload Nickname(uint32_t userid, const std::string& nickname);                      // 34, 36 bytes
Payload Siege(uint32_t king, uint32_t queen, uint32_t quantity, uint64_t time,
              const std::string& kingName, const std::string& queenName);            // 29, 84 bytes

struct ChatLine {
    uint32_t vcbid = 0, srcid = 0, toid = 0, role = 0, type = 0;
    int isprivate = 0;
    unsigned textlen = 0, banonymous = 0;
    std::string srcNickname, toNickname, content;
};
Payload ChatMsg(const ChatLine& chat);                                       // 9, 1133 bytes

struct Notice {
    uint32_t vcbid = 0, userid = 0, role = 0, level = 0, gender = 0;
    unsigned textlen = 0, banonymous = 0;
    std::string roomname, username, alias, content;
};
Payload RoomNotice(const Notice& notice);                                    // 10 and 11, 1128 bytes
Payload SystemMessage(const std::string& text);                              // 32, 1028 bytes
Payload ForwardMessage(uint32_t roomid, uint32_t srcid, uint32_t toid, const std::string& text); // 31, 76

struct Gift {
    uint32_t vcbid = 0, srcid = 0, toid = 0, giftid = 0, count = 0;
    int banonymous = 0, broadcast = 0;
    unsigned srcRole = 0, toRole = 0, srcLevel = 0, toLevel = 0, srcGender = 0, toGender = 0;
    std::string srcAccount, toAccount, srcAlias, toAlias;
};
Payload TradeGift(const Gift& gift);                                         // 12, 162 bytes

struct Lottery {
    uint32_t vcbid = 0, userid = 0, giftid = 0, count = 0, toid = 0;
    unsigned srcRole = 0, srcLevel = 0, srcGender = 0, toRole = 0, toLevel = 0, toGender = 0, topublic = 0;
    int banonymous = 0;
    std::string multiple, total, srcAlias, srcNickname, toNickname, detail;
};
Payload GiftLottery(const Lottery& lottery);                                 // 13, 291 bytes
Payload UpdateCoin(uint32_t userid, const std::string& nk, const std::string& nb); // 23, 36 bytes
Payload RequestLink(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned index); // 19, 13 bytes
Payload AgreeLink(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned index, unsigned agreed); // 20, 14

Payload SendRedPacket(uint32_t roomid, uint32_t userid, uint32_t token, const std::string& nickname); // 22, 48
Payload RobRedPacket(uint32_t roomid, uint32_t userid, uint32_t total, uint32_t token,
                     const std::string& nickname);                                        // 26, 48
struct Robber {
    uint32_t roomid = 0, userid = 0, amount = 0;
    std::string nickname;
};
// 28; count -1 writes the number of entries.
Payload ListRedPacket(uint32_t userid, unsigned role, unsigned level, uint32_t token, const std::string& nickname,
                      const std::vector<Robber>& robbers, int count = -1);

struct RightEntry {
    int group = 0, value = 0;
    std::vector<std::pair<int, int>> targets;
    int n = -1; // -1: the number of targets
};
// 38; kind 't' writes the target lists; count -1 writes the number of entries.
Payload RightsList(char kind, unsigned right, const std::string& macro, const std::vector<RightEntry>& entries,
                   int count = -1);

Payload ZegoToken(uint32_t tokenUserid, uint32_t appId, uint32_t expire, const std::string& token,
                  const std::string& pushBase, const std::string& pullBase);   // 36, 1420 bytes
Payload CdnAuth(uint32_t roomid, uint32_t userid, unsigned micindex, const std::string& secret,
                       const std::string& time);                               // 37, 1097 bytes

} // namespace testresp
