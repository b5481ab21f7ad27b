// Media commands and the slot table: mediaload, mediaplay, mcisend,
// mediastop, the completion notification and shutdown.
//
// Choices of this runtime:
// - Slot numbers outside 0..255 end mediaload and mediaplay with error 3.
// - A slot holds its name whole, however long (the name is what MCI opens).
// - A wave file longer than 65535 bytes is kept cut to its first 65535 bytes
//   (plus 8 zero bytes), as loaded; what the player does with it is its own
//   affair.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "commands/media.h"
#include "interp/cells.h"
#include "interp/error_report.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "services/files/archive.h"
#include "services/files/file_errors.h"
#include "services/media/mci_commands.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

enum MediaKind : int32_t { MEDIA_EMPTY = 0, MEDIA_WAVE = 1, MEDIA_MCI = 2, MEDIA_CD = 3, MEDIA_VIDEO = 4 };

constexpr uint32_t WAVE_LIMIT = 65535;
constexpr size_t REPLY_SIZE = 32;

struct MediaSlot {
    int32_t kind = MEDIA_EMPTY;
    int32_t mode = 0;
    int32_t track = 0;
    int32_t trackCount = 0;
    std::vector<uint8_t> wave; // empty: no wave data
    std::string name;
};

struct MediaState {
    std::unique_ptr<MediaSlot[]> slots;
    int32_t current = -1; // slot whose item is open as "myid", or -1
    // Video placement set by the last mediaplay.
    platform::WindowId videoWindow = 0;
    int32_t videoX = 0, videoY = 0, videoWidth = 0, videoHeight = 0;
    std::string sizeText;
    char reply[REPLY_SIZE] = {};
    // Video frames are shown over the window, never drawn into the
    // script's buffer: they go through a picture of the buffer's size of
    // their own. shown: the window rectangle the last frame covers.
    std::vector<uint8_t> frameBuffer;
    platform::WindowId shownWindow = 0;
    int32_t shownX = 0, shownY = 0, shownWidth = 0, shownHeight = 0;
} g_media;

platform::WindowId mainWindow()
{
    return platform::windowOf(screenRecord(0));
}

void send(std::string const& command)
{
    mciCommand(command.c_str());
}

// Shows the script's buffer again where the last video frame was.
void hideVideo()
{
    if (!g_media.shownWindow)
        return;
    if (ScreenRecord* r = recordForWindow(platform::windowHandle(g_media.shownWindow)))
        refreshRect(r, g_media.shownX, g_media.shownY, g_media.shownWidth, g_media.shownHeight);
    g_media.shownWindow = 0;
}

// A video stopped or closed: a frame it sent before is no longer shown, and
// the script's buffer shows again where the last one was.
void endVideo()
{
    platform::VideoFrame late;
    platform::media().takeFrame(late);
    hideVideo();
}

void stopAll()
{
    platform::media().playSound(nullptr, 0, 0);
    if (g_media.current >= 0) {
        send("stop myid");
        send("close myid");
    }
    g_media.current = -1;
    endVideo();
    g_media.frameBuffer.clear();
    g_media.frameBuffer.shrink_to_fit();
}

