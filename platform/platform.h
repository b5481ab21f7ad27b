// The platform layer: everything the runtime needs from a window system,
// one interface per concern. The core calls only these; backends (headless,
// win32, desktop) implement them.
//
// Policy for optional operations: every method has a default in the base
// class that does nothing and reports "not available" where it returns a
// value. A backend fills only the services it has; setBackend gives the
// others their base class, so every service is always there and the core
// reaches each through one accessor (events(), windows(), ...) without
// checking for null. The headless backend is the reference implementation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/qrvplugin.h"

namespace qrv::platform {

// A backend's handle for a window; 0 = none. It is what the screen record's
// window field holds, and plug-ins read it from there: a backend on a real
// window system hands out its native handle (the HWND on Windows), so it
// must fit in the record's handle field.
using WindowId = intptr_t;

// The window id of a screen record (its window field).
WindowId windowOf(ScreenRecord const* r);
// The value the screen record's window field holds for a window.
QrvHandle windowHandle(WindowId w);

// ---- events, timers and the clock -------------------------------------------

// The command id of the about item of a window's system menu (Menu events).
constexpr int32_t ABOUT_ITEM = 100;

enum class EventType : uint8_t {
    Quit, // the message loop ended (a = exit code)
    Timer, // timer 1 of the main window fired
    FocusIn, // a window got the keyboard focus
    Close, // a window was asked to close (window)
    MouseMove, // a = x, b = y in the window's client area
    MouseButton, // a = button (1 left, 2 right, 3 middle), b = 1 down / 0 up
    Key, // a = virtual-key code, b = 1 down / 0 up
    Command, // a control reported: a = control id, b = notification code
    MediaNotify, // media playback finished: a = notify flags, b = device id
    Scroll, // a = bar (0 horizontal, 1 vertical), b = request, c = position
    Paint, // the window needs its buffer copied again
    Menu, // a = system menu command id (100 = about)
    Size, // the client area changed size: a = width, b = height
    MediaFrame, // a video frame waits in MediaService::takeFrame
    ErrorReport, // the main window was sent the error report (message 0x7400)
};

struct Event {
    EventType type = EventType::Quit;
    WindowId window = 0;
    int32_t screen = -1; // screen id, when the backend addresses screens (headless scripts)
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};

enum class WaitMode : uint8_t {
    Poll, // return at once when nothing is pending
    Block, // wait for the next event
    Deadline, // wait for the next event or until tickCount() reaches the deadline
};

// A queue of events filled by other threads and emptied by the event loop's
// thread, with a wait that ends when something arrives.
class ThreadInbox {
public:
    void push(Event const& e);
    // Takes the oldest queued event; false when there is none.
    bool pop(Event& e);
    // Waits until an event is queued or ms milliseconds pass; true when one is.
    bool waitFor(uint32_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Event> m_events;
};

// The default has no window system: the clock is the system's monotonic
// clock, waits sleep, timer 1 is the only event source and a wait that
// nothing can end delivers a Quit.
class EventService {
public:
    virtual ~EventService() = default;
    // Millisecond tick count (wraps at 2^32).
    virtual uint32_t tickCount();
    // Takes the next event. Returns false when none came (Poll, or Deadline
    // reached). A backend that can never deliver another event returns a Quit.
    virtual bool nextEvent(Event& e, WaitMode mode, uint32_t deadline);
    // Timer 1 of the main window: fires Timer every ms milliseconds until killed.
    virtual void setTimer(uint32_t ms);
    virtual void killTimer();
    // Ends the message loop: a Quit event with this code is delivered next.
    virtual void postQuit(int code);
    // Local time: year, month, day of week, day, hour, minute, second, ms.
    virtual void localTime(int parts[8]);
    // The one call other threads (media playback) may make: queues an event
    // behind those already waiting and wakes a nextEvent that blocks. The
    // default queues it for its own nextEvent.
    virtual void postFromThread(Event const& e);

protected:
    // Events posted from other threads, for backends that take them in
    // their own nextEvent (thread-safe).
    ThreadInbox& inbox() { return m_inbox; }

private:
    ThreadInbox m_inbox;
    bool m_timerOn = false;
    uint32_t m_timerPeriod = 0;
    uint32_t m_timerDue = 0;
    bool m_quitPosted = false;
    int m_quitCode = 0;
};

// ---- message boxes and dialogs ------------------------------------------------

// Message box styles and answers (the values of the Windows API).
enum : uint32_t {
    MB_OK_ = 0x0,
    MB_OKCANCEL_ = 0x1,
    MB_YESNO_ = 0x4,
    MB_ICONERROR_ = 0x10,
    MB_ICONWARNING_ = 0x30,
    MB_ICONINFO_ = 0x40,
};
enum : int { ID_OK = 1, ID_CANCEL = 2, ID_YES = 6, ID_NO = 7 };

// A file-open or file-save dialog. filter is the platform's filter list:
// pairs of description and pattern, each NUL-terminated, the list ending
// with an empty text; fileName holds the initial name on entry and the
// chosen path (CP932, cut to fit) on success.
struct FileDialogRequest {
    WindowId owner = 0;
    bool save = false;
    uint32_t flags = 0; // OFN_ bits of the Windows API
    char const* filter = nullptr;
    size_t filterBytes = 0; // up to and including the final NUL
    char* fileName = nullptr;
    size_t fileNameSize = 0;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows a modal message box; texts are CP932. Returns the ID_ answer.
    virtual int messageBox(WindowId owner, char const* text, char const* caption, uint32_t style);
    // Shows a modal file dialog. True when the user chose a file. The
    // default offers no dialog: it answers as a cancel.
    virtual bool fileDialog(FileDialogRequest& request);
    // Shows a modal colour chooser starting at color (a COLORREF); custom is
    // the table of 16 custom colours, which the dialog may change. True with
    // the chosen colour when confirmed. The default answers as a cancel.
    virtual bool colorDialog(WindowId owner, uint32_t& color, uint32_t custom[16], bool fullOpen);
};

// ---- windows -----------------------------------------------------------------

struct WindowDesc {
    int32_t screenType = 3; // 2 popup, 3 main, 5 sizeable, 7 preview
    int32_t x = -1, y = -1; // -1: default position
    int32_t viewWidth = 640, viewHeight = 480;
    bool visible = true;
    WindowId owner = 0;
    char const* title = ""; // CP932
};

// A screen buffer as present() receives it. Rows are stride bytes apart;
// bottomUp: row 0 of the memory is the bottom row of the picture (DIB order).
// 8 bits per pixel: one colour-table index per pixel, and colorTable holds
// 256 entries of blue, green, red, 0; 24 bits: blue, green, red per pixel
// and colorTable is null.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bitsPerPixel = 24;
    bool bottomUp = true;
    uint8_t const* pixels = nullptr;
    uint8_t const* colorTable = nullptr;
};

// Window sizes: moveWindow (and a user's resize) that changes a window's
// client size reports it with a Size event, as WM_SIZE does, and a repaint
// (Paint event) follows every moveWindow; the core re-fits sizeable windows
// to their buffers on Size and takes the next Paint as the end of a resize
// it made itself.
class WindowService {
public:
    virtual ~WindowService() = default;
    virtual WindowId createWindow(WindowDesc const& desc);
    virtual void destroyWindow(WindowId w);
    virtual void setTitle(WindowId w, char const* title);
    virtual void showWindow(WindowId w, bool show);
    // Copies the rectangle (x, y, width, height) of a screen buffer, y = 0
    // at the top, to the same place of the window's client area. The
    // rectangle lies inside the picture.
    virtual void present(WindowId w, Picture const& picture, int32_t x, int32_t y, int32_t width, int32_t height);
    // Display facts: size in pixels and whether it is a palette device.
    virtual void displayInfo(int32_t& width, int32_t& height, bool& paletteDevice);
    // The window that has the focus, or 0.
    virtual WindowId activeWindow();
    // Called once when the main window is about to close and every screen
    // is still intact (the headless backend dumps the screens here).
    virtual void beforeClose();
    // Outer rectangle of a window in screen coordinates; false if unknown.
    virtual bool windowRect(WindowId w, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
    // Moves and resizes a window (outer size); x or y of -1 keeps that edge.
    virtual void moveWindow(WindowId w, int32_t x, int32_t y, int32_t outerWidth, int32_t outerHeight);
    // Makes a window the active one, in the topmost band or not.
    virtual void activateWindow(WindowId w, bool topmost);
    // Frame added around the client view of a new window of a screen type
    // (outer size = view + frame).
    virtual void frameExtra(int32_t screenType, int32_t& dx, int32_t& dy);
    // Start-up in a screen-saver mode, before any window exists: the main
    // window is then made as a saver's (of class "tavwndp" on Windows).
    // False when another saver of this runtime already runs; this one then
    // ends at once. The default: true (no other instance can be seen).
    virtual bool beginSaver();
    // Adds the item (CP932 label) to the window's system menu; choosing it
    // is a Menu event with command id ABOUT_ITEM. The default has no such menu.
    virtual void addAboutItem(WindowId w, char const* label);
};

// ---- drawing surfaces ----------------------------------------------------------

// The pixel buffer of a screen and the device objects around it, as the
// screen record shows them to plug-ins. On Windows these are a DIB section
// selected into a memory DC (real HDC, HBITMAP); elsewhere the default's
// in-memory objects. The core keeps its own copy of what it was handed and
// frees only that, whatever a script or plug-in writes into the record.
struct Surface {
    QrvHandle memDC = nullptr;
    QrvHandle dibSection = nullptr;
    QrvHandle oldBitmap = nullptr; // what selecting the DIB into memDC replaced
    uint8_t* pixels = nullptr; // bottom-up rows, stride = width x bytes rounded up to 4
    uint8_t* bitmapInfo = nullptr; // BITMAPINFOHEADER, then 256 RGBQUAD in palette mode
    uint8_t* colorTable = nullptr; // bitmapInfo + 40 (palette mode), else null
    size_t pixelBytes = 0; // bytes behind pixels
    int32_t bitmapInfoSize = 0; // 1064 palette, 40 full colour
};

// Makes and releases surfaces and the logical palettes of screens. The
// default builds them in memory (zero-filled buffers, in-memory DCs and
// palettes that plug-ins reach through the host operations).
class SurfaceService {
public:
    virtual ~SurfaceService() = default;
    // A width x height surface, 8 bits per pixel with a 256-entry colour
    // table (palette) or 24 bits; pixels zero-filled. False (and nothing
    // made) when memory or the window system refuses.
    virtual bool createSurface(int32_t width, int32_t height, bool palette, Surface& out);
    virtual void destroySurface(Surface& s);
    // Colour-table entries start.. of the DIB in memDC, RGBQUAD each.
    virtual uint32_t setColorTable(QrvHandle memDC, uint32_t start, uint32_t count, uint8_t const* rgbQuads);
    // Logical palettes (LOGPALETTE of 1 to 256 entries); null when refused.
    virtual QrvHandle createPalette(QrvHandle memDC, QrvLogPalette const& logPalette);
    // Selects a palette into memDC; returns the one it replaced.
    virtual QrvHandle selectPalette(QrvHandle memDC, QrvHandle palette);
    // Frees a palette that is no longer selected anywhere.
    virtual void deletePalette(QrvHandle memDC, QrvHandle palette);
    // Entry i of a logical palette as red, green, blue; false when the
    // handle is no palette or has no such entry.
    virtual bool paletteEntry(QrvHandle palette, int i, uint8_t rgb[3]);
};

// ---- keyboard, mouse and display mode ------------------------------------------

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
};

// Results of setDisplayMode (the values of the Windows API).
enum : int { DISP_OK = 0, DISP_RESTART = 1, DISP_FAILED = -1 };

class InputService {
public:
    virtual ~InputService() = default;
    // True while the key (virtual-key code; 1 left, 2 right, 4 middle mouse
    // button) is down, whichever window has the focus.
    virtual bool keyDown(int32_t vk);
    // True while the modifier key (0x10 Shift, 0x11 Ctrl, 0x12 Alt) is held,
    // asked of the system now: right at start no window has seen a key yet.
    // The default is keyDown, which backends whose key state is the
    // system's own (Win32) or scripted (headless) keep.
    virtual bool modifierHeld(int32_t vk) { return keyDown(vk); }
    // Mouse cursor position in screen coordinates.
    virtual void cursorPos(int32_t& x, int32_t& y);
    virtual void setCursorPos(int32_t x, int32_t y);
    virtual void showCursor(bool show);
    // Display modes, index 0, 1, 2 ... until false.
    virtual bool displayMode(int index, DisplayMode& mode);
    // Asks for a mode; withDepth false: only width and height. DISP_ result.
    virtual int setDisplayMode(DisplayMode const& mode, bool withDepth);
    // Back to the mode the system had at start.
    virtual void restoreDisplayMode();
};

// ---- modules (plug-in libraries) ------------------------------------------------

// The default is the operating system's loader, once the runtime has
// installed it (installSystemModules); before that nothing loads.
class ModuleService {
public:
    virtual ~ModuleService() = default;
    // Loads a library by path; returns an opaque handle or nullptr.
    virtual void* loadModule(char const* path);
    // Resolves a decorated export name ("_" + name + "@16").
    virtual void* findSymbol(void* module, char const* decoratedName);
    virtual void freeModule(void* module);
};

// The operating system's module loader (dlopen on POSIX, LoadLibraryA on
// Windows), from the OS services; backends may install it as their
// ModuleService.
std::unique_ptr<ModuleService> createOsModuleService();
// The loader the default ModuleService uses.
void installSystemModules(std::unique_ptr<ModuleService> service);

// ---- service modules -----------------------------------------------------------

// Heavy backends and services (the GTK desktop, GStreamer media) are shared
// modules beside the runtime ("qrv-gtk.so"), loaded only when chosen, so a
// run that does not choose them maps none of their libraries. A module uses
// the runtime's own code (it is linked against the running program) and
// stays loaded for the life of the process. Returns the module's export
// `factory`, or null with the reason in `error`.
void* loadServiceModule(char const* module, char const* factory, std::string& error);
// The one-line message for a module that cannot be used.
void reportModuleFailure(char const* module, std::string const& error);

// The object a module's factory makes (a function `T* factory()`), or null
// after a one-line message on standard error naming the module and why.
template<typename T> std::unique_ptr<T> createFromModule(char const* module, char const* factory)
{
    std::string error;
    auto make = reinterpret_cast<T* (*)()>(loadServiceModule(module, factory, error));
    if (!make) {
        reportModuleFailure(module, error);
        return nullptr;
    }
    return std::unique_ptr<T>(make());
}

// ---- text ------------------------------------------------------------------

// Font description in the shape of a Windows LOGFONT (only the fields that
// choose a face and a size).
struct FontDesc {
    int32_t height = 0; // < 0: character height in pixels, > 0: cell height, 0: default
    int32_t weight = 400; // 700 = bold
    bool italic = false;
    uint8_t charSet = 1; // 128 = Shift_JIS face name
    char faceName[32] = {}; // CP932, NUL-terminated
};

struct FontMetrics {
    int32_t height = 0; // ascent + descent (tmHeight)
    int32_t ascent = 0; // baseline from the top of the cell
    int32_t descent = 0;
    int32_t externalLeading = 0;
    int32_t averageWidth = 0;
};

// A rendered text: width x height bytes, row 0 at the top, each byte 0 or 1
// (no anti-aliasing, so palette screens only ever get the text colour).
struct TextMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;
};

