// BMP reader: the BMP Suite against its reference decodes, hand-made files
// for each feature, and damaged or hostile input that must fail cleanly.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "services/picture/bmp.h"
#include "tests/support/picture_test_util.h"

using namespace qrv::picture;
using namespace qrv::picture::testing;

namespace {

// Builds a BMP with a 40-byte header around the given colour table and bits.
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
    std::vector<uint8_t> const& table, std::vector<uint8_t> const& bits, uint32_t colorsUsed = 0)
{
    std::vector<uint8_t> b;
    // Both helpers append the low byte first whatever the host's byte order; u32 sends its low
    // half first, so 0x12345678 becomes 78 56 34 12.
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The bits follow the 14-byte file header, the 40-byte picture header and the table. With 256
    // entries of 4 bytes they start at 54 + 1024 = 1078.
    uint32_t off = 14 + 40 + uint32_t(table.size());
    b.push_back('B');
    b.push_back('M');
    u32(off + uint32_t(bits.size()));
    u32(0);
    u32(off);
    // From here the order fixes the positions that HeaderErrors patches: header size at 14, width
    // at 18, height at 22, planes at 26, bit depth at 28 and compression at 30.
    u32(40);
    u32(uint32_t(width));
    // The cast keeps the bits of a negative height, which marks rows stored from the top: -2 is
    // written as 0xFFFFFFFE.
    u32(uint32_t(height));
    u16(1);
    u16(bpp);
    u32(compression);
    u32(uint32_t(bits.size()));
    u32(0);
    u32(0);
    // Zero stands for the full table of the bit depth, 256 entries at 8 bits.
    u32(colorsUsed);
    u32(0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

// A table of n entries where entry i is (blue i, green 2i, red 3i).
std::vector<uint8_t> rampTable(int n)
{
    std::vector<uint8_t> t;
    // The casts wrap at 256, so red stops being 3i from entry 86 on: 258 is stored as 2.
    for (int i = 0; i < n; ++i) {
        t.push_back(uint8_t(i));
        t.push_back(uint8_t(2 * i));
        t.push_back(uint8_t(3 * i));
        // The fourth byte of a table entry carries no colour.
        t.push_back(0);
    }
    return t;
}

// Gives the pixel bytes with the top row first. For a picture that is not indexed these are blue,
// green, red triples, not palette indices.
std::vector<uint8_t> indices(DecodedImage const& img)
{
    return img.pixels;
}

std::vector<std::string> listBmps(std::string const& dir)
{
    std::vector<std::string> names;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception, so a caller that needs files has to check the count.
    std::error_code ec;
    for (auto const& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".bmp")
            names.push_back(e.path().stem().string());
    }
    return names;
}

} // namespace

// Every file of the suite's "good" set decodes like the reference decoder;
// 16-bit files may differ by one step in how 5-bit values widen to 8 bits.
TEST(Bmp, SuiteGoodFilesMatchReference)
{
    std::vector<std::string> names = listBmps(testdata("bmpsuite/g"));
    // Without this floor, missing test data would make the loop run zero times and the test pass.
    ASSERT_GE(names.size(), 27u);
    for (auto const& n : names) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> b = readBytes(testdata("bmpsuite/g/" + n + ".bmp"));
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        Ppm ref;
        ASSERT_TRUE(readPpm(testdata("bmpsuite/reference/g/" + n + ".ppm"), ref));
        // rfind with position 0 matches only at the start of the name, so it serves as a prefix
        // test.
        int tolerance = n.rfind("rgb16", 0) == 0 ? 1 : 0;
        EXPECT_LE(maxDifference(img, ref), tolerance);
        // bmpSize gets the size without decoding, and it has to agree with what decodeBmp
        // delivers.
        int32_t w = 0, h = 0;
        ASSERT_TRUE(bmpSize(b.data(), b.size(), w, h).ok);
        EXPECT_EQ(w, img.width);
        EXPECT_EQ(h, img.height);
    }
}

