// GTK windows: every screen window is a toplevel whose client area shows a
// backing store of the screen's buffer (a cairo image surface), with the
// controls in a GtkFixed above it. Sizeable windows add scroll bars.
#include <algorithm>
#include <cmath>
#include <map>

#include "backends/gtk/gtk_backend.h"
#include "services/screen/scroll.h"

// The view's GtkFixed asks for no room of its own: the window is as large
// as the core asks, and controls reaching past its edge are cut there
// instead of widening it.
struct QrvViewFixed {
    GtkFixed parent;
};
struct QrvViewFixedClass {
    GtkFixedClass parent;
};
G_DEFINE_TYPE(QrvViewFixed, qrv_view_fixed, GTK_TYPE_FIXED)

static void qrv_view_fixed_init(QrvViewFixed*) { }

static void qrvViewFixedNoSize(GtkWidget*, gint* minimum, gint* natural)
{
    *minimum = *natural = 0;
}

static void qrv_view_fixed_class_init(QrvViewFixedClass* c)
{
    GTK_WIDGET_CLASS(c)->get_preferred_width = qrvViewFixedNoSize;
    GTK_WIDGET_CLASS(c)->get_preferred_height = qrvViewFixedNoSize;
}

namespace qrv::platform::gtk {

namespace {

std::map<WindowId, std::unique_ptr<Win>>& wins()
{
    static std::map<WindowId, std::unique_ptr<Win>> m;
    return m;
}

WindowId g_main = 0;
// The display mode scripts see while one is set (see setScaledMode).
bool g_modeSet = false;
DisplayMode g_mode;
// What a window manager's frame adds to a captioned window, measured on the
// first one mapped (0 x 0 without a window manager).
int32_t g_frameX = 0, g_frameY = 0;

bool sizeable(Win const* w)
{
    return w->screenType == 5;
}

// Scroll offset of a window's view into its buffer.
void scrollOffset(Win const* w, double& x, double& y)
{
    x = w->hbar ? gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(w->hbar))) : 0;
    y = w->vbar ? gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(w->vbar))) : 0;
}

// Where the view of a scaled window lies in its area: the largest whole
// picture of the view's aspect, centred.
struct Scaling {
    double scale = 1;
    double left = 0, top = 0;
};

Scaling scalingOf(Win const* w)
{
    Scaling s;
    int32_t width = gtk_widget_get_allocated_width(w->area), height = gtk_widget_get_allocated_height(w->area);
    int32_t vw = std::max(w->clientWidth, 1), vh = std::max(w->clientHeight, 1);
    s.scale = std::min(double(width) / vw, double(height) / vh);
    if (s.scale <= 0)
        s.scale = 1;
    s.left = std::floor((width - vw * s.scale) / 2);
    s.top = std::floor((height - vh * s.scale) / 2);
    return s;
}

