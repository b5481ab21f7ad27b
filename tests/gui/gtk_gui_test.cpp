// The GTK backend on a real X display (Xvfb in CI): what a window shows is
// captured with xwd and compared pixel for pixel with the headless dump of
// the same script, and input is driven with xdotool.
//
// scripts/test.sh runs these under xvfb-run with QRV_GUI_TESTS=1, which
// makes a missing display or tool a failure; without that variable they
// skip where there is no display.
#include <thread>

#include "desktop_harness.h"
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
    unsigned long box = findWindow("qrv-gui-ask");
    ASSERT_NE(box, 0u);
    std::this_thread::sleep_for(300ms);
    focusWindow(box);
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
    focusWindow(m_window);
    tool(m_dir,
        { "xdotool", "mousemove", "--window", std::to_string(m_window), "30", "20", "keydown", "a", "mousedown", "1" });
    int code = finish();
    tool(m_dir, { "xdotool", "mouseup", "1", "keyup", "a" });
    EXPECT_EQ(code, 0) << readFile(m_dir / "gtk.err");
    // Without a window manager the client area is the whole window.
    EXPECT_EQ(readFile(m_dir / "out.txt"), "30,20");
}

// A sizeable window shows the top left of its buffer with scroll bars; a
// click on the vertical bar scrolls, and the core's offset (ginfo 4) agrees
// with what the window shows.
TEST_F(GtkBackend, SizeableWindowScrollsWithItsBars)
{
    compile(
        "closejump *done\nscreen 2, 200, 150, 0, 0, 0, 100, 80\ntitle \"qrv-gui-sizeable\"\n"
        "repeat 150 : color cnt, 255 - cnt, cnt * 3 : boxf 0, cnt, 199, cnt : loop\n"
        "color 255, 255, 255 : boxf 10, 10, 20, 20\nstop\n*done\ngsel 2 : ginfo 4 : out = \"\" + prmx + \",\" + prmy");
    ASSERT_EQ(runHeadless(m_dir / "dump"), 0) << readFile(m_dir / "headless.err");
    Image buffer;
    ASSERT_TRUE(readPng(m_dir / "dump" / "screen2.png", buffer));
    ASSERT_EQ(buffer.width, 200);

    startGtk("qrv-gui-sizeable");
    // The view at buffer offset (0, dy)?
    auto showsAt = [&](Image const& shown, int dy) {
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                if (shown.at(x, y) != buffer.at(x, y + dy))
                    return false;
        return true;
    };
    Image shown;
    std::string error;
    bool top = false;
    for (int attempt = 0; attempt < 30 && !top; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        top = shown.width == 100 + 16 && shown.height == 80 + 16 && showsAt(shown, 0);
    }
    ASSERT_TRUE(top) << "window " << shown.width << "x" << shown.height;

    clickAt(108, 70); // on the vertical bar, near its end
    int scrolled = -1;
    for (int attempt = 0; attempt < 30 && scrolled < 1; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        for (int dy = 1; dy <= 70 && scrolled < 1; ++dy)
            if (showsAt(shown, dy))
                scrolled = dy;
    }
    ASSERT_GT(scrolled, 0);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "0," + std::to_string(scrolled));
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

TEST_F(GtkBackend, FileDialogReturnsTheTypedPath)
{
    compile("title \"qrv-gui-file\"\ndialog \"txt\", 17\nout = \"\" + stat + \",\" + restext");
    startSettled("qrv-gui-file");
    unsigned long chooser = findWindow("Save As");
    ASSERT_NE(chooser, 0u);
    std::this_thread::sleep_for(500ms);
    focusWindow(chooser);
    std::string path = (m_dir / "chosen.txt").string();
    tool(m_dir, { "xdotool", "key", "ctrl+a" });
    tool(m_dir, { "xdotool", "type", "--delay", "10", path });
    tool(m_dir, { "xdotool", "key", "Return" });
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1," + path);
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
    { "GtkAskedForWithoutADisplayFails", "gtk", "", 2, "platform \"gtk\" is not available" },
};

INSTANTIATE_TEST_SUITE_P(Runs, BackendChoice, ::testing::ValuesIn(kChoiceCases),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
