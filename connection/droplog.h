#pragma once
// Lines about messages the client drops (an unknown id, a payload that lies
// about its length, a value that cannot be): one line per message with its id
// and size, at most kBurst lines per window; the rest are counted and the
// count is said in the first line of a later window, so a flood of bad
// frames cannot fill the disk.

#include <cstdint>
#include <mutex>
#include <string>

class DropLog {
public:
    static constexpr int kBurst = 20;
    static constexpr uint32_t kWindowMs = 60000;

    // Any thread; `why` is our own text, never payload bytes.
    void Dropped(int mainid, int datalen, const std::string& why);
    // A line of the caller's own wording about a dropped message.
    void Line(const std::string& line);
    // The same at a given tick (milliseconds, wrapping at 2^32).
    void Line(uint32_t nowMs, const std::string& line);

    static std::string DropText(int mainid, int datalen, const std::string& why);

private:
    std::mutex mutex_;
    bool started_ = false;
    uint32_t windowStart_ = 0;
    int lines_ = 0;      // lines written in this window
    int suppressed_ = 0; // drops not written since the last line
};
