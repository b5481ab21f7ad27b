// The host: start-up, the main loop and its wait protocol, and the window
// events that resume a waiting program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qrv {

// Start-up state (set once, read by the screens, the main loop and events).
struct StartupState {
    bool fullScreen = false;
    int saverMode = 0; // 0 none, 1 asked for, 2 running
    bool saverInput = false;
    int saverGrace = 0; // run slices before input may end a running saver
    int32_t savedCursorX = 0;
    int32_t savedCursorY = 0;
    int16_t startFlags = 0;
    bool bound = false;
    int32_t initialWidth = 640;
    int32_t initialHeight = 480;
    std::string objectName; // object file to load (empty: "start.ax")
    std::string exePath; // path of the runtime in the scripts' form (CP932)
    bool paletteDisplay = false;
};

extern StartupState g_startup;

// Window title and about texts (CP932).
char const* windowTitle();
char const* aboutText();

// Compiles the script source file name (as scripts name files) into an
// object file with debug information, written to a temporary file whose
// native path goes to objectPath. Installed at start-up by programs that
// carry the compiler, so the runtime's core needs none of it. False with the
// compiler's messages in errors.
using SourceCompiler = bool (*)(char const* name, std::string& objectPath, std::string& errors);
void setSourceCompiler(SourceCompiler compiler);

// Joins the layers: installs every hook through which a lower layer reaches
// a higher one (the interpreter's plug-in and screen hooks, the screen
// table's owners, the objects' resume, the plug-in table of memory DCs).
// Called once at start-up by runRuntime, and by programs that use the
// layers without it (tests, fuzzers, benchmarks).
void installRuntimeHooks();

// Runs the runtime with a raw command line (program name included, CP932)
// and the directory it was started in; returns the exit code.
int runRuntime(std::string const& commandLine, std::string const& startDir);

// Host state of the main loop: the last slice result, or 0 when the next
// slice may run. Window events set it back to 0 to resume the program.
int32_t hostState();
void setHostState(int32_t state);

// Handles one event of the window system (the window procedures' logic).
void handleEvent(platform::Event const& e);

// The program's error report: the error box, then the main window closes.
void reportError();

// Closes the main window: the program ends at the next turn of the loop.
void closeMainWindow();

// Exit code the run ends with: 0, or 1 after a load failure or an error.
void setFailureExit();

} // namespace qrv