using FontHandle = uint32_t; // 0 = no font

// The face a font resolved to, for toolkits that draw texts of their own
// (the fonts of controls).
struct FontFace {
    std::string family; // UTF-8, as the font library names it
    int32_t pixels = 0; // em height in pixels
    bool bold = false;
    bool italic = false;
};

// Fonts and text drawing. Texts are CP932 byte strings drawn on one line.
// The defaults describe a notional 8 x 16 cell font that draws nothing, so
// text positions still advance on a backend without fonts.
class TextService {
public:
    virtual ~TextService() = default;
    // Makes a font; 0 when no font can be made from the description. The
    // default gives its one cell font for every description.
    virtual FontHandle createFont(FontDesc const& desc);
    // Fonts a backend keeps for the whole run (the Windows stock font ids:
    // 10 OEM fixed, 11 ANSI fixed, 12 ANSI variable, 13 system, 14 device
    // default, 16 system fixed, 17 GUI). 0 when id names no stock font.
    virtual FontHandle stockFont(int id);
    // Releases a font from createFont; stock fonts and 0 are ignored.
    virtual void deleteFont(FontHandle font);
    // Metrics of a font (of the default font for 0).
    virtual FontMetrics metrics(FontHandle font);
    // Extent of the text on one line (GetTextExtentPoint): cx x cy.
    virtual void measure(FontHandle font, char const* text, size_t length, int32_t& cx, int32_t& cy);
    // Renders the part of the text from x = skipX to skipX + maxWidth
    // (relative to the left of the text) into a mask as high as the measured
    // extent, row 0 at the top of the cell; the mask is never wider than the
    // rest of the extent. Returns false when nothing could be drawn.
    virtual bool render(
        FontHandle font, char const* text, size_t length, int32_t skipX, int32_t maxWidth, TextMask& out);
    // The face behind a font; false when the service has none to name (the
    // default, and for 0 or an unknown handle).
    virtual bool fontFace(FontHandle font, FontFace& out);
};

