// The gift, level and car tables of the app context: filled from the REST
// answers after login and from their cache files at start, looked up by id.
// A failed or empty answer leaves the table and its cache file as they were,
// and no gift id is listed twice (the first record of an id wins).

#include "core/tdatawork.h"

#include "core/giftdownloadbatch.h"
#include "core/helpers.h"
#include "core/logger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <thread>

namespace {

// ReadCache loads a file whole into memory, so its size is compared with this limit before it is
// opened; a file of exactly 67,108,864 bytes is still read.
constexpr qint64 kMaxCacheFile = 64 * 1024 * 1024;

QString ResourceDir(const char* sub)
{
    return TDataWork::GetSystemPath() + QStringLiteral("/skin/") + QLatin1String(sub);
}

// Whole cache file; empty when missing, unreadable or implausibly large.
QByteArray ReadCache(const QString& path)
{
    QFile file(path);
    // A missing cache is not an error and is not logged; only a file that exists but is too large
    // or cannot be opened is.
    if (!file.exists())
        return QByteArray();
    if (file.size() > kMaxCacheFile || !file.open(QIODevice::ReadOnly)) {
        CLogger::GetInstance()->Log(LogLevel::Error, "cache file not readable. path=%s",
                                    path.toUtf8().constData());
        return QByteArray();
    }
    return file.readAll();
}

bool WriteCache(const QString& path, const QByteArray& image)
{
    char* buffer = new char[static_cast<size_t>(image.size())];
    std::memcpy(buffer, image.constData(), static_cast<size_t>(image.size()));
    return WriteFile(path.toStdString(), buffer, static_cast<size_t>(image.size()));
}

// A URL is worth downloading when its file name is safe and nothing exists there yet.
void AddCandidate(const QString& dir, const std::string& url, std::vector<std::string>* out)
{
    const std::string name = FileNameFromUrl(url);
    if (!IsSafeFileName(name))
        return;
    // Existence alone counts here; the size of the file is not looked at.
    if (QFileInfo::exists(dir + QLatin1Char('/') + QString::fromStdString(name)))
        return;
    out->push_back(url);
}

// sub is relative to GetSystemPath() and therefore starts with "skin/", unlike the argument of
// ResourceDir, which adds that part itself. An empty URL list starts no batch, so callers pass
// their lists on unchecked.
void StartBatch(const char* sub, std::vector<std::string> urls)
{
    if (urls.empty())
        return;
    auto* batch = new GiftDownloadBatch(TDataWork::GetSystemPath(), QLatin1String(sub), std::move(urls));
    batch->Start();
}

// A missing key or a value that is not a string reads as ""; numbers are not converted to text.
std::string Text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

// A missing key or a value that is not a number reads as 0, and so does a number in quotes such as
// "12".
int Int(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toInt();
}

// Appends a gift unless its id is listed already; gift-table mutex held.
bool AddGift(const GiftInfo& gift, std::vector<GiftInfo>& list,
             std::map<std::string, std::vector<int>>& categories, std::vector<std::string>& order)
{
    for (const GiftInfo& g : list) {
        if (g.id == gift.id)
            return false;
    }
    list.push_back(gift);
    auto it = categories.find(gift.category);
    if (it == categories.end()) {
        categories.emplace(gift.category, std::vector<int>{gift.id});
        // The map sorts categories by name, so their order of first appearance is kept separately:
        // gifts of categories "b", "a", "b" give the order "b", "a".
        order.push_back(gift.category);
    } else {
        it->second.push_back(gift.id);
    }
    return true;
}

} // namespace

