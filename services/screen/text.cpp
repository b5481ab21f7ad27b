// Text output on screens: fonts, line printing and per-character printing.
#include "services/screen/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/bounded_text.h"
#include "base/cp932.h"
#include "base/errors.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

// What a record's `font` handle points at off Windows.
struct ScreenFont {
    platform::FontHandle handle = 0;
    bool stock = false;
    platform::FontMetrics metrics;
};

// Fonts this module made and that are still alive. A record's handle is
// looked up here before use, so a stale or foreign handle is never followed.
std::unordered_set<ScreenFont*> g_liveFonts;

platform::TextService* g_serviceOverride = nullptr;

// Texts being printed character by character, one per record. printText
// points into the record's entry.
std::map<ScreenRecord const*, std::string> g_printTexts;

constexpr int32_t STOCK_SYSTEM_FONT = 13;
constexpr int32_t MAX_TYPE_DELAY = 0xFFFF;
constexpr size_t FACE_NAME_BYTES = 31;
constexpr char DEFAULT_FACE[] = "FixedSys";

int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

ScreenFont* liveFont(QrvHandle h)
{
    auto* f = static_cast<ScreenFont*>(h);
    return f && g_liveFonts.count(f) ? f : nullptr;
}

void forgetAllFonts()
{
    // Records keep dangling handles; liveFont() turns them away.
    for (ScreenFont* f : g_liveFonts)
        delete f;
    g_liveFonts.clear();
}

// Ids of GetStockObject that give an object at all; among them 10-14, 16 and
// 17 are fonts, the others brushes and pens.
bool isStockObject(int32_t id)
{
    return id >= 0 && id <= 19 && id != 9;
}
bool isStockFontId(int32_t id)
{
    return (id >= 10 && id <= 14) || id == 16 || id == 17;
}

// A record's hold on a stock font. The service keeps the font itself for
// the whole run; a stock object that is no font leaves the device with its
// default font, the system font.
ScreenFont* stockScreenFont(int32_t id)
{
    if (!isStockFontId(id))
        id = STOCK_SYSTEM_FONT;
    auto& service = textService();
    auto* f = new ScreenFont;
    f->handle = service.stockFont(id);
    f->stock = true;
    f->metrics = service.metrics(f->handle);
    g_liveFonts.insert(f);
    return f;
}

// Select oldFont back and delete the created font; a stock font stays.
void releaseFont(ScreenRecord* r)
{
    if (ScreenFont* f = liveFont(r->font)) {
        if (!f->stock)
            textService().deleteFont(f->handle);
        g_liveFonts.erase(f);
        delete f;
    }
    r->font = nullptr;
}

void selectFont(ScreenRecord* r, ScreenFont* f)
{
    r->font = f;
    r->fontLineHeight = wrapAdd(f->metrics.height, f->metrics.externalLeading);
}

// Records whose font this module has set up. A new record arrives with only
// the description of its first font in logFont; the font itself is made on
// first use.
std::unordered_set<ScreenRecord const*> g_fontsMade;

// Makes the font logFont describes and selects it; false when none can be made.
bool makeFontFromLogFont(ScreenRecord* r)
{
    QrvLogFont const& lf = r->logFont;
    platform::FontDesc desc;
    desc.height = lf.height;
    desc.weight = lf.weight;
    desc.italic = lf.italic != 0;
    desc.charSet = lf.charSet;
    std::memcpy(desc.faceName, lf.faceName, sizeof desc.faceName);
    desc.faceName[sizeof desc.faceName - 1] = 0;

    auto& service = textService();
    platform::FontHandle handle = service.createFont(desc);
    if (!handle)
        return false;
    auto* f = new ScreenFont;
    f->handle = handle;
    f->metrics = service.metrics(handle);
    g_liveFonts.insert(f);
    selectFont(r, f);
    return true;
}

// The font text is drawn with: the record's, else the device default.
platform::FontHandle activeFont(ScreenRecord* r)
{
    if (ScreenFont* f = liveFont(r->font))
        return f->handle;
    if (!g_fontsMade.count(r)) {
        g_fontsMade.insert(r);
        if (r->logFont.faceName[0] && makeFontFromLogFont(r))
            return liveFont(r->font)->handle;
    }
    return textService().stockFont(STOCK_SYSTEM_FONT);
}

// Draws text at (x, y) in r's colour and refreshes its extent; returns the
// extent cx x cy.
void drawTextAt(ScreenRecord* r, int32_t x, int32_t y, char const* text, size_t length, int32_t& cx, int32_t& cy)
{
    auto& service = textService();
    platform::FontHandle font = activeFont(r);
    cx = cy = 0;
    service.measure(font, text, length, cx, cy);
    // Only the part inside the buffer is rendered.
    bool visible = length > 0 && cx > 0 && cy > 0 && r->pixels && x < r->width && y < r->height && int64_t(x) + cx > 0
        && int64_t(y) + cy > 0;
    if (visible) {
        int32_t skipX = x < 0 ? static_cast<int32_t>(std::min<int64_t>(-int64_t(x), INT32_MAX)) : 0;
        int32_t left = std::max(x, 0);
        platform::TextMask mask;
        if (service.render(font, text, length, skipX, r->width - left, mask) && mask.width > 0)
            fillMask(r, left, y, mask.width, mask.height, mask.bits.data(), mask.width);
    }
    refreshRect(r, x, y, cx, cy);
}

} // namespace

// ---- the text service ---------------------------------------------------------------

platform::TextService& textService()
{
    if (g_serviceOverride)
        return *g_serviceOverride;
    return platform::text();
}

