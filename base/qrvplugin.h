/* Public interface between the Quarve runtime and its extension libraries.
 *
 * Plug-ins include only this header. It declares the records the runtime hands
 * to plug-in functions (VarRecord, PluginVarInfo, ScreenRecord), the type-code
 * bits that say how the four call arguments are formed, and the calling
 * convention. On the 32-bit Windows build every record has exactly the byte
 * layout below (checked by static asserts); on 64-bit builds the pointer- and
 * handle-sized fields widen to 8 bytes and the offsets after them move. */
#ifndef QRV_PLUGIN_H
#define QRV_PLUGIN_H

#include <stdint.h>

#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- calling convention -------------------------------------------------- */

#if defined(_WIN32) && !defined(_WIN64)
#define QRV_PLUGIN_CALL __stdcall
#else
#define QRV_PLUGIN_CALL
#endif

/* Every plug-in function takes four pointer-sized arguments (32-bit values on
 * the 32-bit build) and returns a signed 32-bit result. */
typedef intptr_t QrvArg;
typedef int32_t(QRV_PLUGIN_CALL* QrvPluginFunc)(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4);

/* Defining a plug-in function:
 *
 *     QRV_PLUGIN_FUNCTION(k_pset)(QrvArg screen, QrvArg x, QrvArg y, QrvArg color)
 *     {
 *         ...
 *     }
 *
 * The runtime looks every function up as "_" + name + "@16".
 * - 32-bit Windows, MSVC: a dllexport stdcall function is exported under
 *   exactly that decorated name.
 * - 32-bit Windows, MinGW: its linker looks every export name up with one
 *   more "_" in front, so a dllexport function could only leave as
 *   "name@16". The function gets the assembler name "__name@16" instead and
 *   the export directive "_name@16" is written into the object's .drectve
 *   section by hand (no .def file, no --kill-at).
 * - Everywhere else: exported under the plain base name with default
 *   visibility; the runtime's module loader tries the decorated name first and
 *   then the base name. */
#ifdef __cplusplus
#define QRV_EXTERN_C extern "C"
#else
#define QRV_EXTERN_C
#endif

#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__)
#define QRV_EXPORT
#define QRV_EXPORT_LABEL(name) __asm__("__" #name "@16")
/* The linker skips the NUL that ends the text, as it does between the
 * compiler's own directives. */
#define QRV_EXPORT_DIRECTIVE(name)                                                                                     \
    __attribute__((section(".drectve"), used)) static char const qrvExport_##name[] = " -export:\"_" #name "@16\" ";
#elif defined(_WIN32)
#define QRV_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define QRV_EXPORT __attribute__((visibility("default")))
#endif
#ifndef QRV_EXPORT
#define QRV_EXPORT
#endif
#ifndef QRV_EXPORT_LABEL
#define QRV_EXPORT_LABEL(name)
#define QRV_EXPORT_DIRECTIVE(name)
#endif

#define QRV_PLUGIN_FUNCTION(name)                                                                                      \
    QRV_EXTERN_C QRV_EXPORT int32_t QRV_PLUGIN_CALL name(QrvArg, QrvArg, QrvArg, QrvArg) QRV_EXPORT_LABEL(name);       \
    QRV_EXPORT_DIRECTIVE(name)                                                                                         \
    QRV_EXTERN_C QRV_EXPORT int32_t QRV_PLUGIN_CALL name

/* A plug-in returns -v to hand the value v >= 0 to the script's stat; 0 is
 * success, 1 to 255 an error number, 256 and above a wait request (masked
 * with QRV_RESULT_WAIT_MASK). */
#define QRV_RESULT_WAIT_MASK 0x1FFFF

/* ---- type code bits of a function table entry ----------------------------- */

