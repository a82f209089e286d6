// Writes the dispatcher fuzzer's seed corpus into the given folder: one valid
// frame per message id the client decodes, and a few short sequences.

#include "fuzz/fuzzinput.h"
#include "tools/testchatserver/responses.h"

#include <cstdio>
#include <string>

using namespace testresp;

namespace {
// Returns true only when the file opened, took all the bytes and closed without error. The folder
// must already exist, since fopen creates none, and an older file of the same name is replaced.
bool Write(const std::string& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk, and fail, only at this point.
    return std::fclose(f) == 0 && ok;
}

// The texts are derived from the id so that records stay distinguishable: id 101 gives "user101",
// "avatar/101.png" and "uuid-101".
WireUser User(uint32_t id, int role, unsigned level)
{
    WireUser u;
    u.userid = id;
    u.nk = "100";
    u.nb = "-5";
    u.nickname = "user" + std::to_string(id);
    u.role = role;
    u.level = level;
    u.admin = 2;
    u.mic = 1;
    u.header = "avatar/" + std::to_string(id) + ".png";
    u.uuid = "uuid-" + std::to_string(id);
    return u;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    ChatLine chat;
    chat.vcbid = 7;
    chat.srcid = 100;
    chat.content = "<b>hi</b>";
    chat.textlen = 9;
    Notice notice;
    notice.vcbid = 7;
    notice.content = "notice";
    Gift gift;
    gift.vcbid = 7;
    gift.count = 10;
    Lottery lottery;
    lottery.multiple = "5";
    lottery.total = "1000";
    JoinReply join;
    join.userid = 100;
    join.roomid = 7;
    join.vcbname = "room";
    // The number of a pair becomes both the frame's first byte and the file name, so it must fit
    // in a byte and be unique here: a repeated id would overwrite its file and still be counted.
    const std::vector<std::pair<int, Payload>> frames = {
        {1, Hello(1, 2, 3)},
        {2, ErrorInfo(5, "error")},
        {3, UserRecord(User(100, 5, 2))},
        {4, JoinRoom(join)},
        {6, UserRecord(User(101, 4, 3))},
        {7, MemberList(2, 0, {User(100, 5, 2), User(102, 3, 1)})},
        {8, KickOrExit(7, 102, 100, 5)},
        {9, ChatMsg(chat)},
        {10, RoomNotice(notice)},
        {11, RoomNotice(notice)},
        {12, TradeGift(gift)},
        {13, GiftLottery(lottery)},
        {15, MicStatus(101, 100, 1, 1)},
        {16, ServerConfig({{"key", "value"}, {"k2", "v2"}})},
        {18, KickOrExit(7, 102, 102, 1)},
        {19, RequestLink(7, 100, 101, 4)},
        {20, AgreeLink(7, 101, 100, 4, 1)},
        {21, Version("9.9.9", "http://127.0.0.1/update")},
        {22, SendRedPacket(7, 101, 9001, "sender")},
        {23, UpdateCoin(101, " 25", "-3")},
        {24, Payload(4, 0)},
        {26, RobRedPacket(7, 102, 50, 9001, "grabber")},
        {27, RoomList({{7, 2211, "room", "127.0.0.1"}, {8, 2212, "room2", "127.0.0.1"}})},
        {28, ListRedPacket(100, 5, 2, 9001, "me", {{7, 101, 10, "a"}, {7, 102, 20, "b"}})},
        {29, Siege(101, 102, 3, 1700000000, "king", "queen")},
        {30, JoinRoomFail(7, 100, 3)},
        {31, ForwardMessage(7, 100, 101, "thanks:/101")},
        {32, SystemMessage("server text")},
        {34, Nickname(101, "renamed")},
        {36, ZegoToken(100, 1234, 3600, "tok", "rtmp://push", "rtmp://pull")},
        {37, CdnAuth(7, 100, 1, "secret", "1700000000")},
        {38, RightsList('t', 37, "BAO_PUBLIC_MIC", {{99, 6, {{5, 1}, {4, 1}}, -1}, {5, 2, {{5, 1}}, -1}})},
    };
    // Each successful Write adds one. A failure does not end the loop, so the remaining files are
    // still tried.
    int written = 0;
    std::vector<unsigned char> sequence;
    for (const auto& f : frames) {
        // Join puts three bytes before the payload: four payload bytes under id 24 become 18 04 00
        // in hex and then the payload, seven bytes in all.
        auto bytes = fuzzinput::Join(f.first, f.second);
        written += Write(dir, "id" + std::to_string(f.first), bytes);
        // Frames are appended in table order, 7, 22, 26, 28, 29, whatever the order of this
        // condition. They need no separator, as Split finds each end from the length in the
        // header.
        if (f.first == 22 || f.first == 26 || f.first == 28 || f.first == 7 || f.first == 29)
            sequence.insert(sequence.end(), bytes.begin(), bytes.end());
    }
    written += Write(dir, "sequence", sequence);
    // The extra one is the sequence file: 32 table entries must give 33 written files.
    if (written != int(frames.size()) + 1) {
        std::fprintf(stderr, "cannot write the corpus into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
