// The Win32 backend under 64-bit Wine on a real X display (Xvfb in CI):
// the 64-bit Windows build's qrvrun.exe runs with QRV_PLATFORM=win32, its
// windows are captured with xwd and compared with the native headless dump
// of the same script, and input is driven with xdotool.
//
// QRV_WIN32_BIN names the Windows build's program folder (build-win64/bin),
// QRV_WINE the Wine that runs it (default /usr/lib/wine/wine64); without
// QRV_WIN32_BIN the tests skip, with it a missing qrvrun.exe or Wine fails.
// scripts/test-win32-gui.sh runs them, with one wineserver for the run.
#include <cstdio>
#include <thread>

#include "desktop_harness.h"
#include "x11_close.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Win32Backend : public DesktopRun {
protected:
    Win32Backend()
        : DesktopRun("win32")
    {
    }

    void SetUp() override
    {
        char const* bin = std::getenv("QRV_WIN32_BIN");
        if (!bin || !*bin)
            GTEST_SKIP() << "QRV_WIN32_BIN is not set (the Windows build's bin folder)";
        m_exe = fs::path(bin) / "qrvrun.exe";
        ASSERT_TRUE(fs::exists(m_exe)) << m_exe << " is missing";
        char const* wine = std::getenv("QRV_WINE");
        m_wine = wine && *wine ? wine : "/usr/lib/wine/wine64";
        ASSERT_TRUE(fs::exists(m_wine)) << m_wine << " is missing (package wine64)";
        DesktopRun::SetUp();
    }

    void TearDown() override
    {
        DesktopRun::TearDown();
        // A run that never showed its window ends with the prefix's Wine
        // processes; the next test finds a wineserver kept again.
        if (m_run.valid() && m_run.wait_for(0s) != std::future_status::ready) {
            tool(m_dir, { "wineserver", "-k" });
            m_run.wait_for(10s);
            tool(m_dir, { "wineserver", "-p" });
        }
    }

    std::vector<std::string> runtimeCommand() override
    {
        if (!m_bound.empty()) {
            std::vector<std::string> argv { m_wine.string(), (m_dir / m_bound).string() };
            argv.insert(argv.end(), m_boundArgs.begin(), m_boundArgs.end());
            return argv;
        }
        return { m_wine.string(), m_exe.string(), "start.ax" };
    }

    // What a program writes to a file of the test's directory, once it is there.
    std::string written(std::string const& name)
    {
        for (int i = 0; i < 100; ++i) {
            if (std::string text = readFile(m_dir / name); !text.empty())
                return text;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    std::map<std::string, std::string> runtimeEnvironment() override
    {
        return { { "QRV_PLATFORM", "win32" }, { "WINEDEBUG", "-all" } };
    }

    fs::path m_exe;
    fs::path m_wine;
    std::string m_bound; // a bound copy started with m_boundArgs instead
    std::vector<std::string> m_boundArgs;
};

// ---- what the windows show --------------------------------------------------

class Win32Drawing : public Win32Backend, public ::testing::WithParamInterface<DrawCase> { };

TEST_P(Win32Drawing, ShowsWhatTheHeadlessDumpShows)
{
    expectShowsTheHeadlessDump(GetParam());
}

// Windows draws text with its own fonts: those cases are compared elsewhere.
std::vector<DrawCase> withoutText()
{
    std::vector<DrawCase> cases;
    for (DrawCase const& c : drawCases())
        if (!c.text)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Win32Drawing, ::testing::ValuesIn(withoutText()),
    [](auto const& info) { return std::string(info.param.name); });

// ---- input ------------------------------------------------------------------

// What the user does on the real controls, and the same input scripted for
// the headless run: both runs must write the same.
struct InputCase {
    char const* name;
    char const* source; // after the line that titles the window
    std::vector<char const*> actions; // "click x y", "type text" or "key name", on the window in order
    char const* events; // the same input for the headless backend
    char const* expected; // what both write
};

void PrintTo(InputCase const& c, std::ostream* os)
{
    *os << c.name;
}

class Win32Input : public Win32Backend, public ::testing::WithParamInterface<InputCase> {
protected:
    void act(std::string const& action)
    {
        size_t space = action.find(' ');
        std::string verb = action.substr(0, space), rest = action.substr(space + 1);
        if (verb == "click") {
            int x = 0, y = 0;
            ASSERT_EQ(std::sscanf(rest.c_str(), "%d %d", &x, &y), 2) << action;
            clickAt(x, y);
        } else {
            ASSERT_TRUE(verb == "type" || verb == "key") << action;
            tool(m_dir, { "xdotool", verb, "--delay", "20", rest });
        }
        std::this_thread::sleep_for(100ms);
    }
};

TEST_P(Win32Input, WritesWhatTheHeadlessRunWrites)
{
    InputCase const& c = GetParam();
    std::string title = std::string("qrv-w32-") + c.name;
    compile("title \"" + title + "\"\n" + c.source);
    ASSERT_EQ(runHeadless(m_dir / "dump", c.events), 0) << readFile(m_dir / "headless.err");
    std::string headless = readFile(m_dir / "out.txt");
    EXPECT_EQ(headless, c.expected) << readFile(m_dir / "headless.err");
    fs::remove(m_dir / "out.txt");

    startSettled(title);
    focusWindow(m_window);
    for (char const* action : c.actions)
        act(action);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), headless);
}

