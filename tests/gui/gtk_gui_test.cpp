// The GTK backend on a real X display (Xvfb in CI): what a window shows is
// captured with xwd and compared pixel for pixel with the headless dump of
// the same script, and input is driven with xdotool.
//
// scripts/test.sh runs these under xvfb-run with QRV_GUI_TESTS=1, which
// makes a missing display or tool a failure; without that variable they
// skip where there is no display.
#include <thread>

#include "desktop_harness.h"
#include "tests/support/media_video.h"
#include "x11_close.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class GtkBackend : public DesktopRun {
protected:
    GtkBackend()
        : DesktopRun("gtk")
    {
    }

    std::vector<std::string> runtimeCommand() override { return { binPath("qrvrun").string(), "start.ax" }; }
    std::map<std::string, std::string> runtimeEnvironment() override { return { { "QRV_PLATFORM", "gtk" } }; }

    void startGtk(std::string const& title) { start(title); }
};

// ---- what the windows show --------------------------------------------------

class GtkDrawing : public GtkBackend, public ::testing::WithParamInterface<DrawCase> { };

TEST_P(GtkDrawing, ShowsWhatTheHeadlessDumpShows)
{
    expectShowsTheHeadlessDump(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scripts, GtkDrawing, ::testing::ValuesIn(drawCases()),
    [](auto const& info) { return std::string(info.param.name); });

// ---- input ------------------------------------------------------------------

TEST_F(GtkBackend, ClickingAButtonJumpsToItsLabel)
{
    compile("title \"qrv-gui-button\"\nbutton \"go\", *go\nstop\n*go\nout = \"clicked\"");
    startSettled("qrv-gui-button");
    clickAt(20, 10);
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "clicked");
}

TEST_F(GtkBackend, TypingIntoAnInputBoxWritesTheVariable)
{
    compile("title \"qrv-gui-input\"\nsdim s, 64 : input s : button \"ok\", *ok\nstop\n*ok\nout = s");
    startSettled("qrv-gui-input");
    focusWindow(m_window);
    clickAt(20, 10);
    tool(m_dir, { "xdotool", "type", "--delay", "20", "hello 42" });
    clickAt(20, 34);
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "hello 42");
}

TEST_F(GtkBackend, ClosingTheWindowReachesTheExitLabel)
{
    compile("title \"qrv-gui-close\"\nclosejump *bye\nstop\n*bye\nout = \"bye\"");
    startGtk("qrv-gui-close");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "bye");
}

TEST_F(GtkBackend, ClosingWithoutAnExitLabelEndsTheRun)
{
    compile("title \"qrv-gui-end\"\nstop\nout = \"never\"");
    startGtk("qrv-gui-end");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_FALSE(fs::exists(m_dir / "out.txt"));
}

TEST_F(GtkBackend, MessageBoxAnsweredWithReturn)
{
    compile("title \"qrv-gui-main\"\ndialog \"Proceed?\", 2, \"qrv-gui-ask\"\nout = \"\" + stat");
    startGtk("qrv-gui-main");
    unsigned long box = focusDialog("qrv-gui-ask");
    ASSERT_NE(box, 0u);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(box), "Return" });
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "6");
}

TEST_F(GtkBackend, KeysAndTheMouseReachTheScript)
{
    // ptrx/ptry follow the pointer in client coordinates; keystate sees a
    // held key, mouse button 1 is key 1.
    compile("title \"qrv-gui-keys\"\nrepeat\nkeystate a, 0x41 : keystate b, 1\n"
            "if ptrx = 30 : if ptry = 20 : if a : if b : break\nawait 10\nloop\nginfo 0 : cx = prmx : cy = prmy : "
            "ginfo 2\ndx = cx - prmx : dy = cy - prmy : out = \"\" + dx + \",\" + dy");
    startSettled("qrv-gui-keys");
    int code = holdKeyAndButtonAt(30, 20);
    EXPECT_EQ(code, 0) << readFile(m_dir / "gtk.err");
    // Without a window manager the client area is the whole window.
    EXPECT_EQ(readFile(m_dir / "out.txt"), "30,20");
}

TEST_F(GtkBackend, SizeableWindowScrollsWithItsBars)
{
    expectSizeableWindowScrolls("qrv-gui-sizeable", 16);
}

TEST_F(GtkBackend, ViewFollowsTheDraggedThumb)
{
    expectViewFollowsTheDraggedThumb("qrv-gui-drag", 16);
}

