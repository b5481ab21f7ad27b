// The koru library, loaded from the build like the runtime loads it, called
// directly on hand-built screen records.
#include <gtest/gtest.h>

#include "tests/support/script_runner.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/qrvplugin.h"
#include "platform/memgdi.h"
#include "platform/platform.h"

namespace {

using qrv::platform::ModuleService;

// Buffers the test vouches for, as the runtime does for its own memory.
std::map<uint8_t const*, size_t> g_known;

// Gives the bytes left from p to the end of the known buffer that holds it, or 0 for an unknown
// pointer. The count runs from p, not from the buffer's start: in a 1064-byte info block, start +
// 40 yields 1024, exactly 256 entries of four bytes, while start + 44 yields 1020.
uint32_t testBytesAt(void const* p)
{
    auto const* b = static_cast<uint8_t const*>(p);
    for (auto const& [start, size] : g_known) {
        // The range is half-open, so the address one past a buffer does not belong to it and an
        // empty buffer matches nothing.
        if (b >= start && b < start + size)
            return static_cast<uint32_t>(start + size - b);
    }
    return 0;
}

// Screen records the test vouches for, as the runtime does for its own.
std::set<void const*> g_screens;

// Compares the address alone and never reads through p, so plain numbers such as 5 can be passed
// in as a screen argument.
int32_t testIsScreen(void const* p)
{
    return g_screens.count(p) ? 1 : 0;
}

// The initialisers are positional and must follow the member order of QrvHostOps. The first member
// gives the table's size, by which koru can tell where a shorter table ends. The object has static
// storage, so the address handed to qrv_plugin_init stays valid for the whole run.
QrvHostOps const kTestOps = {
    sizeof(QrvHostOps),
    qrv::memSetDIBColorTable,
    qrv::memCreatePalette,
    qrv::memSelectPalette,
    qrv::memDeleteObject,
    testBytesAt,
    testIsScreen,
};

// A palette screen record with its own buffer, colour table and memory DC.
struct TestScreen {
    // Zero-filled, so the position starts at (0, 0) and palette at null. The destructor relies on
    // that null to know that ks_load never attached a palette.
    ScreenRecord rec {};
    // Rows are stored bottom-up. Both rec.pixels and the key in g_known hold this vector's
    // address, so it must not be reallocated after construction.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> info;

    // Registers the record and its buffers by address, so a TestScreen must stay where it was
    // built: a copy would have pointers into the original's vectors and share its DC. Tests that
    // need to hand one around or end it early keep it in a unique_ptr.
    TestScreen(int w, int h, uint8_t fill = 0)
    {
        // Rows are padded to a multiple of four bytes: a width of 30 gives 32, 18 gives 20, and 16
        // stays 16.
        uint32_t stride = (uint32_t(w) + 3) & ~3u;
        pixels.assign(size_t(stride) * h, fill);
        // A 40-byte header followed by 256 colour entries of four bytes: 40 + 1024 = 1064.
        info.assign(1064, 0);
        rec.inUse = 1;
        rec.width = w;
        rec.height = h;
        rec.paletteMode = 1;
        rec.pixels = pixels.data();
        rec.bitmapInfo = info.data();
        rec.colorTable = info.data() + 40;
        // Width times height without the row padding. For 30 x 10 this is 300, although the buffer
        // has 320 bytes, a difference SaveAndLoadModes makes use of.
        rec.imageSize = w * h;
        rec.copyWidth = 32;
        rec.copyHeight = 32;
        rec.memDC = qrv::createMemDC(rec.colorTable, 256);
        // From here on testBytesAt answers for both buffers. Without these entries koru would
        // refuse the screen, as RuntimeWithoutBytesAtIsTrusted shows by removing them.
        g_known[pixels.data()] = pixels.size();
        g_known[info.data()] = info.size();
        g_screens.insert(&rec);
    }
    // Undoes the registration while the vectors are still alive, since their addresses are the
    // keys. Entries left behind could later match an unrelated allocation at the same address.
    ~TestScreen()
    {
        // A palette is selected out of its DC before it is deleted, the order GDI asks for, and
        // the DC must still exist for that, so it goes last.
        if (rec.palette) {
            qrv::memSelectPalette(rec.memDC, rec.oldPalette, 0);
            qrv::memDeleteObject(rec.memDC, rec.palette);
        }
        qrv::destroyMemDC(rec.memDC);
        g_screens.erase(&rec);
        g_known.erase(pixels.data());
        g_known.erase(info.data());
    }
    // Computed from the record's present width, so stride() and at() give wrong positions while a
    // test has rewritten rec.width or rec.height.
    uint32_t stride() const { return (uint32_t(rec.width) + 3) & ~3u; }
    // Row 0 is the last row in memory: on a 16 x 16 screen (0, 0) is byte 240 and (0, 15) is byte
    // 0. Nothing is range-checked, and an x between width and stride lands in the padding.
    uint8_t& at(int x, int y) { return pixels[size_t(rec.height - 1 - y) * stride() + x]; }
    QrvArg arg() { return reinterpret_cast<QrvArg>(&rec); }
};

// The library is loaded once and shared by the tests of this suite, so slots, zoom and mode would
// carry over from one test to the next. SetUp puts them back, and a test that copies names its own
// source with kr_set.
class Koru : public ::testing::Test {
protected:
    // Runs once before the first test. A failed load leaves s_module null, which SetUp then
    // reports for each test.
    static void SetUpTestSuite()
    {
        s_modules = qrv::platform::createOsModuleService();
        s_module = s_modules->loadModule(qrv::test::koruPath().string().c_str());
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to look
        // up symbols in a null module.
        ASSERT_NE(s_module, nullptr) << qrv::test::koruPath() << " was not found (build the koru target)";
        // Comes first so that the calls after it already run with this host table, and so that a
        // test which installed another table does not affect the next one. A zoom of 256 is actual
        // size.
        call("qrv_plugin_init", reinterpret_cast<QrvArg>(&kTestOps), sizeof(QrvHostOps));
        call("k_bye");
        call("kr_zoom", 256, 256);
        call("kr_mode", 0);
    }

    // Calls a koru function by its base name, found as the runtime finds it.
    static int32_t call(char const* name, QrvArg a1 = 0, QrvArg a2 = 0, QrvArg a3 = 0, QrvArg a4 = 0)
    {
        // The 32-bit stdcall spelling: a leading underscore and the argument bytes, four arguments
        // of four bytes each. k_pset becomes _k_pset@16.
        std::string decorated = std::string("_") + name + "@16";
        auto f = reinterpret_cast<QrvPluginFunc>(s_modules->findSymbol(s_module, decorated.c_str()));
        EXPECT_NE(f, nullptr) << decorated;
        // The expectation above does not stop the test, so a missing function must still yield
        // something. No test expects 0x7FFFFFFF, so a comparison with it fails as well.
        return f ? f(a1, a2, a3, a4) : 0x7FFFFFFF;
    }

