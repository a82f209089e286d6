/*
 * Turns a field table into MsgData entries, one read per row, with the field's kind choosing the
 * reader and the entry type. Each read is given the payload length, so the bounds check rests with
 * the reader.
 */
#include "connection/fieldtable.h"

#include "connection/memberrecord.h"
#include "core/wirereader.h"

#include <climits>

namespace {
// Clamps to the int range: "3000000000" gives 2147483647. Text too large even for 64 bits gives 0,
// the default passed to ParseInt64.
int Atoi(const std::string& text)
{
    const int64_t v = ParseInt64(text, 0);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}
} // namespace

void DecodeFields(const void* p, int len, const Field* fields, size_t count, MsgData& out)
{
    for (size_t i = 0; i < count; ++i) {
        const Field& f = fields[i];
        switch (f.kind) {
        case FieldKind::U32:
            out.SetInt(f.key, wire::ReadInt(p, len, f.offset));
            break;
        case FieldKind::U16:
            out.SetInt(f.key, wire::ReadU16(p, len, f.offset));
            break;
        case FieldKind::I8:
            out.SetInt(f.key, wire::ReadI8(p, len, f.offset));
            break;
        case FieldKind::U8:
            out.SetInt(f.key, wire::ReadU8(p, len, f.offset));
            break;
        case FieldKind::Text:
            out.SetString(f.key, wire::ReadText(p, len, f.offset, f.width));
            break;
        case FieldKind::Atoi:
            out.SetInt(f.key, Atoi(wire::ReadText(p, len, f.offset, f.width)));
            break;
        }
    }
}
