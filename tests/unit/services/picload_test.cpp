// picload's dispatcher on real screens: kinds by extension, remaking a
// screen at the picture's size, drawing at a position with clipping, the
// palettes it sets; and the BMP files bmpwrite produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <jpeglib.h>

#include "services/files/archive.h"
#include "services/files/archive_writer.h"
#include "services/picture/bmp.h"
#include "services/picture/draw.h"
#include "services/picture/picture.h"
#include "services/picture/readers.h"
#include "services/screen/screen.h"
#include "tests/support/picture_test_util.h"
#include "tests/support/script_runner.h"

using namespace qrv;
using namespace qrv::picture;
using namespace qrv::picture::testing;

namespace {

// Runs each test in a fresh directory without dots in its path (the
// extension rule looks at the first dot of the whole name).
class Picload : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDir = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path()
            / ("qrvpicload" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_oldDir);
        std::filesystem::remove_all(m_dir);
        for (int id = 0; id < SCREEN_COUNT; ++id)
            destroyScreen(id);
    }

    static void write(char const* name, std::vector<uint8_t> const& bytes)
    {
        std::FILE* f = std::fopen(name, "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
};

uint8_t* pixelAt(ScreenRecord* r, int x, int y)
{
    return screenRow(r, y) + x * (r->paletteMode ? 1 : 3);
}

// A BMP of a w x h palette screen whose pixel (x, y) is index (x + 2y) % n,
// with colours-used n; palette entry i = (i, 255 - i, 3i).
std::vector<uint8_t> palettePicture(int w, int h, int n)
{
    EXPECT_EQ(createScreen(7, SCREEN_BUFFER, -1, -1, w, h, w, h, 1), 0);
    ScreenRecord* s = screenRecord(7);
    uint8_t rgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3] = uint8_t(i);
        rgb[i * 3 + 1] = uint8_t(255 - i);
        rgb[i * 3 + 2] = uint8_t(3 * i);
    }
    setScreenPalette(s, 256, rgb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *pixelAt(s, x, y) = uint8_t((x + 2 * y) % n);
    std::vector<uint8_t> b = encodeScreenBmp(*s);
    b[14 + 32] = uint8_t(n); // colours used
    b[14 + 33] = uint8_t(n >> 8);
    destroyScreen(7);
    return b;
}

// A full-colour picture: pixel (x, y) = (red x, green y, blue 7).
std::vector<uint8_t> colourPicture(int w, int h)
{
    EXPECT_EQ(createScreen(7, SCREEN_BUFFER, -1, -1, w, h, w, h, 0), 0);
    ScreenRecord* s = screenRecord(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pixelAt(s, x, y);
            p[0] = 7;
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
        }
    std::vector<uint8_t> b = encodeScreenBmp(*s);
    destroyScreen(7);
    return b;
}

std::vector<uint8_t> jpegPicture(int width, int height)
{
    return compressJpeg(width, height, 3, JCS_RGB, [](int, int, int) { return 40; }); // flat dark gray
}

// A JPEG with colour everywhere: (x, y) = (3x + y, 2y, x ^ y), or its gray.
std::vector<uint8_t> patternJpeg(int width, int height, bool gray)
{
    return compressJpeg(width, height, gray ? 1 : 3, gray ? JCS_GRAYSCALE : JCS_RGB, [](int x, int y, int k) {
        uint8_t const rgb[3] = { uint8_t(3 * x + y), uint8_t(2 * y), uint8_t(x ^ y) };
        return rgb[k];
    });
}

} // namespace