InputCase const kInputCases[] = {
    { "Button", "button \"go\", *go\nstop\n*go\nout = \"clicked \" + stat", { "click 20 10" }, "wait objclick 0 0\n",
        "clicked 0" },
    { "Input", "sdim s, 64 : input s : button \"ok\", *ok\nstop\n*ok\nout = s + \",\" + stat",
        { "click 20 10", "type hello 42", "click 20 34" }, "wait objtype 0 0 hello 42\nwait objclick 0 1\n",
        "hello 42,1" },
    // A check box, the second item of a list box, a numeric input box.
    { "Objects",
        "c = 0 : l = -1 : n = 0\npos 0, 0 : chkbox \"tick\", c\npos 0, 40 : listpick l, 60, \"x\\ny\\nz\"\n"
        "pos 0, 150 : input n\npos 0, 200 : button \"ok\", *ok\nstop\n*ok\n"
        "out = \"\" + c + \",\" + l + \",\" + n + \",\" + stat",
        { "click 10 12", "click 10 60", "click 20 160", "type 12ab", "click 20 210" },
        "wait objclick 0 0\nwait objpick 0 1 1\nwait objtype 0 2 12ab\nwait objclick 0 3\n", "1,1,12,3" },
    // The drop-down list opened with a click, its second item taken with the keys.
    { "DropDownList",
        "k = -1 : combox k, 100, \"a\\nb\\nc\" : pos 0, 150 : button \"ok\", *ok\nstop\n*ok\n"
        "out = \"\" + k + \",\" + stat",
        { "click 20 10", "key Down", "key Down", "key Return", "click 20 160" },
        "wait objpick 0 0 1\nwait objclick 0 1\n", "1,1" },
};

INSTANTIATE_TEST_SUITE_P(Scripts, Win32Input, ::testing::ValuesIn(kInputCases),
    [](auto const& info) { return std::string(info.param.name); });

// ptrx/ptry follow the pointer in client coordinates, keystate sees a held
// key and mouse button 1 (key 1); the cursor's display position less the
// window's (ginfo 0 and 2) is where the client area starts, as headless.
TEST_F(Win32Backend, KeysAndTheMouseReachTheScript)
{
    compile("title \"qrv-w32-keys\"\nrepeat\nkeystate a, 0x41 : keystate b, 1\n"
            "if ptrx = 30 : if ptry = 20 : if a : if b : break\nawait 10\nloop\nginfo 0 : cx = prmx : cy = prmy : "
            "ginfo 2\ndx = cx - prmx : dy = cy - prmy : out = \"\" + dx + \",\" + dy");
    ASSERT_EQ(runHeadless(m_dir / "dump", "wait move 0 30 20\nwait keydown a\nwait press 0 left\n"), 0)
        << readFile(m_dir / "headless.err");
    std::string headless = readFile(m_dir / "out.txt");
    EXPECT_EQ(headless, "33,42");
    fs::remove(m_dir / "out.txt");

    startSettled("qrv-w32-keys");
    int code = holdKeyAndButtonAt(30, 20);
    EXPECT_EQ(code, 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), headless);
}

