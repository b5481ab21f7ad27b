// Running the runtime on a real X display (Xvfb in CI) for the desktop
// backends' tests: windows are found and driven with xdotool, captured with
// xwd and compared with the headless dump of the same script.
//
// scripts/test.sh runs these with QRV_GUI_TESTS=1, which makes a missing
// display or tool a failure; without that variable they skip where there is
// no display.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/support/script_runner.h"

namespace qrv::test {

// An RGB image, row 0 at the top.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        uint8_t const* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool readPng(std::filesystem::path const& path, Image& out);
// An XWD window dump of a TrueColor visual (what xwd writes for a 24-bit
// Xvfb screen).
bool readXwd(std::string const& bytes, Image& out, std::string& error);
// A program on PATH, or an empty path.
std::filesystem::path toolPath(std::string const& name);
// True when QRV_GUI_TESTS asks for the tests to run (missing parts fail).
bool guiRequired();
// A tool run in dir; its standard output.
std::string tool(std::filesystem::path const& dir, std::vector<std::string> argv, int* status = nullptr);

// A window manager (openbox) on the display while the object lives, for
// the tests of what only a window manager does (frames, maximizing).
class WindowManager {
public:
    explicit WindowManager(std::filesystem::path const& dir);
    ~WindowManager();
    WindowManager(WindowManager const&) = delete;
    WindowManager& operator=(WindowManager const&) = delete;
    // True once it manages the display.
    bool running() const { return m_running; }

private:
    std::filesystem::path m_dir;
    int m_pid = -1;
    bool m_running = false;
};

// A drawing script whose window must show what the headless dump shows.
struct DrawCase {
    char const* name;
    char const* source;
    char const* file = nullptr; // a picture from the test data, copied beside the script
    bool text = false; // draws text: fonts differ between window systems
};
void PrintTo(DrawCase const& c, std::ostream* os);
std::span<DrawCase const> drawCases();

// One run of the runtime on the display. A backend's fixture says how the
// runtime is started; its standard output and error go to <name>.out and
// <name>.err in the test's directory.
class DesktopRun : public ::testing::Test {
protected:
    explicit DesktopRun(std::string name)
        : m_name(std::move(name))
    {
    }

    void SetUp() override;
    void TearDown() override;

    // The runtime's command line and environment, for start.ax in m_dir.
    virtual std::vector<std::string> runtimeCommand() = 0;
    virtual std::map<std::string, std::string> runtimeEnvironment() = 0;

    // Compiles the script (output collected as in the unit tests) into m_dir.
    void compile(std::string const& source);
    // The headless run, fed the scripted input of events (docs/events.md)
    // when there is any.
    int runHeadless(std::filesystem::path const& dumpDir, std::string const& events = {});
    // Starts the runtime and waits for its window.
    void start(std::string const& title);
    // start, then a moment for the window to be drawn and take input.
    void startSettled(std::string const& title);
    // A click at a client point of the window.
    void clickAt(int x, int y);
    void focusWindow(unsigned long window);
    // Holds the key A and mouse button 1 with the pointer at a client point
    // until the run ends; its exit status.
    int holdKeyAndButtonAt(int x, int y);
    unsigned long findWindow(std::string const& title);
    // The visible windows titled exactly title, now.
    std::vector<unsigned long> windowsNamed(std::string const& title);
    // A dialog titled title, given a moment to take input and focused; 0
    // when none shows.
    unsigned long focusDialog(std::string const& title);
    // Waits until window, titled title, is no longer shown (5 s at most).
    bool waitClosed(unsigned long window, std::string const& title);
    bool capture(unsigned long window, Image& out, std::string& error);
    // Captures the window every 100 ms until done holds for what it shows
    // (3 s at most); false when it never does (error; a capture that fails
    // is tried again).
    bool captureUntil(
        unsigned long window, Image& shown, std::string& error, std::function<bool(Image const&)> const& done);
    // Binds start.ax to the runtime as the screen saver name, in m_dir.
    void bindSaver(std::filesystem::path const& runtime, std::string const& name);
    // A saver running kSaverScript (started by the caller, window m_window)
    // fills the display in green until the mouse moves; then it ends.
    void expectSaverFillsTheDisplay();
    void expectSaverEndsOnInput();
    // The runtime's exit status (-100 when it does not end in time).
    int finish();
    // What the runtime wrote on standard error.
    std::string errors();
    // The case's window equals the headless dump of its screen 0, then the
    // window is closed and the run ends.
    void expectShowsTheHeadlessDump(DrawCase const& c);
    // A sizeable window titled title shows the top left of its buffer with
    // scroll bars barWidth pixels wide; a click on the vertical bar scrolls,
    // and the core's offset (ginfo 4) agrees with what the window shows.
    void expectSizeableWindowScrolls(std::string const& title, int barWidth);
    // The same window: while the thumb of its vertical bar is dragged (and
    // held), the view follows it.
    void expectViewFollowsTheDraggedThumb(std::string const& title, int barWidth);
    // Starts the sizeable window of those two (a 100 x 80 view of a 200 x 150
    // buffer of coloured rows), its headless buffer in buffer.
    void startSizeableWindow(std::string const& title, Image& buffer);
    // A borderless popup titled title, larger than its buffer, shows the
    // buffer as tiles.
    void expectPopupRepeatsItsBuffer(std::string const& title);
    // Under a window manager (openbox, started here), a sizeable window
    // titled title is not maximized by a maximize request (the window
    // manager's button, a pager's): it grows at most to its buffer.
    void expectSizeableWindowNotMaximized(std::string const& title);

    static constexpr char const* kSaverScript
        = "barescreen 2, dispx, dispy, 0, 0, 0 : title \"qrv-gui-saver\"\ncolor 0, 128, 0 : boxf\n"
          "repeat : await 20 : loop";

    std::string m_name;
    std::filesystem::path m_dir;
    std::future<int> m_run;
    unsigned long m_window = 0;
};

} // namespace qrv::test