void useTextService(platform::TextService* service)
{
    forgetAllFonts();
    g_serviceOverride = service;
}

// ---- fonts --------------------------------------------------------------------------

int setScreenFont(ScreenRecord* r, char const* faceName, int32_t size, int32_t style)
{
    if (!r)
        return ERR_RANGE;
    releaseFont(r);
    g_fontsMade.insert(r);

    // The description of a LOGFONT. Longer face names are cut to 31 bytes,
    // never in the middle of a double-byte character.
    QrvLogFont& lf = r->logFont;
    std::memset(&lf, 0, sizeof lf);
    size_t n = 0;
    for (char const* p = faceName ? faceName : ""; p[n];) {
        size_t step = isCp932Lead(static_cast<unsigned char>(p[n])) && p[n + 1] ? 2 : 1;
        if (n + step > FACE_NAME_BYTES)
            break;
        n += step;
    }
    std::memcpy(lf.faceName, faceName ? faceName : "", n);
    lf.faceName[n] = 0;
    bool shiftJis = false;
    for (size_t i = 0; i < n; ++i)
        shiftJis |= static_cast<unsigned char>(lf.faceName[i]) >= 0x80;
    lf.height = static_cast<int32_t>(0u - static_cast<uint32_t>(size));
    lf.weight = (style & 1) ? 700 : 400;
    lf.italic = (style >> 1) & 1;
    lf.charSet = shiftJis ? 128 : 1;

    return makeFontFromLogFont(r) ? 0 : ERR_RANGE;
}

int setStockFont(ScreenRecord* r, int32_t id)
{
    if (!r)
        return ERR_RANGE;
    releaseFont(r);
    g_fontsMade.insert(r);
    if (id != 0 && isStockObject(id)) {
        selectFont(r, stockScreenFont(id));
        return 0;
    }
    return setScreenFont(r, DEFAULT_FACE, 12, 0);
}

void initScreenFont(ScreenRecord* r)
{
    if (r)
        setScreenFont(r, DEFAULT_FACE, 14, 0);
}

void releaseScreenText(ScreenRecord* r)
{
    if (!r)
        return;
    releaseFont(r);
    g_fontsMade.erase(r);
    g_printTexts.erase(r);
    r->printText = nullptr;
}

platform::FontHandle screenFontHandle(ScreenRecord* r)
{
    return r ? activeFont(r) : 0;
}

// ---- line printing ----------------------------------------------------------------

void drawTextLine(ScreenRecord* r, char const* text, size_t length)
{
    if (!r)
        return;
    int32_t cx = 0, cy = 0;
    drawTextAt(r, r->posX, r->posY, text, length, cx, cy);
    r->posY = wrapAdd(r->posY, std::max(cy, r->minAdvance));
}

void printLines(ScreenRecord* r, char const* text)
{
    if (!r || !text)
        return;
    // Every line fits a buffer as long as the whole text.
    std::vector<char> line(std::strlen(text) + 1);
    uint32_t pos = 0;
    for (;;) {
        bool ended = readLine(text, pos, line.data(), static_cast<uint32_t>(line.size()), 0);
        drawTextLine(r, line.data(), std::strlen(line.data()));
        if (ended)
            return;
    }
}

// ---- per-character printing ------------------------------------------------------------

void setTypeDelay(ScreenRecord* r, int32_t milliseconds)
{
    if (!r)
        return;
    if (milliseconds <= 0)
        r->printWait = 0;
    else
        r->printWait = SLICE_TICKWAIT + std::min(milliseconds, MAX_TYPE_DELAY);
}

int32_t startCharPrint(ScreenRecord* r, char const* text)
{
    if (!r)
        return 0;
    std::string& copy = g_printTexts[r];
    copy.assign(text ? text : "");
    r->printText = reinterpret_cast<uint8_t*>(copy.data());
    r->printX = r->posX;
    r->printY = r->posY;
    return r->printWait;
}

int32_t charPrintStep(ScreenRecord* r)
{
    if (!r)
        return 0;
    // The text must still be ours: a record re-created or a pointer changed
    // by a plug-in ends the printing instead of reading foreign memory.
    auto it = g_printTexts.find(r);
    if (it == g_printTexts.end() || !r->printText)
        return 0;
    auto const* begin = reinterpret_cast<uint8_t const*>(it->second.c_str());
    uint8_t const* p = r->printText;
    if (p < begin || p > begin + it->second.size())
        return 0;
    if (*p == 0 || r->printWait == 0) {
        g_printTexts.erase(it);
        r->printText = nullptr;
        return 0;
    }

    // One character: a double-byte one takes its second byte along, but never
    // the terminating 0.
    size_t length = isCp932Lead(p[0]) && p[1] ? 2 : 1;
    uint8_t const* next = p + length;
    bool lineEnd = false;
    if (*next == 0) {
        lineEnd = true;
    } else if (*next == '\r') {
        lineEnd = true;
        ++next;
        if (*next == '\n')
            ++next;
    }
    r->printText = const_cast<uint8_t*>(next);

    int32_t cx = 0, cy = 0;
    drawTextAt(r, r->printX, r->printY, reinterpret_cast<char const*>(p), length, cx, cy);
    if (lineEnd) {
        r->posY = wrapAdd(r->posY, cy);
        r->printY = r->posY;
        r->printX = r->posX;
    } else {
        r->printX = wrapAdd(r->printX, cx);
    }
    return r->printWait;
}

int32_t textOutputStep()
{
    return charPrintStep(currentScreen());
}

} // namespace qrv
