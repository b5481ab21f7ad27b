// Media on the web: MP3, Ogg and WAV items and wave sounds through Web
// Audio (web_library.js), behind the shared MCI command table, so commands,
// replies, errors and the notify rule are those of every other service.
// Files with a picture that the browser can decode (WebM, MP4: under the
// .avi name mediaload takes for video, too) play as videos in <video>
// elements over the window, where the runtime places them.
// MIDI items (known by their content, as on other systems) are rendered
// whole by the core's synthesizer into a wave, which then plays as any
// other; the sound font is fetched at the first MIDI item.
// Browsers start audio only after the user's first gesture: what plays
// before it waits (its position stays at the start) and goes on once the
// page is clicked or a key is pressed.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "backends/web/web_backend.h"
#include "backends/web/web_fetch.h"
#include "services/media/mci_commands.h"
#include "services/media/midi/smf.h"
#include "services/media/midi/synth.h"

extern "C" {
// Decodes the file (or memory) into a sound; its id (> 0) and length in
// milliseconds, or 0 when the browser cannot decode it. Suspends meanwhile.
int qrv_web_audio_open(char const* path, uint8_t const* data, int size, double* lengthMs);
// A file with a picture the browser can decode, as a video item over the
// window (the same ids and calls as sounds); 0 for anything else.
int qrv_web_video_open(char const* path, int32_t* size, double* lengthMs);
void qrv_web_video_place(int id, int window, int x, int y, int width, int height);
void qrv_web_audio_play(int id, double fromMs, double toMs, int loop);
void qrv_web_audio_stop(int id);
void qrv_web_audio_pause(int id);
void qrv_web_audio_resume(int id);
void qrv_web_audio_seek(int id, double ms);
int qrv_web_audio_mode(int id);
double qrv_web_audio_position(int id);
void qrv_web_audio_close(int id);
void qrv_web_wait(int ms);
}

namespace qrv::platform::web {

namespace {

class WebItem;
std::map<int, WebItem*> g_items;

class WebItem final : public mci::Item {
public:
    WebItem(int id, int64_t length, int32_t width = 0, int32_t height = 0)
        : m_id(id)
        , m_length(length)
    {
        setPictureSize(width, height);
        g_items[id] = this;
    }
    ~WebItem() override
    {
        g_items.erase(m_id);
        qrv_web_audio_close(m_id);
    }

    void play(int64_t from, int64_t to, std::shared_ptr<mci::NotifyTicket> ticket) override
    {
        m_ticket = std::move(ticket);
        qrv_web_audio_play(m_id, double(from), double(to), 0);
    }

    bool waitEnd(uint32_t ms) override
    {
        double const until = emscripten_get_now() + ms;
        while (mode() == mci::Mode::Playing) {
            double const left = until - emscripten_get_now();
            if (left <= 0)
                return false;
            qrv_web_wait(static_cast<int>(std::min(left, 50.0)) + 1);
        }
        return true;
    }

    void stop() override { qrv_web_audio_stop(m_id); }
    void pause() override { qrv_web_audio_pause(m_id); }
    void resume() override { qrv_web_audio_resume(m_id); }
    void seek(int64_t position) override { qrv_web_audio_seek(m_id, double(position)); }
    mci::Mode mode() override { return static_cast<mci::Mode>(qrv_web_audio_mode(m_id)); }
    int64_t length() override { return m_length; }
    int64_t position() override { return static_cast<int64_t>(qrv_web_audio_position(m_id)); }

    void place(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        if (hasPicture())
            qrv_web_video_place(m_id, static_cast<int>(window), x, y, width, height);
    }

