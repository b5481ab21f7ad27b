// Allocation of decoded pictures within the project limits.
#include "services/picture/image.h"

namespace qrv::picture {

// Sizes a picture's pixel buffer, testing each side before the product so the multiplication
// cannot overflow. A refusal leaves the image untouched; success zeroes the pixels but keeps the
// palette and paletteCount as they were.
PictureStatus allocateImage(DecodedImage& image, int64_t width, int64_t height, bool indexed)
{
    if (width <= 0 || height <= 0)
        return PictureStatus::failure("picture has no pixels");
    if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE || width * height > MAX_PICTURE_PIXELS)
        return PictureStatus::failure("picture is too large");
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.indexed = indexed;
    image.pixels.assign(size_t(width) * size_t(height) * (indexed ? 1u : 3u), 0);
    return PictureStatus::success();
}

} // namespace qrv::picture
