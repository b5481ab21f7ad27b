// Screen, drawing, copy and device commands run as scripts on the headless
// backend; results come back through the out collector or a PNG dump.
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

using ScreenCase = ScriptCase;

// Runs drawing, palette, copy, window and input scripts on the headless backend and checks what
// they produced. The rows of kCases read their results back inside the script, for example with
// getdot or ginfo, and append them to out, which Runs compares with the expected text. The dump
// tests bypass that path: they let the runtime write PNG files and open those from the run
// directory. The last test feeds in a broken event file and looks at the exit code and the
// message.
class ScreenScript : public ::testing::TestWithParam<ScreenCase> { };

TEST_P(ScreenScript, Runs)
{
    ScreenCase const& c = GetParam();
    // Rows without event lines pass whatever default the row type has, and all other run options
    // stay at their defaults.
    expectCollects(c.source, { .events = c.events }, c.out);
}

// Values are appended without separators unless the script adds them, so 123 is red 1, green 2,
// blue 3. In GcopyClipsAtTheLeftEdge column x of the source has red x; a 50 wide copy to -10 loses
// ten columns, so pixel 0 gets 10, pixel 39 gets 49 and pixel 40 stays 255. Window sizes include a
// frame of 6 by 25: a 200 by 100 window at 5, 6 ends at 211, 131. The inside starts 3 right and 22
// down, so a move to 10, 20 in a window at 32, 32 is 45, 74 on the screen.
ScreenCase const kCases[] = {
    { "BoxfWithoutParametersFillsTheScreen",
        "screen 0, 64, 48\ncolor 1, 2, 3 : boxf\n"
        "getdot 0, 0 : out += \"\" + selr + selg + selb\ngetdot 63, 47 : out += \",\" + selr + selg + selb",
        "123,123" },
    { "IndexColoursAgree",
        "color -1, 5 : putdot 0, 0 : colorindex 5 : putdot 1, 0\n"
        "getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb\n"
        "getdot 1, 0 : out += \";\" + selr + \",\" + selg + \",\" + selb",
        "128,0,128;128,0,128" },
    { "GetdotOutsideReads255", "getdot -1, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb", "255,255,255" },
    { "DrawlineLeavesOutTheEndPoint",
        "color 0, 0, 0 : drawline 5, 0, 0, 0\ngetdot 4, 0 : out += \"\" + selr\ngetdot 5, 0 : out += \",\" + selr\n"
        "out += \",\" + posx + \",\" + posy",
        "0,255,5,0" },
    { "DrawlineContinuesFromTheLastEnd",
        "color 0, 0, 0 : drawline 10, 0, 0, 0 : drawline 10, 10\ngetdot 10, 5 : out += \"\" + selr", "0" },
    { "RgbOnAPaletteBufferTakesTheNearestEntry",
        "buffer 1, 8, 8, 1 : color 250, 6, 3 : putdot 0, 0\ngetdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + "
        "selb",
        "255,0,0" },
    { "PalshadeKeepsTheWorkTable",
        "buffer 1, 8, 8, 1 : palshade -256 : palread 255 : out += \"\" + selr\n"
        "palshade 0 : palread 255 : out += \",\" + selr\npalshade -128 : palread 255 : out += \",\" + selr",
        "0,255,127" },
    { "PalentryShowsAfterPalshade",
        "buffer 1, 8, 8, 1 : palentry 3, 10, 20, 30 : palread 3 : out += \"\" + selr\n"
        "palshade : palread 3 : out += \",\" + selr + \"/\" + selg + \"/\" + selb",
        "128,10/20/30" },
    { "PalreadOutOfRangeIsError3", "buffer 1, 8, 8, 1 : errskip 1 : palread 300 : out += \"\" + lasterr", "3" },
    { "GselOnAnEmptyIdIsError3", "errskip 1 : gsel 5 : out += \"\" + lasterr", "3" },
    { "BadBufferSizeIsError3", "errskip 1 : buffer 1, 0, 10 : out += \"\" + lasterr", "3" },
    { "ScreenIdOutsideDoesNothing", "buffer 9 : gsel 0 : out += \"ok\"", "ok" },
    { "TitleOnAnEmptyObjectIsError3", "title \"abc\" : errskip 1 : title \"x\", 3 : out += \"\" + lasterr", "3" },
    { "Gmode2UsesTheDestinationTable",
        "buffer 1, 8, 8, 1 : colorindex 0 : boxf : colorindex 4 : boxf 0, 0, 3, 7\n"
        "buffer 2, 8, 8, 1 : gmode 2, 8, 8 : gcopy 1\n"
        "getdot 0, 0 : out += \"\" + selb\ngetdot 6, 0 : out += \",\" + selr",
        "128,255" },
    { "GcopyClipsAtTheLeftEdge",
        "buffer 1, 64, 4, 0\nrepeat 64\ncolor cnt, 0, 0 : putdot cnt, 0\nloop\n"
        "buffer 2, 64, 4, 0 : gmode 1, 50, 1 : pos -10, 0 : gcopy 1\n"
        "getdot 0, 0 : out += \"\" + selr\ngetdot 39, 0 : out += \",\" + selr\ngetdot 40, 0 : out += \",\" + selr",
        "10,49,255" },
    { "GcopyDefaultsTo32x32FromScreen1",
        "buffer 1, 64, 64, 0 : color 0, 0, 9 : boxf\nbuffer 2, 64, 64, 0 : gcopy\n"
        "getdot 31, 31 : out += \"\" + selb\ngetdot 32, 0 : out += \",\" + selb",
        "9,255" },
    { "GstretchMirrors",
        "buffer 1, 2, 1, 0 : color 255, 0, 0 : putdot 0, 0 : color 0, 0, 255 : putdot 1, 0\n"
        "buffer 2, 4, 1, 0 : pos 4, 0 : gstretch -4, 1, 1, 0, 0, 2, 1\n"
        "getdot 0, 0 : out += \"\" + selb\ngetdot 3, 0 : out += \",\" + selr",
        "255,255" },
    { "SizesOfWindowsAndBuffers",
        "screen 0, 100, 50 : out += \"\" + sizex + \",\" + sizey\n"
        "buffer 3, 30, 20 : gsel 3 : out += \",\" + sizex + \",\" + sizey",
        "106,75,30,20" },
    { "WipeResetsPositionAndColour",
        "color 1, 2, 3 : pos 5, 5 : wipe 4\ngetdot 0, 0 : out += \"\" + selr + \",\" + posx\n"
        "color 9, 9, 9 : wipe : putdot 0, 0 : getdot 0, 0 : out += \",\" + selr",
        "0,0,0" },
    { "RedrawModes", "redraw 0 : color 0, 0, 0 : boxf 0, 0, 1, 1 : redraw -2 : redraw 3 : redraw 2 : out += \"ok\"",
        "ok" },
    { "GinfoActiveAndCurrent", "ginfo 1 : out += \"\" + prmx + \",\" + prmy\nginfo 4 : out += \",\" + prmx", "0,0,0" },
    { "DispmodeSwitchesAndRestores",
        "errskip 1 : dispmode 0 : out += \"\" + lasterr\n"
        "dispmode 1 : out += \",\" + stat + \",\" + dispx + \",\" + dispy + \",\" + palmode\n"
        "dispmode 2 : out += \",\" + palmode\ndispmode 0 : out += \",\" + dispx",
        "3,0,640,480,0,1,640" },
    { "ClockpartOutsideIsError3", "errskip 1 : clockpart y, 8 : out += \"\" + lasterr", "3" },
    { "KeybitsReportsNewPressesOnce",
        "await 10\nkeybits k : keybits k2 : keybits k3, 16\nkeystate s, 32 : keystate m\n"
        "out += \"\" + k + \",\" + k2 + \",\" + k3 + \",\" + s + \",\" + m",
        "16,0,16,1,0", "0 keydown space\n" },
    { "KeybitsOnlyWhenActive",
        "await 100\nkeybits k, 0, 1 : out += \"\" + k\nawait 100\nkeybits k, 0, 1 : out += \",\" + k", "0,16",
        "0 keydown space\n0 focus none\n150 focus 0\n" },
    { "MouseButtonsAreKeys", "await 10\nkeystate a : keystate b, 2 : out += \"\" + a + \",\" + b", "1,0",
        "0 press 0 left\n" },
    { "MouseMovesPlaceTheCursor", "await 10\nginfo 0 : out += \"\" + prmx + \",\" + prmy + \",\" + ptrx + \",\" + ptry",
        "45,74,10,20", "0 move 0 10 20\n" },
    { "WinsizeMovesTheWindow",
        "ginfo 2 : out += \"\" + prmx + \",\" + prmy\nwinsize 200, 100, 5, 6\n"
        "ginfo 2 : out += \",\" + prmx + \",\" + prmy\nginfo 3 : out += \",\" + prmx + \",\" + prmy\n"
        "winsize -1, 50 : ginfo 3 : out += \",\" + prmx + \",\" + prmy",
        "32,32,5,6,211,131,211,81" },
    { "BarescreenAndSizeableWindows",
        "barescreen 2, 32, 16 : out += \"\" + sizex + \",\" + sizey\n"
        "screen 3, 100, 50, 0, -1, -1, 60, 50 : out += \",\" + sizex + \",\" + sizey\n"
        "gsel 3, 1 : ginfo 1 : out += \",\" + prmx + \",\" + prmy : noop",
        "32,16,66,91,3,3" },
    { "CursorposHidesAndPlaces", "cursorpos -1, 0 : cursorpos 20, 30 : ginfo 0 : out += \"\" + prmx + \",\" + prmy",
        "20,30" },
};