void play(int32_t n)
{
    MediaSlot& s = g_media.slots[n];
    if ((s.kind == MEDIA_MCI || s.kind == MEDIA_CD || s.kind == MEDIA_VIDEO) && g_media.current >= 0)
        stopAll();
    switch (s.kind) {
    case MEDIA_WAVE: {
        uint32_t flags = platform::SND_NODEFAULT_ | platform::SND_MEMORY_;
        if (s.mode == 0)
            flags |= platform::SND_ASYNC_;
        else if (s.mode == 1)
            flags |= platform::SND_ASYNC_ | platform::SND_LOOP_;
        platform::media().playSound(s.wave.data(), s.wave.size(), flags);
        return;
    }
    case MEDIA_MCI:
    case MEDIA_VIDEO:
    case MEDIA_CD:
        break;
    default:
        return;
    }
    std::string playCommand = "play myid from 0";
    if (s.kind == MEDIA_CD) {
        send("open cdaudio alias myid");
        send("set myid time format tmsf");
        if (s.track == s.trackCount || s.mode == 3)
            playCommand = "play myid from " + std::to_string(s.track);
        else
            playCommand = "play myid from " + std::to_string(s.track) + " to " + std::to_string(s.track + 1);
    } else {
        send("open " + s.name + " alias myid");
        if (s.kind == MEDIA_VIDEO) {
            if (mciCommand("where myid source") == 0) {
                // The reply holds left, top, width and height, left and top 0.
                size_t length = std::strlen(g_media.reply);
                g_media.sizeText = length > 4 ? std::string(g_media.reply + 4) : std::string();
            }
            if (s.mode & 0x10) {
                g_media.sizeText = std::to_string(g_media.videoWidth) + " " + std::to_string(g_media.videoHeight);
                g_media.videoX = g_media.videoY = 0;
            }
            send("window myid handle " + std::to_string(g_media.videoWindow));
            send("put myid destination at " + std::to_string(g_media.videoX) + " " + std::to_string(g_media.videoY)
                + " " + g_media.sizeText);
        }
    }
    if ((s.mode & 15) == 1)
        playCommand += " notify";
    else if ((s.mode & 15) == 2)
        playCommand += " wait";
    send(playCommand);
    g_media.current = n;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

void mediaInit()
{
    if (g_media.slots)
        return;
    g_media.slots = std::make_unique<MediaSlot[]>(MEDIA_SLOTS);
    g_media.current = -1;
    g_media.videoWindow = mainWindow();
}

void mediaShutdown()
{
    g_media.shownWindow = 0; // the windows are gone: nothing to show again
    stopAll();
    platform::media().shutdown();
    g_media.slots.reset();
}

void mediaNotify(int32_t flags)
{
    if (flags != mci::NOTIFY_SUCCESSFUL)
        return;
    int32_t s = g_media.current;
    g_media.current = -1;
    if (s >= 0 && g_media.slots)
        play(s);
}

void mediaFrame()
{
    platform::VideoFrame f;
    if (!platform::media().takeFrame(f))
        return;
    ScreenRecord* r = recordForWindow(platform::windowHandle(f.window));
    if (!r || !bufferIntact(r) || f.width <= 0 || f.height <= 0
        || f.bgr.size() < size_t(f.width) * size_t(f.height) * 3)
        return;
    // Clip to the buffer: the window shows no more.
    int32_t const x0 = std::max(f.x, 0), y0 = std::max(f.y, 0);
    int32_t const x1 = std::min(f.x + f.width, r->width), y1 = std::min(f.y + f.height, r->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // The frame goes into a full-colour picture of the buffer's size (the
    // window service takes pictures of the window's buffer size), top row
    // first as the frame; only the rectangle is written and shown.
    size_t const stride = size_t(r->width) * 3;
    g_media.frameBuffer.resize(stride * size_t(r->height));
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t const* src = f.bgr.data() + (size_t(y - f.y) * size_t(f.width) + size_t(x0 - f.x)) * 3;
        std::memcpy(g_media.frameBuffer.data() + size_t(y) * stride + size_t(x0) * 3, src, size_t(x1 - x0) * 3);
    }
    platform::Picture picture;
    picture.width = r->width;
    picture.height = r->height;
    picture.stride = int32_t(stride);
    picture.bitsPerPixel = 24;
    picture.bottomUp = false;
    picture.pixels = g_media.frameBuffer.data();
    // A frame elsewhere than the last one: the buffer shows there again.
    if (g_media.shownWindow != f.window || g_media.shownX != x0 || g_media.shownY != y0 || g_media.shownWidth != x1 - x0
        || g_media.shownHeight != y1 - y0)
        hideVideo();
    platform::windows().present(f.window, picture, x0, y0, x1 - x0, y1 - y0);
    g_media.shownWindow = f.window;
    g_media.shownX = x0;
    g_media.shownY = y0;
    g_media.shownWidth = x1 - x0;
    g_media.shownHeight = y1 - y0;
}

int32_t mciCommand(char const* command)
{
    g_media.reply[0] = 0;
    uint32_t rc = platform::media().sendCommand(command, g_media.reply, sizeof g_media.reply, mainWindow());
    g_media.reply[sizeof g_media.reply - 1] = 0;
    if (rc != 0)
        return -1;
    return static_cast<int32_t>(std::atoi(g_media.reply));
}

char const* mediaReply()
{
    return g_media.reply;
}

int32_t mediaSlotKind(int slot)
{
    if (!g_media.slots || slot < 0 || slot >= MEDIA_SLOTS)
        return MEDIA_EMPTY;
    return g_media.slots[slot].kind;
}

int cmdMediaload()
{
    beginParams();
    char const* given = readStrParam();
    std::string name = given ? given : "";
    int32_t n = readIntParam(0);
    int32_t mode = readIntParam(0);
    if (int e = paramError())
        return e;
    if (n < 0 || n >= MEDIA_SLOTS)
        return ERR_RANGE;
    mediaInit();
    MediaSlot& s = g_media.slots[n];
    s.wave.clear();
    s.wave.shrink_to_fit();
    s.name = name;
    s.mode = mode;
    if (name.size() >= 3 && lowerAscii(name[0]) == 'c' && lowerAscii(name[1]) == 'd' && name[2] == ':') {
        s.kind = MEDIA_CD;
        s.track = std::max(std::atoi(name.c_str() + 3), 1);
        s.trackCount = mciCommand("status cdaudio number of tracks");
        return 0;
    }
    size_t dot = name.find('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        c = lowerAscii(c);
    if (ext == "avi") {
        s.kind = MEDIA_VIDEO;
    } else if (ext == "wav") {
        // A name on disk that is no regular file (a pipe, a device) is
        // refused before it is opened: reading it might never end.
        bool const packed = findMember(name.c_str()) == 0;
        closeRead();
        if (!packed && fs::exists(name.c_str()) && !mci::regularFile(name.c_str())) {
            noteError(ERR_FILE, "\"" + cp932ToUtf8(name) + "\" is no regular file");
            return ERR_FILE;
        }
        std::vector<uint8_t> data(WAVE_LIMIT + 1);
        int32_t got = readFile(name.c_str(), data.data(), WAVE_LIMIT, 0);
        if (got < 0)
            return fileReadError(name.c_str());
        data.resize(size_t(got) + 8);
        std::memset(data.data() + got, 0, 8);
        s.wave = std::move(data);
        s.kind = MEDIA_WAVE;
    } else {
        s.kind = MEDIA_MCI;
    }
    return 0;
}

int cmdMediaplay()
{
    beginParams();
    int32_t n = readIntParam(0);
    if (int e = paramError())
        return e;
    if (n < 0 || n >= MEDIA_SLOTS)
        return ERR_RANGE;
    mediaInit();
    if (ScreenRecord* r = currentScreen()) {
        g_media.videoWindow = platform::windowOf(r);
        g_media.videoX = r->posX;
        g_media.videoY = r->posY;
        g_media.videoWidth = r->width;
        g_media.videoHeight = r->height;
    }
    play(n);
    return 0;
}

int cmdMcisend()
{
    beginParams();
    char const* given = readStrParam();
    std::string command = given ? given : "";
    if (int e = paramError())
        return e;
    g_cells.stat = mciCommand(command.c_str());
    copyText(g_cells.resultText, sizeof g_cells.resultText, g_media.reply);
    // A video the script stops or closes itself leaves no frame behind.
    size_t const start = std::min(command.find_first_not_of(' '), command.size());
    std::string verb = command.substr(start, command.find(' ', start) - start);
    for (char& c : verb)
        c = lowerAscii(c);
    if (verb == "close" || verb == "stop")
        endVideo();
    return 0;
}

int cmdMediastop()
{
    beginParams();
    if (int e = paramError())
        return e;
    stopAll();
    return 0;
}

} // namespace qrv
