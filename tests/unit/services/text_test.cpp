// Text on screens: the FreeType font service, face-name mapping, mes line
// printing, the draw-line rule and per-character printing.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "interp/dispatch.h"
#include "interp/program.h"
#ifdef QRV_TEST_FREETYPE
#include "backends/freetype/freetype_text.h"
#endif
#include "platform/platform.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"
#include "services/screen/text.h"
#include "tests/support/script_runner.h"

namespace {

using namespace qrv;
using qrv::platform::FontDesc;
using qrv::platform::FontHandle;
using qrv::platform::TextMask;

// CP932 texts.
constexpr char HIRAGANA_A_KANJI[] = "\x82\xA0\x8A\xBF"; // あ漢
// Each escape pair is one character, and the space is a single byte. Trail bytes such as 0x53 and
// 0x56 are also the ASCII letters S and V, so case folding that did not pair the bytes would alter
// the name.
constexpr char MS_GOTHIC[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E"; // ＭＳ ゴシック
constexpr char MS_PGOTHIC[] = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E"; // ＭＳ Ｐゴシック
constexpr char MS_MINCHO[] = "\x82\x6C\x82\x72 \x96\xBE\x92\xA9"; // ＭＳ 明朝

#if defined(QRV_TEST_FREETYPE) || defined(_WIN32)
// Builds a request the way a script's font command would, with a negative height for the em size
// and a positive one for the cell. The name copy stops one byte short of the field.
FontDesc desc(char const* face, int32_t height, int32_t weight = 400, bool italic = false)
{
    FontDesc s;
    std::strncpy(s.faceName, face, sizeof s.faceName - 1);
    s.height = height;
    s.weight = weight;
    s.italic = italic;
    // One byte of 0x80 or above is enough to ask for the Japanese character set, 128; a plain
    // ASCII name keeps the default.
    for (char const* p = face; *p; ++p)
        s.charSet = static_cast<unsigned char>(*p) >= 0x80 ? 128 : s.charSet;
    return s;
}

// Counts inked pixels in the columns x0 up to but not including x1. An x1 past the mask is cut to
// its width, so callers can pass round cell positions.
int countOn(TextMask const& m, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < m.height; ++y) {
        for (int x = x0; x < x1 && x < m.width; ++x)
            n += m.bits[size_t(y) * m.width + x] != 0;
    }
    return n;
}

#endif

#ifdef QRV_TEST_FREETYPE
class FreetypeText : public ::testing::Test {
protected:
    // A service of its own for each test, so font handles do not carry over.
    void SetUp() override { service = platform::freetype::createTextService(); }
    std::unique_ptr<platform::TextService> service;
};

// ---- the FreeType service --------------------------------------------------------

TEST_F(FreetypeText, FixedSysDrawsLatinAndJapaneseInFixedCells)
{
    struct Case {
        char const* text;
        // Single-byte characters advance 8 and double-byte ones 16, so A with one kana gives 24.
        int32_t advance;
    } const cases[] = {
        { "A", 8 },
        { "Ab", 16 },
        { HIRAGANA_A_KANJI, 32 },
        { "A\x82\xA0", 24 },
    };
    FontHandle f = service->createFont(desc("FixedSys", -14));
    ASSERT_NE(f, 0u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t cx = 0, cy = 0;
        service->measure(f, c.text, std::strlen(c.text), cx, cy);
        EXPECT_EQ(cx, c.advance);
        EXPECT_EQ(cy, 16);
        TextMask m;
        // The last numbers are the columns to skip and the widest mask wanted. 0 and 1000 ask for
        // the whole text, so the mask must be as wide as the measured advance.
        ASSERT_TRUE(service->render(f, c.text, std::strlen(c.text), 0, 1000, m));
        EXPECT_EQ(m.width, c.advance);
        EXPECT_EQ(m.height, 16);
        // Every character cell has ink.
        for (int x = 0; x < c.advance; x += 8)
            EXPECT_GT(countOn(m, x, x + 8), 0) << "cell at " << x;
    }
}

// Callers treat a mask as paint or leave, with no grey between, so anti-aliased coverage values
// would be an error. Outline and pixel faces are both tried, at em and cell heights.
TEST_F(FreetypeText, MasksHoldOnlyZeroAndOne)
{
    char const* faces[] = { "FixedSys", MS_GOTHIC, MS_MINCHO, "Arial", "Courier New" };
    for (char const* face : faces) {
        for (int32_t h : { -9, -13, -24, 30 }) {
            for (int32_t weight : { 400, 700 }) {
                // The weight also switches the slant, so each face and height is tried once plain
                // and once bold italic.
                FontHandle f = service->createFont(desc(face, h, weight, weight == 700));
                ASSERT_NE(f, 0u);
                std::string text = std::string("Quarve ") + HIRAGANA_A_KANJI;
                TextMask m;
                ASSERT_TRUE(service->render(f, text.data(), text.size(), 0, 4000, m));
                std::set<uint8_t> values(m.bits.begin(), m.bits.end());
                // Without this an empty mask would pass the loop below.
                EXPECT_TRUE(values.count(1));
                for (uint8_t v : values)
                    EXPECT_LE(v, 1) << face << " " << h;
                service->deleteFont(f);
            }
        }
    }
}

// Names are matched without regard to case, and the Japanese and the Latin spelling of a face lead
// to the same family. A name with no mapping, such as Arial, passes through as it is, and an empty
// one becomes sans-serif.
TEST_F(FreetypeText, FaceNamesMapToFamilies)
{
    struct Case {
        char const* name;
        uint8_t charSet;
        char const* family;
        bool bitmapStyle;
        bool japanese;
    } const cases[] = {
        { "FixedSys", 1, "Unifont", true, true },
        { "fixedsys", 1, "Unifont", true, true },
        { "Terminal", 1, "Unifont", true, true },
        { MS_GOTHIC, 128, "IPAGothic", false, true },
        { MS_PGOTHIC, 128, "IPAPGothic", false, true },
        { MS_MINCHO, 128, "IPAMincho", false, true },
        { "MS Gothic", 1, "IPAGothic", false, true },
        { "MS PMincho", 1, "IPAPMincho", false, true },
        { "MS UI Gothic", 1, "IPAPGothic", false, true },
        { "Arial", 1, "Arial", false, false },
        { "", 1, "sans-serif", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string storage;
        auto choice = platform::freetype::chooseFace(c.name, c.charSet, storage);
        ASSERT_NE(choice.family, nullptr);
        EXPECT_STREQ(choice.family, c.family);
        EXPECT_EQ(choice.bitmapStyle, c.bitmapStyle);
        EXPECT_EQ(choice.japanese, c.japanese);
    }
}

TEST_F(FreetypeText, MetricsFollowTheRequestedHeight)
{
    // Negative heights are the em size, positive ones the cell height.
    FontHandle em = service->createFont(desc("DejaVu Sans", -20));
    FontHandle cell = service->createFont(desc("DejaVu Sans", 20));
    ASSERT_NE(em, 0u);
    ASSERT_NE(cell, 0u);
    auto mEm = service->metrics(em);
    auto mCell = service->metrics(cell);
    // Ascent and descent together take more room than the em of this face, so the line is taller
    // than the 20 asked for.
    EXPECT_GT(mEm.height, 20);
    // Scaling to a cell height ends in whole pixels, hence the tolerance of one.
    EXPECT_NEAR(mCell.height, 20, 1);
    EXPECT_EQ(mEm.height, mEm.ascent + mEm.descent);
    EXPECT_GT(mEm.ascent, mEm.descent);
    // FixedSys is one size, like the bitmap face it stands for.
    auto fixed = service->metrics(service->createFont(desc("FixedSys", -40)));
    // The 40 asked for is ignored: the cell stays 16 high, with 14 above the baseline and 2 below.
    EXPECT_EQ(fixed.height, 16);
    EXPECT_EQ(fixed.ascent, 14);
}

// DejaVu Sans has neither kana nor kanji, so both glyphs have to come from another font.
TEST_F(FreetypeText, JapaneseFallsBackWhenTheFaceLacksIt)
{
    FontHandle f = service->createFont(desc("DejaVu Sans", -16));
    ASSERT_NE(f, 0u);
    TextMask m;
    ASSERT_TRUE(service->render(f, HIRAGANA_A_KANJI, 4, 0, 1000, m));
    // Both characters are full width, so the middle of the mask separates them and each half can
    // be checked alone.
    int32_t half = m.width / 2;
    EXPECT_GT(countOn(m, 0, half), 10);
    EXPECT_GT(countOn(m, half, m.width), 10);
}

// The IPA faces have no bold style: fontconfig answers a bold request with
// the regular file and leaves the emboldening to us.
TEST_F(FreetypeText, BoldWithoutABoldStyleIsDrawnBolder)
{
    for (char const* face : { MS_MINCHO, MS_GOTHIC }) {
        SCOPED_TRACE(face);
        // Inked pixels of the regular weight first, then of the bold one.
        int32_t ink[2] = {};
        for (int bold = 0; bold < 2; ++bold) {
            FontHandle f = service->createFont(desc(face, -16, bold ? 700 : 400));
            ASSERT_NE(f, 0u);
            TextMask m;
            ASSERT_TRUE(service->render(f, HIRAGANA_A_KANJI, 4, 0, 1000, m));
            ink[bold] = countOn(m, 0, m.width);
            service->deleteFont(f);
        }
        // Bold must add over a tenth: with 100 regular pixels, 110 would still fail and 111 pass.
        EXPECT_GT(ink[1], ink[0] + ink[0] / 10);
    }
}

TEST_F(FreetypeText, RenderClipsToTheWindowAsked)
{
    FontHandle f = service->createFont(desc("FixedSys", -14));
    TextMask whole, part;
    ASSERT_TRUE(service->render(f, "ABCD", 4, 0, 1000, whole));
    // Skips the A and takes 12 columns, so the window holds all of B and the left half of C.
    ASSERT_TRUE(service->render(f, "ABCD", 4, 8, 12, part));
    ASSERT_EQ(whole.width, 32);
    ASSERT_EQ(part.width, 12);
    for (int y = 0; y < 16; ++y) {
        // Column x of the part is column x + 8 of the whole text, and each mask is stepped by its
        // own width.
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(part.bits[y * 12 + x], whole.bits[y * 32 + x + 8]) << x << "," << y;
    }
    TextMask none;
    // The skip equals the text width of 32, so nothing is left to draw and the result is false. A
    // window of no width ends the same way.
    EXPECT_FALSE(service->render(f, "ABCD", 4, 32, 100, none));
    EXPECT_FALSE(service->render(f, "ABCD", 4, 0, 0, none));
}

// Script input can carry any height, name or byte sequence. Fonts must still come into being, and
// measuring and rendering must stay within bounds.
TEST_F(FreetypeText, OddInputIsHarmless)
{
    FontHandle huge = service->createFont(desc("DejaVu Sans", -1000000));
    // INT32_MIN has no positive counterpart in 32 bits, so the height cannot simply be negated.
    FontHandle minHeight = service->createFont(desc("DejaVu Sans", INT32_MIN));
    FontHandle unknown = service->createFont(desc("No Such Face Anywhere", -12));
    EXPECT_NE(huge, 0u);
    EXPECT_NE(minHeight, 0u);
    EXPECT_NE(unknown, 0u);
    struct Case {
        char const* text;
        size_t length;
    } const cases[] = {
        { "\x82", 1 }, // lone lead byte
        { "\x82\x20", 2 }, // lead byte with an invalid trail
        { "\x01\x02\t\n", 4 }, // control characters take no room
        { "", 0 },
        { "\xFF\x80\xA0", 3 },
    };
    for (auto const& c : cases) {
        // Starting at -1 shows whether measure writes both results even for an empty text.
        int32_t cx = -1, cy = -1;
        service->measure(unknown, c.text, c.length, cx, cy);
        EXPECT_GE(cx, 0);
        EXPECT_GT(cy, 0);
        TextMask m;
        // The return value is ignored because some of these texts have nothing to draw. What
        // counts is that the mask stays within 64 columns however large the font is.
        service->render(huge, c.text, c.length, 0, 64, m);
        EXPECT_LE(m.width, 64);
    }
    int32_t cx = 0, cy = 0;
    service->measure(unknown, "\x01\x02\t\n", 4, cx, cy);
    EXPECT_EQ(cx, 0);
    // Handles that do not exist act as the default 8 x 16 cell font.
    service->measure(0xFFFFFFF0u, "ab", 2, cx, cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    // Deleting an unknown handle or zero has to be a quiet no-op.
    service->deleteFont(0xFFFFFFF0u);
    service->deleteFont(0);
}

TEST_F(FreetypeText, StockFontsAreKeptAndNeverDeleted)
{
    // The numbers are the stock font ids of GDI; 15 is left out because it is the stock palette.
    for (int id : { 10, 11, 12, 13, 14, 16, 17 }) {
        FontHandle f = service->stockFont(id);
        ASSERT_NE(f, 0u) << id;
        // Asking twice gives the same handle, so callers share one font and no single caller may
        // end its life.
        EXPECT_EQ(service->stockFont(id), f);
        service->deleteFont(f);
        int32_t cx = 0, cy = 0;
        service->measure(f, "A", 1, cx, cy);
        EXPECT_GT(cx, 0) << id;
    }
    // Ids that are no font give the zero handle.
    EXPECT_EQ(service->stockFont(4), 0u);
    EXPECT_EQ(service->stockFont(-1), 0u);
}

// A machine without any font: fonts still come into being, measure 8 x 16
// cells and draw nothing.
TEST(FreetypeNoFonts, TextStillMeasuresAndDrawsNothing)
{
    // A configuration that lists no font directory makes fontconfig find nothing.
    auto dir = test::freshDir();
    test::writeFile(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    // Copied into a string, since the pointer from getenv may not outlive the setenv below. An
    // unset variable is kept as an empty string.
    std::string old = std::getenv("FONTCONFIG_FILE") ? std::getenv("FONTCONFIG_FILE") : "";
    // Must come before the service is created, because fontconfig reads the variable when it
    // starts up.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").string().c_str(), 1);
    {
        // The block ends the service's life before the environment is put back.
        auto service = platform::freetype::createTextService();
        FontHandle f = service->createFont(desc("FixedSys", -14));
        EXPECT_NE(f, 0u);
        int32_t cx = 0, cy = 0;
        service->measure(f, "ab\x82\xA0", 4, cx, cy);
        // Two single-byte characters and one double-byte one give 8 + 8 + 16 = 32, in a cell 16
        // high.
        if (cx != 32 || cy != 16) {
            // Another part of the process keeps fontconfig's configuration.
            if (old.empty())
                unsetenv("FONTCONFIG_FILE");
            GTEST_SKIP() << "fontconfig was already initialised";
        }
        TextMask m;
        // With no glyphs there is no ink, so render answers false although the text has a width.
        EXPECT_FALSE(service->render(f, "ab", 2, 0, 100, m));
        EXPECT_NE(service->stockFont(13), 0u);
    }
    if (old.empty())
        unsetenv("FONTCONFIG_FILE");
    else
        setenv("FONTCONFIG_FILE", old.c_str(), 1);
}

#endif // QRV_TEST_FREETYPE

#ifdef _WIN32
// ---- the GDI service ---------------------------------------------------------------

// Windows picks the faces (and substitutes for FixedSys and the Japanese
// ones), so these check the service's own promises, not glyph shapes.
TEST(GdiText, FacesMeasureRenderAndClip)
{
    auto service = platform::createOsTextService();
    for (char const* face : { "FixedSys", MS_GOTHIC, MS_PGOTHIC, MS_MINCHO, "Arial" }) {
        SCOPED_TRACE(face);
        FontHandle const f = service->createFont(desc(face, -16));
        ASSERT_NE(f, 0u);
        platform::FontMetrics const m = service->metrics(f);
        EXPECT_GT(m.height, 8);
        EXPECT_EQ(m.height, m.ascent + m.descent);
        int32_t cx = 0, cy = 0;
        std::string const text = std::string("Ab") + HIRAGANA_A_KANJI;
        service->measure(f, text.c_str(), text.size(), cx, cy);
        // Two Latin letters and two full-width characters at 16 pixels: a width of 16 or less
        // would mean characters were dropped.
        EXPECT_GT(cx, 16);
        EXPECT_EQ(cy, m.height);
        TextMask mask;
        ASSERT_TRUE(service->render(f, text.c_str(), text.size(), 0, 1000, mask));
        // Measuring and rendering must agree, as callers place the mask by the measured size.
        EXPECT_EQ(mask.width, cx);
        EXPECT_EQ(mask.height, cy);
        EXPECT_GT(countOn(mask, 0, cx), 20);
        for (uint8_t bit : mask.bits)
            ASSERT_LE(bit, 1);
        // A window of the text: skipped on the left, cut on the right.
        TextMask part;
        ASSERT_TRUE(service->render(f, text.c_str(), text.size(), 4, 6, part));
        EXPECT_EQ(part.width, 6);
        // Skipping the full width leaves no column to draw.
        EXPECT_FALSE(service->render(f, text.c_str(), text.size(), cx, 10, part));
        service->deleteFont(f);
    }
}

TEST(GdiText, StockFontsAndOddInput)
{
    auto service = platform::createOsTextService();
    for (int id : { 10, 11, 12, 13, 14, 16, 17 }) {
        FontHandle const f = service->stockFont(id);
        ASSERT_NE(f, 0u) << id;
        EXPECT_EQ(service->stockFont(id), f) << id;
        service->deleteFont(f); // ignored for stock fonts
        int32_t cx = 0, cy = 0;
        service->measure(f, "A", 1, cx, cy);
        EXPECT_GT(cx, 0) << id;
    }
    EXPECT_EQ(service->stockFont(15), 0u); // the default palette
    EXPECT_EQ(service->stockFont(4), 0u);
    TextMask m;
    // A handle that no call returned draws nothing here.
    EXPECT_FALSE(service->render(12345, "A", 1, 0, 10, m));
    EXPECT_FALSE(service->render(service->stockFont(13), "", 0, 0, 10, m));
    int32_t cx = -1, cy = -1;
    service->measure(service->stockFont(13), "\x82", 1, cx, cy); // a lead byte alone
    EXPECT_GE(cx, 0);
}
#endif // _WIN32

// ---- text on screens ----------------------------------------------------------------

// A font service of fixed 8 x 16 cells (16 x 16 for double-byte characters)
// that inks every pixel of a cell, so positions are easy to check.
class CellText : public platform::TextService {
public:
    // Notes the request before it decides whether to fail, so a test can inspect it either way.
    // Zero means that no font was made, and 7 is an arbitrary handle.
    platform::FontHandle createFont(platform::FontDesc const& s) override
    {
        lastDesc = s;
        return failCreate ? 0 : 7;
    }
    // measure is not overridden, so the widths come from the base class. The positions expected in
    // the tests below rest on its 8 x 16 cells.
    bool render(
        platform::FontHandle, char const* text, size_t length, int32_t skipX, int32_t maxWidth, TextMask& out) override
    {
        int32_t cx = 0, cy = 0;
        measure(0, text, length, cx, cy);
        // A skip past the end makes the difference negative, so it is held at zero. With "ab" 16
        // wide, a skip of 4 and a limit of 8 give a mask 8 wide.
        out.width = std::max(0, std::min(cx - skipX, maxWidth));
        out.height = cy;
        out.bits.assign(size_t(out.width) * cy, 1);
        return out.width > 0;
    }
    platform::FontDesc lastDesc;
    bool failCreate = false;
};

class ScreenText : public ::testing::Test {
protected:
    // The service goes in before the screen is created, so that the screen's first font already
    // comes from it.
    void SetUp() override
    {
        useTextService(&cells);
        ASSERT_EQ(createScreen(3, SCREEN_BUFFER, -1, -1, 64, 64, 64, 64, 1), 0);
        r = screenRecord(3);
        ASSERT_NE(r, nullptr);
        // The white a clear fills with, whichever palette entry holds it.
        bg = pixel(0, 0);
    }
    void TearDown() override
    {
        // Screens go first, while the service that made their fonts is still installed. The raw
        // pointer is then cleared before the cells member dies.
        destroyAllScreens();
        useTextService(nullptr);
    }
    // Gives the palette index, since the test screen stores one byte per pixel.
    uint8_t pixel(int x, int y) { return screenRow(r, y)[x]; }

    CellText cells;
    ScreenRecord* r = nullptr;
    uint8_t bg = 0;
};

// After a line, posY grows by the larger of the text height, 16, and minAdvance, so 30 wins and -5
// has no effect. posX stays at the left edge for the next line.
TEST_F(ScreenText, DrawLineMovesDownByTheLargerOfHeightAndMinimum)
{
    struct Case {
        int32_t minAdvance;
        int32_t expectedY;
    } const cases[] = { { 0, 16 }, { 10, 16 }, { 30, 30 }, { -5, 16 } };
    for (auto const& c : cases) {
        r->posX = 5;
        r->posY = 0;
        r->minAdvance = c.minAdvance;
        drawTextLine(r, "ab", 2);
        EXPECT_EQ(r->posX, 5);
        EXPECT_EQ(r->posY, c.expectedY) << c.minAdvance;
    }
}

// Each break adds a line, and the text after the last break counts even when it is empty. So "ab"
// with a closing CR LF moves down twice, and an empty text still moves down once.
TEST_F(ScreenText, MesSplitsLinesAtCrAndCrLf)
{
    struct Case {
        char const* text;
        int32_t lines;
    } const cases[] = {
        { "", 1 },
        { "a", 1 },
        { "a\r\nb", 2 },
        { "a\rb", 2 },
        { "a\nb", 1 }, // a lone LF is an ordinary character
        { "ab\r\n", 2 },
        { "\r\n\r\n", 3 },
    };
    for (auto const& c : cases) {
        r->posX = r->posY = 0;
        printLines(r, c.text);
        EXPECT_EQ(r->posY, 16 * c.lines) << c.text;
    }
}

TEST_F(ScreenText, TextPaintsOnlyTheTextColourAndClips)
{
    setScreenColor(r, PALETTE_INDEX_FLAG + 5);
    // The text needs 16 x 16 pixels from (60, 56), and 4 x 8 of them fit on the 64 x 64 screen.
    r->posX = 60;
    r->posY = 56;
    printLines(r, "ab"); // runs off the right and bottom edges
    std::set<uint8_t> seen;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            seen.insert(pixel(x, y));
    }
    // The exact set shows both that text was drawn and that no third index slipped in.
    EXPECT_EQ(seen, (std::set<uint8_t> { bg, 5 }));
    EXPECT_EQ(pixel(60, 56), 5);
    EXPECT_EQ(pixel(63, 63), 5);
    EXPECT_EQ(pixel(59, 63), bg);
    // Text left of and above the buffer draws its visible part only.
    r->posX = -4;
    r->posY = -8;
    drawTextLine(r, "a", 1);
    EXPECT_EQ(pixel(0, 0), 5);
    EXPECT_EQ(pixel(3, 7), 5);
    EXPECT_EQ(pixel(4, 0), bg);
    EXPECT_EQ(pixel(0, 8), bg);
}

// startCharPrint stores the text and returns the wait, and each charPrintStep then draws one
// character and returns the wait again. printX and printY run ahead with the characters while posY
// moves at line ends. The step after the last character returns 0.
TEST_F(ScreenText, CharacterPrintingDrawsOneCharacterPerWait)
{
    setTypeDelay(r, 10);
    // The wait is 0x10000 with the delay of 10 milliseconds in its low 16 bits.
    ASSERT_EQ(r->printWait, 0x1000A);
    setScreenColor(r, PALETTE_INDEX_FLAG + 9);
    r->posX = 2;
    r->posY = 4;
    EXPECT_EQ(startCharPrint(r, "AB\r\nC"), 0x1000A);
    EXPECT_EQ(pixel(2, 4), bg); // nothing before the first wait

    struct Step {
        int32_t printX, printY, posY;
    } const steps[] = {
        { 10, 4, 4 }, // A drawn at (2, 4)
        { 2, 20, 20 }, // B at (10, 4) ends the line: down by its height
        { 2, 36, 36 }, // C at (2, 20) ends the text
    };
    for (auto const& s : steps) {
        EXPECT_EQ(charPrintStep(r), 0x1000A);
        // Each step checks where the next character will go, not where this one went. The CR LF is
        // consumed together with the B before it and costs no step of its own.
        EXPECT_EQ(r->printX, s.printX);
        EXPECT_EQ(r->printY, s.printY);
        EXPECT_EQ(r->posY, s.posY);
    }
    EXPECT_EQ(charPrintStep(r), 0);
    EXPECT_EQ(pixel(2, 4), 9);
    EXPECT_EQ(pixel(10, 4), 9);
    EXPECT_EQ(pixel(2, 20), 9);
    // C is one cell wide, so the cell to its right stays background.
    EXPECT_EQ(pixel(10, 20), bg);
    EXPECT_EQ(r->posX, 2);
}

TEST_F(ScreenText, CharacterPrintingTakesDoubleByteCharactersWhole)
{
    setTypeDelay(r, 1);
    // The literal is split because a hex escape takes in every hex digit that follows, and the a
    // would be read as part of it.
    startCharPrint(r,
        "\x82\xA0"
        "a");
    EXPECT_EQ(charPrintStep(r), 0x10001);
    // One step moved the full 16 pixels, so the pair was drawn as one character.
    EXPECT_EQ(r->printX, 16);
    EXPECT_EQ(charPrintStep(r), 0x10001);
    EXPECT_EQ(charPrintStep(r), 0);

    // A lead byte at the very end is printed alone; the 0 is not passed.
    startCharPrint(r, "a\x82");
    // If the end of the string were taken as the trail byte, printing would run on past it. The
    // extra call at the end shows that a finished text stays finished.
    EXPECT_EQ(charPrintStep(r), 0x10001);
    EXPECT_EQ(charPrintStep(r), 0x10001);
    EXPECT_EQ(charPrintStep(r), 0);
    EXPECT_EQ(charPrintStep(r), 0);

    // A half-width katakana is one byte, one character.
    startCharPrint(r, "\xB1\xB2");
    EXPECT_EQ(charPrintStep(r), 0x10001);
    EXPECT_EQ(r->printX, 8);
}

// Any code that holds the record can overwrite printText. A step therefore follows the pointer
// just when it is the one startCharPrint set, and otherwise ends the printing with 0.
TEST_F(ScreenText, CharacterPrintingStopsOnForeignText)
{
    setTypeDelay(r, 5);
    startCharPrint(r, "abc");
    // Static, so the pointer left in the record cannot dangle.
    static uint8_t foreign[] = "xyz";
    r->printText = foreign;
    EXPECT_EQ(charPrintStep(r), 0);
    r->printText = nullptr;
    EXPECT_EQ(charPrintStep(r), 0);
    EXPECT_EQ(charPrintStep(nullptr), 0);
}

// A delay is stored as 0x10000 plus the milliseconds, cut to 65535 so that they stay clear of the
// flag bit: 70000 is 0x11170 and would reach into it. Zero and negative delays give no wait at
// all.
TEST_F(ScreenText, TypeDelayValues)
{
    struct Case {
        int32_t ms;
        int32_t wait;
    } const cases[] = { { 0, 0 }, { 1, 0x10001 }, { 65535, 0x1FFFF }, { 70000, 0x1FFFF }, { -3, 0 } };
    for (auto const& c : cases) {
        setTypeDelay(r, c.ms);
        EXPECT_EQ(r->printWait, c.wait) << c.ms;
    }
}

// The size is stored negated, so 20 becomes an em height of -20 and -9 a cell height of 9. In the
// style, 1 means bold and 2 italic, and 3 is both. Names are cut to 31 bytes. The character set
// follows the name after the cut, which is why the last case, whose kana is dropped, keeps 1.
TEST_F(ScreenText, FontCommandFillsTheDescription)
{
    struct Case {
        char const* name;
        int32_t size, style;
        int32_t height, weight;
        uint8_t italic, charSet;
        char const* stored;
    } const cases[] = {
        { "Arial", 20, 0, -20, 400, 0, 1, "Arial" },
        { "Arial", 12, 1, -12, 700, 0, 1, "Arial" },
        { "Arial", 12, 2, -12, 400, 1, 1, "Arial" },
        { "Arial", 12, 3, -12, 700, 1, 1, "Arial" },
        { MS_GOTHIC, 16, 0, -16, 400, 0, 128, MS_GOTHIC },
        { "Face", -9, 0, 9, 400, 0, 1, "Face" },
        { "0123456789012345678901234567890123", 12, 0, -12, 400, 0, 1, "0123456789012345678901234567890" },
        // Cut before a double-byte character that would straddle byte 31.
        { "012345678901234567890123456789\x82\xA0", 12, 0, -12, 400, 0, 1, "012345678901234567890123456789" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setScreenFont(r, c.name, c.size, c.style), 0);
        EXPECT_EQ(r->logFont.height, c.height);
        EXPECT_EQ(r->logFont.weight, c.weight);
        EXPECT_EQ(r->logFont.italic, c.italic);
        EXPECT_EQ(r->logFont.charSet, c.charSet);
        EXPECT_STREQ(r->logFont.faceName, c.stored);
        // The service must receive the same description that the record stores.
        EXPECT_EQ(cells.lastDesc.height, c.height);
        EXPECT_EQ(r->fontLineHeight, 16);
        EXPECT_NE(r->font, nullptr);
    }
}

TEST_F(ScreenText, FontFailureIsErrorThreeAndTextStillAdvances)
{
    // Set after SetUp, so the screen already has a working font, which the failing command drops.
    cells.failCreate = true;
    EXPECT_EQ(setScreenFont(r, "Anything", 12, 0), ERR_RANGE);
    EXPECT_EQ(r->font, nullptr);
    r->posY = 0;
    printLines(r, "a");
    // Without a font the line height falls back to 16, so a script's later output does not pile up
    // on one line.
    EXPECT_EQ(r->posY, 16);
}

TEST_F(ScreenText, StockFonts)
{
    ASSERT_EQ(setScreenFont(r, "Arial", 20, 0), 0);
    // A stock font leaves the description alone.
    EXPECT_EQ(setStockFont(r, 17), 0);
    EXPECT_STREQ(r->logFont.faceName, "Arial");
    EXPECT_NE(r->font, nullptr);
    // Stock objects that are no font, and unknown ids: still harmless.
    EXPECT_EQ(setStockFont(r, 4), 0);
    // Ids that are no font select the default face at height -12, which differs from the -14 a new
    // screen starts with.
    EXPECT_EQ(setStockFont(r, 0), 0);
    EXPECT_STREQ(r->logFont.faceName, "FixedSys");
    EXPECT_EQ(r->logFont.height, -12);
    EXPECT_EQ(setStockFont(r, 12345), 0);
    EXPECT_EQ(setStockFont(r, -7), 0);
    EXPECT_EQ(r->logFont.height, -12);
}

// The font field is open to other code and may hold a pointer that is no font. Drawing must not
// read through it and uses the 16-pixel fallback, and the next font command must replace it
// without trying to free it.
TEST_F(ScreenText, ForeignFontHandlesAreNotFollowed)
{
    static int notAFont = 0;
    r->font = &notAFont;
    r->posY = 0;
    drawTextLine(r, "a", 1);
    EXPECT_EQ(r->posY, 16);
    EXPECT_EQ(setScreenFont(r, "Arial", 12, 0), 0);
}

// Real fonts: only the text colour and the background ever appear, on
// palette and full-colour screens alike.
TEST(ScreenTextFreetype, ScreensGetOnlyTheTextColour)
{
    auto service = platform::createOsTextService();
    // useTextService gets a raw pointer, so the service has to outlive every screen that uses it.
    useTextService(service.get());
    std::string text = std::string("Hi ") + HIRAGANA_A_KANJI;
    for (int paletteMode : { 1, 0 }) {
        SCOPED_TRACE(paletteMode);
        ASSERT_EQ(createScreen(4, SCREEN_BUFFER, -1, -1, 80, 40, 80, 40, paletteMode), 0);
        ScreenRecord* s = screenRecord(4);
        ASSERT_NE(s, nullptr);
        // Gives the index on a palette screen, or the three stored bytes as one number with the
        // first byte lowest.
        auto colourAt = [&](int x, int y) -> uint32_t {
            uint8_t const* row = screenRow(s, y);
            if (paletteMode)
                return row[x];
            return row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
        };
        // Read before any text is drawn, while the screen is still blank.
        uint32_t background = colourAt(0, 0);
        setScreenColor(s, paletteMode ? PALETTE_INDEX_FLAG + 12 : 0x00336699);
        // The pixel bytes are 0x33, 0x66, 0x99 in memory; with the first one lowest they read as
        // 0x996633, the reverse of the colour set above.
        uint32_t ink = paletteMode ? 12 : 0x996633; // blue, green, red bytes
        for (char const* face : { "FixedSys", MS_GOTHIC, MS_MINCHO, "DejaVu Sans" }) {
            // The faces are drawn over each other without a clear, so a stray colour from any of
            // them is still there in the final check.
            s->posX = s->posY = 0;
            // Style 1 asks for bold, which the Japanese faces have to draw without a bold file.
            ASSERT_EQ(setScreenFont(s, face, 16, 1), 0);
            printLines(s, text.c_str());
            EXPECT_GT(s->posY, 10);
        }
        std::set<uint32_t> colours;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 80; ++x)
                colours.insert(colourAt(x, y));
        }
        EXPECT_EQ(colours, (std::set<uint32_t> { background, ink }));
    }
    // Screens first, then the service is detached, and the local pointer frees it last.
    destroyAllScreens();
    useTextService(nullptr);
}

// ---- scripts -------------------------------------------------------------------------

// Where this build's screens put texts: the extents of "A", "B", "C", "-12",
// "あ" and "漢" and the line height, measured by the system's text service
// in the font a new screen gets (or, given a stock font id, in the font
// setStockFont selects for it; 0 is the default face at its default size).
// With FreeType the default face has fixed 8 x 16 cells (16 x 16 for
// double-byte characters); GDI picks the system's own faces, so the tests
// check text extents and positions in their measures.
struct TextCells {
    int32_t a = 0, b = 0, c = 0, kana = 0, kanji = 0, minus12 = 0, height = 0;
};

// Works on a record that was never put in the screen store, so it needs no screen. It installs its
// own service for the time of the measuring and leaves none installed, so callers must not rely on
// an earlier one.
TextCells systemCells(int32_t stockId = -1)
{
    auto service = platform::createOsTextService();
    useTextService(service.get());
    ScreenRecord record {};
    if (stockId < 0)
        initScreenFont(&record);
    else
        setStockFont(&record, stockId);
    FontHandle const f = screenFontHandle(&record);
    TextCells c;
    // The heights from measure are dropped; the line height comes from the record, which is what
    // text output moves by.
    int32_t cy = 0;
    service->measure(f, "A", 1, c.a, cy);
    service->measure(f, "B", 1, c.b, cy);
    service->measure(f, "C", 1, c.c, cy);
    service->measure(f, "\x8A\xBF", 2, c.kanji, cy);
    service->measure(f, "-12", 3, c.minus12, cy);
    service->measure(f, "\x82\xA0", 2, c.kana, cy);
    c.height = record.fontLineHeight;
    // Released while the service that made the font is still installed.
    releaseScreenText(&record);
    useTextService(nullptr);
#ifdef QRV_TEST_FREETYPE
    // With FreeType the sizes are fixed, so a change in the default face is caught here and not in
    // the tests that use them.
    EXPECT_EQ(c.a, 8);
    EXPECT_EQ(c.b, 8);
    EXPECT_EQ(c.minus12, 24);
    EXPECT_EQ(c.kana, 16);
    EXPECT_EQ(c.kanji, 16);
    EXPECT_EQ(c.height, 16);
#endif
    return c;
}

// Scripts run in this process on a backend with real fonts.
class TextScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend, with its text service, has to be in place before the screen is created.
        // setBackend takes ownership, so it is given up here.
        auto b = std::make_unique<platform::Backend>();
        b->name = "text-test";
        b->text = platform::createOsTextService();
        platform::setBackend(std::move(b));
        // Screen 0 is where scripts draw by default. Its 48 rows hold three lines of 16 pixels.
        ASSERT_EQ(createScreen(0, SCREEN_BUFFER, -1, -1, 64, 48, 64, 48, 1), 0);
        r = screenRecord(0);
        bg = screenRow(r, 0)[0];
    }
    void TearDown() override
    {
        // Goes backwards through the set-up: the program, then the screens, then the backend whose
        // text service their fonts came from.
        releaseProgram();
        destroyAllScreens();
        platform::setBackend(nullptr);
    }
    // Compiles the source, writes the object to a fresh directory and starts it. A failed ASSERT
    // leaves this helper alone, so callers have to check HasFatalFailure themselves before they
    // run a slice.
    void load(std::string const& source)
    {
        std::vector<uint8_t> object;
        std::string errors;
        ASSERT_TRUE(test::compileScript(source, object, errors)) << errors;
        auto dir = test::freshDir();
        test::writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
        ASSERT_EQ(startProgram((dir / "start.ax").string().c_str()), 0);
    }
    // Colours found in the rectangle [x0, x1) x [y0, y1) (cut to the screen).
    std::set<uint8_t> colours(int x0, int y0, int x1, int y1)
    {
        std::set<uint8_t> seen;
        // Cutting to the screen matters because cell sizes depend on the system's fonts, so a
        // rectangle can reach past the buffer.
        for (int y = y0; y < std::min(y1, 48); ++y) {
            for (int x = x0; x < std::min(x1, 64); ++x)
                seen.insert(screenRow(r, y)[x]);
        }
        return seen;
    }
    ScreenRecord* r = nullptr;
    uint8_t bg = 0;
    // Member initialisers run before SetUp, so the service that systemCells installs and removes
    // cannot disturb the backend set up there.
    TextCells const cell = systemCells();
    TextCells const stockCell = systemCells(0); // after "stockfont"
};