// Area coordinates of a scaled window to its view's, kept inside the view.
void toView(Win const* w, double& x, double& y)
{
    if (!w->scaled)
        return;
    Scaling s = scalingOf(w);
    x = std::clamp(std::floor((x - s.left) / s.scale), 0.0, double(std::max(w->clientWidth - 1, 0)));
    y = std::clamp(std::floor((y - s.top) / s.scale), 0.0, double(std::max(w->clientHeight - 1, 0)));
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (w->backing && w->scaled) {
        Scaling s = scalingOf(w);
        cairo_translate(cr, s.left, s.top);
        cairo_scale(cr, s.scale, s.scale);
        cairo_rectangle(cr, 0, 0, w->clientWidth, w->clientHeight);
        cairo_clip(cr);
        cairo_set_source_surface(cr, w->backing, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    } else if (w->backing) {
        double sx, sy;
        scrollOffset(w, sx, sy);
        cairo_set_source_surface(cr, w->backing, -sx, -sy);
        // A borderless popup larger than its buffer repeats it as tiles.
        if (w->screenType == 2)
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        cairo_paint(cr);
    }
    return FALSE; // the controls draw on top
}

// A Size event when the client size changed; true then.
bool reportSize(Win* w, int32_t width, int32_t height)
{
    if (width == w->clientWidth && height == w->clientHeight)
        return false;
    w->clientWidth = width;
    w->clientHeight = height;
    post(EventType::Size, idOf(w), width, height);
    return true;
}

// The bars page by the view over the whole buffer, in the core's steps.
void configureBars(Win* w, int32_t viewWidth, int32_t viewHeight)
{
    for (GtkWidget* bar : { w->hbar, w->vbar }) {
        bool h = bar == w->hbar;
        GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
        int32_t page = h ? viewWidth : viewHeight;
        int32_t whole = page;
        if (w->backing)
            whole = h ? cairo_image_surface_get_width(w->backing) : cairo_image_surface_get_height(w->backing);
        double value = std::min(gtk_adjustment_get_value(adj), double(std::max(whole - page, 0)));
        gtk_adjustment_configure(adj, value, 0, std::max(whole, page), h ? 1 : 8, h ? 8 : 25, page);
    }
}

void onAreaAllocate(GtkWidget*, GdkRectangle* a, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    if (w->scaled)
        return; // the view keeps its size; the picture is scaled to the area
    // While a size asked for is on its way, other sizes are answers to
    // earlier requests; after a few the window system has chosen its own.
    if (w->resizePending) {
        if (a->width == w->clientWidth && a->height == w->clientHeight)
            w->resizePending = false;
        else if (++w->resizeAnswers <= 2)
            return;
        else
            w->resizePending = false;
    }
    if (sizeable(w))
        configureBars(w, a->width, a->height);
    // A size the window system chose itself (the user's drag) is painted anew.
    if (reportSize(w, a->width, a->height))
        post(EventType::Paint, idOf(w));
}

void onScrolled(GtkAdjustment* adj, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    int32_t bar = w->hbar && gtk_range_get_adjustment(GTK_RANGE(w->hbar)) == adj ? 0 : 1;
    post(EventType::Scroll, idOf(w), bar, 5, int32_t(gtk_adjustment_get_value(adj)));
    gtk_widget_queue_draw(w->fixed);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    post(EventType::Close, idOf(static_cast<Win*>(data)));
    return TRUE; // the core decides: exit label or end
}

void onDestroy(GtkWidget*, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    // Destroyed from outside (not by destroyWindow): the main window's end
    // is the end of the run.
    if (!w->destroying && idOf(w) == g_main)
        post(EventType::Quit, 0);
}

gboolean onFocus(GtkWidget*, GdkEventFocus*, gpointer data)
{
    post(EventType::FocusIn, idOf(static_cast<Win*>(data)));
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data)
{
    releaseKeys(idOf(static_cast<Win*>(data)));
    return FALSE;
}

// The window system's answer to a move: the place asked for, or after a
// few answers elsewhere (the window manager placed it, the user moved it)
// the place it has.
gboolean onConfigure(GtkWidget* window, GdkEventConfigure*, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    if (w->movePending) {
        int32_t x, y;
        gtk_window_get_position(GTK_WINDOW(window), &x, &y);
        if ((x == w->askedX && y == w->askedY) || ++w->moveAnswers > 2)
            w->movePending = false;
    }
    return FALSE;
}

void moveTo(Win* w, int32_t x, int32_t y)
{
    w->movePending = true;
    w->askedX = x;
    w->askedY = y;
    w->moveAnswers = 0;
    gtk_window_move(GTK_WINDOW(w->window), x, y);
}

// The window manager's menu takes no items of ours: the program's system
// menu items open with the keyboard's menu key or Shift+F10 instead.
bool opensMenu(GdkEventKey const* e)
{
    return e->type == GDK_KEY_PRESS
        && (e->keyval == GDK_KEY_Menu || (e->keyval == GDK_KEY_F10 && (e->state & GDK_SHIFT_MASK)));
}

// Tab and Return do what they do in a plain window of the standard
// controls: Tab moves no focus and Return presses no button (Space does);
// a multi-line box takes both as text.
bool keptFromControls(GtkWidget* window, GdkEventKey const* e)
{
    if (e->type != GDK_KEY_PRESS)
        return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && GTK_IS_TEXT_VIEW(focus))
        return false;
    bool tab = e->keyval == GDK_KEY_Tab || e->keyval == GDK_KEY_ISO_Left_Tab || e->keyval == GDK_KEY_KP_Tab;
    bool enter = e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_ISO_Enter;
    return tab || (enter && focus && GTK_IS_BUTTON(focus));
}

