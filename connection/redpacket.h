#pragma once
// Red packets of a room connection: what the client knows of each packet and
// who grabbed how much, both keyed by the packet's token, plus the decoding of
// messages 22 (announce), 26 (grab) and 28 (grabber list). The tables are
// written on the receive thread and read on the GUI thread under one mutex;
// entries are never removed.

#include "core/msgdata.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct RedPacketInfo {
    int token = 0;
    int roomid = 0;
    int userid = 0;     // sender
    int myamount = 0;   // what the local user grabbed, 0 until then
    bool robbed = false;
    std::string nickname; // sender, UTF-8
};

// One grabber, 44 bytes in memory as on the wire. The nickname is always
// zero-terminated inside its field.
struct RedPacketRobber {
    static constexpr int kWireSize = 44;
    static constexpr int kNameSize = 32;
    int32_t roomid = 0;
    int32_t userid = 0;
    int32_t amount = 0;
    char nickname[kNameSize] = {};

    void SetNickname(const std::string& name);
    std::string Nickname() const;
};
static_assert(sizeof(RedPacketRobber) == RedPacketRobber::kWireSize, "grabber record is 44 bytes");

namespace redpacket {
constexpr int kAnnounceSize = 48; // message 22
constexpr int kGrabSize = 48;     // message 26
constexpr int kListHeader = 46;   // message 28

// Message 22: "roomid", "userid", "token", "nickname". False when short.
bool DecodeAnnounce(const void* payload, int len, MsgData* out);
// Message 26: "roomid", "userid", "total", "token", "nickname". False when short.
bool DecodeGrab(const void* payload, int len, MsgData* out);

struct ListHeader {
    int userid = 0;
    int role = 0;
    int level = 0;
    int count = 0;
    int token = 0;
    std::string nickname;
};
// Message 28. False when the header is short. Reads whole entries only; when
// an announced entry runs past the payload, *stopOffset gets its offset (else -1).
bool DecodeList(const void* payload, int len, ListHeader* header, std::vector<RedPacketRobber>* robbers,
                int* stopOffset);
} // namespace redpacket

class RedPacketTables {
public:
    // Receive thread.
    void Announce(const RedPacketInfo& info);                    // an existing entry stays
    void Grab(int token, int localUser, const RedPacketRobber& grab); // grab.userid is the grabber
    void MarkRobbed(int token);
    void SetRobbers(int token, std::vector<RedPacketRobber> robbers);
    // GUI thread.
    bool HasRobbed(int token) const;
    bool Get(int token, RedPacketInfo* out) const;
    int GetRobbers(int token, std::vector<RedPacketRobber>* out) const;

private:
    std::unordered_map<int, RedPacketInfo> packets_;
    std::unordered_map<int, std::vector<RedPacketRobber>> robbers_;
    mutable std::mutex mutex_;
};