TEST_F(TextScripts, MesPrintsLinesInTheTextColour)
{
    load("colorindex 12\nmes \"A\\nB\" : mes -12 : mes \"\"\nmes \"C\\n\"");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(runSlice(), SLICE_END);
    // Six lines: "A", "B", "-12", "", "C" and the empty last.
    int32_t const h = cell.height;
    // With lines of 16 pixels this is 96, twice the screen height: the position moves on even
    // where the text is clipped away.
    EXPECT_EQ(r->posY, 6 * h);
    EXPECT_EQ(colours(0, 0, 64, 48), (std::set<uint8_t> { bg, 12 }));
    EXPECT_EQ(colours(0, 0, cell.a, h), (std::set<uint8_t> { bg, 12 })); // A
    EXPECT_EQ(colours(cell.a, 0, 64, h), (std::set<uint8_t> { bg })); // nothing after it
    // The third line starts two line heights down, at 32 when the height is 16.
    EXPECT_EQ(colours(0, 2 * h, cell.minus12, 3 * h), (std::set<uint8_t> { bg, 12 })); // -12
}

TEST_F(TextScripts, JapaneseTextIsDrawnInFullCells)
{
    // The source is UTF-8, where the kana takes three bytes. The literal is split so that the A is
    // not read as part of the escape before it.
    load("colorindex 3\nmes \"\xE3\x81\x82"
         "A\"");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(runSlice(), SLICE_END);
    // Both halves of the kana's cell are inked, then the A, then nothing.
    int32_t const h = cell.height, half = cell.kana / 2, end = cell.kana + cell.a;
    EXPECT_EQ(colours(0, 0, half, h), (std::set<uint8_t> { bg, 3 }));
    EXPECT_EQ(colours(half, 0, cell.kana, h), (std::set<uint8_t> { bg, 3 }));
    EXPECT_EQ(colours(cell.kana, 0, end, h), (std::set<uint8_t> { bg, 3 }));
    EXPECT_EQ(colours(end, 0, 64, h), (std::set<uint8_t> { bg }));
}

