// CP932 <-> UTF-8 through the generated double-byte table.
#include "base/cp932.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace qrv {

namespace {

#include "base/cp932_table.inc"

// Converts text both ways between CP932 and UTF-8, and finds path separators without mistaking
// trail bytes for them. Decoding indexes the double-byte table by lead and trail byte; encoding
// searches a Unicode-sorted inversion of the same table, so both directions agree on its layout.
// ASCII and the half-width katakana are computed and never reach the table. Decoding replaces what
// it cannot map, while encoding stops there.
constexpr char32_t REPLACEMENT = 0xFFFD;

// Closes the gap between the two lead ranges: 0x9F gives row 30, 0xE0 row 31 and 0xFC row 59. Call
// it only with a lead byte; reverseTable holds the inverse.
int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0xA0 - 0x81);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unicode -> CP932 code (one or two bytes), sorted by Unicode; built on first
// use. Where several codes map to one character the first in table order wins,
// which is the NEC/IBM choice Windows makes for the common duplicates.
std::vector<std::pair<uint16_t, uint16_t>> const& reverseTable()
{
    static std::vector<std::pair<uint16_t, uint16_t>> const table = [] {
        std::vector<std::pair<uint16_t, uint16_t>> t;
        for (int row = 0; row < static_cast<int>(std::size(kCp932Double)); ++row) {
            int lead = row < 0x1F ? 0x81 + row : 0xE0 + row - 0x1F;
            // The 189 columns are the trail bytes 0x40 to 0xFC; a zero cell means no character.
            for (int col = 0; col < 189; ++col) {
                if (uint16_t u = kCp932Double[row][col])
                    t.emplace_back(u, static_cast<uint16_t>((lead << 8) | (0x40 + col)));
            }
        }
        // Must be stable: lower_bound in utf8ToCp932 takes the first of equal keys, which has to
        // stay the earliest in table order.
        std::stable_sort(t.begin(), t.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        return t;
    }();
    return table;
}

} // namespace

size_t lastSeparator(std::string_view path)
{
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        auto const c = static_cast<unsigned char>(path[i]);
        if (isCp932Lead(c) && i + 1 < path.size())
            ++i;
        else if (c == '\\' || c == '/')
            last = i;
    }
    return last;
}

std::string cp932ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA1 && c <= 0xDF) {
            appendUtf8(out, 0xFF61 + (c - 0xA1));
        } else if (isCp932Lead(c) && i + 1 < text.size()) {
            auto t = static_cast<unsigned char>(text[i + 1]);
            // For 0x95 0x5C this reads row 20, column 28. The range check keeps the column inside
            // the table.
            char32_t u = (t >= 0x40 && t <= 0xFC) ? kCp932Double[leadRow(c)][t - 0x40] : 0;
            appendUtf8(out, u ? u : REPLACEMENT);
            // The trail byte is consumed even when the pair maps to nothing, so one bad pair gives
            // one U+FFFD.
            ++i;
        } else {
            appendUtf8(out, REPLACEMENT);
        }
    }
    return out;
}

bool utf8ToCp932(std::string_view text, std::string& out, size_t* badOffset)
{
    out.clear();
    // Callers pass the offset of the character's first byte, even when a later byte is at fault.
    auto fail = [&](size_t at) {
        if (badOffset)
            *badOffset = at;
        return false;
    };
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        char32_t u;
        size_t n;
        if (c < 0x80) {
            u = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            u = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            u = c & 0x0F, n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            u = c & 0x07, n = 4;
        } else {
            return fail(i);
        }
        // Must precede the loop below, which reads up to text[i + n - 1].
        if (i + n > text.size())
            return fail(i);
        for (size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return fail(i);
            // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
            u = (u << 6) | (cc & 0x3F);
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0xFF61 && u <= 0xFF9F) {
            out += static_cast<char>(0xA1 + (u - 0xFF61));
        } else {
            auto const& rev = reverseTable();
            auto it
                = std::lower_bound(rev.begin(), rev.end(), u, [](auto const& e, char32_t v) { return e.first < v; });
            // lower_bound may stop at the next larger key, so equality is checked too.
            if (u > 0xFFFF || it == rev.end() || it->first != u)
                return fail(i);
            out += static_cast<char>(it->second >> 8);
            out += static_cast<char>(it->second & 0xFF);
        }
        i += n;
    }
    return true;
}

} // namespace qrv
