// Scripts can map the live screen record into a variable (memmap 67) and
// rewrite any field of it. The runtime keeps its own notes of what it
// allocated: it frees only that, and draws only while the record's buffer
// fields still agree with them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "base/qrvplugin.h"
#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

// The integer element of a memmapped record that holds the field (the low
// half of a pointer on 64-bit builds).
std::string field(size_t offset)
{
    return "m." + std::to_string(offset / 4);
}

TEST(ScreenRecord, RewrittenFieldsAreNeitherFollowedNorFreed)
{
    std::string const info = field(offsetof(ScreenRecord, bitmapInfo));
    std::string const table = field(offsetof(ScreenRecord, colorTable));
    std::string const pixels = field(offsetof(ScreenRecord, pixels));
    struct Case {
        char const* name;
        std::string script;
    } const cases[] = {
        { "bitmap-info pointer moved, then the program ends", "memmap m, 67 : " + info + " = " + info + " + 64\n" },
        { "colour-table pointer moved on a palette screen",
            "screen 0, 64, 64, 1 : memmap m, 67 : " + table + " = " + table + " + 1048576\n"
                + "color 255, 0, 0 : drawline 10, 10, 0, 0 : boxf 0, 0, 8, 8 : palfrom 0 : mes \"x\"\n"
                + "gcopy 0, 0, 0, 16, 16\n" },
        { "pixel pointer moved",
            "memmap m, 67 : " + pixels + " = " + pixels + " + 4096\n"
                + "boxf : drawline 10, 10, 0, 0 : gcopy 0, 0, 0, 32, 32 : mes \"x\"\n" },
        { "width and height enlarged",
            "memmap m, 67 : m.1 = 100000 : m.2 = 100000\n"
            "boxf : drawline 5000, 5000, 0, 0 : gcopy 0, 0, 0, 5000, 5000\n"
            "pos 3000, 3000 : mes \"x\" : wipe 0 : redraw 1\n"
            "m.1 = 640 : m.2 = 480 : boxf 0, 0, 8, 8\n" },
        // The same as the end of the run finds it: the dump leaves it out.
        { "width and height left enlarged", "memmap m, 67 : m.1 = 100000 : m.2 = 100000\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.env["QRV_DUMP"] = ".";
        expectCollects(c.script + "out = \"ok\"", options, "ok");
    }
}

// While the pixel pointer is not the runtime's, memmap of the pixels is
// refused; once it is back, the whole buffer and only it can be mapped.
TEST(ScreenRecord, PixelMapFollowsTheRuntimesBuffer)
{
    expectCollects("screen 0, 64, 64, 1 : memmap m, 67 : m.1 = 4000 : errskip 1\n"
                   "memmap p, 66\n"
                   "out = \"\" + lasterr : errskip 0\n"
                   "m.1 = 64 : memmap p, 66 : p.1023 = 0x01020304 : out += \",\" + p.1023\n",
        {}, "3,16909060");
}

} // namespace
} // namespace qrv::test