#define DLLF_ARG1_MASK 0x3
#define DLLF_ARG1_INT 0x0 /* argument 1: integer parameter */
#define DLLF_ARG1_VARPTR 0x1 /* argument 1: address of a variable's data (element) */
#define DLLF_ARG1_SCREEN 0x2 /* argument 1: the current ScreenRecord; no parameter read */
#define DLLF_ARG1_VARINFO 0x3 /* argument 1: PluginVarInfo copy (or VarRecord with DLLF_LIVEVAR) */
#define DLLF_ARG2_STR 0x4 /* argument 2: copy of a string parameter */
#define DLLF_ARG4_MASK 0x30
#define DLLF_ARG4_INT 0x00 /* argument 4: integer parameter */
#define DLLF_ARG4_RESULTBUF 0x10 /* argument 4: the 256-byte result-text buffer */
#define DLLF_ARG4_ARCHIVEINFO 0x20 /* as RESULTBUF, filled with "path,offset" of the archive */
#define DLLF_ARG4_PALETTE 0x30 /* argument 4: the 768-byte RGB palette copy */
#define DLLF_LIVEVAR 0x80 /* with DLLF_ARG1_VARINFO: pass the VarRecord itself */
#define DLLF_EXITCALL 0x100 /* also called with four zeros when the program ends */

/* ---- variables ------------------------------------------------------------ */

#define QRV_VAR_STRING 2
#define QRV_VAR_INT 4

#define QRV_STORAGE_POOL 0 /* blocks of the small-block pool, owned */
#define QRV_STORAGE_REF 1 /* refers to storage it does not own */
#define QRV_STORAGE_OWNED 2 /* separately allocated buffer, owned */

typedef struct VarRecord {
    int16_t type; /* 2 string, 4 integer */
    int16_t storage; /* QRV_STORAGE_* */
    int32_t unit; /* 1 for every variable */
    int32_t dim1; /* integer: size of dimension 1; string: slot length in 4-byte units */
    int32_t dim2;
    int32_t dim3;
    int32_t dim4;
    int32_t unused; /* 0 */
    uint8_t* data; /* first byte of the variable's buffer */
} VarRecord;

typedef struct PluginVarInfo {
    int16_t type;
    int16_t storage;
    int16_t unit;
    int16_t dim1;
    int16_t dim2;
    int16_t dim3;
    int16_t dim4;
    int16_t spare; /* never written by the runtime */
    uint8_t* data;
} PluginVarInfo;

/* ---- screens -------------------------------------------------------------- */

/* Window-system handles. On Windows they are the real HDC, HPALETTE, ...; off
 * Windows they point at the runtime's in-memory objects. */
typedef void* QrvHandle;

typedef struct QrvLogFont { /* LOGFONTA */
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[32];
} QrvLogFont;

#define QRV_OBJECT_SLOTS 64

typedef struct ScreenRecord {
    uint32_t inUse; /* 1 once the record is built */
    int32_t width; /* buffer width in pixels */
    int32_t height; /* buffer height in pixels */
    uint32_t paletteMode; /* 1 8-bit palette, 0 24-bit full colour */
    QrvHandle memDC; /* memory device context holding the DIB */
    uint8_t* pixels; /* first byte of the pixel data, bottom-up rows */
    uint8_t* bitmapInfo; /* BITMAPINFOHEADER + 256 RGBQUAD in palette mode */
    QrvHandle dibSection;
    QrvHandle oldBitmap;
    uint8_t* colorTable; /* bitmapInfo + 40: entries blue, green, red, 0 */
    QrvHandle palette; /* logical palette, null until the first palette set */
    QrvHandle oldPalette; /* palette that selecting `palette` replaced */
    int32_t paletteCount;
    QrvHandle window;
    QrvHandle instance;
    int32_t bitmapInfoSize; /* 1064 palette, 40 full colour */
    int32_t imageSize; /* width*height (palette) or width*height*3 */
    int32_t screenType;
    int32_t screenId;
    int16_t redrawDefault;
    int16_t redraw;
    int32_t viewWidth;
    int32_t viewHeight;
    int32_t resizeGuard;
    int32_t scrollX;
    int32_t scrollY;
    uint8_t reserved100[8];
    int32_t posX;
    int32_t posY;
    int32_t objWidth;
    int32_t objHeight;
    int32_t minAdvance;
    int32_t fontLineHeight;
    int32_t copyWidth;
    int32_t copyHeight;
    int32_t copyMode;
    QrvHandle brush;
    QrvHandle pen;
    QrvHandle font;
    QrvHandle oldFont;
    uint32_t color; /* COLORREF, or 0x01000000 + palette index */
    QrvHandle objects[QRV_OBJECT_SLOTS];
    int32_t objectValues[QRV_OBJECT_SLOTS];
    int32_t reserved676;
    int32_t printWait;
    int32_t printX;
    int32_t printY;
    uint8_t reserved692[8];
    uint8_t* printText;
    int32_t editCount;
    int32_t objectFontMode;
    QrvLogFont logFont;
} ScreenRecord;