    static inline std::unique_ptr<ModuleService> s_modules;
    static inline void* s_module = nullptr;
    friend int32_t Koru_call(char const*, QrvArg, QrvArg, QrvArg, QrvArg);
};

// Lets helpers outside the fixture, such as fillAll, reach the protected call(). The friend
// declaration in Koru is what permits it.
int32_t Koru_call(char const* name, QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4 = 0)
{
    return Koru::call(name, a1, a2, a3, a4);
}

TEST_F(Koru, ExportsAllFunctions)
{
    char const* names[] = { "kr_set", "kr_rotate", "kr_rot90", "kr_gcopy", "kr_gcopy2", "kr_zoom", "kr_mode", "kr_sin",
        "kr_cos", "k_pset", "k_pget", "k_line", "k_box", "k_boxf", "k_paint", "kw_set", "kw_pixel", "kc_dir", "ks_down",
        "ks_chg", "ks_xchg", "ks_save", "ks_load", "ks_free", "kv_set", "kv_get", "kv_put", "k_bye" };
    // Ties the list to its expected length, so a name dropped by accident stops the build instead
    // of going unchecked.
    static_assert(sizeof(names) / sizeof(names[0]) == 28);
    for (char const* n : names) {
        std::string decorated = std::string("_") + n + "@16";
        EXPECT_NE(s_modules->findSymbol(s_module, decorated.c_str()), nullptr) << n;
    }
    EXPECT_EQ(s_modules->findSymbol(s_module, "_strideOf@16"), nullptr); // internals stay hidden
}

TEST_F(Koru, SineAndCosineValues)
{
    // A full circle has 256 steps and the amplitude is 256, cut toward zero: step 1 is 6.28 and
    // gives 6, step 129 is -6.28 and gives -6. Angles wrap, so -64 equals 192.
    struct Case {
        int angle;
        int sine;
    } const cases[] = { { 0, 0 }, { 1, 6 }, { 2, 12 }, { 3, 18 }, { 4, 25 }, { 32, 181 }, { 64, 256 }, { 128, 0 },
        { 129, -6 }, { 192, -256 }, { 256, 0 }, { 257, 6 }, { -64, -256 } };
    // The functions return -256 minus the value, which maps -256..256 onto 0..-512, so no result
    // is positive. Angle 32 has sine 181 and returns -437.
    for (Case const& c : cases)
        EXPECT_EQ(call("kr_sin", c.angle), -256 - c.sine) << "angle " << c.angle;
    EXPECT_EQ(call("kr_cos", 0), -512);
    EXPECT_EQ(call("kr_cos", 128), 0);
    EXPECT_EQ(call("kr_cos", 64), -256);
    EXPECT_EQ(call("kr_cos", 65), -256 + 6);
    EXPECT_EQ(call("kr_cos", 0x7FFFFFFF), -256 - 255); // (a + 64) AND 255 is 63
}

TEST_F(Koru, PsetAndPget)
{
    TestScreen s(30, 20);
    // A colour is cut to its low byte, so 0x1FF stores 0xFF. k_pget returns the byte negated,
    // hence -255 below.
    EXPECT_EQ(call("k_pset", s.arg(), 3, 4, 0x1FF), 0);
    EXPECT_EQ(s.at(3, 4), 0xFF);
    EXPECT_EQ(call("k_pget", s.arg(), 3, 4), -255);
    // Pixel (0, 1) lies one stride (32 bytes) below pixel (0, 0).
    call("k_pset", s.arg(), 0, 0, 7);
    call("k_pset", s.arg(), 0, 1, 8);
    EXPECT_EQ(s.pixels[size_t(19) * 32], 7);
    EXPECT_EQ(s.pixels[size_t(18) * 32], 8);
    // Outside the screen: nothing written, pget 0; colour 0 also reads 0.
    auto before = s.pixels;
    // One point just past each edge. x = 30 still lies inside the 32-byte stride, so a check
    // against the stride instead of the width would write a padding byte and show up in the
    // comparison of the whole buffer.
    for (auto [x, y] : { std::pair { -1, 0 }, { 30, 0 }, { 0, -1 }, { 0, 20 } }) {
        call("k_pset", s.arg(), x, y, 9);
        EXPECT_EQ(call("k_pget", s.arg(), x, y), 0);
    }
    EXPECT_EQ(s.pixels, before);
    EXPECT_EQ(call("k_pget", s.arg(), 10, 10), 0);
}

// The pixels a line from (x1, y1) to (x2, y2) plots on a blank screen.
std::vector<std::pair<int, int>> plotted(TestScreen& s)
{
    std::vector<std::pair<int, int>> out;
    // Scans row by row, so the result is ordered by y and then x. LinePlots sorts its expected
    // points the same way. The line's colour must not be 0, or its pixels would count as blank.
    for (int y = 0; y < s.rec.height; ++y)
        for (int x = 0; x < s.rec.width; ++x)
            if (s.at(x, y))
                out.emplace_back(x, y);
    return out;
}

// The end point is not plotted, and the sideways step is taken before the pixel is set. That is
// why (0, 0) to (2, 2) gives (0, 1) and (1, 2) and misses (0, 0).
TEST_F(Koru, LinePlots)
{
    using P = std::vector<std::pair<int, int>>;
    struct Case {
        int x1, y1, x2, y2;
        P expected;
    } const cases[] = {
        { 0, 0, 3, 0, P { { 0, 0 }, { 1, 0 }, { 2, 0 } } },
        { 0, 0, 2, 2, P { { 0, 1 }, { 1, 2 } } },
        { 0, 0, 1, 3, P { { 0, 0 }, { 0, 1 }, { 1, 2 } } },
        { 5, 5, 5, 5, P {} },
        { 3, 0, 0, 0, P { { 2, 0 }, { 3, 0 }, { 1, 0 } } },
    };
    for (Case const& c : cases) {
        TestScreen s(16, 16);
        s.rec.posX = c.x1;
        s.rec.posY = c.y1;
        EXPECT_EQ(call("k_line", s.arg(), c.x2, c.y2, 1), 0);
        P got = plotted(s);
        P want = c.expected;
        // The expected points may be listed in any order, as in the leftward case, and are brought
        // into the scan order of plotted() here.
        std::sort(want.begin(), want.end(),
            [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        // The position moves to the end point even though that pixel is not drawn, and also for
        // the line of length zero.
        EXPECT_EQ(s.rec.posX, c.x2);
        EXPECT_EQ(s.rec.posY, c.y2);
    }
}

TEST_F(Koru, LineXorMasksAndClipping)
{
    TestScreen s(16, 16, 0x10);
    s.rec.posX = 0;
    s.rec.posY = 0;
    // For k_line a negative colour -n selects XOR with n: 0x10 XOR 0x01 is 0x11. The box functions
    // derive their mask differently.
    call("k_line", s.arg(), 4, 0, -1); // mask 0x01
    EXPECT_EQ(s.at(0, 0), 0x11);
    EXPECT_EQ(s.at(3, 0), 0x11);
    EXPECT_EQ(s.at(4, 0), 0x10);
    // The previous call moved the position to x = 4, so it is set back before each repeat.
    // Otherwise the next line would have no length.
    s.rec.posX = 0;
    call("k_line", s.arg(), 4, 0, -255); // mask 0xFF
    EXPECT_EQ(s.at(0, 0), 0xEE);
    s.rec.posX = 0;
    call("k_line", s.arg(), 4, 0, -255);
    s.rec.posX = 0;
    // Pixel 0 runs through 0x11, 0xEE, 0x11 and back to 0x10 over the four calls.
    call("k_line", s.arg(), 4, 0, -1);
    EXPECT_EQ(s.at(0, 0), 0x10) << "XOR twice restores";
    // A line far outside the screen writes nothing and ends at its end point.
    auto before = s.pixels;
    s.rec.posX = -1000;
    s.rec.posY = -50;
    call("k_line", s.arg(), 1000, -40, 3);
    EXPECT_EQ(s.pixels, before);
    EXPECT_EQ(s.rec.posX, 1000);
    EXPECT_EQ(s.rec.posY, -40);
}

TEST_F(Koru, BoxOutlineAndXor)
{
    TestScreen s(16, 16);
    s.rec.posX = 2;
    s.rec.posY = 3;
    call("k_box", s.arg(), 6, 8, 5);
    EXPECT_EQ(s.rec.posX, 6);
    EXPECT_EQ(s.rec.posY, 8);
    int count = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool edge = (x >= 2 && x <= 6 && (y == 3 || y == 8)) || (y >= 3 && y <= 8 && (x == 2 || x == 6));
            EXPECT_EQ(s.at(x, y), edge ? 5 : 0) << x << "," << y;
            count += edge;
        }
    // Two rows of five pixels plus the four inner pixels of each side make 18, with each corner
    // counted once.
    EXPECT_EQ(count, 2 * 5 + 2 * 4);
    // XOR outline twice vanishes, including the corners.
    TestScreen t(16, 16, 0x33);
    for (int k = 0; k < 2; ++k) {
        t.rec.posX = 1;
        t.rec.posY = 1;
        // Here the mask is the low byte of the negative colour itself, so -1 inverts with 0xFF and
        // 0x33 becomes 0xCC; k_line would use 0x01 for the same argument. A corner drawn twice
        // within one call would cancel out and stay 0x33.
        call("k_box", t.arg(), 9, 7, -1);
        if (k == 0) {
            EXPECT_EQ(t.at(1, 1), 0xCC);
            EXPECT_EQ(t.at(9, 7), 0xCC);
            EXPECT_EQ(t.at(5, 5), 0x33);
        }
    }
    EXPECT_EQ(t.pixels, std::vector<uint8_t>(t.pixels.size(), 0x33));
    // An outline partly outside stays inside the buffer.
    TestScreen u(8, 8);
    u.rec.posX = -3;
    u.rec.posY = -3;
    // From (-3, -3) to (20, 4), the edge at y = 4 is the one part of the outline that crosses the
    // 8 x 8 screen.
    call("k_box", u.arg(), 20, 4, 9);
    EXPECT_EQ(u.at(0, 4), 9);
    EXPECT_EQ(u.at(7, 4), 9);
    EXPECT_EQ(u.at(0, 0), 0);
}

TEST_F(Koru, BoxFillClipping)
{
    TestScreen s(16, 16);
    s.rec.posX = -5;
    s.rec.posY = -5;
    // Both corners belong to the filled area, so column 10 and row 10 are painted too.
    call("k_boxf", s.arg(), 10, 10, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(s.at(x, y), (x <= 10 && y <= 10) ? 4 : 0) << x << "," << y;
    EXPECT_EQ(s.rec.posX, 10);
    // Reversed corners: nothing, but the position moves.
    TestScreen t(16, 16);
    t.rec.posX = 10;
    t.rec.posY = 10;
    call("k_boxf", t.arg(), 5, 5, 4);
    EXPECT_EQ(t.pixels, std::vector<uint8_t>(t.pixels.size(), 0));
    EXPECT_EQ(t.rec.posX, 5);
    EXPECT_EQ(t.rec.posY, 5);
    // Beyond the far edges: clamped to the last row and column; XOR mode.
    TestScreen u(13, 9, 0x0F);
    u.rec.posX = 3;
    u.rec.posY = 2;
    // -1 again gives the mask 0xFF, turning 0x0F into 0xF0. The far corner is cut to (12, 8), the
    // last pixel of a 13 x 9 screen.
    call("k_boxf", u.arg(), 100, 100, -1);
    EXPECT_EQ(u.at(12, 8), 0xF0);
    EXPECT_EQ(u.at(3, 2), 0xF0);
    EXPECT_EQ(u.at(2, 2), 0x0F);
    // Memory row 0 is the bottom screen row. Its pixels take bytes 0 to 12, so byte 13 is the
    // first of three padding bytes in the 16-byte stride.
    EXPECT_EQ(u.pixels[12 * 0 + 13], 0x0F) << "row padding untouched";
}

TEST_F(Koru, PaintFill)
{
    TestScreen s(18, 12);
    // A closed frame of colour 1 around (2..9, 2..7).
    s.rec.posX = 2;
    s.rec.posY = 2;
    call("k_box", s.arg(), 9, 7, 1);
    call("k_paint", s.arg(), 5, 5, 3);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x) {
            bool frame = (x >= 2 && x <= 9 && (y == 2 || y == 7)) || (y >= 2 && y <= 7 && (x == 2 || x == 9));
            bool inside = x > 2 && x < 9 && y > 2 && y < 7;
            EXPECT_EQ(s.at(x, y), frame ? 1 : inside ? 3 : 0) << x << "," << y;
        }
    // The seed's own colour: nothing changes. Seeds outside: nothing.
    auto before = s.pixels;
    call("k_paint", s.arg(), 5, 5, 3);
    call("k_paint", s.arg(), -1, 5, 7);
    call("k_paint", s.arg(), 5, 12, 7);
    EXPECT_EQ(s.pixels, before);
    // The outside region, up to the edges (and never into row padding).
    call("k_paint", s.arg(), 0, 0, 0x105);
    // The colour 0x105 was cut to its low byte, 5. The frame of colour 1 keeps the fill out, so
    // the inside stays 3.
    EXPECT_EQ(s.at(17, 11), 5);
    EXPECT_EQ(s.at(0, 11), 5);
    EXPECT_EQ(s.at(5, 5), 3);
    // With 18 pixels in a stride of 20, bytes 18 and 19 are the padding of the bottom row.
    EXPECT_EQ(s.pixels[18], 0) << "padding byte";
    EXPECT_EQ(s.pixels[19], 0) << "padding byte";
}

TEST_F(Koru, PaintLargeRegionStaysBounded)
{
    TestScreen s(640, 480);
    // Seeded in the middle, the fill has to spread in all directions to reach the two opposite
    // corners checked below.
    call("k_paint", s.arg(), 320, 240, 9);
    // A plain rectangle never needs more than the list holds: all painted.
    EXPECT_EQ(s.at(0, 0), 9);
    EXPECT_EQ(s.at(639, 479), 9);
}

TEST_F(Koru, DirectionValues)
{
    // Directions start near 0 for straight down and rise through right (63), up (125) and left
    // (192). The axes are not exact multiples of 64, so the values must be kept as listed. Equal
    // points give 0, and the last case shows that the greatest distance gives the same 63 as a
    // distance of 10.
    struct Case {
        int x1, y1, x2, y2, dir;
    } const cases[] = { { 0, 0, 0, 10, 2 }, { 0, 0, 10, 0, 63 }, { 0, 0, 10, 10, 32 }, { 0, 0, -10, 0, 192 },
        { 0, 0, 0, -10, 125 }, { 0, 0, 10, -10, 95 }, { 0, 0, -10, -10, 160 }, { 0, 0, -10, 10, 223 },
        { 5, 5, 5, 5, 0 }, { 0, 0, 0x7FFFFFFF, 0, 63 } };
    // The result comes back negated, like those of kr_sin and k_pget.
    for (Case const& c : cases)
        EXPECT_EQ(call("kc_dir", c.x1, c.y1, c.x2, c.y2), -c.dir) << c.x2 << "," << c.y2;
}

// Fills the whole screen with k_boxf from (0, 0).
void fillAll(TestScreen& s, int color)
{
    // k_boxf fills from the current position, so it must be at the origin first. Afterwards it
    // stands at the bottom right corner, and a test that copies next has to set it again.
    s.rec.posX = 0;
    s.rec.posY = 0;
    Koru_call("k_boxf", s.arg(), s.rec.width - 1, s.rec.height - 1, color);
}

// A 4 x 4 source picture with distinct bytes 1..16 at (0, 0)..(3, 3).
void drawSource(TestScreen& s)
{
    // The screen must be at least 4 x 4. The bytes follow 1 + x + 4 * y, so (1, 1) is 6 and (3, 3)
    // is 16, and none is 0, which keeps them apart from a blank background.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            s.at(x, y) = static_cast<uint8_t>(1 + x + 4 * y);
}

TEST_F(Koru, Rot90Directions)
{
    TestScreen s(16, 16);
    drawSource(s);
    s.rec.copyWidth = 4;
    s.rec.copyHeight = 4;
    // The arguments are the source screen, the transparent colour (-1 for none) and a slot, where
    // 0 means the screen itself. Here s is source and destination at once. The blocks at (0, 0)
    // and (8, 8) do not overlap, so the picture survives for the next case.
    call("kr_set", s.arg(), -1, 0);
    // Direction 1 is a quarter turn clockwise: the bottom left byte 13 comes to the top left and 1
    // to the top right. The direction counts modulo 4, so 5 and -3 behave like 1.
    struct Case {
        int d;
        int expectAtOrigin; // destination (8, 8)
        int expectAtCorner; // destination (11, 8)
    } const cases[] = { { 0, 1, 4 }, { 1, 13, 1 }, { 2, 16, 13 }, { 3, 4, 16 }, { 5, 13, 1 }, { -3, 13, 1 } };
    for (Case const& c : cases) {
        s.rec.posX = 8;
        s.rec.posY = 8;
        call("kr_rot90", s.arg(), c.d, 0, 0);
        EXPECT_EQ(s.at(8, 8), c.expectAtOrigin) << "direction " << c.d;
        EXPECT_EQ(s.at(11, 8), c.expectAtCorner) << "direction " << c.d;
    }
    // Source and destination reaching outside: clipped, nothing else changes.
    TestScreen t(8, 8);
    drawSource(t);
    t.rec.copyWidth = 6;
    t.rec.copyHeight = 6;
    call("kr_set", t.arg(), -1, 0);
    t.rec.posX = 5;
    t.rec.posY = 5;
    call("kr_rot90", t.arg(), 1, -3, -3);
    EXPECT_EQ(t.pixels.size(), 64u);
}

TEST_F(Koru, GcopyTransparencyAndPaint)
{
    TestScreen src(8, 8);
    drawSource(src);
    src.rec.copyWidth = 4;
    src.rec.copyHeight = 4;
    TestScreen dst(8, 8, 99);
    dst.rec.copyWidth = 4;
    dst.rec.copyHeight = 4;
    call("kr_set", src.arg(), 6, 0); // colour 6 is transparent
    dst.rec.posX = 6;
    dst.rec.posY = -1;
    call("kr_gcopy", dst.arg(), 0, 0, 0);
    // Only the inside part arrives: dst (6, 0) <- src (0, 1) = 5, (7, 0) <- 6 skipped.
    EXPECT_EQ(dst.at(6, 0), 5);
    EXPECT_EQ(dst.at(7, 0), 99);
    // Destination row 1 takes source row 2, because the copy starts one row above the screen:
    // source (1, 2) is 1 + 1 + 8 = 10.
    EXPECT_EQ(dst.at(7, 1), 10);
    EXPECT_EQ(dst.at(5, 0), 99);
    // A colour paints the silhouette; colour 256 paints index 0.
    dst.rec.posX = 0;
    dst.rec.posY = 0;
    // An argument other than 0 switches to painting with a single colour, and its low byte is the
    // colour. 256 is therefore the way to ask for colour 0.
    call("kr_gcopy", dst.arg(), 0, 0, 256);
    EXPECT_EQ(dst.at(0, 0), 0);
    EXPECT_EQ(dst.at(1, 1), 99) << "transparent byte 6 at (1, 1)";
    // Transparency off with -1: bytes 0 and 255 are copied too.
    src.at(0, 0) = 0;
    // The transparent colour is part of the source setting, so the source is named again to turn
    // it off.
    call("kr_set", src.arg(), -1, 0);
    call("kr_gcopy", dst.arg(), 0, 0, 0);
    EXPECT_EQ(dst.at(0, 0), 0);
    EXPECT_EQ(dst.at(1, 1), 6);
    // A source rectangle outside the source copies only what exists.
    call("kr_gcopy", dst.arg(), -2, 6, 0);
}

TEST_F(Koru, GcopyMeshPatternsComplete)
{
    TestScreen src(8, 8, 7);
    src.rec.copyWidth = 8;
    src.rec.copyHeight = 8;
    call("kr_set", src.arg(), -1, 0);
    // Draws the given patterns one after the other onto the same fresh screen, so that patterns
    // meant to complete each other can be checked as a pair.
    auto mesh = [&](std::initializer_list<int> patterns) {
        auto d = std::make_unique<TestScreen>(8, 8, 0);
        d->rec.copyWidth = 8;
        d->rec.copyHeight = 8;
        for (int p : patterns)
            call("kr_gcopy2", d->arg(), 0, 0, p);
        return d;
    };
    // Patterns 0 and 1 are checkerboards whose starting column alternates from row to row. Where
    // one leaves a gap the other draws, so the two together cover the block.
    auto p0 = mesh({ 0 });
    EXPECT_EQ(p0->at(0, 0), 0);
    EXPECT_EQ(p0->at(1, 0), 7) << "pattern 0 starts row 0 at column 1";
    EXPECT_EQ(p0->at(0, 1), 7);
    auto both = mesh({ 0, 1 });
    EXPECT_EQ(both->pixels, std::vector<uint8_t>(64, 7));
    // Patterns 2 and 3 keep their starting column: 2 draws the even columns of every row and 3 the
    // odd ones.
    auto p2 = mesh({ 2 });
    EXPECT_EQ(p2->at(0, 0), 7);
    EXPECT_EQ(p2->at(0, 1), 7);
    EXPECT_EQ(p2->at(1, 1), 0);
    auto p3 = mesh({ 2, 3 });
    EXPECT_EQ(p3->pixels, std::vector<uint8_t>(64, 7));
    auto p4 = mesh({ 4 });
    EXPECT_EQ(p4->at(0, 0), 7);
    EXPECT_EQ(p4->at(0, 1), 0) << "odd rows are skipped above 3";
    EXPECT_EQ(p4->at(1, 0), 0);
    auto p5 = mesh({ 5 });
    EXPECT_EQ(p5->at(1, 0), 7);
    EXPECT_EQ(p5->at(0, 0), 0);
    auto neg = mesh({ -1 }); // fixed phase of 2: even columns on every row
    EXPECT_EQ(neg->at(0, 0), 7);
    EXPECT_EQ(neg->at(0, 3), 7);
    EXPECT_EQ(neg->at(1, 3), 0);
    // Clipped at the top: the phase of the rows that remain is unchanged.
    auto clipped = std::make_unique<TestScreen>(8, 8, 0);
    clipped->rec.copyWidth = 8;
    clipped->rec.copyHeight = 8;
    clipped->rec.posY = -1;
    call("kr_gcopy2", clipped->arg(), 0, 0, 0);
    EXPECT_EQ(clipped->at(0, 0), 7) << "source row 1 uses the phase of row 1";
}

TEST_F(Koru, RotateIdentityAndAngles)
{
    TestScreen src(16, 16);
    // The values run from 1 upward and identify a pixel. The last one, at (15, 15), would be 256
    // and is stored as 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            src.at(x, y) = static_cast<uint8_t>(1 + x + 16 * y);
    call("kr_set", src.arg(), -1, 0);
    for (int angle : { 0, 256 }) {
        TestScreen dst(16, 16);
        dst.rec.copyWidth = 4;
        dst.rec.copyHeight = 4;
        // The last two arguments name the source point that lands in the middle of the destination
        // block. For a 4 x 4 block around (8, 8) the offset is 4 * 128 / 256 - 8 = -6, so the
        // block's first pixel samples (6, 6).
        call("kr_rotate", dst.arg(), angle, 8, 8);
        // The 4 x 4 block whose top-left is (6, 6), placed at (0, 0).
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(dst.at(x, y), src.at(6 + x, 6 + y)) << angle << ": " << x << "," << y;
        EXPECT_EQ(dst.at(4, 0), 0);
    }
    // Near the source's edge: samples outside the source leave pixels alone.
    TestScreen edge(16, 16, 200);
    edge.rec.copyWidth = 4;
    edge.rec.copyHeight = 4;
    // Centred on (0, 0), the block's pixel (i, j) samples (i - 2, j - 2). The first two rows and
    // columns miss the source, and (2, 2) takes its first pixel.
    call("kr_rotate", edge.arg(), 0, 0, 0);
    EXPECT_EQ(edge.at(0, 0), 200);
    EXPECT_EQ(edge.at(2, 2), src.at(0, 0));
    // Centred on the position, zoomed 2x: the centre pixel repeats.
    call("kr_zoom", 512, 0);
    // Mode bit 2 centres the block on the position: 8 x 8 around (8, 8) covers 4 to 11, so (3, 3)
    // stays blank.
    call("kr_mode", 2);
    TestScreen z(16, 16);
    z.rec.copyWidth = 8;
    z.rec.copyHeight = 8;
    z.rec.posX = 8;
    z.rec.posY = 8;
    call("kr_rotate", z.arg(), 0, 8, 8);
    EXPECT_EQ(z.at(8, 8), z.at(9, 9));
    EXPECT_EQ(z.at(8, 8), src.at(8, 8));
    EXPECT_EQ(z.at(3, 3), 0) << "outside the centred 8 x 8 block";
}

TEST_F(Koru, ZoomSettings)
{
    // kr_zoom 0, 128 keeps zoomX: a 2x horizontal, 1x... checked through a copy.
    TestScreen src(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            src.at(x, y) = static_cast<uint8_t>(1 + x + 16 * y);
    call("kr_set", src.arg(), -1, 0);
    call("kr_zoom", 512, 0);
    // A first argument of 0 leaves x at 512 while y goes back to 256. Columns 0 and 1 then both
    // sample source column 6, but rows 0 and 1 sample rows 4 and 5.
    call("kr_zoom", 0, 256);
    TestScreen d(16, 16);
    d.rec.copyWidth = 8;
    d.rec.copyHeight = 8;
    call("kr_rotate", d.arg(), 0, 8, 8);
    EXPECT_EQ(d.at(0, 0), d.at(1, 0)) << "x doubled";
    EXPECT_NE(d.at(0, 0), d.at(0, 1)) << "y kept";
}

TEST_F(Koru, RotateWithoutSourceDrawsNothing)
{
    TestScreen d(16, 16, 3);
    // SetUp has emptied the slots with k_bye, so slot 77 holds nothing, and each of the four
    // copying functions has to cope with the missing source.
    call("kr_set", d.arg(), -1, 77); // slot 77 never saved
    call("kr_rotate", d.arg(), 10, 8, 8);
    call("kr_gcopy", d.arg(), 0, 0, 0);
    call("kr_gcopy2", d.arg(), 0, 0, 0);
    call("kr_rot90", d.arg(), 1, 0, 0);
    call("kr_set", d.arg(), -1, 300); // no such slot
    call("kr_rotate", d.arg(), 10, 8, 8);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), 3));
}

