// File-system, program-start and dialog commands: launch, makedir, chdir,
// listfiles, erase and dialog.
//
// Choices of this runtime:
// - listfiles writes whole entries only: when the next name and its CR LF
//   would not fit the variable's text room (its string slot, never more than
//   its storage, less the NUL), the listing stops there, and stat counts the
//   entries that are in the text.
// - Command lines are never given to a shell: the platform splits them into
//   a program and its arguments. "open" and "print" hand the file name, as a
//   name, to the desktop's opener and the print system.
// - Dialog texts that do not fit their buffers are cut (docs/system.md); a
//   chosen path is cut to the 255 bytes the result-text buffer holds.
#include <cstring>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "interp/cells.h"
#include "interp/error_report.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/vars.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "services/files/file_errors.h"
#include "services/screen/screen.h"
#include "services/system/dialog_filter.h"
#include "services/system/wildcard.h"

namespace qrv {

namespace {

// Listing flags.
constexpr int32_t LIST_DIRECTORIES = 1;
constexpr int32_t LIST_HIDDEN_SYSTEM = 2;
constexpr int32_t LIST_INVERT = 4;

// Program-start flags.
constexpr int32_t LAUNCH_WAIT_FOCUS = 1;
constexpr int32_t LAUNCH_MINIMIZED = 2;
constexpr int32_t LAUNCH_OPEN = 16;
constexpr int32_t LAUNCH_PRINT = 32;

// OPENFILENAME flags of the two file dialogs.
constexpr uint32_t OPEN_FLAGS = 0x2004; // OFN_HIDEREADONLY | OFN_CREATEPROMPT
constexpr uint32_t SAVE_FLAGS = 0x0006; // OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT

// Dialog state kept for the whole run.
struct DialogState {
    char fileName[FILE_NAME_BUFFER_SIZE] = {};
    char filter[FILTER_BUFFER_SIZE] = {};
    uint32_t customColors[16] = {};
} g_dialogs;

platform::WindowId currentWindow()
{
    return platform::windowOf(currentScreen());
}

bool listed(fs::DirEntry const& e, int32_t flags)
{
    bool hit = false;
    if ((flags & LIST_DIRECTORIES) && e.directory)
        hit = true;
    if ((flags & LIST_HIDDEN_SYSTEM) && (e.hidden || e.system))
        hit = true;
    return (flags & LIST_INVERT) ? hit : !hit;
}

} // namespace

int cmdLaunch()
{
    beginParams();
    char const* given = readStrParam();
    std::string command = given ? given : "";
    int32_t flags = readIntParam(0);
    if (int e = paramError())
        return e;
    int32_t show = (flags & LAUNCH_MINIMIZED) ? platform::SW_SHOWMINIMIZED_ : platform::SW_SHOWDEFAULT_;
    platform::ProcessService& p = platform::process();
    if (flags & (LAUNCH_OPEN | LAUNCH_PRINT)) {
        // The result of handing a file over is not examined.
        p.openDocument((flags & LAUNCH_OPEN) ? "open" : "print", command.c_str(), show);
    } else if (!p.startProgram(command.c_str(), show)) {
        noteError(ERR_LAUNCH, "\"" + cp932ToUtf8(command) + "\" could not be started");
        return ERR_LAUNCH;
    }
    setSliceResult((flags & LAUNCH_WAIT_FOCUS) ? SLICE_FOCUSWAIT : SLICE_CATCHUP);
    return 0;
}

int cmdMakedir()
{
    beginParams();
    char const* given = readStrParam();
    std::string name = given ? given : "";
    if (int e = paramError())
        return e;
    bool ok = fs::makeDir(name.c_str());
    g_cells.stat = ok ? 0 : -1;
    return ok ? 0 : fileWriteError(name.c_str());
}

int cmdChdir()
{
    beginParams();
    char const* given = readStrParam();
    std::string name = given ? given : "";
    if (int e = paramError())
        return e;
    // The current-directory system variable reads the directory anew each time.
    bool ok = fs::changeDir(name.c_str());
    g_cells.stat = ok ? 0 : -1;
    return ok ? 0 : fileReadError(name.c_str());
}

int cmdListfiles()
{
    beginParams();
    VarElem const v = readVarParam();
    if (v)
        setVarType(v.var, QRV_VAR_STRING);
    char const* given = readStrParam();
    std::string pattern = given ? given : "";
    int32_t flags = readIntParam(0);
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    storeText(v, "", 0);
    g_cells.stat = 0;

    std::string directory, filePattern;
    splitPattern(pattern, directory, filePattern);
    std::vector<fs::DirEntry> entries;
    if (filePattern.empty() || !fs::listDirectory(directory.c_str(), entries))
        return 0;
    std::string text;
    uint32_t room = textRoom(v);
    int32_t count = 0;
    for (fs::DirEntry const& e : entries) {
        if (!matchWildcard(filePattern, e.name) || !listed(e, flags))
            continue;
        if (text.size() + e.name.size() + 2 > room)
            break;
        text += e.name;
        text += "\r\n";
        ++count;
    }
    storeText(v, text.data(), text.size());
    g_cells.stat = count;
    return 0;
}

int cmdErase()
{
    beginParams();
    char const* given = readStrParam();
    std::string name = given ? given : "";
    if (int e = paramError())
        return e;
    if (fs::removeFile(name.c_str()))
        return 0;
    if (!fs::exists(name.c_str()))
        return fileReadError(name.c_str());
    noteError(ERR_FILE, "\"" + cp932ToUtf8(name) + "\" cannot be erased (read-only, in use, or a folder)");
    return ERR_FILE;
}

int cmdDialog()
{
    beginParams();
    char const* given = readStrParam();
    // The text is kept in the string work buffer across the next reads.
    copyText(workBuffer(), STRING_BUFFER_SIZE, given ? given : "");
    int32_t type = readIntParam(0);
    char const* captionGiven = readStrParamOr("");
    std::string caption = captionGiven ? captionGiven : "";
    if (int e = paramError())
        return e;
    std::string text = workBuffer();
    platform::DialogService& d = platform::dialogs();
    platform::WindowId owner = currentWindow();

    if (type & 16) {
        int32_t which = type & 3;
        bool chosen = false;
        if (which < 2) {
            size_t filterBytes = buildFileFilter(text.c_str(), caption.c_str(), g_dialogs.filter, g_dialogs.fileName);
            platform::FileDialogRequest request;
            request.owner = owner;
            request.save = which == 1;
            request.flags = which == 1 ? SAVE_FLAGS : OPEN_FLAGS;
            request.filter = g_dialogs.filter;
            request.filterBytes = filterBytes;
            request.fileName = g_dialogs.fileName;
            request.fileNameSize = sizeof g_dialogs.fileName;
            chosen = d.fileDialog(request);
            g_dialogs.fileName[sizeof g_dialogs.fileName - 1] = 0;
        }
        g_cells.stat = chosen ? 1 : 0;
        copyText(g_cells.resultText, sizeof g_cells.resultText, g_dialogs.fileName);
    } else if (type & 32) {
        uint32_t color = 0x808080;
        if (d.colorDialog(owner, color, g_dialogs.customColors, (type & 1) != 0)) {
            g_cells.colorResult = color & 0xFFFFFF;
            g_cells.stat = 1;
        } else {
            g_cells.stat = 0;
        }
    } else {
        uint32_t style = (type & 1) ? platform::MB_ICONWARNING_ : platform::MB_ICONINFO_;
        if (type & 2)
            style |= platform::MB_YESNO_;
        g_cells.stat = d.messageBox(owner, text.c_str(), caption.c_str(), style);
    }
    setSliceResult(SLICE_CATCHUP);
    return 0;
}

} // namespace qrv
