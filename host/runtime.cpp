// Start-up and the main loop with its wait protocol.
//
// The loop alternates between draining window-system events and running one
// slice of the program. A slice's result says what to do next: run on, wait
// for a tick, a timer, an event or the focus, show an error, chain to another
// object file or end.
#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "commands/media.h"
#include "commands/plugin.h"
#include "host/binding.h"
#include "host/commandline.h"
#include "host/host.h"
#include "interp/cells.h"
#include "interp/dispatch.h"
#include "interp/error_report.h"
#include "interp/params.h"
#include "interp/profile.h"
#include "interp/program.h"
#include "interp/texts.h"
#include "platform/fs.h"
#include "services/files/archive.h"
#include "services/screen/screen.h"

namespace qrv {

StartupState g_startup;

namespace {

// "Quarve ver2.5β7" (β as its CP932 pair) and the about text.
constexpr char TITLE_TEXT[] = "Quarve ver2.5\x83\xC0"
                              "7";
constexpr char CREDIT[] = "the Quarve project";

struct LoopState {
    int32_t state = 0; // host state
    uint32_t wakeTick = 0;
    uint32_t baseTick = 0;
    int exitCode = 0;
    bool failed = false;
    bool mainWindowOpen = false;
} g_loop;

SourceCompiler g_sourceCompiler = nullptr;
// The folder the runtime started in, when the object file named on the
// command line was not there (the runtime's own folder was tried then).
std::string g_notFoundFrom;

bool isSourceName(std::string const& name)
{
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".qrv";
}

// Loads the object file name, or compiles script source named on the command
// line first. On failure the work buffer holds the box's text and stderr has
// been told why.
int loadProgram(std::string const& name)
{
    if (g_sourceCompiler && !g_startup.bound && isSourceName(name) && fs::exists(name.c_str())) {
        std::string objectPath, errors;
        if (!g_sourceCompiler(name.c_str(), objectPath, errors)) {
            std::fputs(errors.c_str(), stderr);
            std::string box;
            if (!utf8ToCp932(errors.substr(0, errors.find('\n')), box))
                box = texts::INVALID_FILE;
            copyTextToWork(box.c_str());
            return -1;
        }
        int const r = startProgram(objectPath.c_str());
        std::remove(objectPath.c_str());
        if (r != 0 && !loadFailureText().empty())
            std::fprintf(stderr, "qrvrun: %s\n", loadFailureText().c_str());
        return r;
    }
    int const r = startProgram(name.c_str());
    if (r != 0 && !loadFailureText().empty()) {
        std::fprintf(stderr, "qrvrun: %s\n", loadFailureText().c_str());
        if (!g_notFoundFrom.empty() && !fs::exists(name.c_str()))
            std::fprintf(stderr, "qrvrun: nor in the folder qrvrun was started in, \"%s\"\n",
                cp932ToUtf8(g_notFoundFrom).c_str());
    }
    return r;
}

std::string directoryOf(std::string const& name)
{
    size_t cut = lastSeparator(name);
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

std::string baseName(std::string const& name)
{
    size_t cut = lastSeparator(name);
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

int messageBox(char const* text, char const* caption)
{
    return platform::dialogs().messageBox(platform::windowOf(screenRecord(0)), text, caption, platform::MB_ICONINFO_);
}

// The window handle of a preview request ("/p 1234"): the decimal number
// after the first three characters; 0 when there is none.
platform::WindowId previewHandle(std::string const& argline)
{
    if (argline.size() <= 3)
        return 0;
    char const* p = argline.c_str() + 3;
    while (*p == ' ')
        ++p;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9' && v <= UINT32_MAX; ++p)
        v = v * 10 + uint64_t(*p - '0');
    return v <= UINT32_MAX ? static_cast<platform::WindowId>(v) : 0;
}

void createFirstScreens(CommandLine const& cl)
{
    int palette = g_startup.paletteDisplay ? 1 : 0;
    int32_t w = g_startup.initialWidth;
    int32_t h = g_startup.initialHeight;
    setFullScreenFlag(g_startup.fullScreen);
    setMainWindowHidden((g_startup.startFlags & 1) != 0 || g_startup.saverMode == 2);
    if (g_startup.saverMode != 0 && cl.argline.size() >= 2) {
        char c = cl.argline[1];
        if (c == 'p' || c == 'P') {
            // Preview: a child of the system's preview window (its handle
            // follows "/p "), as large as that window; the initial size where
            // the window system knows no such window.
            platform::WindowId parent = previewHandle(cl.argline);
            int32_t left, top, right, bottom;
            if (parent && platform::windows().windowRect(parent, left, top, right, bottom) && right > left
                && bottom > top) {
                w = right - left;
                h = bottom - top;
            }
            setPreviewParent(parent);
            createScreen(0, SCREEN_PREVIEW, 0, 0, w, h, w, h, palette);
            return;
        }
    }
    if (g_startup.fullScreen)
        createScreen(1, SCREEN_POPUP, -1, -1, g_cells.dispx, g_cells.dispy, w, h, palette);
    createScreen(0, SCREEN_MAIN, -1, -1, w, h, w, h, palette);
}

void startSaver(CommandLine const& cl)
{
    if (g_startup.saverMode == 0 || cl.argline.size() < 2)
        return;
    char c = cl.argline[1];
    if (c == 's' || c == 'S') {
        g_startup.saverInput = true;
        platform::input().cursorPos(g_startup.savedCursorX, g_startup.savedCursorY);
        platform::input().showCursor(false);
        g_startup.saverGrace = 10;
        g_startup.saverMode = 2;
    }
}

int shutdown()
{
    clearExitLabel();
    closeMainWindow();
    mediaShutdown();
    platform::input().restoreDisplayMode();
    runPluginExitCalls();
    releaseProgram();
    profile::finish();
    return g_loop.failed ? 1 : g_loop.exitCode;
}

// Runs slices of the loaded program until it ends, chains or the loop quits.
// Returns true when another object file is to be loaded.
bool runProgram(bool& quit)
{
    auto& events = platform::events();
    platform::Event e;
    g_loop.baseTick = events.tickCount();
    g_loop.wakeTick = 0;
    g_loop.state = 0;
    enum class Step { Drain, Check, Slice, Block } step = Step::Drain;
    for (;;) {
        switch (step) {
        case Step::Drain:
            while (events.nextEvent(e, platform::WaitMode::Poll, 0)) {
                if (e.type == platform::EventType::Quit) {
                    g_loop.exitCode = e.a;
                    quit = true;
                    return false;
                }
                handleEvent(e);
            }
            step = Step::Check;
            break;
        case Step::Check:
            if (g_loop.state == 0) {
                step = Step::Slice;
            } else if (g_loop.state > 0) {
                // A tick wait counts from the end of the previous one.
                g_loop.baseTick = events.tickCount();
                if (g_loop.wakeTick > g_loop.baseTick) {
                    if (events.nextEvent(e, platform::WaitMode::Deadline, g_loop.wakeTick)) {
                        if (e.type == platform::EventType::Quit) {
                            g_loop.exitCode = e.a;
                            quit = true;
                            return false;
                        }
                        handleEvent(e);
                    }
                } else {
                    g_loop.state = 0;
                }
                step = Step::Drain;
            } else {
                step = Step::Block;
            }
            break;
        case Step::Slice: {
            if (!programLoaded()) {
                quit = true;
                return false;
            }
            int32_t r = runSlice();
            g_loop.state = r;
            if (g_startup.saverMode != 0 && g_startup.saverGrace > 0)
                --g_startup.saverGrace;
            if (r == SLICE_END) {
                quit = true;
                return false;
            }
            if (r == SLICE_ERROR) {
                runPluginExitCalls();
                g_loop.state = SLICE_EVENTWAIT;
                reportError();
                r = g_loop.state;
            }
            if (r == SLICE_CHAIN) {
                runPluginExitCalls();
                releaseProgram();
                g_startup.objectName = workBuffer();
                return true;
            }
            if (r == SLICE_STOP) {
                events.killTimer();
                g_loop.state = SLICE_EVENTWAIT;
                step = Step::Block;
            } else if (r > 0 && (r & SLICE_TICKWAIT)) {
                g_loop.wakeTick = g_loop.baseTick + static_cast<uint32_t>(r & 0xFFFF);
                step = Step::Drain;
            } else if (r > 0) {
                events.setTimer(static_cast<uint32_t>(r));
                g_loop.state = SLICE_EVENTWAIT;
                step = Step::Block;
            } else if (r == SLICE_EVENTWAIT) {
                step = Step::Block;
            } else {
                step = Step::Drain;
            }
            break;
        }
        case Step::Block:
            if (!events.nextEvent(e, platform::WaitMode::Block, 0))
                break;
            if (e.type == platform::EventType::Quit) {
                g_loop.exitCode = e.a;
                quit = true;
                return false;
            }
            handleEvent(e);
            if (g_loop.state == SLICE_EVENTWAIT)
                step = Step::Block;
            else if (g_loop.state == 0)
                step = Step::Slice;
            else
                step = Step::Check;
            break;
        }
    }
}

} // namespace

char const* windowTitle()
{
    return TITLE_TEXT;
}

char const* aboutText()
{
    static char text[256];
    std::snprintf(text, sizeof text, "This program is running under\n%s\nby %s", TITLE_TEXT, CREDIT);
    return text;
}

int32_t hostState()
{
    return g_loop.state;
}

void setHostState(int32_t state)
{
    g_loop.state = state;
}

void setFailureExit()
{
    g_loop.failed = true;
}

void reportError()
{
    setFailureExit();
    // The box keeps its own text; stderr, and the box when the program knows
    // its source lines, say what failed and where.
    ErrorReport const report
        = takeErrorReport(g_startup.objectName.empty() ? std::string("start.ax") : g_startup.objectName);
    std::fputs(report.text().c_str(), stderr);
    std::fflush(stderr);
    std::string box = workBuffer();
    std::string line;
    if (report.located && utf8ToCp932(report.boxLine(), line))
        box += "\n" + line;
    messageBox(box.c_str(), texts::ERROR_CAPTION);
    clearExitLabel();
    closeMainWindow();
}

void closeMainWindow()
{
    if (!g_loop.mainWindowOpen)
        return;
    g_loop.mainWindowOpen = false;
    platform::windows().beforeClose();
    destroyAllScreens();
    platform::events().postQuit(0);
}

void setSourceCompiler(SourceCompiler compiler)
{
    g_sourceCompiler = compiler;
}

int runRuntime(std::string const& commandLine, std::string const& startDir)
{
    profile::begin();
    installRuntimeHooks();
    CommandLine cl = parseCommandLine(commandLine);
    g_startup = StartupState {};
    g_notFoundFrom.clear();
    g_startup.fullScreen = cl.fullScreen;
    g_startup.objectName = cl.objectName;
    copyText(g_cells.argline, sizeof g_cells.argline, cl.argline.c_str());

    g_startup.exePath = fs::executablePathText();
    std::string exeDir = fs::executableDir();
    copyText(g_cells.exedir, sizeof g_cells.exedir, exeDir.c_str());

    Binding binding = readBinding();
    bool archiveFailed = false;
    if (!binding.bound) {
        // A script named on the command line that exists relative to where
        // the runtime was started runs in its own directory; otherwise the
        // runtime's directory is the current one.
        std::string dir = exeDir;
        if (!cl.objectName.empty() && fs::exists(cl.objectName.c_str())) {
            std::string scriptDir = directoryOf(cl.objectName);
            dir = scriptDir.empty() ? startDir : scriptDir;
            g_startup.objectName = baseName(cl.objectName);
        } else if (!cl.objectName.empty()) {
            g_notFoundFrom = startDir;
        }
        fs::changeDir(dir.c_str());
        openArchive("data.dpm", 0);
    } else {
        fs::changeDir(exeDir.c_str());
        g_startup.bound = true;
        archiveFailed = openArchive(g_startup.exePath.c_str(), binding.archiveOffset) != 0;
        if (binding.mode == 'f')
            g_startup.fullScreen = true;
        else if (binding.mode == 's')
            g_startup.saverMode = 1;
        g_startup.objectName.clear();
        copyText(g_cells.argline, sizeof g_cells.argline, cl.tail.c_str());
        g_startup.initialWidth = binding.width;
        g_startup.initialHeight = binding.height;
        g_startup.startFlags = binding.startFlags;
    }
    if (g_startup.objectName.size() >= OBJECT_NAME_LIMIT)
        g_startup.objectName.resize(OBJECT_NAME_LIMIT - 1);

    bool paletteDisplay = false;
    platform::windows().displayInfo(g_cells.dispx, g_cells.dispy, paletteDisplay);
    g_startup.paletteDisplay = paletteDisplay;
    g_cells.palmode = paletteDisplay ? 1 : 0;

    CommandLine saverLine = cl;
    saverLine.argline = g_cells.argline;
    // A second screen saver ends before it makes any window.
    if (g_startup.saverMode != 0 && !platform::windows().beginSaver())
        return 0;
    startSaver(saverLine);
    createFirstScreens(saverLine);
    // The about item: in unbound runtimes, or when Ctrl is held at start.
    if (!g_startup.bound || platform::input().modifierHeld(0x11))
        platform::windows().addAboutItem(platform::windowOf(screenRecord(0)), "About QRV...");
    g_loop = LoopState {};
    g_loop.mainWindowOpen = true;
    if (archiveFailed) {
        messageBox(texts::INVALID_EXE, texts::LOAD_CAPTION);
        setFailureExit();
        closeMainWindow();
    }

    for (;;) {
        std::string name = g_startup.objectName.empty() ? "start.ax" : g_startup.objectName;
        if (!g_loop.mainWindowOpen) {
            // Closed before the first slice (a bound copy without its archive).
        } else if (loadProgram(name) != 0) {
            messageBox(workBuffer(), texts::LOAD_CAPTION);
            setFailureExit();
            closeMainWindow();
        }
        bool quit = false;
        if (!runProgram(quit) || quit)
            break;
    }
    return shutdown();
}

} // namespace qrv
