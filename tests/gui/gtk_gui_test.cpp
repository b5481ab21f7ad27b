// The GTK backend on a real X display (Xvfb in CI): what a window shows is
// captured with xwd and compared pixel for pixel with the headless dump of
// the same script, and input is driven with xdotool.
//
// scripts/test.sh runs these under xvfb-run with QRV_GUI_TESTS=1, which
// makes a missing display or tool a failure; without that variable they
// skip where there is no display.
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <thread>

#include "../unit/media_video.h"
#include "../unit/script_runner.h"
#include "x11_close.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

bool readPng(fs::path const& path, Image& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// An XWD window dump of a TrueColor visual (what xwd writes for a 24-bit
// Xvfb screen): a big-endian header of 32-bit fields, the window name, the
// colour entries, then ZPixmap rows of 24 or 32 bits per pixel.
bool readXwd(std::string const& bytes, Image& out, std::string& error)
{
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
    size_t data = size_t(headerSize) + size_t(colors) * 12;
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
            for (size_t b = 0; b < step; ++b)
                v |= uint32_t(p[byteOrder == 0 ? b : step - 1 - b]) << (8 * b);
            for (int c = 0; c < 3; ++c) {
                uint32_t m = masks[c];
                int shift = m ? __builtin_ctz(m) : 0;
                uint32_t range = m >> shift;
                out.rgb[(size_t(y) * width + x) * 3 + size_t(c)]
                    = uint8_t(range ? ((v & m) >> shift) * 255 / range : 0);
            }
        }
    }
    return true;
}

fs::path toolPath(std::string const& name)
{
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && fs::exists(fs::path(dir) / name))
            return fs::path(dir) / name;
    return {};
}

bool guiRequired()
{
    char const* v = std::getenv("QRV_GUI_TESTS");
    return v && *v && std::string(v) != "0";
}

// A tool run in dir; its standard output.
std::string tool(fs::path const& dir, std::vector<std::string> argv, int* status = nullptr)
{
    argv[0] = toolPath(argv[0]).string();
    static int n = 0;
    fs::path out = dir / ("tool" + std::to_string(++n) + ".out");
    int code = runProgram(argv, dir, {}, out, dir / "tool.err");
    if (status)
        *status = code;
    return readFile(out);
}

class GtkBackend : public ::testing::Test {
protected:
    void SetUp() override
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