/* ---- palettes ------------------------------------------------------------- */

/* LOGPALETTE: version 0x300, entry count, then count entries of red, green,
 * blue, flags. Declared with room for 256 entries (1028 bytes). */
#define QRV_PC_NOCOLLAPSE 4

typedef struct QrvLogPalette {
    uint16_t version;
    uint16_t count;
    uint8_t entries[256][4];
} QrvLogPalette;

/* Services the runtime offers plug-ins, without linking against it.
 *
 * The runtime hands this table to a library right after loading it, through
 * the optional export qrv_plugin_init (defined with QRV_PLUGIN_FUNCTION and
 * called with (table address, sizeof(QrvHostOps), 0, 0); its result is
 * ignored; libraries without it work as before). Every in-memory DC of a
 * ScreenRecord (all of them off Windows, the headless backend's on Windows)
 * also starts with a pointer to the same table, so the palette calls below
 * reach it from the record alone.
 *
 * The palette operations behave like the Win32 calls of the same name, on
 * the runtime's in-memory objects, and are the very code of the runtime's own
 * palette command:
 *   setDIBColorTable: copies count RGBQUAD entries (blue, green, red, 0) into
 *     the DIB's colour table from index start; returns the entries set.
 *   createPalette: a new logical palette with the LOGPALETTE's entries (1 to
 *     256, version 0x300), or null.
 *   selectPalette: selects a palette into the DC, returns the one it replaced
 *     (null and no change for a handle that is no palette).
 *   deleteObject: frees a palette; returns 1, or 0 when the handle is no
 *     palette of the runtime or is still selected into a DC.
 * bytesAt: the number of bytes a plug-in may read and write from address p,
 *   when p lies inside memory the runtime owns and knows: the variable data
 *   passed as argument 1 of the running call, or the pixel buffer or colour
 *   table (1024 bytes) of a live screen, as the runtime allocated them,
 *   whatever the screen's record now says. 0 when p is unknown, for example
 *   a buffer that has been freed.
 * isScreen: nonzero when p is the address of a screen record the runtime
 *   made and still holds; 0 for anything else (a number a script passed
 *   where a screen was declared, a record that has been freed). */
typedef struct QrvHostOps {
    uint32_t size; /* sizeof(QrvHostOps): members are only ever appended */
    uint32_t (*setDIBColorTable)(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads);
    QrvHandle (*createPalette)(QrvHandle dc, QrvLogPalette const* logPalette);
    QrvHandle (*selectPalette)(QrvHandle dc, QrvHandle palette, int32_t forceBackground);
    int32_t (*deleteObject)(QrvHandle dc, QrvHandle object);
    uint32_t (*bytesAt)(void const* p);
    int32_t (*isScreen)(void const* p);
} QrvHostOps;

#define QRV_PLUGIN_INIT_NAME "qrv_plugin_init"

/* What a plug-in may assume of an in-memory DC: its first member.
 * The runtime's own fields follow (platform/memgdi.h on the runtime side). */
typedef struct QrvMemDCHead {
    QrvHostOps const* ops;
} QrvMemDCHead;

/* Portable palette calls for plug-ins. They go through the memory DC's
 * operation table and do nothing on a null DC. On Windows, with
 * QRV_PLUGIN_GDI defined before including this header (so the runtime's own
 * sources never see <windows.h>), a DC that is a real GDI object (the
 * desktop backend's) gets the real GDI call instead; the headless backend's
 * DCs are the runtime's in-memory ones there too. */
