// Fonts chosen by the face matcher (fontconfig, or the web build's table),
// glyphs drawn by FreeType without anti-aliasing: every mask byte is 0 or 1,
// so a palette screen only ever receives the text colour.
#include "backends/freetype/freetype_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backends/freetype/face_match.h"
#include "base/cp932.h"

namespace qrv::platform::freetype {

namespace {

// Turns CP932 strings into metrics, widths and one-byte-per-pixel masks for fonts named by handle.
// Creating a font maps its face name to a family, has the matcher find a primary file and
// fallbacks, and fixes the pixel size and metrics. Measuring and drawing then decode the text and
// take glyphs from that font's cache, which opens further faces only when a character needs them.
// All fonts of a service share one FreeType library and one matcher, so faces must be closed
// before the library. An unknown handle or a font without files gets the base service's 8 x 16
// behaviour.
constexpr int DEFAULT_PIXELS = 12; // lfHeight 0 asks for the default size
constexpr int MAX_PIXELS = 512; // larger requests are drawn at this size
// 67,108,864 bytes at one byte a pixel: an 8192 x 8192 mask just fits, since render refuses only
// what is larger.
constexpr size_t MAX_MASK_BYTES = size_t(64) << 20;
// Counted for each font, not for the whole service. The check comes before a glyph is added, so a
// cache may pass the limit by its last glyph.
constexpr size_t MAX_GLYPH_CACHE_BYTES = size_t(16) << 20;

// ---- face names ---------------------------------------------------------------

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out) {
        // Bytes of multi-byte UTF-8 sequences lie outside A to Z and pass unchanged, so full-width
        // names can still be searched for in the lowered string.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

bool contains(std::string_view hay, std::string_view needle)
{
    return hay.find(needle) != std::string_view::npos;
}

// ---- CP932 text to code points --------------------------------------------------

std::u32string codePoints(char const* text, size_t length)
{
    std::string utf8 = cp932ToUtf8(std::string_view(text, length));
    std::u32string out;
    // An upper bound: a code point takes at least one byte of UTF-8.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t u;
        size_t n;
        // The lead byte gives the sequence length and the top bits. For E3 81 82, u starts as 3
        // with n = 3; the two following bytes make it 0xC1, then 0x3042.
        if (c < 0x80)
            u = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            u = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            u = c & 0x0F, n = 3;
        else
            u = c & 0x07, n = 4;
        // A sequence cut off at the end is dropped, so the loop below never reads past the string.
        if (i + n > utf8.size())
            break;
        for (size_t k = 1; k < n; ++k)
            u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += u;
        i += n;
    }
    return out;
}

// Control characters are drawn as nothing and take no room.
bool isControl(char32_t c)
{
    // measure and render both skip these, which keeps the measured width equal to the drawn one. A
    // line feed therefore starts no new line.
    return c < 0x20 || c == 0x7F;
}

// ---- fonts --------------------------------------------------------------------

struct Glyph {
    int32_t advance = 0;
    int32_t left = 0; // bitmap's left edge from the pen position
    int32_t top = 0; // bitmap's top edge above the baseline
    int32_t width = 0;
    int32_t height = 0;
    // Row by row from the top: pixel (x, y) is at y * width + x.
    std::vector<uint8_t> bits; // width x height, 0 or 1
};

// files, faces and failed run in parallel: index i means the same face in all three. The FT_Face
// pointers are owned but not released by a destructor, so closeFaces must run before a Font with
// open faces is dropped.
struct Font {
    std::vector<FaceFile> files; // primary face first, then fallbacks
    std::vector<FT_Face> faces; // opened on first use; nullptr = not yet
    std::vector<bool> failed; // the file could not be opened
    int pixels = DEFAULT_PIXELS;
    // Set when bold was asked for and the primary face is not bold itself; glyph() then thickens
    // outlines, those of fallback faces included.
    bool synthBold = false;
    bool synthItalic = false;
    // deleteFont ignores such a font, because m_stock goes on handing out its handle.
    bool stock = false;
    FontMetrics metrics;
    std::unordered_map<char32_t, Glyph> glyphs;
    size_t cacheBytes = 0;
};

class FreetypeTextService final : public TextService {
public:
    FreetypeTextService() { m_ftReady = FT_Init_FreeType(&m_library) == 0; }