// Pictures decoded straight into the screen give the same screen, pixels and
// colour table, as the decode path through an image (the readers without
// decodeInto): JPEG into a remade screen of both kinds, colour and gray;
// 8-bit BMP onto a palette screen, also with repeated colours the nearest
// match folds and drawn at a position; 24-bit and top-down BMP; and files
// the straight path does not take.
TEST_F(Picload, StraightDecodingMatchesTheDecodePath)
{
    write("colour.jpg", patternJpeg(203, 77, false));
    write("gray.jpg", patternJpeg(64, 40, true));
    write("pal.bmp", palettePicture(41, 30, 256));
    write("sixteen.bmp", palettePicture(33, 9, 16));
    write("rgb.bmp", colourPicture(37, 21));
    // Top-down: the height negated and the rows reversed.
    std::vector<uint8_t> topDown = colourPicture(8, 5);
    {
        int32_t h = -5;
        std::memcpy(&topDown[22], &h, 4);
        size_t stride = 24, bits = 54;
        for (size_t r = 0; r < 2; ++r)
            std::swap_ranges(topDown.begin() + long(bits + r * stride), topDown.begin() + long(bits + (r + 1) * stride),
                topDown.begin() + long(bits + (4 - r) * stride));
    }
    write("topdown.bmp", topDown);
    // Repeated colours: entries 0-127 again as 128-255.
    std::vector<uint8_t> repeated = palettePicture(100, 60, 256);
    for (int i = 128; i < 256; ++i)
        std::memcpy(&repeated[54 + size_t(i) * 4], &repeated[54 + size_t(i - 128) * 4], 4);
    write("repeated.bmp", repeated);
    struct Case {
        char const* name;
        int palette; // the screen's kind
        int screenType; // 0: drawn onto the screen at (x, y)
        int x, y;
    } const cases[] = {
        { "colour.jpg", 0, SCREEN_BUFFER, 0, 0 }, { "colour.jpg", 1, SCREEN_BUFFER, 0, 0 },
        { "gray.jpg", 0, SCREEN_BUFFER, 0, 0 }, { "gray.jpg", 1, SCREEN_BUFFER, 0, 0 },
        { "colour.jpg", 0, 0, 5, 3 }, // an existing screen: through the image
        { "pal.bmp", 1, 0, 7, 2 }, { "sixteen.bmp", 1, SCREEN_BUFFER, 0, 0 }, { "repeated.bmp", 1, 0, 3, 4 },
        { "rgb.bmp", 0, 0, 11, 6 }, { "rgb.bmp", 0, 0, 250, 6 }, // cut at the edge: through the image
        { "topdown.bmp", 0, SCREEN_BUFFER, 0, 0 },
        { "pal.bmp", 0, 0, 1, 1 }, // 8-bit onto full colour: through the image
        { "rgb.bmp", 1, 0, 1, 1 }, // 24-bit onto a palette screen: through the image
    };
    auto load = [&](Case const& c, bool straight, std::vector<uint8_t>& pixels, std::vector<uint8_t>& table) {
        if (!straight) {
            for (PictureKind k : { PictureKind::Bmp, PictureKind::Jpeg }) {
                PictureReader r = readerOf(k);
                r.decodeInto = nullptr;
                setPictureReader(k, r);
            }
        }
        ASSERT_EQ(createScreen(2, SCREEN_BUFFER, -1, -1, 256, 100, 256, 100, c.palette), 0);
        ASSERT_EQ(loadPicture(screenRecord(2), c.name, c.x, c.y, 2, c.screenType), LOAD_OK) << lastPictureMessage();
        ScreenRecord* s = screenRecord(2);
        pixels.assign(s->pixels, s->pixels + size_t(screenStride(s)) * size_t(s->height));
        table.assign(s->colorTable, s->colorTable + (s->paletteMode ? 1024 : 0));
        installPictureReaders();
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " palette " + std::to_string(c.palette) + " at " + std::to_string(c.x));
        std::vector<uint8_t> straightPixels, straightTable, pathPixels, pathTable;
        load(c, true, straightPixels, straightTable);
        load(c, false, pathPixels, pathTable);
        EXPECT_EQ(straightPixels, pathPixels);
        EXPECT_EQ(straightTable, pathTable);
    }
}