// The row name becomes part of the gtest name, so it has to be unique in the table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenScript, ::testing::ValuesIn(kCases), [](auto const& info) { return std::string(info.param.name); });

// What a script drew arrives in the PNG dump of QRV_DUMP.
TEST(ScreenDump, HoldsWhatTheScriptDrew)
{
    RunOptions options;
    // The result here is the picture and not the out text, so no collector is added to the script.
    options.collectOutput = false;
    options.env["QRV_DUMP"] = "dump";
    // Buffer 3 is a palette buffer that is never drawn on, so the dump must also cover buffers
    // that aren't windows and turn their indexes into colours.
    RunResult r = runScript("screen 0, 16, 16\ncolor 0, 255, 0 : boxf 2, 2, 5, 5\nbuffer 3, 4, 2, 1\n", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // Each row names a dumped file, its size and one sample pixel with its colour. The two samples
    // of screen0.png lie on either side of the edge of the green box: 3, 3 is inside, and 6, 6 is
    // just past its corner at 5, 5 and keeps the white background.
    struct Expect {
        char const* file;
        int width, height, x, y;
        uint8_t red, green, blue;
    } const expects[] = {
        { "screen0.png", 16, 16, 3, 3, 0, 255, 0 },
        { "screen0.png", 16, 16, 6, 6, 255, 255, 255 },
        { "screen3.png", 4, 2, 3, 1, 255, 255, 255 },
    };
    // The file is opened afresh for each row, so rows don't depend on each other, even when they
    // name the same picture.
    for (auto const& e : expects) {
        png_image image {};
        // libpng's simplified reader needs a zeroed structure with the version filled in before
        // the first call, and refuses the read otherwise.
        image.version = PNG_IMAGE_VERSION;
        std::string file = (r.dir / "dump" / e.file).string();
        // Without a header there is no size to allocate for, so the test stops here. The run's
        // stderr is shown because a missing file usually means that the dump itself failed.
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file << " " << r.stderrText;
        // Opening the file sets the format to that of the file, so the wanted one has to be set
        // after it. It must also come before PNG_IMAGE_SIZE, which works out the byte count from
        // it: three bytes a pixel, whether the source was a palette or a true-colour screen.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        // A row stride of 0 asks for rows without padding, which the pixel index below relies on.
        // The call also releases what the opening call allocated.
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        EXPECT_EQ(int(image.width), e.width);
        EXPECT_EQ(int(image.height), e.height);
        // Row first, then column, three bytes each: pixel 6, 6 of the 16 wide screen starts at (6
        // * 16 + 6) * 3 = 306. Pixel 3, 1 of the 4 by 2 buffer starts at 21 and is the last of its
        // 24 bytes.
        uint8_t const* p = rgb.data() + (e.y * e.width + e.x) * 3;
        EXPECT_EQ(p[0], e.red) << e.file;
        EXPECT_EQ(p[1], e.green) << e.file;
        EXPECT_EQ(p[2], e.blue) << e.file;
    }
}

// A relative dump folder is where the run started, even when the script
// changed directory before it ended.
TEST(ScreenDump, RelativeFolderIsTakenAtStart)
{
    RunOptions options;
    options.collectOutput = false;
    options.env["QRV_DUMP"] = "dump";
    // The script opens no screen of its own, yet screen0.png is expected, so the dump includes the
    // screen that a run starts with. It ends inside sub, the directory a folder name resolved too
    // late would be taken from.
    RunResult r = runScript("makedir \"sub\" : chdir \"sub\"\n", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(std::filesystem::exists(r.dir / "dump" / "screen0.png")) << r.stderrText;
    // Checking the wrong place as well catches a dump that is written twice or follows the
    // script's directory.
    EXPECT_FALSE(std::filesystem::exists(r.dir / "sub" / "dump"));
}

// A malformed event file stops the run with the line named.
TEST(ScreenEvents, MalformedFileIsReported)
{
    RunOptions options;
    // The first line is valid, so the 2 in the expected message shows that lines are counted and
    // that good ones are passed over.
    options.files["events.txt"] = "0 move 0 1 1\n10 dance 0\n";
    options.env["QRV_EVENTS"] = "events.txt";
    RunResult r = runScript("out += \"ran\"", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find("events.txt:2: unknown action \"dance\""), std::string::npos) << r.stderrText;
    // The script has no wait in it and could finish before the bad line falls due at 10. Empty
    // output shows that the error stops the run before its result is collected.
    EXPECT_EQ(r.out, "");
}

} // namespace
} // namespace qrv::test
