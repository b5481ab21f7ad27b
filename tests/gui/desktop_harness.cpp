// The desktop test harness: X tools, image readers, one runtime run on the
// display, and the drawing cases every desktop backend shows.
#include "desktop_harness.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <png.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "x11_close.h"

namespace qrv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Decodes through libpng's simplified API. Both dimensions are set before the pixels are decoded,
// so after a false return out may already hold the new size with incomplete pixels.
bool readPng(fs::path const& path, Image& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format must be set between the two read calls: it asks libpng to convert whatever the
    // file holds to 8-bit RGB, and PNG_IMAGE_SIZE computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Takes only version 7 ZPixmap dumps of TrueColor windows at 24 or 32 bits per pixel. Every check
// comes before the first write to out, so a failed read leaves the caller's previous image intact.
bool readXwd(std::string const& bytes, Image& out, std::string& error)
{
    // Header words are big-endian whatever the pixel byte order is: bytes 01 02 03 04 give
    // 0x01020304. There is no bounds check here, so the size test below must come before the first
    // call.
    auto field = [&](size_t i) -> uint32_t {
        auto const* p = reinterpret_cast<uint8_t const*>(bytes.data()) + i * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (bytes.size() < 100) {
        error = "short XWD header";
        return false;
    }
    uint32_t headerSize = field(0), version = field(1), format = field(2), width = field(4), height = field(5);
    uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), visualClass = field(13);
    uint32_t masks[3] = { field(14), field(15), field(16) };
    uint32_t colors = field(19);
    if (version != 7 || format != 2 || visualClass != 4 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        error = "unsupported XWD: version " + std::to_string(version) + " format " + std::to_string(format) + " class "
            + std::to_string(visualClass) + " bpp " + std::to_string(bitsPerPixel);
        return false;
    }
    // Pixels follow the header and a colour table of 12 bytes per entry. With a header size of 107
    // and 256 colours they start at 107 + 3072 = 3179.
    size_t data = size_t(headerSize) + size_t(colors) * 12;
    // The size_t products keep large header values from wrapping in 32 bits, and the 16384 cap
    // bounds the allocation below.
    if (width > 16384 || height > 16384 || bytes.size() < data + size_t(bytesPerLine) * height) {
        error = "truncated XWD";
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    out.rgb.assign(size_t(width) * height * 3, 0);
    size_t step = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        auto const* row = reinterpret_cast<uint8_t const*>(bytes.data()) + data + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t const* p = row + x * step;
            uint32_t v = 0;
            // Assembles the pixel value with its lowest byte first. For the bytes 10 20 30 00,
            // byte order 0 gives 0x00302010; any other order reads them from the far end and gives
            // 0x10203000.
            for (size_t b = 0; b < step; ++b)
                v |= uint32_t(p[byteOrder == 0 ? b : step - 1 - b]) << (8 * b);
            for (int c = 0; c < 3; ++c) {
                uint32_t m = masks[c];
                // __builtin_ctz is undefined for 0, so an empty mask takes shift 0, which makes
                // its range 0 and its channel 0.
                int shift = m ? __builtin_ctz(m) : 0;
                // The shifted mask is the channel's largest value, used to scale to 0..255. Mask
                // 0x00FF00 has range 255, so 0x008000 gives 128; a 10-bit channel has range 1023,
                // so 512 gives 127.
                uint32_t range = m >> shift;
                out.rgb[(size_t(y) * width + x) * 3 + size_t(c)]
                    = uint8_t(range ? ((v & m) >> shift) * 255 / range : 0);
            }
        }
    }
    return true;
}

// The first PATH directory that holds the name wins, and empty entries are skipped. An empty
// result means the tool is absent, which callers test before relying on it.
fs::path toolPath(std::string const& name)
{
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && fs::exists(fs::path(dir) / name))
            return fs::path(dir) / name;
    return {};
}

// Unset, empty and "0" all mean no; any other value means yes. SetUp uses this to choose between
// failing and skipping when the display or a tool is missing.
bool guiRequired()
{
    char const* v = std::getenv("QRV_GUI_TESTS");
    return v && *v && std::string(v) != "0";
}

// A tool run in dir; its standard output.
std::string tool(fs::path const& dir, std::vector<std::string> argv, int* status)
{
    argv[0] = toolPath(argv[0]).string();
    // The counter lives as long as the process, so each call gets its own output file (tool1.out,
    // tool2.out) and numbering carries on across tests.
    static int n = 0;
    fs::path out = dir / ("tool" + std::to_string(++n) + ".out");
    int code = runProgram(argv, dir, {}, out, dir / "tool.err");
    if (status)
        *status = code;
    return readFile(out);
}

