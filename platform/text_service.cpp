// Defaults of the text service: a notional 8 x 16 cell font that draws
// nothing, so text positions still advance where no fonts exist.
#include "platform/platform.h"

namespace qrv::platform {

namespace {

constexpr int32_t DEFAULT_CELL_WIDTH = 8;
constexpr int32_t DEFAULT_CELL_HEIGHT = 16;

} // namespace

FontHandle TextService::createFont(FontDesc const&)
{
    return 0;
}

FontHandle TextService::stockFont(int)
{
    return 0;
}

void TextService::deleteFont(FontHandle) { }

FontMetrics TextService::metrics(FontHandle)
{
    FontMetrics m;
    m.height = DEFAULT_CELL_HEIGHT;
    m.ascent = DEFAULT_CELL_HEIGHT - 2;
    m.descent = 2;
    m.averageWidth = DEFAULT_CELL_WIDTH;
    return m;
}

void TextService::measure(FontHandle, char const* text, size_t length, int32_t& cx, int32_t& cy)
{
    // Count characters, not bytes: a double-byte character is one wide cell.
    int32_t cells = 0;
    for (size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < length) {
            cells += 2;
            ++i;
        } else {
            cells += 1;
        }
    }
    cx = cells * DEFAULT_CELL_WIDTH;
    cy = DEFAULT_CELL_HEIGHT;
}

bool TextService::render(FontHandle, char const*, size_t, int32_t, int32_t, TextMask& out)
{
    out = TextMask {};
    return false;
}

bool TextService::fontFace(FontHandle, FontFace&)
{
    return false;
}

} // namespace qrv::platform
