#pragma once
// The chat server's media-token reply (message 36) and CDN publish authorisation
// (message 37), each kept whole as it arrived. The fields are read through bounded
// little-endian accessors, never by casting a struct over the bytes. The token text
// and the CDN secret are secrets: nothing may write them to a log or debug output.

#include <cstdint>
#include <cstring>
#include <string>

namespace TokenBytes {
inline uint32_t U32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Text of a fixed field: up to its first zero byte, never past the field.
inline std::string Text(const unsigned char* p, size_t width)
{
    const void* zero = std::memchr(p, 0, width);
    size_t n = zero ? size_t(static_cast<const unsigned char*>(zero) - p) : width;
    return std::string(reinterpret_cast<const char*>(p), n);
}
}

struct ZegoTokenBlock {
    static constexpr int kSize = 1420;
    static constexpr int kTokenOffset = 12;
    static constexpr int kTokenWidth = 1024;
    static constexpr int kPushOffset = 1036;
    static constexpr int kPushWidth = 128;
    static constexpr int kPullOffset = 1164;
    static constexpr int kPullWidth = 256;

    unsigned char raw[kSize]; // trivial: value-initialise with {} or zero-fill

    uint32_t token_userid() const { return TokenBytes::U32(raw); } // 0: any user
    uint32_t app_id() const { return TokenBytes::U32(raw + 4); }
    uint32_t expire() const { return TokenBytes::U32(raw + 8); }   // seconds
    std::string token() const { return TokenBytes::Text(raw + kTokenOffset, kTokenWidth); }
    std::string push_base() const { return TokenBytes::Text(raw + kPushOffset, kPushWidth); }
    std::string pull_base() const { return TokenBytes::Text(raw + kPullOffset, kPullWidth); }
};

struct CdnPublishAuth {
    static constexpr int kSize = 1097;
    static constexpr int kSecretOffset = 9;
    static constexpr int kSecretWidth = 1024;
    static constexpr int kTimeOffset = 1033;
    static constexpr int kTimeWidth = 64;

    unsigned char raw[kSize]; // trivial: value-initialise with {} or zero-fill

    uint32_t roomid() const { return TokenBytes::U32(raw); }
    uint32_t userid() const { return TokenBytes::U32(raw + 4); }
    int micindex() const { return raw[8]; }
    std::string hwSecret() const { return TokenBytes::Text(raw + kSecretOffset, kSecretWidth); }
    std::string hwTime() const { return TokenBytes::Text(raw + kTimeOffset, kTimeWidth); }
};

// The media token as the media bridge reads it: a copy taken under the app
// context's token mutex.
struct ZegoServerToken {
    uint32_t token_userid = 0;
    uint32_t app_id = 0;
    uint32_t expire = 0;
    std::string token;
};
