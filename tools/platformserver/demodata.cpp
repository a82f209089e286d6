/*
 * Reads the demo data from JSON into lists of accounts, rooms, zones, gifts, levels and rights,
 * and answers lookups over them. BuiltInJson supplies the text compiled into the program, and Load
 * rebuilds the whole object from the text it is given. Load must come before the lookups, which
 * scan the lists in file order and return pointers into them, so no such pointer may be kept
 * across another Load. AdminLevel and KeysOf supply the ranks and role keys that rights checks
 * compare.
 */
#include "tools/platformserver/demodata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

// Stays outside the namespaces because Q_INIT_RESOURCE cannot be used inside one.
static void InitDemoResource()
{
    Q_INIT_RESOURCE(platformserver);
}

namespace platform_demo {
namespace {

// A missing key or a value that is not a string gives "", so absent fields raise no error.
std::string Text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

// Anything but an array gives an empty list. An element that is not a number is kept as 0, not
// dropped.
std::vector<int> Ints(const QJsonValue& v)
{
    std::vector<int> out;
    for (const QJsonValue& x : v.toArray())
        out.push_back(x.toInt());
    return out;
}

Zone ReadZone(const QJsonObject& o, int depth)
{
    Zone z;
    z.id = o.value("id").toInt();
    z.name = Text(o, "name");
    z.type = Text(o, "type");
    z.image = Text(o, "image");
    // Top zones have depth 0, so zones down to depth 4 are read, five levels in all, and anything
    // nested deeper is dropped. This bounds the recursion.
    if (depth < 4) {
        for (const QJsonValue& c : o.value("children").toArray())
            z.children.push_back(ReadZone(c.toObject(), depth + 1));
    }
    return z;
}

Account ReadAccount(const QJsonObject& o, bool bot)
{
    Account a;
    a.userid = o.value("userid").toInt();
    a.alias = Text(o, "alias");
    a.password = Text(o, "password");
    a.nickname = Text(o, "nickname");
    // A missing role becomes 5 and a missing gender 1, while a missing level stays 0.
    a.role = o.value("role").toInt(5);
    a.level = o.value("level").toInt();
    a.gender = o.value("gender").toInt(1);
    a.carid = o.value("carid").toInt();
    // nk and nb have to be JSON strings: an absent key gives "0", but a bare number gives ""
    // through Text.
    a.nk = o.contains("nk") ? Text(o, "nk") : "0";
    a.nb = o.contains("nb") ? Text(o, "nb") : "0";
    a.uuid = Text(o, "uuid");
    a.bot = bot;
    return a;
}

// An unknown or missing name becomes Nobody. As a right's `who` that grants it to no one; as its
// `on` it makes the right untargeted.
RoleGroup Group(const QString& name)
{
    if (name == "everyone")
        return RoleGroup::Everyone;
    if (name == "staff")
        return RoleGroup::Staff;
    if (name == "owners")
        return RoleGroup::Owners;
    return RoleGroup::Nobody;
}

} // namespace

// Returns an empty array when the resource cannot be opened, which Load then rejects as not being
// a JSON object.
QByteArray DemoData::BuiltInJson()
{
    InitDemoResource();
    QFile file(":/platformserver/demo.json");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DemoData::Load(const QByteArray& json, QString* error)
{
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A parse error yields a null document, so this one test covers both broken JSON and a top
    // level that is not an object. The object's earlier contents are still untouched on this
    // return.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("demo data is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    *this = DemoData();
    for (const QJsonValue& v : root.value("accounts").toArray())
        accounts_.push_back(ReadAccount(v.toObject(), false));
    // Bots go into the same list after the accounts, so FindUser returns the login account if both
    // use one id.
    for (const QJsonValue& v : root.value("bots").toArray())
        accounts_.push_back(ReadAccount(v.toObject(), true));
    for (const QJsonValue& v : root.value("zones").toArray())
        zones_.push_back(ReadZone(v.toObject(), 0));
    for (const QJsonValue& v : root.value("rooms").toArray()) {
        const QJsonObject o = v.toObject();
        Room r;
        r.id = o.value("id").toInt();
        r.name = Text(o, "name");
        r.theme = Text(o, "theme");
        r.greetings = Text(o, "greetings");
        r.notice = Text(o, "notice");
        r.password = Text(o, "room_password");
        r.zones = Ints(o.value("zones"));
        r.owner = o.value("owner").toInt();
        r.managers = Ints(o.value("managers"));
        r.members = Ints(o.value("members"));
        r.online = o.value("online").toInt();
        r.refuseCode = o.value("refuse_code").toInt();
        rooms_.push_back(r);
    }
    for (const QJsonValue& v : root.value("gifts").toArray()) {
        const QJsonObject o = v.toObject();
        gifts_.push_back({ o.value("id").toInt(), o.value("price").toInt(), o.value("sort").toInt(),
                           Text(o, "name"), Text(o, "category"), o.value("effect").toBool() });
    }
    const QJsonObject levels = root.value("levels").toObject();
    levelVersion_ = levels.value("version").toInt();
    for (const QJsonValue& v : levels.value("list").toArray()) {
        const QJsonObject o = v.toObject();
        levels_.push_back({ o.value("role").toInt(), o.value("level").toInt(), o.value("room_limit").toInt(),
                            Text(o, "name") });
    }
    const QJsonObject cars = root.value("cars").toObject();
    carVersion_ = cars.value("version").toInt();
    for (const QJsonValue& v : cars.value("list").toArray())
        cars_.push_back({ v.toObject().value("id").toInt(), Text(v.toObject(), "name") });
    for (const QJsonValue& v : root.value("settings").toArray()) {
        const QJsonArray pair = v.toArray();
        // QJsonArray::at gives an undefined value past the end, so a pair that is too short yields
        // empty strings.
        settings_.emplace_back(pair.at(0).toString().toStdString(), pair.at(1).toString().toStdString());
    }
    for (const QJsonValue& v : root.value("rights").toArray()) {
        const QJsonObject o = v.toObject();
        rights_.push_back({ o.value("id").toInt(), Text(o, "macro"), Group(o.value("who").toString()),
                            Group(o.value("on").toString()) });
    }
    for (const QJsonValue& v : root.value("talk").toArray())
        talk_.push_back(v.toString().toStdString());
    const QJsonObject token = root.value("token").toObject();
    // Read as a double because an id above 2147483647 does not fit the int of toInt; a double
    // holds each 32-bit value exactly.
    token_.appId = uint32_t(token.value("app_id").toDouble());
    token_.expire = uint32_t(token.value("expire").toInt(3600));
    token_.pushBase = Text(token, "push_base");
    token_.pullBase = Text(token, "pull_base");

    // By now the old contents have been replaced, so a false return here leaves the newly read
    // data in the object.
    if (accounts_.empty() || rooms_.empty()) {
        if (error)
            *error = QStringLiteral("demo data needs at least one account and one room");
        return false;
    }
    return true;
}

const Account* DemoData::FindLogin(int userid) const
{
    for (const Account& a : accounts_) {
        if (!a.bot && a.userid == userid)
            return &a;
    }
    return nullptr;
}

// Accepts the alias or the user id in digits. The first account that matches either way wins, so
// an earlier account with alias "1001" comes before a later one whose id is 1001.
const Account* DemoData::FindLoginByAlias(const std::string& alias) const
{
    // Accounts without an alias store "", so an empty search would otherwise match the first of
    // them.
    if (alias.empty())
        return nullptr;
    for (const Account& a : accounts_) {
        if (!a.bot && (a.alias == alias || std::to_string(a.userid) == alias))
            return &a;
    }
    return nullptr;
}

const Account* DemoData::FindLoginByUuid(const std::string& uuid) const
{
    // As with aliases, accounts without a uuid hold "" and must not be found by an empty one.
    if (uuid.empty())
        return nullptr;
    for (const Account& a : accounts_) {
        if (!a.bot && a.uuid == uuid)
            return &a;
    }
    return nullptr;
}

// Searches bots as well, unlike the FindLogin functions.
const Account* DemoData::FindUser(int userid) const
{
    for (const Account& a : accounts_) {
        if (a.userid == userid)
            return &a;
    }
    return nullptr;
}

const Room* DemoData::FindRoom(int roomid) const
{
    for (const Room& r : rooms_) {
        if (r.id == roomid)
            return &r;
    }
    return nullptr;
}

int DemoData::AdminLevel(int roomid, int userid) const
{
    const Room* room = FindRoom(roomid);
    if (!room)
        return 11;
    // The owner is tested before the managers, so an owner who is also listed as a manager still
    // gets 0.
    if (room->owner == userid)
        return 0;
    if (std::find(room->managers.begin(), room->managers.end(), userid) != room->managers.end())
        return 2;
    return 11;
}

// The set drops duplicates, such as a level shared by several accounts, and returns the keys in
// sorted order.
std::vector<RoleKey> DemoData::KeysOf(RoleGroup group) const
{
    std::set<RoleKey> keys;
    switch (group) {
    case RoleGroup::Everyone:
        for (const Level& l : levels_)
            keys.insert({ l.role & 0xFF, l.level & 0xFF });
        // Adds the accounts' own pairs, so a user whose role and level are missing from the levels
        // list still counts as everyone.
        for (const Account& a : accounts_)
            keys.insert({ a.role & 0xFF, a.level & 0xFF });
        // Keys 6 to 10 under 99 correspond to admin levels 0 to 4, since MemberKeys adds 6.
        for (int v = 6; v <= 10; ++v)
            keys.insert({ 99, v });
        break;
    case RoleGroup::Staff:
        // Owners, vice owners, managers, king and queen, and the site's patrol role.
        for (int v = 6; v <= 10; ++v)
            keys.insert({ 99, v });
        for (const Level& l : levels_) {
            // Taken from the levels list only: an account with role 3 and a level not listed there
            // gets no staff key from its role.
            if (l.role == 3)
                keys.insert({ 3, l.level & 0xFF });
        }
        break;
    case RoleGroup::Owners:
        // Admin levels 0 and 1 after the shift by 6. AdminLevel gives 0 to a room's owner, and its
        // managers, at 2, fall outside this group.
        keys.insert({ 99, 6 });
        keys.insert({ 99, 7 });
        break;
    case RoleGroup::Nobody:
        break;
    }
    return std::vector<RoleKey>(keys.begin(), keys.end());
}

std::string DemoData::AvatarPath(int userid)
{
    return "/res/avatar/u" + std::to_string(userid) + ".png";
}

std::string DemoData::GiftIconPath(int giftid)
{
    return "/res/gift/gift" + std::to_string(giftid) + ".png";
}

// Gift and car effects share one directory; the "gift" and "car" prefixes keep equal ids apart.
std::string DemoData::GiftEffectPath(int giftid)
{
    return "/res/effect/gift" + std::to_string(giftid) + ".svga";
}

std::string DemoData::CarEffectPath(int carid)
{
    return "/res/effect/car" + std::to_string(carid) + ".svga";
}

std::string DemoData::GiftGifPath(int giftid)
{
    return "/res/gift/gift" + std::to_string(giftid) + ".gif";
}

// The role appears twice, in the directory and in the file name: role 5, level 12 gives
// "/res/level/5/lv5_12.png".
std::string DemoData::LevelIconPath(int role, int level)
{
    return "/res/level/" + std::to_string(role) + "/lv" + std::to_string(role) + "_" + std::to_string(level) + ".png";
}

std::string DemoData::CarIconPath(int carid)
{
    return "/res/car/car" + std::to_string(carid) + ".png";
}

// Builds the path from the id alone, without checking that the room exists: 12 gives
// "/res/room/room12.png".
std::string DemoData::RoomThumbPath(int roomid)
{
    return "/res/room/room" + std::to_string(roomid) + ".png";
}

} // namespace platform_demo