TEST_F(Koru, ScreenSourceFreedIsNotRead)
{
    auto src = std::make_unique<TestScreen>(16, 16, 5);
    TestScreen d(16, 16, 3);
    call("kr_set", src->arg(), -1, 0);
    // The destructor takes the record and its buffers out of the known sets. koru therefore has to
    // ask again at the time of the copy; an answer obtained during kr_set would be out of date.
    src.reset(); // the runtime no longer vouches for the buffer
    call("kr_gcopy", d.arg(), 0, 0, 0);
    EXPECT_EQ(d.at(0, 0), 3);
}

TEST_F(Koru, SaveAndLoadModes)
{
    TestScreen s(30, 10);
    for (int i = 0; i < 256; ++i) {
        s.rec.colorTable[i * 4 + 0] = uint8_t(i); // blue
        s.rec.colorTable[i * 4 + 1] = uint8_t(255 - i); // green
        s.rec.colorTable[i * 4 + 2] = uint8_t(i / 2); // red
    }
    s.at(0, 0) = 11;
    // The top row is stored last, so this pixel is byte 9 * 32 + 29 = 317. A save that copied just
    // the 300 bytes of imageSize would lose it.
    s.at(29, 0) = 12; // last pixel of the top row: beyond width x height in memory
    // The mode picks what is kept: 0 the pixels, 2 the palette, 1 both.
    call("ks_save", s.arg(), 4, 1);
    // Draw and change the colours, then restore both.
    fillAll(s, 1);
    std::memset(s.rec.colorTable, 0, 1024);
    call("ks_load", s.arg(), 4, 1);
    EXPECT_EQ(s.at(0, 0), 11);
    EXPECT_EQ(s.at(29, 0), 12);
    EXPECT_EQ(s.rec.colorTable[10 * 4 + 0], 10);
    EXPECT_EQ(s.rec.colorTable[10 * 4 + 1], 245);
    EXPECT_EQ(s.rec.colorTable[10 * 4 + 2], 5);
    ASSERT_NE(s.rec.palette, nullptr);
    qrv::MemPalette const* p = qrv::memPalette(s.rec.palette);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 256);
    // Palette entries start with red, while the colour table starts with blue. Colour 10 has red
    // 10 / 2 = 5.
    EXPECT_EQ(p->entries[10][0], 5);
    EXPECT_EQ(p->entries[10][3], QRV_PC_NOCOLLAPSE);
    EXPECT_EQ(qrv::memSelectedPalette(s.rec.memDC), p);
    // Loading again replaces the palette object; the old one is freed.
    size_t live = qrv::memLivePaletteCount();
    call("ks_load", s.arg(), 4, 2);
    EXPECT_NE(s.rec.palette, nullptr);
    EXPECT_EQ(qrv::memLivePaletteCount(), live) << "replaced, not added";
    EXPECT_EQ(qrv::memSelectedPalette(s.rec.memDC), qrv::memPalette(s.rec.palette));
    // oldPalette still names the DC's original stock palette, not the one just replaced. The
    // destructor selects it back before deleting the current palette.
    EXPECT_EQ(qrv::memPalette(s.rec.oldPalette)->stock, true);

    // Mode 2 saves the palette only: loading mode 0 restores nothing.
    TestScreen t(8, 8, 1);
    call("ks_save", t.arg(), 9, 2);
    fillAll(t, 2);
    call("ks_load", t.arg(), 9, 0);
    EXPECT_EQ(t.at(3, 3), 2);
    // Mode 0 saves pixels only: loading mode 1 leaves the palette alone.
    call("ks_save", t.arg(), 10, 0);
    fillAll(t, 3);
    call("ks_load", t.arg(), 10, 1);
    // 2 was on the screen when slot 10 was saved, so the pixels came back over the 3 even though
    // the slot has no palette to go with them.
    EXPECT_EQ(t.at(3, 3), 2);
    EXPECT_EQ(t.rec.palette, nullptr);
}

