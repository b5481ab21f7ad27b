// Screens on the headless backend, keybits logic, the event file and the
// PNG dump.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

#include "backends/headless/dump.h"
#include "backends/headless/headless.h"
#include "backends/headless/headless_devices.h"
#include "commands/devices.h"
#include "interp/cells.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"
#include "services/screen/scroll.h"

namespace qrv {
namespace {

namespace hl = platform::headless;

// Exercises screens, scrolling, scripted input and PNG output against a headless backend that is
// built anew for each test of the fixture. A test creates screens and then compares the screen
// record with what the headless window reports, or feeds events and reads back key state. The
// backend, the screen table and g_cells are global state, so SetUp and TearDown bracket each test
// with a device reset. The scroll arithmetic is also checked alone, with plain numbers and no
// backend.
class ScreenDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Device state such as held keys is reached through free functions, not through the
        // services made below, so it is reset before a new backend is installed.
        hl::resetHeadlessDevices();
        auto b = std::make_unique<platform::Backend>();
        b->windows = hl::createWindowService();
        b->input = hl::createInputService();
        platform::setBackend(std::move(b));
    }
    void TearDown() override
    {
        // Screens go while the backend that made their windows is still installed. With the order
        // swapped, closing a window would find no window service.
        destroyAllScreens();
        platform::setBackend(nullptr);
        hl::resetHeadlessDevices();
    }

    static platform::WindowId windowOf(ScreenRecord const* r)
    {
        // The record keeps the window id in a pointer-sized handle, so the way back goes through
        // intptr_t before narrowing to the id type.
        return static_cast<platform::WindowId>(reinterpret_cast<intptr_t>(r->window));
    }

    static std::string tempPath(char const* name)
    {
        return (std::filesystem::temp_directory_path() / (std::string("qrv_screens_") + name)).string();
    }
};

TEST_F(ScreenDevices, KeybitsHoldAndNewlyPressed)
{
    // down is the mask of keys pressed now, hold the mask of keys that keep reporting while held,
    // expected the mask returned.
    struct Step {
        uint32_t down, hold, expected;
    };
    // Space held over two calls: 16 then 0 without hold, 16 twice with it.
    std::vector<std::vector<Step>> runs = {
        { { 16, 0, 16 }, { 16, 0, 0 }, { 0, 0, 0 }, { 16, 0, 16 } },
        { { 16, 16, 16 }, { 16, 16, 16 }, { 0, 16, 0 } },
        { { 1 | 16, 16, 1 | 16 }, { 1 | 16 | 32, 16, 16 | 32 }, { 1, 16, 0 } },
    };
    for (auto const& run : runs) {
        // keybitsReport updates previous, which links the calls of one run. In the third run the
        // second call has 1, 16 and 32 down: 1 is old and not in hold, so it drops out, 16 is old
        // but in hold, and 32 is new, giving 48.
        uint32_t previous = 0;
        for (auto const& s : run)
            EXPECT_EQ(keybitsReport(previous, s.down, s.hold), s.expected);
    }
    // The index into the table is the bit number of the mask: entry 4 is the space key, and bit 4
    // is the 16 used in the runs above.
    EXPECT_EQ(KEYBITS_KEYS[4], 0x20);
    EXPECT_EQ(KEYBITS_KEYS[8], 0x01);
    EXPECT_EQ(KEYBITS_KEYS[10], 0x09);
}

TEST_F(ScreenDevices, ScriptedKeysAndButtonsDriveKeyState)
{
    platform::InputService& in = *platform::backend().input;
    hl::ScriptedEvent s;
    platform::Event e;
    e.type = platform::EventType::Key;
    // For a key event, a is the key code and b is 1 for down, 0 for up.
    e.a = 0x20;
    e.b = 1;
    hl::noteDeliveredEvent(e, s);
    EXPECT_TRUE(in.keyDown(0x20));
    e.b = 0;
    hl::noteDeliveredEvent(e, s);
    EXPECT_FALSE(in.keyDown(0x20));
    e.type = platform::EventType::MouseButton;
    e.a = 2;
    e.b = 1;
    hl::noteDeliveredEvent(e, s);
    EXPECT_TRUE(in.keyDown(2));
    // Button numbers and key codes are not the same thing: button 2 is asked for as code 2, but
    // button 3 as code 4.
    e.a = 3;
    hl::noteDeliveredEvent(e, s);
    EXPECT_TRUE(in.keyDown(4));
    // Codes outside the range of keys must read as not pressed.
    EXPECT_FALSE(in.keyDown(-1));
    EXPECT_FALSE(in.keyDown(100000));
}

