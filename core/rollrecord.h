#pragma once
// roll.mbb: the latest site-wide lottery announcement, one record of 260
// bytes (integers signed 32-bit little-endian, texts zero-terminated and
// zero-padded). The room's lottery handler writes it, the main window reads
// it at start and every room's runway replays it. Texts are cut at a UTF-8
// character boundary and read only up to their first zero byte.

#include <QByteArray>

#include <string>

struct RollRecord {
    static constexpr int kSize = 260;
    static constexpr int kNicknameField = 64; // offsets 8 and 76
    static constexpr int kTotalField = 16;    // offset 212
    static constexpr int kTimeField = 32;     // offset 228

    int valid = 0; // 1 for an announcement
    int userid = 0;
    std::string srcNickname; // UTF-8
    int toid = 0;
    std::string toNickname;
    int multiple = 0;
    std::string total; // digits, as received
    std::string time;  // "%m-%d %H:%M"
};

// The whole 260-byte image of a record.
QByteArray EncodeRollRecord(const RollRecord& record);
// False (nothing read) when the image is shorter than one record or its
// valid mark is not 1.
bool DecodeRollRecord(const char* image, int len, RollRecord* out);
