#pragma once
// Input format of the dispatcher fuzzer: frames one after another, each a
// message id byte, a 16-bit little-endian payload length and the payload (cut
// short when the input ends).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzinput {

struct Frame {
    int mainid = 0;
    std::vector<unsigned char> payload;
};

inline std::vector<Frame> Split(const uint8_t* data, size_t size)
{
    std::vector<Frame> frames;
    size_t at = 0;
    while (at < size && frames.size() < 64) {
        Frame f;
        f.mainid = data[at++];
        size_t len = 0;
        if (at + 2 <= size)
            len = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (at > size)
            at = size;
        if (len > size - at)
            len = size - at;
        f.payload.assign(data + at, data + at + len);
        at += len;
        frames.push_back(std::move(f));
    }
    return frames;
}

inline std::vector<unsigned char> Join(int mainid, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> out{static_cast<unsigned char>(mainid), static_cast<unsigned char>(payload.size()),
                                   static_cast<unsigned char>(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace fuzzinput