TEST_F(ScreenDevices, WindowScreensGetWindowsAndFrames)
{
    // The first size pair is the view, the second the buffer. The window frame adds 6 to the view
    // width and 25 to its height, hence 326 by 225 below.
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, 10, 20, 320, 200, 320, 200, 0), CREATE_OK);
    ScreenRecord* r = screenRecord(0);
    hl::WindowInfo info;
    ASSERT_TRUE(hl::windowInfo(windowOf(r), info));
    EXPECT_EQ(info.outerWidth, 326);
    EXPECT_EQ(info.outerHeight, 225);
    EXPECT_EQ(info.left, 10);
    EXPECT_EQ(r->redraw, 1);
    EXPECT_EQ(r->redrawDefault, 1);
    EXPECT_EQ(r->viewWidth, 320);
    ASSERT_TRUE(selectScreen(0));
    // For a screen with a window the size functions report the outer window, frame included, while
    // the buffer screen further down reports its bare 64.
    EXPECT_EQ(screenSizeX(), 326);
    EXPECT_EQ(screenSizeY(), 225);
    EXPECT_EQ(activeScreenId(), 0);

    // Re-creating keeps the window and resizes it.
    platform::WindowId w = windowOf(r);
    // A position of -1 means leave the window where it is, so left is still 10 after this call
    // although the width changes to 100 + 6.
    ASSERT_EQ(createScreen(0, SCREEN_MAIN, -1, -1, 100, 50, 100, 50, 1), CREATE_OK);
    EXPECT_EQ(windowOf(screenRecord(0)), w);
    ASSERT_TRUE(hl::windowInfo(w, info));
    EXPECT_EQ(info.outerWidth, 106);
    EXPECT_EQ(info.left, 10);

    // A buffer uses the main window, keeps redraw off, sizes are its own.
    ASSERT_EQ(createScreen(3, SCREEN_BUFFER, -1, -1, 64, 48, 64, 48, 1), CREATE_OK);
    EXPECT_EQ(windowOf(screenRecord(3)), w);
    EXPECT_EQ(currentScreen(), screenRecord(3)); // the new record is current
    EXPECT_EQ(currentScreenId(), 0); // the id stays
    ASSERT_TRUE(selectScreen(3));
    EXPECT_EQ(screenSizeX(), 64);
    // Screen 5 was not created and -1 is no valid id; both are refused instead of becoming the
    // active screen.
    EXPECT_FALSE(selectScreen(5));
    EXPECT_FALSE(selectScreen(-1));
    // Screens 0 and 3 now share one window, and the lookup by window has to give the screen that
    // owns it, not the buffer.
    EXPECT_EQ(recordForWindow(reinterpret_cast<QrvHandle>(intptr_t(w))), screenRecord(0));
}

TEST_F(ScreenDevices, DrawingOnARedrawScreenPresents)
{
    // A view of 100 by 100 is asked for over a buffer of 50 by 50, so the view is cut to 50.
    ASSERT_EQ(createScreen(2, SCREEN_SIZEABLE, -1, -1, 100, 100, 50, 50, 0), CREATE_OK);
    ScreenRecord* r = screenRecord(2);
    EXPECT_EQ(r->viewWidth, 50); // the view never exceeds the buffer
    hl::WindowInfo before, after;
    // Creating the screen may present as well, so the counts are compared with this snapshot and
    // not with zero.
    ASSERT_TRUE(hl::windowInfo(windowOf(r), before));
    refreshRect(r, 0, 0, 5, 5);
    refreshRect(r, 100, 100, 5, 5); // outside: nothing to copy
    ASSERT_TRUE(hl::windowInfo(windowOf(r), after));
    EXPECT_EQ(after.presents, before.presents + 1);
    // With redraw off, neither a partial nor a full refresh may reach the window, so the count
    // stays where the first refresh left it.
    r->redraw = 0;
    refreshRect(r, 0, 0, 5, 5);
    refreshAll(r);
    ASSERT_TRUE(hl::windowInfo(windowOf(r), after));
    EXPECT_EQ(after.presents, before.presents + 1);
}