TEST_F(GtkBackend, CheckBoxAndListBoxWriteBack)
{
    compile("title \"qrv-gui-objects\"\nc = 0 : l = -1\npos 0, 0 : chkbox \"tick\", c\n"
            "pos 0, 40 : listpick l, 60, \"x\\ny\\nz\"\npos 0, 150 : button \"ok\", *ok\nstop\n*ok\n"
            "out = \"\" + c + \",\" + l");
    startSettled("qrv-gui-objects");
    // The check box, the first item of the list, the button.
    for (int y : { 12, 48, 162 }) {
        clickAt(10, y);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1,0");
}

// Waits (5 s at most) for the script to write a file in its directory.
bool scriptWrote(fs::path const& file)
{
    for (int i = 0; i < 50 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(100ms);
    return fs::exists(file);
}

// A drop-down list removed while its list is open closes the list first:
// clicks and the close request reach the program afterwards, and the
// toolkit has nothing to complain of.
class GtkOpenDropDown : public GtkBackend, public ::testing::WithParamInterface<char const*> { };

TEST_P(GtkOpenDropDown, RemovedKeepsInputAlive)
{
    compile(std::string("title \"qrv-gui-dropdown\"\nb = 0 : pos 0, 0 : combox b, 100, \"apple\\nbanana\\ncherry\"\n"
                        "repeat : await 20 : filesize \"go\" : if bytecount >= 0 : break\nloop\n")
        + GetParam() + "\npos 0, 150 : button \"ok\", *ok\nstop\n*ok\nout = \"ok\"");
    startSettled("qrv-gui-dropdown");
    clickAt(20, 10); // opens the list
    std::this_thread::sleep_for(300ms);
    writeFile(m_dir / "go", "x");
    std::this_thread::sleep_for(500ms);
    clickAt(20, 160);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "ok");
    EXPECT_EQ(errors().find("CRITICAL"), std::string::npos) << errors();
}

INSTANTIATE_TEST_SUITE_P(Removals, GtkOpenDropDown, ::testing::Values("objremove 0", "wipe"),
    [](auto const& info) { return std::string(info.index == 0 ? "ByObjremove" : "ByWipe"); });

// The window's size and place read back as asked at once, before the
// window system has answered, and keeping the size keeps the one asked.
TEST_F(GtkBackend, WindowGeometryReadsBackAsAsked)
{
    compile("title \"qrv-gui-geometry\"\nclosejump *bye\nscreen 0, 320, 240 : title \"qrv-gui-geometry\"\n"
            "a = \"\" + sizex + \",\" + sizey\nwinsize -1, -1, 100, 100 : ginfo 2 : x = prmx : y = prmy : ginfo 3\n"
            "a += \";\" + sizex + \",\" + sizey + \",\" + x + \",\" + y + \",\" + prmx + \",\" + prmy\n"
            "winsize 200, 150 : a += \";\" + sizex + \",\" + sizey\nstop\n*bye\nout = a");
    startSettled("qrv-gui-geometry");
    Image shown;
    std::string error;
    EXPECT_TRUE(captureUntil(m_window, shown, error, [](Image const& s) { return s.width == 200 && s.height == 150; }))
        << error;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "320,240;320,240,100,100,420,340;200,150");
}

// A key held when the focus goes to another application and released
// there is up when the focus comes back.
TEST_F(GtkBackend, KeyReleasedElsewhereIsUp)
{
    compile("title \"qrv-gui-focus\"\nrepeat : keystate a, 0x41 : if a : break\nawait 10 : loop\n"
            "bput \"seen\", a, 1, 0\nrepeat : await 20 : filesize \"back\" : if bytecount >= 0 : break\nloop\n"
            "keystate a, 0x41 : out = \"\" + a");
    startSettled("qrv-gui-focus");
    focusWindow(m_window);
    tool(m_dir, { "xdotool", "keydown", "a" });
    ASSERT_TRUE(scriptWrote(m_dir / "seen")) << errors();
    ForeignWindow other("qrv-gui-other");
    ASSERT_NE(other.id(), 0u);
    std::this_thread::sleep_for(200ms);
    focusWindow(other.id());
    tool(m_dir, { "xdotool", "keyup", "a" });
    focusWindow(m_window);
    writeFile(m_dir / "back", "x");
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "0");
}

// Controls keep to the rectangles they were given: what lies outside shows
// the screen (blue), what lies inside shows the control, and the window
// keeps its size.
struct ControlLayoutCase {
    char const* name;
    char const* objects; // placed on a blue 320 x 240 screen
    int outsideX, outsideY; // a point just outside the controls
    int insideX = -1, insideY = -1; // a point the control covers (-1: none checked)
};

void PrintTo(ControlLayoutCase const& c, std::ostream* os)
{
    *os << c.name;
}

class GtkControlLayout : public GtkBackend, public ::testing::WithParamInterface<ControlLayoutCase> { };

