// The MCI command-string interface: one table of commands, replies and
// error numbers for every media service. A service supplies only the device
// actions (a Player that opens items); parsing, aliases, time formats,
// replies, error numbers and the notify rule live here, so the headless
// stand-in and a real player answer alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qrv::mci {

// MCI error numbers (the values of the Windows API).
inline constexpr uint32_t ERR_UNRECOGNIZED_KEYWORD = 259;
inline constexpr uint32_t ERR_UNRECOGNIZED_COMMAND = 261;
inline constexpr uint32_t ERR_INVALID_DEVICE_NAME = 263;
inline constexpr uint32_t ERR_BAD_INTEGER = 270;
inline constexpr uint32_t ERR_MISSING_PARAMETER = 273;
inline constexpr uint32_t ERR_UNSUPPORTED_FUNCTION = 274;
inline constexpr uint32_t ERR_FILE_NOT_FOUND = 275;
inline constexpr uint32_t ERR_OUTOFRANGE = 282;
inline constexpr uint32_t ERR_DUPLICATE_ALIAS = 289;
inline constexpr uint32_t ERR_BAD_TIME_FORMAT = 293;
inline constexpr uint32_t ERR_NO_CLOSING_QUOTE = 294;
inline constexpr uint32_t ERR_INVALID_FILE = 296;

// The largest video rectangle `put` takes, in pixels (any shape, such as
// 4096 x 4096 or 8192 x 2048): frames are converted at the destination
// size, so this bounds their memory (48 MB a frame).
inline constexpr int64_t MAX_VIDEO_PIXELS = int64_t(4096) * 4096;
// Until placed, a picture larger than this a side is scaled down to fit.
inline constexpr int32_t MAX_VIDEO_SIDE = 4096;

// True when the script name is a regular file (not a directory, a pipe or
// a device, which no player reads to an end).
bool regularFile(char const* scriptName);

// Blocks the program until something that plays has ended (ended(ms):
// true once it has, waiting at most ms), but not the user: a window closed
// or the end of the run (a Close or Quit event) ends the wait early, and
// false is returned. The events that come meanwhile are put back in their
// order, for the program to see after the wait.
bool waitUnlessClosed(std::function<bool(uint32_t)> const& ended);

// Flags of a MediaNotify event (its a field), as MM_MCINOTIFY carries them.
inline constexpr int32_t NOTIFY_SUCCESSFUL = 1;
inline constexpr int32_t NOTIFY_SUPERSEDED = 2;
inline constexpr int32_t NOTIFY_ABORTED = 4;
inline constexpr int32_t NOTIFY_FAILURE = 8;

enum class Mode : uint8_t { NotReady, Stopped, Playing, Paused };

// The promise of one notification for a play with " notify": whoever fires
// first (the item at its end, or the table when the play is interrupted)
// posts the MediaNotify; later fires do nothing. Safe from any thread.
class NotifyTicket {
public:
    explicit NotifyTicket(platform::WindowId window)
        : m_window(window)
    {
    }
    void fire(int32_t flags);

private:
    platform::WindowId m_window;
    std::atomic<bool> m_fired { false };
};

// One open item. Times are milliseconds from the start of the item.
class Item {
public:
    virtual ~Item() = default;
    // Plays from `from` to `to` (-1: the end). When it reaches that point by
    // itself the item fires the ticket (if any) with NOTIFY_SUCCESSFUL.
    virtual void play(int64_t from, int64_t to, std::shared_ptr<NotifyTicket> ticket) = 0;
    // Blocks until a play started before has ended (for " wait"), at most
    // ms milliseconds; true when it has ended.
    virtual bool waitEnd(uint32_t ms) = 0;
    virtual void stop() = 0; // keeps the position
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(int64_t position) = 0; // stops there
    virtual Mode mode() = 0;
    virtual int64_t length() = 0; // 0 when unknown
    virtual int64_t position() = 0;
    // Tracks of a disc; 1 for files. Track t (from 1) starts at trackStart(t).
    virtual int32_t tracks() { return 1; }
    virtual int64_t trackStart(int32_t track) { return 0; }
    // Video: the picture's size (false for items without a picture) and
    // where to draw it (width and height 0: at the picture's size).
    bool sourceSize(int32_t& width, int32_t& height) const
    {
        if (m_pictureWidth <= 0)
            return false;
        width = m_pictureWidth;
        height = m_pictureHeight;
        return true;
    }
    bool hasPicture() const { return m_pictureWidth > 0; }
    virtual void place(platform::WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) { }

protected:
    // Items with a picture say its size once they know it.
    void setPictureSize(int32_t width, int32_t height)
    {
        m_pictureWidth = width;
        m_pictureHeight = height;
    }

private:
    int32_t m_pictureWidth = 0, m_pictureHeight = 0;
};

// What a media service supplies: the device actions.
class Player {
public:
    virtual ~Player() = default;
    // Opens a file that exists (nativePath: the file system's name for it;
    // type: the "type" given to open, lower case, or empty). Null and an
    // error number when the player cannot play it.
    virtual std::unique_ptr<Item> openFile(std::string const& nativePath, std::string const& type, uint32_t& error) = 0;
    // Opens the CD audio device; null and an error number when there is no
    // disc to play.
    virtual std::unique_ptr<Item> openCd(uint32_t& error) = 0;
};

// The open items by alias and the command texts that work on them.
class CommandTable {
public:
    explicit CommandTable(Player& player)
        : m_player(player)
    {
    }
    // Runs one command text (CP932). Returns 0 or an MCI error number; the
    // reply text goes to reply.
    uint32_t run(char const* command, std::string& reply, platform::WindowId notifyWindow);
    // The same with the reply cut into a caller's buffer (replySize - 1 bytes,
    // always terminated), as MediaService::sendCommand answers.
    uint32_t run(
        char const* command, char* reply, size_t replySize, platform::WindowId notifyWindow, std::string& answer);
    // Stops and closes every item (notifications of interrupted plays fire).
    void closeAll();
    // True while an open item plays.
    bool playing();

private:
    struct Open {
        std::unique_ptr<Item> item;
        std::shared_ptr<NotifyTicket> ticket; // of the last play with notify
        bool tmsf = false; // time format: tracks (tmsf) or milliseconds
        bool cd = false;
        // Video placement: the window and the rectangle in it (0 x 0: the
        // picture's own size).
        platform::WindowId window = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    uint32_t open(std::vector<std::string> const& w, std::string const& alias);
    uint32_t play(Open& o, std::vector<std::string> const& w, bool notify, bool wait, platform::WindowId notifyWindow);
    uint32_t status(Open& o, std::vector<std::string> const& w, std::string& reply);
    uint32_t readTime(Open& o, std::string const& text, int64_t& ms);
    std::string formatTime(Open& o, int64_t ms);
    static void interrupt(Open& o, int32_t flags);

    Player& m_player;
    std::map<std::string, Open> m_open;
};

} // namespace qrv::mci
