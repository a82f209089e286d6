// Gifts (12) and lucky-gift lotteries (13) of the chat side: checked,
// charged and announced; a luxury gift goes to every room, a win of 500
// times or more too.

#include "tools/platformserver/chatrequests.h"
#include "tools/platformserver/chatservice.h"

#include <algorithm>

namespace platform_chat {

using platform_demo::Account;
using platform_demo::Gift;
using testchat::Frame;

namespace {
constexpr const char* kLuxury = "豪华";
constexpr const char* kLucky = "幸运";

// Multiples of one lucky unit and their weights per 1000 draws.
struct Draw {
    int multiple, weight;
};
// The weights must add up to 1000 (850+80+40+20+7+2+1), because DrawLottery picks a number from 0
// to 999 and walks down this table. With a smaller sum the highest picks would match no entry and
// count as no win.
constexpr Draw kDraws[] = { { 0, 850 }, { 1, 80 }, { 2, 40 }, { 5, 20 }, { 10, 7 }, { 50, 2 }, { 500, 1 } };

// An account without an alias is shown by its user number, so the text is not left blank.
std::string AccountText(const Account& a)
{
    return a.alias.empty() ? std::to_string(a.userid) : a.alias;
}
} // namespace

// Wider than InRoom: a member listed in the room's own data counts as present too, even without a
// connection there. Gifts can therefore go to such a member, for whom SendBalance then finds no
// connection to write to.
bool ChatService::Present(int roomid, int userid) const
{
    if (InRoom(roomid, userid))
        return true;
    const platform_demo::Room* room = demo_.FindRoom(roomid);
    return room && std::find(room->members.begin(), room->members.end(), userid) != room->members.end();
}

// Peers whose room is 0 are skipped, so a connection that is in no room gets nothing.
void ChatService::SendToAllRooms(int msgid, const std::vector<unsigned char>& payload)
{
    for (const auto& entry : peers_) {
        if (entry.second.roomid != 0)
            Send(entry.second.conn, msgid, payload);
    }
}

// Reads the wallet at the time of the call, so it has to come after the debits and credits it
// should show. Each of the member's connections in this room is told, but not those in other
// rooms.
void ChatService::SendBalance(int roomid, const Account& account)
{
    const platform_demo::Wallet::Balance b = shared_.Wallets().Of(account);
    for (int conn : ConnsInRoom(roomid, account.userid))
        Send(conn, 23, testresp::UpdateCoin(uint32_t(account.userid), std::to_string(b.coins), std::to_string(b.points)));
}

// A request that is too short, or that names another room or sender than the connection's own, is
// dropped without an answer. Only the checks inside GiveGift lead to a refusal message.
void ChatService::OnGift(Peer& s, const Frame& f)
{
    GiftReq req;
    if (!ReadGift(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.srcid) != s.userid)
        return;
    const uint32_t code = GiveGift(s.roomid, s.userid, int(req.toid), int(req.giftid), int(req.count),
                                   req.anonymous != 0);
    if (code != 0)
        Refuse(s, code, "gift " + std::to_string(req.giftid));
}

// Returns 0 on success or the result code for the refusal. The checks all run before money moves,
// so a refused gift changes no balance and is not announced. It takes no lock itself: PlayGift
// calls it with the mutex already held.
uint32_t ChatService::GiveGift(int roomid, int srcid, int toid, int giftid, int count, bool anonymous)
{
    const Account* src = demo_.FindUser(srcid);
    const Account* to = demo_.FindUser(toid);
    if (!src || !Present(roomid, srcid))
        return 2029;
    if (!to || !Present(roomid, toid))
        return 2029;
    if (toid == srcid)
        return 2009;
    const Gift* gift = FindGift(giftid);
    if (!gift)
        return 2024;
    // A request count above 2147483647 turns negative when OnGift casts it to int, so this check
    // refuses it along with 0.
    if (count < 1)
        return 2005;
    // Widened before multiplying, since price times count can exceed 32 bits.
    const int64_t value = int64_t(gift->price) * count;
    // The debit decides whether the gift happens: if it fails, the recipient has not been credited
    // and no room has been told.
    if (!shared_.Wallets().Debit(*src, value))
        return 2025;
    // The value goes into the last amount here, while lottery wins and red packet shares are
    // credited through the middle one.
    shared_.Wallets().Credit(*to, 0, value);

    // Announced before the balances are sent, because a lucky gift may credit the sender in there,
    // and the balance below then includes the win.
    AnnounceGift(roomid, *src, *to, *gift, count, anonymous);
    SendBalance(roomid, *src);
    SendBalance(roomid, *to);
    return 0;
}

// Only tells the rooms and starts the lottery; the caller must have charged the sender and
// credited the recipient. OnGroupGift calls it once per recipient, so the value used for the
// broadcast flag is one recipient's share, not the sum of the group gift.
void ChatService::AnnounceGift(int roomid, const Account& src, const Account& to, const Gift& gift, int count,
                               bool anonymous)
{
    const int64_t value = int64_t(gift.price) * count;
    const int srcid = src.userid, toid = to.userid, giftid = gift.id;
    testresp::Gift g;
    g.vcbid = uint32_t(roomid);
    g.srcid = uint32_t(srcid);
    g.toid = uint32_t(toid);
    g.giftid = uint32_t(giftid);
    g.count = uint32_t(count);
    g.banonymous = anonymous ? 1 : 0;
    g.broadcast = platform_demo::AnnouncesGift(shared_.Rooms().PreferencesOf(demo_, roomid), value, count) ? 1 : 0;
    g.srcRole = unsigned(src.role);
    g.toRole = unsigned(to.role);
    g.srcLevel = unsigned(src.level);
    g.toLevel = unsigned(to.level);
    g.srcGender = unsigned(src.gender);
    g.toGender = unsigned(to.gender);
    g.srcAccount = AccountText(src);
    g.toAccount = AccountText(to);
    g.srcAlias = shared_.Profiles().NicknameOf(src);
    g.toAlias = shared_.Profiles().NicknameOf(to);
    const auto payload = testresp::TradeGift(g);
    // In every room the payload is the same and still carries the room where the gift was given.
    if (gift.category == kLuxury)
        SendToAllRooms(12, payload);
    else
        SendToRoom(roomid, 12, payload);
    Note("gift " + std::to_string(giftid) + " x" + std::to_string(count) + " from " + std::to_string(srcid) + " to " +
         std::to_string(toid) + " room " + std::to_string(roomid));
    // Drawn after the gift message went out, so clients see the gift before its win.
    if (gift.category == kLucky)
        DrawLottery(roomid, src, to, gift, count, anonymous);
}

// Gift 1000 is treated as unknown, so neither a single nor a group gift can use it. PlayLottery
// searches the list itself and does not leave it out.
const Gift* ChatService::FindGift(int giftid) const
{
    for (const Gift& g : demo_.Gifts()) {
        if (g.id == giftid && g.id != 1000)
            return &g;
    }
    return nullptr;
}

// Charges the whole group in one debit, then credits and announces each recipient separately, so
// it is paid for everybody or for nobody.
void ChatService::OnGroupGift(Peer& s, const Frame& f)
{
    GroupGiftReq req;
    if (!ReadGroupGift(f.payload, &req) || s.roomid == 0 || int(req.roomid) != s.roomid || int(req.userid) != s.userid)
        return;
    Note("group gift " + std::to_string(req.giftid) + " x" + std::to_string(req.quantity) + " from " +
         std::to_string(s.userid) + " to " + std::to_string(req.ids.size()) + " members");
    const Account* src = demo_.FindUser(s.userid);
    const Gift* gift = FindGift(int(req.giftid));
    if (!gift) {
        Refuse(s, 2024, "group gift");
        return;
    }
    if (int(req.quantity) < 1) {
        Refuse(s, 2005, "group gift");
        return;
    }
    // Unknown ids, absent members and the sender are left out without a message, and the gift goes
    // on with the rest. An id listed twice stays in twice and is charged and credited twice.
    std::vector<const Account*> recipients;
    for (uint32_t id : req.ids) {
        const Account* to = demo_.FindUser(int(id));
        if (to && int(id) != s.userid && Present(s.roomid, int(id)))
            recipients.push_back(to);
    }
    if (!src || recipients.empty()) {
        Refuse(s, 2029, "group gift");
        return;
    }
    // Only the recipients that were kept are charged: price 10, quantity 3 and four ids with one
    // absent cost 10 * 3 * 3 = 90, and each of the three is credited 30.
    const int64_t value = int64_t(gift->price) * int64_t(req.quantity) * int64_t(recipients.size());
    if (!shared_.Wallets().Debit(*src, value)) {
        Refuse(s, 2025, "group gift");
        return;
    }
    for (const Account* to : recipients) {
        shared_.Wallets().Credit(*to, 0, int64_t(gift->price) * req.quantity);
        AnnounceGift(s.roomid, *src, *to, *gift, int(req.quantity), req.anonymous != 0);
        SendBalance(s.roomid, *to);
    }
    // Sent once after the loop, when the debit and any lottery wins of all recipients are in the
    // wallet.
    SendBalance(s.roomid, *src);
}

// Draws once per unit of the gift and gathers the wins by multiple. The sender gets the sum,
// although the message names the recipient too. Without a win nothing is credited or sent.
void ChatService::DrawLottery(int roomid, const Account& src, const Account& to, const Gift& gift, int count,
                              bool anonymous)
{
    std::map<int, int> wins; // multiple -> units
    for (int unit = 0; unit < count; ++unit) {
        int multiple = 0;
        // Multiples set through SetNextDraws come first, one per unit, and are used up; after that
        // the generator takes over. They need not be in kDraws, and 0 forces a miss.
        if (!nextDraws_.empty()) {
            multiple = nextDraws_.front();
            nextDraws_.erase(nextDraws_.begin());
        } else {
            drawSeed_ = drawSeed_ * 1664525u + 1013904223u;
            int pick = int((drawSeed_ >> 8) % 1000u);
            // Pick 935 as an example: 935 - 850 = 85, 85 - 80 = 5, and 5 is below 40, so the
            // multiple is 2. Pick 999 ends at the last entry, 500.
            for (const Draw& d : kDraws) {
                if (pick < d.weight) {
                    multiple = d.multiple;
                    break;
                }
                pick -= d.weight;
            }
        }
        if (multiple > 0)
            ++wins[multiple];
    }
    if (wins.empty())
        return;
    int64_t total = 0;
    std::string detail = AccountText(to);
    // Walks from the highest multiple down. With price 10 and draws 0, 1, 1, 5, 0 the total is 5 *
    // 1 * 10 + 1 * 2 * 10 = 70 and the detail ends in ";5:1;1:2".
    for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
        total += int64_t(it->first) * it->second * gift.price;
        detail += ";" + std::to_string(it->first) + ":" + std::to_string(it->second);
    }
    shared_.Wallets().Credit(src, total, 0);
    SendLottery(roomid, src, to, gift.id, wins.rbegin()->first, total, detail, anonymous);
    SendBalance(roomid, src);
}