TEST_F(ScreenDevices, SizeableWindowsScrollOverLargerBuffers)
{
    // A 400 wide view over an 800 wide buffer leaves 400 to scroll sideways; the heights are
    // equal, so nothing can scroll vertically.
    ASSERT_EQ(createScreen(2, SCREEN_SIZEABLE, 0, 0, 400, 480, 800, 480, 0), CREATE_OK);
    ScreenRecord* r = screenRecord(2);
    hl::WindowInfo info;
    EXPECT_EQ(r->viewWidth, 400);
    EXPECT_EQ(r->viewHeight, 480);
    ASSERT_TRUE(hl::windowInfo(windowOf(r), info));
    EXPECT_EQ(info.outerWidth, 406); // no vertical bar
    EXPECT_EQ(info.outerHeight, 480 + 25 + SCROLLBAR_EXTRA); // a horizontal bar
    // The rows build on each other, since each starts from the offset the one before left. Page
    // right goes from 0 to 8, line right to 9, line left back to 8. Position 1000 is cut to 400,
    // request 4 changes nothing, and -50 is raised to 0.
    struct Step {
        int bar, request, position, scrollX, scrollY;
    } const steps[] = {
        { 0, 3, 0, 8, 0 },
        { 0, 1, 0, 9, 0 },
        { 0, 0, 0, 8, 0 },
        { 0, 5, 1000, 400, 0 },
        { 0, 4, 5, 400, 0 },
        { 0, 5, -50, 0, 0 },
        { 0, 2, 0, 0, 0 },
        { 1, 3, 0, 0, 0 },
        { 0, 9, 0, 0, 0 },
    };
    for (auto const& s : steps) {
        scrollRequest(r, s.bar, s.request, s.position);
        EXPECT_EQ(r->scrollX, s.scrollX) << s.request;
        EXPECT_EQ(r->scrollY, s.scrollY) << s.request;
    }
    // Asking for a view wider than the buffer snaps back to the buffer.
    scrollRequest(r, 0, 5, 300);
    scrollSetup(r, 1000, 480);
    EXPECT_EQ(r->scrollX, 0);
    EXPECT_EQ(r->viewWidth, 800);
    ASSERT_TRUE(hl::windowInfo(windowOf(r), info));
    EXPECT_EQ(info.outerWidth, 806);
    EXPECT_EQ(info.outerHeight, 505);
    // A view narrower than the buffer keeps the offset when it still fits.
    scrollSetup(r, 200, 480);
    // The largest offset is buffer minus view: 800 - 200 = 600 lets 500 stand. Widening the view
    // to 400 cuts the offset to 400, and widening it to 700 cuts it to 100.
    scrollRequest(r, 0, 5, 500);
    scrollSetup(r, 400, 480);
    EXPECT_EQ(r->scrollX, 400);
    scrollSetup(r, 700, 480);
    EXPECT_EQ(r->scrollX, 100);
    EXPECT_EQ(r->viewWidth, 700);
}

// The steps a window system's own bars move by: the same as the core's.
TEST(ScrollTarget, StepsAndClamps)
{
    // Lines move by 1 sideways and 8 vertically, pages by 8 and 25: a vertical page down from 10
    // gives 35. The result is kept between 0 and maximum, and a negative maximum, where the buffer
    // is smaller than the view, must still give 0.
    struct Case {
        int bar, request, position, current, maximum, target;
    } const cases[] = {
        { 0, 0, 0, 10, 100, 9 }, // line left
        { 0, 1, 0, 10, 100, 11 }, { 0, 2, 0, 10, 100, 2 }, // page left
        { 0, 3, 0, 95, 100, 100 }, // page right, clamped
        { 1, 0, 0, 10, 100, 2 }, // line up
        { 1, 1, 0, 10, 100, 18 }, { 1, 2, 0, 10, 100, 0 }, // page up, clamped
        { 1, 3, 0, 10, 100, 35 }, { 0, 5, 70, 10, 100, 70 }, // thumb track
        { 1, 5, 500, 10, 100, 100 }, { 0, 4, 70, 10, 100, 10 }, // thumb position: nothing
        { 0, 8, 0, 10, 100, 10 }, // end scroll: nothing
        { 0, 1, 0, 0, -5, 0 }, // nothing to scroll
    };
    for (auto const& c : cases)
        EXPECT_EQ(scrollTarget(c.bar, c.request, c.position, c.current, c.maximum), c.target)
            << c.bar << " " << c.request;
}