// The system's text renderer for backends without one of their own:
// FreeType and fontconfig where the build has them, else the default cell
// font of the base class.
std::unique_ptr<TextService> createOsTextService();
// Tells the system's text renderer that a toolkit in the process uses the
// same font library (fontconfig): the renderer then leaves it set up when
// it ends instead of finalising it under the toolkit.
void shareOsFontLibrary();

// ---- controls --------------------------------------------------------------------

// A backend's handle for a control; 0 = none. The screen record's object
// table holds it (the control's HWND on Windows), as the window field holds
// the window id.
using ControlId = intptr_t;
QrvHandle controlHandle(ControlId c);
ControlId controlOf(QrvHandle h);

// The classes of standard controls the runtime places on screen windows.
enum class ControlClass : uint8_t {
    PushButton, // reports BN_CLICKED when clicked
    Edit, // single line, scrolls horizontally
    MultiLineEdit, // vertical scroll bar; readOnly makes it a viewer
    Static, // a label; reports nothing
    CheckBox, // automatic check box: a click toggles it and reports BN_CLICKED
    ComboList, // drop-down list (no edit field)
    ListBox, // reports its selection changes (LBS_NOTIFY)
};

constexpr bool isEditClass(ControlClass c)
{
    return c == ControlClass::Edit || c == ControlClass::MultiLineEdit;
}