TEST_P(GtkControlLayout, ControlsKeepToTheirRectangles)
{
    ControlLayoutCase const& c = GetParam();
    compile(std::string("title \"qrv-gui-layout\"\nclosejump *bye\nscreen 0, 320, 240 : title \"qrv-gui-layout\"\n"
                        "color 0, 0, 255 : boxf : color 0, 0, 0 : pos 0, 0\n")
        + c.objects + "\na = \"\" + sizex + \",\" + sizey\nstop\n*a\nstop\n*bye\nout = a");
    startSettled("qrv-gui-layout");
    Image shown;
    std::string error;
    EXPECT_TRUE(captureUntil(m_window, shown, error,
        [&](Image const& s) {
            return s.width == 320 && s.height == 240 && s.at(c.outsideX, c.outsideY) == 0x0000FFu
                && (c.insideX < 0 || s.at(c.insideX, c.insideY) != 0x0000FFu);
        }))
        << error << " outside: " << std::hex << (shown.width == 320 ? shown.at(c.outsideX, c.outsideY) : 0)
        << ", inside: " << (shown.width == 320 && c.insideX >= 0 ? shown.at(c.insideX, c.insideY) : 0);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "320,240");
}

ControlLayoutCase const kControlLayoutCases[] = {
    // Default 64 x 24 buttons, one under the other: below the third.
    { "ButtonsInAColumn", "button \"a\", *a : button \"b\", *a : button \"c\", *a", 30, 74, 30, 60 },
    { "LongLabelAtTheEdge", "pos 270, 200 : button \"Continue to the next page\", *a", 260, 230, 300, 212 },
    { "InputBox", "sdim s, 64 : input s", 30, 26, 30, 12 },
    // A closed drop-down list is one line high, its list in the popup.
    { "DropDownIsOneLine", "b = 0 : combox b, 100, \"apple\\nbanana\\ncherry\"", 30, 40, 30, 16 },
    // A label wraps inside its rectangle.
    { "LabelWraps",
        "s = \"A&B and a long line of words that cannot fit in one line of a small label at all\" : mesbox s, 120, 60, "
        "2",
        125, 10 },
};

INSTANTIATE_TEST_SUITE_P(Objects, GtkControlLayout, ::testing::ValuesIn(kControlLayoutCases),
    [](auto const& info) { return std::string(info.param.name); });

// The bars of a sizeable window move by the core's steps (vertical: 8 a
// line, 25 a page): a click in the trough pages, the arrow at the end and
// a wheel notch over the view move a line.
TEST_F(GtkBackend, ScrollBarsMoveByTheirSteps)
{
    compile("closejump *done\nscreen 2, 200, 150, 0, 0, 0, 100, 80\ntitle \"qrv-gui-steps\"\nstop\n*done\n"
            "gsel 2 : ginfo 4 : out = \"\" + prmx + \",\" + prmy");
    startSettled("qrv-gui-steps");
    clickAt(108, 60); // the trough below the thumb
    clickAt(108, 74); // the arrow at the bottom
    tool(
        m_dir, { "xdotool", "mousemove", "--window", std::to_string(m_window), "50", "40", "click", "5" }); // the wheel
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "0,41");
}

TEST_F(GtkBackend, PopupRepeatsItsBufferAsTiles)
{
    expectPopupRepeatsItsBuffer("qrv-gui-tiles");
}

TEST_F(GtkBackend, SizeableWindowCannotBeMaximized)
{
    expectSizeableWindowNotMaximized("qrv-gui-nomax");
}

// The windows carry the program's icon: 32 x 32, a white Q on dark blue
// inside a transparent edge.
TEST_F(GtkBackend, WindowShowsTheProgramIcon)
{
    compile("title \"qrv-gui-icon\"\nclosejump *bye\nstop\n*bye");
    startSettled("qrv-gui-icon");
    std::vector<unsigned long> icon = windowIcon(m_window);
    ASSERT_GE(icon.size(), 2u + 32 * 32);
    ASSERT_EQ(icon[0], 32u);
    ASSERT_EQ(icon[1], 32u);
    auto at = [&](int x, int y) { return icon[2 + size_t(y) * 32 + size_t(x)] & 0xFFFFFFFFu; };
    EXPECT_EQ(at(0, 0) >> 24, 0u); // transparent
    EXPECT_EQ(at(16, 1), 0xFF000080u);
    EXPECT_EQ(at(16, 3), 0xFFFFFFFFu);
    EXPECT_EQ(at(22, 26), 0xFFFFFF00u);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

// Mouse button 1 held on a control is down for keystate as on the view.
TEST_F(GtkBackend, ButtonHeldOnAControlIsDown)
{
    compile("title \"qrv-gui-held\"\nbutton \"hold\", *a\nrepeat : keystate a, 0x41 : keystate b, 1\n"
            "if a : if b : break\nawait 10 : loop\nout = \"down\"\ngoto *done\n*a\nstop\n*done");
    startSettled("qrv-gui-held");
    EXPECT_EQ(holdKeyAndButtonAt(20, 10), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "down");
}

// Tab moves no focus and Return presses no focused button, as in a plain
// window of the standard controls: the typed text stays in the input box,
// and the button runs only when clicked.
TEST_F(GtkBackend, TabAndReturnLeaveTheFocusAlone)
{
    compile("title \"qrv-gui-tab\"\nsdim s, 64 : n = 0 : input s : button \"count\", *count\n"
            "pos 0, 60 : button \"ok\", *ok\nstop\n*count\nn++ : stop\n*ok\nout = s + \",\" + n");
    startSettled("qrv-gui-tab");
    focusWindow(m_window);
    clickAt(20, 10);
    tool(m_dir, { "xdotool", "key", "--delay", "30", "x", "Tab", "y", "Tab", "Tab", "Return", "z" });
    std::this_thread::sleep_for(200ms);
    clickAt(20, 70);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "xyz,0");
}