TEST_F(ScreenDevices, DisplayQueryAndModes)
{
    // g_cells holds a copy of the display size, so each mode change below needs another query
    // before the cells show it.
    queryDisplay();
    EXPECT_EQ(g_cells.dispx, 1024);
    EXPECT_EQ(g_cells.dispy, 768);
    EXPECT_EQ(g_cells.palmode, 0);
    platform::InputService& in = *platform::backend().input;
    platform::DisplayMode m;
    int n = 0;
    // displayMode returns false for the first index past the list, which leaves n as the number of
    // modes.
    while (in.displayMode(n, m))
        ++n;
    EXPECT_EQ(n, int(std::size(hl::MODES)));
    EXPECT_EQ(in.setDisplayMode({ 640, 480, 8 }, true), platform::DISP_OK);
    queryDisplay();
    EXPECT_EQ(g_cells.dispx, 640);
    // The mode set above has 8 bits per pixel, which is what turns palmode on.
    EXPECT_EQ(g_cells.palmode, 1);
    EXPECT_EQ(in.setDisplayMode({ 641, 480, 8 }, true), platform::DISP_FAILED);
    in.restoreDisplayMode();
    queryDisplay();
    EXPECT_EQ(g_cells.dispx, 1024);
    // The cursor is held inside the 1024 by 768 display: x rises from -5 to 0 and y falls from
    // 5000 to 767.
    in.setCursorPos(-5, 5000);
    int32_t x, y;
    in.cursorPos(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 767);
    noteMouseMove(70000, 5);
    // Only the low 16 bits of the coordinate are kept, so 70000 is stored as 4464.
    EXPECT_EQ(g_cells.ptrx, 70000 & 0xFFFF);
}

TEST_F(ScreenDevices, EventFileParses)
{
    std::string path = tempPath("events_ok.txt");
    {
        // The inner block closes the stream, so the text is on disk before the loader opens the
        // file.
        std::ofstream f(path);
        f << "# a comment\n"
             "\n"
             "0 move 0 10 20\r\n"
             "5 click 0 left\n"
             "5 keydown space\n"
             "wait keyup 0x20 2\n"
             "100 key a\n"
             "200 close 0   # trailing comment\n"
             "200 focus none\n"
             "300 scroll 2 v 5 120\n";
    }
    std::vector<hl::ScriptedEvent> events;
    std::string error;
    ASSERT_TRUE(hl::loadEventScript(path.c_str(), events, error)) << error;
    // Eight action lines give ten events because click and key each expand into a press and a
    // release. The comment line and the blank line add nothing, and the CRLF line parses like the
    // others.
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[9].event.type, platform::EventType::Scroll);
    // For scroll events a is the bar, with 1 for v, b the request and c the position.
    EXPECT_EQ(events[9].event.a, 1);
    EXPECT_EQ(events[9].event.b, 5);
    EXPECT_EQ(events[9].event.c, 120);
    EXPECT_EQ(events[9].screenId, 2);
    EXPECT_EQ(events[0].event.type, platform::EventType::MouseMove);
    EXPECT_EQ(events[0].time, hl::START_TICK);
    EXPECT_EQ(events[0].event.a, 10);
    EXPECT_EQ(events[0].event.b, 20);
    EXPECT_EQ(events[0].screenId, 0);
    EXPECT_EQ(events[1].event.type, platform::EventType::MouseButton);
    EXPECT_EQ(events[1].event.a, 1);
    EXPECT_EQ(events[1].event.b, 1);
    EXPECT_EQ(events[2].event.b, 0);
    // File times count from START_TICK, and the release of a click carries the same time as its
    // press.
    EXPECT_EQ(events[2].time, hl::START_TICK + 5);
    EXPECT_EQ(events[3].event.type, platform::EventType::Key);
    EXPECT_EQ(events[3].event.a, 0x20);
    EXPECT_EQ(events[3].event.b, 1);
    // A line starting with wait has no time of its own and is marked by onWait instead; the
    // trailing 2 is its screen.
    EXPECT_TRUE(events[4].onWait);
    EXPECT_EQ(events[4].screenId, 2);
    EXPECT_EQ(events[4].event.b, 0);
    // A letter names a key, not a character, so a lower-case a becomes the code of 'A'.
    EXPECT_EQ(events[5].event.a, 'A');
    EXPECT_EQ(events[6].event.b, 0);
    EXPECT_EQ(events[6].time, hl::START_TICK + 100);
    EXPECT_EQ(events[7].event.type, platform::EventType::Close);
    EXPECT_EQ(events[8].event.type, platform::EventType::FocusIn);
    // Focus on none is stored as screen -1, meaning no screen has it.
    EXPECT_EQ(events[8].screenId, -1);
    std::remove(path.c_str());
}