TEST_F(Koru, SlotEdgeCases)
{
    TestScreen s(8, 8, 4);
    // Slots outside 0..255 and never-saved slots do nothing.
    call("ks_save", s.arg(), 256, 1);
    call("ks_save", s.arg(), -1, 1);
    fillAll(s, 5);
    call("ks_load", s.arg(), 256, 1);
    call("ks_load", s.arg(), 200, 1);
    call("ks_free", -5);
    EXPECT_EQ(s.at(0, 0), 5);
    // ks_free then load changes nothing; a later save works again.
    call("ks_save", s.arg(), 1, 0);
    // Once the slot is freed, the load below has nothing to restore and the screen keeps its 6.
    // That 6 is then what the second save stores.
    call("ks_free", 1);
    fillAll(s, 6);
    call("ks_load", s.arg(), 1, 0);
    EXPECT_EQ(s.at(0, 0), 6);
    call("ks_save", s.arg(), 1, 0);
    fillAll(s, 7);
    call("ks_load", s.arg(), 1, 0);
    EXPECT_EQ(s.at(0, 0), 6);
    // Restoring into a screen of another size leaves it as it is.
    TestScreen big(16, 8, 9);
    // Slot 1 holds an 8 x 8 picture, so neither the size nor the pixels of this 16 x 8 screen
    // change.
    call("ks_load", big.arg(), 1, 0);
    EXPECT_EQ(big.rec.width, 16);
    EXPECT_EQ(big.at(0, 0), 9);
    // Slot 0 exists for save and load.
    call("ks_save", s.arg(), 0, 0);
    fillAll(s, 8);
    call("ks_load", s.arg(), 0, 0);
    EXPECT_EQ(s.at(0, 0), 6);
    // k_bye empties every slot.
    call("k_bye");
    fillAll(s, 8);
    call("ks_load", s.arg(), 1, 0);
    EXPECT_EQ(s.at(0, 0), 8);
}

