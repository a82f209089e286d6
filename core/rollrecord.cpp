/*
 * Converts a lottery announcement to and from its fixed 260-byte image. Both directions use the
 * same table of offsets, so a change there moves a field for writer and reader alike. Decoding
 * checks the length and the valid mark before it touches the caller's record.
 */
#include "core/rollrecord.h"

#include "core/resourceinfo.h"
#include "core/wirereader.h"

#include <cstring>

namespace {
// Each text's width leads to the next offset, as in 8 + 64 = 72 and 228 + 32 = 260. Bytes 140 to
// 207 belong to no field and stay zero.
constexpr int kValid = 0, kUserId = 4, kSrcName = 8, kToId = 72, kToName = 76, kMultiple = 208, kTotal = 212,
              kTime = 228;

void PutInt(char* image, int offset, int value)
{
    // Going through unsigned keeps the shifts well defined for negative values: -2 is stored as FE
    // FF FF FF.
    const auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        image[offset + i] = char((v >> (8 * i)) & 0xFF);
}

void PutText(char* image, int offset, int field, const std::string& text)
{
    ResourceCache::CopyField(image + offset, size_t(field), text, size_t(field - 1));
}
} // namespace

QByteArray EncodeRollRecord(const RollRecord& record)
{
    QByteArray image(RollRecord::kSize, '\0');
    char* p = image.data();
    PutInt(p, kValid, record.valid);
    PutInt(p, kUserId, record.userid);
    PutText(p, kSrcName, RollRecord::kNicknameField, record.srcNickname);
    PutInt(p, kToId, record.toid);
    PutText(p, kToName, RollRecord::kNicknameField, record.toNickname);
    PutInt(p, kMultiple, record.multiple);
    PutText(p, kTotal, RollRecord::kTotalField, record.total);
    PutText(p, kTime, RollRecord::kTimeField, record.time);
    return image;
}

bool DecodeRollRecord(const char* image, int len, RollRecord* out)
{
    if (!image || len < RollRecord::kSize || !out)
        return false;
    // Reads are bounded by one record, so extra bytes in a longer image are ignored.
    const int size = RollRecord::kSize;
    const int valid = wire::ReadInt(image, size, kValid);
    if (valid != 1)
        return false;
    out->valid = valid;
    out->userid = wire::ReadInt(image, size, kUserId);
    out->srcNickname = wire::ReadText(image, size, kSrcName, RollRecord::kNicknameField);
    out->toid = wire::ReadInt(image, size, kToId);
    out->toNickname = wire::ReadText(image, size, kToName, RollRecord::kNicknameField);
    out->multiple = wire::ReadInt(image, size, kMultiple);
    out->total = wire::ReadText(image, size, kTotal, RollRecord::kTotalField);
    out->time = wire::ReadText(image, size, kTime, RollRecord::kTimeField);
    return true;
}