// A drop-down list open when its window goes away goes with it and leaves
// no grab behind: the run goes on taking clicks, or ends cleanly.
struct OpenListCase {
    char const* name;
    char const* action; // what the script does once the list is open
    bool runEnds; // the main window is closed instead, from outside
};

void PrintTo(OpenListCase const& c, std::ostream* os)
{
    *os << c.name;
}

class GtkOpenList : public GtkBackend, public ::testing::WithParamInterface<OpenListCase> { };

TEST_P(GtkOpenList, GoesWithItsWindow)
{
    OpenListCase const& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        compile(std::string("title \"qrv-gui-lists\"\nbutton \"ok\", *ok\n"
                            "screen 2, 200, 120, 0, 700, 100 : title \"qrv-gui-list\" : k = 0 : combox k, 100, "
                            "\"a\\nb\\nc\"\n"
                            "repeat : filesize \"go.txt\" : if bytecount >= 0 : break\nawait 20 : loop\n")
            + c.action + "\nstop\n*ok\nout = \"ok\""));
    startGtk("qrv-gui-lists");
    unsigned long list = findWindow("qrv-gui-list");
    ASSERT_NE(list, 0u) << errors();
    std::this_thread::sleep_for(300ms);
    // The list's popup (a window the toolkit names after the program)
    // shows; a click the window was not ready for is made again.
    auto popups = [&] { return windowsNamed("qrvrun").size(); };
    // After the whole suite on one display a click now and then opens
    // nothing; the keyboard (the box has the focus) is tried in turn.
    bool open = false;
    for (int attempt = 0; attempt < 6 && !open; ++attempt) {
        auto const before = popups();
        if (attempt % 2 == 0) {
            tool(m_dir, { "xdotool", "mousemove", "--window", std::to_string(list), "20", "10", "click", "1" });
        } else {
            focusWindow(list);
            tool(m_dir, { "xdotool", "key", "--window", std::to_string(list), "alt+Down" });
        }
        for (int i = 0; i < 10 && !open; ++i) {
            std::this_thread::sleep_for(100ms);
            open = popups() > before;
        }
    }
    ASSERT_TRUE(open) << "the list did not open";
    std::this_thread::sleep_for(200ms);
    if (c.runEnds) {
        ASSERT_TRUE(requestClose(m_window));
    } else {
        writeFile(m_dir / "go.txt", "go");
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(windowsNamed("qrv-gui-list").empty());
        clickAt(20, 10);
    }
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(errors().find("CRITICAL"), std::string::npos) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), c.runEnds ? "" : "ok");
}

OpenListCase const kOpenListCases[] = {
    { "WindowHidden", "gsel 2, -1", false },
    { "RunEnds", "", true },
};

INSTANTIATE_TEST_SUITE_P(Lists, GtkOpenList, ::testing::ValuesIn(kOpenListCases),
    [](auto const& info) { return std::string(info.param.name); });

// A multi-line text box has a frame: its edge is not its white inside.
TEST_F(GtkBackend, TextBoxHasAFrame)
{
    compile("title \"qrv-gui-frame\"\nclosejump *bye\nscreen 0, 320, 240 : title \"qrv-gui-frame\"\n"
            "color 0, 0, 255 : boxf : pos 0, 0 : sdim t, 64 : mesbox t, 200, 100, 1\nstop\n*bye");
    startSettled("qrv-gui-frame");
    Image shown;
    std::string error;
    EXPECT_TRUE(captureUntil(m_window, shown, error, [](Image const& s) {
        return s.width == 320 && s.at(100, 0) != 0xFFFFFFu && s.at(100, 0) != 0x0000FFu && s.at(0, 50) != 0xFFFFFFu
            && s.at(0, 50) != 0x0000FFu;
    })) << error;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

// A multi-line text box takes no more typed text than its variable holds.
TEST_F(GtkBackend, TextBoxKeepsItsLimit)
{
    compile("title \"qrv-gui-limit\"\nsdim t, 8 : mesbox t, 200, 100, 1 : pos 0, 150 : button \"ok\", *ok\nstop\n"
            "*ok\nobjmessage 0, 0x0E, 0, t : out = \"\" + stat");
    startSettled("qrv-gui-limit");
    focusWindow(m_window);
    clickAt(20, 10);
    tool(m_dir, { "xdotool", "type", "--delay", "20", "abcdefghijkl" });
    clickAt(20, 160);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "7");
}