static inline QrvHostOps const* qrvGdiOps(QrvHandle dc)
{
    return dc ? ((QrvMemDCHead const*)dc)->ops : 0;
}
#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
#define QRV_GDI_DC(dc) ((dc) && GetObjectType((HGDIOBJ)(dc)) != 0)
#else
#define QRV_GDI_DC(dc) 0
#endif
static inline uint32_t qrvSetDIBColorTable(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads)
{
#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
    if (QRV_GDI_DC(dc))
        return SetDIBColorTable((HDC)dc, start, count, (RGBQUAD const*)rgbQuads);
#endif
    QrvHostOps const* ops = qrvGdiOps(dc);
    return ops && ops->setDIBColorTable ? ops->setDIBColorTable(dc, start, count, rgbQuads) : 0;
}
static inline QrvHandle qrvCreatePalette(QrvHandle dc, QrvLogPalette const* logPalette)
{
#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
    if (QRV_GDI_DC(dc))
        return (QrvHandle)CreatePalette((LOGPALETTE const*)logPalette);
#endif
    QrvHostOps const* ops = qrvGdiOps(dc);
    return ops && ops->createPalette ? ops->createPalette(dc, logPalette) : 0;
}
static inline QrvHandle qrvSelectPalette(QrvHandle dc, QrvHandle palette, int32_t forceBackground)
{
#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
    if (QRV_GDI_DC(dc))
        return (QrvHandle)SelectPalette((HDC)dc, (HPALETTE)palette, forceBackground ? TRUE : FALSE);
#endif
    QrvHostOps const* ops = qrvGdiOps(dc);
    return ops && ops->selectPalette ? ops->selectPalette(dc, palette, forceBackground) : 0;
}
static inline int32_t qrvDeleteObject(QrvHandle dc, QrvHandle object)
{
#if defined(_WIN32) && defined(QRV_PLUGIN_GDI)
    if (QRV_GDI_DC(dc))
        return DeleteObject((HGDIOBJ)object) ? 1 : 0;
#endif
    QrvHostOps const* ops = qrvGdiOps(dc);
    return ops && ops->deleteObject ? ops->deleteObject(dc, object) : 0;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The byte layouts are part of the interface: pin them on the 32-bit build. */
#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
#include <stddef.h>
static_assert(sizeof(QrvArg) == 4, "plug-in arguments are 32-bit values");
static_assert(sizeof(VarRecord) == 32, "VarRecord is 32 bytes");
static_assert(offsetof(VarRecord, data) == 28, "VarRecord.data at 28");
static_assert(sizeof(PluginVarInfo) == 20, "PluginVarInfo is 20 bytes");
static_assert(offsetof(PluginVarInfo, data) == 16, "PluginVarInfo.data at 16");
static_assert(sizeof(QrvLogFont) == 60, "LOGFONTA is 60 bytes");
static_assert(offsetof(ScreenRecord, width) == 4);
static_assert(offsetof(ScreenRecord, memDC) == 16);
static_assert(offsetof(ScreenRecord, pixels) == 20);
static_assert(offsetof(ScreenRecord, colorTable) == 36);
static_assert(offsetof(ScreenRecord, palette) == 40);
static_assert(offsetof(ScreenRecord, oldPalette) == 44);
static_assert(offsetof(ScreenRecord, window) == 52);
static_assert(offsetof(ScreenRecord, imageSize) == 64);
static_assert(offsetof(ScreenRecord, redrawDefault) == 76);
static_assert(offsetof(ScreenRecord, posX) == 108);
static_assert(offsetof(ScreenRecord, copyWidth) == 132);
static_assert(offsetof(ScreenRecord, brush) == 144);
static_assert(offsetof(ScreenRecord, color) == 160);
static_assert(offsetof(ScreenRecord, objects) == 164);
static_assert(offsetof(ScreenRecord, objectValues) == 420);
static_assert(offsetof(ScreenRecord, printWait) == 680);
static_assert(offsetof(ScreenRecord, printText) == 700);
static_assert(offsetof(ScreenRecord, logFont) == 712);
static_assert(sizeof(ScreenRecord) == 772, "ScreenRecord is 772 bytes");
#endif
#if defined(__cplusplus)
static_assert(sizeof(QrvLogPalette) == 1028, "LOGPALETTE with 256 entries is 1028 bytes");
#endif

#endif /* QRV_PLUGIN_H */
