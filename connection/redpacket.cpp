/*
 * Decodes red packet messages and keeps two tables, one of packets and one of grabber lists, both
 * looked up by token. The decoders touch no shared state: they check the length first and then
 * read fields at fixed offsets. The table methods each take the mutex for their whole body and
 * hand out copies, so a reader holds no reference into a map that another thread changes.
 */
#include "connection/redpacket.h"

#include "core/helpers.h"
#include "core/wirereader.h"

#include <cstring>

void RedPacketRobber::SetNickname(const std::string& name)
{
    // Clearing the whole field first removes the rest of a longer earlier name and supplies the
    // final zero, since at most 31 bytes are copied.
    std::memset(nickname, 0, sizeof nickname);
    std::memcpy(nickname, name.data(), Utf8CutLength(name.data(), name.size(), kNameSize - 1));
}

std::string RedPacketRobber::Nickname() const
{
    return std::string(nickname, strnlen(nickname, sizeof nickname));
}

namespace redpacket {

bool DecodeAnnounce(const void* p, int len, MsgData* out)
{
    if (!p || len < kAnnounceSize)
        return false;
    out->SetInt("roomid", wire::ReadInt(p, len, 0));
    out->SetInt("userid", wire::ReadInt(p, len, 4));
    out->SetInt("token", wire::ReadInt(p, len, 12));
    out->SetString("nickname", wire::ReadText(p, len, 16, 32));
    return true;
}

bool DecodeGrab(const void* p, int len, MsgData* out)
{
    if (!p || len < kGrabSize)
        return false;
    out->SetInt("roomid", wire::ReadInt(p, len, 0));
    out->SetInt("userid", wire::ReadInt(p, len, 4));
    out->SetInt("total", wire::ReadInt(p, len, 8));
    out->SetInt("token", wire::ReadInt(p, len, 12));
    out->SetString("nickname", wire::ReadText(p, len, 16, 32));
    return true;
}

// Entries are appended to robbers without clearing it. A list cut short still returns true and
// header->count keeps the announced number: with count 3 and 134 bytes, entries at 46 and 90 are
// read and *stopOffset becomes 134.
bool DecodeList(const void* p, int len, ListHeader* header, std::vector<RedPacketRobber>* robbers,
                int* stopOffset)
{
    *stopOffset = -1;
    if (!p || len < kListHeader)
        return false;
    header->userid = wire::ReadInt(p, len, 0);
    header->role = wire::ReadU16(p, len, 4);
    header->level = wire::ReadU16(p, len, 6);
    header->count = wire::ReadU16(p, len, 8);
    header->token = wire::ReadInt(p, len, 10);
    header->nickname = wire::ReadText(p, len, 14, 32);
    int offset = kListHeader;
    for (int i = 0; i < header->count; ++i, offset += RedPacketRobber::kWireSize) {
        if (!wire::Fits(len, offset, RedPacketRobber::kWireSize)) {
            *stopOffset = offset;
            break;
        }
        RedPacketRobber r;
        r.roomid = wire::ReadInt(p, len, offset);
        r.userid = wire::ReadInt(p, len, offset + 4);
        r.amount = wire::ReadInt(p, len, offset + 8);
        r.SetNickname(wire::ReadText(p, len, offset + 12, RedPacketRobber::kNameSize));
        robbers->push_back(r);
    }
    return true;
}

} // namespace redpacket

void RedPacketTables::Announce(const RedPacketInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace(info.token, info);
}

// The local user's grab updates only the packet entry, and is dropped if the token is unknown.
// Another user's grab goes only to the grabber list.
void RedPacketTables::Grab(int token, int localUser, const RedPacketRobber& grab)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (grab.userid == localUser) {
        auto it = packets_.find(token);
        if (it != packets_.end()) {
            it->second.myamount = grab.amount;
            it->second.robbed = true;
        }
        return;
    }
    // A grab of a packet whose list has not arrived is not recorded.
    auto it = robbers_.find(token);
    if (it != robbers_.end())
        it->second.push_back(grab);
}

void RedPacketTables::MarkRobbed(int token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = packets_.find(token);
    if (it != packets_.end())
        it->second.robbed = true;
}

// Replaces the list, including grabs appended since the last one. An empty list still creates the
// entry, and from then on Grab can add to it.
void RedPacketTables::SetRobbers(int token, std::vector<RedPacketRobber> robbers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    robbers_[token] = std::move(robbers);
}

bool RedPacketTables::HasRobbed(int token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = packets_.find(token);
    return it != packets_.end() && it->second.robbed;
}

bool RedPacketTables::Get(int token, RedPacketInfo* out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = packets_.find(token);
    if (it == packets_.end())
        return false;
    *out = it->second;
    return true;
}

// An unknown token leaves *out as the caller passed it, and the result is the size of that vector.
int RedPacketTables::GetRobbers(int token, std::vector<RedPacketRobber>* out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = robbers_.find(token);
    if (it != robbers_.end())
        *out = it->second;
    return int(out->size());
}