// Only builds and sends the message; both callers credit the win first. `multiple` is the best
// single multiple, not the sum of all, and it alone decides how far the message goes.
void ChatService::SendLottery(int roomid, const Account& src, const Account& to, int giftid, int multiple,
                              int64_t total, const std::string& detail, bool anonymous)
{
    testresp::Lottery l;
    l.vcbid = uint32_t(roomid);
    l.userid = uint32_t(src.userid);
    l.giftid = uint32_t(giftid);
    l.count = 1;
    l.toid = uint32_t(to.userid);
    l.srcRole = unsigned(src.role);
    l.srcLevel = unsigned(src.level);
    l.srcGender = unsigned(src.gender);
    l.toRole = unsigned(to.role);
    l.toLevel = unsigned(to.level);
    l.toGender = unsigned(to.gender);
    // 49 gives 0, 50 to 499 give 1, and 500 or more gives 2, which is the value that reaches every
    // room below.
    l.topublic = multiple >= 500 ? 2 : multiple >= 50 ? 1 : 0;
    l.banonymous = anonymous ? 1 : 0;
    l.multiple = std::to_string(multiple);
    l.total = std::to_string(total);
    // The alias field holds the account text here and the nickname has its own field; in the gift
    // message the alias field holds the nickname.
    l.srcAlias = AccountText(src);
    l.srcNickname = shared_.Profiles().NicknameOf(src);
    l.toNickname = shared_.Profiles().NicknameOf(to);
    l.detail = detail;
    const auto payload = testresp::GiftLottery(l);
    if (l.topublic == 2)
        SendToAllRooms(13, payload);
    else
        SendToRoom(roomid, 13, payload);
    Note("lottery " + std::to_string(multiple) + "x total " + std::to_string(total) + " for " +
         std::to_string(src.userid) + " room " + std::to_string(roomid));
}

