// CP932 <-> UTF-8 conversion.
#include <gtest/gtest.h>

#include "base/cp932.h"

namespace qrv {
namespace {

TEST(Cp932, RoundTrips)
{
    struct Case {
        char const* cp932;
        char const* utf8;
    } const cases[] = {
        { "abc\\", "abc\\" }, { "\x82\xA0", "\xE3\x81\x82" }, // hiragana a
        { "\xB1", "\xEF\xBD\xB1" }, // half-width katakana a
        { "\x83G\x83\x89\x81[", "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC" }, // a word with a trail byte 'G' and '['
        { "\x95\\", "\xE8\xA1\xA8" }, // a trail byte equal to a backslash
    };
    for (auto const& c : cases) {
        EXPECT_EQ(cp932ToUtf8(c.cp932), c.utf8) << c.cp932;
        std::string back;
        ASSERT_TRUE(utf8ToCp932(c.utf8, back)) << c.utf8;
        EXPECT_EQ(back, c.cp932);
    }
}

TEST(Cp932, BadInput)
{
    EXPECT_EQ(cp932ToUtf8("\x80"), "\xEF\xBF\xBD"); // no character
    EXPECT_EQ(cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD"); // lead byte at the end
    std::string out;
    size_t bad = 0;
    EXPECT_FALSE(utf8ToCp932("ok\xF0\x9F\x98\x80", out, &bad)); // no CP932 form
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(utf8ToCp932("\xE3\x81", out, &bad)); // truncated sequence
}

TEST(Cp932, LastSeparatorSkipsTrailBytes)
{
    struct Case {
        char const* path;
        size_t at;
    } const cases[] = {
        { "a\\b.ax", 1 },
        { "a/b\\c", 3 },
        { "\x95\\.ax", std::string::npos }, // "表.ax": the 0x5C is a trail byte
        { "d\\\x95\\.ax", 1 },
        { "\x95\\\\x", 2 },
        { "x\x95", std::string::npos }, // a lead byte at the end
        { "", std::string::npos },
    };
    for (auto const& c : cases)
        EXPECT_EQ(lastSeparator(c.path), c.at) << c.path;
}

} // namespace
} // namespace qrv
