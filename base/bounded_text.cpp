// Text copied into buffers of a fixed size.
#include "base/bounded_text.h"

#include <cstring>

namespace qrv {

// Cuts text to fit fixed buffers, keeping one byte for the terminator. The line readers share one
// scanning loop, and the caller's pos carries the place from call to call. Reading past the end
// yields an empty line and true.
void copyText(char* dst, size_t size, char const* text)
{
    if (size == 0)
        return;
    size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memmove(dst, text, n);
    dst[n] = 0;
}

bool readLineBounded(char const* text, uint32_t textSize, uint32_t& pos, char* dest, uint32_t destSize, int delimiter)
{
    uint32_t out = 0;
    bool ended = false;
    for (;;) {
        if (pos >= textSize || text[pos] == 0) {
            if (pos < textSize)
                ++pos;
            ended = true;
            break;
        }
        auto c = static_cast<unsigned char>(text[pos]);
        if (delimiter && c == static_cast<unsigned char>(delimiter)) {
            ++pos;
            break;
        }
        // A lone LF ends nothing and is copied like other bytes.
        if (c == '\r') {
            ++pos;
            if (pos < textSize && text[pos] == '\n')
                ++pos;
            break;
        }
        // Bytes that do not fit are dropped while pos still advances: destSize 4 keeps "abc" of
        // "abcdef".
        if (out + 1 < destSize)
            dest[out++] = static_cast<char>(c);
        ++pos;
    }
    if (destSize)
        dest[out] = 0;
    return ended;
}

bool readLine(char const* text, uint32_t& pos, char* dest, uint32_t destSize, int delimiter)
{
    // The + 1 makes the terminator readable, so pos can step past it.
    return readLineBounded(text, static_cast<uint32_t>(std::strlen(text)) + 1, pos, dest, destSize, delimiter);
}

} // namespace qrv