TEST_F(Koru, SlotAsCopySource)
{
    TestScreen s(8, 8);
    drawSource(s);
    call("ks_save", s.arg(), 3, 0);
    fillAll(s, 0);
    s.rec.copyWidth = 4;
    s.rec.copyHeight = 4;
    // The screen's own pixels have just been cleared, so the 16 expected below can only come from
    // slot 3.
    call("kr_set", s.arg(), -1, 3);
    // fillAll left the position at (7, 7). Without this reset, all but one pixel of the copy would
    // fall outside the screen.
    s.rec.posX = 0;
    s.rec.posY = 0;
    call("kr_gcopy", s.arg(), 0, 0, 0);
    EXPECT_EQ(s.at(3, 3), 16);
    // Freed slot: nothing copied.
    call("ks_free", 3);
    fillAll(s, 0);
    s.rec.posX = 0;
    s.rec.posY = 0;
    call("kr_gcopy", s.arg(), 0, 0, 0);
    EXPECT_EQ(s.at(3, 3), 0);
}

TEST_F(Koru, ChangeAndExchangeColours)
{
    TestScreen s(8, 4);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = static_cast<uint8_t>(i % 6);
    auto start = s.pixels;
    // The new colour is cut to its low byte: 300 - 256 = 44.
    call("ks_chg", s.arg(), 5, 300);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        EXPECT_EQ(s.pixels[i], start[i] == 5 ? 44 : start[i]);
    auto changed = s.pixels;
    call("ks_chg", s.arg(), -1, 0);
    call("ks_chg", s.arg(), 256, 0);
    EXPECT_EQ(s.pixels, changed);
    s.pixels = start;
    call("ks_xchg", s.arg(), 3, 4);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        EXPECT_EQ(s.pixels[i], start[i] == 3 ? 4 : start[i] == 4 ? 3 : start[i]);
    // Works only if both colours change in one pass. Two replacements in a row would merge the 3s
    // and 4s, and no second call could tell them apart again.
    call("ks_xchg", s.arg(), 3, 4);
    EXPECT_EQ(s.pixels, start);
}

TEST_F(Koru, ScrollDown)
{
    TestScreen s(640, 480);
    for (int x = 0; x < 640; ++x) {
        s.at(x, 0) = static_cast<uint8_t>(x);
        s.at(x, 1) = 200;
    }
    // Each row moves down by one and the top row keeps its content, so rows 0 and 1 are equal
    // afterwards and the 200s of row 1 are found in row 2.
    call("ks_down", s.arg(), 1);
    for (int x = 0; x < 640; x += 37) {
        EXPECT_EQ(s.at(x, 1), static_cast<uint8_t>(x));
        EXPECT_EQ(s.at(x, 0), static_cast<uint8_t>(x));
        EXPECT_EQ(s.at(x, 2), 200);
    }
    auto before = s.pixels;
    call("ks_down", s.arg(), 0);
    call("ks_down", s.arg(), -1);
    // The screen has 480 rows. A distance beyond the height is ignored, as are zero and negative
    // ones.
    call("ks_down", s.arg(), 481);
    EXPECT_EQ(s.pixels, before);
}

TEST_F(Koru, WorkBufferCopies)
{
    TestScreen s(8, 4);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> var(40, 0);
    // Makes the variable's length known, which is what lets koru cut copies that would run past
    // its end.
    g_known[var.data()] = var.size();
    auto data = reinterpret_cast<QrvArg>(var.data());
    EXPECT_EQ(call("kv_get", data, 0), -1) << "before kv_set";
    EXPECT_EQ(call("kv_put", data, 0, 0, 0), -1);
    call("kv_set", s.arg());
    // The offset counts in the variable. The screen's 32 bytes go to var[4] through var[35] in
    // memory order, bottom row first.
    EXPECT_EQ(call("kv_get", data, 4), 0);
    EXPECT_EQ(var[4], 1);
    EXPECT_EQ(var[35], 32);
    EXPECT_EQ(var[36], 0) << "kv size is 32";
    // Beyond the variable: only what fits.
    EXPECT_EQ(call("kv_get", data, 30), 0);
    // From offset 30 only 10 of the 32 bytes fit, so the last byte of the variable receives the
    // tenth screen byte.
    EXPECT_EQ(var[39], 10);
    // An offset outside the variable copies nothing but still returns 0; -1 is kept for the case
    // where there is no kv screen.
    EXPECT_EQ(call("kv_get", data, -1), 0);
    EXPECT_EQ(call("kv_get", data, 40), 0);
    // kv_put with length 0 copies kv size bytes.
    std::fill(var.begin(), var.end(), 0xAB);
    EXPECT_EQ(call("kv_put", data, 0, 0, 0), 0);
    EXPECT_EQ(s.pixels[0], 0xAB);
    EXPECT_EQ(s.pixels[31], 0xAB);
    var[5] = 1;
    // The arguments are the length, the offset in the variable and the offset in the screen.
    // var[5] and var[6] go to bytes 30 and 31, which makes them 1 and 0xAB.
    call("kv_put", data, 2, 5, 30);
    EXPECT_EQ(s.pixels[30], 1);
    EXPECT_EQ(s.pixels[31], 0xAB);
    // Lengths and offsets beyond either side are cut; negatives do nothing.
    call("kv_put", data, 1000, 0, 28);
    call("kv_put", data, -1, 0, 0);
    call("kv_put", data, 4, -1, 0);
    call("kv_put", data, 4, 0, 32);
    // Must happen before var is destroyed, or the map would keep vouching for freed memory.
    g_known.erase(var.data());
}

