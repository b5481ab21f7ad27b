// The backends this build has, in order of preference, and the choice among
// them at start-up. CMake defines QRV_BACKEND_<NAME> for each one built.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace qrv::platform {

#ifdef QRV_BACKEND_WIN32
std::unique_ptr<Backend> createWin32Backend();
#endif
#ifdef QRV_BACKEND_GTK_MODULE
namespace {
// The desktop module is loaded only where it could run: without a display
// the toolkit's libraries are never mapped.
std::unique_ptr<Backend> loadGtkBackend()
{
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return nullptr;
    return createFromModule<Backend>("qrv-gtk", "qrv_gtk_backend");
}
} // namespace
#endif
#ifdef QRV_BACKEND_HEADLESS
std::unique_ptr<Backend> createHeadlessBackend();
#endif

std::vector<BackendBootstrap> const& backendList()
{
    static std::vector<BackendBootstrap> const list = {
#ifdef QRV_BACKEND_WIN32
        { "win32", "Win32 windows, GDI surfaces and standard controls; the default on Windows", createWin32Backend },
#endif
#ifdef QRV_BACKEND_GTK_MODULE
        { "gtk", "GTK 3 windows on the desktop; runs when a display can be opened", loadGtkBackend },
#endif
#ifdef QRV_BACKEND_HEADLESS
        { "headless", "no display; virtual clock, scripted input, screens dumped to files", createHeadlessBackend },
#endif
    };
    return list;
}

std::unique_ptr<Backend> createBackend(char const* requested)
{
    for (auto const& b : backendList()) {
        if (requested && *requested && std::strcmp(requested, b.name) != 0)
            continue;
        if (auto backend = b.create())
            return backend;
    }
    if (requested && *requested)
        std::fprintf(stderr, "qrvrun: platform \"%s\" is not available\n", requested);
    else
        std::fprintf(stderr, "qrvrun: no platform backend can run here\n");
    return nullptr;
}

} // namespace qrv::platform
