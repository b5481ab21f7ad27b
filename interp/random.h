// The pseudo-random generator of randint (seeded by seedrand).
#pragma once

#include <cstdint>

namespace qrv {

void seedRandom(uint32_t seed);

// Next draw, 0 to 32767.
int32_t nextRandom();

} // namespace qrv