gboolean onKey(GtkWidget* window, GdkEventKey* e, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    if (w->menu && opensMenu(e)) {
        gtk_menu_popup_at_widget(
            GTK_MENU(w->menu), w->area, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, reinterpret_cast<GdkEvent*>(e));
        return TRUE;
    }
    noteKey(idOf(w), e, e->type == GDK_KEY_PRESS);
    return keptFromControls(window, e) ? TRUE : FALSE;
}

void onAboutItem(GtkMenuItem*, gpointer data)
{
    post(EventType::Menu, idOf(static_cast<Win*>(data)), ABOUT_ITEM);
}

gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    double x = e->x, y = e->y;
    toView(w, x, y);
    post(EventType::MouseMove, idOf(w), int32_t(x), int32_t(y));
    return FALSE;
}

gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer data)
{
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)
        return FALSE; // double and triple clicks come as presses too
    // The toolkit numbers left, middle, right; the core left, right, middle.
    static int32_t const BUTTON[4] = { 0, 1, 3, 2 };
    if (e->button < 1 || e->button > 3)
        return FALSE;
    bool down = e->type == GDK_BUTTON_PRESS;
    auto* w = static_cast<Win*>(data);
    double x = e->x, y = e->y;
    toView(w, x, y);
    WindowId id = idOf(w);
    post(EventType::MouseMove, id, int32_t(x), int32_t(y));
    post(EventType::MouseButton, id, BUTTON[e->button], down ? 1 : 0);
    return FALSE;
}

void measureFrame(GtkWidget* window)
{
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw)
        return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    int32_t dx = frame.width - gdk_window_get_width(gw), dy = frame.height - gdk_window_get_height(gw);
    if (dx > 0 || dy > 0) {
        g_frameX = dx;
        g_frameY = dy;
    }
}

