// JPEG reader on libjpeg.
//
// libjpeg reports errors by calling an error-exit hook that must not return.
// Ours jumps back with longjmp, and the only setjmp calls are in the two
// guarded stages below; they hold nothing but plain C data, so the jump
// skips no destructor. Warnings and trace messages are dropped: recoverable
// damage decodes on. No libjpeg error can end the process.
//
// The data comes from memory (jpeg_mem_src): the loader reads the whole file
// through the file layer first, so archive members and disk files are alike
// and the library never sees a file handle.
//
// Hardening: the picture limits are checked after the header and before
// any pixel memory is allocated, libjpeg's own memory is capped, and a file
// with an absurd number of progressive scans is refused instead of spinning.
#include "services/picture/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qrv::picture {

namespace {

constexpr long MAX_LIBJPEG_MEMORY = 512L * 1024 * 1024;
constexpr int MAX_SCANS = 1000;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 32];
};

struct Quantiser;

struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    Quantiser* quantiser; // palette output: rows come as RGB or gray
};

void fail(j_common_ptr cinfo, char const* text)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", text);
    std::longjmp(err->jump, 1);
}

void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(err->message, sizeof err->message, "JPEG: %s", text);
    std::longjmp(err->jump, 1);
}

void ignoreMessage(j_common_ptr, int) { }
void ignoreOutput(j_common_ptr) { }

void watchProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAX_SCANS)
        fail(cinfo, "JPEG has too many scans");
}

// The one-pass colour quantiser of libjpeg (jquant1.c) with Floyd-Steinberg
// dithering, giving the same indices and colour map as libjpeg does for the
// same rows: a product colour map of so many levels per component (green
// first, then red, then blue as the colour count allows), and errors spread
// 7/16, 3/16, 5/16, 1/16 along rows that alternate in direction. libjpeg
// runs one component after the other along a row, each a chain of dependent
// steps; here the components of a pixel step together, which runs the chains
// side by side. Plain data from libjpeg's pool, as the guarded stages need.
struct Quantiser {
    int components;
    int colours;
    JSAMPLE colormap[3][256];
    JSAMPLE colorindex[3][256]; // component value to its premultiplied index share
    int16_t* errors[3]; // width + 2 entries: a dummy column at each end
    bool oddRow;
};

Quantiser* makeQuantiser(j_decompress_ptr cinfo)
{
    auto* q = static_cast<Quantiser*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(Quantiser)));
    std::memset(q, 0, sizeof *q);
    int const nc = cinfo->output_components;
    q->components = nc;
    // Levels per component: the nc-th root of the colours, then one more
    // for green, red, blue in turn while the product fits.
    int levels[3] = { 1, 1, 1 };
    int root = 1;
    long power;
    do {
        ++root;
        power = root;
        for (int i = 1; i < nc; ++i)
            power *= root;
    } while (power <= JPEG_PALETTE_COLOURS);
    --root;
    int total = 1;
    for (int i = 0; i < nc; ++i) {
        levels[i] = root;
        total *= root;
    }
    static constexpr int GREEN_RED_BLUE[3] = { 1, 0, 2 };
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < nc; ++i) {
            int j = nc == 3 ? GREEN_RED_BLUE[i] : i;
            long grown = long(total) / levels[j] * (levels[j] + 1);
            if (grown > JPEG_PALETTE_COLOURS)
                break;
            ++levels[j];
            total = int(grown);
            changed = true;
        }
    }
    q->colours = total;
    // The map: component i has level j in blocks of blockSize entries.
    int blockSize = total;
    for (int i = 0; i < nc; ++i) {
        int n = levels[i], blockDistance = blockSize;
        blockSize = blockDistance / n;
        for (int j = 0; j < n; ++j) {
            auto value = JSAMPLE((j * 255 + (n - 1) / 2) / (n - 1));
            for (int at = j * blockSize; at < total; at += blockDistance)
                std::memset(&q->colormap[i][at], value, size_t(blockSize));
        }
        // Each input value to the level whose interval holds it.
        auto largest = [n](int level) { return ((2 * level + 1) * 255 + (n - 1)) / (2 * (n - 1)); };
        int level = 0, limit = largest(0);
        for (int v = 0; v < 256; ++v) {
            while (v > limit)
                limit = largest(++level);
            q->colorindex[i][v] = JSAMPLE(level * blockSize);
        }
    }
    size_t const entries = size_t(cinfo->output_width) + 2;
    for (int i = 0; i < nc; ++i) {
        q->errors[i] = static_cast<int16_t*>(
            (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, entries * sizeof(int16_t)));
        std::memset(q->errors[i], 0, entries * sizeof(int16_t));
    }
    return q;
}

