// Scripts at the edges of the runtime's sizes: membuf in every size class,
// and positions, sizes and dimensions near 2^31. Each runs to its end (its
// errors taken with errskip and collected), never into a crash; under the
// sanitizer build any overflow or stray access on the way fails the run.
#include <gtest/gtest.h>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

class LimitScript : public ::testing::TestWithParam<ScriptCase> { };

TEST_P(LimitScript, RunsToItsEnd)
{
    ScriptCase const& c = GetParam();
    expectCollects(c.source, { .events = c.events }, c.out);
}

ScriptCase const kMembuf[] = {
    // 64 to 1020 bytes would fit the pool; membuf still gives a buffer of its
    // own, zero-filled, dim1 its size in 4-byte units.
    { "MembufPoolSizes",
        "membuf m, 64 : m.15 = 1 : out += \"\" + m.15\nmembuf m, 64 : out += \",\" + m.15 : m.15 = 2\n"
        "membuf m, 100 : m.24 = 3 : out += \",\" + m.24\nmembuf m, 1020 : out += \",\" + m.24 : m.254 = 4\n"
        "out += \",\" + m.254",
        "1,0,3,0,4" },
    { "MembufSeparateSizes",
        "membuf m, 1021 : m.255 = 5 : out += \"\" + m.255\nmembuf m, 100000 : out += \",\" + m.255 : m.24999 = 6\n"
        "out += \",\" + m.24999",
        "5,0,6" },
    { "MembufAfterPoolAndSeparateStorage",
        "dim a, 10 : a.9 = 1 : membuf a, 64 : out += \"\" + a.9\ndim b, 300 : membuf b, 64 : b = 7 : out += \",\" + b\n"
        "membuf b, 5000 : membuf b, 64 : membuf b, 5000 : b.1249 = 8 : out += \",\" + b.1249\n"
        "sdim s, 2000 : membuf s, 64 : s = 9 : out += \",\" + s",
        "0,7,8,9" },
    { "MembufSizeIsRoundedUp",
        "membuf m, 65 : m.16 = 3 : out += \"\" + m.16\nerrskip 1 : x = m.17 : out += \",\" + lasterr", "3,7" },
};

INSTANTIATE_TEST_SUITE_P(
    Membuf, LimitScript, ::testing::ValuesIn(kMembuf), [](auto const& info) { return std::string(info.param.name); });

ScriptCase const kExtremes[] = {
    { "WinsizeNear2To31",
        "winsize 0x7fffffff, 0x7fffffff : winsize 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff : out += \"ok\"",
        "ok" },
    { "ScreenViewNear2To31",
        "screen 0, 64, 48, 0, -1, -1, 0x7fffffff, 0x7fffffff : screen 0, 64, 48 : screen 2, 64, 48, 0, -1, -1, "
        "0x7ffffff0, 0x7fffffff\nscreen 2, 64, 48, 0, -1, -1, 0x7fffffff, 0x7ffffff0 : out += \"ok\"",
        "ok" },
    { "WindowPlacedNear2To31",
        "screen 2, 64, 48, 0, 0x7fffffff, 0x7fffffff : screen 2, 64, 48, 0, 0x7ffffff0, 0x7ffffff0, 0x7fffffff, "
        "0x7fffffff\nwinsize 64, 48, 0x7fffffff, 0x7fffffff : await 10 : out += \"ok\"",
        "ok", "5 move 2 65535 65535\n" },
    { "InputAtTheBottomEdge",
        "sdim s, 16 : pos 0, 0x7fffffff : input a : input b : mesbox s, 0x7fffffff, 0x7fffffff : out += \"\" + posy",
        "2147483647" },
    { "ObjectAdvanceNear2To31",
        "objsize 0x7fffffff, 0x7fffffff, 0x7fffffff : button \"a\", *x : button \"b\", *x\n*x\nout += \"\" + posy",
        "2147483647" },
    { "ListHeightNear2To31", "combox a, 0x7fffffff, \"x\" : listpick b, 0x7fffffff, \"y\" : out += \"\" + posy",
        "2147483647" },
    { "CapacityAfterAFailedSdim",
        "sdim s, 64 : errskip 1 : sdim s, 0x7ffffffd : out += \"\" + lasterr\ninput s : mesbox s : out += \",\" + "
        "lasterr",
        "3,3" },
    { "IndexesOfDimensionsNear2To31",
        "errskip 1 : dim a, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff : out += \"\" + lasterr\n"
        "b = a.0.0.0.0 : out += \",\" + b : b = a.1.1.1.1 : out += \",\" + lasterr\n"
        "i = 0x7ffffffe : b = a.i.i.i.i : out += \",\" + lasterr",
        "3,0,7,7" },
    { "StringIndexesOfDimensionsNear2To31",
        "errskip 1 : sdim s, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff : out += \"\" + lasterr\n"
        "i = 0x7ffffffe : t = s.i.i.i : out += \",\" + lasterr",
        "3,7" },
};

INSTANTIATE_TEST_SUITE_P(Extremes, LimitScript, ::testing::ValuesIn(kExtremes),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
