// The GTK 3 backend: real windows on the GLib main loop. Signal handlers
// turn what the window system reports into the core's events, queued here
// and handed out by the event service in order.
#pragma once

#include <cairo.h>
#include <deque>
#include <gtk/gtk.h>
#include <memory>

#include "platform/platform.h"

namespace qrv::platform::gtk {

// One screen window. The window id handed to the core is the GtkWindow
// widget itself (the toolkit's native handle).
struct Win {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr; // event box receiving mouse input over the view
    GtkWidget* fixed = nullptr; // holds controls at pixel positions; draws the backing store
    GtkWidget* hbar = nullptr; // scroll bars of sizeable windows
    GtkWidget* vbar = nullptr;
    cairo_surface_t* backing = nullptr; // the screen buffer as last presented, buffer-sized
    int32_t screenType = 3;
    int32_t clientWidth = -1, clientHeight = -1; // last size reported with a Size event
    int32_t outerWidth = 0, outerHeight = 0; // sizeable windows: the size asked for, bars included
    bool destroying = false; // destroyWindow runs: its destroy signal is no quit
    GtkWidget* menu = nullptr; // the system menu's own items (the about item)
    bool scaled = false; // full screen, the view scaled to fill it (a display mode)
    int32_t savedX = 0, savedY = 0; // where it was before it was scaled
    // A move asked for and not yet seen done: the window's place reads as
    // asked until the window system's answer comes (see windowRect).
    bool movePending = false;
    int32_t askedX = 0, askedY = 0;
    int32_t moveAnswers = 0; // configure events seen since, at another place
    // Likewise a client size asked for: allocations of an older size that
    // arrive before it are no news (see onAreaAllocate).
    bool resizePending = false;
    int32_t resizeAnswers = 0;
};

// Queued events, handed out first by nextEvent.
std::deque<Event>& queue();
void post(Event const& e);
void post(EventType type, WindowId w, int32_t a = 0, int32_t b = 0, int32_t c = 0);

Win* findWin(WindowId w);
WindowId idOf(Win const* w);
// The main (first) window, whose end ends the run.
WindowId mainWindow();

// Key state as the windows see it (gtk_input.cpp; it follows the mouse
// buttons itself).
// applyCursor gives a newly mapped window the cursor showCursor chose.
void applyCursor(GtkWidget* window);
void noteKey(WindowId w, GdkEventKey const* e, bool down);
// A window losing the focus hears no more releases: every key still down
// goes up (with its Key event), as the user may let go elsewhere.
void releaseKeys(WindowId w);

std::unique_ptr<EventService> createEventService();
std::unique_ptr<WindowService> createWindowService();
std::unique_ptr<InputService> createInputService();
std::unique_ptr<DialogService> createDialogService();
std::unique_ptr<ControlService> createControlService();

// Display modes. No real video mode changes: while a mode is set the main
// window fills the monitor and shows its view scaled to it (nearest
// neighbour, aspect kept, black bars), and the display reports the mode's
// size. Null ends the mode. Screen coordinates of the mode are those of the
// scaled picture; the two conversions are false when no mode is set.
void setScaledMode(DisplayMode const* mode);
bool modeFromScreen(int32_t& x, int32_t& y);
bool screenFromMode(int32_t& x, int32_t& y);

// Closes the open drop-down lists of a window (0: of every window): an open
// list holds the pointer and keyboard grab, which would outlive a window
// going away and keeps the window system's close requests from the others.
void closeOpenLists(WindowId window);

// The GtkFixed a control of the window goes into (nullptr when unknown).
GtkWidget* controlParent(WindowId w);

// CP932 texts of the core as the toolkit's UTF-8 and back.
std::string toUtf8(char const* cp932);
std::string fromUtf8(char const* utf8);

} // namespace qrv::platform::gtk