TEST_F(Koru, WorkBufferOfFreedScreen)
{
    auto s = std::make_unique<TestScreen>(8, 4);
    std::vector<uint8_t> var(40, 0);
    g_known[var.data()] = var.size();
    call("kv_set", s->arg());
    s.reset();
    EXPECT_EQ(call("kv_get", reinterpret_cast<QrvArg>(var.data()), 0), -1);
    g_known.erase(var.data());
}

TEST_F(Koru, DissolveCopy)
{
    TestScreen src(8, 4, 9);
    call("ks_save", src.arg(), 2, 0);
    TestScreen s(8, 4, 0);
    call("kw_set", s.arg(), 2);
    // The second number is where to start and the third is the step, with 0 standing for a step of
    // 7. Bytes 0, 7, 14, 21 and 28 are copied, counted in memory order and not by coordinates.
    call("kw_pixel", s.arg(), 0, 0);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        EXPECT_EQ(s.pixels[i], i % 7 == 0 ? 9 : 0) << i;
    // The remaining six starting points cover the other remainders of 7, so after seven passes the
    // picture is complete.
    for (int start = 1; start < 7; ++start)
        call("kw_pixel", s.arg(), start, 0);
    EXPECT_EQ(s.pixels, std::vector<uint8_t>(32, 9));
    // Negative start or step, or no source: nothing.
    TestScreen t(8, 4, 0);
    // Slot 2 is still the source here, so it is the negative numbers that stop these two calls.
    // The missing source is tried separately below.
    call("kw_pixel", t.arg(), -1, 1);
    call("kw_pixel", t.arg(), 0, -1);
    call("kw_set", t.arg(), 99);
    call("kw_pixel", t.arg(), 0, 1);
    EXPECT_EQ(t.pixels, std::vector<uint8_t>(32, 0));
    // A source smaller than the screen: copies stop at the source's end.
    call("kw_set", src.arg(), 0);
    TestScreen big(16, 16, 0);
    // A step of 1 copies byte after byte. The source has 32 bytes, so byte 31 is the last one to
    // arrive although the screen has 256.
    call("kw_pixel", big.arg(), 0, 1);
    EXPECT_EQ(big.pixels[31], 9);
    EXPECT_EQ(big.pixels[32], 0);
}

} // namespace

namespace {

// The line rule walked literally, for comparison.
void referenceLine(TestScreen& s, int64_t x, int64_t y, int64_t x2, int64_t y2, uint8_t c)
{
    // 64-bit values hold the full distance between two int coordinates, which can reach
    // 4294967295.
    int64_t dx = x2 - x, dy = y2 - y;
    int64_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy, e = 0;
    // Clipping happens here and not in the walk, so the pixels inside the screen do not depend on
    // how much of the line lies outside.
    auto plot = [&](int64_t px, int64_t py) {
        if (px >= 0 && px < s.rec.width && py >= 0 && py < s.rec.height)
            s.at(int(px), int(py)) = c;
    };
    // Equal distances go to the second branch, which walks x. A line of length zero ends there at
    // once, as x already equals x2.
    if (ax < ay) {
        while (y != y2) {
            // e stays below ay between rounds and ax is smaller than ay, so one subtraction is
            // enough. The sideways step comes before the plot: from (0, 0) to (1, 3), e reaches 3
            // in the third round, which plots (1, 2).
            e += ax;
            if (e >= ay) {
                x += sx;
                e -= ay;
            }
            plot(x, y);
            y += sy;
        }
    } else {
        while (x != x2) {
            e += ay;
            if (e >= ax) {
                y += sy;
                e -= ax;
            }
            plot(x, y);
            x += sx;
        }
    }
}

TEST_F(Koru, LineMatchesTheStepRuleEverywhere)
{
    // The values lie on both sides of the edges of a 24 x 16 screen, with 23 and 24 around the
    // right one and 15 and 16 below around the bottom. That makes 6000 lines.
    int const ends[] = { -37, -5, -1, 0, 3, 11, 23, 24, 30, 61 };
    for (int x1 : ends)
        for (int y1 : ends)
            for (int x2 : ends)
                for (int y2 : { -9, 0, 7, 15, 16, 40 }) {
                    TestScreen got(24, 16), want(24, 16);
                    got.rec.posX = x1;
                    got.rec.posY = y1;
                    call("k_line", got.arg(), x2, y2, 1);
                    referenceLine(want, x1, y1, x2, y2, 1);
                    ASSERT_EQ(got.pixels, want.pixels) << x1 << "," << y1 << " -> " << x2 << "," << y2;
                }
}

TEST_F(Koru, HugeLinesOnlyWalkTheScreen)
{
    TestScreen s(64, 64);
    s.rec.posX = -2000000000;
    s.rec.posY = 10;
    // This line has four billion steps, more than an int can count, so koru has to jump to the
    // visible part. y changes only around the middle of the walk, after x = 0, so the visible
    // pixels lie on row 10.
    call("k_line", s.arg(), 2000000000, 11, 3);
    EXPECT_EQ(s.at(0, 10), 3);
    EXPECT_EQ(s.at(63, 10), 3);
    s.rec.posX = 0x7FFFFFFF;
    // Written as a difference because 0x7FFFFFFF + 1 does not fit an int and so cannot be negated
    // as one.
    s.rec.posY = -0x7FFFFFFF - 1;
    call("k_line", s.arg(), -0x7FFFFFFF - 1, 0x7FFFFFFF, 4);
    EXPECT_EQ(s.rec.posX, -0x7FFFFFFF - 1);
}

} // namespace