    ~FreetypeTextService() override
    {
        // FT_Done_FreeType destroys the faces still open, so closing them after it would touch
        // freed memory.
        for (auto& [id, font] : m_fonts)
            closeFaces(font);
        m_fonts.clear();
        if (m_ftReady)
            FT_Done_FreeType(m_library);
    }

    FontHandle createFont(FontDesc const& desc) override;
    FontHandle stockFont(int id) override;
    void deleteFont(FontHandle font) override;
    FontMetrics metrics(FontHandle font) override;
    void measure(FontHandle font, char const* text, size_t length, int32_t& cx, int32_t& cy) override;
    bool render(
        FontHandle font, char const* text, size_t length, int32_t skipX, int32_t maxWidth, TextMask& out) override;
    bool fontFace(FontHandle font, FontFace& out) override;

private:
    FontHandle addFont(Font&& font);
    FontHandle emptyFont();
    Font* find(FontHandle h)
    {
        auto it = m_fonts.find(h);
        return it == m_fonts.end() ? nullptr : &it->second;
    }

    bool matchFile(char const* family, bool japanese, bool bold, bool italic, bool exactOnly, FaceFile& out);
    std::vector<FaceFile> const& fallbackFiles();
    FT_Face face(Font& f, size_t i);
    void closeFaces(Font& f);
    bool sizeFace(FT_Face face, int pixels);
    Glyph const* glyph(Font& f, char32_t c);
    FontMetrics computeMetrics(FT_Face face, int pixels);
    int pixelsForCellHeight(FaceFile const& file, int cellHeight);

    // Opens a face of a file the matcher named (made readable first).
    FT_Error openFace(FaceFile const& file, FT_Face* face);

    FT_Library m_library = nullptr;
    bool m_ftReady = false;
    std::unique_ptr<FaceMatcher> m_matcher = createFaceMatcher();
    // A map's elements stay where they are when others are added, so a Font pointer from find()
    // holds until that font is erased.
    std::map<FontHandle, Font> m_fonts;
    // Handles are unique across every service of the process, so a handle
    // kept from an earlier service never names a font of this one.
    static inline FontHandle s_nextHandle = 2;
    std::map<int, FontHandle> m_stock;
    std::vector<FaceFile> m_fallbacks;
    // Kept apart from the list itself, so a search that found nothing is not repeated for every
    // new font.
    bool m_fallbacksResolved = false;
};

bool FreetypeTextService::matchFile(
    char const* family, bool japanese, bool bold, bool italic, bool exactOnly, FaceFile& out)
{
    return m_matcher->match(family, japanese, bold, italic, exactOnly, out);
}

FT_Error FreetypeTextService::openFace(FaceFile const& file, FT_Face* face)
{
    // A file that cannot be had looks like a failed open, so callers have one error path for both.
    if (!m_matcher->prepare(file))
        return FT_Err_Cannot_Open_Resource;
    return FT_New_Face(m_library, file.path.c_str(), file.index, face);
}

// Faces that supply characters the chosen face lacks: a Japanese gothic face,
// then Unifont (nearly all of the Basic Multilingual Plane), then whatever
// fontconfig offers for Japanese text.
std::vector<FaceFile> const& FreetypeTextService::fallbackFiles()
{
    if (m_fallbacksResolved)
        return m_fallbacks;
    m_fallbacksResolved = true;
    FaceFile f;
    if (matchFile("IPAGothic", true, false, false, true, f))
        m_fallbacks.push_back(f);
    if (matchFile("Unifont", true, false, false, true, f))
        m_fallbacks.push_back(f);
    // Unlike the two before it, this lookup accepts a substitute, so it can succeed on a system
    // with neither named family.
    if (matchFile("sans-serif", true, false, false, false, f))
        m_fallbacks.push_back(f);
    return m_fallbacks;
}

bool FreetypeTextService::sizeFace(FT_Face face, int pixels)
{
    if (FT_IS_SCALABLE(face))
        return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) == 0;
    // A bitmap-only face: take the strike nearest to the size asked for.
    if (face->num_fixed_sizes <= 0)
        return false;
    // Strikes of 13 and 16 pixels with 15 asked for: the distances are 2 and 1, so 16 is taken. On
    // a tie the earlier strike stays.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (std::abs(face->available_sizes[i].height - pixels) < std::abs(face->available_sizes[best].height - pixels))
            best = i;
    }
    return FT_Select_Size(face, best) == 0;
}

