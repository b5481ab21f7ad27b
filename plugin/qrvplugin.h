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

/* ---- type code bits of a function table entry ----------------------------- */

#define DLLF_ARG1_MASK 0x3
#define DLLF_ARG1_INT 0x0         /* argument 1: integer parameter */
#define DLLF_ARG1_VARPTR 0x1      /* argument 1: address of a variable's data (element) */
#define DLLF_ARG1_SCREEN 0x2      /* argument 1: the current ScreenRecord; no parameter read */
#define DLLF_ARG1_VARINFO 0x3     /* argument 1: PluginVarInfo copy (or VarRecord with DLLF_LIVEVAR) */
#define DLLF_ARG2_STR 0x4         /* argument 2: copy of a string parameter */
#define DLLF_ARG4_MASK 0x30
#define DLLF_ARG4_INT 0x00        /* argument 4: integer parameter */
#define DLLF_ARG4_RESULTBUF 0x10  /* argument 4: the 256-byte result-text buffer */
#define DLLF_ARG4_ARCHIVEINFO 0x20 /* as RESULTBUF, filled with "path,offset" of the archive */
#define DLLF_ARG4_PALETTE 0x30    /* argument 4: the 768-byte RGB palette copy */
#define DLLF_LIVEVAR 0x80         /* with DLLF_ARG1_VARINFO: pass the VarRecord itself */
#define DLLF_EXITCALL 0x100       /* also called with four zeros when the program ends */

/* ---- variables ------------------------------------------------------------ */

#define QRV_VAR_STRING 2
#define QRV_VAR_INT 4

#define QRV_STORAGE_POOL 0  /* blocks of the small-block pool, owned */
#define QRV_STORAGE_REF 1   /* refers to storage it does not own */
#define QRV_STORAGE_OWNED 2 /* separately allocated buffer, owned */

typedef struct VarRecord {
    int16_t type;    /* 2 string, 4 integer */
    int16_t storage; /* QRV_STORAGE_* */
    int32_t unit;    /* 1 for every variable */
    int32_t dim1;    /* integer: size of dimension 1; string: slot length in 4-byte units */
    int32_t dim2;
    int32_t dim3;
    int32_t dim4;
    int32_t unused; /* 0 */
    uint8_t* data;  /* first byte of the variable's buffer */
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
    uint32_t inUse;         /* 1 once the record is built */
    int32_t width;          /* buffer width in pixels */
    int32_t height;         /* buffer height in pixels */
    uint32_t paletteMode;   /* 1 8-bit palette, 0 24-bit full colour */
    QrvHandle memDC;        /* memory device context holding the DIB */
    uint8_t* pixels;        /* first byte of the pixel data, bottom-up rows */
    uint8_t* bitmapInfo;    /* BITMAPINFOHEADER + 256 RGBQUAD in palette mode */
    QrvHandle dibSection;
    QrvHandle oldBitmap;
    uint8_t* colorTable;    /* bitmapInfo + 40: entries blue, green, red, 0 */
    QrvHandle palette;      /* logical palette, null until the first palette set */
    QrvHandle oldPalette;   /* palette that selecting `palette` replaced */
    int32_t paletteCount;
    QrvHandle window;
    QrvHandle instance;
    int32_t bitmapInfoSize; /* 1064 palette, 40 full colour */
    int32_t imageSize;      /* width*height (palette) or width*height*3 */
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

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The byte layouts are part of the interface: pin them on the 32-bit build. */
#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
#include <cstddef>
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

#endif /* QRV_PLUGIN_H */