// Whether a window manager has announced itself on the root window.
bool managed(fs::path const& dir)
{
    // The text is searched because xprop prints "window id" only when the property is set;
    // otherwise it prints a message that the property was not found.
    return tool(dir, { "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).find("window id") != std::string::npos;
}

// Starts openbox as a child and polls for up to about 5 seconds until it has announced itself. If
// openbox or xprop is absent nothing is started, so callers must check running() before they
// depend on it.
WindowManager::WindowManager(fs::path const& dir)
    : m_dir(dir)
{
    fs::path openbox = toolPath("openbox");
    if (openbox.empty() || toolPath("xprop").empty())
        return;
    // The child leaves through _exit when exec fails, so it does not run the test process's exit
    // handlers or flush its copied buffers. The parent then simply polls until its time is up.
    m_pid = fork();
    if (m_pid == 0) {
        execl(openbox.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 50 && m_pid > 0 && !m_running; ++i) {
        std::this_thread::sleep_for(100ms);
        m_running = managed(m_dir);
    }
}

WindowManager::~WindowManager()
{
    // Covers both a manager that was not started and a failed fork. The check matters because kill
    // with 0 or -1 would signal a whole group of processes instead of one child.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Blocks until openbox has exited and reaps it, so no zombie stays behind.
    waitpid(m_pid, nullptr, 0);
    // The next test starts on a bare display.
    for (int i = 0; i < 50 && managed(m_dir); ++i)
        std::this_thread::sleep_for(100ms);
}

// FAIL and GTEST_SKIP both return from here and keep the test body from running. TearDown still
// runs, with no run started.
void DesktopRun::SetUp()
{
    char const* display = std::getenv("DISPLAY");
    bool ready = display && *display && !toolPath("xdotool").empty() && !toolPath("xwd").empty();
    if (!ready) {
        if (guiRequired())
            FAIL() << "QRV_GUI_TESTS is set but there is no X display with xdotool and xwd";
        GTEST_SKIP() << "no X display (set QRV_GUI_TESTS=1 under Xvfb to run these)";
    }
    m_dir = freshDir();
}

// Only acts on a run still in progress. The future comes from std::async, whose destructor blocks
// until the thread returns, so a program left running would hang the whole test binary.
void DesktopRun::TearDown()
{
    // valid() has to be asked first: waiting on a future that was never started, or whose result
    // finish() has already taken, is undefined.
    if (m_run.valid() && m_run.wait_for(0s) != std::future_status::ready) {
        // A run that never ended: close its window, then cut its
        // connection to the display, so the thread returns.
        if (m_window) {
            requestClose(m_window);
            if (m_run.wait_for(3s) != std::future_status::ready)
                tool(m_dir, { "xdotool", "windowkill", std::to_string(m_window) });
        }
        m_run.wait_for(5s);
    }
}

// Wraps the script so that whatever it leaves in out is written to out.txt at its end. A script
// that halts at stop reaches that trailer only by a jump, such as closejump *done. The added first
// line shifts line numbers in compile errors by one.
void DesktopRun::compile(std::string const& source)
{
    std::string full = "sdim out, 8000\n" + source + "\ntextlen outlen__, out\nbput \"out.txt\", out, outlen__, 0\n";
    std::vector<uint8_t> object;
    std::string errors;
    ASSERT_TRUE(compileScript(full, object, errors)) << errors;
    writeFile(m_dir / "start.ax", std::string(object.begin(), object.end()));
}

// Runs the start.ax that compile() wrote, so compile() must come first. It returns the exit code,
// and the images land in dumpDir as screen0.png, screen2.png and so on, by window number.
int DesktopRun::runHeadless(fs::path const& dumpDir, std::string const& events)
{
    std::map<std::string, std::string> env { { "QRV_PLATFORM", "headless" }, { "QRV_DUMP", dumpDir.string() } };
    if (!events.empty()) {
        writeFile(m_dir / "events.txt", events);
        env["QRV_EVENTS"] = (m_dir / "events.txt").string();
    }
    return runProgram(
        { binPath("qrvrun").string(), "start.ax" }, m_dir, env, m_dir / "headless.out", m_dir / "headless.err");
}

// The program runs on a second thread while the test drives its window from this one. findWindow()
// polls m_run, so the future must be assigned before the search.
void DesktopRun::start(std::string const& title)
{
    fs::path dir = m_dir;
    auto argv = runtimeCommand();
    auto env = runtimeEnvironment();
    std::string name = m_name;
    // The lambda owns copies, so the thread does not touch the fixture's members. launch::async is
    // needed: a deferred task would not start until get(), and no window would appear.
    m_run = std::async(std::launch::async,
        [dir, argv, env, name] { return runProgram(argv, dir, env, dir / (name + ".out"), dir / (name + ".err")); });
    m_window = findWindow(title);
    ASSERT_NE(m_window, 0u) << "no window named " << title << "; " << errors();
}

// A visible window may not be ready for input yet; the extra 300 ms let it settle before a test
// clicks or sends requests.
void DesktopRun::startSettled(std::string const& title)
{
    start(title);
    std::this_thread::sleep_for(300ms);
}

// Coordinates count from the window's top left corner, not the display's.
void DesktopRun::clickAt(int x, int y)
{
    tool(m_dir,
        { "xdotool", "mousemove", "--window", std::to_string(m_window), std::to_string(x), std::to_string(y), "click",
            "1" });
}

// --sync makes xdotool wait until the focus has moved, so keys sent afterwards reach this window.
void DesktopRun::focusWindow(unsigned long window)
{
    tool(m_dir, { "xdotool", "windowfocus", "--sync", std::to_string(window) });
}

// Presses the key and the button without releasing them, then waits for the program to end by
// itself while both are down. They are released even when finish() times out, since held input
// stays on the display and would leak into the next test.
int DesktopRun::holdKeyAndButtonAt(int x, int y)
{
    focusWindow(m_window);
    tool(m_dir,
        { "xdotool", "mousemove", "--window", std::to_string(m_window), std::to_string(x), std::to_string(y), "keydown",
            "a", "mousedown", "1" });
    int code = finish();
    tool(m_dir, { "xdotool", "mouseup", "1", "keyup", "a" });
    return code;
}

// xdotool treats the name as a regular expression. The anchors keep "qrv-gui-Text" from matching a
// longer title, and titles should avoid characters special to such patterns. No match gives an
// empty list.
std::vector<unsigned long> DesktopRun::windowsNamed(std::string const& title)
{
    std::istringstream found(tool(m_dir, { "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }));
    std::vector<unsigned long> windows;
    for (unsigned long id = 0; found >> id;)
        windows.push_back(id);
    return windows;
}

// Tries 100 times with 100 ms between, about 10 seconds. The pause is a wait on the run itself, so
// a program that ends early gives 0 at once instead of using up the time.
unsigned long DesktopRun::findWindow(std::string const& title)
{
    for (int i = 0; i < 100; ++i) {
        if (std::vector<unsigned long> found = windowsNamed(title); !found.empty())
            return found.front();
        if (m_run.wait_for(100ms) == std::future_status::ready)
            return 0;
    }
    return 0;
}

// Returns 0, with no focus change, when the dialog does not appear.
unsigned long DesktopRun::focusDialog(std::string const& title)
{
    unsigned long dialog = findWindow(title);
    if (dialog) {
        std::this_thread::sleep_for(300ms);
        focusWindow(dialog);
    }
    return dialog;
}

// Compares the id as well as the title, so another window with the same title does not count as
// this one still being open. Gives up after about 5 seconds.
bool DesktopRun::waitClosed(unsigned long window, std::string const& title)
{
    for (int i = 0; i < 50; ++i) {
        std::vector<unsigned long> const found = windowsNamed(title);
        if (std::find(found.begin(), found.end(), window) == found.end())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool DesktopRun::capture(unsigned long window, Image& out, std::string& error)
{
    int status = 0;
    std::string dump = tool(m_dir, { "xwd", "-silent", "-id", std::to_string(window) }, &status);
    if (status != 0) {
        error = "xwd failed";
        return false;
    }
    return readXwd(dump, out, error);
}

// Polls for about 3 seconds plus the time of the captures. On success shown is the image that
// satisfied done, though error may still hold text from an earlier failed attempt; on failure
// shown is the last readable image.
bool DesktopRun::captureUntil(
    unsigned long window, Image& shown, std::string& error, std::function<bool(Image const&)> const& done)
{
    // A dump taken while the window changes may fail to read: the next
    // one is taken all the same, and the last failure is told at the end.
    std::string failed;
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::this_thread::sleep_for(100ms);
        if (!capture(window, shown, error)) {
            failed = error;
            continue;
        }
        if (done(shown))
            return true;
    }
    error = "window " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + " never showed it"
        + (failed.empty() ? "" : "; a capture failed: " + failed);
    return false;
}

// Binds the start.ax in the test directory, so compile() must come first. The bound program is
// written there too, under the given name.
void DesktopRun::bindSaver(fs::path const& runtime, std::string const& name)
{
    ASSERT_EQ(runProgram({ binPath("qrvpack").string(), "bind", runtime.string(), name, "--mode", "s", "start.ax" },
                  m_dir, {}, m_dir / "pack.out", m_dir / "pack.err"),
        0)
        << readFile(m_dir / "pack.err");
}

// Needs a 1280 by 1024 display and a script that paints its centre with color 0, 128, 0, which
// reads back as 0x008000.
void DesktopRun::expectSaverFillsTheDisplay()
{
    Image shown;
    std::string error;
    EXPECT_TRUE(captureUntil(m_window, shown, error, [](Image const& s) {
        return s.width == 1280 && s.height == 1024 && s.at(640, 512) == 0x008000;
    })) << error;
}

void DesktopRun::expectSaverEndsOnInput()
{
    EXPECT_NE(m_run.wait_for(300ms), std::future_status::ready) << "ended without input";
    // Two moves with a pause give real motion even if the pointer already rested at 100, 100.
    tool(m_dir, { "xdotool", "mousemove", "100", "100", "sleep", "0.1", "mousemove", "300", "200" });
    EXPECT_EQ(finish(), 0) << errors();
}

// Gives -100 when the run is still going after 10 seconds, and leaves the future valid so that
// TearDown can end it. Otherwise get() uses up the future, so call this once for each start.
int DesktopRun::finish()
{
    if (m_run.wait_for(10s) != std::future_status::ready)
        return -100;
    return m_run.get();
}

std::string DesktopRun::errors()
{
    return readFile(m_dir / (m_name + ".err"));
}

// The headless run of the same compiled script gives the reference image, and the window must
// match it pixel for pixel. The title added here is how start() finds the window.
void DesktopRun::expectShowsTheHeadlessDump(DrawCase const& c)
{
    std::string title = std::string("qrv-gui-") + c.name;
    compile("title \"" + title + "\"\n" + c.source + "\nstop");
    // The script names the picture without a directory, so bmpsuite/g/rgb24.bmp is copied in as
    // plain rgb24.bmp.
    if (c.file)
        fs::copy_file(fs::path(QRV_TESTDATA_DIR) / c.file, m_dir / fs::path(c.file).filename());
    ASSERT_EQ(runHeadless(m_dir / "dump"), 0) << readFile(m_dir / "headless.err");
    Image expected;
    ASSERT_TRUE(readPng(m_dir / "dump" / "screen0.png", expected));

    start(title);
    // The window may still be drawing: compare until it matches or time is up.
    Image shown;
    std::string error;
    // -1 means nothing has been compared yet, which lets the loop run its first attempt.
    int mismatch = -1, firstX = 0, firstY = 0;
    for (int attempt = 0; attempt < 30 && mismatch != 0; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        ASSERT_EQ(shown.width, expected.width);
        ASSERT_EQ(shown.height, expected.height);
        mismatch = 0;
        // Counts every differing pixel but keeps the position of the first one only, since the
        // post-increment yields 0 just once per pass.
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                if (shown.at(x, y) != expected.at(x, y) && mismatch++ == 0)
                    firstX = x, firstY = y;
    }
    EXPECT_EQ(mismatch, 0) << "first difference at " << firstX << "," << firstY << ": shown " << std::hex
                           << shown.at(firstX, firstY) << ", dump " << expected.at(firstX, firstY);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

// Shows a 200 by 150 buffer through a 100 by 80 view. Each row's red value equals its row number,
// so a captured view tells how far it has scrolled. When closed, the script jumps to *done and
// writes its scroll position to out.txt.
void DesktopRun::startSizeableWindow(std::string const& title, Image& buffer)
{
    compile("closejump *done\nscreen 2, 200, 150, 0, 0, 0, 100, 80\ntitle \"" + title + "\"\n"
        + "repeat 150 : color cnt, 255 - cnt, cnt * 3 : boxf 0, cnt, 199, cnt : loop\n"
          "color 255, 255, 255 : boxf 10, 10, 20, 20\nstop\n*done\ngsel 2 : ginfo 4 : out = \"\" + prmx + \",\" + "
          "prmy");
    ASSERT_EQ(runHeadless(m_dir / "dump"), 0) << readFile(m_dir / "headless.err");
    ASSERT_TRUE(readPng(m_dir / "dump" / "screen2.png", buffer));
    ASSERT_EQ(buffer.width, 200);
    start(title);
    // The assertion inside start() returns only from start(), so the window is checked again to
    // stop here as well.
    ASSERT_NE(m_window, 0u);
}

// Tells whether the top left 100 by 80 pixels show the buffer from row dy down; the bars outside
// that area are ignored. dy may be at most 70, as 70 + 79 = 149 is the buffer's last row.
static bool sizeableViewAt(Image const& shown, Image const& buffer, int dy)
{
    if (shown.width < 100 || shown.height < 80)
        return false;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (shown.at(x, y) != buffer.at(x, y + dy))
                return false;
    return true;
}

// The view must move while the button is still down, not only once it is released.
void DesktopRun::expectViewFollowsTheDraggedThumb(std::string const& title, int barWidth)
{
    Image buffer;
    ASSERT_NO_FATAL_FAILURE(startSizeableWindow(title, buffer));
    Image shown;
    std::string error;
    ASSERT_TRUE(captureUntil(m_window, shown, error, [&](Image const& s) { return sizeableViewAt(s, buffer, 0); }))
        << error;
    // The thumb sits below the arrow at the top; dragged down and held.
    std::string const bar = std::to_string(100 + barWidth / 2);
    // With a bar 16 wide the press lands at 108, 24, just under the arrow. Two relative moves of
    // 10 then drag the thumb 20 pixels down, and the button stays pressed.
    tool(m_dir,
        { "xdotool", "mousemove", "--window", std::to_string(m_window), bar, std::to_string(barWidth + 8), "mousedown",
            "1", "mousemove_relative", "0", "10", "mousemove_relative", "0", "10" });
    int scrolled = -1;
    bool moved = captureUntil(m_window, shown, error, [&](Image const& s) {
        // Starts at 1 because 0 is the unscrolled view, and stops at the first offset that
        // matches.
        for (int dy = 1; dy <= 70 && scrolled < 1; ++dy)
            if (sizeableViewAt(s, buffer, dy))
                scrolled = dy;
        return scrolled > 0;
    });
    // Released before the result is judged, so a failed assertion cannot return with the button
    // still down.
    tool(m_dir, { "xdotool", "mouseup", "1" });
    EXPECT_TRUE(moved) << error;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

// Checks the scroll offset twice: as seen in the captured pixels and as reported by the script
// after closing. With a bar 16 wide the window must first be 116 by 96.
void DesktopRun::expectSizeableWindowScrolls(std::string const& title, int barWidth)
{
    Image buffer;
    ASSERT_NO_FATAL_FAILURE(startSizeableWindow(title, buffer));
    auto showsAt = [&](Image const& shown, int dy) { return sizeableViewAt(shown, buffer, dy); };
    Image shown;
    std::string error;
    ASSERT_TRUE(captureUntil(m_window, shown, error, [&](Image const& s) {
        return s.width == 100 + barWidth && s.height == 80 + barWidth && showsAt(s, 0);
    })) << error;

    clickAt(100 + barWidth / 2, 70); // on the vertical bar, near its end
    int scrolled = -1;
    ASSERT_TRUE(captureUntil(m_window, shown, error, [&](Image const& s) {
        for (int dy = 1; dy <= 70 && scrolled < 1; ++dy)
            if (showsAt(s, dy))
                scrolled = dy;
        return scrolled > 0;
    })) << error;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
    // The script writes this file only after the close, so it is read after finish(). Only the
    // vertical bar was clicked, so the horizontal offset stays 0.
    EXPECT_EQ(readFile(m_dir / "out.txt"), "0," + std::to_string(scrolled));
}

void DesktopRun::expectPopupRepeatsItsBuffer(std::string const& title)
{
    compile("barescreen 2, 100, 100, 0, 300, 300, 300, 300 : title \"" + title
        + "\"\ncolor 255, 0, 0 : boxf 0, 0, 49, 49\nstop");
    start(title);
    Image shown;
    std::string error;
    // The 100 by 100 buffer should repeat three times each way in the 300 by 300 window. Points
    // 10, 110 and 210 fall on the red square of each copy, and 50 further along, at 60, 160 and
    // 260, on its white part.
    EXPECT_TRUE(captureUntil(m_window, shown, error, [](Image const& s) {
        if (s.width != 300 || s.height != 300)
            return false;
        for (int const at : { 10, 110, 210 })
            if (s.at(at, 10) != 0xFF0000u || s.at(10, at) != 0xFF0000u || s.at(at, at) != 0xFF0000u
                || s.at(at + 50, at + 50) != 0xFFFFFFu)
                return false;
        return true;
    })) << error;
    // Cuts the program's connection to the display, so its exit code says nothing and is ignored.
    tool(m_dir, { "xdotool", "windowkill", std::to_string(m_window) });
    finish();
}

void DesktopRun::expectSizeableWindowNotMaximized(std::string const& title)
{
    // A maximize request is answered by a window manager, so one is started first. As a local it
    // outlives the run, which finishes before this function returns normally.
    WindowManager wm(m_dir);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    compile("closejump *done\nscreen 2, 200, 150, 0, 0, 0, 100, 80\ntitle \"" + title + "\"\nstop\n*done");
    startSettled(title);
    ASSERT_TRUE(requestMaximize(m_window));
    // Polling at once could read the state from before the request was handled and pass too early.
    std::this_thread::sleep_for(500ms); // the window manager's answer
    // It may grow to its buffer (200 x 150, bars aside), never to the display.
    std::string state, geometry;
    int width = 0, height = 0;
    // Leaves early once the size fits and no maximized state is set; otherwise the last readings
    // go to the checks below. The limits are the buffer plus 20 pixels each way for the bars.
    for (int attempt = 0; attempt < 30; ++attempt) {
        state = tool(m_dir, { "xprop", "-id", std::to_string(m_window), "_NET_WM_STATE" });
        geometry = tool(m_dir, { "xdotool", "getwindowgeometry", std::to_string(m_window) });
        size_t at = geometry.find("Geometry: ");
        if (at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) == 2
            && width <= 220 && height <= 170 && state.find("MAXIMIZED") == std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(width, 220) << geometry;
    EXPECT_LE(height, 170) << geometry;
    EXPECT_EQ(state.find("MAXIMIZED"), std::string::npos) << state;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << errors();
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(DrawCase const& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

// Sources carry neither a title nor a final stop, because expectShowsTheHeadlessDump() adds both.
// Names become part of the window title and so of a search pattern; keep them to plain letters.
DrawCase const kDrawCases[] = {
    { "Boxes",
        "screen 0, 160, 120\ncolor 255, 0, 0 : boxf 10, 10, 60, 50\ncolor 0, 0, 255 : boxf 70, 20, 150, 110\n"
        "color 1, 2, 3 : boxf 0, 0, 0, 0" },
    { "Lines",
        "screen 0, 120, 90\ncolor 255, 255, 0 : drawline 0, 0, 119, 89\ncolor 0, 255, 255 : drawline 119, 0, 0, 89\n"
        "color 255, 255, 255 : drawline 60, 0, 60, 89" },
    { "Text",
        "screen 0, 200, 64\ncolor 255, 255, 255 : boxf\ncolor 0, 0, 0 : pos 4, 4 : mes \"Hello, Quarve 123\"\n"
        "color 200, 0, 0 : mes \"second line\"",
        nullptr, true },
    { "PaletteScreen",
        "screen 0, 128, 96, 1\npalentry 5, 200, 100, 50 : palentry 6, 10, 220, 90 : palshade\n"
        "colorindex 5 : boxf 10, 10, 80, 60 : colorindex 6 : boxf 40, 40, 120, 90" },
    { "Picture", "picload \"rgb24.bmp\"", "bmpsuite/g/rgb24.bmp" },
    // koru writes the pixels itself, through the library the runtime loads
    // from its own directory (KORU.DLL on Windows).
    { "Koru",
        "#lib \"koru.dll\"\n#func k_boxf screen\n#func k_line screen\n#func k_paint screen\n#func k_bye exitcall\n"
        "screen 0, 128, 96, 1\npalentry 1, 250, 40, 40 : palentry 2, 40, 250, 40 : palentry 3, 40, 40, 250\n"
        "palshade 0\npos 8, 8 : k_boxf 100, 80, 1\npos 20, 20 : k_boxf 60, 60, 0\nk_paint 30, 30, 2\n"
        "pos 0, 0 : k_line 127, 95, 3\nredraw 1" },
};

} // namespace

// The span refers to a static array, so it stays valid for the whole program.
std::span<DrawCase const> drawCases()
{
    return kDrawCases;
}

} // namespace qrv::test