// A sizeable window is resized, never maximized: the window manager is
// told what it offers, listed (some managers ignore "all but"), and a
// maximizing it does all the same (openbox's button) is undone.
void onSizeableRealized(GtkWidget* window, gpointer)
{
    GdkWindow* gw = gtk_widget_get_window(window);
    gdk_window_set_functions(gw, GdkWMFunction(GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(gw,
        GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_RESIZEH | GDK_DECOR_TITLE | GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
}

gboolean onSizeableState(GtkWidget* window, GdkEventWindowState* e, gpointer)
{
    if (e->changed_mask & e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(GTK_WINDOW(window));
    return FALSE;
}

gboolean onMapped(GtkWidget* window, GdkEvent*, gpointer data)
{
    applyCursor(window);
    if (static_cast<Win*>(data)->screenType != 2)
        measureFrame(window);
    return FALSE;
}

void frameOf(int32_t screenType, int32_t& dx, int32_t& dy)
{
    bool framed = screenType == 3 || screenType == 5;
    dx = framed ? g_frameX : 0;
    dy = framed ? g_frameY : 0;
}

// Shows the bars of a sizeable window where its buffer does not fit the
// size asked for, as the core's own scroll arithmetic expects of the window
// (a bar adds SCROLLBAR_EXTRA), and reports the view left beside them.
void fitBars(Win* w)
{
    int32_t width = w->outerWidth, height = w->outerHeight;
    int32_t bw = w->backing ? cairo_image_surface_get_width(w->backing) : width;
    int32_t bh = w->backing ? cairo_image_surface_get_height(w->backing) : height;
    bool h = width < bw;
    bool v = height - (h ? SCROLLBAR_EXTRA : 0) < bh;
    h = width - (v ? SCROLLBAR_EXTRA : 0) < bw;
    gtk_widget_set_visible(w->hbar, h);
    gtk_widget_set_visible(w->vbar, v);
    reportSize(w, std::max(width - (v ? SCROLLBAR_EXTRA : 0), 1), std::max(height - (h ? SCROLLBAR_EXTRA : 0), 1));
}

// Notes a size asked for that the window's area does not have yet.
void awaitSize(Win* w, int32_t width, int32_t height)
{
    if (!w->scaled && gtk_widget_get_realized(w->area)
        && (gtk_widget_get_allocated_width(w->area) != width || gtk_widget_get_allocated_height(w->area) != height)) {
        w->resizePending = true;
        w->resizeAnswers = 0;
    }
}

// Sets the client size: fixed windows size to their content, sizeable ones
// are resized with their bars.
void setClientSize(Win* w, int32_t width, int32_t height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!sizeable(w)) {
        gtk_widget_set_size_request(w->area, width, height);
        if (w->scaled)
            gtk_widget_queue_draw(w->area); // still full screen, the new view scaled
        else
            gtk_window_resize(GTK_WINDOW(w->window), width, height);
        reportSize(w, width, height);
    } else {
        w->outerWidth = width;
        w->outerHeight = height;
        gtk_window_resize(GTK_WINDOW(w->window), width, height);
        fitBars(w); // the view beside the bars
    }
    awaitSize(w, w->clientWidth, w->clientHeight);
}

// Moves a bar by lines (its step), inside its range.
void stepBar(GtkWidget* bar, double lines)
{
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
    double top = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
    double step = std::round(gtk_adjustment_get_step_increment(adj) * lines);
    gtk_adjustment_set_value(adj, std::clamp(gtk_adjustment_get_value(adj) + step, 0.0, std::max(top, 0.0)));
}

// The wheel moves a bar by its line step per notch (the toolkit's own step
// grows with the page): over the view the vertical bar, or the horizontal
// one for a sideways wheel or with Shift.
gboolean onWheel(GtkWidget*, GdkEventScroll* e, gpointer data)
{
    auto* w = static_cast<Win*>(data);
    double dx = 0, dy = 0;
    switch (e->direction) {
    case GDK_SCROLL_UP:
        dy = -1;
        break;
    case GDK_SCROLL_DOWN:
        dy = 1;
        break;
    case GDK_SCROLL_LEFT:
        dx = -1;
        break;
    case GDK_SCROLL_RIGHT:
        dx = 1;
        break;
    case GDK_SCROLL_SMOOTH:
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
        break;
    }
    if (e->state & GDK_SHIFT_MASK) {
        dx += dy;
        dy = 0;
    }
    for (GtkWidget* bar : { w->hbar, w->vbar })
        if (double notches = bar == w->hbar ? dx : dy; notches != 0 && gtk_widget_get_visible(bar))
            stepBar(bar, notches);
    return TRUE;
}

// The arrows at the ends of a bar step it by a line per click (the
// toolkit's own arrows glide while held and barely move on a click).
gboolean onBarPress(GtkWidget* bar, GdkEventButton* e, gpointer)
{
    if (e->type != GDK_BUTTON_PRESS || e->button != 1)
        return FALSE;
    bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)) == GTK_ORIENTATION_VERTICAL;
    double along = vertical ? e->y : e->x;
    int32_t length = vertical ? gtk_widget_get_allocated_height(bar) : gtk_widget_get_allocated_width(bar);
    // The arrows are square, as long as the bar is wide.
    int32_t direction = along < SCROLLBAR_EXTRA ? -1 : along >= length - SCROLLBAR_EXTRA ? 1 : 0;
    if (direction == 0)
        return FALSE;
    stepBar(bar, direction);
    return TRUE;
}

// Bars with line arrows at their ends, whose trough pages instead of
// jumping to the click.
void styleBar(GtkWidget* bar)
{
    static GtkCssProvider* style = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p,
            "scrollbar { -GtkScrollbar-has-backward-stepper: true; -GtkScrollbar-has-forward-stepper: true; }", -1,
            nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
        return p;
    }();
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* scrollBar(GtkOrientation o, Win* w)
{
    GtkAdjustment* adj = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
    GtkWidget* bar = gtk_scrollbar_new(o, adj);
    styleBar(bar);
    g_signal_connect(bar, "scroll-event", G_CALLBACK(onWheel), w);
    g_signal_connect(bar, "button-press-event", G_CALLBACK(onBarPress), nullptr);
    // As wide as the core reckons a bar.
    if (o == GTK_ORIENTATION_VERTICAL)
        gtk_widget_set_size_request(bar, SCROLLBAR_EXTRA, -1);
    else
        gtk_widget_set_size_request(bar, -1, SCROLLBAR_EXTRA);
    g_signal_connect(adj, "value-changed", G_CALLBACK(onScrolled), w);
    gtk_widget_set_no_show_all(bar, TRUE);
    return bar;
}

// The program's icon, the one the Windows build carries (qrv2.ico): a
// white Q with a yellow tail on dark blue, 32 x 32.
char const* const ICON[] = {
    "32 32 4 1",
    "  c None",
    ". c #000080",
    "# c #FFFFFF",
    "o c #FFFF00",
    "                                ",
    "  ............................  ",
    "  ............................  ",
    "  .........##########.........  ",
    "  .......##############.......  ",
    "  ......################......  ",
    "  .....##################.....  ",
    "  ....######........######....  ",
    "  ...######..........######...  ",
    "  ...#####............#####...  ",
    "  ..#####..............#####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..####................####..  ",
    "  ..#####..............#####..  ",
    "  ...#####............#####...  ",
    "  ...######.......ooo######...  ",
    "  ....######......oo######....  ",
    "  .....##################.....  ",
    "  ......################......  ",
    "  .......##############oo.....  ",
    "  .........##########ooooo....  ",
    "  ....................ooooo...  ",
    "  .....................ooooo..  ",
    "  ............................  ",
    "  ............................  ",
    "                                ",
};

class GtkWindows final : public WindowService {
public:
    // Every window of the program, dialogs included, shows the icon.
    GtkWindows()
    {
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_xpm_data(const_cast<char const**>(ICON))) {
            gtk_window_set_default_icon(icon);
            g_object_unref(icon);
        }
    }

    WindowId createWindow(WindowDesc const& desc) override
    {
        auto owned = std::make_unique<Win>();
        Win* w = owned.get();
        w->screenType = desc.screenType;
        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(w->window);
        GtkWindow* win = GTK_WINDOW(w->window);
        gtk_window_set_title(win, toUtf8(desc.title).c_str());
        gtk_window_set_decorated(win, desc.screenType != 2);
        gtk_window_set_resizable(win, sizeable(w));
        if (Win* owner = findWin(desc.owner))
            gtk_window_set_transient_for(win, GTK_WINDOW(owner->window));
        if (desc.x != -1 || desc.y != -1)
            moveTo(w, desc.x == -1 ? 0 : desc.x, desc.y == -1 ? 0 : desc.y);
        // A borderless window as large as the display (the full-screen
        // start, a screen saver's) is full screen, above the desktop's panels.
        int32_t dw, dh;
        bool palette;
        displayInfo(dw, dh, palette);
        if (desc.screenType == 2 && desc.viewWidth == dw && desc.viewHeight == dh)
            gtk_window_fullscreen(win);

        w->area = gtk_event_box_new();
        gtk_widget_add_events(w->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        w->fixed = GTK_WIDGET(g_object_new(qrv_view_fixed_get_type(), nullptr));
        gtk_container_add(GTK_CONTAINER(w->area), w->fixed);
        g_signal_connect(w->fixed, "draw", G_CALLBACK(onDraw), w);
        g_signal_connect(w->area, "size-allocate", G_CALLBACK(onAreaAllocate), w);
        g_signal_connect(w->area, "motion-notify-event", G_CALLBACK(onMotion), w);
        g_signal_connect(w->area, "button-press-event", G_CALLBACK(onButton), w);
        g_signal_connect(w->area, "button-release-event", G_CALLBACK(onButton), w);
        if (sizeable(w)) {
            GtkWidget* grid = gtk_grid_new();
            gtk_widget_set_hexpand(w->area, TRUE);
            gtk_widget_set_vexpand(w->area, TRUE);
            gtk_widget_add_events(w->area, GDK_SCROLL_MASK);
            g_signal_connect(w->area, "scroll-event", G_CALLBACK(onWheel), w);
            w->hbar = scrollBar(GTK_ORIENTATION_HORIZONTAL, w);
            w->vbar = scrollBar(GTK_ORIENTATION_VERTICAL, w);
            gtk_grid_attach(GTK_GRID(grid), w->area, 0, 0, 1, 1);
            gtk_grid_attach(GTK_GRID(grid), w->vbar, 1, 0, 1, 1);
            gtk_grid_attach(GTK_GRID(grid), w->hbar, 0, 1, 1, 1);
            gtk_container_add(GTK_CONTAINER(w->window), grid);
            w->outerWidth = std::max(desc.viewWidth, 1);
            w->outerHeight = std::max(desc.viewHeight, 1);
            gtk_window_set_default_size(win, w->outerWidth, w->outerHeight);
            g_signal_connect(w->window, "realize", G_CALLBACK(onSizeableRealized), nullptr);
            g_signal_connect(w->window, "window-state-event", G_CALLBACK(onSizeableState), nullptr);
        } else {
            gtk_container_add(GTK_CONTAINER(w->window), w->area);
            gtk_widget_set_size_request(w->area, std::max(desc.viewWidth, 1), std::max(desc.viewHeight, 1));
        }
        g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), w);
        g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), w);
        g_signal_connect(w->window, "focus-in-event", G_CALLBACK(onFocus), w);
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(onFocusOut), w);
        g_signal_connect(w->window, "configure-event", G_CALLBACK(onConfigure), w);
        g_signal_connect(w->window, "key-press-event", G_CALLBACK(onKey), w);
        g_signal_connect(w->window, "key-release-event", G_CALLBACK(onKey), w);
        g_signal_connect(w->window, "map-event", G_CALLBACK(onMapped), w);
        gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w->window)));
        // The client size the core asked for counts as reported: only later
        // changes are Size events.
        w->clientWidth = std::max(desc.viewWidth, 1);
        w->clientHeight = std::max(desc.viewHeight, 1);
        WindowId id = idOf(w);
        wins()[id] = std::move(owned);
        if (!g_main && desc.screenType != 2)
            g_main = id;
        if (desc.visible)
            gtk_widget_show(w->window);
        return id;
    }

    void destroyWindow(WindowId id) override
    {
        auto it = wins().find(id);
        if (it == wins().end())
            return;
        Win* w = it->second.get();
        w->destroying = true;
        closeOpenLists(id);
        gtk_widget_destroy(w->window);
        g_object_unref(w->window);
        if (w->backing)
            cairo_surface_destroy(w->backing);
        wins().erase(it);
        if (g_main == id)
            g_main = 0;
    }

    void setTitle(WindowId id, char const* title) override
    {
        if (Win* w = findWin(id))
            gtk_window_set_title(GTK_WINDOW(w->window), toUtf8(title).c_str());
    }

    void showWindow(WindowId id, bool show) override
    {
        Win* w = findWin(id);
        if (!w)
            return;
        if (!show)
            closeOpenLists(id);
        gtk_widget_set_visible(w->window, show);
    }

    void present(WindowId id, Picture const& p, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        Win* w = findWin(id);
        if (!w || !p.pixels || p.width < 1 || p.height < 1)
            return;
        if (!w->backing || cairo_image_surface_get_width(w->backing) != p.width
            || cairo_image_surface_get_height(w->backing) != p.height) {
            if (w->backing)
                cairo_surface_destroy(w->backing);
            w->backing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
            if (sizeable(w)) {
                fitBars(w);
                configureBars(w, w->clientWidth, w->clientHeight);
            }
        }
        cairo_surface_flush(w->backing);
        uint8_t* data = cairo_image_surface_get_data(w->backing);
        int stride = cairo_image_surface_get_stride(w->backing);
        // Palette pixels go through the colour table made into cairo's
        // pixel form once, so each pixel is one load.
        uint32_t colors[256];
        if (p.bitsPerPixel == 8) {
            for (int i = 0; i < 256; ++i) {
                uint8_t const* bgr = p.colorTable + size_t(i) * 4;
                colors[i] = uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
            }
        }
        for (int32_t row = y; row < y + height; ++row) {
            uint8_t const* src = p.pixels + size_t(p.bottomUp ? p.height - 1 - row : row) * size_t(p.stride);
            auto* dst = reinterpret_cast<uint32_t*>(data + size_t(row) * size_t(stride)) + x;
            if (p.bitsPerPixel == 8) {
                for (int32_t col = x; col < x + width; ++col)
                    *dst++ = colors[src[col]];
            } else {
                for (uint8_t const* bgr = src + size_t(x) * 3; bgr < src + size_t(x + width) * 3; bgr += 3)
                    *dst++ = uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
            }
        }
        cairo_surface_mark_dirty_rectangle(w->backing, x, y, width, height);
        double sx, sy;
        scrollOffset(w, sx, sy);
        if (w->scaled || w->screenType == 2)
            gtk_widget_queue_draw(w->fixed); // scaled or tiled: the rectangle shows in more places
        else
            gtk_widget_queue_draw_area(w->fixed, x - int(sx), y - int(sy), width, height);
    }

    void displayInfo(int32_t& width, int32_t& height, bool& paletteDevice) override
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!m && display)
            m = gdk_display_get_monitor(display, 0);
        GdkRectangle r { 0, 0, 1024, 768 };
        if (m)
            gdk_monitor_get_geometry(m, &r);
        width = r.width;
        height = r.height;
        paletteDevice = false;
        if (g_modeSet) {
            width = g_mode.width;
            height = g_mode.height;
            paletteDevice = g_mode.bitsPerPixel == 8;
        }
    }

    WindowId activeWindow() override
    {
        for (auto const& [id, w] : wins())
            if (gtk_window_is_active(GTK_WINDOW(w->window)))
                return id;
        return 0;
    }

    // Resizes and moves reach the window system later: the size is the one
    // last asked for or reported (the client size the core knows, with the
    // bars and the frame), the place the one asked for until the window
    // system has answered. A scaled window is the whole display of its mode.
    bool windowRect(WindowId id, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override
    {
        Win* w = findWin(id);
        if (!w) {
            left = top = right = bottom = 0;
            return false;
        }
        if (w->scaled) {
            left = top = 0;
            right = std::max(w->clientWidth, 1);
            bottom = std::max(w->clientHeight, 1);
            return true;
        }
        GdkRectangle r {};
        int32_t fx, fy;
        frameOf(w->screenType, fx, fy);
        if (w->movePending) {
            r.x = w->askedX;
            r.y = w->askedY;
        } else if (GdkWindow* gw = gtk_widget_get_window(w->window); gw && gtk_widget_get_mapped(w->window)) {
            gdk_window_get_frame_extents(gw, &r);
        } else {
            gtk_window_get_position(GTK_WINDOW(w->window), &r.x, &r.y);
        }
        r.width = w->clientWidth + fx + (w->vbar && gtk_widget_get_visible(w->vbar) ? SCROLLBAR_EXTRA : 0);
        r.height = w->clientHeight + fy + (w->hbar && gtk_widget_get_visible(w->hbar) ? SCROLLBAR_EXTRA : 0);
        left = r.x;
        top = r.y;
        right = r.x + r.width;
        bottom = r.y + r.height;
        return true;
    }

    void moveWindow(WindowId id, int32_t x, int32_t y, int32_t outerWidth, int32_t outerHeight) override
    {
        Win* w = findWin(id);
        if (!w)
            return;
        if (x != -1 || y != -1) {
            int32_t left, top, right, bottom;
            windowRect(id, left, top, right, bottom);
            moveTo(w, x == -1 ? left : x, y == -1 ? top : y);
        }
        int32_t fx, fy;
        frameOf(w->screenType, fx, fy);
        setClientSize(w, outerWidth - fx, outerHeight - fy);
        // A repaint follows every move, as the core expects.
        post(EventType::Paint, id);
    }

    void activateWindow(WindowId id, bool topmost) override
    {
        if (Win* w = findWin(id)) {
            gtk_window_set_keep_above(GTK_WINDOW(w->window), topmost);
            gtk_window_present(GTK_WINDOW(w->window));
        }
    }

    void frameExtra(int32_t screenType, int32_t& dx, int32_t& dy) override { frameOf(screenType, dx, dy); }

    void addAboutItem(WindowId id, char const* label) override
    {
        Win* w = findWin(id);
        if (!w)
            return;
        if (!w->menu) {
            w->menu = gtk_menu_new();
            gtk_menu_attach_to_widget(GTK_MENU(w->menu), w->window, nullptr);
        }
        GtkWidget* item = gtk_menu_item_new_with_label(toUtf8(label).c_str());
        g_signal_connect(item, "activate", G_CALLBACK(onAboutItem), w);
        gtk_menu_shell_append(GTK_MENU_SHELL(w->menu), item);
        gtk_widget_show(item);
    }
};

} // namespace