FT_Face FreetypeTextService::face(Font& f, size_t i)
{
    // The range test must come first, since failed[i] is not checked by itself.
    if (i >= f.files.size() || f.failed[i])
        return nullptr;
    if (!f.faces[i]) {
        FT_Face face = nullptr;
        if (openFace(f.files[i], &face) != 0) {
            // The failure is remembered; otherwise every new character would try to open the same
            // file again.
            f.failed[i] = true;
            return nullptr;
        }
        if (!sizeFace(face, f.pixels)) {
            FT_Done_Face(face);
            f.failed[i] = true;
            return nullptr;
        }
        // Stored only once a size is set, so a non-null entry is ready for loading glyphs.
        f.faces[i] = face;
    }
    return f.faces[i];
}

void FreetypeTextService::closeFaces(Font& f)
{
    for (auto& face : f.faces) {
        if (face)
            FT_Done_Face(face);
        // Cleared so that closing twice does nothing.
        face = nullptr;
    }
}

// Metrics the way Windows derives them from a TrueType face: ascent and
// descent from the OS/2 "win" values, external leading from what the hhea
// line gap adds beyond them.
FontMetrics FreetypeTextService::computeMetrics(FT_Face face, int pixels)
{
    FontMetrics m;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
        double scale = double(pixels) / face->units_per_EM;
        // FreeType gives the descender as a negative number below the baseline; Windows metrics
        // count it as positive.
        long ascent = face->ascender;
        long descent = -face->descender;
        // FreeType marks an absent OS/2 table with version 0xFFFF; the face's own ascender and
        // descender then stand.
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
        // Example with 1000 units an em: ascender 800, descender -200 and height 1090 give a gap
        // of 90. Win values 850 + 200 exceed the 1000 by 50, so 40 units of leading remain. At 20
        // pixels that is ascent 17, descent 4 and leading 0.8, rounded to 1.
        long hheaGap = face->height - (face->ascender - face->descender);
        long leading = std::max(0L, hheaGap - ((ascent + descent) - (face->ascender - face->descender)));
        m.ascent = static_cast<int32_t>(std::lround(ascent * scale));
        m.descent = static_cast<int32_t>(std::lround(descent * scale));
        m.externalLeading = static_cast<int32_t>(std::lround(leading * scale));
        m.averageWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
            ? static_cast<int32_t>(std::lround(os2->xAvgCharWidth * scale))
            : pixels / 2;
    } else {
        // Size metrics are in 1/64 pixel and are rounded up here: 13.25 pixels is 848, and (848 +
        // 63) >> 6 is 14.
        m.ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
        m.descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
        m.averageWidth = static_cast<int32_t>((face->size->metrics.max_advance + 63) >> 6);
    }
    // With at least one row of ascent the cell height is never zero, so render always has a row to
    // draw into.
    m.ascent = std::max(m.ascent, 1);
    m.descent = std::max(m.descent, 0);
    m.height = m.ascent + m.descent;
    return m;
}

