#pragma once
// The demo world of the local platform server: accounts, background members,
// zones, rooms, gifts, levels, cars, server settings, rights and the media
// token parameters, read from a JSON document (the built-in demo.json unless
// the data folder holds its own). Read-only once loaded; any thread may read.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform_demo {

struct Account {
    int userid = 0;
    std::string alias;     // account name; empty: the account is its number
    std::string password;
    std::string nickname;
    int role = 5, level = 0, gender = 1, carid = 0;
    std::string nk = "0", nb = "0";
    std::string uuid;
    bool bot = false;      // a background member that never logs in
};

struct Zone {
    int id = 0;
    std::string name, type, image;
    std::vector<Zone> children;
};

struct Room {
    int id = 0;
    std::string name, theme, greetings, notice;
    std::string password; // room password, empty: none
    std::vector<int> zones;
    int owner = 0;
    std::vector<int> managers;
    std::vector<int> members; // background members always present
    int online = 0;           // shown on the card, plus the clients inside
    int refuseCode = 0;       // not 0: every join is refused with this code
};

struct Gift {
    int id = 0, price = 0, sort = 0;
    std::string name, category;
    bool effect = false; // the server draws an SVGA animation for it
};

struct Level {
    int role = 0, level = 0, roomLimit = 0;
    std::string name;
};

struct Car {
    int id = 0;
    std::string name;
};

// Who a right is granted to or may be applied on.
enum class RoleGroup { Everyone, Staff, Owners, Nobody };

struct Right {
    int id = 0;
    std::string macro;
    RoleGroup who = RoleGroup::Nobody;
    RoleGroup on = RoleGroup::Nobody; // Nobody: a right without targets
};

struct TokenParams {
    uint32_t appId = 0, expire = 3600;
    std::string pushBase, pullBase;
};

// A role key of the rights list: (group, value).
using RoleKey = std::pair<int, int>;

class DemoData {
public:
    // The built-in demo document.
    static QByteArray BuiltInJson();
    // False with a reason when the document is not usable.
    bool Load(const QByteArray& json, QString* error);

    const std::vector<Account>& Accounts() const { return accounts_; }
    const std::vector<Zone>& Zones() const { return zones_; }
    const std::vector<Room>& Rooms() const { return rooms_; }
    const std::vector<Gift>& Gifts() const { return gifts_; }
    const std::vector<Level>& Levels() const { return levels_; }
    const std::vector<Car>& Cars() const { return cars_; }
    const std::vector<std::pair<std::string, std::string>>& Settings() const { return settings_; }
    const std::vector<Right>& Rights() const { return rights_; }
    const std::vector<std::string>& TalkLines() const { return talk_; }
    const TokenParams& Token() const { return token_; }
    int LevelVersion() const { return levelVersion_; }
    int CarVersion() const { return carVersion_; }

    // Logins only (no background members); null when unknown.
    const Account* FindLogin(int userid) const;
    const Account* FindLoginByAlias(const std::string& alias) const;
    const Account* FindLoginByUuid(const std::string& uuid) const;
    // Any account or background member.
    const Account* FindUser(int userid) const;
    const Room* FindRoom(int roomid) const;
    // 0 owner, 2 manager, 11 none.
    int AdminLevel(int roomid, int userid) const;
    // The role keys of a group, in a stable order.
    std::vector<RoleKey> KeysOf(RoleGroup group) const;

    // Picture paths the web server serves (relative, starting with '/').
    static std::string AvatarPath(int userid);
    static std::string GiftIconPath(int giftid);
    static std::string GiftGifPath(int giftid);
    // SVGA animations of gifts with an effect and of every car.
    static std::string GiftEffectPath(int giftid);
    static std::string CarEffectPath(int carid);
    static std::string LevelIconPath(int role, int level);
    static std::string CarIconPath(int carid);
    static std::string RoomThumbPath(int roomid);

private:
    std::vector<Account> accounts_;
    std::vector<Zone> zones_;
    std::vector<Room> rooms_;
    std::vector<Gift> gifts_;
    std::vector<Level> levels_;
    std::vector<Car> cars_;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::vector<Right> rights_;
    std::vector<std::string> talk_;
    TokenParams token_;
    int levelVersion_ = 0;
    int carVersion_ = 0;
};

} // namespace platform_demo
