#include "x11_close.h"

#include <X11/Xlib.h>

namespace qrv::test {

bool requestClose(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XCloseDisplay(d);
    return true;
}

bool requestMaximize(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // add
    e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1; // a normal application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XCloseDisplay(d);
    return true;
}

ForeignWindow::ForeignWindow(char const* title)
{
    Display* d = XOpenDisplay(nullptr);
    m_display = d;
    if (!d)
        return;
    m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 400, 100, 100, 0, 0, 0xFFFFFF);
    XStoreName(d, m_window, title);
    XMapWindow(d, m_window);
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
