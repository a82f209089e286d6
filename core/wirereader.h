#pragma once
// Bounds-checked little-endian readers for chat-server payloads and the
// client's binary files. A read that would leave the buffer yields 0 (or the
// part of a text field that lies inside it); nothing past `len` bytes is ever
// touched.

#include <cstdint>
#include <cstring>
#include <string>

namespace wire {

// True when `width` bytes at `offset` lie wholly inside a payload of `len` bytes.
inline bool Fits(int len, int offset, int width)
{
    return offset >= 0 && width >= 0 && len >= 0 && int64_t(offset) + width <= len;
}

inline uint64_t ReadLE(const void* payload, int len, int offset, int width)
{
    if (!payload || !Fits(len, offset, width))
        return 0;
    const auto* p = static_cast<const unsigned char*>(payload) + offset;
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline uint32_t ReadU32(const void* p, int len, int offset) { return uint32_t(ReadLE(p, len, offset, 4)); }
inline uint16_t ReadU16(const void* p, int len, int offset) { return uint16_t(ReadLE(p, len, offset, 2)); }
inline uint64_t ReadU64(const void* p, int len, int offset) { return ReadLE(p, len, offset, 8); }
inline int ReadU8(const void* p, int len, int offset) { return int(ReadLE(p, len, offset, 1)); }
inline int ReadI8(const void* p, int len, int offset) { return int(int8_t(uint8_t(ReadLE(p, len, offset, 1)))); }
// A uint32 field stored unchanged into an int entry.
inline int ReadInt(const void* p, int len, int offset) { return int(ReadU32(p, len, offset)); }

// text[width]: bytes up to the first zero, or the whole field; never past the
// field nor past the payload.
inline std::string ReadText(const void* payload, int len, int offset, int width)
{
    if (!payload || offset < 0 || width <= 0 || offset >= len)
        return std::string();
    int avail = len - offset < width ? len - offset : width;
    const char* p = static_cast<const char*>(payload) + offset;
    const void* zero = std::memchr(p, 0, size_t(avail));
    size_t n = zero ? size_t(static_cast<const char*>(zero) - p) : size_t(avail);
    return std::string(p, n);
}

// Writes a 32-bit value little-endian into four bytes the caller owns.
inline void WriteU32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace wire