// Checks the answer before it touches the tables, refills them under one lock, then writes the
// cache and starts the downloads from local copies after the lock is released, so lookups do not
// wait for the disk.
void TDataWork::SetGiftList(const QByteArray& body)
{
    const QString dir = ResourceDir("res_gift");
    QDir().mkpath(dir);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        CLogger::GetInstance()->Log(LogLevel::Error, "gift list is not JSON: %s",
                                    parseError.errorString().toUtf8().constData());
        return;
    }
    // A body without a "data" array yields an empty array here and takes the same early return as
    // an empty list.
    const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
    CLogger::GetInstance()->Log(LogLevel::Info, "load gift size:%d", static_cast<int>(data.size()));
    if (data.isEmpty())
        return; // the tables and the cache keep what they hold

    std::vector<GiftInfo> records;
    std::vector<std::string> urls;
    {
        std::lock_guard<std::mutex> lock(giftMutex);
        // The three tables are cleared and refilled under the same lock, so GetGiftTables cannot
        // see gifts without their categories.
        giftList.clear();
        giftCategories.clear();
        categoryOrder.clear();
        for (const QJsonValue& value : data) {
            const QJsonObject o = value.toObject();
            GiftInfo gift;
            gift.id = Int(o, "id");
            gift.price = Int(o, "price");
            gift.sort = Int(o, "sort");
            gift.name = Text(o, "name");
            gift.category = Text(o, "category");
            gift.icon = Text(o, "icon");
            gift.gif = Text(o, "gif");
            gift.effect = Text(o, "effect");
            // A repeated id is dropped before its URLs and its record are collected, so it is
            // neither downloaded for nor written to the cache.
            if (!AddGift(gift, giftList, giftCategories, categoryOrder))
                continue;
            AddCandidate(dir, gift.gif, &urls);
            AddCandidate(dir, gift.icon, &urls);
            AddCandidate(dir, gift.effect, &urls);
            records.push_back(gift);
        }
    }
    WriteCache(dir + QStringLiteral("/res_gift.mbb"), ResourceCache::EncodeGiftCache(records));
    StartBatch("skin/res_gift", std::move(urls));
}

// Reads the cache on its own thread. An earlier load is joined first because assigning to a
// std::thread that is still joinable ends the program; StopWorkers joins the last one.
void TDataWork::StartGiftCacheLoad()
{
    if (giftLoader.joinable())
        giftLoader.join(); // one pass over a local file: ends soon
    giftLoader = std::thread([this]() { LoadGiftCache(); });
}

// Adds to the tables instead of replacing them, so gifts already set from the server keep their
// newer records. With ids 1 and 2 listed and 2 and 3 in the cache, only 3 is added and the result
// is 1.
int TDataWork::LoadGiftCache()
{
    const QByteArray image = ReadCache(ResourceDir("res_gift") + QStringLiteral("/res_gift.mbb"));
    if (image.isEmpty())
        return 0;
    const std::vector<GiftInfo> gifts = ResourceCache::DecodeGiftCache(image);
    int added = 0;
    for (const GiftInfo& gift : gifts) {
        // Locked for one gift at a time, so lookups on other threads can get in between.
        std::lock_guard<std::mutex> lock(giftMutex);
        if (AddGift(gift, giftList, giftCategories, categoryOrder))
            ++added;
    }
    qDebug() << "load gift cache:" << added;
    return added;
}

// Hands out a copy made under the mutex, which stays valid when SetGiftList refills the table. On
// false *out is left untouched.
bool TDataWork::GetGiftInfo(int giftid, GiftInfo* out) const
{
    std::lock_guard<std::mutex> lock(giftMutex);
    for (const GiftInfo& g : giftList) {
        if (g.id == giftid) {
            *out = g;
            return true;
        }
    }
    return false;
}

QString TDataWork::GetGiftName(int giftid) const
{
    GiftInfo gift;
    return GetGiftInfo(giftid, &gift) ? QString::fromStdString(gift.name) : QString();
}

// which selects the picture: 0 the icon, 1 the gif. Any other value, an unknown gift, a refused
// file name or a picture not on disk gives the logo, so the caller gets a path in each case.
QString TDataWork::GetGiftImagePath(int giftid, int which) const
{
    const QString logo = GetSystemPath() + QStringLiteral("/skin/image/logo.ico");
    GiftInfo gift;
    if ((which != 0 && which != 1) || !GetGiftInfo(giftid, &gift))
        return logo;
    const std::string name = FileNameFromUrl(which == 0 ? gift.icon : gift.gif);
    if (!IsSafeFileName(name))
        return logo;
    const QString path = ResourceDir("res_gift") + QLatin1Char('/') + QString::fromStdString(name);
    return QFileInfo::exists(path) ? path : logo;
}

// Copies the requested tables under a single lock, so they belong together; a null pointer skips
// that table.
void TDataWork::GetGiftTables(std::vector<GiftInfo>* gifts,
                              std::map<std::string, std::vector<int>>* categories,
                              std::vector<std::string>* order) const
{
    std::lock_guard<std::mutex> lock(giftMutex);
    if (gifts)
        *gifts = giftList;
    if (categories)
        *categories = giftCategories;
    if (order)
        *order = categoryOrder;
}