// A positive height asks for the cell height (ascent + descent), so the em
// size is scaled down by the face's own cell-to-em ratio.
int FreetypeTextService::pixelsForCellHeight(FaceFile const& file, int cellHeight)
{
    // A temporary face: the font's own faces are sized when they open, so the pixel size must be
    // known before that.
    FT_Face face = nullptr;
    if (openFace(file, &face) != 0)
        return cellHeight;
    int pixels = cellHeight;
    if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
        long cell = face->ascender - face->descender;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
            cell = os2->usWinAscent + os2->usWinDescent;
        // With 1000 units an em and a cell of 1050, a cell height of 21 gives 21 * 1000 / 1050 =
        // 20 pixels. computeMetrics uses the same win values, so the font comes out near the
        // height asked for.
        if (cell > 0)
            pixels = static_cast<int>(std::lround(double(cellHeight) * face->units_per_EM / cell));
    }
    FT_Done_Face(face);
    return std::max(pixels, 1);
}

FontHandle FreetypeTextService::addFont(Font&& font)
{
    FontHandle h = s_nextHandle++;
    // On wrap-around 0 is skipped, as stockFont returns it for "no such font"; counting resumes at
    // the first value used.
    if (s_nextHandle == 0)
        s_nextHandle = 2;
    m_fonts.emplace(h, std::move(font));
    return h;
}

// Without any usable face a font still exists: it measures 8 x 16 cells and
// draws nothing, so scripts run on and text positions advance.
FontHandle FreetypeTextService::emptyFont()
{
    Font font;
    // files stays empty, and that is the mark by which measure, render and fontFace know such a
    // font.
    font.metrics = TextService::metrics(0);
    return addFont(std::move(font));
}

FontHandle FreetypeTextService::createFont(FontDesc const& desc)
{
    if (!m_ftReady)
        return emptyFont();
    // One byte longer than the field and zeroed, so a name that fills the whole field still ends
    // in a null.
    char name[sizeof desc.faceName + 1] = {};
    std::memcpy(name, desc.faceName, sizeof desc.faceName);
    // Must live as long as choice, whose family may point into it.
    std::string storage;
    FaceChoice choice = chooseFace(name, desc.charSet, storage);
    bool bold = desc.weight >= 600;

    Font font;
    FaceFile primary;
    bool found = choice.family && matchFile(choice.family, choice.japanese, bold, desc.italic, true, primary);
    if (!found && choice.bitmapStyle)
        found = matchFile("Unifont", true, bold, desc.italic, true, primary);
    if (!found && choice.japanese)
        found = matchFile("IPAGothic", true, bold, desc.italic, true, primary);
    if (!found) // any face fontconfig offers
        found = matchFile(choice.family, choice.japanese, bold, desc.italic, false, primary);
    if (!found)
        return emptyFont();
    font.files.push_back(primary);
    for (auto const& f : fallbackFiles()) {
        // Path and index are both compared, because one collection file can hold several faces.
        if (f.path != primary.path || f.index != primary.index)
            font.files.push_back(f);
    }
    font.faces.assign(font.files.size(), nullptr);
    font.failed.assign(font.files.size(), false);
    font.synthBold = bold && !primary.bold;
    font.synthItalic = desc.italic && !primary.italic;

    if (choice.bitmapStyle) {
        // The height asked for is ignored: these faces come in one size only.
        font.pixels = BITMAP_STYLE_PIXELS;
    } else if (desc.height < 0) {
        // Compared before the sign is turned, so the most negative height, which has no positive
        // counterpart, is never negated.
        font.pixels = desc.height < -MAX_PIXELS ? MAX_PIXELS : -desc.height;
    } else if (desc.height > 0) {
        // Limited twice: a cell smaller than the em makes the result grow. With 1000 units an em
        // and a cell of 900, 512 becomes 569 and is cut back to 512.
        font.pixels = std::min(pixelsForCellHeight(primary, std::min(desc.height, MAX_PIXELS)), MAX_PIXELS);
    } else {
        font.pixels = DEFAULT_PIXELS;
    }

    // The primary face must open; else the first fallback that does stands in.
    size_t usable = 0;
    // face() opens as it tests, so this stops with one face open; later fallbacks wait until a
    // character needs them.
    while (usable < font.files.size() && !face(font, usable))
        ++usable;
    if (usable == font.files.size())
        return emptyFont();
    // Glyphs from every fallback are placed on this one face's baseline and cell.
    font.metrics = computeMetrics(font.faces[usable], font.pixels);

    return addFont(std::move(font));
}

