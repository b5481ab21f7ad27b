// Media on Win32: MCI command strings (items played with "notify" report to
// the window named, as MM_MCINOTIFY) and wave sounds from memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "backends/win32/win32_backend.h"

#include <mmsystem.h>

namespace qrv::platform::win32 {

namespace {

class Win32Media final : public MediaService {
public:
    uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId notifyWindow) override
    {
        wchar_t answer[1024] = {};
        MCIERROR rc = mciSendStringW(
            wide(command).c_str(), answer, UINT(std::size(answer)), reinterpret_cast<HWND>(notifyWindow));
        if (reply && replySize) {
            std::string text = narrow(answer);
            size_t n = std::min(text.size(), replySize - 1);
            std::memcpy(reply, text.data(), n);
            reply[n] = 0;
        }
        return uint32_t(rc);
    }

    // The system reads an asynchronous wave from memory while it plays, so
    // it plays from a copy of our own, freed only once the next sound (or
    // silence) has replaced it.
    bool playSound(uint8_t const* data, size_t size, uint32_t flags) override
    {
        sndPlaySoundW(nullptr, 0);
        m_wave.clear();
        if (!data || size < 12)
            return !data;
        m_wave.assign(data, data + size);
        return sndPlaySoundW(reinterpret_cast<LPCWSTR>(m_wave.data()), UINT(flags | SND_MEMORY_)) != FALSE;
    }

private:
    std::vector<uint8_t> m_wave;
};

} // namespace

std::unique_ptr<MediaService> createMediaService()
{
    return std::make_unique<Win32Media>();
}

} // namespace qrv::platform::win32
