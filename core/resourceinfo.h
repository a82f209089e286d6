#pragma once
// Gift, level and car records of the resource tables, and the cache files that
// keep them between runs (res_gift.mbb, level.mbb, res_car.mbb): a 32-bit
// version, a 32-bit record count, fixed-size records and one zero byte, all
// integers little-endian. Readers keep only the whole records a file holds.

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

struct GiftInfo {
    int id = 0;
    int sort = 0;   // from the cache file only its low 16 bits
    int price = 0;
    std::string name; // UTF-8
    std::string icon; // URL
    std::string effect;
    std::string gif;
    std::string category;

    bool operator==(const GiftInfo& o) const
    {
        return id == o.id && sort == o.sort && price == o.price && name == o.name
            && icon == o.icon && effect == o.effect && gif == o.gif && category == o.category;
    }
};

struct LevelInfo {
    int32_t key = 0;       // (role << 16) | level
    char name[160] = {};   // zero-terminated UTF-8, at most 31 bytes used
    char icon[128] = {};   // file name of the icon URL
    char effect[128] = {}; // effect URL, at most 127 bytes
};

struct CarInfo {
    int32_t id = 0;
    char name[32] = {};
    char icon[128] = {};  // URL
    char icon2[128] = {}; // a second copy of the icon URL
    char effect[128] = {};
};

// One record of level.mbb: the level answer's element as it is cached.
struct LevelRecord {
    int role = 0;
    int level = 0;
    int roomLimit = 0;
    std::string name;
    std::string iconUrl;
    std::string effectUrl;

    bool operator==(const LevelRecord& o) const
    {
        return role == o.role && level == o.level && roomLimit == o.roomLimit && name == o.name
            && iconUrl == o.iconUrl && effectUrl == o.effectUrl;
    }
};

namespace ResourceCache {
constexpr int kHeaderSize = 8;
constexpr int kGiftRecordSize = 460;
constexpr int kLevelRecordSize = 364;
constexpr int kCarRecordSize = 420;

// Text of a fixed-width field: up to its first zero byte, never past its end.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    size_t len = 0;
    while (len < N && field[len] != '\0')
        ++len;
    return std::string(field, len);
}

// Copies at most maxBytes bytes (cut at a character boundary) and zero-fills
// the rest of the field; maxBytes must be below the field size.
void CopyField(char* field, size_t fieldSize, const std::string& text, size_t maxBytes);

// The level map entry of a record; false when its icon URL names no usable file.
bool MakeLevelInfo(int role, int level, const std::string& name, const std::string& iconUrl,
                   const std::string& effectUrl, LevelInfo* out);
// A zeroed car record from the answer's fields, texts cut to 30 and 126 bytes.
CarInfo MakeCarInfo(int id, const std::string& name, const std::string& iconUrl,
                    const std::string& effectUrl);

// Whole file images, ready for one write.
QByteArray EncodeGiftCache(const std::vector<GiftInfo>& gifts);
QByteArray EncodeLevelCache(int version, const std::vector<LevelRecord>& records);
QByteArray EncodeCarCache(int version, const std::vector<CarInfo>& cars);

// Records of a file image: at most the stated count, only those wholly inside
// the image. A negative count or an image shorter than the header yields none.
std::vector<GiftInfo> DecodeGiftCache(const QByteArray& image);
std::vector<LevelRecord> DecodeLevelCache(const QByteArray& image);
// Car records come back as stored, with the last byte of every text forced to
// zero so a damaged file cannot leave an unterminated text.
std::vector<CarInfo> DecodeCarCache(const QByteArray& image);

// Number of records the image's count claims and how many it really holds.
int DeclaredCount(const QByteArray& image);
} // namespace ResourceCache
