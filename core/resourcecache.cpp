// Cache file images of the gift, level and car tables. Every field is read and
// written explicitly in little-endian order; no struct is cast over the bytes.

#include "core/resourceinfo.h"

#include "core/helpers.h"
#include "core/wirereader.h"

#include <algorithm>
#include <cstring>

namespace ResourceCache {
namespace {

// Two gift records give 8 + 2 * 460 + 1 = 929 bytes. The whole image starts as zeros, and the
// encoders rely on that for the closing byte and for record bytes they never write.
QByteArray MakeImage(int version, int count, int recordSize)
{
    QByteArray image(kHeaderSize + count * recordSize + 1, '\0');
    wire::WriteU32(image.data(), static_cast<uint32_t>(version));
    wire::WriteU32(image.data() + 4, static_cast<uint32_t>(count));
    return image;
}

// How many whole records of `recordSize` the image holds, capped by its count.
int WholeRecords(const QByteArray& image, int recordSize)
{
    // The count sits in bytes 4 to 7, so it is read only once the header is known to be whole.
    if (image.size() < kHeaderSize)
        return 0;
    int declared = wire::ReadInt(image.constData(), image.size(), 4);
    if (declared <= 0)
        return 0;
    // Integer division drops the closing zero byte and a cut-off last record. A 929-byte gift
    // image has 921 bytes after the header, and 921 / 460 = 2; an image of 900 bytes would give
    // 892 / 460 = 1.
    int present = (image.size() - kHeaderSize) / recordSize;
    return std::min(declared, present);
}

// An image of `items`, each written into its record of `recordSize` bytes by `write`.
template <class Item, class Write>
QByteArray EncodeRecords(int version, const std::vector<Item>& items, int recordSize, Write write)
{
    QByteArray image = MakeImage(version, static_cast<int>(items.size()), recordSize);
    char* rec = image.data() + kHeaderSize;
    for (const Item& item : items) {
        // The callback gets the start of its own record and must stay within recordSize bytes, or
        // it would run into the next record.
        write(rec, item);
        rec += recordSize;
    }
    return image;
}

// The whole records of an image, each read by `read`.
template <class Item, class Read>
std::vector<Item> DecodeRecords(const QByteArray& image, int recordSize, Read read)
{
    std::vector<Item> items;
    int count = WholeRecords(image, recordSize);
    // The count is already capped by the bytes present, so a damaged header cannot ask for a huge
    // reservation.
    items.reserve(static_cast<size_t>(count));
    const char* rec = image.constData() + kHeaderSize;
    for (int i = 0; i < count; ++i, rec += recordSize)
        items.push_back(read(rec));
    return items;
}

} // namespace

void CopyField(char* field, size_t fieldSize, const std::string& text, size_t maxBytes)
{
    // Clearing the field first gives the text its terminator and leaves no old bytes behind it.
    // fieldSize must be at least 1, because fieldSize - 1 is unsigned and would wrap at 0.
    std::memset(field, 0, fieldSize);
    std::string cut = CutUtf8(text, std::min(maxBytes, fieldSize - 1));
    std::memcpy(field, cut.data(), cut.size());
}

// Returns the count as stored, so it can be negative or larger than the number of records present.
// Comparing it with the size of a decoded list shows whether the image was cut short.
int DeclaredCount(const QByteArray& image)
{
    return image.size() < kHeaderSize ? 0 : wire::ReadInt(image.constData(), image.size(), 4);
}

bool MakeLevelInfo(int role, int level, const std::string& name, const std::string& iconUrl,
                   const std::string& effectUrl, LevelInfo* out)
{
    // Checked before anything is stored, so *out keeps its old content when the result is false.
    std::string file = FileNameFromUrl(iconUrl);
    if (!IsSafeFileName(file))
        return false;
    // Role 2 with level 5 gives the key 2 * 65536 + 5 = 131077.
    LevelInfo info;
    // The level is not masked: one outside 0..65535 overlaps the role bits.
    info.key = static_cast<int32_t>((static_cast<uint32_t>(role) << 16) | static_cast<uint32_t>(level));
    CopyField(info.name, sizeof info.name, name, 31);
    CopyField(info.icon, sizeof info.icon, file, 127);
    CopyField(info.effect, sizeof info.effect, effectUrl, 127);
    *out = info;
    return true;
}

CarInfo MakeCarInfo(int id, const std::string& name, const std::string& iconUrl,
                    const std::string& effectUrl)
{
    // Unlike MakeLevelInfo, this does not check the icon URL and cannot fail; an empty text simply
    // leaves its field all zero.
    CarInfo car;
    car.id = id;
    CopyField(car.name, sizeof car.name, name, 30);
    CopyField(car.icon, sizeof car.icon, iconUrl, 126);
    CopyField(car.icon2, sizeof car.icon2, iconUrl, 126);
    CopyField(car.effect, sizeof car.effect, effectUrl, 126);
    return car;
}

QByteArray EncodeGiftCache(const std::vector<GiftInfo>& gifts)
{
    // Gift images carry version 0 in the header, since the caller passes none.
    return EncodeRecords(0, gifts, kGiftRecordSize, [](char* rec, const GiftInfo& g) {
        wire::WriteU32(rec, static_cast<uint32_t>(g.id));
        // Only 16 bits are stored and they are read back unsigned: 70000 comes back as 4464, and
        // -1 as 65535.
        uint16_t sort = static_cast<uint16_t>(static_cast<uint32_t>(g.sort) & 0xFFFF);
        rec[4] = static_cast<char>(sort & 0xFF);
        rec[5] = static_cast<char>(sort >> 8);
        // The price starts at offset 8, so bytes 6 and 7 are never written and keep the zeros from
        // MakeImage.
        wire::WriteU32(rec + 8, static_cast<uint32_t>(g.price));
        CopyField(rec + 12, 32, g.name, 31);
        CopyField(rec + 44, 128, g.icon, 127);
        CopyField(rec + 172, 128, g.effect, 127);
        CopyField(rec + 300, 128, g.gif, 127);
        // The last field ends at 428 + 32 = 460, exactly kGiftRecordSize. Moving or widening a
        // field means changing the decoder and the record size with it.
        CopyField(rec + 428, 32, g.category, 31);
    });
}

std::vector<GiftInfo> DecodeGiftCache(const QByteArray& image)
{
    return DecodeRecords<GiftInfo>(image, kGiftRecordSize, [](const char* rec) {
        GiftInfo g;
        g.id = wire::ReadInt(rec, kGiftRecordSize, 0);
        g.sort = wire::ReadU16(rec, kGiftRecordSize, 4);
        g.price = wire::ReadInt(rec, kGiftRecordSize, 8);
        // Texts that were cut when encoded come back shortened, so a gift with a 200-byte icon URL
        // does not compare equal to its decoded copy.
        g.name = wire::ReadText(rec, kGiftRecordSize, 12, 32);
        g.icon = wire::ReadText(rec, kGiftRecordSize, 44, 128);
        g.effect = wire::ReadText(rec, kGiftRecordSize, 172, 128);
        g.gif = wire::ReadText(rec, kGiftRecordSize, 300, 128);
        g.category = wire::ReadText(rec, kGiftRecordSize, 428, 32);
        return g;
    });
}

QByteArray EncodeLevelCache(int version, const std::vector<LevelRecord>& records)
{
    return EncodeRecords(version, records, kLevelRecordSize, [](char* rec, const LevelRecord& r) {
        wire::WriteU32(rec, static_cast<uint32_t>(r.role));
        wire::WriteU32(rec + 4, static_cast<uint32_t>(r.level));
        wire::WriteU32(rec + 8, static_cast<uint32_t>(r.roomLimit));
        // The texts follow each other without gaps: 12 + 32 = 44, 44 + 160 = 204 and 204 + 160 =
        // 364, the record size. The icon is kept here as a URL, while LevelInfo holds only its
        // file name.
        CopyField(rec + 12, 32, r.name, 31);
        CopyField(rec + 44, 160, r.iconUrl, 159);
        CopyField(rec + 204, 160, r.effectUrl, 159);
    });
}

std::vector<LevelRecord> DecodeLevelCache(const QByteArray& image)
{
    return DecodeRecords<LevelRecord>(image, kLevelRecordSize, [](const char* rec) {
        LevelRecord r;
        r.role = wire::ReadInt(rec, kLevelRecordSize, 0);
        r.level = wire::ReadInt(rec, kLevelRecordSize, 4);
        r.roomLimit = wire::ReadInt(rec, kLevelRecordSize, 8);
        r.name = wire::ReadText(rec, kLevelRecordSize, 12, 32);
        r.iconUrl = wire::ReadText(rec, kLevelRecordSize, 44, 160);
        r.effectUrl = wire::ReadText(rec, kLevelRecordSize, 204, 160);
        return r;
    });
}

QByteArray EncodeCarCache(int version, const std::vector<CarInfo>& cars)
{
    return EncodeRecords(version, cars, kCarRecordSize, [](char* rec, const CarInfo& c) {
        wire::WriteU32(rec, static_cast<uint32_t>(c.id));
        // The arrays are copied whole, including whatever follows their first zero byte. The
        // offsets depend on the array sizes in CarInfo: 4 + 32 = 36, 36 + 128 = 164, 164 + 128 =
        // 292 and 292 + 128 = 420.
        std::memcpy(rec + 4, c.name, sizeof c.name);
        std::memcpy(rec + 36, c.icon, sizeof c.icon);
        std::memcpy(rec + 164, c.icon2, sizeof c.icon2);
        std::memcpy(rec + 292, c.effect, sizeof c.effect);
    });
}

std::vector<CarInfo> DecodeCarCache(const QByteArray& image)
{
    return DecodeRecords<CarInfo>(image, kCarRecordSize, [](const char* rec) {
        CarInfo c;
        c.id = wire::ReadInt(rec, kCarRecordSize, 0);
        std::memcpy(c.name, rec + 4, sizeof c.name);
        std::memcpy(c.icon, rec + 36, sizeof c.icon);
        std::memcpy(c.icon2, rec + 164, sizeof c.icon2);
        std::memcpy(c.effect, rec + 292, sizeof c.effect);
        // A stored name with 32 non-zero bytes keeps its first 31, which may split a UTF-8
        // character at the end.
        c.name[sizeof c.name - 1] = '\0';
        c.icon[sizeof c.icon - 1] = '\0';
        c.icon2[sizeof c.icon2 - 1] = '\0';
        c.effect[sizeof c.effect - 1] = '\0';
        return c;
    });
}

} // namespace ResourceCache