constexpr bool isListClass(ControlClass c)
{
    return c == ControlClass::ComboList || c == ControlClass::ListBox;
}

struct ControlDesc {
    ControlClass cls = ControlClass::PushButton;
    WindowId parent = 0;
    int32_t controlId = 0; // the child-window id the control reports with
    int32_t x = 0, y = 0, width = 0, height = 0;
    char const* text = ""; // initial window text (CP932)
    bool readOnly = false; // multi-line edits only
};

// What every backend keeps of a control besides its toolkit widget: the
// description, the window text of classes whose widget keeps none in the
// core's code page, and the core's limit on what the user types.
class ControlState {
public:
    ControlState() = default;
    // Keeps the description and takes its text over (the description's
    // pointer does not outlive the call).
    explicit ControlState(ControlDesc const& from);

    bool isEdit() const { return isEditClass(desc.cls); }
    bool isList() const { return isListClass(desc.cls); }

    // Counted in bytes of CP932; 0 (or less) means none.
    void setLimit(int32_t bytes) { m_limit = bytes > 0 ? bytes : 0; }
    int32_t limit() const { return m_limit; }
    // Whether an edit holding `have` bytes takes `adding` more typed ones.
    bool admits(size_t have, size_t adding) const { return m_limit == 0 || have + adding <= size_t(m_limit); }

