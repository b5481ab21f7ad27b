// Helpers shared by the picture reader tests: files, PPM references, pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "services/picture/image.h"

namespace qrv::picture::testing {

inline std::vector<uint8_t> readBytes(std::string const& path)
{
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// A binary PPM (P6, maxval 255): rows top first, red, green, blue.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

inline bool readPpm(std::string const& path, Ppm& ppm)
{
    std::vector<uint8_t> b = readBytes(path);
    size_t pos = 0;
    auto token = [&]() -> std::string {
        std::string t;
        while (pos < b.size()) {
            char c = char(b[pos]);
            if (c == '#') {
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    if (token() != "P6")
        return false;
    ppm.width = std::stoi(token());
    ppm.height = std::stoi(token());
    if (token() != "255")
        return false;
    ++pos; // the one whitespace byte after maxval
    size_t need = size_t(ppm.width) * size_t(ppm.height) * 3;
    if (b.size() - pos < need)
        return false;
    ppm.rgb.assign(b.begin() + long(pos), b.begin() + long(pos + need));
    return true;
}

// Red, green, blue of pixel (x, y) of a decoded picture.
inline void pixelRgb(DecodedImage const& img, int x, int y, uint8_t rgb[3])
{
    uint8_t const* row = img.row(y);
    if (img.indexed) {
        int i = row[x];
        for (int c = 0; c < 3; ++c)
            rgb[c] = i < img.paletteCount ? img.palette[i * 3 + c] : 0;
    } else {
        rgb[0] = row[x * 3 + 2];
        rgb[1] = row[x * 3 + 1];
        rgb[2] = row[x * 3];
    }
}

// Largest channel difference between a decoded picture and a reference.
inline int maxDifference(DecodedImage const& img, Ppm const& ref)
{
    if (img.width != ref.width || img.height != ref.height)
        return 1000;
    int worst = 0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            uint8_t rgb[3];
            pixelRgb(img, x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                int d = int(rgb[c]) - int(ref.rgb[(size_t(y) * ref.width + x) * 3 + c]);
                if (d < 0)
                    d = -d;
                if (d > worst)
                    worst = d;
            }
        }
    }
    return worst;
}

// Compresses a width x height picture with libjpeg; component k of pixel
// (x, y) is f(x, y, k).
template<typename F>
std::vector<uint8_t> compressJpeg(int width, int height, int components, J_COLOR_SPACE space, F f, int quality = 75)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k)
                row[size_t(x) * size_t(components) + size_t(k)] = uint8_t(f(x, int(c.next_scanline), k));
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A file of the test data (tests/data); QRV_TESTDATA names another copy of
// that folder (the fresh-clone test).
inline std::string testdata(std::string const& rel)
{
    char const* dir = std::getenv("QRV_TESTDATA");
    return std::string(dir && *dir ? dir : QRV_TESTDATA_DIR) + "/" + rel;
}

} // namespace qrv::picture::testing
