// The GStreamer media service: MCI items through playbin, wave sounds from
// memory, video frames for the screen windows. Usable by any backend.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace qrv::platform {

// Null when GStreamer cannot be set up here.
std::unique_ptr<MediaService> createGstMediaService();

// Microseconds from the last playSound to its first samples reaching the
// audio sink; -1 until they have (for the benchmark).
int64_t gstLastSoundLatencyUs();

} // namespace qrv::platform