TEST(PictureKind, ByFirstDotAndLowerCase)
{
    struct Case {
        char const* name;
        PictureKind kind;
    } cases[] = {
        { "pic.bmp", PictureKind::Bmp },
        { "PIC.BMP", PictureKind::Bmp },
        { "x.Mag", PictureKind::Mag },
        { "photo.jpg", PictureKind::Jpeg },
        { ".bmp", PictureKind::Bmp },
        { "photo.jpeg", PictureKind::None },
        { "pic.bm", PictureKind::None },
        { "nodot", PictureKind::None },
        { "pic.", PictureKind::None },
        { "old.dir\\pic.bmp", PictureKind::None },
        { "pic.bmp.bak", PictureKind::None },
        { "", PictureKind::None },
    };
    for (auto const& c : cases)
        EXPECT_EQ(pictureKind(c.name), c.kind) << c.name;
    EXPECT_EQ(pictureKind(nullptr), PictureKind::None);
}

TEST_F(Picload, ModeZeroRemakesTheScreenAtThePictureSize)
{
    write("pic.bmp", colourPicture(320, 200));
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, -1, -1, 640, 480, 640, 480, 0), 0);
    ScreenRecord* s = screenRecord(0);
    s->posX = 33;
    ASSERT_EQ(loadPicture(s, "PIC.BMP", 0, 0, 0, SCREEN_MAIN), LOAD_OK);
    s = screenRecord(0);
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->height, 200);
    EXPECT_EQ(s->viewWidth, 320);
    EXPECT_EQ(s->viewHeight, 200);
    EXPECT_EQ(s->posX, 0); // created anew
    EXPECT_EQ(pixelAt(s, 10, 20)[2], 10);
    EXPECT_EQ(pixelAt(s, 10, 20)[1], 20);

    ASSERT_EQ(loadPicture(s, "pic.bmp", 400, 300, 0, SCREEN_MAIN), LOAD_OK);
    s = screenRecord(0);
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->viewWidth, 400);
    EXPECT_EQ(s->viewHeight, 300);

    // A failing size query leaves the screen as it was.
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, -1, -1, 64, 48, 64, 48, 0), 0);
    ScreenRecord* before = screenRecord(0);
    EXPECT_EQ(loadPicture(before, "missing.bmp", 0, 0, 0, SCREEN_MAIN), LOAD_FAILED);
    write("junk.bmp", { 'B', 'X', 0, 0 });
    EXPECT_EQ(loadPicture(before, "junk.bmp", 0, 0, 0, SCREEN_MAIN), LOAD_FAILED);
    EXPECT_EQ(screenRecord(0), before);
    EXPECT_EQ(before->width, 64);
    EXPECT_EQ(loadPicture(before, "pic.txt", 0, 0, 0, SCREEN_MAIN), LOAD_NO_KIND);
    EXPECT_EQ(loadPicture(before, "nodot", 0, 0, 0, SCREEN_MAIN), LOAD_NO_KIND);
}

TEST_F(Picload, OtherModesDrawAtAPositionAndClip)
{
    write("pic.bmp", colourPicture(120, 80));
    struct Case {
        int x, y;
    } cases[] = { { 0, 0 }, { 100, 50 }, { 250, 150 }, { -30, -20 }, { 400, 10 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        ASSERT_EQ(createScreen(2, SCREEN_BUFFER, -1, -1, 300, 200, 300, 200, 0), 0);
        ScreenRecord* s = screenRecord(2);
        ASSERT_EQ(loadPicture(s, "pic.bmp", c.x, c.y, 0, 0), LOAD_OK);
        EXPECT_EQ(screenRecord(2), s);
        EXPECT_EQ(s->width, 300);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                int px = x - c.x, py = y - c.y;
                uint8_t const* p = pixelAt(s, x, y);
                if (px >= 0 && px < 120 && py >= 0 && py < 80) {
                    ASSERT_EQ(p[2], px);
                    ASSERT_EQ(p[1], py);
                    ASSERT_EQ(p[0], 7);
                } else {
                    ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255) << x << "," << y; // the clear's white
                }
            }
    }
}

