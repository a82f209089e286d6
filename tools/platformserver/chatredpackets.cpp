// Red packets on the chat side: a packet is paid at once and split into
// random shares of at least 1; each member grabs one share once; every
// grabber gets the list of who got how much so far.

#include "tools/platformserver/chatservice.h"

#include "tools/testchatserver/testchatserver.h"

#include <algorithm>

namespace platform_chat {

using platform_demo::Account;
using testchat::Frame;

namespace {
constexpr uint32_t kNoCoins = 2025;
constexpr uint32_t kRefused = 2030;
} // namespace

// The payload holds room (4 bytes), user (4), every-room flag (2), quantity (4) and total (4), 18
// in all. A room or user other than the connection's own is dropped without an answer.
void ChatService::OnSendRedPacket(Peer& s, const Frame& f)
{
    if (f.payload.size() < 18 || s.roomid == 0)
        return;
    const int roomid = int(testchat::LeU32(f.payload, 0));
    const int userid = int(testchat::LeU32(f.payload, 4));
    const bool isall = testchat::LeU16(f.payload, 8) != 0;
    const int quantity = int(testchat::LeU32(f.payload, 10));
    const int total = int(testchat::LeU32(f.payload, 14));
    if (roomid != s.roomid || userid != s.userid)
        return;
    const uint32_t code = SendRedPacket(roomid, userid, total, quantity, isall);
    if (code != 0)
        Refuse(s, code, "red packet");
}

// Returns 0 or a result code. The total must be at least the quantity, as each share needs at
// least 1; the split below relies on that.
uint32_t ChatService::SendRedPacket(int roomid, int userid, int total, int quantity, bool isall)
{
    const Account* sender = demo_.FindUser(userid);
    if (!sender || !Present(roomid, userid) || quantity < 1 || total < quantity)
        return kRefused;
    // The whole total is charged before the packet exists, so later grabs only hand out money
    // already paid.
    if (!shared_.Wallets().Debit(*sender, total))
        return kNoCoins;
    RedPacket packet;
    packet.token = nextToken_++;
    packet.roomid = roomid;
    packet.sender = userid;
    // Random cut points: every share at least 1, the shares add up to the total.
    std::vector<int> cuts;
    // A packet of n shares needs n - 1 cuts, each from 1 to total - quantity + 1. For a total of
    // 10 in 3 shares that is two cuts from 1 to 8.
    for (int i = 1; i < quantity; ++i) {
        drawSeed_ = drawSeed_ * 1664525u + 1013904223u;
        cuts.push_back(1 + int((drawSeed_ >> 4) % uint32_t(total - quantity + 1)));
    }
    // Sorting lets neighbouring cuts be turned into shares by subtraction. Drawn cuts 5 and 2
    // become 2 and 5, then 2 and 6 once the position is added, which gives the shares 2, 4 and 4.
    std::sort(cuts.begin(), cuts.end());
    int previous = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        // Equal cuts move apart by one this way, and the last one stays at or below total - 1, so
        // the rest is at least 1 too.
        const int at = cuts[i] + int(i); // keeps each share at least 1
        packet.shares.push_back(at - previous);
        previous = at;
    }
    // The remainder makes the sum come out exactly. A quantity of 1 has no cuts, and this single
    // share is the whole total.
    packet.shares.push_back(total - previous);
    redPackets_[packet.token] = packet;
    const std::string nickname = shared_.Profiles().NicknameOf(*sender);
    // Each room gets a message with its own room id, because a grab is accepted only with the id
    // of the room the grabber is in.
    if (isall) {
        for (const platform_demo::Room& room : demo_.Rooms())
            SendToRoom(room.id, 22, testresp::SendRedPacket(uint32_t(room.id), uint32_t(userid),
                                                            uint32_t(packet.token), nickname));
    } else {
        SendToRoom(roomid, 22, testresp::SendRedPacket(uint32_t(roomid), uint32_t(userid), uint32_t(packet.token),
                                                       nickname));
    }
    SendBalance(roomid, *sender);
    Note("red packet " + std::to_string(packet.token) + " of " + std::to_string(total) + " in " +
         std::to_string(quantity) + " from " + std::to_string(userid) + (isall ? " to every room" : ""));
    return 0;
}