TEST_F(GtkBackend, FileDialogReturnsTheTypedPath)
{
    compile("title \"qrv-gui-file\"\ndialog \"txt\", 17\nout = \"\" + stat + \",\" + restext");
    startSettled("qrv-gui-file");
    unsigned long chooser = findWindow("Save As");
    ASSERT_NE(chooser, 0u);
    std::string path = (m_dir / "chosen.txt").string();
    // A chooser still settling (slow under the sanitizers) drops the keys
    // typed into it; the whole name is typed again until it closes.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        std::this_thread::sleep_for(attempt ? 1500ms : 500ms);
        focusWindow(chooser);
        tool(m_dir, { "xdotool", "key", "ctrl+a" });
        tool(m_dir, { "xdotool", "type", "--delay", "10", path });
        tool(m_dir, { "xdotool", "key", "Return" });
        closed = waitClosed(chooser, "Save As");
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1," + path);
}

// ---- media ----------------------------------------------------------------------

// A video plays in the window at the screen's current position: a frame of
// it shows there while the rest of the window keeps its white.
TEST_F(GtkBackend, VideoFrameShowsInTheWindowRectangle)
{
    ASSERT_EQ(makeGreenVideo(m_dir / "clip.avi", 60), "");
    setenv("QRV_AUDIO_SINK", "fakesink", 1);
    compile("title \"qrv-gui-video\"\nscreen 0, 160, 120, 0 : title \"qrv-gui-video\"\n"
            "pos 20, 30 : mediaload \"clip.avi\" : mediaplay\nstop");
    startGtk("qrv-gui-video");
    Image shot;
    std::string error;
    bool green = false;
    // The first frames need a moment to arrive; look a few times.
    for (int i = 0; i < 20 && !green; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shot, error)) << error;
        ASSERT_GE(shot.width, 160);
        uint32_t const inside = shot.at(20 + 32, 30 + 24); // the video is 64 x 48 at (20, 30)
        green = (inside >> 16) < 40 && (inside >> 8 & 0xFF) > 200 && (inside & 0xFF) < 40;
    }
    EXPECT_TRUE(green) << "no video frame in the window: " << std::hex << shot.at(20 + 32, 30 + 24) << " "
                       << readFile(m_dir / "gtk.err");
    EXPECT_EQ(shot.at(10, 10), 0xFFFFFFu);
    EXPECT_EQ(shot.at(20 + 64 + 5, 30 + 48 + 5), 0xFFFFFFu);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
}

// However a video stops, the window shows the script's screen again where
// its frames were: the red the script drew, no green frame left behind.
struct VideoStopCase {
    char const* name;
    char const* stop; // the script's line that stops the video
};

void PrintTo(VideoStopCase const& c, std::ostream* os)
{
    *os << c.name;
}

class GtkVideoStop : public GtkBackend, public ::testing::WithParamInterface<VideoStopCase> { };