template<int NC> void ditherRow(Quantiser* q, JSAMPLE const* in, uint8_t* out, int64_t width)
{
    int const dir = q->oddRow ? -1 : 1;
    int64_t const first = q->oddRow ? width - 1 : 0;
    JSAMPLE const* ip = in + first * NC;
    uint8_t* op = out + first;
    int16_t* err[NC]; // the entry of the column before the current one
    int cur[NC], below[NC], belowPrevious[NC];
    for (int c = 0; c < NC; ++c) {
        err[c] = q->errors[c] + (q->oddRow ? width + 1 : 0);
        cur[c] = below[c] = belowPrevious[c] = 0;
    }
    for (int64_t n = width; n > 0; --n, ip += dir * NC, op += dir) {
        int code = 0;
        for (int c = 0; c < NC; ++c) {
            // Errors are kept times 16; >> rounds down, so + 8 rounds.
            int v = ((cur[c] + err[c][dir] + 8) >> 4) + ip[c];
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            int share = q->colorindex[c][v];
            code += share;
            v -= q->colormap[c][share];
            int const belowNext = v, twice = v * 2;
            v += twice; // 3/16 below left
            err[c][0] = int16_t(belowPrevious[c] + v);
            v += twice; // 5/16 below
            belowPrevious[c] = below[c] + v;
            below[c] = belowNext; // 1/16 below right
            v += twice; // 7/16 to the next pixel
            cur[c] = v;
            err[c] += dir;
        }
        *op = uint8_t(code);
    }
    for (int c = 0; c < NC; ++c)
        err[c][0] = int16_t(belowPrevious[c]);
    q->oddRow = !q->oddRow;
}

void quantiseRow(Quantiser* q, JSAMPLE const* in, uint8_t* out, int64_t width)
{
    if (q->components == 3)
        ditherRow<3>(q, in, out, width);
    else
        ditherRow<1>(q, in, out, width);
}

void takeColourMap(Quantiser const* q, DecodedImage* image)
{
    image->paletteCount = q->colours;
    for (int i = 0; i < q->colours; ++i) {
        for (int c = 0; c < 3; ++c)
            image->palette[i * 3 + c] = q->colormap[q->components == 3 ? c : 0][i];
    }
}

// What stage 1 asks of libjpeg: the header only, or rows for the image
// (RGB or gray), for a full-colour screen (blue, green, red) or quantised.
enum class Output { Header, Image, ScreenBgr, Palette };

// Stage 1: header and output parameters, up to jpeg_start_decompress.
bool startGuarded(Session* s, uint8_t const* data, size_t size, Output output)
{
    if (setjmp(s->err.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->cinfo.mem->max_memory_to_use = MAX_LIBJPEG_MEMORY;
    s->progress.progress_monitor = watchProgress;
    s->cinfo.progress = &s->progress;
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s->cinfo, TRUE);
    if (s->cinfo.image_width > unsigned(MAX_PICTURE_SIDE) || s->cinfo.image_height > unsigned(MAX_PICTURE_SIDE)
        || int64_t(s->cinfo.image_width) * s->cinfo.image_height > MAX_PICTURE_PIXELS)
        fail(reinterpret_cast<j_common_ptr>(&s->cinfo), "JPEG picture is too large");
    if (output == Output::Header)
        return true;
    switch (s->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        // libjpeg-turbo turns gray into blue, green, red bytes itself.
        s->cinfo.out_color_space = output == Output::ScreenBgr ? JCS_EXT_BGR : JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        fail(reinterpret_cast<j_common_ptr>(&s->cinfo), "JPEG in CMYK colours is not supported");
        break;
    default:
        s->cinfo.out_color_space = output == Output::ScreenBgr ? JCS_EXT_BGR : JCS_RGB;
        break;
    }
    jpeg_start_decompress(&s->cinfo);
    if (output == Output::Palette)
        s->quantiser = makeQuantiser(&s->cinfo);
    return true;
}

// Stage 2: all rows into the image (rows top to bottom, no padding), then
// the colour map when quantising.
bool readGuarded(Session* s, DecodedImage* image)
{
    if (setjmp(s->err.jump))
        return false;
    j_decompress_ptr cinfo = &s->cinfo;
    JDIMENSION const width = cinfo->output_width;
    int const components = cinfo->output_components;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width * JDIMENSION(components), 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION y = cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1)
            continue; // suspension cannot happen with a memory source
        uint8_t* dst = image->row(int32_t(y));
        JSAMPLE const* src = row[0];
        if (s->quantiser) {
            quantiseRow(s->quantiser, src, dst, width);
        } else if (components == 3) {
            for (JDIMENSION x = 0; x < width; ++x) {
                dst[x * 3] = src[x * 3 + 2];
                dst[x * 3 + 1] = src[x * 3 + 1];
                dst[x * 3 + 2] = src[x * 3];
            }
        } else {
            for (JDIMENSION x = 0; x < width; ++x)
                dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = src[x];
        }
    }
    if (s->quantiser)
        takeColourMap(s->quantiser, image);
    jpeg_finish_decompress(cinfo);
    return true;
}

