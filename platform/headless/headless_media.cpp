// Headless media: a small in-memory stand-in for the MCI command-string
// interface and the wave player. Nothing is heard; every request is written
// to the trace.
//
// The stand-in knows open devices by alias: "open NAME [alias A]" opens a
// file that exists (or the device cdaudio) and fails with 289 when the alias
// is taken, 275 when the file is missing; close, play, stop, pause, resume,
// seek, set, window, put and where work on open aliases (263 otherwise);
// "status cdaudio number of tracks" answers from a virtual disc of 12
// tracks; "where A source" answers "0 0 320 240". Other commands fail with
// 261 (unrecognised). Items played with notify never end by themselves: the
// event file's medianotify line ends them.
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/cp932.h"
#include "platform/fs.h"
#include "platform/headless/headless_actions.h"

namespace qrv::platform::headless {

namespace {

constexpr uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_INVALID_DEVICE_NAME = 263;
constexpr uint32_t MCIERR_FILE_NOT_FOUND = 275;
constexpr uint32_t MCIERR_DUPLICATE_ALIAS = 289;
constexpr int CD_TRACKS = 12;

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

class HeadlessMedia final : public MediaService {
public:
    uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId) override
    {
        std::string answer;
        uint32_t rc = run(command ? command : "", answer);
        if (reply && replySize) {
            size_t n = std::min(answer.size(), replySize - 1);
            std::memcpy(reply, answer.data(), n);
            reply[n] = 0;
        }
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

private:
    uint32_t run(std::string const& command, std::string& answer)
    {
        std::istringstream in(command);
        std::vector<std::string> w;
        for (std::string word; in >> word;)
            w.push_back(word);
        if (w.empty())
            return MCIERR_UNRECOGNIZED_COMMAND;
        std::string verb = lower(w[0]);
        if (w.size() < 2)
            return verb == "open" || verb == "close" || verb == "play" || verb == "status"
                ? MCIERR_INVALID_DEVICE_NAME
                : MCIERR_UNRECOGNIZED_COMMAND;
        std::string device = lower(w[1]);
        if (verb == "open") {
            std::string alias = device;
            for (size_t i = 2; i + 1 < w.size(); ++i) {
                if (lower(w[i]) == "alias")
                    alias = lower(w[i + 1]);
            }
            if (m_open.count(alias))
                return MCIERR_DUPLICATE_ALIAS;
            if (device != "cdaudio" && !fs::exists(w[1].c_str()))
                return MCIERR_FILE_NOT_FOUND;
            m_open.insert(alias);
            return 0;
        }
        if (verb == "status") {
            if (device != "cdaudio" && !m_open.count(device))
                return MCIERR_INVALID_DEVICE_NAME;
            std::string item;
            for (size_t i = 2; i < w.size(); ++i)
                item += (i > 2 ? " " : "") + lower(w[i]);
            if (item == "number of tracks")
                answer = std::to_string(CD_TRACKS);
            else if (item == "mode")
                answer = "stopped";
            else
                answer = "0";
            return 0;
        }
        static char const* const kOnOpen[]
            = { "close", "play", "stop", "pause", "resume", "seek", "set", "window", "put", "where" };
        for (char const* v : kOnOpen) {
            if (verb != v)
                continue;
            if (verb == "close" && device == "all") {
                m_open.clear();
                return 0;
            }
            if (!m_open.count(device))
                return MCIERR_INVALID_DEVICE_NAME;
            if (verb == "close")
                m_open.erase(device);
            if (verb == "where")
                answer = "0 0 320 240";
            return 0;
        }
        return MCIERR_UNRECOGNIZED_COMMAND;
    }

    std::set<std::string> m_open;
};

} // namespace

std::unique_ptr<MediaService> createMediaService()
{
    return std::make_unique<HeadlessMedia>();
}

} // namespace qrv::platform::headless