// Rarer files that readers agree on decode exactly.
TEST(Bmp, SuiteQuestionableFilesWeRead)
{
    // A fixed list instead of a directory scan, because the same directory holds files that must
    // be refused, such as pal2 in the next test.
    char const* names[] = { "pal1p1", "pal4rletrns", "pal8offs", "pal8os2sp", "pal8os2v2-16", "pal8rletrns",
        "rgb24largepal", "rgb24prof", "rgb32-xbgr", "rgb32h52", "rgba32-1", "rgb32fakealpha" };
    for (char const* n : names) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> b = readBytes(testdata(std::string("bmpsuite/q/") + n + ".bmp"));
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        Ppm ref;
        ASSERT_TRUE(readPpm(testdata(std::string("bmpsuite/reference/q/") + n + ".ppm"), ref));
        EXPECT_EQ(maxDifference(img, ref), 0);
    }
}

TEST(Bmp, SuiteFilesWeRefuse)
{
    struct Case {
        char const* file;
        // A part of the expected message, so each file has to fail for its own reason and not just
        // fail.
        char const* message;
    } cases[] = {
        { "q/pal2", "2 bits per pixel" },
        { "q/pal1huffmsb", "bit-field masks need" },
        { "q/rgb24jpeg", "0 bits per pixel" },
        { "q/rgb24png", "0 bits per pixel" },
        { "q/rgb24rle24", "compression 4" },
        { "q/rgba32abf", "compression 6" },
        { "q/rgba64", "64 bits per pixel" },
        { "b/badbitcount", "30000 bits per pixel" },
        { "b/badplanes", "plane count" },
        { "b/badwidth", "width is not positive" },
        { "b/reallybig", "too large" },
        { "b/rletopdown", "top-down" },
        { "b/shortfile", "truncated" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> b = readBytes(testdata(std::string("bmpsuite/") + c.file + ".bmp"));
        // Tells a missing test file from a refused one, since decoding no bytes would fail as
        // well.
        ASSERT_FALSE(b.empty());
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
    }
}

// Broken and rare files either decode or fail with a message; every prefix
// of them too (run under the sanitizers this catches any stray read).
TEST(Bmp, DamagedFilesNeverCrash)
{
    for (char const* dir : { "b", "q", "g" }) {
        for (auto const& n : listBmps(testdata(std::string("bmpsuite/") + dir))) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> b = readBytes(testdata(std::string("bmpsuite/") + dir + "/" + n + ".bmp"));
            DecodedImage img;
            PictureStatus st = decodeBmp(b.data(), b.size(), img);
            if (!st.ok) {
                EXPECT_FALSE(st.message.empty());
            }
            // The good files are decoded whole but not cut; the prefixes below come from the other
            // two sets.
            if (std::string(dir) == "g")
                continue;
            // The step grows with the length: every length up to 8 is tried, then 10, 12 and so
            // on, and from 64 the next is 73. Short cuts inside the headers are dense, while long
            // files need few rounds.
            for (size_t cut = 0; cut < b.size(); cut += 1 + cut / 8) {
                DecodedImage part;
                PictureStatus pst = decodeBmp(b.data(), cut, part);
                if (!pst.ok) {
                    EXPECT_FALSE(pst.message.empty());
                }
            }
        }
    }
}

