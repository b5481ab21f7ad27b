// Fuzz harness for the JPEG reader: the input is a JPEG file; its last byte
// picks full-colour or palette output.
#include <cstddef>
#include <cstdint>

#include "services/picture/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    qrv::picture::jpegSize(data, size, width, height);
    auto output
        = size && (data[size - 1] & 1) ? qrv::picture::JpegOutput::Palette : qrv::picture::JpegOutput::FullColour;
    qrv::picture::DecodedImage image;
    qrv::picture::decodeJpeg(data, size, output, image);
    return 0;
}