FontHandle FreetypeTextService::stockFont(int id)
{
    auto it = m_stock.find(id);
    if (it != m_stock.end())
        return it->second;
    FontDesc desc;
    char const* face = nullptr;
    switch (id) {
    case 10: // OEM fixed: the Terminal bitmap face
    case 13: // system: a 16-pixel bitmap face on Japanese Windows
    case 14: // device default
    case 16: // system fixed
        face = "FixedSys";
        desc.height = -BITMAP_STYLE_PIXELS;
        break;
    case 11: // ANSI fixed: Courier, 13-pixel cell
        face = "Courier New";
        // Positive, so 13 is a cell height and goes through pixelsForCellHeight; the negative
        // heights here set the em size directly.
        desc.height = 13;
        break;
    case 12: // ANSI variable: MS Sans Serif, 13-pixel cell
        face = "MS Sans Serif";
        desc.height = 13;
        break;
    case 17: // GUI: MS UI Gothic 9 pt
        face = "MS UI Gothic";
        desc.height = -12;
        break;
    default:
        return 0;
    }
    std::strncpy(desc.faceName, face, sizeof desc.faceName - 1);
    FontHandle h = createFont(desc);
    if (Font* f = find(h))
        f->stock = true;
    // Recorded even when the result is an empty font, so a later request does not search again.
    m_stock[id] = h;
    return h;
}

void FreetypeTextService::deleteFont(FontHandle h)
{
    Font* f = find(h);
    if (!f || f->stock)
        return;
    // Must come before the erase, which would lose the FT_Face pointers without releasing them.
    closeFaces(*f);
    m_fonts.erase(h);
}

bool FreetypeTextService::fontFace(FontHandle h, FontFace& out)
{
    Font const* f = find(h);
    if (!f || f->files.empty())
        return false;
    out.family = f->files.front().family;
    out.pixels = f->pixels;
    out.bold = f->synthBold || f->files.front().bold;
    out.italic = f->synthItalic || f->files.front().italic;
    return true;
}

FontMetrics FreetypeTextService::metrics(FontHandle h)
{
    Font* f = find(h);
    return f ? f->metrics : TextService::metrics(0);
}