// A mes with n characters takes one slice to start and one for each character. The slice after the
// last character finds the text finished and runs the script on to the next mes, so these four
// characters in three texts take eight slices in all.
TEST_F(TextScripts, TypedelayPrintsOneCharacterPerSlice)
{
    load("colorindex 12 : typedelay 25\nmes \"AB\"\npos 0, 32 : mes \"C\"\nmes \"E\"");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(runSlice(), 0x10000 + 25); // mes: nothing drawn yet
    EXPECT_EQ(colours(0, 0, 64, 48), (std::set<uint8_t> { bg }));
    int32_t const h = cell.height;
    EXPECT_EQ(runSlice(), 0x10000 + 25); // A
    EXPECT_EQ(colours(0, 0, cell.a, h), (std::set<uint8_t> { bg, 12 }));
    EXPECT_EQ(colours(cell.a, 0, cell.a + cell.b, h), (std::set<uint8_t> { bg }));
    EXPECT_EQ(runSlice(), 0x10000 + 25); // B
    EXPECT_EQ(colours(cell.a, 0, cell.a + cell.b, h), (std::set<uint8_t> { bg, 12 }));
    // The position moves down as soon as the last character is drawn, before the script runs on.
    EXPECT_EQ(r->posY, h);
    EXPECT_EQ(runSlice(), 0x10000 + 25); // done; pos and the next mes start
    EXPECT_EQ(runSlice(), 0x10000 + 25); // C at (0, 32)
    EXPECT_EQ(colours(0, 32, cell.a, 32 + h), (std::set<uint8_t> { bg, 12 }));
    EXPECT_EQ(runSlice(), 0x10000 + 25); // the last mes
    EXPECT_EQ(runSlice(), 0x10000 + 25); // E
    EXPECT_EQ(runSlice(), SLICE_END);
    // pos set the column to 0, and printing a line does not change it.
    EXPECT_EQ(r->posX, 0);
}

