// JPEG reader: the libjpeg test images against djpeg's decodes, pictures made here with libjpeg's compressor for the
// colour spaces, and damaged input that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>

#include "services/picture/jpeg.h"
#include "tests/support/picture_test_util.h"

using namespace qrv::picture;
using namespace qrv::picture::testing;

namespace {

// Compresses a width x height picture whose pixel (x, y) has every component
// equal to f(x, y, component).
template<typename F> std::vector<uint8_t> compress(int width, int height, int components, J_COLOR_SPACE space, F f)
{
    return compressJpeg(width, height, components, space, f, 95);
}

// djpeg's decode of a test image (tests/data/jpeg/reference, made with the
// libjpeg-turbo the runtime links).
Ppm djpegReference(std::string const& name)
{
    Ppm ppm;
    EXPECT_TRUE(readPpm(testdata("jpeg/reference/" + name + ".ppm"), ppm)) << name;
    return ppm;
}

} // namespace

TEST(Jpeg, FullColourMatchesSourceAndDjpeg)
{
    for (std::string name : { "testorig", "testimgint", "testimgari" }) {
        SCOPED_TRACE(name);
        std::string path = testdata("jpeg/" + name + ".jpg");
        std::vector<uint8_t> b = readBytes(path);
        ASSERT_FALSE(b.empty());
        int32_t w = 0, h = 0;
        ASSERT_TRUE(jpegSize(b.data(), b.size(), w, h).ok);
        DecodedImage img;
        PictureStatus st = decodeJpeg(b.data(), b.size(), JpegOutput::FullColour, img);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_FALSE(img.indexed);
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.paletteCount, 0);
        // Close to the picture the files were made from.
        Ppm source;
        ASSERT_TRUE(readPpm(testdata("jpeg/testorig.ppm"), source));
        ASSERT_EQ(source.width, w);
        long total = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t rgb[3];
                pixelRgb(img, x, y, rgb);
                for (int c = 0; c < 3; ++c)
                    total += std::abs(int(rgb[c]) - source.rgb[(size_t(y) * w + x) * 3 + c]);
            }
        EXPECT_LT(double(total) / (double(w) * h * 3), 4.0);
        EXPECT_EQ(maxDifference(img, djpegReference(name)), 0);
    }
}

// Palette output: one pass, Floyd-Steinberg, 220 colours asked: libjpeg
// builds a 6 x 6 x 6 colour cube of 216 entries.
TEST(Jpeg, PaletteOutputIsTheOnePassColourCube)
{
    std::string path = testdata("jpeg/testorig.jpg");
    std::vector<uint8_t> b = readBytes(path);
    DecodedImage img;
    PictureStatus st = decodeJpeg(b.data(), b.size(), JpegOutput::Palette, img);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_TRUE(img.indexed);
    EXPECT_EQ(img.paletteCount, 216);
    for (size_t i = 0; i < img.pixels.size(); ++i)
        ASSERT_LT(img.pixels[i], 216);
    // Entry 0 black, the last white.
    EXPECT_EQ(img.palette[0], 0);
    EXPECT_EQ(img.palette[215 * 3], 255);
    EXPECT_EQ(maxDifference(img, djpegReference("testorig-onepass220")), 0);
}

