// Text with GDI fonts: the system's text renderer on Windows.
//
// A FontDesc becomes a LOGFONT as it stands; Windows picks the face, or a
// substitute for one it lacks (FixedSys, the Japanese faces). Texts are drawn
// without anti-aliasing into a DIB section and read back as a 0/1 mask, so
// they reach the screens the same way as on the other systems.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "os/win32/win32_text.h"
#include "platform/platform.h"

namespace qrv::platform {

namespace {

// A mask larger than this is refused (a text as wide as a hundred screens).
constexpr size_t MAX_MASK_BYTES = size_t(64) << 20;

// The flag settles ownership: a stock handle belongs to the system and is not deleted here, any
// other is deleted by deleteFont or the destructor.
struct Font {
    HFONT handle = nullptr;
    bool stock = false;
};

class GdiTextService final : public TextService {
public:
    // If no DC can be made, select() refuses each font: metrics and measure then answer from the
    // base class and render returns false.
    GdiTextService()
        : m_dc(CreateCompatibleDC(nullptr))
    {
    }

    ~GdiTextService() override
    {
        // The DC goes first, because GDI will not delete a font that is still selected into one.
        if (m_dc)
            DeleteDC(m_dc);
        for (auto const& [id, font] : m_fonts) {
            if (!font.stock)
                DeleteObject(font.handle);
        }
    }

    FontHandle createFont(FontDesc const& desc) override
    {
        LOGFONTW lf {};
        lf.lfHeight = desc.height;
        lf.lfWeight = desc.weight;
        lf.lfItalic = desc.italic ? TRUE : FALSE;
        lf.lfCharSet = desc.charSet;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
        // strnlen stops at the array's end, so a name that fills it without a NUL is still read
        // within bounds.
        std::string const face(desc.faceName, strnlen(desc.faceName, sizeof desc.faceName));
        std::wstring const wide = win32::wideFromCp932(face);
        // At most LF_FACESIZE - 1 characters are copied into the zeroed structure, so a longer
        // name is cut and still ends in a NUL.
        wcsncpy(lf.lfFaceName, wide.c_str(), LF_FACESIZE - 1);
        HFONT h = CreateFontIndirectW(&lf);
        return h ? add(Font { h, false }) : 0;
    }

    FontHandle stockFont(int id) override
    {
        auto const it = m_stock.find(id);
        if (it != m_stock.end())
            return it->second;
        // 15 is the default palette, not a font.
        if (id < OEM_FIXED_FONT || id > DEFAULT_GUI_FONT || id == DEFAULT_PALETTE)
            return 0;
        HFONT h = static_cast<HFONT>(GetStockObject(id));
        // A failure is remembered as 0 too, so each id in range asks the system only once.
        FontHandle const handle = h ? add(Font { h, true }) : 0;
        m_stock[id] = handle;
        return handle;
    }