// Room, user and token, 4 bytes each. As in OnSendRedPacket, a mismatch with the connection is
// dropped silently.
void ChatService::OnRobRedPacket(Peer& s, const Frame& f)
{
    if (f.payload.size() < 12 || s.roomid == 0)
        return;
    const int roomid = int(testchat::LeU32(f.payload, 0));
    const int userid = int(testchat::LeU32(f.payload, 4));
    const int token = int(testchat::LeU32(f.payload, 8));
    if (roomid != s.roomid || userid != s.userid)
        return;
    const uint32_t code = RobRedPacket(roomid, userid, token);
    if (code != 0)
        Refuse(s, code, "grab of red packet " + std::to_string(token));
}

// Fails only for an unknown token or user. It does not check that the user is in the room:
// OnRobRedPacket takes both from the connection, and PlayRobRedPacket asks Present first.
uint32_t ChatService::RobRedPacket(int roomid, int userid, int token)
{
    auto found = redPackets_.find(token);
    const Account* grabber = demo_.FindUser(userid);
    if (found == redPackets_.end() || !grabber)
        return kRefused;
    RedPacket& packet = found->second;
    const bool already = std::any_of(packet.robbers.begin(), packet.robbers.end(),
                                     [userid](const testresp::Robber& r) { return int(r.userid) == userid; });
    // Somebody who already has a share, or who comes after the last one, skips this block but
    // still gets the list and a result of 0.
    if (!already && !packet.shares.empty()) {
        // Shares leave from the back: with 2, 4, 4 the first grabber gets the last 4. Recording
        // the grabber below is what stops a second grab.
        const int amount = packet.shares.back();
        packet.shares.pop_back();
        const std::string nickname = shared_.Profiles().NicknameOf(*grabber);
        packet.robbers.push_back({uint32_t(roomid), uint32_t(userid), uint32_t(amount), nickname});
        shared_.Wallets().Credit(*grabber, amount, 0);
        SendToRoom(roomid, 26, testresp::RobRedPacket(uint32_t(roomid), uint32_t(userid), uint32_t(amount),
                                                      uint32_t(token), nickname));
        SendBalance(roomid, *grabber);
        Note("red packet " + std::to_string(token) + " grabbed by " + std::to_string(userid) + ": " +
             std::to_string(amount));
    }
    // Sent after the grab was recorded, so the grabber's own share is already in the list.
    SendRedPacketList(roomid, userid, packet);
    return 0;
}

// Goes only to the grabber's connections in this room, while the grab itself is told to the whole
// room.
void ChatService::SendRedPacketList(int roomid, int userid, const RedPacket& packet)
{
    const Account* sender = demo_.FindUser(packet.sender);
    if (!sender)
        return;
    const auto payload = testresp::ListRedPacket(uint32_t(sender->userid), unsigned(sender->role),
                                                 unsigned(sender->level), uint32_t(packet.token),
                                                 shared_.Profiles().NicknameOf(*sender), packet.robbers);
    for (int conn : ConnsInRoom(roomid, userid))
        Send(conn, 28, payload);
}

// ---- control calls ----

bool ChatService::PlaySendRedPacket(int roomid, int userid, int total, int quantity, bool isall)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return SendRedPacket(roomid, userid, total, quantity, isall) == 0;
}

bool ChatService::PlayRobRedPacket(int roomid, int userid, int token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Present(roomid, userid) && RobRedPacket(roomid, userid, token) == 0;
}

// Lets code outside the chat handlers show a changed balance. It takes the mutex itself, so it
// must not be called while that is held.
void ChatService::PushBalance(int userid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Account* account = demo_.FindUser(userid);
    if (!account)
        return;
    // A set, because SendBalance already reaches all of the user's connections in a room; two
    // connections in one room would otherwise each get the message twice.
    std::set<int> rooms;
    for (const auto& entry : peers_) {
        if (entry.second.userid == userid && entry.second.roomid != 0)
            rooms.insert(entry.second.roomid);
    }
    for (int roomid : rooms)
        SendBalance(roomid, *account);
}

// A next token of 65536 is taken to mean that no packet has been made yet, and gives 0. After one
// packet the next token is 65537 and the result 65536.
int ChatService::LastRedPacketToken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nextToken_ == 65536 ? 0 : nextToken_ - 1;
}

} // namespace platform_chat
