#pragma once
// Little-endian writer for the fixed request payloads: a zero-filled buffer
// of the payload's size, written field by field at stated offsets. Writes
// that would leave the buffer are ignored.

#include <cstdint>
#include <string>
#include <vector>

// Length of `text` up to its first zero byte.
size_t TextLength(const std::string& text);
// The leading decimal number of a text, as the C library's atoi reads it
// (leading blanks and a sign allowed), kept inside the int range.
int LeadingInt(const std::string& text);

class PayloadWriter {
public:
    explicit PayloadWriter(int size) : buf_(size > 0 ? size_t(size) : 0, '\0') {}

    void U8(int offset, uint32_t value) { Put(offset, value, 1); }
    void U16(int offset, uint32_t value) { Put(offset, value, 2); }
    void U32(int offset, uint32_t value) { Put(offset, value, 4); }
    void I32(int offset, int value) { Put(offset, uint32_t(value), 4); }
    // A text field of `width` bytes: at most width - 1 bytes of the text (up
    // to its first zero), cut at a UTF-8 character boundary; the rest stays
    // zero. Returns the number of text bytes written.
    int Text(int offset, int width, const std::string& text);
    // Raw bytes of a password field: at most `maxBytes` bytes of the text up
    // to its first zero, cut exactly there (the server compares the bytes).
    int Bytes(int offset, int maxBytes, const std::string& text);

    const char* Data() const { return buf_.data(); }
    int Size() const { return int(buf_.size()); }

private:
    void Put(int offset, uint32_t value, int width);
    bool Fits(int offset, int width) const
    {
        return offset >= 0 && width >= 0 && size_t(offset) + size_t(width) <= buf_.size();
    }

    std::vector<char> buf_;
};
