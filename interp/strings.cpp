// String and memory-access commands: randint, tostr, toint, putb, getb,
// putw, getw, textlen, getline, substr, findstr.
//
// Offsets and lengths are checked against the real buffer behind each
// element: offsets outside it are refused with error 3, texts are cut to the
// destination's slot.
#include "base/bounded_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/random.h"
#include "interp/vm.h"

namespace qrv {

// ---- random numbers ----------------------------------------------------------------------

void seedRandom(uint32_t seed)
{
    vm.randomState = seed;
}

// A linear congruential step in unsigned arithmetic that wraps, returning bits 16 to 30 of the new
// state. Seed 0 gives state 2531011, and its first draw is 38.
int32_t nextRandom()
{
    vm.randomState = vm.randomState * 214013u + 2531011u;
    return static_cast<int32_t>((vm.randomState >> 16) & 0x7FFF);
}

int cmdRandint()
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    setVarType(e.var, QRV_VAR_INT);
    int32_t bound = readIntParam(100);
    if (int err = paramError())
        return err;
    // Drawn after the error checks, so a refused call does not advance the generator, while a
    // bound of 0 does. A draw of 38 gives 8 for bound 10. Bounds above 32768 do not widen the
    // range.
    int32_t draw = nextRandom();
    // A bound of 0 gives 0.
    storeInt(e, bound == 0 ? 0 : draw % bound);
    return 0;
}

// ---- conversions -------------------------------------------------------------------------

int cmdTostr()
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    int32_t format = readIntParam(0);
    if (int err = paramError())
        return err;
    // Text is left as it is, but the format has been read by then, so a bad parameter is still
    // reported.
    if (e.var->type == QRV_VAR_STRING)
        return 0;
    int32_t value = loadInt(e);
    setVarType(e.var, QRV_VAR_STRING);
    // The field width is format & 15 (zero-padded); bit 4 selects lower-case
    // hexadecimal.
    char text[48];
    // The width is at most 15 and a 32-bit number takes at most 11 characters, so text always has
    // room and n is the full length. Value 255 gives "0255" for format 4, "00ff" for format 20 and
    // "ff" for format 16.
    int n;
    if (format == 0)
        n = std::snprintf(text, sizeof text, "%d", value);
    else if (format & 16)
        n = std::snprintf(text, sizeof text, "%0*x", format & 15, static_cast<uint32_t>(value));
    else
        n = std::snprintf(text, sizeof text, "%0*d", format & 15, value);
    storeText(e, text, static_cast<size_t>(n));
    return 0;
}

int cmdToint()
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    if (e.var->type == QRV_VAR_INT)
        return 0;
    setVarType(e.var, QRV_VAR_INT);
    storeInt(e, textToInt(reinterpret_cast<char const*>(e.ptr), e.avail));
    return 0;
}

// ---- byte and word access -------------------------------------------------------------

static int putValue(int width)
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    int32_t offset = readIntParam(0);
    if (int err = paramError())
        return err;
    AnyValue v = readAnyParam();
    if (int err = paramError())
        return err;
    // An offset equal to avail is refused too, so room below is at least 1 and room - 1 cannot
    // wrap.
    if (offset < 0 || static_cast<uint32_t>(offset) >= e.avail)
        return ERR_RANGE;
    uint8_t* p = e.ptr + offset;
    uint32_t room = e.avail - static_cast<uint32_t>(offset);
    if (v.kind == ValueKind::Str) {
        // A text ignores width and is cut to leave room for its terminator. At offset 60 of 64
        // bytes, "hello" is stored as "hel" and a zero, while bytecount gets the uncut length 5.
        uint32_t n = std::min(v.strLength, room - 1);
        // memmove, because the text may come from the same buffer it is written to.
        std::memmove(p, v.strValue, n);
        p[n] = 0;
        g_cells.bytecount = static_cast<int32_t>(v.strLength);
        return 0;
    }
    // A word that would only half fit is refused before either byte is written: with 64 bytes,
    // putw at offset 63 fails where putb succeeds.
    if (static_cast<uint32_t>(width) > room)
        return ERR_RANGE;
    // Low byte first, and bits above the width are dropped: putw of 0x1234 stores 0x34, then 0x12.
    p[0] = static_cast<uint8_t>(v.intValue);
    if (width == 2)
        p[1] = static_cast<uint8_t>(v.intValue >> 8);
    return 0;
}

int cmdPutb()
{
    return putValue(1);
}

int cmdPutw()
{
    return putValue(2);
}

static int getValue(int width)
{
    beginParams();
    VarElem dest = readVarParam();
    if (!dest)
        return ERR_VARPARAM;
    VarElem src = readVarParam();
    if (!src)
        return ERR_VARPARAM;
    int32_t offset = readIntParam(0);
    if (int err = paramError())
        return err;
    if (offset < 0 || static_cast<uint32_t>(offset) >= src.avail)
        return ERR_RANGE;
    uint8_t const* p = src.ptr + offset;
    uint32_t room = src.avail - static_cast<uint32_t>(offset);
    // The destination's present type chooses the form: a string variable receives the text from
    // the offset on, whatever the width, and other types receive a number.
    if (dest.var->type == QRV_VAR_STRING) {
        auto const* text = reinterpret_cast<char const*>(p);
        storeText(dest, text, boundedLength(text, room));
        return 0;
    }
    if (static_cast<uint32_t>(width) > room)
        return ERR_RANGE;
    // The bytes are taken as unsigned, so getb gives 0 to 255 and getw 0 to 65535, never a
    // negative number.
    storeInt(dest, width == 1 ? p[0] : static_cast<int32_t>(p[0] | (p[1] << 8)));
    return 0;
}