Win* findWin(WindowId id)
{
    auto it = wins().find(id);
    return it == wins().end() ? nullptr : it->second.get();
}

WindowId idOf(Win const* w)
{
    return reinterpret_cast<WindowId>(w->window);
}

WindowId mainWindow()
{
    return g_main;
}

GtkWidget* controlParent(WindowId id)
{
    Win* w = findWin(id);
    return w ? w->fixed : nullptr;
}

namespace {

GdkRectangle monitorOf(GtkWidget* window)
{
    GdkRectangle r { 0, 0, 1024, 768 };
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkMonitor* m = display && gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (!m && display)
        m = gdk_display_get_primary_monitor(display);
    if (!m && display)
        m = gdk_display_get_monitor(display, 0);
    if (m)
        gdk_monitor_get_geometry(m, &r);
    return r;
}

// The main window fills its monitor: asked of the window manager, and
// placed there itself where there is none to ask (a bare X server).
void scaleWindow(Win* w, bool on)
{
    if (w->scaled == on)
        return;
    GtkWindow* win = GTK_WINDOW(w->window);
    if (on) {
        gtk_window_get_position(win, &w->savedX, &w->savedY);
        w->scaled = true;
        GdkRectangle m = monitorOf(w->window);
        gtk_window_set_resizable(win, TRUE);
        gtk_window_move(win, m.x, m.y);
        gtk_window_resize(win, m.width, m.height);
        gtk_window_fullscreen(win);
    } else {
        w->scaled = false;
        gtk_window_unfullscreen(win);
        gtk_window_set_resizable(win, sizeable(w));
        gtk_window_move(win, w->savedX, w->savedY);
        gtk_window_resize(win, std::max(w->clientWidth, 1), std::max(w->clientHeight, 1));
    }
    gtk_widget_queue_draw(w->area);
    post(EventType::Paint, idOf(w));
}

// The scaled main window and its picture's place on the screen.
Win* scaledMain(Scaling& s, int32_t& originX, int32_t& originY)
{
    Win* w = findWin(g_main);
    if (!g_modeSet || !w || !w->scaled)
        return nullptr;
    s = scalingOf(w);
    originX = originY = 0;
    if (GdkWindow* gw = gtk_widget_get_window(w->area))
        gdk_window_get_origin(gw, &originX, &originY);
    return w;
}

} // namespace

void setScaledMode(DisplayMode const* mode)
{
    g_modeSet = mode != nullptr;
    if (mode)
        g_mode = *mode;
    if (Win* w = findWin(g_main))
        scaleWindow(w, g_modeSet);
}

bool modeFromScreen(int32_t& x, int32_t& y)
{
    Scaling s;
    int32_t ox, oy;
    Win* w = scaledMain(s, ox, oy);
    if (!w)
        return false;
    x = int32_t(std::floor((x - ox - s.left) / s.scale));
    y = int32_t(std::floor((y - oy - s.top) / s.scale));
    return true;
}

bool screenFromMode(int32_t& x, int32_t& y)
{
    Scaling s;
    int32_t ox, oy;
    Win* w = scaledMain(s, ox, oy);
    if (!w)
        return false;
    // The centre of the scaled pixel, so the way back gives the same one.
    x = ox + int32_t(s.left + (x + 0.5) * s.scale);
    y = oy + int32_t(s.top + (y + 0.5) * s.scale);
    return true;
}

std::unique_ptr<WindowService> createWindowService()
{
    return std::make_unique<GtkWindows>();
}

} // namespace qrv::platform::gtk