// ---- control calls ----

bool ChatService::PlayGift(int roomid, int userid, int toid, int giftid, int count, bool anonymous)
{
    // The lock is taken here because GiveGift does not lock. Code that already holds the mutex
    // must call GiveGift directly, since a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    return GiveGift(roomid, userid, toid, giftid, count, anonymous) == 0;
}

// Plays a win of one unit without a gift, a debit or a draw. Both accounts and the room must
// exist, but the members need not be present.
bool ChatService::PlayLottery(int roomid, int userid, int toid, int giftid, int multiple, bool anonymous)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Account* src = demo_.FindUser(userid);
    const Account* to = demo_.FindUser(toid);
    if (!src || !to || !demo_.FindRoom(roomid) || multiple < 1)
        return false;
    int price = 0;
    for (const Gift& g : demo_.Gifts()) {
        if (g.id == giftid)
            price = g.price;
    }
    const int64_t total = int64_t(multiple) * price;
    shared_.Wallets().Credit(*src, total, 0);
    SendLottery(roomid, *src, *to, giftid, multiple, total,
                AccountText(*to) + ";" + std::to_string(multiple) + ":1", anonymous);
    SendBalance(roomid, *src);
    return true;
}

// Replaces what was left of an earlier list; an empty list returns to random draws.
void ChatService::SetNextDraws(const std::vector<int>& multiples)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nextDraws_ = multiples;
}

} // namespace platform_chat