    void deleteFont(FontHandle font) override
    {
        // Stock fonts stay, since m_stock would go on handing out their handle.
        auto const it = m_fonts.find(font);
        if (it == m_fonts.end() || it->second.stock)
            return;
        // The font may still be selected from an earlier call, and GDI does not delete a selected
        // font, so the system font takes its place first.
        SelectObject(m_dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(it->second.handle);
        m_fonts.erase(it);
    }

    FontMetrics metrics(FontHandle font) override
    {
        TEXTMETRICW tm {};
        if (!select(font) || !GetTextMetricsW(m_dc, &tm))
            return TextService::metrics(font);
        FontMetrics m;
        m.height = tm.tmHeight;
        m.ascent = tm.tmAscent;
        m.descent = tm.tmDescent;
        m.externalLeading = tm.tmExternalLeading;
        m.averageWidth = tm.tmAveCharWidth;
        return m;
    }

    void measure(FontHandle font, char const* text, size_t length, int32_t& cx, int32_t& cy) override
    {
        std::wstring const wide = win32::wideFromCp932(std::string_view(text, length));
        SIZE size {};
        // select() must come before extent(), which measures with whatever font the DC holds.
        if (!select(font) || !extent(wide, size)) {
            TextService::measure(font, text, length, cx, cy);
            return;
        }
        cx = size.cx;
        cy = size.cy;
    }

    bool render(
        FontHandle font, char const* text, size_t length, int32_t skipX, int32_t maxWidth, TextMask& out) override
    {
        out = TextMask {};
        std::wstring const wide = win32::wideFromCp932(std::string_view(text, length));
        SIZE size {};
        if (!select(font) || !extent(wide, size))
            return false;
        skipX = std::max(skipX, 0);
        // The part of the text left after skipX, at most maxWidth: a text 100 wide with skipX 30
        // and maxWidth 50 gives 50; with skipX 120 it gives 0, and the call fails below.
        int32_t const width = std::clamp(int32_t(size.cx) - skipX, 0, std::max(maxWidth, 0));
        int32_t const height = size.cy;
        // The limit counts the DIB's four bytes a pixel, not the mask's entries: at height 16 a
        // width of 1,048,576 just passes. An empty text ends here with width 0.
        if (width == 0 || height <= 0 || size_t(width) * size_t(height) * 4 > MAX_MASK_BYTES)
            return false;

        // A top-down 32-bit DIB: white text on black, read back pixel by pixel.
        BITMAPINFO bi {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap || !bits) {
            if (bitmap)
                DeleteObject(bitmap);
            return false;
        }
        HGDIOBJ const old = SelectObject(m_dc, bitmap);
        std::memset(bits, 0, size_t(width) * size_t(height) * 4);
        SetTextColor(m_dc, RGB(255, 255, 255));
        SetBkMode(m_dc, TRANSPARENT);
        SetTextAlign(m_dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        // The negative start moves column skipX of the text to column 0; the bitmap's edges cut
        // off the rest.
        bool const drawn = TextOutW(m_dc, -skipX, 0, wide.c_str(), int(wide.size())) != 0;
        // GDI may batch its drawing, so it must be flushed before the pixels are read directly
        // from memory.
        GdiFlush();
        if (drawn) {
            out.width = width;
            out.height = height;
            out.bits.resize(size_t(width) * size_t(height));
            auto const* pixels = static_cast<uint32_t const*>(bits);
            // Rows of 32-bit pixels have no padding, so one index serves both DIB and mask. The
            // top byte is no colour and is masked off.
            for (size_t i = 0; i < out.bits.size(); ++i)
                out.bits[i] = (pixels[i] & 0xFFFFFF) != 0 ? 1 : 0;
        }
        // The bitmap must leave the DC before it can be deleted.
        SelectObject(m_dc, old);
        DeleteObject(bitmap);
        return drawn;
    }

private:
    // Handles count up from 1, which keeps 0 free to mean no font.
    FontHandle add(Font font)
    {
        FontHandle const h = m_next++;
        m_fonts.emplace(h, font);
        return h;
    }

    // Selects a font of this service into the DC; false for 0 or unknown.
    bool select(FontHandle font)
    {
        auto const it = m_fonts.find(font);
        return m_dc && it != m_fonts.end() && SelectObject(m_dc, it->second.handle) != nullptr;
    }

    bool extent(std::wstring const& wide, SIZE& size)
    {
        // An empty text keeps the selected font's line height, so measure reports width 0 with a
        // usable height.
        if (wide.empty()) {
            TEXTMETRICW tm {};
            size.cx = 0;
            size.cy = GetTextMetricsW(m_dc, &tm) ? tm.tmHeight : 0;
            return size.cy > 0;
        }
        return GetTextExtentPoint32W(m_dc, wide.c_str(), int(wide.size()), &size) != 0;
    }

    HDC m_dc = nullptr;
    std::map<FontHandle, Font> m_fonts;
    std::map<int, FontHandle> m_stock;
    FontHandle m_next = 1;
};

} // namespace

std::unique_ptr<TextService> createOsTextService()
{
    return std::make_unique<GdiTextService>();
}

void shareOsFontLibrary() { }

} // namespace qrv::platform