// Stage 2 straight into a screen: rows land in the buffer in its own byte
// order, a few rows per call, with no image in between; quantised rows come
// through one row of RGB.
bool readIntoGuarded(Session* s, PictureTarget const* target, DecodedImage* image)
{
    if (setjmp(s->err.jump))
        return false;
    j_decompress_ptr cinfo = &s->cinfo;
    constexpr int ROWS = 16;
    JSAMPROW rows[ROWS];
    JSAMPARRAY rgb = s->quantiser ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                         cinfo->output_width * JDIMENSION(cinfo->output_components), 1)
                                  : nullptr;
    while (cinfo->output_scanline < cinfo->output_height) {
        int32_t y = int32_t(cinfo->output_scanline);
        if (s->quantiser) {
            if (jpeg_read_scanlines(cinfo, rgb, 1) == 1)
                quantiseRow(s->quantiser, rgb[0], target->row(y), cinfo->output_width);
            continue;
        }
        int n = std::min<int>(ROWS, int(cinfo->output_height) - y);
        for (int i = 0; i < n; ++i)
            rows[i] = target->row(y + i);
        jpeg_read_scanlines(cinfo, rows, JDIMENSION(n));
    }
    if (s->quantiser)
        takeColourMap(s->quantiser, image);
    jpeg_finish_decompress(cinfo);
    return true;
}

void initSession(Session& s)
{
    std::memset(&s, 0, sizeof s);
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = errorExit;
    s.err.pub.emit_message = ignoreMessage;
    s.err.pub.output_message = ignoreOutput;
}

} // namespace

PictureStatus jpegSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height)
{
    Session s;
    initSession(s);
    bool ok = startGuarded(&s, data, size, Output::Header);
    if (ok) {
        width = int32_t(s.cinfo.image_width);
        height = int32_t(s.cinfo.image_height);
    }
    jpeg_destroy_decompress(&s.cinfo);
    return ok ? PictureStatus::success() : PictureStatus::failure(s.err.message);
}

PictureStatus decodeJpeg(uint8_t const* data, size_t size, JpegOutput output, DecodedImage& image)
{
    Session s;
    initSession(s);
    bool const palette = output == JpegOutput::Palette;
    if (!startGuarded(&s, data, size, palette ? Output::Palette : Output::Image)) {
        jpeg_destroy_decompress(&s.cinfo);
        return PictureStatus::failure(s.err.message);
    }
    PictureStatus st = allocateImage(image, s.cinfo.output_width, s.cinfo.output_height, palette);
    if (st.ok && !readGuarded(&s, &image))
        st = PictureStatus::failure(s.err.message);
    jpeg_destroy_decompress(&s.cinfo);
    return st;
}

PictureStatus decodeJpegInto(uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image)
{
    Session s;
    initSession(s);
    if (!startGuarded(&s, data, size, target.palette ? Output::Palette : Output::ScreenBgr)) {
        jpeg_destroy_decompress(&s.cinfo);
        return PictureStatus::failure(s.err.message);
    }
    // The loader checked the size from the same header; check the output.
    PictureStatus st;
    int64_t w = s.cinfo.output_width, h = s.cinfo.output_height;
    if (target.x < 0 || target.y < 0 || target.x + w > target.width || target.y + h > target.height
        || (!target.palette && s.cinfo.output_components != 3))
        st = PictureStatus::failure("JPEG does not fit the screen");
    image.width = int32_t(w);
    image.height = int32_t(h);
    image.indexed = target.palette;
    if (st.ok && !readIntoGuarded(&s, &target, &image))
        st = PictureStatus::failure(s.err.message);
    jpeg_destroy_decompress(&s.cinfo);
    return st;
}

} // namespace qrv::picture