    ControlDesc desc;
    std::string text;

private:
    int32_t m_limit = 0;
};

// Notification codes of control reports (the values of the Windows API).
enum : int32_t {
    BN_CLICKED_ = 0,
    CBN_SELCHANGE_ = 1,
    LBN_SELCHANGE_ = 1,
    CBN_SETFOCUS_ = 3,
    CBN_KILLFOCUS_ = 4,
    LBN_SETFOCUS_ = 4,
    LBN_KILLFOCUS_ = 5,
    EN_SETFOCUS_ = 0x100,
    EN_KILLFOCUS_ = 0x200,
    EN_CHANGE_ = 0x300,
    EN_UPDATE_ = 0x400,
};

// Where controls report to their parent window, as WM_COMMAND does: called
// synchronously, also from inside the ControlService calls below (a single-
// line edit reports a text set on it at once, any control its taking of the
// focus), so write-back happens in the middle of the command that caused it.
using ControlReport = void (*)(WindowId parent, ControlId control, int32_t controlId, int32_t code);

// Standard controls. Every operation on control 0 or an unknown control does
// nothing and reads as empty. The defaults make no controls: createControl
// answers 0 and the core then leaves the object slot empty.
class ControlService {
public:
    virtual ~ControlService() = default;
    virtual void setReportHandler(ControlReport report);
    virtual ControlId createControl(ControlDesc const& desc);
    virtual void destroyControl(ControlId c);
    // Window text (CP932); a set text is not limited by the text limit,
    // which only restricts what the user types.
    virtual void setText(ControlId c, char const* text);
    virtual std::string text(ControlId c);
    // Edits: the most characters (bytes) the user may type; 0 = no limit.
    virtual void setTextLimit(ControlId c, int32_t limit);
    virtual int32_t textLimit(ControlId c);
    virtual void setReadOnly(ControlId c, bool readOnly);
    // Check boxes: 0 clear, 1 set.
    virtual void setCheck(ControlId c, int32_t state);
    virtual int32_t check(ControlId c);
    // Combo and list boxes: item list and selection (-1 = none). Setting the
    // selection reports nothing.
    virtual void resetItems(ControlId c);
    virtual int32_t addItem(ControlId c, char const* text);
    virtual bool deleteItem(ControlId c, int32_t index);
    virtual int32_t itemCount(ControlId c);
    virtual bool itemText(ControlId c, int32_t index, std::string& out);
    virtual bool selectItem(ControlId c, int32_t index);
    virtual int32_t selectedItem(ControlId c);
    // Keyboard focus; the control losing it and the one taking it report.
    virtual void setFocus(ControlId c);
    virtual ControlId focused();
    virtual void setFont(ControlId c, FontHandle font);
    // A click as the user makes it (BM_CLICK): buttons report, check boxes
    // toggle and report.
    virtual void click(ControlId c);
    // Any other message, sent to the real control as it is; false (and
    // nothing sent) where controls take no raw messages (the default).
    virtual bool sendMessage(ControlId c, uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t& result);
};