#ifdef QRV_TEST_FREETYPE
constexpr int32_t FIXEDSYS_LINE_HEIGHT = 16;
#else
constexpr int32_t FIXEDSYS_LINE_HEIGHT = 0; // any real height
#endif

TEST_F(TextScripts, FontCommands)
{
    struct Case {
        char const* source;
        int32_t slice;
        // A positive height is compared exactly, 0 accepts any above 8 pixels, and -1 skips the
        // check for the scripts that fail.
        int32_t lineHeight;
    } const cases[] = {
        // FixedSys: FreeType's pixel face keeps its one size; GDI picks a face.
        { "font \"FixedSys\", 30", SLICE_END, FIXEDSYS_LINE_HEIGHT },
        { "font \"DejaVu Sans\", 20, 3", SLICE_END, 0 },
        { "font \"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D\", 12", SLICE_END, 0 },
        { "stockfont 17", SLICE_END, 0 },
        { "stockfont", SLICE_END, stockCell.height },
        { "font 5", SLICE_ERROR, -1 },
        { "typedelay \"x\"", SLICE_ERROR, -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case is a new program on the same screen, so it starts with the font that the case
        // before it left selected.
        load(c.source);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(runSlice(), c.slice);
        if (c.lineHeight > 0) {
            EXPECT_EQ(r->fontLineHeight, c.lineHeight);
        } else if (c.lineHeight == 0) {
            EXPECT_GT(r->fontLineHeight, 8);
        }
        releaseProgram();
    }
}

// The runtime itself: text drawn headless, read back with getdot.
TEST(TextRuntime, GetdotSeesOnlyTheTextColour)
{
    // The script reads all pixels back and sorts them into ink, background and other. Its
    // expressions run from left to right, so the colour is ((60 * 256) + 30) * 256 + 200 =
    // 0x3C1EC8 for red 200, green 30, blue 60. The row is saved in y because cnt belongs to the
    // inner loop once that starts.
    test::RunResult res
        = test::runScript("buffer 2, 64, 32, 0\n"
                          "color 200, 30, 60\n"
                          "font \"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\", 16\n"
                          "mes \"Ab\xE6\xBC\xA2\"\n"
                          "ink = 0 : bg = 0 : other = 0\n"
                          "repeat 32\ny = cnt\nrepeat 64\ngetdot cnt, y\n"
                          "c = selb * 256 + selg * 256 + selr\n"
                          "if c = 0x3C1EC8 : ink++ : continue\n"
                          "if c = 0xFFFFFF : bg++ : continue\n"
                          "other++\nloop\nloop\n"
                          "big = ink > 40 : total = ink + bg\n"
                          "out += \"\" + other + \",\" + big + \",\" + total");
    ASSERT_EQ(res.compileErrors, "");
    EXPECT_EQ(res.exitCode, 0) << res.stderrText;
    // No pixel of a third colour, over 40 inked ones, and 64 * 32 = 2048 counted in total.
    EXPECT_EQ(res.out, "0,1,2048") << res.stderrText;
}

// Text in the screen dumps of the headless runtime: a palette screen and a
// full-colour one, each printed at once and character by character.
TEST(TextRuntime, DumpsHoldOnlyTheTextColour)
{
    struct Case {
        char const* setup;
        uint32_t ink; // red, green, blue
    } const cases[] = {
        { "screen 0, 96, 48, 1\ncolor 0, 0, 255", 0x0000FF },
        { "screen 0, 96, 48, 0\ncolor 200, 30, 60", 0xC81E3C },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.setup);
        test::RunOptions options;
        options.collectOutput = false;
        // Makes the runtime write its screens as PNG files to this directory below the run's own.
        options.env["QRV_DUMP"] = "dump";
        // The first mes prints at once; typedelay then switches the second one to single
        // characters, so one picture covers both ways.
        test::RunResult res = test::runScript(std::string(c.setup)
                + "\nmes \"\xE6\xBC\xA2"
                  "A\"\ntypedelay 3\nmes \"\xE3\x81\x82"
                  "B\\nC\"\n",
            options);
        ASSERT_EQ(res.compileErrors, "");
        EXPECT_EQ(res.exitCode, 0) << res.stderrText;
        // The simplified libpng interface needs a zeroed structure with the version set before the
        // first call.
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        std::string file = (res.dir / "dump" / "screen0.png").string();
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << res.stderrText;
        // Has to be set before the buffer is sized, since PNG_IMAGE_SIZE works from the format.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means tightly packed rows, which colourAt below relies on with its
        // step of 96 * 3 bytes.
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        ASSERT_EQ(image.width, 96u);
        // Puts red in the highest byte, matching the order of the ink values in the table.
        auto colourAt = [&](int x, int y) {
            uint8_t const* p = rgb.data() + (size_t(y) * 96 + x) * 3;
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        auto coloursIn = [&](int x0, int y0, int x1, int y1) {
            std::set<uint32_t> seen;
            for (int y = y0; y < std::min(y1, 48); ++y) {
                for (int x = x0; x < std::min(x1, 96); ++x)
                    seen.insert(colourAt(x, y));
            }
            return seen;
        };
        std::set<uint32_t> const both { 0xFFFFFF, c.ink };
        EXPECT_EQ(coloursIn(0, 0, 96, 48), both);
        // Line 1: the kanji and A; line 2: the kana and B; line 3: C.
        TextCells const k = systemCells();
        int32_t const h = k.height;
        EXPECT_EQ(coloursIn(0, 0, k.kanji, h), both);
        EXPECT_EQ(coloursIn(k.kanji, 0, k.kanji + k.a, h), both);
        // To the right of the last character the line must be blank, which would catch text drawn
        // too wide or twice.
        EXPECT_EQ(coloursIn(k.kanji + k.a, 0, 96, h), std::set<uint32_t> { 0xFFFFFF });
        EXPECT_EQ(coloursIn(0, h, k.kana, 2 * h), both);
        EXPECT_EQ(coloursIn(k.kana, h, k.kana + k.b, 2 * h), both);
        EXPECT_EQ(coloursIn(0, 2 * h, k.c, 3 * h), both);
        EXPECT_EQ(coloursIn(k.c, 2 * h, 96, 3 * h), std::set<uint32_t> { 0xFFFFFF });
    }
}

} // namespace