int cmdGetb()
{
    return getValue(1);
}

int cmdGetw()
{
    return getValue(2);
}

int cmdGetline()
{
    beginParams();
    VarElem dest = readVarParam();
    if (!dest)
        return ERR_VARPARAM;
    VarElem src = readVarParam();
    if (!src)
        return ERR_VARPARAM;
    int32_t offset = readIntParam(0);
    int32_t delimiter = readIntParam(0);
    if (int err = paramError())
        return err;
    // Done before the offset is checked, so the destination is a string variable even when the
    // call ends with ERR_RANGE.
    setVarType(dest.var, QRV_VAR_STRING);
    if (offset < 0 || static_cast<uint32_t>(offset) >= src.avail)
        return ERR_RANGE;
    auto const* text = reinterpret_cast<char const*>(src.ptr + offset);
    uint32_t textSize = src.avail - static_cast<uint32_t>(offset);
    // At the end of the text the result is an empty line with bytecount 0, which a script reading
    // line by line can test for.
    if (text[0] == 0) {
        storeText(dest, "", 0);
        g_cells.bytecount = 0;
        return 0;
    }
    // Read into a scratch line first: source and destination may overlap.
    static char line[STRING_BUFFER_SIZE];
    uint32_t pos = 0;
    readLineBounded(text, textSize, pos, line, sizeof line, delimiter & 0xFF);
    storeText(dest, line, std::strlen(line));
    // Taken from the reading position in the source, not from the length of the stored line.
    g_cells.bytecount = static_cast<int32_t>(pos);
    return 0;
}

// ---- text commands -----------------------------------------------------------------------

// Reads the destination (made an integer variable at once) and a source that
// must be a string variable.
static int readDestAndTextSource(VarElem& dest, VarElem& src)
{
    beginParams();
    dest = readVarParam();
    if (!dest)
        return ERR_VARPARAM;
    // When both parameters name the same variable it is no longer a string by the time the source
    // is checked, and the call ends with ERR_RANGE.
    setVarType(dest.var, QRV_VAR_INT);
    src = readVarParam();
    if (!src)
        return ERR_VARPARAM;
    if (src.var->type != QRV_VAR_STRING)
        return ERR_RANGE;
    return 0;
}

int cmdTextlen()
{
    VarElem dest, src;
    if (int err = readDestAndTextSource(dest, src))
        return err;
    storeInt(dest, static_cast<int32_t>(boundedLength(reinterpret_cast<char const*>(src.ptr), src.avail)));
    return 0;
}

int cmdFindstr()
{
    VarElem dest, src;
    if (int err = readDestAndTextSource(dest, src))
        return err;
    char const* text = readStrParam();
    // Copied before the next parameter is read, so that the search text does not depend on what
    // evaluating start does to the string behind the pointer.
    copyText(workBuffer(), STRING_BUFFER_SIZE, text);
    int32_t start = readIntParam(0);
    if (int err = paramError())
        return err;
    auto const* hay = reinterpret_cast<char const*>(src.ptr);
    uint32_t length = boundedLength(hay, src.avail);
    char const* needle = workBuffer();
    size_t needleLength = std::strlen(needle);
    int32_t found = -1;
    // A start outside the text finds nothing.
    if (start >= 0 && static_cast<uint32_t>(start) <= length) {
        std::string_view h(hay + start, length - static_cast<uint32_t>(start));
        // The result counts from start, not from the beginning of the text: "a" in "abcabc" from
        // start 1 gives 2. An empty search text is found at 0.
        size_t at = h.find(std::string_view(needle, needleLength));
        if (at != std::string_view::npos)
            found = static_cast<int32_t>(at);
    }
    storeInt(dest, found);
    return 0;
}

int cmdSubstr()
{
    beginParams();
    VarElem dest = readVarParam();
    if (!dest)
        return ERR_VARPARAM;
    setVarType(dest.var, QRV_VAR_STRING);
    VarElem src = readVarParam();
    if (!src)
        return ERR_VARPARAM;
    int32_t start = readIntParam(0);
    int32_t length = readIntParam(0);
    if (int err = paramError())
        return err;
    auto const* text = reinterpret_cast<char const*>(src.ptr);
    uint32_t textLength = boundedLength(text, src.avail);
    // A negative start takes the end of the text: with 10 bytes and length 3 it becomes 7. Length
    // 15 gives -5, which the clamp turns into 0.
    if (start < 0)
        start = static_cast<int32_t>(textLength) - length;
    // Starts outside the source text are clamped to it.
    start = std::clamp<int32_t>(start, 0, static_cast<int32_t>(textLength));
    // The clamp has made sure that textLength - start is not negative. From start 8 of 10 bytes, a
    // length of 5 yields 2; zero or negative lengths yield an empty text.
    uint32_t n = length > 0 ? std::min<uint32_t>(static_cast<uint32_t>(length), textLength - start) : 0;
    static char piece[STRING_BUFFER_SIZE];
    n = std::min<uint32_t>(n, STRING_BUFFER_SIZE - 1);
    // Goes through a scratch buffer because the source may be the destination variable itself.
    std::memcpy(piece, text + start, n);
    storeText(dest, piece, n);
    return 0;
}

} // namespace qrv
