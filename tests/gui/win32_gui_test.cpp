// The Win32 backend under 64-bit Wine on a real X display (Xvfb in CI):
// the 64-bit Windows build's qrvrun.exe runs with QRV_PLATFORM=win32, its
// windows are captured with xwd and compared with the native headless dump
// of the same script, and input is driven with xdotool.
//
// QRV_WIN32_BIN names the Windows build's program folder (build-win64/bin),
// QRV_WINE the Wine that runs it (default /usr/lib/wine/wine64); without
// QRV_WIN32_BIN the tests skip, with it a missing qrvrun.exe or Wine fails.
// scripts/test-win32-gui.sh runs them, with one wineserver for the run.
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

    std::vector<std::string> runtimeCommand() override { return { m_wine.string(), m_exe.string(), "start.ax" }; }

    std::map<std::string, std::string> runtimeEnvironment() override
    {
        return { { "QRV_PLATFORM", "win32" }, { "WINEDEBUG", "-all" } };
    }

    fs::path m_exe;
    fs::path m_wine;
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

TEST_F(Win32Backend, ClickingAButtonJumpsToItsLabel)
{
    compile("title \"qrv-w32-button\"\nbutton \"go\", *go\nstop\n*go\nout = \"clicked\"");
    startSettled("qrv-w32-button");
    clickAt(20, 10);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "clicked");
}

TEST_F(Win32Backend, TypingIntoAnInputBoxWritesTheVariable)
{
    compile("title \"qrv-w32-input\"\nsdim s, 64 : input s : button \"ok\", *ok\nstop\n*ok\nout = s");
    startSettled("qrv-w32-input");
    focusWindow(m_window);
    clickAt(20, 10);
    tool(m_dir, { "xdotool", "type", "--delay", "20", "hello 42" });
    clickAt(20, 34);
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "hello 42");
}

TEST_F(Win32Backend, MessageBoxAnsweredWithReturn)
{
    compile("title \"qrv-w32-main\"\ndialog \"Proceed?\", 2, \"qrv-w32-ask\"\nout = \"\" + stat");
    start("qrv-w32-main");
    unsigned long box = findWindow("qrv-w32-ask");
    ASSERT_NE(box, 0u) << errors();
    std::this_thread::sleep_for(300ms);
    focusWindow(box);
    tool(m_dir, { "xdotool", "key", "--window", std::to_string(box), "Return" });
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "6");
}

TEST_F(Win32Backend, ClosingTheWindowReachesTheExitLabel)
{
    compile("title \"qrv-w32-close\"\nclosejump *bye\nstop\n*bye\nout = \"bye\"");
    start("qrv-w32-close");
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(readFile(m_dir / "out.txt"), "bye");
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