TEST_F(Picload, PalettesOfBmpFiles)
{
    // 8 bits, 256 colours on a palette screen: indices kept, palette set.
    write("full.bmp", palettePicture(40, 30, 256));
    ASSERT_EQ(createScreen(3, SCREEN_BUFFER, -1, -1, 64, 64, 64, 64, 1), 0);
    ScreenRecord* s = screenRecord(3);
    ASSERT_EQ(loadPicture(s, "full.bmp", 0, 0, 0, 0), LOAD_OK);
    EXPECT_EQ(s->paletteCount, 256);
    EXPECT_EQ(*pixelAt(s, 5, 7), 19);
    EXPECT_EQ(s->colorTable[19 * 4 + 2], 19); // red of entry 19
    EXPECT_EQ(s->colorTable[19 * 4 + 1], 255 - 19);
    EXPECT_EQ(workPalette()[19 * 3 + 1], 255 - 19);

    // Colours used 16: exactly 16 entries set, the rest unchanged.
    write("sixteen.bmp", palettePicture(40, 30, 16));
    ASSERT_EQ(createScreen(3, SCREEN_BUFFER, -1, -1, 64, 64, 64, 64, 1), 0);
    s = screenRecord(3);
    uint8_t entry100[4];
    std::memcpy(entry100, s->colorTable + 100 * 4, 4);
    ASSERT_EQ(loadPicture(s, "sixteen.bmp", 0, 0, 0, 0), LOAD_OK);
    EXPECT_EQ(s->paletteCount, 16);
    EXPECT_EQ(std::memcmp(entry100, s->colorTable + 100 * 4, 4), 0);
    EXPECT_EQ(*pixelAt(s, 5, 0), 5);

    // 24 bits set no palette; on a palette screen pixels take the nearest
    // colour of the table the screen has.
    write("rgb.bmp", colourPicture(16, 16));
    ASSERT_EQ(createScreen(3, SCREEN_BUFFER, -1, -1, 64, 64, 64, 64, 1), 0);
    s = screenRecord(3);
    uint8_t table[1024];
    std::memcpy(table, s->colorTable, 1024);
    int countBefore = s->paletteCount;
    ASSERT_EQ(loadPicture(s, "rgb.bmp", 0, 0, 0, 0), LOAD_OK);
    EXPECT_EQ(s->paletteCount, countBefore);
    EXPECT_EQ(std::memcmp(table, s->colorTable, 1024), 0);
    EXPECT_EQ(*pixelAt(s, 0, 0), 0); // (0, 0, 7) is nearest to black
}

TEST_F(Picload, ModeZeroOnAPaletteScreenSharesThePaletteWithScreenZero)
{
    write("pal.bmp", palettePicture(50, 20, 256));
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, -1, -1, 64, 64, 64, 64, 1), 0);
    ASSERT_EQ(createScreen(2, SCREEN_SIZEABLE, -1, -1, 64, 64, 64, 64, 1), 0);
    ASSERT_EQ(loadPicture(screenRecord(2), "pal.bmp", 0, 0, 2, SCREEN_SIZEABLE), LOAD_OK);
    ScreenRecord* s2 = screenRecord(2);
    EXPECT_EQ(s2->width, 50);
    EXPECT_EQ(s2->paletteMode, 1u);
    EXPECT_EQ(std::memcmp(screenRecord(0)->colorTable, s2->colorTable, 1024), 0);
}

