// MAG reader: fixtures made by tests/fixtures/mag/make_mag.py, hand-built
// streams for the flag rules, and damaged input that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "services/picture/mag.h"
#include "tests/support/picture_test_util.h"

using namespace qrv::picture;
using namespace qrv::picture::testing;

namespace {

std::string fixture(std::string const& name)
{
    return std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/" + name;
}

// A MAG file without leading text: header at 1, palette, then the streams.
struct MagBuilder {
    bool colors256 = false;
    uint16_t x0 = 0, y0 = 0, x1 = 7, y1 = 0;
    std::vector<uint8_t> flagA, flagB, pixels;

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> b = { 0x1A };
        auto u16 = [&](uint32_t v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        int colors = colors256 ? 256 : 16;
        uint32_t a = 32 + 3 * colors;
        uint32_t fb = a + uint32_t(flagA.size());
        uint32_t px = fb + uint32_t(flagB.size());
        b.insert(b.end(), { 0, 0, 0, uint8_t(colors256 ? 0x80 : 0) });
        u16(x0);
        u16(y0);
        u16(x1);
        u16(y1);
        u32(a);
        u32(fb);
        u32(uint32_t(flagB.size()));
        u32(px);
        u32(uint32_t(pixels.size()));
        for (int i = 0; i < colors; ++i)
            b.insert(b.end(), { uint8_t(i * 2), uint8_t(i), uint8_t(i * 3) }); // green, red, blue
        b.insert(b.end(), flagA.begin(), flagA.end());
        b.insert(b.end(), flagB.begin(), flagB.end());
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

} // namespace

TEST(Mag, FixturesMatchTheirSourcePictures)
{
    struct Case {
        char const* name;
        int width, height, colours;
    } cases[] = {
        { "stripes16", 32, 24, 16 },
        { "ramp256", 24, 20, 256 },
        { "notext16", 16, 18, 16 },
        { "unaligned16", 18, 6, 16 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = readBytes(fixture(std::string(c.name) + ".mag"));
        ASSERT_FALSE(b.empty());
        int32_t w = 0, h = 0;
        ASSERT_TRUE(magSize(b.data(), b.size(), w, h).ok);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        DecodedImage img;
        PictureStatus st = decodeMag(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_TRUE(img.indexed);
        EXPECT_EQ(img.paletteCount, c.colours);
        Ppm ref;
        ASSERT_TRUE(readPpm(fixture(std::string(c.name) + ".ppm"), ref));
        EXPECT_EQ(maxDifference(img, ref), 0);
    }
}

// 640 x 400 in 16 colours with an all-zero flag A stream: every line keeps
// the first line's flags (all 0), so all 160 units of each line come from
// the pixel stream; 80 flag bytes per line consume 10 flag A bytes.
TEST(Mag, AllZeroFlagsTakeEveryUnitFromPixelData)
{
    MagBuilder m;
    m.x1 = 639;
    m.y1 = 399;
    m.flagA.assign(80 * 400 / 8, 0);
    for (int i = 0; i < 160 * 400; ++i) {
        m.pixels.push_back(uint8_t(i * 7));
        m.pixels.push_back(uint8_t(i * 13));
    }
    std::vector<uint8_t> b = m.build();
    DecodedImage img;
    PictureStatus st = decodeMag(b.data(), b.size(), img);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
    EXPECT_EQ(img.paletteCount, 16);
    // Unit 161 = line 1, unit 1: bytes (161 * 7, 161 * 13) as four nibbles.
    uint8_t b0 = uint8_t(161 * 7), b1 = uint8_t(161 * 13);
    uint8_t const* px = img.row(1) + 4;
    EXPECT_EQ(px[0], b0 >> 4);
    EXPECT_EQ(px[1], b0 & 15);
    EXPECT_EQ(px[2], b1 >> 4);
    EXPECT_EQ(px[3], b1 & 15);
    // Palette entries are stored green, red, blue.
    EXPECT_EQ(img.palette[5 * 3], 5);
    EXPECT_EQ(img.palette[5 * 3 + 1], 10);
    EXPECT_EQ(img.palette[5 * 3 + 2], 15);
    // One byte short of the pixel data: refused.
    b.pop_back();
    st = decodeMag(b.data(), b.size(), img);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.message.find("pixel stream"), std::string::npos);
}

// 256 colours, 4 pixels wide (one flag byte, two units of 2 pixels).
// Lines 0..15 come from the pixel stream; on line 16 unit 0 has flag 15
// (16 lines up) and unit 1 flag 0; on line 17 both units have flag 4 (the
// unit straight above). Flag B bytes are read only for flag A bits of 1.
TEST(Mag, CopyFlagsTakeUnitsFromAbove)
{
    MagBuilder m;
    m.colors256 = true;
    m.x1 = 3;
    m.y1 = 17;
    // Flag A bits, one per line: lines 16 and 17 change their flag byte.
    m.flagA = { 0x00, 0x00, 0xC0 };
    m.flagB = { 0xF0, 0xF0 ^ 0x44 };
    for (int y = 0; y < 16; ++y)
        m.pixels.insert(m.pixels.end(), { uint8_t(y), uint8_t(y + 100), uint8_t(y + 50), uint8_t(y + 200) });
    m.pixels.insert(m.pixels.end(), { 77, 78 }); // line 16, unit 1
    std::vector<uint8_t> b = m.build();
    DecodedImage img;
    PictureStatus st = decodeMag(b.data(), b.size(), img);
    ASSERT_TRUE(st.ok) << st.message;
    auto row = [&](int y) { return std::vector<uint8_t>(img.row(y), img.row(y) + 4); };
    EXPECT_EQ(row(3), (std::vector<uint8_t> { 3, 103, 53, 203 }));
    EXPECT_EQ(row(16), (std::vector<uint8_t> { 0, 100, 77, 78 }));
    EXPECT_EQ(row(17), row(16));
}

// Copies from above the first line or left of the first unit (which valid
// files never make) read as index 0 and stay inside the picture.
TEST(Mag, CopySourcesOutsideThePictureGiveZero)
{
    MagBuilder m;
    m.x1 = 7;
    m.y1 = 0;
    m.flagA = { 0x80 };
    m.flagB = { 0xF3 }; // unit 0: 16 lines up, unit 1: 4 units left
    std::vector<uint8_t> b = m.build();
    DecodedImage img;
    PictureStatus st = decodeMag(b.data(), b.size(), img);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(img.pixels, std::vector<uint8_t>(8, 0));
}

TEST(Mag, DamagedFilesFail)
{
    MagBuilder good;
    good.x1 = 7;
    good.y1 = 1;
    good.flagA = { 0x00 };
    good.pixels = { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::vector<uint8_t> base = good.build();
    {
        DecodedImage img;
        ASSERT_TRUE(decodeMag(base.data(), base.size(), img).ok);
    }
    struct Case {
        char const* name;
        size_t offset; // SIZE_MAX: cut the file to `value` bytes
        uint32_t value;
        int width;
        char const* message;
    } cases[] = {
        { "no end mark", 0, 0x1B, 1, "0x1A" },
        { "header cut", SIZE_MAX, 20, 0, "header is truncated" },
        { "palette cut", SIZE_MAX, 60, 0, "palette is truncated" },
        { "x reversed", 5, 9, 2, "reversed" },
        { "y reversed", 7, 5, 2, "reversed" },
        { "huge", 9, 0xFFFF, 2, "too large" },
        { "flag A beyond end", 13, 0x7FFFFFFF, 4, "flag A" },
        { "flag A offset wraps", 13, 0xFFFFFFFF, 4, "flag A" },
        { "pixel data beyond end", 25, 0x10000, 4, "pixel stream" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = base;
        if (c.offset == SIZE_MAX) {
            b.resize(c.value);
        } else if (c.value == 0x1B) {
            for (auto& v : b)
                v = v == 0x1A ? 0x1B : v;
        } else {
            for (int i = 0; i < c.width; ++i)
                b[c.offset + i] = uint8_t(c.value >> (8 * i));
        }
        DecodedImage img;
        PictureStatus st = decodeMag(b.data(), b.size(), img);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
    }
    // Flag B runs out: flag A says every byte changes, flag B is empty.
    MagBuilder noB = good;
    noB.flagA = { 0xFF };
    std::vector<uint8_t> b = noB.build();
    b.resize(b.size() - noB.pixels.size());
    DecodedImage img;
    PictureStatus st = decodeMag(b.data(), b.size(), img);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.message.find("flag"), std::string::npos);
}

// Every prefix and many single-byte changes of the fixtures decode or fail
// with a message; under the sanitizers this catches any read outside.
TEST(Mag, PrefixesAndFlippedBytesNeverCrash)
{
    for (char const* name : { "stripes16.mag", "ramp256.mag" }) {
        std::vector<uint8_t> b = readBytes(fixture(name));
        ASSERT_FALSE(b.empty());
        for (size_t cut = 0; cut <= b.size(); ++cut) {
            DecodedImage img;
            PictureStatus st = decodeMag(b.data(), cut, img);
            if (!st.ok) {
                EXPECT_FALSE(st.message.empty());
            }
        }
        uint32_t seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            std::vector<uint8_t> m = b;
            seed = seed * 1103515245 + 12345;
            m[(seed >> 8) % m.size()] ^= uint8_t(1 + (seed >> 24) % 255);
            DecodedImage img;
            PictureStatus st = decodeMag(m.data(), m.size(), img);
            if (!st.ok) {
                EXPECT_FALSE(st.message.empty());
            }
        }
    }
}
