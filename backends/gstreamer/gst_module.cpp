// The GStreamer media service as a module for backends without it built in
// (headless with QRV_MEDIA=gstreamer): loaded only when asked for.
#include "backends/gstreamer/gst_media.h"

extern "C" __attribute__((visibility("default"))) qrv::platform::MediaService* qrv_gstreamer_media()
{
    return qrv::platform::createGstMediaService().release();
}