namespace {

TEST_F(Koru, BoxFillWholeRowsInOneSpan)
{
    TestScreen s(16, 6, 1);
    s.rec.posX = -3;
    s.rec.posY = 2;
    call("k_boxf", s.arg(), 99, 3, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(s.at(x, y), (y == 2 || y == 3) ? 8 : 1) << x << "," << y;
    s.rec.posX = 0;
    s.rec.posY = 0;
    call("k_boxf", s.arg(), 15, 5, -2); // mask 0xFE
    EXPECT_EQ(s.at(0, 0), 0xFF);
    // Row 3 was filled with 8 before, while row 0 still held 1, so the same mask gives 0xF6 here
    // and 0xFF above.
    EXPECT_EQ(s.at(15, 3), 8 ^ 0xFE);
}

} // namespace

namespace {

// The cast cuts toward zero, which the comparison with kr_sin depends on. Indexes beyond 255 are
// fine because the sine repeats; kr_rotate's cosine uses up to 255 + 64.
int16_t refSine(int i)
{
    return static_cast<int16_t>(256.0 * std::sin(2.0 * 3.14159265358979323846 * i / 256.0));
}

// kr_rotate walked literally over every destination pixel.
void referenceRotate(TestScreen& dst, TestScreen& src, int t, int mode, int zx, int zy, int angle, int cx, int cy)
{
    int w = dst.rec.copyWidth, h = dst.rec.copyHeight;
    int ox = dst.rec.posX, oy = dst.rec.posY;
    if (mode & 2) {
        ox -= w / 2;
        oy -= h / 2;
    }
    // The mask also wraps negative angles: -3 becomes 253.
    int a = angle & 255;
    int C = refSine(a + 64), S = refSine(a);
    int hw = w / 2, hh = h / 2;
    // Half the block, scaled by the zoom, minus the centre. w * 128 / zx equals (w / 2) * 256 / zx
    // for an even w.
    int offX = (w * 128) / zx - cx, offY = (h * 128) / zy - cy;
    // Turns the block around its middle (hw, hh) in 1/256 steps, so that this pixel keeps the
    // value hw * 256 at any angle. At angle 0, C is 256 and S is 0, and both starts are 0.
    int rowX = hw * (256 - C) + hh * S, rowY = hh * (256 - C) - hw * S;
    for (int j = 0; j < h; ++j) {
        int accX = rowX, accY = rowY;
        for (int i = 0; i < w; ++i) {
            // The division cuts toward zero, so with a zoom of 256 an accumulator of -100 gives 0.
            // A shift would give -1 and pick a different pixel.
            int sx = accX / zx - offX, sy = accY / zy - offY;
            bool take = sx >= 0 && sx < src.rec.width && sy >= 0 && sy < src.rec.height;
            // Mode bit 1 limits the samples to the w x h rectangle of the source around (cx, cy),
            // so a turned block does not show what lies beside it.
            if (take && (mode & 1))
                take = cx <= sx + hw && sx + hw < cx + w && cy <= sy + hh && sy + hh < cy + h;
            if (take) {
                uint8_t b = src.at(sx, sy);
                int x = ox + i, y = oy + j;
                // b is 0 to 255 and t an int, so a t of -1 matches no pixel and switches
                // transparency off.
                if (b != t && x >= 0 && x < dst.rec.width && y >= 0 && y < dst.rec.height)
                    dst.at(x, y) = b;
            }
            accX += C;
            accY += S;
        }
        // The step to the next row is at right angles to the step along a row: (-S, C) against (C,
        // S).
        rowX -= S;
        rowY += C;
    }
}

TEST_F(Koru, SineTableIsTheTruncatedSine)
{
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(call("kr_sin", a), -256 - refSine(a)) << a;
}

TEST_F(Koru, RotateMatchesTheRuleEverywhere)
{
    TestScreen src(21, 13);
    // The bytes run from 0 to 22, so the transparent colours 5, 0 and 7 used below can occur, and
    // 200 stays free to mark untouched destination pixels.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            src.at(x, y) = static_cast<uint8_t>((x * 7 + y * 13) % 23);
    // The modes cover the four combinations of the two bits. Zooms such as 300 and 700 leave
    // remainders, and the negative one makes the division cut toward zero from the other side.
    struct Setting {
        int zx, zy, mode, t;
    } const settings[]
        = { { 256, 256, 0, -1 }, { 512, 300, 1, 5 }, { 128, 128, 2, 0 }, { 200, 700, 3, 7 }, { -256, 256, 0, -1 } };
    int const angles[] = { 0, 1, 37, 64, 100, 128, 200, 255, -3 };
    int const positions[] = { -9, 0, 5, 17 };
    for (Setting const& st : settings)
        for (int angle : angles)
            for (int pos : positions) {
                call("kr_set", src.arg(), st.t, 0);
                call("kr_zoom", st.zx, st.zy);
                call("kr_mode", st.mode);
                TestScreen got(19, 15, 200), want(19, 15, 200);
                for (TestScreen* d : { &got, &want }) {
                    d->rec.copyWidth = 11;
                    d->rec.copyHeight = 8;
                    d->rec.posX = pos;
                    d->rec.posY = pos / 2;
                }
                call("kr_rotate", got.arg(), angle, 10, 6);
                referenceRotate(want, src, st.t, st.mode, st.zx, st.zy, angle, 10, 6);
                ASSERT_EQ(got.pixels, want.pixels)
                    << "zoom " << st.zx << "," << st.zy << " mode " << st.mode << " angle " << angle << " pos " << pos;
            }
}

TEST_F(Koru, MeshMatchesTheRuleEverywhere)
{
    TestScreen src(12, 12);
    // Source bytes are 1 to 9, with 3 as the transparent colour, so a 0 in the result always means
    // that nothing was drawn.
    for (size_t i = 0; i < src.pixels.size(); ++i)
        src.pixels[i] = static_cast<uint8_t>(i % 9 + 1);
    call("kr_set", src.arg(), 3, 0);
    for (int p : { -5, -1, 0, 1, 2, 3, 4, 5, 6, 9 })
        for (int py : { -7, -2, 0, 3, 9 })
            for (int sy : { -4, 0, 5 }) {
                TestScreen got(10, 10, 0), want(10, 10, 0);
                got.rec.copyWidth = want.rec.copyWidth = 9;
                got.rec.copyHeight = want.rec.copyHeight = 11;
                got.rec.posX = want.rec.posX = 2;
                got.rec.posY = want.rec.posY = py;
                call("kr_gcopy2", got.arg(), 1, sy, p);
                // The rule, literally.
                int q = p, step = p <= 3 ? 1 : 2;
                for (int j = 0; j < 11; j += step) {
                    // 0 and 1 swap on each row, which makes the checkerboard. A negative pattern
                    // turns positive once and then stays: -1 becomes 2 and -5 becomes 6, both
                    // giving even columns.
                    if (q < 2)
                        q = 1 - q;
                    for (int i = q & 1; i < 9; i += 2) {
                        int x = 2 + i, y = py + j, sx = 1 + i, syj = sy + j;
                        // Tested after the phase has been worked out, so rows outside the screen
                        // still advance it for the rows that follow.
                        if (x < 0 || x >= 10 || y < 0 || y >= 10 || sx < 0 || sx >= 12 || syj < 0 || syj >= 12)
                            continue;
                        uint8_t b = src.at(sx, syj);
                        if (b != 3)
                            want.at(x, y) = b;
                    }
                }
                ASSERT_EQ(got.pixels, want.pixels) << "p " << p << " py " << py << " sy " << sy;
            }
}

} // namespace

namespace {

TEST_F(Koru, RotateOfAHugeRectangleMatchesTheRule)
{
    TestScreen src(21, 13);
    for (size_t i = 0; i < src.pixels.size(); ++i)
        src.pixels[i] = static_cast<uint8_t>(i % 200 + 1);
    call("kr_set", src.arg(), -1, 0);
    TestScreen got(19, 15), want(19, 15);
    for (TestScreen* d : { &got, &want }) {
        // The block is over a million pixels wide and starts half its width left of the screen,
        // which puts its middle at x = 0. Columns 0 to 10 then sample source columns 10 to 20.
        d->rec.copyWidth = (1 << 20) + 6;
        d->rec.copyHeight = 3;
        d->rec.posX = -(1 << 19) - 3;
        d->rec.posY = 2;
    }
    call("kr_rotate", got.arg(), 0, 10, 6);
    referenceRotate(want, src, -1, 0, 256, 256, 0, 10, 6);
    EXPECT_EQ(got.pixels, want.pixels);
    // Makes sure the comparison above was not between two blank screens.
    EXPECT_NE(got.pixels, std::vector<uint8_t>(got.pixels.size(), 0));
}

} // namespace

namespace {

// ---- records that no longer describe their buffer ----------------------------

// Ways a script can rewrite the record of a 16 x 16 palette screen (256
// bytes) so that it claims memory the buffer does not have.
struct Rewrite {
    char const* name;
    void (*apply)(ScreenRecord& r);
};

// Each entry contradicts the buffer in its own way. PixelsMoved keeps the size but leaves 248
// known bytes where 256 are needed, and the size claimed by Huge does not fit 32 bits.
Rewrite const kRewrites[] = {
    // Doubled: pixel (0, 23) is then the first byte past the buffer.
    { "Enlarged",
        [](ScreenRecord& r) {
            r.width = 32;
            r.height = 32;
            r.imageSize = 1024;
        } },
    { "FullColourClaimed", [](ScreenRecord& r) { r.paletteMode = 0; } },
    { "UnknownMode", [](ScreenRecord& r) { r.paletteMode = 7; } },
    { "PixelsMoved", [](ScreenRecord& r) { r.pixels += 8; } },
    { "Huge",
        [](ScreenRecord& r) {
            r.width = 0x7FFFFFFF;
            r.height = 0x7FFFFFFF;
            r.imageSize = 0x7FFFFFFF;
        } },
};

// Every koru function that takes the screen, with arguments that reach the
// first byte past the buffer in the enlarged record.
struct ScreenCall {
    char const* name;
    QrvArg a2, a3, a4;
    int32_t result; // the documented result on a refused screen
};

ScreenCall const kScreenCalls[] = {
    { "k_pset", 0, 23, 5, 0 },
    { "k_pget", 0, 23, 0, 0 },
    { "k_line", 10, 23, 5, 0 },
    { "k_box", 10, 26, 5, 0 },
    { "k_boxf", 31, 31, 5, 0 },
    { "k_paint", 0, 23, 5, 0 },
    { "kr_gcopy", 0, 0, 0, 0 },
    { "kr_gcopy2", 0, 0, 2, 0 },
    { "kr_rot90", 0, 0, 0, 0 },
    { "kr_rotate", 0, 4, 2, 0 },
    { "kw_pixel", 0, 1, 0, 0 },
    { "ks_down", 1, 0, 0, 0 },
    { "ks_chg", 0, 5, 0, 0 },
    { "ks_xchg", 0, 5, 0, 0 },
    { "ks_save", 1, 1, 0, 0 },
    { "ks_load", 2, 1, 0, 0 },
    { "kv_set", 0, 0, 0, 0 },
};

TEST_F(Koru, RewrittenRecordsAreLeftAlone)
{
    TestScreen src(8, 4, 9);
    TestScreen big(32, 32, 6); // the enlarged size, for copies and a slot
    // Gives the calls below a usable slot, dissolve source and copy source, so that a refusal can
    // only be due to the rewritten record.
    call("ks_save", big.arg(), 2, 1);
    call("kw_set", big.arg(), 0);
    call("kr_set", src.arg(), -1, 0);
    std::vector<int32_t> var(1024, 0);
    g_known[reinterpret_cast<uint8_t*>(var.data())] = var.size() * 4;
    for (Rewrite const& rw : kRewrites) {
        for (ScreenCall const& c : kScreenCalls) {
            TestScreen s(16, 16);
            s.rec.copyWidth = 8;
            s.rec.copyHeight = 4;
            // Lines and boxes start at the position, so it is put on row 23, where the enlarged
            // record leaves the buffer.
            s.rec.posY = 23;
            ScreenRecord const intact = s.rec;
            std::vector<uint8_t> const table(s.info.begin() + 40, s.info.end());
            // A good kv screen is set first, so that the -1 expected after a refused kv_set shows
            // that the earlier one was dropped and not kept.
            call("kv_set", big.arg());
            rw.apply(s.rec);
            EXPECT_EQ(call(c.name, s.arg(), c.a2, c.a3, c.a4), c.result) << rw.name << " " << c.name;
            if (std::strcmp(c.name, "kv_set") == 0) {
                EXPECT_EQ(call("kv_get", reinterpret_cast<QrvArg>(var.data()), 0), -1) << rw.name << ": no kv buffer";
            }
            // Puts back just the fields a rewrite can change. Restoring the whole record would
            // also hide a palette that koru had attached.
            s.rec.width = intact.width;
            s.rec.height = intact.height;
            s.rec.paletteMode = intact.paletteMode;
            s.rec.pixels = intact.pixels;
            s.rec.imageSize = intact.imageSize;
            EXPECT_EQ(s.pixels, std::vector<uint8_t>(s.pixels.size(), 0)) << rw.name << " " << c.name;
            EXPECT_EQ(std::vector<uint8_t>(s.info.begin() + 40, s.info.end()), table) << rw.name << " " << c.name;
            EXPECT_EQ(s.rec.palette, nullptr) << rw.name << " " << c.name;
        }
    }
    // Nothing was saved from a rewritten record: slot 1 restores nothing.
    TestScreen s(16, 16, 3);
    call("ks_load", s.arg(), 1, 1);
    EXPECT_EQ(s.pixels, std::vector<uint8_t>(s.pixels.size(), 3));
    EXPECT_EQ(s.rec.palette, nullptr);
    g_known.erase(reinterpret_cast<uint8_t*>(var.data()));
}

// A script that declares the screen argument as an integer (or a changed
// function table) hands koru a number or some other record: the runtime
// does not know it as a screen, so nothing is read or written.
TEST_F(Koru, ArgumentsThatAreNoScreenAreRefused)
{
    TestScreen s(16, 16);
    s.rec.copyWidth = 8;
    s.rec.copyHeight = 4;
    // Its pixel pointer and size are in order, so the one thing wrong with it is that its own
    // address is not registered.
    ScreenRecord foreign = s.rec; // a look-alike on the test's stack, pixels and all
    QrvArg const notScreens[] = { 5, 0xFFFF, -1, static_cast<QrvArg>(0x12345670), reinterpret_cast<QrvArg>(&foreign) };
    for (QrvArg a : notScreens) {
        for (ScreenCall const& c : kScreenCalls)
            EXPECT_EQ(call(c.name, a, c.a2, c.a3, c.a4), c.result) << c.name << " on " << a;
    }
    EXPECT_EQ(s.pixels, std::vector<uint8_t>(s.pixels.size(), 0));
    EXPECT_EQ(foreign.posX, s.rec.posX);
    call("k_pset", s.arg(), 1, 1, 5);
    EXPECT_EQ(s.at(1, 1), 5) << "the runtime's own record still draws";
}

TEST_F(Koru, IntactRecordStillDrawsAfterARefusal)
{
    TestScreen s(16, 16);
    // 17 rows of 16 bytes need 272 bytes and the buffer has 256. The call is refused as a whole
    // and not clipped to the rows that exist.
    s.rec.height = 17;
    call("k_boxf", s.arg(), 15, 15, 5);
    s.rec.height = 16;
    EXPECT_EQ(s.at(3, 3), 0);
    s.rec.posX = 0;
    s.rec.posY = 0;
    call("k_boxf", s.arg(), 15, 15, 5);
    EXPECT_EQ(s.pixels, std::vector<uint8_t>(s.pixels.size(), 5));
}

TEST_F(Koru, ColourTableOnlyWhereTheRuntimeVouchesForIt)
{
    TestScreen s(8, 8);
    for (int i = 0; i < 1024; ++i)
        s.rec.colorTable[i] = uint8_t(i);
    std::vector<uint8_t> small(32, 0x55);
    g_known[small.data()] = small.size();
    uint8_t unknown[1024] = {};
    uint8_t* const table = s.rec.colorTable;
    // Too short, unknown and moved past the end of the real table: no
    // palette is saved, none is restored from a slot that has one.
    uint8_t* const elsewhere[] = { small.data(), unknown, table + 4 };
    for (uint8_t* t : elsewhere) {
        s.rec.colorTable = t;
        call("ks_save", s.arg(), 3, 2);
    }
    // The real table is put back before loading, so that a palette still missing afterwards can
    // only mean the slot holds none.
    s.rec.colorTable = table;
    call("ks_load", s.arg(), 3, 2);
    EXPECT_EQ(s.rec.palette, nullptr) << "slot 3 has no palette";
    call("ks_save", s.arg(), 3, 2);
    for (uint8_t* t : elsewhere) {
        s.rec.colorTable = t;
        call("ks_load", s.arg(), 3, 2);
    }
    s.rec.colorTable = table;
    EXPECT_EQ(small, std::vector<uint8_t>(32, 0x55));
    // The logical palette, which lives in the runtime, is still replaced.
    EXPECT_NE(s.rec.palette, nullptr);
    g_known.erase(small.data());
}

TEST_F(Koru, OverwrittenDeviceContextIsRefused)
{
    TestScreen s(8, 8);
    call("ks_save", s.arg(), 4, 1);
    // Kept so that the real DC can be put back. The destructor needs it to select the old palette
    // and to destroy the DC.
    QrvHandle const dc = s.rec.memDC;
    uintptr_t bogus[8] = { 0x10 }; // no DC of the runtime: its first word is no table
    s.rec.memDC = bogus;
    call("ks_load", s.arg(), 4, 2);
    EXPECT_EQ(s.rec.palette, nullptr);
    s.rec.memDC = dc;
    call("ks_load", s.arg(), 4, 2);
    EXPECT_NE(s.rec.palette, nullptr);
    EXPECT_EQ(qrv::memSelectedPalette(dc), qrv::memPalette(s.rec.palette));
}

TEST_F(Koru, RuntimeWithoutBytesAtIsTrusted)
{
    // An older runtime's table ends before bytesAt: koru then trusts the
    // record as it always did.
    QrvHostOps const old = { static_cast<uint32_t>(offsetof(QrvHostOps, bytesAt)), qrv::memSetDIBColorTable,
        qrv::memCreatePalette, qrv::memSelectPalette, qrv::memDeleteObject, nullptr, nullptr };
    TestScreen s(8, 8);
    // With its buffers forgotten, testBytesAt answers 0 for this screen, and the first k_pset is
    // refused.
    g_known.erase(s.pixels.data());
    g_known.erase(s.info.data());
    call("k_pset", s.arg(), 1, 1, 5);
    EXPECT_EQ(s.at(1, 1), 0) << "the runtime vouches for no such buffer";
    // The size argument is still the full sizeof(old); the table's first member is what says that
    // it ends before bytesAt. The table lives on this test's stack, and the next SetUp installs
    // kTestOps before calling anything else.
    call("qrv_plugin_init", reinterpret_cast<QrvArg>(&old), sizeof(old));
    call("k_pset", s.arg(), 1, 1, 5);
    EXPECT_EQ(s.at(1, 1), 5);
    call("ks_save", s.arg(), 5, 1);
    call("ks_load", s.arg(), 5, 2);
    EXPECT_NE(s.rec.palette, nullptr) << "the colour table is used too";
}

} // namespace