TEST_F(Picload, JpegSizesAndClipping)
{
    // 101 x 50 in mode 0: the buffer is 104 wide, the 3 extra columns keep
    // the clear colour.
    write("odd.jpg", jpegPicture(101, 50));
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, -1, -1, 64, 64, 64, 64, 0), 0);
    ASSERT_EQ(loadPicture(screenRecord(0), "odd.jpg", 0, 0, 0, SCREEN_MAIN), LOAD_OK);
    ScreenRecord* s = screenRecord(0);
    EXPECT_EQ(s->width, 104);
    EXPECT_EQ(s->height, 50);
    EXPECT_LT(pixelAt(s, 100, 10)[0], 60);
    for (int x = 101; x < 104; ++x)
        EXPECT_EQ(pixelAt(s, x, 10)[0], 255);

    // 640 x 480 into 320 x 240 at (100, 100): 220 pixels of 140 rows.
    write("big.jpg", jpegPicture(640, 480));
    ASSERT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 320, 240, 320, 240, 0), 0);
    s = screenRecord(1);
    ASSERT_EQ(loadPicture(s, "big.jpg", 100, 100, 0, 0), LOAD_OK);
    int written = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            written += pixelAt(s, x, y)[0] != 255;
    EXPECT_EQ(written, 220 * 140);
    // Below the screen: nothing written, success.
    EXPECT_EQ(loadPicture(s, "big.jpg", 0, 240, 0, 0), LOAD_OK);

    // On a palette screen: the quantiser's colour map becomes the palette.
    ASSERT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 64, 64, 64, 64, 1), 0);
    s = screenRecord(1);
    ASSERT_EQ(loadPicture(s, "big.jpg", 0, 0, 0, 0), LOAD_OK);
    EXPECT_EQ(s->paletteCount, 216);
}

TEST_F(Picload, MagOnAFullColourScreenIsCutAndSetsThePalette)
{
    std::vector<uint8_t> mag = readBytes(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/stripes16.mag"); // 32 x 24
    write("s.mag", mag);
    ASSERT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 40, 30, 40, 30, 0), 0);
    ScreenRecord* s = screenRecord(1);
    ASSERT_EQ(loadPicture(s, "S.MAG", 20, 10, 0, 0), LOAD_OK);
    EXPECT_EQ(s->paletteCount, 16);
    Ppm ref;
    ASSERT_TRUE(readPpm(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/stripes16.ppm", ref));
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 40; ++x) {
            uint8_t const* p = pixelAt(s, x, y);
            uint8_t const* r = &ref.rgb[(size_t(y - 10) * 32 + (x - 20)) * 3];
            ASSERT_EQ(p[2], r[0]);
            ASSERT_EQ(p[1], r[1]);
            ASSERT_EQ(p[0], r[2]);
        }
    // A damaged MAG fails.
    mag.resize(mag.size() - 10);
    write("cut.mag", mag);
    EXPECT_EQ(loadPicture(s, "cut.mag", 0, 0, 0, 0), LOAD_FAILED);
    EXPECT_FALSE(lastPictureMessage().empty());
}

// Files bmpwrite makes: offsets and sizes as documented, rows padded to 4
// bytes, and they read back into the same pixels.
TEST_F(Picload, BmpwriteFilesAreValidBmps)
{
    struct Case {
        int width, height, paletteMode;
        uint32_t offset, fileSize;
    } cases[] = {
        { 640, 480, 0, 54, 14 + 40 + 921600 },
        { 640, 480, 1, 1078, 1078 + 640 * 480 },
        { 30, 5, 1, 1078, 1078 + 32 * 5 },
        { 7, 3, 0, 54, 54 + 24 * 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.width * 10 + c.paletteMode);
        ASSERT_EQ(createScreen(4, SCREEN_BUFFER, -1, -1, c.width, c.height, c.width, c.height, c.paletteMode), 0);
        ScreenRecord* s = screenRecord(4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                pixelAt(s, x, y)[0] = uint8_t(x * 3 + y);
        std::vector<uint8_t> b = encodeScreenBmp(*s);
        ASSERT_EQ(b.size(), c.fileSize);
        auto u32 = [&](size_t o) { return uint32_t(b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)); };
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(u32(2), c.fileSize);
        EXPECT_EQ(u32(10), c.offset);
        EXPECT_EQ(u32(14), 40u);
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.row(2)[c.paletteMode ? 5 : 15], uint8_t(5 * 3 + 2));
    }
}

