#pragma once
// Helpers shared by the media bridge's source files.

#include "core/logger.h"

#include <cstdio>
#include <string>

namespace cavzego {

inline CLogger* Log()
{
    return CLogger::GetInstance();
}

// Control characters of engine texts are written as \xNN so that a line stays one line.
inline std::string Escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace cavzego