// The quantiser gives libjpeg's own one-pass answer: the same indices and
// colour map as libjpeg quantising the same file, for colour and gray files
// of odd sizes (rows alternate in direction).
TEST(Jpeg, PaletteIndicesAreLibjpegsOwn)
{
    struct Case {
        int width, height, components;
        J_COLOR_SPACE space;
    } const cases[]
        = { { 203, 77, 3, JCS_RGB }, { 64, 9, 3, JCS_RGB }, { 37, 21, 1, JCS_GRAYSCALE }, { 1, 5, 3, JCS_RGB } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> b = compress(c.width, c.height, c.components, c.space,
            [](int x, int y, int k) { return (x * 7 + y * 3 + k * 50) ^ (x * y); });
        DecodedImage ours;
        ASSERT_TRUE(decodeJpeg(b.data(), b.size(), JpegOutput::Palette, ours).ok);

        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, b.data(), static_cast<unsigned long>(b.size()));
        jpeg_read_header(&d, TRUE);
        d.quantize_colors = TRUE;
        d.two_pass_quantize = FALSE;
        d.dither_mode = JDITHER_FS;
        d.desired_number_of_colors = JPEG_PALETTE_COLOURS;
        jpeg_start_decompress(&d);
        ASSERT_EQ(ours.paletteCount, d.actual_number_of_colors);
        for (int i = 0; i < ours.paletteCount; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(ours.palette[i * 3 + k], d.colormap[c.components == 3 ? k : 0][i]) << i;
        std::vector<uint8_t> row(d.output_width);
        while (d.output_scanline < d.output_height) {
            int y = int(d.output_scanline);
            JSAMPROW rows[1] = { row.data() };
            jpeg_read_scanlines(&d, rows, 1);
            ASSERT_EQ(std::memcmp(row.data(), ours.row(y), row.size()), 0) << "row " << y;
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
    }
}

TEST(Jpeg, GrayscaleFiles)
{
    std::vector<uint8_t> b = compress(37, 21, 1, JCS_GRAYSCALE, [](int x, int y, int) { return x * 6 + y; });
    DecodedImage full;
    ASSERT_TRUE(decodeJpeg(b.data(), b.size(), JpegOutput::FullColour, full).ok);
    EXPECT_FALSE(full.indexed);
    for (size_t i = 0; i < full.pixels.size(); i += 3) {
        ASSERT_EQ(full.pixels[i], full.pixels[i + 1]);
        ASSERT_EQ(full.pixels[i], full.pixels[i + 2]);
    }
    DecodedImage pal;
    ASSERT_TRUE(decodeJpeg(b.data(), b.size(), JpegOutput::Palette, pal).ok);
    EXPECT_TRUE(pal.indexed);
    EXPECT_GT(pal.paletteCount, 1);
    EXPECT_LE(pal.paletteCount, JPEG_PALETTE_COLOURS);
    for (int i = 0; i < pal.paletteCount; ++i) {
        EXPECT_EQ(pal.palette[i * 3], pal.palette[i * 3 + 1]);
        EXPECT_EQ(pal.palette[i * 3], pal.palette[i * 3 + 2]);
    }
}

TEST(Jpeg, OddSizesAndCmyk)
{
    std::vector<uint8_t> b = compress(101, 50, 3, JCS_RGB, [](int x, int y, int k) { return (x + y * k) & 255; });
    int32_t w = 0, h = 0;
    ASSERT_TRUE(jpegSize(b.data(), b.size(), w, h).ok);
    EXPECT_EQ(w, 101); // the loader rounds up when it remakes a screen
    EXPECT_EQ(h, 50);
    DecodedImage img;
    ASSERT_TRUE(decodeJpeg(b.data(), b.size(), JpegOutput::FullColour, img).ok);
    EXPECT_EQ(img.width, 101);

    std::vector<uint8_t> cmyk = compress(16, 16, 4, JCS_CMYK, [](int x, int, int k) { return x * 10 + k; });
    PictureStatus st = decodeJpeg(cmyk.data(), cmyk.size(), JpegOutput::FullColour, img);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.message.find("CMYK"), std::string::npos) << st.message;
    st = decodeJpeg(cmyk.data(), cmyk.size(), JpegOutput::Palette, img);
    EXPECT_FALSE(st.ok);
}

TEST(Jpeg, BadInputFailsWithAMessage)
{
    std::vector<uint8_t> orig = readBytes(testdata("jpeg/testorig.jpg"));
    ASSERT_GT(orig.size(), 1000u);
    // A start-of-frame that declares 60000 x 60000 pixels.
    std::vector<uint8_t> huge = orig;
    for (size_t i = 0; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    }
    std::vector<uint8_t> text(100, 'x');
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        char const* message;
    } cases[] = {
        { "empty", {}, "JPEG" },
        { "not a JPEG", text, "JPEG" },
        { "only the start marker", { 0xFF, 0xD8 }, "JPEG" },
        { "too large", huge, "too large" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage img;
        PictureStatus st = decodeJpeg(c.bytes.data(), c.bytes.size(), JpegOutput::FullColour, img);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
        int32_t w, h;
        EXPECT_FALSE(jpegSize(c.bytes.data(), c.bytes.size(), w, h).ok);
    }
}

// Cut and damaged files decode (libjpeg pads a cut file) or fail with a
// message; they never end the process.
TEST(Jpeg, TruncatedAndFlippedFilesNeverCrash)
{
    std::vector<uint8_t> orig = readBytes(testdata("jpeg/testorig.jpg"));
    for (size_t cut = 0; cut < orig.size(); cut += 1 + cut / 4) {
        DecodedImage img;
        PictureStatus st = decodeJpeg(orig.data(), cut, JpegOutput::Palette, img);
        if (!st.ok) {
            EXPECT_FALSE(st.message.empty());
        }
    }
    uint32_t seed = 99;
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> m = orig;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245 + 12345;
            m[(seed >> 8) % 700] ^= uint8_t(1 + (seed >> 24) % 255); // headers and first scan data
        }
        DecodedImage img;
        PictureStatus st = decodeJpeg(m.data(), m.size(), i & 1 ? JpegOutput::Palette : JpegOutput::FullColour, img);
        if (!st.ok) {
            EXPECT_FALSE(st.message.empty());
        }
    }
}