// Builds the new table in local variables and swaps it in only once at least one entry proved
// usable, so a bad answer cannot leave a half-filled map.
void TDataWork::SetLevelConfig(const QJsonObject& data)
{
    const int version = Int(data, "version");
    const QJsonArray list = data.value(QStringLiteral("list")).toArray();
    std::map<int, LevelInfo> levels;
    std::vector<LevelRecord> records;
    std::map<int, std::vector<std::string>> urlsByRole;
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        LevelRecord r{Int(o, "role"), Int(o, "level"), Int(o, "room_limit"), Text(o, "name"),
                      Text(o, "icon"), Text(o, "effect")};
        // Entries without an icon are skipped silently; those whose file name is refused are
        // logged below.
        if (r.iconUrl.empty())
            continue;
        LevelInfo info;
        if (!ResourceCache::MakeLevelInfo(r.role, r.level, r.name, r.iconUrl, r.effectUrl, &info)) {
            CLogger::GetInstance()->Log(LogLevel::Error, "level icon refused, unsafe file name. role=%d level=%d",
                                        r.role, r.level);
            continue;
        }
        // URLs are grouped by role because each role has its own folder, and each group becomes
        // its own download batch. The subscript creates the role's list even when nothing needs
        // downloading; StartBatch ignores an empty one.
        AddCandidate(ResourceDir("res_level") + QLatin1Char('/') + QString::number(r.role), r.iconUrl,
                     &urlsByRole[r.role]);
        levels[info.key] = info; // a later entry of the same key replaces an earlier one
        // Records keep entries of a repeated key in their order, so LoadLevelCache, which also
        // lets the later one win, arrives at the same map.
        records.push_back(std::move(r));
    }
    if (records.empty())
        return; // nothing usable: the map and level.mbb keep what they hold

    levelMap = std::move(levels);
    QDir().mkpath(ResourceDir("res_level"));
    qDebug() << "save level data:" << records.size();
    WriteCache(ResourceDir("res_level") + QStringLiteral("/level.mbb"),
               ResourceCache::EncodeLevelCache(version, records));
    for (auto& entry : urlsByRole) {
        // The named byte array keeps the characters alive while StartBatch reads them through
        // constData().
        const QByteArray sub = QStringLiteral("skin/res_level/%1").arg(entry.first).toUtf8();
        StartBatch(sub.constData(), std::move(entry.second));
    }
}

void TDataWork::LoadLevelCache()
{
    const QByteArray image = ReadCache(ResourceDir("res_level") + QStringLiteral("/level.mbb"));
    // Tested before the clear below, so a missing or very short cache leaves the current map in
    // place.
    if (image.size() <= 10)
        return;
    levelMap.clear();
    for (const LevelRecord& r : ResourceCache::DecodeLevelCache(image)) {
        LevelInfo info;
        // Cached records pass the same check as those from the server; refused ones are left out
        // without a log entry.
        if (ResourceCache::MakeLevelInfo(r.role, r.level, r.name, r.iconUrl, r.effectUrl, &info))
            levelMap[info.key] = info;
    }
}

// Returns an empty string for an unknown role and level, but does not check that the icon file
// exists on disk.
QString TDataWork::GetLevelIconPath(int role, int level) const
{
    std::string icon;
    if (!GetLevelIconFile(level, &icon, role))
        return QString();
    return ResourceDir("res_level") + QLatin1Char('/') + QString::number(role) + QLatin1Char('/')
        + QString::fromStdString(icon);
}

bool TDataWork::GetLevelIconFile(int level, std::string* out, int role) const
{
    // Role in the upper 16 bits, level in the lower: role 2, level 5 gives 2 * 65536 + 5 = 131077.
    // This must match the key MakeLevelInfo stores in info.key, under which the map is filled. The
    // shift is done unsigned so that a large role does not overflow a signed int.
    const int key = static_cast<int>((static_cast<uint32_t>(role) << 16) | static_cast<uint32_t>(level));
    auto it = levelMap.find(key);
    if (it == levelMap.end())
        return false;
    *out = ResourceCache::FieldText(it->second.icon);
    return true;
}

std::map<int, LevelInfo> TDataWork::GetLevelTable() const
{
    return levelMap;
}