TEST_F(ScreenDevices, EventFileErrorsNameTheLine)
{
    // message is searched for as a part of the error text. Its line number counts blank lines too,
    // hence :3: after two empty ones, and a time too long for 64 bits is a bad time, not a wrapped
    // number.
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        { "0 jump 1\n", ":1: unknown action \"jump\"" },
        { "0 move 0 10\n", ":1: move takes" },
        { "\n\n0 move 8 1 1\n", ":3: bad screen id" },
        { "x move 0 1 1\n", ":1: bad time" },
        { "-5 close 0\n", ":1: bad time" },
        { "10 close 0\n5 close 0\n", ":2: times must not decrease" },
        { "0 keydown nokey\n", ":1: bad key" },
        { "0 press 0 up\n", ":1: bad button" },
        { "0 move 0 70000 1\n", ":1: bad mouse position" },
        { "0 scroll 2 x 1\n", ":1: bad scroll bar" },
        { "0 scroll 2 h 9\n", ":1: bad scroll request" },
        { "0\n", ":1: a line needs" },
        { "99999999999999999999 close 0\n", ":1: bad time" },
    };
    std::string path = tempPath("events_bad.txt");
    for (auto const& c : cases) {
        {
            std::ofstream f(path);
            f << c.text;
        }
        std::vector<hl::ScriptedEvent> events;
        std::string error;
        EXPECT_FALSE(hl::loadEventScript(path.c_str(), events, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Nothing may be handed out from a script that fails, even when earlier lines were good,
        // as in the case with times 10 and 5.
        EXPECT_TRUE(events.empty());
    }
    std::remove(path.c_str());
    std::vector<hl::ScriptedEvent> events;
    std::string error;
    EXPECT_FALSE(hl::loadEventScript("/nonexistent/qrv/events.txt", events, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST_F(ScreenDevices, DumpWritesEveryScreenAsPng)
{
    ASSERT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 3, 2, 3, 2, 1), CREATE_OK);
    ASSERT_EQ(createScreen(4, SCREEN_BUFFER, -1, -1, 5, 1, 5, 1, 0), CREATE_OK);
    // Screen 1 takes a palette index, while screen 4 below takes a direct colour with red in the
    // low byte: 0x00123456 reads back as 0x56, 0x34, 0x12.
    writePixel(screenRecord(1), 2, 1, pixelFor(screenRecord(1), PALETTE_INDEX_FLAG + 252));
    writePixel(screenRecord(4), 0, 0, pixelFor(screenRecord(4), 0x00123456));
    std::string dir = tempPath("dump");
    // Leftovers of an earlier run would spoil the check that screen 0, which does not exist, gets
    // no file. It also means the dump has to create the directory.
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(hl::dumpScreens(dir.c_str(), error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/screen0.png"));

    // The second row reads a pixel that was not written and expects white, the colour a new screen
    // starts with.
    struct Expect {
        char const* file;
        int width, height, x, y;
        uint8_t r, g, b;
    } const expects[] = {
        { "/screen1.png", 3, 2, 2, 1, 0, 0, 255 },
        { "/screen1.png", 3, 2, 0, 0, 255, 255, 255 },
        { "/screen4.png", 5, 1, 0, 0, 0x56, 0x34, 0x12 },
    };
    for (auto const& e : expects) {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        std::string file = dir + e.file;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
        // libpng fills in the file's own format on opening, so the wanted one is set afterwards
        // and before PNG_IMAGE_SIZE, which depends on it.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        EXPECT_EQ(int(image.width), e.width);
        EXPECT_EQ(int(image.height), e.height);
        // A row stride of 0 asks for tightly packed rows. For x 2, y 1 in the 3 by 2 image the
        // offset is (1 * 3 + 2) * 3 = 15, the last pixel of 18 bytes.
        uint8_t const* p = rgb.data() + (e.y * e.width + e.x) * 3;
        EXPECT_EQ(p[0], e.r) << e.file;
        EXPECT_EQ(p[1], e.g);
        EXPECT_EQ(p[2], e.b);
    }
    std::filesystem::remove_all(dir);
    // Writing a single picture into a missing directory reports failure through the return value.
    EXPECT_FALSE(hl::writeScreenPng(screenRecord(1), "/nonexistent/qrv/x.png", error));
}

} // namespace
} // namespace qrv