// ---- media ---------------------------------------------------------------------

// Flags of playSound (the values of the Windows API).
enum : uint32_t { SND_SYNC_ = 0, SND_ASYNC_ = 1, SND_NODEFAULT_ = 2, SND_MEMORY_ = 4, SND_LOOP_ = 8 };

// A video frame for a screen window: width x height pixels of blue, green,
// red, rows top-down and width x 3 bytes apart, to be drawn at (x, y) of the
// window's screen.
struct VideoFrame {
    WindowId window = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> bgr;
};

// Media playback in the shape of the MCI command-string interface.
class MediaService {
public:
    virtual ~MediaService() = default;
    // Runs one command text (CP932); the reply text goes into reply (cut to
    // replySize - 1 bytes, always terminated). Returns 0 on success, else an
    // MCI error number. Items played with " notify" post a MediaNotify event
    // to notifyWindow when they end. The default knows no device: every
    // command fails with 263 (invalid device name) and an empty reply.
    virtual uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId notifyWindow);
    // Plays a wave file image from memory (SND_ flags); data null stops any
    // wave that plays. False when nothing could be played (the default).
    virtual bool playSound(uint8_t const* data, size_t size, uint32_t flags);
    // True while something plays that will end by itself (and may post a
    // MediaNotify); a backend with a virtual clock then waits in real time.
    // The default plays nothing.
    virtual bool playing();
    // Takes the newest video frame, announced by a MediaFrame event. False
    // when there is none (the default).
    virtual bool takeFrame(VideoFrame& out);
    // Stops and closes every item and stops the wave sound (the end of a
    // program); the service stays usable. The default has nothing to close.
    virtual void shutdown();
};