Glyph const* FreetypeTextService::glyph(Font& f, char32_t c)
{
    auto it = f.glyphs.find(c);
    if (it != f.glyphs.end())
        return &it->second;

    // The first face that has the character draws it; else the primary
    // face's "missing" glyph.
    FT_Face face = nullptr;
    FT_UInt index = 0;
    // Index 0 is FreeType's "missing" glyph, so the search runs on until some face gives another.
    // The first face that opened is kept for the case where none does.
    for (size_t i = 0; i < f.files.size() && !index; ++i) {
        FT_Face candidate = this->face(f, i);
        if (!candidate)
            continue;
        if (!face)
            face = candidate;
        if (FT_UInt gi = FT_Get_Char_Index(candidate, c)) {
            face = candidate;
            index = gi;
        }
    }
    if (!face)
        return nullptr;

    Glyph g;
    FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;
    if ((f.synthBold || f.synthItalic) && FT_IS_SCALABLE(face))
        flags |= FT_LOAD_NO_BITMAP; // synthesis works on outlines
    // When loading fails the blank glyph is still cached, with no advance, so the character is not
    // tried again at each use.
    if (FT_Load_Glyph(face, index, flags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (f.synthItalic && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_GlyphSlot_Oblique(slot);
        if (f.synthBold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_GlyphSlot_Embolden(slot);
        // From 1/64 pixel to the nearest whole one: 7.5 pixels is 480, and (480 + 32) >> 6 is 8.
        g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        // An embedded bitmap needs no rendering; only outlines go through FT_Render_Glyph.
        if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            FT_Bitmap const& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int32_t>(bm.width);
            g.height = static_cast<int32_t>(bm.rows);
            g.bits.assign(size_t(g.width) * size_t(g.height), 0);
            for (int32_t y = 0; y < g.height; ++y) {
                // pitch is signed and may include padding, so rows are stepped by it and not by
                // the width.
                unsigned char const* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                for (int32_t x = 0; x < g.width; ++x) {
                    bool on;
                    // Mono rows hold eight pixels a byte, leftmost in the top bit: x = 10 is byte
                    // 1 shifted right by 5. Grey pixels count as set from half the range up, 128
                    // of 256 levels.
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        on = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                        on = row[x] * 2 >= std::max<int>(bm.num_grays, 2);
                    else
                        on = false;
                    g.bits[size_t(y) * g.width + x] = on ? 1 : 0;
                }
            }
        }
    }

    // The whole cache goes before the new glyph is added, so the pointer returned is good, but
    // those from earlier calls may not be. Callers finish with one glyph before asking for the
    // next.
    if (f.cacheBytes > MAX_GLYPH_CACHE_BYTES) {
        f.glyphs.clear();
        f.cacheBytes = 0;
    }
    f.cacheBytes += g.bits.size() + sizeof(Glyph);
    return &f.glyphs.emplace(c, std::move(g)).first->second;
}

void FreetypeTextService::measure(FontHandle h, char const* text, size_t length, int32_t& cx, int32_t& cy)
{
    Font* f = find(h);
    if (!f || f->files.empty()) {
        TextService::measure(h, text, length, cx, cy);
        return;
    }
    // Summed in 64 bits, so a very long string is cut to INT32_MAX below and does not wrap to a
    // negative width.
    int64_t width = 0;
    for (char32_t c : codePoints(text, length)) {
        if (isControl(c))
            continue;
        if (Glyph const* g = glyph(*f, c))
            width += g->advance;
    }
    cx = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    cy = f->metrics.height;
}

bool FreetypeTextService::render(
    FontHandle h, char const* text, size_t length, int32_t skipX, int32_t maxWidth, TextMask& out)
{
    // Cleared first, so the caller finds an empty mask whenever the answer is false.
    out = TextMask {};
    Font* f = find(h);
    if (!f || f->files.empty())
        return false;
    int32_t cx = 0, cy = 0;
    measure(h, text, length, cx, cy);
    skipX = std::max(skipX, 0);
    // For a text 100 wide with skipX 30 and maxWidth 50, the mask is 50 wide. A skip past the end
    // gives 0, and a negative maxWidth counts as 0.
    int32_t width = std::clamp(cx - skipX, 0, std::max(maxWidth, 0));
    if (width == 0 || cy <= 0 || size_t(width) * size_t(cy) > MAX_MASK_BYTES)
        return false;
    out.width = width;
    out.height = cy;
    out.bits.assign(size_t(width) * size_t(cy), 0);

    // Starting left of column 0 lets the skipped part fall outside the mask, where the column test
    // below drops it.
    int64_t pen = -int64_t(skipX);
    int32_t baseline = f->metrics.ascent;
    for (char32_t c : codePoints(text, length)) {
        if (isControl(c))
            continue;
        Glyph const* g = glyph(*f, c);
        if (!g)
            continue;
        // The margin of two em sizes leaves room for glyphs whose bitmap begins left of the pen.
        if (pen > width + f->pixels * 2)
            break; // everything further lies past the visible part
        int64_t gx = pen + g->left;
        int32_t gy = baseline - g->top;
        for (int32_t y = 0; y < g->height; ++y) {
            int32_t my = gy + y;
            if (my < 0 || my >= cy)
                continue;
            for (int32_t x = 0; x < g->width; ++x) {
                int64_t mx = gx + x;
                if (mx < 0 || mx >= width || !g->bits[size_t(y) * g->width + x])
                    continue;
                // Only ones are written, so a glyph overlapping its neighbour never erases it.
                out.bits[size_t(my) * width + size_t(mx)] = 1;
            }
        }
        pen += g->advance;
    }
    return true;
}

} // namespace

FaceChoice chooseFace(char const* faceName, uint8_t charSet, std::string& storage)
{
    FaceChoice choice;
    std::string utf8 = cp932ToUtf8(faceName ? faceName : "");
    std::string lower = asciiLower(utf8);
    bool shiftJisName = false;
    for (char c : std::string_view(faceName ? faceName : "")) {
        // Plain ASCII names have no byte this high, so one is enough to take the name as Japanese.
        if (static_cast<unsigned char>(c) >= 0x80)
            shiftJisName = true;
    }
    choice.japanese = shiftJisName || charSet == 128;

    // The one-size bitmap faces of Windows: a pixel face covering Japanese.
    if (lower == "fixedsys" || lower == "terminal" || lower == "system") {
        choice.family = "Unifont";
        choice.japanese = true;
        choice.bitmapStyle = true;
        return choice;
    }

    // Japanese faces by their Japanese or English names.
    bool mincho = contains(utf8, "明朝") || contains(lower, "mincho");
    // The family word alone is not enough: "Century Gothic" matches here but is neither an MS face
    // nor a Japanese name, so it keeps its own name at the end.
    bool gothic = contains(utf8, "ゴシック") || contains(lower, "gothic");
    bool msFace = lower.rfind("ms ", 0) == 0 || lower.rfind("ｍｓ", 0) == 0 || contains(utf8, "ＭＳ");
    // "ＭＳ Ｐゴシック" and "MS PGothic" count as proportional and give IPAPGothic; "MS Gothic" does not
    // and gives IPAGothic.
    bool proportional = contains(utf8, "Ｐ") || contains(lower, "ｐ") || contains(lower, "pgothic")
        || contains(lower, "pmincho") || contains(lower, "ui gothic") || contains(utf8, "ＵＩ");
    if (mincho && (shiftJisName || msFace)) {
        choice.family = proportional ? "IPAPMincho" : "IPAMincho";
        choice.japanese = true;
        return choice;
    }
    if ((gothic && (shiftJisName || msFace)) || (shiftJisName && !utf8.empty() && !mincho)) {
        // Other Japanese names (and the gothic ones) get the IPA gothic faces
        // unless fontconfig knows the name itself.
        if (!gothic) {
            // The text is copied out first because utf8 ends with this call while family is still
            // in use.
            storage = utf8;
            choice.family = storage.c_str();
            choice.japanese = true;
            return choice;
        }
        choice.family = proportional ? "IPAPGothic" : "IPAGothic";
        choice.japanese = true;
        return choice;
    }
    if (utf8.empty()) {
        choice.family = "sans-serif";
        return choice;
    }
    // A Latin name with charSet 128 also ends here with japanese set, so createFont tries
    // IPAGothic before any substitute if the name is not found.
    storage = utf8;
    choice.family = storage.c_str();
    return choice;
}

std::unique_ptr<TextService> createTextService()
{
    return std::make_unique<FreetypeTextService>();
}

} // namespace qrv::platform::freetype

namespace qrv::platform {

// Each call makes a service with its own library, matcher and fonts; only the handle counter is
// common to them.
std::unique_ptr<TextService> createOsTextService()
{
    return freetype::createTextService();
}

} // namespace qrv::platform
