// The picture decoders as the picload command takes them.
#include "services/picture/readers.h"

#include "services/picture/bmp.h"
#include "services/picture/jpeg.h"
#include "services/picture/mag.h"
#include "services/picture/picture.h"

namespace qrv::picture {

namespace {

PictureStatus bmp(uint8_t const* data, size_t size, bool, DecodedImage& image)
{
    return decodeBmp(data, size, image);
}

PictureStatus mag(uint8_t const* data, size_t size, bool, DecodedImage& image)
{
    return decodeMag(data, size, image);
}

PictureStatus jpeg(uint8_t const* data, size_t size, bool paletteScreen, DecodedImage& image)
{
    return decodeJpeg(data, size, paletteScreen ? JpegOutput::Palette : JpegOutput::FullColour, image);
}

// Only into a screen made for the picture: a damaged JPEG can fail after
// some rows, which must not reach a screen that holds a script's drawing.
bool jpegInto(uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image, PictureStatus& status)
{
    if (!target.scratch)
        return false;
    status = decodeJpegInto(data, size, target, image);
    return true;
}

} // namespace

void installPictureReaders()
{
    setPictureReader(PictureKind::Bmp, { bmpSize, bmp, decodeBmpInto });
    setPictureReader(PictureKind::Mag, { magSize, mag });
    setPictureReader(PictureKind::Jpeg, { jpegSize, jpeg, jpegInto });
}

} // namespace qrv::picture
