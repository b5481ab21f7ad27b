// Conversion between CP932 (the scripts' code page) and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

// Lead bytes of double-byte characters: 0x81-0x9F and 0xE0-0xFC.
constexpr bool isCp932Lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Offset of the last directory separator ("\\" or "/") of a CP932 path,
// or npos. Only whole characters count: the trail byte of a double-byte
// character may be 0x5C ("表" is 0x95 0x5C).
size_t lastSeparator(std::string_view path);

// CP932 to UTF-8. Bytes that map to nothing become U+FFFD.
std::string cp932ToUtf8(std::string_view text);

// UTF-8 to CP932. Returns false (and leaves out partial) when the text is not
// valid UTF-8 or holds a character that CP932 lacks; badOffset then tells the
// byte offset of the offending character.
bool utf8ToCp932(std::string_view text, std::string& out, size_t* badOffset = nullptr);

} // namespace qrv
