// A short video the media tests make at test time with gst-launch-1.0.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/script_runner.h"

namespace qrv::test {

// Makes a video of `frames` frames of 64 x 48 pixels, 20 a second, all of
// pure green, as an AVI of JPEG frames. Returns an error text, empty on
// success.
inline std::string makeGreenVideo(std::filesystem::path const& file, int frames)
{
    std::filesystem::path const launch = "/usr/bin/gst-launch-1.0";
    std::filesystem::path const dir = file.parent_path();
    int status = runProgram({ launch.string(), "-q", "videotestsrc", "num-buffers=" + std::to_string(frames),
                                "pattern=green", "!", "video/x-raw,width=64,height=48,framerate=20/1", "!", "jpegenc",
                                "!", "avimux", "!", "filesink", "location=" + file.string() },
        dir, {}, dir / "gst-launch.out", dir / "gst-launch.err");
    if (status != 0 || !std::filesystem::exists(file))
        return "gst-launch-1.0 could not make " + file.string() + " (status " + std::to_string(status) + ")";
    return {};
}

} // namespace qrv::test
