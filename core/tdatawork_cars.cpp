// The car table of the app context (GUI thread only): filled from the car
// answer after login and from res_car.mbb at start.

#include "core/tdatawork.h"

#include "core/giftdownloadbatch.h"
#include "core/helpers.h"
#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace {

QString CarDir()
{
    return TDataWork::GetSystemPath() + QStringLiteral("/skin/res_car");
}

QString CarFile(const char* url)
{
    // The name comes from server data, so one that IsSafeFileName rejects is never joined to the
    // folder. The empty path then means "no file" to the callers.
    const std::string name = FileNameFromUrl(url);
    if (!IsSafeFileName(name))
        return QString();
    return CarDir() + QLatin1Char('/') + QString::fromStdString(name);
}

void AddCarCandidate(const char* url, std::vector<std::string>* out)
{
    const QString path = CarFile(url);
    if (!path.isEmpty() && !QFileInfo::exists(path))
        out->push_back(url);
}

} // namespace

// Replaces the table, writes the cache file and then starts fetching the files that are not on
// disk yet.
void TDataWork::SetCarConfig(const QJsonObject& data)
{
    const int version = data.value(QStringLiteral("version")).toInt();
    const QJsonArray list = data.value(QStringLiteral("gifts")).toArray();
    // A missing or mistyped "gifts" value also arrives here as an empty array, so such an answer
    // cannot wipe the table.
    if (list.isEmpty())
        return; // the map and res_car.mbb keep what they hold
    CLogger::GetInstance()->Log(LogLevel::Info, "load gift size:%d", static_cast<int>(list.size()));
    carMap.clear();
    std::vector<CarInfo> records;
    std::vector<std::string> urls;
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        // Absent JSON fields turn into 0 or empty text, so an incomplete entry is still stored.
        const CarInfo car = ResourceCache::MakeCarInfo(o.value(QStringLiteral("id")).toInt(),
                                                       o.value(QStringLiteral("name")).toString().toStdString(),
                                                       o.value(QStringLiteral("icon")).toString().toStdString(),
                                                       o.value(QStringLiteral("effect")).toString().toStdString());
        AddCarCandidate(car.effect, &urls);
        AddCarCandidate(car.icon2, &urls);
        carMap[car.id] = car; // a later car of the same id replaces an earlier one
        // Unlike the map, the list for the cache file keeps the answer's order and repeated ids.
        records.push_back(car);
    }
    // The folder may not exist yet on a first run; the cache is wanted all the same.
    QDir().mkpath(CarDir());
    const QByteArray image = ResourceCache::EncodeCarCache(version, records);
    char* buffer = new char[static_cast<size_t>(image.size())];
    std::memcpy(buffer, image.constData(), static_cast<size_t>(image.size()));
    WriteFile((CarDir() + QStringLiteral("/res_car.mbb")).toStdString(), buffer,
              static_cast<size_t>(image.size()));
    // No batch is created when every usable file is already there.
    if (!urls.empty())
        (new GiftDownloadBatch(GetSystemPath(), QStringLiteral("skin/res_car"), std::move(urls)))->Start();
}

void TDataWork::LoadCarCache()
{
    QFile file(CarDir() + QStringLiteral("/res_car.mbb"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // Reads at most 64 MiB (67,108,864 bytes), which bounds the memory a huge file could take.
    const QByteArray image = file.read(64 * 1024 * 1024);
    // Checked before the map is cleared, so a missing, unreadable or very short cache file leaves
    // the current table as it is.
    if (image.size() <= 10)
        return;
    carMap.clear();
    // Assignment by id lets a later record replace an earlier one, as in SetCarConfig.
    for (const CarInfo& car : ResourceCache::DecodeCarCache(image))
        carMap[car.id] = car;
}

QString TDataWork::GetCarName(int carid) const
{
    auto it = carMap.find(carid);
    return it == carMap.end() ? QString() : QString::fromStdString(ResourceCache::FieldText(it->second.name));
}

QString TDataWork::GetCarIconPath(int carid) const
{
    // The path is built from the stored url without looking at the disk, so the file may still be
    // missing while its download runs. An unknown car and a rejected name both give an empty path.
    auto it = carMap.find(carid);
    return it == carMap.end() ? QString() : CarFile(it->second.icon);
}

QString TDataWork::GetCarEffectPath(int carid) const
{
    auto it = carMap.find(carid);
    return it == carMap.end() ? QString() : CarFile(it->second.effect);
}

std::map<int, CarInfo> TDataWork::GetCarTable() const
{
    // Returns a copy, so a caller can go on iterating when SetCarConfig or LoadCarCache refills
    // the table.
    return carMap;
}
