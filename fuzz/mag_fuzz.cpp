// Fuzz harness for the MAG reader: the input is a MAG file.
#include <cstddef>
#include <cstdint>

#include "services/picture/mag.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    qrv::picture::PictureStatus sized = qrv::picture::magSize(data, size, width, height);
    qrv::picture::DecodedImage image;
    qrv::picture::PictureStatus decoded = qrv::picture::decodeMag(data, size, image);
    if (decoded.ok && (!sized.ok || width != image.width || height != image.height))
        __builtin_trap();
    return 0;
}
