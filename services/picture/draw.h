// Drawing a decoded picture into a screen buffer, clipped on every side.
#pragma once

#include <cstdint>

#include "base/qrvplugin.h"
#include "services/picture/image.h"

namespace qrv::picture {

// How indices land on a palette screen. Keep writes them unchanged (MAG and
// quantised JPEG, whose palette the loader sets to match). Nearest maps each
// colour to the nearest entry of the screen's colour table, as a DIB blit
// does; once the picture's palette is set, a picture whose table has no
// repeated colour keeps its own indices.
enum class IndexRule { Keep, Nearest };

// Draws image with its top-left corner at (x, y) of the screen buffer. Pixels
// outside the buffer (also left of or above it) are cut off. On a full-colour
// screen every pixel becomes its RGB colour.
void drawImage(ScreenRecord& screen, DecodedImage const& image, int32_t x, int32_t y, IndexRule rule);

// After a reader wrote an indexed picture's own indices straight into the
// buffer at (x, y) (PictureReader::decodeInto), applies rule as drawImage
// would have; Keep and full-colour screens need nothing.
void matchDrawnIndices(ScreenRecord& screen, DecodedImage const& image, int32_t x, int32_t y, IndexRule rule);

// Index of the colour-table entry nearest to (r, g, b): smallest squared
// distance, the lowest index on a tie.
uint8_t nearestIndex(uint8_t const* colorTable, uint8_t r, uint8_t g, uint8_t b);

} // namespace qrv::picture
