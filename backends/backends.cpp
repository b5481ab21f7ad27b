// The backends this build has, in order of preference, and the choice among
// them at start-up. CMake defines QRV_BACKEND_<NAME> for each one built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        refuseBackend("no display (DISPLAY and WAYLAND_DISPLAY are empty)");
        return nullptr;
    }
    return createFromModule<Backend>("qrv-gtk", "qrv_gtk_backend");
}
} // namespace
#endif
#ifdef QRV_BACKEND_HEADLESS
std::unique_ptr<Backend> createHeadlessBackend();
#endif
#ifdef QRV_BACKEND_WEB
std::unique_ptr<Backend> createWebBackend();
#endif

std::vector<BackendBootstrap> const& backendList()
{
    static std::vector<BackendBootstrap> const list = {
#ifdef QRV_BACKEND_WIN32
        { "win32", "Win32 windows, GDI surfaces and standard controls; the default on Windows", createWin32Backend },
#endif
#ifdef QRV_BACKEND_GTK_MODULE
        { "gtk", "GTK 3 windows on the desktop; runs when a display can be opened", loadGtkBackend, true },
#endif
#ifdef QRV_BACKEND_HEADLESS
        { "headless", "no display; virtual clock, scripted input, screens dumped to files", createHeadlessBackend },
#endif
#ifdef QRV_BACKEND_WEB
        { "web", "a browser page: canvases, DOM input, waits that yield to the page", createWebBackend },
#endif
    };
    return list;
}

// A backend asked for by name that cannot run ends the choice with its
// reason; otherwise the next one is tried, and when none runs every reason
// given is shown, but for those quiet when passed over.
std::unique_ptr<Backend> createBackend(char const* requested)
{
    bool const asked = requested && *requested;
    std::vector<std::string> reasons;
    bool known = false;
    for (auto const& b : backendList()) {
        if (asked && std::strcmp(requested, b.name) != 0)
            continue;
        known = true;
        takeBackendRefusal();
        if (auto backend = b.create())
            return backend;
        std::string why = takeBackendRefusal();
        if (asked) {
            std::fprintf(stderr, "qrvrun: platform \"%s\" cannot run here%s%s\n", requested, why.empty() ? "" : ": ",
                why.c_str());
            return nullptr;
        }
        if (!why.empty() && !b.quietWhenPassedOver)
            reasons.push_back(why);
    }
    if (asked && !known) {
        std::string names;
        for (auto const& b : backendList())
            names += std::string(" ") + b.name;
        std::fprintf(stderr, "qrvrun: there is no platform \"%s\" (this build has:%s)\n", requested, names.c_str());
    } else if (!reasons.empty()) {
        for (auto const& why : reasons)
            std::fprintf(stderr, "qrvrun: %s\n", why.c_str());
    } else {
        std::fprintf(stderr, "qrvrun: no platform backend can run here\n");
    }
    return nullptr;
}

} // namespace qrv::platform
