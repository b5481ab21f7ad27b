// Parts of the screen code shared only between its own files.
#pragma once

#include <cstdint>

#include "base/qrvplugin.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {

// Brush and pen handles of a record off Windows: the colour they were made of.
struct SolidObject {
    uint32_t color = 0;
};

QrvHandle newSolid(uint32_t color);
void deleteSolid(QrvHandle h);

// Destroys the controls of r and empties its object table.
void removeObjects(ScreenRecord* r);

} // namespace qrv
