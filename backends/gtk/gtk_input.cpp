// GTK keyboard and mouse: virtual-key codes from the toolkit's key values,
// key state as the windows see it, the pointer in screen coordinates.
#include <gdk/gdkkeysyms.h>
#include <iterator>

#include "backends/gtk/gtk_backend.h"

namespace qrv::platform::gtk {

namespace {

// Key values that are not letters or digits, with their virtual-key codes.
struct KeyName {
    guint keyval;
    int32_t vk;
};
constexpr KeyName KEYS[] = {
    { GDK_KEY_BackSpace, 0x08 },
    { GDK_KEY_Tab, 0x09 },
    { GDK_KEY_ISO_Left_Tab, 0x09 },
    { GDK_KEY_Return, 0x0D },
    { GDK_KEY_KP_Enter, 0x0D },
    { GDK_KEY_Shift_L, 0x10 },
    { GDK_KEY_Shift_R, 0x10 },
    { GDK_KEY_Control_L, 0x11 },
    { GDK_KEY_Control_R, 0x11 },
    { GDK_KEY_Alt_L, 0x12 },
    { GDK_KEY_Alt_R, 0x12 },
    { GDK_KEY_Pause, 0x13 },
    { GDK_KEY_Escape, 0x1B },
    { GDK_KEY_space, 0x20 },
    { GDK_KEY_Page_Up, 0x21 },
    { GDK_KEY_Page_Down, 0x22 },
    { GDK_KEY_End, 0x23 },
    { GDK_KEY_Home, 0x24 },
    { GDK_KEY_Left, 0x25 },
    { GDK_KEY_Up, 0x26 },
    { GDK_KEY_Right, 0x27 },
    { GDK_KEY_Down, 0x28 },
    { GDK_KEY_Insert, 0x2D },
    { GDK_KEY_Delete, 0x2E },
    { GDK_KEY_KP_Multiply, 0x6A },
    { GDK_KEY_KP_Add, 0x6B },
    { GDK_KEY_KP_Subtract, 0x6D },
    { GDK_KEY_KP_Decimal, 0x6E },
    { GDK_KEY_KP_Divide, 0x6F },
};

bool g_keys[256] = {};
bool g_cursorHidden = false;

// The key as it is without modifiers (shift+1 is still the key 1).
int32_t virtualKey(GdkEventKey const* e)
{
    guint keyval = e->keyval;
    GdkKeymap* map = gdk_keymap_get_for_display(gdk_display_get_default());
    guint plain = 0;
    if (gdk_keymap_translate_keyboard_state(
            map, e->hardware_keycode, GdkModifierType(0), e->group, &plain, nullptr, nullptr, nullptr))
        keyval = plain;
    keyval = gdk_keyval_to_upper(keyval);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 0x41 + int32_t(keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return 0x30 + int32_t(keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + int32_t(keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return 0x70 + int32_t(keyval - GDK_KEY_F1);
    for (KeyName const& k : KEYS)
        if (k.keyval == keyval)
            return k.vk;
    return 0;
}

GdkDevice* pointer()
{
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Mouse buttons are the keys 1 (left), 2 (right) and 4 (middle), held
// wherever they were pressed: on the view, on a control, in a dialog. Every
// event of the display passes here on its way to the toolkit.
void onAnyEvent(GdkEvent* e, gpointer)
{
    // The toolkit drops a close request for a window outside the current
    // grab (an open drop-down list's or menu's): the grab ends first, so
    // the window can be closed as always.
    if (e->type == GDK_DELETE && gtk_grab_get_current()) {
        closeOpenLists(0);
        for (int i = 0; i < 8; ++i) {
            GtkWidget* grab = gtk_grab_get_current();
            if (!grab || !GTK_IS_MENU_SHELL(grab))
                break;
            gtk_menu_shell_cancel(GTK_MENU_SHELL(grab));
        }
    }
    if (e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE) {
        static int32_t const VK[4] = { 0, 1, 4, 2 }; // by the toolkit's numbers: left, middle, right
        if (guint b = e->button.button; b >= 1 && b <= 3)
            g_keys[VK[b]] = e->type == GDK_BUTTON_PRESS;
    }
    gtk_main_do_event(e);
}

class GtkInput final : public InputService {
public:
    GtkInput() { gdk_event_handler_set(onAnyEvent, nullptr, nullptr); }

    bool keyDown(int32_t vk) override { return vk >= 0 && vk < 256 && g_keys[vk]; }

    // The keyboard's modifier state from the display, and the pointer's
    // view of it (the X server reports the modifiers with the pointer).
    bool modifierHeld(int32_t vk) override
    {
        guint mask = vk == 0x10 ? GDK_SHIFT_MASK : vk == 0x11 ? GDK_CONTROL_MASK : vk == 0x12 ? GDK_MOD1_MASK : 0;
        GdkDisplay* d = gdk_display_get_default();
        if (!mask || !d)
            return keyDown(vk);
        guint state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(d));
        if (GdkDevice* p = pointer()) {
            GdkModifierType pointerState = GdkModifierType(0);
            gdk_window_get_device_position(
                gdk_screen_get_root_window(gdk_display_get_default_screen(d)), p, nullptr, nullptr, &pointerState);
            state |= pointerState;
        }
        return (state & mask) != 0 || keyDown(vk);
    }

    void cursorPos(int32_t& x, int32_t& y) override
    {
        x = y = 0;
        if (GdkDevice* p = pointer())
            gdk_device_get_position(p, nullptr, &x, &y);
        modeFromScreen(x, y);
    }

    void setCursorPos(int32_t x, int32_t y) override
    {
        screenFromMode(x, y);
        if (GdkDevice* p = pointer())
            gdk_device_warp(p, gdk_screen_get_default(), x, y);
    }

    // 640 x 480 in 256 colours and in full colour, both shown by scaling.
    bool displayMode(int index, DisplayMode& mode) override
    {
        static DisplayMode const MODES[] = { { 640, 480, 8 }, { 640, 480, 32 } };
        if (index < 0 || index >= int(std::size(MODES)))
            return false;
        mode = MODES[index];
        return true;
    }

    int setDisplayMode(DisplayMode const& mode, bool) override
    {
        if (mode.width < 1 || mode.height < 1)
            return DISP_FAILED;
        setScaledMode(&mode);
        return DISP_OK;
    }

    void restoreDisplayMode() override { setScaledMode(nullptr); }

    // A blank cursor over every window of the program, those made later
    // included (a screen saver hides it before its windows exist).
    void showCursor(bool show) override
    {
        g_cursorHidden = !show;
        GList* all = gtk_window_list_toplevels();
        for (GList* i = all; i; i = i->next)
            applyCursor(GTK_WIDGET(i->data));
        g_list_free(all);
    }
};

} // namespace

void applyCursor(GtkWidget* window)
{
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw)
        return;
    GdkCursor* blank
        = g_cursorHidden ? gdk_cursor_new_for_display(gdk_window_get_display(gw), GDK_BLANK_CURSOR) : nullptr;
    gdk_window_set_cursor(gw, blank);
    if (blank)
        g_object_unref(blank);
}

void noteKey(WindowId w, GdkEventKey const* e, bool down)
{
    int32_t vk = virtualKey(e);
    if (vk <= 0)
        return;
    g_keys[vk] = down;
    post(EventType::Key, w, vk, down ? 1 : 0);
}

void releaseKeys(WindowId w)
{
    // The mouse buttons (keys 1, 2, 4) follow the pointer's grab, not the focus.
    for (int32_t vk = 8; vk < 256; ++vk)
        if (g_keys[vk]) {
            g_keys[vk] = false;
            post(EventType::Key, w, vk, 0);
        }
}

std::unique_ptr<InputService> createInputService()
{
    return std::make_unique<GtkInput>();
}

} // namespace qrv::platform::gtk
