/*
 * Sends window-manager style requests to X windows, reads their icon property and owns a plain
 * window for focus tests. The free functions share no state: each opens its own display connection
 * and closes it before returning, so they work on windows of other processes. ForeignWindow
 * instead keeps its connection for its whole life.
 */
#include "x11_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qrv::test {

namespace {

// A client message of the given type about window; with toRoot it goes to
// the root window, where the window manager listens for state requests.
bool sendClientMessage(unsigned long window, char const* type, long const (&data)[4], bool toRoot)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // Zeroed first, so the fifth data long, which data does not cover, goes out as 0.
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    for (int i = 0; i < 4; ++i)
        e.xclient.data.l[i] = data[i];
    if (toRoot)
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    else
        XSendEvent(d, window, False, NoEventMask, &e);
    // Closing also flushes the queued event to the server; without a flush it could stay in Xlib's
    // buffer.
    XCloseDisplay(d);
    return true;
}

// Atoms belong to the server, not to a connection, so the value still holds in the message sent
// over another one.
long atom(char const* name)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    long const a = long(XInternAtom(d, name, False));
    XCloseDisplay(d);
    return a;
}

} // namespace

bool requestClose(unsigned long window)
{
    return sendClientMessage(window, "WM_PROTOCOLS", { atom("WM_DELETE_WINDOW"), CurrentTime, 0, 0 }, false);
}

bool requestMaximize(unsigned long window)
{
    long const add = 1, normalApplication = 1;
    return sendClientMessage(window, "_NET_WM_STATE",
        { add, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"), normalApplication }, true);
}

std::vector<unsigned long> windowIcon(unsigned long window)
{
    std::vector<unsigned long> icon;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return icon;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 1 << 20 of them is 4 MiB. A property of another type gives
    // count 0, hence an empty icon.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
            &format, &count, &left, &data)
            == Success
        && data && format == 32) {
        // Format 32 comes as longs, whatever their width.
        auto const* values = reinterpret_cast<unsigned long const*>(data);
        icon.assign(values, values + count);
    }
    if (data)
        XFree(data);
    XCloseDisplay(d);
    return icon;
}

ForeignWindow::ForeignWindow(char const* title)
{
    Display* d = XOpenDisplay(nullptr);
    // Stored before the check, so on failure the destructor sees null and id() stays 0.
    m_display = d;
    if (!d)
        return;
    m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 400, 100, 100, 0, 0, 0xFFFFFF);
    XStoreName(d, m_window, title);
    XMapWindow(d, m_window);
    // Waits until the server has processed the requests, so other connections can use id() at
    // once.
    XSync(d, False);
}

ForeignWindow::~ForeignWindow()
{
    if (auto* d = static_cast<Display*>(m_display)) {
        if (m_window)
            XDestroyWindow(d, m_window);
        XCloseDisplay(d);
    }
}

} // namespace qrv::test