// The system's bars are 17 pixels wide at 96 DPI, one more than the core
// counts.
TEST_F(Win32Backend, SizeableWindowScrollsWithItsBars)
{
    expectSizeableWindowScrolls("qrv-w32-sizeable", 17);
}

// The about item, last of the system menu (opened with Alt+Space), shows
// the about box.
TEST_F(Win32Backend, ViewFollowsTheDraggedThumb)
{
    expectViewFollowsTheDraggedThumb("qrv-w32-drag", 17);
}

TEST_F(Win32Backend, PopupRepeatsItsBufferAsTiles)
{
    expectPopupRepeatsItsBuffer("qrv-w32-tiles");
}

// A script that never removes its objects meets the control limit before
// the system gives out: one message, and the run goes on without the
// controls past the limit. The limit is lowered here: thousands of controls
// take Wine minutes.
TEST_F(Win32Backend, ControlsStopAtTheLimit)
{
    compile("title \"qrv-w32-many\"\nrepeat 30 : pos 0, 0 : button \"b\", *a : loop\ngoto *done\n*a\nstop\n"
            "*done\nout = \"made\"");
    auto env = runtimeEnvironment();
    env["QRV_CONTROL_LIMIT"] = "20";
    EXPECT_EQ(runProgram(runtimeCommand(), m_dir, env, m_dir / "win32.out", m_dir / "win32.err"), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "made");
    std::string const said = errors();
    std::string const message = "20 controls exist; no more are made";
    size_t const at = said.find(message);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(message, at + message.size()), std::string::npos) << "told more than once: " << said;
}

// Columns of a rectangle holding dark (text) pixels.
int inkColumns(Image const& image, int left, int top, int right, int bottom)
{
    int columns = 0;
    for (int x = left; x < right && x < image.width; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && y < image.height && !ink; ++y) {
            uint32_t c = image.at(x, y);
            ink = ((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) < 3 * 90;
        }
        columns += ink;
    }
    return columns;
}

// A label (mesbox style 2) shows an '&' as it is, marking no mnemonic: its
// text is wider than the same without the '&'.
TEST_F(Win32Backend, LabelShowsItsAmpersand)
{
    compile("title \"qrv-w32-label\"\nclosejump *done\ns = \"A&B\" : mesbox s, 120, 30, 2\npos 0, 40 : t = \"AB\" : "
            "mesbox t, 120, 30, 2\nstop\n*done");
    startSettled("qrv-w32-label");
    Image shown;
    std::string error;
    int with = 0, without = 0;
    EXPECT_TRUE(captureUntil(m_window, shown, error,
        [&](Image const& s) {
            with = inkColumns(s, 0, 0, 120, 30);
            without = inkColumns(s, 0, 40, 120, 70);
            return without > 0 && with > without + 3;
        }))
        << error << "; ink columns " << with << " with the '&', " << without << " without";
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

TEST_F(Win32Backend, AboutItemShowsTheAboutBox)
{
    compile("title \"qrv-w32-about\"\nclosejump *bye\nstop\n*bye\nout = \"bye\"");
    startSettled("qrv-w32-about");
    focusWindow(m_window);
    tool(m_dir, { "xdotool", "key", "--delay", "200", "alt+space", "Up", "Return" });
    unsigned long box = findWindow("QRV information");
    ASSERT_NE(box, 0u) << errors();
    // Closed from its frame: a box with OK alone answers OK. (A Return
    // typed into it just after the menu closed is not taken reliably.)
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(requestClose(box));
    waitClosed(box, "QRV information");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "bye");
}

// A bound saver started with /s fills the display; a second one started
// while it runs ends at once without a window (it finds "tavwndp"); the first
// mouse movement after the grace period ends the first.
TEST_F(Win32Backend, SecondSaverEndsWhileOneRuns)
{
    compile(kSaverScript);
    bindSaver(m_exe, "saver.exe");
    m_bound = "saver.exe";
    m_boundArgs = { "/s" };
    start("qrv-gui-saver");
    expectSaverFillsTheDisplay();
    EXPECT_EQ(runProgram(runtimeCommand(), m_dir, runtimeEnvironment(), m_dir / "second.out", m_dir / "second.err"), 0)
        << readFile(m_dir / "second.err");
    EXPECT_EQ(windowsNamed("qrv-gui-saver").size(), 1u);
    expectSaverEndsOnInput();
}