TEST_P(GtkVideoStop, ShowsTheScreenAgain)
{
    ASSERT_EQ(makeGreenVideo(m_dir / "clip.avi", 200), "");
    setenv("QRV_AUDIO_SINK", "fakesink", 1);
    compile(std::string("title \"qrv-gui-vstop\"\nclosejump *bye\nscreen 0, 160, 120, 0 : title \"qrv-gui-vstop\"\n"
                        "color 255, 0, 0 : boxf : pos 0, 96 : button \"stop\", *halt\n"
                        "pos 20, 30 : mediaload \"clip.avi\" : mediaplay\nstop\n*halt\n")
        + GetParam().stop + "\nsdim s, 8 : s = \"stopped\" : bput \"stopped.txt\", s, 7, 0\nstop\n*bye");
    startGtk("qrv-gui-vstop");
    Image shot;
    std::string error;
    auto centre = [](Image const& s) { return s.width >= 160 ? s.at(20 + 32, 30 + 24) : 0u; };
    ASSERT_TRUE(captureUntil(m_window, shot, error,
        [&](Image const& s) {
            uint32_t c = centre(s);
            return (c >> 16) < 40 && (c >> 8 & 0xFF) > 200 && (c & 0xFF) < 40;
        }))
        << "no video frame: " << std::hex << centre(shot) << " " << error << errors();
    clickAt(10, 106);
    for (int i = 0; i < 50 && readFile(m_dir / "stopped.txt").empty(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(readFile(m_dir / "stopped.txt"), "stopped") << errors();
    // A frame already on its way when the video stopped must not show either.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(captureUntil(m_window, shot, error, [&](Image const& s) { return centre(s) == 0xFF0000u; }))
        << "still " << std::hex << centre(shot) << " " << error;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

VideoStopCase const kVideoStopCases[] = {
    { "Mediastop", "mediastop" },
    { "StoppedByCommand", "mcisend \"stop myid\"" },
    { "ClosedByCommand", "mcisend \"close myid\"" },
};

INSTANTIATE_TEST_SUITE_P(Ends, GtkVideoStop, ::testing::ValuesIn(kVideoStopCases),
    [](auto const& info) { return std::string(info.param.name); });

// Rows of a rectangle holding dark (text) pixels.
int inkRows(Image const& image, int left, int top, int right, int bottom)
{
    int rows = 0;
    for (int y = top; y < bottom && y < image.height; ++y) {
        bool ink = false;
        for (int x = left; x < right && x < image.width && !ink; ++x) {
            uint32_t c = image.at(x, y);
            ink = ((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) < 3 * 90;
        }
        rows += ink;
    }
    return rows;
}

// A control made after objfont 2 shows its text in the screen's font: a
// 40-pixel face makes text several times taller than the toolkit's own.
TEST_F(GtkBackend, ControlsUseTheObjectFont)
{
    compile("title \"qrv-gui-font\"\nobjsize 200, 60\nfont \"Sans\", 40 : objfont 2 : button \"MM\", *a\n"
            "objfont 0 : button \"MM\", *a\nstop\n*a");
    startSettled("qrv-gui-font");
    Image shown;
    std::string error;
    int big = 0, plain = 0;
    for (int attempt = 0; attempt < 30 && (big < 20 || plain == 0); ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        big = inkRows(shown, 8, 8, 192, 52);
        plain = inkRows(shown, 8, 68, 192, 112);
    }
    EXPECT_GE(big, 20);
    EXPECT_GT(plain, 0);
    EXPECT_LT(plain * 2, big);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
}

// The about item opens from the keyboard's menu key and shows the about box.
TEST_F(GtkBackend, AboutItemShowsTheAboutBox)
{
    compile("title \"qrv-gui-about\"\nstop");
    startSettled("qrv-gui-about");
    focusWindow(m_window);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(m_window), "Menu" });
    std::this_thread::sleep_for(300ms);
    tool(m_dir, { "xdotool", "key", "Down", "Return" });
    unsigned long box = findWindow("QRV information");
    ASSERT_NE(box, 0u);
    focusWindow(box);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(box), "Return" });
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
}

// A bound copy has the about item only when Ctrl is held as it starts,
// before any of its windows could see the key.
struct BoundAboutCase {
    char const* name;
    bool ctrlHeld;
};

void PrintTo(BoundAboutCase const& c, std::ostream* os)
{
    *os << c.name;
}

class GtkBoundAbout : public GtkBackend, public ::testing::WithParamInterface<BoundAboutCase> { };

TEST_P(GtkBoundAbout, AboutItemOnlyWithCtrl)
{
    compile("title \"qrv-gui-bound\"\nstop");
    ASSERT_EQ(runProgram({ binPath("qrvpack").string(), "bind", binPath("qrvrun").string(), "game", "start.ax" }, m_dir,
                  {}, m_dir / "pack.out", m_dir / "pack.err"),
        0)
        << readFile(m_dir / "pack.err");
    bool const ctrl = GetParam().ctrlHeld;
    if (ctrl)
        tool(m_dir, { "xdotool", "keydown", "ctrl" });
    fs::path dir = m_dir;
    m_run = std::async(std::launch::async, [dir] {
        return runProgram({ (dir / "game").string() }, dir,
            { { "QRV_PLATFORM", "gtk" }, { "QRV_MODULE_DIR", QRV_BIN_DIR } }, dir / "gtk.out", dir / "gtk.err");
    });
    m_window = findWindow("qrv-gui-bound");
    std::this_thread::sleep_for(300ms);
    if (ctrl)
        tool(m_dir, { "xdotool", "keyup", "ctrl" });
    ASSERT_NE(m_window, 0u) << errors();
    focusWindow(m_window);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(m_window), "Menu" });
    std::this_thread::sleep_for(300ms);
    tool(m_dir, { "xdotool", "key", "Down", "Return" });
    std::this_thread::sleep_for(1s);
    std::vector<unsigned long> boxes = windowsNamed("QRV information");
    EXPECT_EQ(boxes.size(), ctrl ? 1u : 0u);
    for (unsigned long box : boxes)
        ASSERT_TRUE(requestClose(box));
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