    // The page says the play reached its end.
    void ended()
    {
        if (auto ticket = std::move(m_ticket))
            ticket->fire(mci::NOTIFY_SUCCESSFUL);
    }

private:
    int m_id;
    int64_t m_length;
    std::shared_ptr<mci::NotifyTicket> m_ticket;
};

// The file's bytes, or only its first `limit`.
std::vector<uint8_t> readFile(char const* path, size_t limit = SIZE_MAX)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff const size = in ? std::streamoff(in.tellg()) : 0;
    std::vector<uint8_t> bytes(size > 0 ? std::min(size_t(size), limit) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

// The General MIDI font beside the page (sounds/, from Debian's
// timgm6mb-soundfont: 6 MB), fetched and read at the first MIDI item only;
// null when it cannot be had (a later item tries again).
midi::SoundFont const* soundFont()
{
    static std::unique_ptr<midi::SoundFont> font;
    if (font)
        return font.get();
    constexpr char FOLDER[] = "sounds", NAME[] = "TimGM6mb.sf2";
    if (!qrv_web_fetch_beside(FOLDER, NAME))
        return nullptr;
    std::string const path = std::string("/") + FOLDER + "/" + NAME;
    std::vector<uint8_t> const bytes = readFile(path.c_str());
    std::remove(path.c_str()); // parsed, the file is only a copy
    auto loaded = std::make_unique<midi::SoundFont>();
    std::string error;
    if (!midi::readSoundFont(bytes, *loaded, error)) {
        std::fprintf(stderr, "qrvrun: %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    font = std::move(loaded);
    return font.get();
}

// WAV, MP3 and FLAC files by their first bytes: they go to Web Audio
// straight away, not first through a <video> element that finds no picture.
bool looksLikeSound(std::vector<uint8_t> const& head)
{
    auto at = [&](size_t i, char const* tag, size_t n) {
        return head.size() >= i + n && std::memcmp(head.data() + i, tag, n) == 0;
    };
    bool const mpegFrame = head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    return (at(0, "RIFF", 4) && at(8, "WAVE", 4)) || at(0, "ID3", 3) || at(0, "fLaC", 4) || mpegFrame;
}

class WebPlayer final : public mci::Player {
public:
    std::unique_ptr<mci::Item> openFile(std::string const& nativePath, std::string const&, uint32_t& error) override
    {
        double length = 0;
        int id = 0;
        std::vector<uint8_t> const head = readFile(nativePath.c_str(), 12);
        if (midi::looksLikeSmf(head)) {
            // Rendered whole: the wave holds every note with its tail, so the
            // browser plays it, seeks in it and ends it as any wave.
            midi::Sequence sequence;
            std::string why;
            midi::SoundFont const* font = nullptr;
            if (!midi::readSmf(readFile(nativePath.c_str()), sequence, why))
                std::fprintf(stderr, "qrvrun: %s: %s\n", nativePath.c_str(), why.c_str());
            else
                font = soundFont();
            if (font) {
                // The page draws and takes input while a long file renders.
                std::vector<uint8_t> const wave = midi::renderWave(sequence, *font, [] { qrv_web_wait(0); });
                id = qrv_web_audio_open(nullptr, wave.data(), static_cast<int>(wave.size()), &length);
            }
        } else {
            int32_t size[2] = {};
            id = looksLikeSound(head) ? 0 : qrv_web_video_open(nativePath.c_str(), size, &length);
            if (id)
                return std::make_unique<WebItem>(id, static_cast<int64_t>(length), size[0], size[1]);
            id = qrv_web_audio_open(nativePath.c_str(), nullptr, 0, &length);
        }
        if (!id) {
            error = mci::ERR_INVALID_FILE;
            return nullptr;
        }
        return std::make_unique<WebItem>(id, static_cast<int64_t>(length));
    }

    std::unique_ptr<mci::Item> openCd(uint32_t& error) override
    {
        error = mci::ERR_INVALID_DEVICE_NAME;
        return nullptr;
    }
};

class WebMedia final : public MediaService {
public:
    uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId notifyWindow) override
    {
        std::string answer;
        return m_table.run(command, reply, replySize, notifyWindow, answer);
    }

    // One wave at a time, as the system's wave player: a new one stops the
    // last; SND_SYNC plays to the end before returning.
    bool playSound(uint8_t const* data, size_t size, uint32_t flags) override
    {
        stopSound();
        if (!data)
            return true;
        double length = 0;
        m_sound = qrv_web_audio_open(nullptr, data, static_cast<int>(size), &length);
        if (!m_sound)
            return false;
        qrv_web_audio_play(m_sound, 0, -1, (flags & SND_LOOP_) ? 1 : 0);
        if (!(flags & SND_ASYNC_) && !(flags & SND_LOOP_)) {
            while (qrv_web_audio_mode(m_sound) == static_cast<int>(mci::Mode::Playing))
                qrv_web_wait(20);
        }
        return true;
    }

    bool playing() override
    {
        return m_table.playing() || (m_sound && qrv_web_audio_mode(m_sound) == static_cast<int>(mci::Mode::Playing));
    }

    void shutdown() override
    {
        m_table.closeAll();
        stopSound();
    }

private:
    void stopSound()
    {
        if (m_sound)
            qrv_web_audio_close(m_sound);
        m_sound = 0;
    }

    WebPlayer m_player;
    mci::CommandTable m_table { m_player };
    int m_sound = 0;
};

} // namespace

std::unique_ptr<MediaService> createMediaService()
{
    return std::make_unique<WebMedia>();
}

} // namespace qrv::platform::web

extern "C" EMSCRIPTEN_KEEPALIVE void qrv_web_audio_ended(int id)
{
    auto it = qrv::platform::web::g_items.find(id);
    if (it != qrv::platform::web::g_items.end())
        it->second->ended();
}
