// Headless media: the trace stand-in for the MCI command-string interface
// and the wave player, or GStreamer when QRV_MEDIA=gstreamer asks for it.
//
// The stand-in hears nothing; every request is written to the trace. Its
// items answer through the shared command table: files that exist open, the
// device cdaudio is a virtual disc of 12 tracks of a minute, every item
// shows a 320 x 240 picture, and nothing ever plays to its end by itself:
// the event file's medianotify line stands for that end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/headless/headless_actions.h"
#include "base/cp932.h"
#include "services/media/mci_commands.h"

namespace qrv::platform::headless {

namespace {

constexpr int CD_TRACKS = 12;
constexpr int64_t CD_TRACK_MS = 60000;

class StandInItem final : public mci::Item {
public:
    explicit StandInItem(bool cd)
        : m_cd(cd)
    {
        setPictureSize(320, 240);
    }
    void play(int64_t from, int64_t, std::shared_ptr<mci::NotifyTicket>) override
    {
        m_position = from;
        m_mode = mci::Mode::Playing;
    }
    bool waitEnd(uint32_t) override { return true; }
    void stop() override { m_mode = mci::Mode::Stopped; }
    void pause() override
    {
        if (m_mode == mci::Mode::Playing)
            m_mode = mci::Mode::Paused;
    }
    void resume() override
    {
        if (m_mode == mci::Mode::Paused)
            m_mode = mci::Mode::Playing;
    }
    void seek(int64_t position) override
    {
        m_position = position;
        m_mode = mci::Mode::Stopped;
    }
    mci::Mode mode() override { return m_mode; }
    int64_t length() override { return m_cd ? CD_TRACKS * CD_TRACK_MS : 0; }
    int64_t position() override { return m_position; }
    int32_t tracks() override { return m_cd ? CD_TRACKS : 1; }
    int64_t trackStart(int32_t track) override { return m_cd ? (track - 1) * CD_TRACK_MS : 0; }

private:
    bool m_cd;
    mci::Mode m_mode = mci::Mode::Stopped;
    int64_t m_position = 0;
};

class StandInPlayer final : public mci::Player {
public:
    std::unique_ptr<mci::Item> openFile(std::string const&, std::string const&, uint32_t&) override
    {
        return std::make_unique<StandInItem>(false);
    }
    std::unique_ptr<mci::Item> openCd(uint32_t&) override { return std::make_unique<StandInItem>(true); }
};

class HeadlessMedia final : public MediaService {
public:
    uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId notifyWindow) override
    {
        std::string answer;
        uint32_t rc = m_table.run(command, reply, replySize, notifyWindow, answer);
        if (answer.empty())
            trace("mci \"%s\" -> %u", cp932ToUtf8(command ? command : "").c_str(), rc);
        else
            trace("mci \"%s\" -> %u \"%s\"", cp932ToUtf8(command ? command : "").c_str(), rc, answer.c_str());
        return rc;
    }

    bool playSound(uint8_t const* data, size_t size, uint32_t flags) override
    {
        if (!data)
            trace("sound stop");
        else
            trace("sound play %zu bytes flags %u", size, flags);
        return true;
    }

    void shutdown() override { m_table.closeAll(); }

private:
    StandInPlayer m_player;
    mci::CommandTable m_table { m_player };
};

} // namespace

std::unique_ptr<MediaService> createMediaService()
{
    if (char const* wanted = std::getenv("QRV_MEDIA"); wanted && std::strcmp(wanted, "gstreamer") == 0) {
#ifdef QRV_MEDIA_GSTREAMER_MODULE
        if (auto gst = createFromModule<MediaService>("qrv-gstreamer", "qrv_gstreamer_media"))
            return gst;
#endif
        std::fprintf(stderr, "qrvrun: QRV_MEDIA=gstreamer: GStreamer cannot play here; media run as a trace\n");
    }
    return std::make_unique<HeadlessMedia>();
}

} // namespace qrv::platform::headless