// The fast nearest-colour search of a full-colour picture drawn onto a
// palette screen gives exactly the plain search's answers, ties included.
TEST(PictureDraw, NearestColourMatchesThePlainSearch)
{
    uint32_t seed = 7;
    auto next = [&]() {
        seed = seed * 1103515245 + 12345;
        return uint8_t(seed >> 16);
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> table(1024, 0);
        for (int i = 0; i < 256; ++i) {
            // Round 1 repeats colours to exercise ties; round 2 is a coarse cube.
            int src = round == 1 ? i % 40 : i;
            table[size_t(i) * 4] = round == 2 ? uint8_t((i & 7) * 36) : uint8_t(src * 37 + round);
            table[size_t(i) * 4 + 1] = round == 2 ? uint8_t(((i >> 3) & 7) * 36) : uint8_t(src * 91);
            table[size_t(i) * 4 + 2] = round == 2 ? uint8_t((i >> 6) * 85) : uint8_t(src * 13 + 5);
        }
        DecodedImage img;
        ASSERT_TRUE(allocateImage(img, 200, 100, false).ok);
        for (auto& v : img.pixels)
            v = next();
        std::vector<uint8_t> pixels(200 * 100);
        ScreenRecord screen;
        std::memset(&screen, 0, sizeof screen);
        screen.width = 200;
        screen.height = 100;
        screen.paletteMode = 1;
        screen.pixels = pixels.data();
        screen.colorTable = table.data();
        drawImage(screen, img, 0, 0, IndexRule::Nearest);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                uint8_t const* p = img.row(y) + x * 3;
                ASSERT_EQ(pixels[size_t(99 - y) * 200 + x], nearestIndex(table.data(), p[2], p[1], p[0]))
                    << round << ": " << x << "," << y;
            }
    }
}

