/*
 * Writes integers and texts into a payload buffer of fixed size, and reads lengths and leading
 * numbers from texts. The integer writers go through Put, and each write is checked against the
 * buffer as a whole, so a field is written or skipped, not split.
 */
#include "connection/payloadwriter.h"

#include "core/helpers.h"

#include <climits>
#include <cstring>

size_t TextLength(const std::string& text)
{
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero ? size_t(static_cast<const char*>(zero) - text.data()) : text.size();
}

int LeadingInt(const std::string& text)
{
    size_t i = 0;
    const size_t n = TextLength(text);
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before value can overflow. The limit is one above INT_MAX so that -2147483648
        // still comes out exactly, while longer digit runs are clamped below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

void PayloadWriter::Put(int offset, uint32_t value, int width)
{
    if (!Fits(offset, width))
        return;
    for (int i = 0; i < width; ++i)
        buf_[size_t(offset + i)] = char((value >> (8 * i)) & 0xFF);
}

int PayloadWriter::Text(int offset, int width, const std::string& text)
{
    if (width <= 0 || !Fits(offset, width))
        return 0;
    // Keeping back one byte leaves a zero after the text, since the buffer starts zero-filled.
    const size_t n = Utf8CutLength(text.data(), TextLength(text), size_t(width - 1));
    if (n > 0)
        std::memcpy(&buf_[size_t(offset)], text.data(), n);
    return int(n);
}

int PayloadWriter::Bytes(int offset, int maxBytes, const std::string& text)
{
    if (maxBytes <= 0 || !Fits(offset, maxBytes))
        return 0;
    size_t n = TextLength(text);
    if (n > size_t(maxBytes))
        n = size_t(maxBytes);
    if (n > 0)
        std::memcpy(&buf_[size_t(offset)], text.data(), n);
    return int(n);
}