    void TearDown() override
    {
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

    // Compiles the script (output collected as in the unit tests) into dir.
    void compile(std::string const& source)
    {
        std::string full
            = "sdim out, 8000\n" + source + "\ntextlen outlen__, out\nbput \"out.txt\", out, outlen__, 0\n";
        std::vector<uint8_t> object;
        std::string errors;
        ASSERT_TRUE(compileScript(full, object, errors)) << errors;
        writeFile(m_dir / "start.ax", std::string(object.begin(), object.end()));
    }

    int runHeadless(fs::path const& dumpDir)
    {
        return runProgram({ binPath("qrvrun").string(), "start.ax" }, m_dir,
            { { "QRV_PLATFORM", "headless" }, { "QRV_DUMP", dumpDir.string() } }, m_dir / "headless.out",
            m_dir / "headless.err");
    }

    // Starts the script on the GTK backend and waits for its window.
    void startGtk(std::string const& title)
    {
        fs::path dir = m_dir;
        m_run = std::async(std::launch::async, [dir] {
            return runProgram({ binPath("qrvrun").string(), "start.ax" }, dir, { { "QRV_PLATFORM", "gtk" } },
                dir / "gtk.out", dir / "gtk.err");
        });
        m_window = findWindow(title);
        ASSERT_NE(m_window, 0u) << "no window named " << title << "; " << readFile(m_dir / "gtk.err");
    }

    // startGtk, then a moment for the window to be drawn and take input.
    void startSettled(std::string const& title)
    {
        startGtk(title);
        std::this_thread::sleep_for(300ms);
    }

    // A click at a client point of the window.
    void clickAt(int x, int y)
    {
        tool(m_dir,
            { "xdotool", "mousemove", "--window", std::to_string(m_window), std::to_string(x), std::to_string(y),
                "click", "1" });
    }

    void focusWindow(unsigned long window)
    {
        tool(m_dir, { "xdotool", "windowfocus", "--sync", std::to_string(window) });
    }

    unsigned long findWindow(std::string const& title)
    {
        for (int i = 0; i < 100; ++i) {
            std::string found = tool(m_dir, { "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
            if (unsigned long id = std::strtoul(found.c_str(), nullptr, 10))
                return id;
            if (m_run.wait_for(100ms) == std::future_status::ready)
                return 0;
        }
        return 0;
    }

    bool capture(unsigned long window, Image& out, std::string& error)
    {
        int status = 0;
        std::string dump = tool(m_dir, { "xwd", "-silent", "-id", std::to_string(window) }, &status);
        if (status != 0) {
            error = "xwd failed";
            return false;
        }
        return readXwd(dump, out, error);
    }

    int finish()
    {
        if (m_run.wait_for(10s) != std::future_status::ready)
            return -100;
        return m_run.get();
    }

    fs::path m_dir;
    std::future<int> m_run;
    unsigned long m_window = 0;
};

// ---- what the windows show --------------------------------------------------

struct DrawCase {
    char const* name;
    char const* source;
    char const* file = nullptr; // a picture from the test data, copied beside the script
};

void PrintTo(DrawCase const& c, std::ostream* os)
{
    *os << c.name;
}

class GtkDrawing : public GtkBackend, public ::testing::WithParamInterface<DrawCase> { };

TEST_P(GtkDrawing, ShowsWhatTheHeadlessDumpShows)
{
    DrawCase const& c = GetParam();
    std::string title = std::string("qrv-gui-") + c.name;
    compile("title \"" + title + "\"\n" + c.source + "\nstop");
    if (c.file)
        fs::copy_file(fs::path(QRV_TESTDATA_DIR) / c.file, m_dir / fs::path(c.file).filename());
    ASSERT_EQ(runHeadless(m_dir / "dump"), 0) << readFile(m_dir / "headless.err");
    Image expected;
    ASSERT_TRUE(readPng(m_dir / "dump" / "screen0.png", expected));

    startGtk(title);
    // The window may still be drawing: compare until it matches or time is up.
    Image shown;
    std::string error;
    int mismatch = -1, firstX = 0, firstY = 0;
    for (int attempt = 0; attempt < 30 && mismatch != 0; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        ASSERT_EQ(shown.width, expected.width);
        ASSERT_EQ(shown.height, expected.height);
        mismatch = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                if (shown.at(x, y) != expected.at(x, y) && mismatch++ == 0)
                    firstX = x, firstY = y;
    }
    EXPECT_EQ(mismatch, 0) << "first difference at " << firstX << "," << firstY << ": shown " << std::hex
                           << shown.at(firstX, firstY) << ", dump " << expected.at(firstX, firstY);
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
}

DrawCase const kDrawCases[] = {
    { "Boxes",
        "screen 0, 160, 120\ncolor 255, 0, 0 : boxf 10, 10, 60, 50\ncolor 0, 0, 255 : boxf 70, 20, 150, 110\n"
        "color 1, 2, 3 : boxf 0, 0, 0, 0" },
    { "Lines",
        "screen 0, 120, 90\ncolor 255, 255, 0 : drawline 0, 0, 119, 89\ncolor 0, 255, 255 : drawline 119, 0, 0, 89\n"
        "color 255, 255, 255 : drawline 60, 0, 60, 89" },
    { "Text",
        "screen 0, 200, 64\ncolor 255, 255, 255 : boxf\ncolor 0, 0, 0 : pos 4, 4 : mes \"Hello, Quarve 123\"\n"
        "color 200, 0, 0 : mes \"second line\"" },
    { "PaletteScreen",
        "screen 0, 128, 96, 1\npalentry 5, 200, 100, 50 : palentry 6, 10, 220, 90 : palshade\n"
        "colorindex 5 : boxf 10, 10, 80, 60 : colorindex 6 : boxf 40, 40, 120, 90" },
    { "Picture", "picload \"rgb24.bmp\"", "bmpsuite/g/rgb24.bmp" },
};

INSTANTIATE_TEST_SUITE_P(Scripts, GtkDrawing, ::testing::ValuesIn(kDrawCases),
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

// A bound screen saver started with /s: its borderless window fills the
// display and the first mouse movement after the grace period ends it.
TEST_F(GtkBackend, ScreenSaverRunsFullScreenUntilInput)
{
    compile("barescreen 2, dispx, dispy, 0, 0, 0 : title \"qrv-gui-saver\"\ncolor 0, 128, 0 : boxf\n"
            "repeat : await 20 : loop");
    std::string const saver = "saver";
    ASSERT_EQ(runProgram(
                  { binPath("qrvpack").string(), "bind", binPath("qrvrun").string(), saver, "--mode", "s", "start.ax" },
                  m_dir, {}, m_dir / "pack.out", m_dir / "pack.err"),
        0)
        << readFile(m_dir / "pack.err");
    fs::path dir = m_dir;
    m_run = std::async(std::launch::async, [dir, saver] {
        return runProgram(
            { (dir / saver).string(), "/s" }, dir, { { "QRV_PLATFORM", "gtk" } }, dir / "gtk.out", dir / "gtk.err");
    });
    m_window = findWindow("qrv-gui-saver");
    ASSERT_NE(m_window, 0u) << readFile(m_dir / "gtk.err");
    Image shown;
    std::string error;
    bool full = false;
    for (int attempt = 0; attempt < 30 && !full; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        full = shown.width == 1280 && shown.height == 1024 && shown.at(640, 512) == 0x008000;
    }
    ASSERT_TRUE(full) << "window " << shown.width << "x" << shown.height;
    EXPECT_NE(m_run.wait_for(300ms), std::future_status::ready) << "ended without input";
    tool(m_dir, { "xdotool", "mousemove", "100", "100", "sleep", "0.1", "mousemove", "300", "200" });
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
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
    unsigned long chooser = findWindow("Color");
    ASSERT_NE(chooser, 0u);
    std::this_thread::sleep_for(300ms);
    focusWindow(chooser);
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
// mode's size and the pointer in its coordinates, and dispmode 0 brings the
// window back.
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
    bool back = false;
    for (int attempt = 0; attempt < 30 && !back; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(capture(m_window, shown, error)) << error;
        back = shown.width == view.width && shown.height == view.height;
        for (int y = 0; back && y < view.height; ++y)
            for (int x = 0; back && x < view.width; ++x)
                back = shown.at(x, y) == view.at(x, y);
    }
    tool(m_dir, { "xdotool", "mouseup", "1" });
    EXPECT_TRUE(back) << "window " << shown.width << "x" << shown.height;
    ASSERT_TRUE(requestClose(m_window));
    EXPECT_EQ(finish(), 0) << readFile(m_dir / "gtk.err");
    EXPECT_EQ(readFile(m_dir / "out.txt"), "640,480,0;100,50");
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