BoundAboutCase const kBoundAboutCases[] = {
    { "CtrlHeld", true },
    { "CtrlNotHeld", false },
};

INSTANTIATE_TEST_SUITE_P(Starts, GtkBoundAbout, ::testing::ValuesIn(kBoundAboutCases),
    [](auto const& info) { return std::string(info.param.name); });

// A bound screen saver started with /s: its borderless window fills the
// display and the first mouse movement after the grace period ends it.
TEST_F(GtkBackend, ScreenSaverRunsFullScreenUntilInput)
{
    compile(kSaverScript);
    std::string const saver = "saver";
    bindSaver(binPath("qrvrun"), saver);
    fs::path dir = m_dir;
    m_run = std::async(std::launch::async, [dir, saver] {
        return runProgram({ (dir / saver).string(), "/s" }, dir,
            { { "QRV_PLATFORM", "gtk" }, { "QRV_MODULE_DIR", QRV_BIN_DIR } }, dir / "gtk.out", dir / "gtk.err");
    });
    m_window = findWindow("qrv-gui-saver");
    ASSERT_NE(m_window, 0u) << readFile(m_dir / "gtk.err");
    expectSaverFillsTheDisplay();
    expectSaverEndsOnInput();
}

// The colour chooser offers basic colours besides the custom ones: pure
// red and pure blue swatches show in it.
TEST_F(GtkBackend, ColourChooserOffersBasicColours)
{
    compile("title \"qrv-gui-basic\"\ndialog \"\", 32 : out = \"\" + stat");
    tool(m_dir, { "xdotool", "mousemove", "1200", "1000" }); // away from where the dialog opens
    startSettled("qrv-gui-basic");
    unsigned long chooser = focusDialog("Color");
    ASSERT_NE(chooser, 0u) << readFile(m_dir / "out.txt") << errors();
    Image shown;
    std::string error;
    auto count = [](Image const& s, uint32_t color) {
        int n = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                n += s.at(x, y) == color;
        return n;
    };
    EXPECT_TRUE(captureUntil(chooser, shown, error, [&](Image const& s) {
        return count(s, 0xFF0000) > 50 && count(s, 0x0000FF) > 50;
    })) << error;
    ASSERT_TRUE(requestClose(chooser)); // closed, not answered: no key is left for the next dialog
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "0");
}

// The chooser starts at grey, whatever the drawing colour: confirmed at
// once it answers 128, 128, 128.
TEST_F(GtkBackend, ColourChooserStartsAtGrey)
{
    compile(
        "title \"qrv-gui-grey\"\ncolor 255, 0, 0\ndialog \"\", 32 : out = \"\" + stat + \",\" + selr + \",\" + selg + "
        "\",\" + selb");
    startSettled("qrv-gui-grey");
    unsigned long chooser = focusDialog("Color");
    ASSERT_NE(chooser, 0u) << errors();
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(chooser), "alt+s" });
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1,128,128,128");
}

// The colour chooser with its editor: a colour typed into the editor's
// entry and confirmed (Alt+S, the Select button) reaches stat and selr,
// selg, selb; cancelling leaves stat 0.
TEST_F(GtkBackend, ColourChooserReturnsTheTypedColour)
{
    compile(
        "title \"qrv-gui-colour\"\ndialog \"\", 33 : out = \"\" + stat + \",\" + selr + \",\" + selg + \",\" + selb\n"
        "dialog \"\", 32 : out += \";\" + stat");
    startSettled("qrv-gui-colour");
    unsigned long chooser = focusDialog("Color");
    ASSERT_NE(chooser, 0u);
    // The editor's entry sits at the top left of the dialog.
    tool(m_dir, { "xdotool", "mousemove", "--window", std::to_string(chooser), "130", "35", "click", "1" });
    tool(m_dir, { "xdotool", "key", "ctrl+a" });
    tool(m_dir, { "xdotool", "type", "--delay", "10", "#123456" });
    tool(m_dir, { "xdotool", "key", "Return" });
    std::this_thread::sleep_for(200ms);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(chooser), "alt+s" });
    std::this_thread::sleep_for(300ms);
    chooser = findWindow("Color");
    ASSERT_NE(chooser, 0u);
    focusWindow(chooser);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(chooser), "Escape" });
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1,18,52,86;0");
}

// ---- display modes -------------------------------------------------------------

