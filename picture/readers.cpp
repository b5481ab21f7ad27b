// The picture decoders as the picload command takes them.
#include "picture/readers.h"

#include "picture/bmp.h"
#include "picture/jpeg.h"
#include "picture/mag.h"
#include "picture/picture.h"

namespace qrv::picture {

namespace {

// The screen kind is ignored here and in mag: the decoder gets no hint of it.
PictureStatus bmp(uint8_t const* data, size_t size, bool, DecodedImage& image)
{
    return decodeBmp(data, size, image);
}

PictureStatus mag(uint8_t const* data, size_t size, bool, DecodedImage& image)
{
    return decodeMag(data, size, image);
}

// Only this reader uses the flag: for a palette screen libjpeg quantises while decoding, so the
// image comes out indexed with its own colour map.
PictureStatus jpeg(uint8_t const* data, size_t size, bool paletteScreen, DecodedImage& image)
{
    return decodeJpeg(data, size, paletteScreen ? JpegOutput::Palette : JpegOutput::FullColour, image);
}

} // namespace

void installPictureReaders()
{
    // The size functions already fit the reader's signature, so only decoding needs wrappers.
    setPictureReader(PictureKind::Bmp, { bmpSize, bmp });
    setPictureReader(PictureKind::Mag, { magSize, mag });
    setPictureReader(PictureKind::Jpeg, { jpegSize, jpeg });
}

} // namespace qrv::picture
