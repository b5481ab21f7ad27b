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
#include "picture/jpeg.h"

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

struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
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
    if (output == Output::Palette) {
        s->cinfo.quantize_colors = TRUE;
        s->cinfo.two_pass_quantize = FALSE;
        s->cinfo.dither_mode = JDITHER_FS;
        s->cinfo.desired_number_of_colors = JPEG_PALETTE_COLOURS;
    }
    jpeg_start_decompress(&s->cinfo);
    return true;
}

void takeColourMap(j_decompress_ptr cinfo, DecodedImage* image)
{
    int n = std::min(cinfo->actual_number_of_colors, 256);
    image->paletteCount = n;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            image->palette[i * 3 + c] = cinfo->colormap[cinfo->out_color_components == 3 ? c : 0][i];
    }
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
        if (cinfo->quantize_colors) {
            std::memcpy(dst, src, width);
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
    if (cinfo->quantize_colors)
        takeColourMap(cinfo, image);
    jpeg_finish_decompress(cinfo);
    return true;
}

// Stage 2 straight into a screen: rows land in the buffer in its own byte
// order, a few rows per call, with no image in between.
bool readIntoGuarded(Session* s, PictureTarget const* target, DecodedImage* image)
{
    if (setjmp(s->err.jump))
        return false;
    j_decompress_ptr cinfo = &s->cinfo;
    constexpr int ROWS = 16;
    JSAMPROW rows[ROWS];
    while (cinfo->output_scanline < cinfo->output_height) {
        int32_t y = int32_t(cinfo->output_scanline);
        int n = std::min<int>(ROWS, int(cinfo->output_height) - y);
        for (int i = 0; i < n; ++i)
            rows[i] = target->row(y + i);
        jpeg_read_scanlines(cinfo, rows, JDIMENSION(n));
    }
    if (cinfo->quantize_colors)
        takeColourMap(cinfo, image);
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
    int components = target.palette ? 1 : 3;
    if (target.x < 0 || target.y < 0 || target.x + w > target.width || target.y + h > target.height
        || s.cinfo.output_components != components)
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