// A preview (/p handle) makes screen 0 a child of the window the handle
// names, at that window's outer size, and ends with it: here the window is
// another runtime's main window, whose handle the probe plug-in reads from
// its screen record.
TEST_F(Win32Backend, PreviewTakesTheSizeOfTheWindowItNames)
{
    std::string const size = "ginfo 2 : l = prmx : t = prmy : ginfo 3\n"
                             "w = prmx - l : h = prmy - t : sdim s, 64 : s = \"\" + w + \"x\" + h\n";
    compile("color 0, 0, 255 : boxf\n" + size + "textlen n, s : bput \"preview.txt\", s, n, 0\nstop");
    bindSaver(m_exe, "preview.exe");
    compile("#lib \"probe.dll\"\n#func pr_window 2\n#func pr_last 0x10\nscreen 0, 320, 200\ntitle \"qrv-w32-host\"\n"
        + size
        + "pr_window : pr_last 0, 0, 0 : s = restext + \" \" + s\ntextlen n, s : bput \"host.txt\", s, n, 0\nstop");
    start("qrv-w32-host");
    std::string host = written("host.txt");
    size_t space = host.find(' ');
    ASSERT_NE(space, std::string::npos) << host << errors();
    m_bound = "preview.exe";
    m_boundArgs = { "/p", host.substr(0, space) };
    std::vector<std::string> argv = runtimeCommand();
    fs::path dir = m_dir;
    auto env = runtimeEnvironment();
    auto preview = std::async(std::launch::async,
        [dir, argv, env] { return runProgram(argv, dir, env, dir / "preview.out", dir / "preview.err"); });
    EXPECT_EQ(written("preview.txt"), host.substr(space + 1)) << readFile(m_dir / "preview.err");
    EXPECT_EQ(host.substr(space + 1), "326x225");
    // Not captured: Wine shows no child window of one process inside another
    // process's window (it gives such a child no X window and draws it
    // nowhere), so the preview is checked by its size alone.
    // The preview ends with the window it lives in.
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    ASSERT_EQ(preview.wait_for(10s), std::future_status::ready) << "the preview outlived its window";
    EXPECT_EQ(preview.get(), 0) << readFile(m_dir / "preview.err");
}

TEST_F(Win32Backend, MessageBoxAnsweredWithReturn)
{
    compile("title \"qrv-w32-main\"\ndialog \"Proceed?\", 2, \"qrv-w32-ask\"\nout = \"\" + stat");
    start("qrv-w32-main");
    unsigned long box = focusDialog("qrv-w32-ask");
    ASSERT_NE(box, 0u) << errors();
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(box), "Return" });
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "6");
}

// ---- file and colour dialogs ------------------------------------------------

// The path a Windows program under Wine sees for a host path: drive Z: is
// the host's root.
std::string windowsPath(fs::path const& path)
{
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

struct FileDialogCase {
    char const* name;
    int type;
    char const* title; // Wine's own title of the dialog
    char const* file; // typed as a full path
    bool exists; // the open dialog asks before taking a file that does not exist
    bool taken; // false: a name the scripts' code page cannot hold is refused as a cancel
};

void PrintTo(FileDialogCase const& c, std::ostream* os)
{
    *os << c.name;
}

class Win32FileDialog : public Win32Backend, public ::testing::WithParamInterface<FileDialogCase> { };

// A full path typed into the name field and confirmed with Return is the
// answer (stat 1); a second dialog cancelled with Escape gives stat 0 and
// leaves the initial text, an asterisk, a dot and the extension.
TEST_P(Win32FileDialog, ReturnsTheTypedPathOrTheInitialText)
{
    FileDialogCase const& c = GetParam();
    std::string const type = std::to_string(c.type);
    compile("title \"qrv-w32-file\"\ndialog \"txt\", " + type
        + "\nout = \"\" + stat + \",\" + restext\ndialog \"txt\", " + type + "\nout += \";\" + stat + \",\" + restext");
    if (c.exists)
        writeFile(m_dir / c.file, "text");
    start("qrv-w32-file");
    unsigned long dialog = focusDialog(c.title);
    ASSERT_NE(dialog, 0u) << errors();
    // The name field has the focus, its text selected.
    std::string const path = windowsPath(m_dir / c.file);
    tool(m_dir, { "xdotool", "type", "--delay", "10", path });
    tool(m_dir, { "xdotool", "key", "Return" });
    ASSERT_TRUE(waitClosed(dialog, c.title));
    dialog = focusDialog(c.title);
    ASSERT_NE(dialog, 0u) << errors();
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(dialog), "Escape" });
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), (c.taken ? "1," + path : std::string("0,*.txt")) + ";0,*.txt");
}

