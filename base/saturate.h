// Saturating arithmetic for positions and sizes that scripts give: a sum
// that would leave its range stops at the range's end instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qrv {

inline int32_t clampInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

inline int32_t addClamped(int32_t a, int32_t b)
{
    return clampInt32(int64_t(a) + b);
}

// Positions and sizes handed to the window system stay within this far of
// 0 (far beyond any display), so that its own sums, such as a window's
// right edge or a size with its frame, cannot overflow. -1 ("default")
// passes unchanged.
constexpr int32_t WINDOW_COORD_LIMIT = 1 << 24;

inline int32_t windowCoord(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -WINDOW_COORD_LIMIT, WINDOW_COORD_LIMIT));
}

} // namespace qrv