// picload and bmpwrite as scripts run by qrvrun on the headless backend.
namespace {

std::string asText(std::vector<uint8_t> const& b)
{
    return std::string(b.begin(), b.end());
}

struct ScriptCase {
    char const* name;
    char const* source;
    char const* out;
};

void PrintTo(ScriptCase const& c, std::ostream* os)
{
    *os << c.name;
}

class PicloadScript : public ::testing::TestWithParam<ScriptCase> { };

std::map<std::string, std::string> pictureFiles()
{
    std::map<std::string, std::string> files;
    files["pic.bmp"] = asText(colourPicture(20, 10));
    files["pal.bmp"] = asText(palettePicture(12, 6, 16));
    files["broken.bmp"] = "BM\x10\x00\x00\x00";
    files["odd.jpg"] = asText(jpegPicture(101, 50));
    files["s.mag"] = asText(readBytes(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/stripes16.mag"));
    return files;
}

} // namespace

TEST_P(PicloadScript, Runs)
{
    ScriptCase const& c = GetParam();
    qrv::test::RunOptions options;
    options.files = pictureFiles();
    qrv::test::RunResult r = qrv::test::runScript(c.source, options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, c.out) << r.stderrText;
}

ScriptCase const kScriptCases[] = {
    { "ModeOneDrawsAtThePosition",
        "screen 0, 64, 48, 0 : picload \"PIC.BMP\", 1, 30, 20\n"
        "getdot 35, 22 : out += \"\" + selr + \",\" + selg + \",\" + selb\n"
        "getdot 29, 20 : out += \";\" + selr + \",\" + selg + \",\" + selb",
        "5,2,7;255,255,255" },
    { "ModeZeroRemakesTheScreen",
        "screen 0, 64, 48, 0 : picload \"pic.bmp\"\ngetdot 19, 9 : out += \"\" + selr + \",\" + selg\n"
        "getdot 20, 9 : out += \";\" + selr",
        "19,9;255" },
    { "BadNamesAndFilesAreError13",
        "screen 0, 64, 48, 0\n"
        "errskip 1 : picload \"nodot\" : out += \"\" + lasterr\n"
        "errskip 1 : picload \"pic.jpeg\" : out += \",\" + lasterr\n"
        "errskip 1 : picload \"missing.bmp\", 1 : out += \",\" + lasterr\n"
        "errskip 1 : picload \"broken.bmp\", 1 : out += \",\" + lasterr\n"
        "errskip 1 : picload \"broken.bmp\" : out += \",\" + lasterr",
        "13,13,13,13,13" },
    { "PaletteBmpKeepsItsIndices",
        "buffer 2, 16, 16, 1 : picload \"pal.bmp\", 1\npalread 3 : out += \"\" + selr + \",\" + selg + \",\" + selb",
        "3,252,9" },
    { "HugeViewSizeIsHeldToTheWindowRange",
        "screen 0, 64, 48, 0 : picload \"pic.bmp\", 0, 0, 2147483647\ngetdot 19, 9 : out += \"\" + selr + \",\" + selg",
        "19,9" },
    { "BmpwriteToAMissingFolderIsError12", "errskip 1 : bmpwrite \"nofolder/x.bmp\" : out += \"\" + lasterr", "12" },
};

INSTANTIATE_TEST_SUITE_P(Scripts, PicloadScript, ::testing::ValuesIn(kScriptCases),
    [](auto const& info) { return std::string(info.param.name); });

// What bmpwrite leaves on the disk after picload: a valid BMP of the screen.
TEST(PicloadScriptFiles, BmpwriteAfterPicload)
{
    struct Case {
        char const* source;
        int width, height;
        uint32_t offset;
    } cases[] = {
        { "screen 0, 64, 48, 0 : picload \"pic.bmp\" : bmpwrite \"copy.bmp\"", 20, 10, 54 },
        { "screen 0, 64, 48, 0 : picload \"odd.jpg\" : bmpwrite \"copy.bmp\"", 104, 50, 54 },
        { "screen 0, 64, 48, 1 : picload \"s.mag\" : bmpwrite \"copy.bmp\"", 32, 24, 1078 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        qrv::test::RunOptions options;
        options.files = pictureFiles();
        qrv::test::RunResult r = qrv::test::runScript(c.source, options);
        ASSERT_EQ(r.compileErrors, "");
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        std::vector<uint8_t> b = readBytes((r.dir / "copy.bmp").string());
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(uint32_t(b[10] | (b[11] << 8)), c.offset);
        DecodedImage img;
        PictureStatus st = decodeBmp(b.data(), b.size(), img);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        if (c.width == 20) {
            uint8_t rgb[3];
            pixelRgb(img, 13, 4, rgb);
            EXPECT_EQ(rgb[0], 13);
            EXPECT_EQ(rgb[1], 4);
            EXPECT_EQ(rgb[2], 7);
        }
        if (c.width == 32) {
            Ppm ref;
            ASSERT_TRUE(readPpm(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/stripes16.ppm", ref));
            EXPECT_EQ(maxDifference(img, ref), 0);
        }
    }
}

// Pictures come through the file layer: a member of the packed-data archive
// loads like a disk file, and the member's own bytes are all the reader sees.
TEST_F(Picload, ArchiveMembersLoadLikeFiles)
{
    std::vector<ArchiveMember> members = { { "arc.bmp", colourPicture(16, 8) },
        { "arc.mag", readBytes(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/mag/ramp256.mag") } };
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(buildArchive(members, archive, error)) << error;
    write("data.dpm", archive);
    ASSERT_EQ(openArchive("data.dpm", 0), 0);
    ASSERT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 40, 30, 40, 30, 0), 0);
    ScreenRecord* s = screenRecord(1);
    EXPECT_EQ(loadPicture(s, "ARC.BMP", 2, 3, 0, 0), LOAD_OK) << lastPictureMessage();
    EXPECT_EQ(pixelAt(s, 2 + 9, 3 + 5)[2], 9);
    EXPECT_EQ(pixelAt(s, 2 + 9, 3 + 5)[1], 5);
    EXPECT_EQ(loadPicture(s, "arc.mag", 0, 0, 1, SCREEN_BUFFER), LOAD_OK) << lastPictureMessage();
    EXPECT_EQ(screenRecord(1)->width, 24);
    closeArchive();
}