FileDialogCase const kFileDialogCases[] = {
    { "Open", 16, "Open", "chosen.txt", true, true },
    { "Save", 17, "Save As", "saved.txt", false, true },
    // Not cut down to a near name ("cafe.txt"): that would be another file.
    { "SaveOutsideTheCodePage", 17, "Save As", "caf\xC3\xA9.txt", false, false },
};

INSTANTIATE_TEST_SUITE_P(Scripts, Win32FileDialog, ::testing::ValuesIn(kFileDialogCases),
    [](auto const& info) { return std::string(info.param.name); });

// Wine's colour dialog opened expanded (type 33): pure red taken from the
// basic colours, added to the custom colours and confirmed reaches stat,
// selr, selg and selb; the next dialog (type 32) offers red as its first
// custom colour, and Escape gives stat 0 and keeps the colour result.
TEST_F(Win32Backend, ColourChooserReturnsTheChosenColour)
{
    compile(
        "title \"qrv-w32-colour\"\ndialog \"\", 33 : out = \"\" + stat + \",\" + selr + \",\" + selg + \",\" + selb\n"
        "dialog \"\", 32 : out += \";\" + stat + \",\" + selr + \",\" + selg + \",\" + selb");
    start("qrv-w32-colour");
    unsigned long chooser = focusDialog("Color");
    ASSERT_NE(chooser, 0u) << errors();
    // Client points of Wine's layout: red, first of the basic colours'
    // second row; then Add to Custom Colors (Alt+A) and OK.
    auto click = [&](int x, int y) {
        tool(m_dir,
            { "xdotool", "mousemove", "--window", std::to_string(chooser), std::to_string(x), std::to_string(y),
                "click", "1" });
        std::this_thread::sleep_for(200ms);
    };
    click(20, 49);
    tool(m_dir, { "xdotool", "key", "alt+a" });
    std::this_thread::sleep_for(200ms);
    click(40, 260);
    ASSERT_TRUE(waitClosed(chooser, "Color"));
    chooser = focusDialog("Color");
    ASSERT_NE(chooser, 0u) << errors();
    Image shown;
    std::string error;
    EXPECT_TRUE(captureUntil(chooser, shown, error,
        [](Image const& image) { return image.width > 18 && image.height > 181 && image.at(18, 181) == 0xFF0000u; }))
        << "the first custom colour is not red " << error;
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(chooser), "Escape" });
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "1,255,0,0;0,255,0,0");
}

TEST_F(Win32Backend, ClosingTheWindowReachesTheExitLabel)
{
    compile("title \"qrv-w32-close\"\nclosejump *bye\nstop\n*bye\nout = \"bye\"");
    start("qrv-w32-close");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "bye");
}

TEST_F(Win32Backend, ClosingWithoutAnExitLabelEndsTheRun)
{
    compile("title \"qrv-w32-end\"\nstop\nout = \"never\"");
    start("qrv-w32-end");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_FALSE(fs::exists(m_dir / "out.txt"));
}

// Messages outside objmessage's own set reach the real control: the line
// length and a line copied through lParam (its first word the room).
TEST_F(Win32Backend, ObjmessageSendsAnyMessageToTheControl)
{
    compile("title \"qrv-w32-raw\"\nsdim s, 64 : s = \"hello\" : input s\nv = 0 : objmessage 0, 0xC1, 0, v, 1\n"
            "out = \"\" + stat\nsdim b, 64 : putw b, 0, 60 : objmessage 0, 0xC4, 0, b\n"
            "out += \",\" + stat + \",\" + b");
    EXPECT_EQ(runProgram(runtimeCommand(), m_dir, runtimeEnvironment(), m_dir / "win32.out", m_dir / "win32.err"), 0)
        << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "5,5,hello");
}

} // namespace
} // namespace qrv::test
