// picload (the picture dispatcher) and bmpwrite.
//
// A picture file is read whole into memory through the file layer, so archive
// members and disk files are alike; the readers then decode from that bounded
// span into a DecodedImage, and only a complete, checked image reaches the
// screen; or, where the picture fits, straight into the screen's buffer
// (PictureReader::decodeInto).
#include "services/picture/picture.h"

#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "interp/cells.h"
#include "interp/error_report.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "platform/fs.h"
#include "services/files/archive.h"
#include "services/files/file_errors.h"
#include "services/picture/draw.h"
#include "services/screen/screen.h"

namespace qrv {

namespace picture {

namespace {

std::string g_lastMessage;

int failLoad(std::string message)
{
    g_lastMessage = std::move(message);
    return LOAD_FAILED;
}

PictureStatus sizeOf(PictureKind kind, std::vector<uint8_t> const& bytes, int32_t& w, int32_t& h)
{
    PictureReader const& reader = readerOf(kind);
    if (!reader.size)
        return PictureStatus::failure("no reader for this picture kind");
    PictureStatus st = reader.size(bytes.data(), bytes.size(), w, h);
    // A remade screen for a JPEG is as wide as the picture rounded up to a
    // multiple of 4; the extra columns keep the clear colour.
    if (st.ok && kind == PictureKind::Jpeg)
        w = (w + 3) & ~3;
    return st;
}

void setPalette(ScreenRecord* screen, DecodedImage const& image)
{
    if (image.paletteCount <= 0)
        return;
    setScreenPalette(screen, image.paletteCount, image.palette.data());
    reloadWorkPalette(screen);
}

// The picture straight into the screen when it fits there whole (see
// PictureReader::decodeInto); false when the decode path must run.
bool decodeStraight(PictureReader const& reader, std::vector<uint8_t> const& bytes, ScreenRecord& screen, int32_t x,
    int32_t y, bool remade, DecodedImage& image, PictureStatus& status)
{
    int32_t w = 0, h = 0;
    if (!reader.size || !reader.size(bytes.data(), bytes.size(), w, h).ok)
        return false;
    if (x < 0 || y < 0 || int64_t(x) + w > screen.width || int64_t(y) + h > screen.height)
        return false;
    PictureTarget target;
    target.pixels = screen.pixels;
    target.width = screen.width;
    target.height = screen.height;
    target.stride = screenStride(&screen);
    target.palette = screen.paletteMode != 0;
    target.x = x;
    target.y = y;
    target.scratch = remade;
    return reader.decodeInto(bytes.data(), bytes.size(), target, image, status);
}

} // namespace

std::string const& lastPictureMessage()
{
    return g_lastMessage;
}

std::string failureText(char const* name)
{
    // Reasons about the file itself name it already.
    if (g_lastMessage.starts_with('"') || g_lastMessage.starts_with("the folder"))
        return g_lastMessage;
    return "\"" + cp932ToUtf8(name) + "\": " + g_lastMessage;
}

void copyPalette(ScreenRecord const* source, int targetId)
{
    ScreenRecord* target = screenRecord(targetId);
    if (!source || !target || !source->paletteMode || !bufferIntact(source))
        return;
    int count = source->paletteCount;
    if (count <= 0)
        return;
    if (count > 256)
        count = 256;
    uint8_t rgb[256 * 3];
    for (int i = 0; i < count; ++i) {
        uint8_t const* e = source->colorTable + i * 4;
        rgb[i * 3] = e[2];
        rgb[i * 3 + 1] = e[1];
        rgb[i * 3 + 2] = e[0];
    }
    setScreenPalette(target, count, rgb);
}

int loadPicture(ScreenRecord* screen, char const* name, int32_t p3, int32_t p4, int screenId, int screenType)
{
    g_lastMessage.clear();
    PictureKind kind = pictureKind(name);
    if (kind == PictureKind::None) {
        g_lastMessage = "not a kind of picture the runtime reads (the name must end in .bmp, .mag or .jpg)";
        return LOAD_NO_KIND;
    }
    std::vector<uint8_t> bytes;
    if (!readWholeFile(name, bytes, MAX_PICTURE_FILE)) {
        int64_t const size = fileSize(name);
        closeRead();
        return failLoad(size > int64_t(MAX_PICTURE_FILE) ? "larger than the largest picture file the runtime reads"
                                                         : whyUnreadable(name));
    }

    bool remade = false;
    uint32_t notedPaletteMode = 0;
    if (screenType != 0) {
        int32_t w = 0;
        int32_t h = 0;
        PictureStatus st = sizeOf(kind, bytes, w, h);
        if (!st.ok)
            return failLoad(st.message);
        ScreenRecord* old = screenRecord(screenId);
        notedPaletteMode = old ? old->paletteMode : (screen ? screen->paletteMode : 0);
        int32_t viewW = p3 ? p3 : w;
        int32_t viewH = p4 ? p4 : h;
        if (createScreen(screenId, screenType, -1, -1, viewW, viewH, w, h, int(notedPaletteMode)) != CREATE_OK)
            return failLoad("screen cannot be made at the picture's size");
        screen = screenRecord(screenId);
        remade = true;
        p3 = 0;
        p4 = 0;
    }
    if (!screen || !bufferIntact(screen))
        return failLoad("no screen to draw on");

    DecodedImage image;
    PictureReader const& reader = readerOf(kind);
    PictureStatus st = PictureStatus::failure("no reader for this picture kind");
    bool straight = reader.decodeInto && decodeStraight(reader, bytes, *screen, p3, p4, remade, image, st);
    if (!straight && reader.decode)
        st = reader.decode(bytes.data(), bytes.size(), screen->paletteMode != 0, image);
    // A BMP's colours are matched to the screen's; MAG and quantised JPEG
    // indices are the picture's own.
    IndexRule rule = kind == PictureKind::Bmp ? IndexRule::Nearest : IndexRule::Keep;
    if (!st.ok)
        return failLoad(st.message);
    bytes = {};

    // A BMP's colours must be in the table before the nearest-colour match.
    if (rule == IndexRule::Nearest)
        setPalette(screen, image);
    if (straight)
        matchDrawnIndices(*screen, image, p3, p4, rule);
    else
        drawImage(*screen, image, p3, p4, rule);
    // MAG and quantised JPEG indices are the picture's own: set its palette.
    if (rule == IndexRule::Keep)
        setPalette(screen, image);

    if (remade && notedPaletteMode == 1)
        copyPalette(screen, 0);
    refreshAll(screen);
    return LOAD_OK;
}

std::vector<uint8_t> encodeScreenBmp(ScreenRecord const& screen)
{
    bool const palette = screen.paletteMode != 0;
    uint32_t const width = screen.width > 0 ? uint32_t(screen.width) : 0;
    uint32_t const height = screen.height > 0 ? uint32_t(screen.height) : 0;
    uint32_t const stride = (width * (palette ? 1 : 3) + 3) & ~3u;
    uint32_t const infoSize = palette ? 40 + 256 * 4 : 40;
    uint32_t const imageSize = stride * height;
    uint32_t const fileSize = 14 + infoSize + imageSize;

    std::vector<uint8_t> out;
    out.reserve(fileSize);
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(fileSize);
    u32(0);
    u32(14 + infoSize);
    // BITMAPINFOHEADER as the buffer's DIB is described, with the image size
    // filled in: every row padded to 4 bytes, bottom-up.
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(palette ? 8 : 24);
    u32(0); // BI_RGB
    u32(imageSize);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    if (palette) {
        for (int i = 0; i < 256; ++i) {
            uint8_t const* e = screen.colorTable ? screen.colorTable + i * 4 : nullptr;
            out.push_back(e ? e[0] : 0);
            out.push_back(e ? e[1] : 0);
            out.push_back(e ? e[2] : 0);
            out.push_back(0);
        }
    }
    if (screen.pixels)
        out.insert(out.end(), screen.pixels, screen.pixels + imageSize);
    else
        out.resize(fileSize, 0);
    return out;
}

} // namespace picture

int cmdPicload()
{
    beginParams();
    char const* name = readStrParam();
    if (int e = paramError())
        return e;
    // The integer parameters may evaluate strings; keep the name safe.
    char* saved = workBuffer();
    copyText(saved, STRING_BUFFER_SIZE, name);
    int32_t mode = readIntParam(0);
    int32_t p3 = readIntParam(0);
    int32_t p4 = readIntParam(0);
    if (int e = paramError())
        return e;

    ScreenRecord* screen = currentScreen();
    int result;
    if (mode == 0) {
        result = screen ? picture::loadPicture(screen, saved, p3, p4, screen->screenId, screen->screenType)
                        : picture::LOAD_FAILED;
        // The remade window gets painted before the script goes on, also
        // after a failure.
        setSliceResult(SLICE_CATCHUP);
    } else {
        result = picture::loadPicture(screen, saved, p3, p4, 0, 0);
    }
    if (result == picture::LOAD_OK)
        return 0;
    noteError(ERR_PICTURE, picture::failureText(saved));
    return ERR_PICTURE;
}

int cmdBmpwrite()
{
    beginParams();
    char const* name = readStrParam();
    if (int e = paramError())
        return e;
    ScreenRecord* screen = currentScreen();
    if (!screen || !bufferIntact(screen)) {
        noteError(ERR_FILE, "there is no screen to save");
        return ERR_FILE;
    }
    std::vector<uint8_t> bytes = picture::encodeScreenBmp(*screen);
    // Written whole beside the old file: a full disk leaves the old picture.
    fs::WholeFileWriter out(fs::nativePath(name));
    return out.write(bytes.data(), bytes.size()) && out.commit() ? 0 : fileWriteError(name);
}

} // namespace qrv