TEST(Bmp, HeaderErrors)
{
    // A valid file of 1078 + 4 = 1082 bytes. The cases start from it and spoil one thing, so the
    // message can be tied to that fault.
    std::vector<uint8_t> good = makeBmp(2, 1, 8, 0, rampTable(256), { 1, 2, 0, 0 });
    // 0xFFFFFFFE as a width is -2. The height 0x80000000 has no positive counterpart in 32 bits,
    // so it cannot be turned round like other negative heights. A cut to 64 bytes leaves 10 bytes
    // of the 1024-byte colour table.
    struct Case {
        char const* name;
        size_t offset; // byte to patch (SIZE_MAX: cut the file to `value` bytes)
        uint32_t value;
        // How many bytes of the value are patched in, 2 or 4 for the header fields; it is not the
        // picture's width. Cuts have 0 here.
        int width;
        char const* message;
    } cases[] = {
        { "not BM", 0, 'X', 1, "\"BM\"" },
        { "too short", SIZE_MAX, 10, 0, "too short" },
        { "header cut", SIZE_MAX, 30, 0, "header runs past" },
        { "header size 13", 14, 13, 4, "header size" },
        { "header size huge", 14, 0x7FFFFFF0, 4, "header size" },
        { "zero width", 18, 0, 4, "width" },
        { "negative width", 18, 0xFFFFFFFE, 4, "width" },
        { "zero height", 22, 0, 4, "height is zero" },
        { "INT_MIN height", 22, 0x80000000, 4, "too large" },
        { "huge picture", 18, 100000, 4, "too large" },
        { "many pixels", 18, 16000, 4, "too large" },
        { "planes", 26, 2, 2, "plane count" },
        { "bit depth 7", 28, 7, 2, "7 bits per pixel" },
        { "rle8 on 4 bits", 28, 4, 2, "RLE8" },
        { "colour table past end", SIZE_MAX, 64, 0, "colour table" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        if (c.offset == SIZE_MAX) {
            b.resize(c.value);
        } else {
            // Stores the low bytes of the value first, as the header does.
            for (int i = 0; i < c.width; ++i)
                b[c.offset + i] = uint8_t(c.value >> (8 * i));
            // The table patches one field, but this case needs both sides: 0x1F40 is 8000, which
            // makes 128 million pixels.
            if (std::string(c.name) == "many pixels")
                b[22] = 0x40, b[23] = 0x1F; // 16000 x 8000
            // Compression 1 is RLE8, which does not go with the 4 bits per pixel patched in above.
            if (std::string(c.name) == "rle8 on 4 bits")
                b[30] = 1;
        }
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
        // A refused file must leave no pixels that a caller could take for a picture.
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(Bmp, PaletteCountFollowsColoursUsed)
{
    struct Case {
        uint16_t bpp;
        uint32_t colorsUsed;
        int expected;
    } cases[] = { { 1, 0, 2 }, { 4, 0, 16 }, { 8, 0, 256 }, { 8, 16, 16 }, { 4, 16, 16 }, { 24, 0, 0 }, { 24, 3, 3 } };
    for (auto const& c : cases) {
        // Packs both inputs into one number for the trace: 8 bits with 16 colours shows as 8016.
        SCOPED_TRACE(c.bpp * 1000 + c.colorsUsed);
        // The table written has to match the header: the stated count, else 2 to the power of the
        // bit depth up to 8 bits, else none. For 4 bits and 0 that is 16.
        int n = c.colorsUsed ? int(c.colorsUsed) : (c.bpp <= 8 ? 1 << c.bpp : 0);
        // Four zero bytes make one padded row at each of these depths; at 24 bits the pixel takes
        // three of them.
        std::vector<uint8_t> b = makeBmp(1, 1, c.bpp, 0, rampTable(n), { 0, 0, 0, 0 }, c.colorsUsed);
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_EQ(img.paletteCount, c.expected);
        // A 24-bit file may carry a palette: its count is reported, yet the pixels remain full
        // colour.
        EXPECT_EQ(img.indexed, c.bpp <= 8);
        // Entry 5 exists only in tables of six or more, which leaves out the cases with 0, 2 and 3
        // entries.
        if (n > 5) {
            // The decoded palette has three bytes per entry with red first, while the file has
            // four with blue first. Entry 5 is written as 5, 10, 15, 0 and read back as 15, 10, 5.
            EXPECT_EQ(img.palette[5 * 3], 15); // red of entry 5
            EXPECT_EQ(img.palette[5 * 3 + 2], 5);
        }
    }
}

TEST(Bmp, BottomUpAndTopDownRows)
{
    // 3 x 2 at 8 bits: rows padded to 4 bytes.
    std::vector<uint8_t> bits = { 1, 2, 3, 0, 4, 5, 6, 0 };
    // With a positive height the first row in the file is the bottom one, so 4, 5, 6 comes out on
    // top. The negative height keeps the file's order.
    std::vector<uint8_t> up = makeBmp(3, 2, 8, 0, rampTable(256), bits);
    std::vector<uint8_t> down = makeBmp(3, -2, 8, 0, rampTable(256), bits);
    DecodedImage a, b;
    ASSERT_TRUE(decodeBmp(up.data(), up.size(), a).ok);
    ASSERT_TRUE(decodeBmp(down.data(), down.size(), b).ok);
    EXPECT_EQ(indices(a), (std::vector<uint8_t> { 4, 5, 6, 1, 2, 3 }));
    EXPECT_EQ(indices(b), (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6 }));
    // The sign only gives the row order and is dropped from the decoded height.
    EXPECT_EQ(b.height, 2);
    // The last row may lack its padding, not its pixels.
    up.resize(up.size() - 1);
    EXPECT_TRUE(decodeBmp(up.data(), up.size(), a).ok);
    up.resize(up.size() - 1);
    // The second byte removed was pixel 6 itself, so the row is incomplete.
    EXPECT_FALSE(decodeBmp(up.data(), up.size(), a).ok);
}

TEST(Bmp, LowBitDepthsAndFullColour)
{
    DecodedImage img;
    // The highest bit is the leftmost pixel: 0xA5 gives 1 0 1 0 0 1 0 1, and the top two bits of
    // 0x80 supply pixels nine and ten.
    std::vector<uint8_t> one = makeBmp(10, 1, 1, 0, rampTable(2), { 0xA5, 0x80, 0, 0 });
    ASSERT_TRUE(decodeBmp(one.data(), one.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 1, 0, 1, 0, 0, 1, 0, 1, 1, 0 }));
    // The high half of a byte comes first, so 0x12 0x30 holds 1, 2, 3 and an unused half.
    std::vector<uint8_t> four = makeBmp(3, 1, 4, 0, rampTable(16), { 0x12, 0x30, 0, 0 });
    ASSERT_TRUE(decodeBmp(four.data(), four.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 1, 2, 3 }));
    std::vector<uint8_t> rgb = makeBmp(1, 1, 24, 0, {}, { 10, 20, 30, 0 });
    ASSERT_TRUE(decodeBmp(rgb.data(), rgb.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 10, 20, 30 })); // blue, green, red
    // 16 bits without masks: 5-5-5; pure red 0x7C00.
    std::vector<uint8_t> hi = makeBmp(1, 1, 16, 0, {}, { 0x00, 0x7C, 0, 0 });
    ASSERT_TRUE(decodeBmp(hi.data(), hi.size(), img).ok);
    // Red is 31, the largest 5-bit value, and widens to the full 255. It stands last because
    // pixels are blue, green, red.
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 0, 0, 255 }));
}

