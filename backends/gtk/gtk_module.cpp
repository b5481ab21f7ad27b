// The GTK backend as a module: qrvrun loads qrv-gtk.so only when the desktop
// is chosen, so a headless run maps none of the toolkit's libraries.
#include "platform/platform.h"

namespace qrv::platform {
std::unique_ptr<Backend> createGtkBackend();
}

extern "C" __attribute__((visibility("default"))) qrv::platform::Backend* qrv_gtk_backend()
{
    return qrv::platform::createGtkBackend().release();
}
