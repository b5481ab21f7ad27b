// Fuzz harness for the BMP reader: the input is a BMP file.
#include <cstddef>
#include <cstdint>

#include "services/picture/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    qrv::picture::PictureStatus sized = qrv::picture::bmpSize(data, size, width, height);
    qrv::picture::DecodedImage image;
    qrv::picture::PictureStatus decoded = qrv::picture::decodeBmp(data, size, image);
    // A picture that decodes has passed the same header checks.
    if (decoded.ok && (!sized.ok || width != image.width || height != image.height))
        __builtin_trap();
    return 0;
}