// ---- program start -----------------------------------------------------------

// Show states (the values of the Windows API).
enum : int32_t { SW_SHOWMINIMIZED_ = 2, SW_SHOWDEFAULT_ = 10 };

// Starting programs. Command lines are CP932 and are never given to a shell:
// they are split into arguments by splitCommandLine.
class ProcessService {
public:
    virtual ~ProcessService() = default;
    // Starts the program of a command line; false when it cannot be started
    // (the default).
    virtual bool startProgram(char const* commandLine, int32_t showState);
    // Hands a file to the desktop: verb "open" (its associated program) or
    // "print" (the print system). False when nothing took it (the default).
    virtual bool openDocument(char const* verb, char const* file, int32_t showState);
    // True when the program of a command line exists and may be run; nothing
    // is started (the default: false).
    virtual bool programExists(char const* commandLine);
};

// Splits a command line into arguments the way Windows programs split
// theirs: blanks separate arguments, double quotes group blanks, 2n
// backslashes before a quote give n backslashes and the quote's meaning,
// 2n + 1 give n backslashes and a literal quote; other backslashes are
// literal. The program name (first argument) ends at the first blank outside
// quotes, and backslashes in it are always literal.
std::vector<std::string> splitCommandLine(char const* commandLine);

// The operating system's program starter (POSIX: fork and exec, xdg-open,
// lp); nullptr where there is none.
std::unique_ptr<ProcessService> createOsProcessService();

// ---- the backend ---------------------------------------------------------------

// One backend: the set of services. Services a backend does not provide use
// the defaults of the base classes.
struct Backend {
    char const* name = "";
    std::unique_ptr<EventService> events;
    std::unique_ptr<SurfaceService> surfaces;
    std::unique_ptr<DialogService> dialogs;
    std::unique_ptr<WindowService> windows;
    std::unique_ptr<ModuleService> modules;
    std::unique_ptr<TextService> text;
    std::unique_ptr<InputService> input;
    std::unique_ptr<ControlService> controls;
    std::unique_ptr<MediaService> media;
    std::unique_ptr<ProcessService> process;
};

// Backend list entry: name, description and a factory that returns nothing
// when the backend cannot run here.
struct BackendBootstrap {
    char const* name;
    char const* description;
    std::unique_ptr<Backend> (*create)();
    // Why it cannot run is worth showing only when it was asked for by
    // name (a desktop backend on a machine without a display).
    bool quietWhenPassedOver = false;
};

// Picks the backend named by QRV_PLATFORM, else the first that can run
// (the list of the backends this build has, backends/backends.cpp).
// Returns nullptr (with a message on stderr) when none can.
std::unique_ptr<Backend> createBackend(char const* requested);
// A backend's create function that cannot run here says why; the choice
// shows it when that backend was asked for, or when none could run.
void refuseBackend(std::string why);
// The reason given since the last call, cleared.
std::string takeBackendRefusal();
// The backends of this build, in order of preference.
std::vector<BackendBootstrap> const& backendList();

// Installs the backend the runtime runs on; every service it leaves out gets
// its base class. Null installs a backend with no services at all (what the
// core runs on before start-up, in unit tests).
void setBackend(std::unique_ptr<Backend> b);
Backend& backend();

// The services of the installed backend; never null.
EventService& events();
SurfaceService& surfaces();
DialogService& dialogs();
WindowService& windows();
ModuleService& modules();
TextService& text();
InputService& input();
ControlService& controls();
MediaService& media();
ProcessService& process();

} // namespace qrv::platform