TEST(Bmp, Rle8AndRle4)
{
    DecodedImage img;
    // 4 x 2, bottom row first: run of 3 x index 7, end of line; absolute run
    // of 3 (2, 3, 1) with a padding byte; end of bitmap.
    std::vector<uint8_t> rle8 = makeBmp(4, 2, 8, 1, rampTable(256), { 3, 7, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1 });
    ASSERT_TRUE(decodeBmp(rle8.data(), rle8.size(), img).ok);
    // The stream's first row is the bottom one, so the 7s fill the second half. The run covers
    // three of four pixels, and the fourth stays 0.
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 2, 3, 1, 0, 7, 7, 7, 0 }));
    // Delta: skip 2 right and 1 up, then 1 x index 9; skipped pixels stay 0.
    std::vector<uint8_t> delta = makeBmp(4, 2, 8, 1, rampTable(256), { 0, 2, 2, 1, 1, 9, 0, 1 });
    ASSERT_TRUE(decodeBmp(delta.data(), delta.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 0, 0, 9, 0, 0, 0, 0, 0 }));
    // Runs longer than the row are cut at its end.
    std::vector<uint8_t> wide = makeBmp(2, 1, 8, 1, rampTable(256), { 200, 5, 0, 1 });
    ASSERT_TRUE(decodeBmp(wide.data(), wide.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 5, 5 }));
    // RLE4: run of 5 alternating 1 and 2; absolute 3 nibbles 4, 5, 6.
    std::vector<uint8_t> rle4 = makeBmp(8, 1, 4, 2, rampTable(16), { 5, 0x12, 0, 3, 0x45, 0x60, 0, 1 });
    ASSERT_TRUE(decodeBmp(rle4.data(), rle4.size(), img).ok);
    EXPECT_EQ(indices(img), (std::vector<uint8_t> { 1, 2, 1, 2, 1, 4, 5, 6 }));
    // A stream that stops before the picture is complete is refused.
    std::vector<uint8_t> cut = makeBmp(4, 2, 8, 1, rampTable(256), { 3, 7, 0, 0, 0, 3, 2 });
    PictureStatus st = decodeBmp(cut.data(), cut.size(), img);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.message.find("RLE data is truncated"), std::string::npos);
}
