#pragma once
// Fixed-layout response payloads described as tables of fields, decoded into
// a MsgData with the bounds-checked readers. A decoder is then its table.

#include "core/msgdata.h"

#include <cstddef>

enum class FieldKind {
    U32,  // stored unchanged into an int entry
    U16,  // widened with zeros
    I8,   // widened with its sign
    U8,   // widened with zeros
    Text, // text[width]: up to the first zero byte, never past the field
    Atoi, // number[width] read like atoi: blanks, a sign, digits; none gives 0
};

struct Field {
    int offset;
    FieldKind kind;
    const char* key;
    int width = 0; // Text and Atoi only
};

// Any thread. Fills `out` with every field of the table.
void DecodeFields(const void* payload, int len, const Field* fields, size_t count, MsgData& out);

template <size_t N>
void DecodeFields(const void* payload, int len, const Field (&fields)[N], MsgData& out)
{
    DecodeFields(payload, len, fields, N, out);
}

// Any thread. A fresh record of every field of the table: the whole decoder of
// a response that is posted as it comes.
template <size_t N>
MsgData DecodeRecord(const void* payload, int len, const Field (&fields)[N])
{
    MsgData record;
    DecodeFields(payload, len, fields, N, record);
    return record;
}
