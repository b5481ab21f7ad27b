// Keyboard, mouse and display mode on Win32: the system's own key state and
// cursor, and real display-mode changes (ChangeDisplaySettings), undone when
// the run ends.
#include "backends/win32/win32_backend.h"

namespace qrv::platform::win32 {

namespace {

// Passes key, cursor and mode calls straight to the system and keeps two flags of its own: whether
// the cursor is shown and whether a mode change succeeded. They turn repeated show, hide and
// restore calls into no-ops.
class Win32Input final : public InputService {
public:
    // The high bit means the key is down now; the low bit, a press since an earlier call, is
    // masked off.
    bool keyDown(int32_t vk) override { return vk > 0 && vk < 256 && (GetAsyncKeyState(vk) & 0x8000) != 0; }

    void cursorPos(int32_t& x, int32_t& y) override
    {
        POINT p {};
        GetCursorPos(&p);
        x = p.x;
        y = p.y;
    }

    void setCursorPos(int32_t x, int32_t y) override { SetCursorPos(x, y); }

    // ShowCursor counts; the runtime only ever wants shown or hidden.
    void showCursor(bool show) override
    {
        // Two hides passed on would take the count from 0 to -2, and one show would then reach
        // only -1, still hidden.
        if (show == m_shown)
            return;
        m_shown = show;
        ShowCursor(show);
    }

    bool displayMode(int index, DisplayMode& mode) override
    {
        DEVMODEW dm {};
        dm.dmSize = sizeof dm;
        // The sign is tested before the cast, since -1 would become ENUM_CURRENT_SETTINGS and
        // yield the current mode.
        if (index < 0 || !EnumDisplaySettingsW(nullptr, DWORD(index), &dm))
            return false;
        mode.width = int32_t(dm.dmPelsWidth);
        mode.height = int32_t(dm.dmPelsHeight);
        mode.bitsPerPixel = int32_t(dm.dmBitsPerPel);
        return true;
    }

    int setDisplayMode(DisplayMode const& mode, bool withDepth) override
    {
        DEVMODEW dm {};
        dm.dmSize = sizeof dm;
        dm.dmPelsWidth = DWORD(mode.width);
        dm.dmPelsHeight = DWORD(mode.height);
        dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        if (withDepth) {
            dm.dmBitsPerPel = DWORD(mode.bitsPerPixel);
            dm.dmFields |= DM_BITSPERPEL;
        }
        // CDS_FULLSCREEN keeps the change temporary: the registry still holds the mode that
        // restoreDisplayMode returns to by passing null.
        LONG rc = ChangeDisplaySettingsW(&dm, CDS_FULLSCREEN);
        if (rc == DISP_CHANGE_SUCCESSFUL) {
            m_changed = true;
            return DISP_OK;
        }
        return rc == DISP_CHANGE_RESTART ? DISP_RESTART : DISP_FAILED;
    }

    void restoreDisplayMode() override
    {
        if (m_changed)
            ChangeDisplaySettingsW(nullptr, 0);
        m_changed = false;
    }

private:
    bool m_shown = true;
    bool m_changed = false;
};

} // namespace

std::unique_ptr<InputService> createInputService()
{
    return std::make_unique<Win32Input>();
}

} // namespace qrv::platform::win32