// A mode change scales the main window's view to fill the display (here
// 1280 x 1024: 8 times, 32-pixel bars above and below); the script sees the
// mode's size, the window and the pointer in its coordinates, and
// dispmode 0 brings the window back.
TEST_F(GtkBackend, DisplayModeScalesTheMainWindow)
{
    std::string const drawing = "title \"qrv-gui-mode\"\nscreen 0, 160, 120\n"
                                "color 255, 0, 0 : boxf 0, 0, 79, 59 : color 0, 0, 255 : boxf 80, 60, 159, 119\n"
                                "color 255, 255, 0 : boxf 10, 70, 11, 71 : color 0, 255, 0 : pos 90, 4 : mes \"Hi\"\n";
    compile(drawing + "stop");
    ASSERT_EQ(runHeadless(m_dir / "dump"), 0) << readFile(m_dir / "headless.err");
    Image view;
    ASSERT_TRUE(readPng(m_dir / "dump" / "screen0.png", view));
    compile(drawing
        + "dispmode 1 : out = \"\" + dispx + \",\" + dispy + \",\" + stat\n"
          "ginfo 2 : out += \";\" + prmx + \",\" + prmy : ginfo 3 : out += \",\" + prmx + \",\" + prmy\n"
          "out += \";\" + sizex + \",\" + sizey\n"
          "repeat : keystate b, 1 : if b : break\nawait 10 : loop\n"
          "out += \";\" + ptrx + \",\" + ptry : dispmode 0\nclosejump *done\nstop\n*done");
    startGtk("qrv-gui-mode");

    int const scale = 8, top = 32;
    auto scaledMismatch = [&](Image const& shown) {
        int bad = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                bool inView = y >= top && y < top + view.height * scale;
                uint32_t want = inView ? view.at(x / scale, (y - top) / scale) : 0;
                bad += shown.at(x, y) != want;
            }
        return bad;
    };
    Image shown;
    std::string error;
    int mismatch = -1;
    for (int attempt = 0; attempt < 30 && mismatch != 0; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        mismatch = shown.width == 1280 && shown.height == 1024 ? scaledMismatch(shown) : -1;
    }
    ASSERT_EQ(mismatch, 0) << "window " << shown.width << "x" << shown.height;

    // Pixel (100, 50) of the view, on the screen; the button is held until
    // the script has seen it.
    tool(m_dir,
        { "xdotool", "mousemove", std::to_string(100 * scale + 3), std::to_string(top + 50 * scale + 5), "mousedown",
            "1" });
    bool back = captureUntil(m_window, shown, error, [&](Image const& s) {
        bool same = s.width == view.width && s.height == view.height;
        for (int y = 0; same && y < view.height; ++y)
            for (int x = 0; same && x < view.width; ++x)
                same = s.at(x, y) == view.at(x, y);
        return same;
    });
    tool(m_dir, { "xdotool", "mouseup", "1" });
    EXPECT_TRUE(back) << "window " << shown.width << "x" << shown.height;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    // The window is its view at the mode's origin, in the mode's coordinates.
    EXPECT_EQ(readFile(m_dir / "out.txt"), "640,480,0;0,0,160,120;160,120;100,50");
}

// ---- the choice of backend ----------------------------------------------------

struct ChoiceCase {
    char const* name;
    char const* platform; // QRV_PLATFORM
    char const* display; // DISPLAY
    int exitCode;
    char const* message; // expected on standard error
};

void PrintTo(ChoiceCase const& c, std::ostream* os)
{
    *os << c.name;
}

class BackendChoice : public ::testing::TestWithParam<ChoiceCase> { };

// The desktop runs only where a display opens; without QRV_PLATFORM the run
// falls back to headless, with it the run fails with a message.
TEST_P(BackendChoice, FollowsTheDisplay)
{
    ChoiceCase const& c = GetParam();
    fs::path dir = freshDir();
    std::vector<uint8_t> object;
    std::string errors;
    ASSERT_TRUE(compileScript("stop", object, errors)) << errors;
    writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
    int code = runProgram({ binPath("qrvrun").string(), "start.ax" }, dir,
        { { "QRV_PLATFORM", c.platform }, { "DISPLAY", c.display }, { "WAYLAND_DISPLAY", "" } }, dir / "out.txt",
        dir / "err.txt");
    EXPECT_EQ(code, c.exitCode);
    EXPECT_NE(readFile(dir / "err.txt").find(c.message), std::string::npos) << readFile(dir / "err.txt");
}

ChoiceCase const kChoiceCases[] = {
    { "NoDisplayFallsBackToHeadless", "", "", 0, "nothing is left to wake it" },
    { "UnreachableDisplayFallsBackToHeadless", "", ":4242", 0, "nothing is left to wake it" },
    { "GtkAskedForWithoutADisplayFails", "gtk", "", 2, "platform \"gtk\" cannot run here: no display" },
    { "GtkAskedForAnUnreachableDisplayFails", "gtk", ":4242", 2,
        "platform \"gtk\" cannot run here: cannot open the display :4242" },
};

INSTANTIATE_TEST_SUITE_P(Runs, BackendChoice, ::testing::ValuesIn(kChoiceCases),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
