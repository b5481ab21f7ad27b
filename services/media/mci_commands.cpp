// The MCI command table shared by every media service.
//
// Grammar (words are separated by blanks; a double-quoted word may hold
// blanks; keywords are matched without regard to case; " notify" and
// " wait" may end any command):
//   open NAME|TYPE!NAME|cdaudio [type T] [alias A] [shareable]
//   close A|all              stop A        pause A       resume A
//   play A [from T] [to T]   seek A to T|start|end
//   set A time format milliseconds|ms|tmsf
//   status A mode|length|position|number of tracks|ready|time format|
//            media present|current track
//   where A source|destination    window A handle W|state S
//   put A destination|window [at X Y W H]
// Times are milliseconds, or tracks ("T" or "T:M:S:F", 75 frames a second)
// in the tmsf format, which only CD audio has.
#include "services/media/mci_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fs.h"

namespace qrv::mci {

namespace {

// readTime multiplies by 1000 and divides by this, formatTime does the reverse. Both drop the
// remainder.
constexpr int64_t CD_FRAMES_PER_SECOND = 75;
// How often a " wait" looks for a window closed or the run ending.
constexpr uint32_t WAIT_SLICE_MS = 50;

// Works on bytes, so the second byte of a double-byte CP932 character changes too when it falls in
// A-Z. Aliases still match because both the stored key and the word looked up pass through here.
std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// False when a quote is not closed.
bool splitWords(char const* text, std::vector<std::string>& words)
{
    // Null text counts as an empty command, which run answers with ERR_UNRECOGNIZED_COMMAND.
    std::string const s = text ? text : "";
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        // A quote opens a quoted word only at the start of a word; inside a bare word it is an
        // ordinary character. The closing quote ends the word at once, so "a b"c gives the two
        // words a b and c, and "" gives an empty word.
        if (s[i] == '"') {
            size_t end = s.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            word = s.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t')
                word += s[i++];
        }
        words.push_back(word);
    }
    return true;
}

// A decimal number without sign; false for anything else. Window handles
// are pointers on some systems, so up to 18 digits.
bool readNumber(std::string const& text, int64_t& out)
{
    // Eighteen nines still fit in an int64_t, so the length limit alone keeps the sum below from
    // overflowing. out is written only on success.
    if (text.empty() || text.size() > 18)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

char const* modeName(Mode m)
{
    switch (m) {
    case Mode::NotReady:
        return "not ready";
    case Mode::Playing:
        return "playing";
    case Mode::Paused:
        return "paused";
    case Mode::Stopped:
        break;
    }
    return "stopped";
}

// The words after position `from`, lower case, joined by single blanks.
std::string tail(std::vector<std::string> const& w, size_t from)
{
    // Lets callers compare a whole phrase at once, whatever blanks were typed: "set a time
    // format MS" gives "time format ms" from position 2. A position past the end gives an empty
    // string.
    std::string s;
    for (size_t i = from; i < w.size(); ++i)
        s += (i > from ? " " : "") + lower(w[i]);
    return s;
}

} // namespace

bool regularFile(char const* scriptName)
{
    std::string const native = fs::nativePath(scriptName);
    // With the error code overload a failed query gives false instead of throwing. Going through
    // u8string makes the path read the bytes as UTF-8 on every platform.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(std::u8string(native.begin(), native.end())), error);
}

void NotifyTicket::fire(int32_t flags)
{
    // The exchange tests and sets in one step, so when the item's end and an interruption race on
    // two threads just one of them posts.
    if (m_fired.exchange(true))
        return;
    platform::Event e;
    e.type = platform::EventType::MediaNotify;
    e.window = m_window;
    e.a = flags;
    e.b = 1; // the one device id this runtime uses
    platform::events().postFromThread(e);
}

void CommandTable::interrupt(Open& o, int32_t flags)
{
    // The item may keep its own reference to the ticket after the reset. Having fired here first,
    // that copy can no longer post anything.
    if (o.ticket)
        o.ticket->fire(flags);
    o.ticket.reset();
}

uint32_t CommandTable::run(
    char const* command, char* reply, size_t replySize, platform::WindowId notifyWindow, std::string& answer)
{
    uint32_t rc = run(command, answer, notifyWindow);
    // Skipping a size of 0 matters because replySize - 1 would wrap around. With a size of 5,
    // "playing" is cut to "play", while answer keeps the full text.
    if (reply && replySize) {
        size_t n = std::min(answer.size(), replySize - 1);
        std::memcpy(reply, answer.data(), n);
        reply[n] = 0;
    }
    return rc;
}

uint32_t CommandTable::run(char const* command, std::string& reply, platform::WindowId notifyWindow)
{
    // Cleared before parsing, so a command that fails does not leave an earlier reply behind.
    reply.clear();
    std::vector<std::string> w;
    if (!splitWords(command, w))
        return ERR_NO_CLOSING_QUOTE;
    // The two flags are peeled off the end in whichever order they come, so the verbs below see
    // only their own words and can test exact word counts.
    bool notify = false, wait = false;
    while (!w.empty()) {
        std::string last = lower(w.back());
        if (last == "notify")
            notify = true;
        else if (last == "wait")
            wait = true;
        else
            break;
        w.pop_back();
    }
    if (w.empty())
        return ERR_UNRECOGNIZED_COMMAND;
    std::string const verb = lower(w[0]);
    static char const* const kVerbs[]
        = { "open", "close", "play", "stop", "pause", "resume", "seek", "set", "status", "where", "window", "put" };
    // The verb is judged before the device, so an unknown verb standing alone gives 261 and a
    // known one without a device gives 263.
    bool known = false;
    for (char const* v : kVerbs)
        known = known || verb == v;
    if (!known)
        return ERR_UNRECOGNIZED_COMMAND;
    if (w.size() < 2)
        return ERR_INVALID_DEVICE_NAME;
    std::string const device = lower(w[1]);

    uint32_t rc = 0;
    if (verb == "open") {
        rc = open(w, device);
    } else if (verb == "close" && device == "all") {
        closeAll();
    } else if (verb == "status" && device == "cdaudio" && !m_open.count(device)) {
        // Asked of the device without opening it: open it for the question.
        uint32_t error = 0;
        // This item never enters m_open. It is destroyed at the end of this branch, and its time
        // format is milliseconds, the default.
        Open o;
        o.item = m_player.openCd(error);
        if (!o.item)
            return error;
        o.cd = true;
        rc = status(o, w, reply);
    } else {
        auto found = m_open.find(device);
        if (found == m_open.end())
            return ERR_INVALID_DEVICE_NAME;
        Open& o = found->second;
        std::string const rest = tail(w, 2);
        if (verb == "close") {
            // The ticket fires as aborted before the item is stopped, so nothing the item fires
            // while stopping can be taken for a successful end. The erase destroys the item and
            // leaves o dangling, so o must not be used after it.
            interrupt(o, NOTIFY_ABORTED);
            o.item->stop();
            m_open.erase(found);
        } else if (verb == "play") {
            // Returns directly because play hands its notification to a ticket. Falling through
            // would report success as soon as playback began.
            return play(o, w, notify, wait, notifyWindow);
        } else if (verb == "stop") {
            interrupt(o, NOTIFY_ABORTED);
            o.item->stop();
        } else if (verb == "pause") {
            // The ticket is left alone, so a play that is paused and resumed can still notify at
            // its end.
            o.item->pause();
        } else if (verb == "resume") {
            o.item->resume();
        } else if (verb == "seek") {
            // The target is worked out before the interruption, so a bad time returns an error and
            // leaves a running play undisturbed. "seek a to" lacks a parameter, while "seek a from
            // 5" has the wrong keyword.
            int64_t to = 0;
            if (rest == "to start") {
                to = 0;
            } else if (rest == "to end") {
                to = o.item->length();
            } else if (w.size() == 4 && lower(w[2]) == "to") {
                if (uint32_t e = readTime(o, w[3], to))
                    return e;
            } else {
                return w.size() < 4 ? ERR_MISSING_PARAMETER : ERR_UNRECOGNIZED_KEYWORD;
            }
            interrupt(o, NOTIFY_ABORTED);
            o.item->seek(to);
        } else if (verb == "set") {
            // A file asked for tmsf falls through to the prefix test and gets ERR_BAD_TIME_FORMAT;
            // words that do not begin with "time format " are an unknown keyword.
            if (rest == "time format milliseconds" || rest == "time format ms")
                o.tmsf = false;
            else if (rest == "time format tmsf" && o.cd)
                o.tmsf = true;
            else if (rest.rfind("time format ", 0) == 0)
                return ERR_BAD_TIME_FORMAT;
            else
                return ERR_UNRECOGNIZED_KEYWORD;
        } else if (verb == "status") {
            rc = status(o, w, reply);
        } else if (verb == "where") {
            int32_t width = 0, height = 0;
            if (rest != "source" && rest != "destination")
                return ERR_UNRECOGNIZED_KEYWORD;
            // Also fills in the picture's own size, which stands unless the last put replaces it
            // below.
            if (!o.item->sourceSize(width, height))
                return ERR_UNSUPPORTED_FUNCTION;
            int32_t x = 0, y = 0;
            // The destination is the rectangle of the last put (the
            // picture's own size at 0 0 before one).
            if (rest == "destination" && o.width > 0 && o.height > 0) {
                x = o.x;
                y = o.y;
                width = o.width;
                height = o.height;
            }
            reply = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " "
                + std::to_string(height);
        } else if (verb == "window") {
            // window and put may come in either order: each stores its half in the open item, then
            // calls place with both. "state" is accepted and changes nothing.
            int64_t handle = 0;
            if (w.size() == 4 && lower(w[2]) == "handle" && readNumber(w[3], handle)) {
                o.window = static_cast<platform::WindowId>(handle);
                o.item->place(o.window, o.x, o.y, o.width, o.height);
            } else if (!(w.size() == 4 && lower(w[2]) == "state"))
                return ERR_UNRECOGNIZED_KEYWORD;
        } else if (verb == "put") {
            std::string const what = w.size() > 2 ? lower(w[2]) : std::string();
            if (what != "destination" && what != "window")
                return ERR_UNRECOGNIZED_KEYWORD;
            // A put without a rectangle succeeds and leaves the placement as it was.
            if (w.size() > 3) {
                // The numbers are gathered here first, so a rejected put leaves the old rectangle
                // intact.
                int64_t v[4] = {};
                if (w.size() != 8 || lower(w[3]) != "at")
                    return ERR_MISSING_PARAMETER;
                for (int i = 0; i < 4; ++i) {
                    if (!readNumber(w[size_t(4 + i)], v[i]) || v[i] > 0x7FFF)
                        return ERR_BAD_INTEGER;
                }
                // Both factors are at most 32767, so the product cannot overflow. 8192 x 2048 is
                // exactly the limit and passes; 8192 x 2049 does not.
                if (v[2] * v[3] > MAX_VIDEO_PIXELS)
                    return ERR_OUTOFRANGE;
                o.x = int32_t(v[0]);
                o.y = int32_t(v[1]);
                o.width = int32_t(v[2]);
                o.height = int32_t(v[3]);
                o.item->place(o.window, o.x, o.y, o.width, o.height);
            }
        }
    }
    // A command other than play that asks for notification is done now.
    if (rc == 0 && notify)
        NotifyTicket(notifyWindow).fire(NOTIFY_SUCCESSFUL);
    return rc;
}

uint32_t CommandTable::open(std::vector<std::string> const& w, std::string const& device)
{
    // Keeps the case as typed, since this text names the file; only the alias made from it is
    // lowered.
    std::string name = w[1];
    std::string type, alias;
    // "type" or "alias" as the last word has no value to take and is refused as an unknown
    // keyword.
    for (size_t i = 2; i < w.size(); ++i) {
        std::string const k = lower(w[i]);
        if ((k == "type" || k == "alias") && i + 1 < w.size())
            (k == "type" ? type : alias) = lower(w[++i]);
        else if (k != "shareable")
            return ERR_UNRECOGNIZED_KEYWORD;
    }
    // The prefix overrides a type given by keyword. "x!Song.mid" gives type x and name Song.mid,
    // so the default alias becomes song.mid.
    if (size_t bang = name.find('!'); bang != std::string::npos) {
        type = lower(name.substr(0, bang));
        name = name.substr(bang + 1);
    }
    if (alias.empty())
        alias = lower(name);
    // Tested before the player is asked, so a duplicate opens nothing and the first item stays as
    // it is.
    if (m_open.count(alias))
        return ERR_DUPLICATE_ALIAS;
    Open o;
    uint32_t error = 0;
    // With the type given as cdaudio the name is not looked up as a file and serves only as the
    // default alias.
    if (device == "cdaudio" || type == "cdaudio") {
        o.item = m_player.openCd(error);
        o.cd = true;
    } else {
        if (name.empty() || !fs::exists(name.c_str()))
            return ERR_FILE_NOT_FOUND;
        // Checked before any player opens it: a pipe would block the open.
        if (!regularFile(name.c_str()))
            return ERR_INVALID_FILE;
        o.item = m_player.openFile(fs::nativePath(name.c_str()), type, error);
    }
    // The null item decides, not the number: a player that gives no reason is answered for with
    // ERR_INVALID_FILE.
    if (!o.item)
        return error ? error : ERR_INVALID_FILE;
    m_open.emplace(alias, std::move(o));
    return 0;
}

uint32_t CommandTable::play(
    Open& o, std::vector<std::string> const& w, bool notify, bool wait, platform::WindowId notifyWindow)
{
    // Minus one marks a time not given; readNumber takes no sign, so a script cannot write it.
    int64_t from = -1, to = -1;
    for (size_t i = 2; i < w.size(); i += 2) {
        std::string const k = lower(w[i]);
        if (k != "from" && k != "to")
            return ERR_UNRECOGNIZED_KEYWORD;
        if (i + 1 >= w.size())
            return ERR_MISSING_PARAMETER;
        if (uint32_t e = readTime(o, w[i + 1], k == "from" ? from : to))
            return e;
    }
    // A length of 0 means unknown, and then only the order of the two times is checked.
    int64_t const length = o.item->length();
    if (from < 0)
        from = o.item->position();
    // The start may be the current position: at 5000, "play a to 3000" is out of range.
    if ((length > 0 && (from > length || to > length)) || (to >= 0 && to < from))
        return ERR_OUTOFRANGE;
    // Done after every check, so a refused play leaves the old one running. The old ticket has to
    // fire before it is replaced, as superseded only if the new play notifies too.
    interrupt(o, notify ? NOTIFY_SUPERSEDED : NOTIFY_ABORTED);
    if (notify)
        o.ticket = std::make_shared<NotifyTicket>(notifyWindow);
    // Without notify the ticket is null here, because interrupt has just reset it.
    o.item->play(from, to, o.ticket);
    // " wait" cut short by the user stops the item there.
    if (wait && !waitUnlessClosed([&o](uint32_t ms) { return o.item->waitEnd(ms); })) {
        interrupt(o, NOTIFY_ABORTED);
        o.item->stop();
    }
    return 0;
}

// An item that never ends would otherwise hold the program for good.
bool waitUnlessClosed(std::function<bool(uint32_t)> const& ended)
{
    // Events are held here until the wait is over; put back at once, the polling loop would read
    // them again without end.
    std::vector<platform::Event> taken;
    bool abandon = false;
    while (!abandon && !ended(WAIT_SLICE_MS)) {
        platform::Event e;
        // The queue is drained even after a Close, so the later events keep their place behind it.
        while (platform::events().nextEvent(e, platform::WaitMode::Poll, 0)) {
            taken.push_back(e);
            abandon = abandon || e.type == platform::EventType::Close || e.type == platform::EventType::Quit;
        }
    }
    for (platform::Event const& e : taken)
        platform::events().postFromThread(e);
    return !abandon;
}

uint32_t CommandTable::status(Open& o, std::vector<std::string> const& w, std::string& reply)
{
    std::string const item = tail(w, 2);
    if (item == "mode")
        reply = modeName(o.item->mode());
    else if (item == "length")
        reply = formatTime(o, o.item->length());
    else if (item == "position")
        reply = formatTime(o, o.item->position());
    else if (item == "number of tracks")
        reply = std::to_string(o.item->tracks());
    else if (item == "ready")
        reply = o.item->mode() == Mode::NotReady ? "false" : "true";
    else if (item == "time format")
        reply = o.tmsf ? "tmsf" : "milliseconds";
    else if (item == "media present")
        reply = "true";
    else if (item == "current track") {
        // Finds the last track starting at or before the position. With starts of 0, 200000 and
        // 400000, position 250000 gives 2; a file, with one track, gives 1.
        int32_t t = 1;
        while (t < o.item->tracks() && o.item->trackStart(t + 1) <= o.item->position())
            ++t;
        reply = std::to_string(t);
    } else
        return item.empty() ? ERR_MISSING_PARAMETER : ERR_UNRECOGNIZED_KEYWORD;
    return 0;
}

uint32_t CommandTable::readTime(Open& o, std::string const& text, int64_t& ms)
{
    if (!o.tmsf)
        return readNumber(text, ms) ? 0 : ERR_BAD_INTEGER;
    // Track, minutes, seconds, frames; the parts not given are 0.
    int64_t parts[4] = {};
    // Reads up to four parts between colons. An empty part, as in "2:", fails in readNumber, and a
    // colon after the fourth part is refused.
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t colon = text.find(':', start);
        if (!readNumber(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start), parts[i]))
            return ERR_BAD_INTEGER;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
        if (i == 3)
            return ERR_BAD_INTEGER;
    }
    // One track past the last is allowed and stands for the end of the disc: with three tracks,
    // "from 3 to 4" plays the third to its end.
    if (parts[0] < 1 || parts[0] > o.item->tracks() + 1)
        return ERR_OUTOFRANGE;
    int64_t base = parts[0] > o.item->tracks() ? o.item->length() : o.item->trackStart(int32_t(parts[0]));
    // "2:1:30:15" gives the start of track 2 plus 60000 + 30000 + 200 ms. Seconds above 59 are
    // accepted and simply add up.
    ms = base + parts[1] * 60000 + parts[2] * 1000 + parts[3] * 1000 / CD_FRAMES_PER_SECOND;
    return 0;
}

std::string CommandTable::formatTime(Open& o, int64_t ms)
{
    if (!o.tmsf)
        return std::to_string(ms);
    int32_t t = 1;
    while (t < o.item->tracks() && o.item->trackStart(t + 1) <= ms)
        ++t;
    // The rest is counted from the start of the track found, as readTime expects: 90200 ms into
    // track 2 reads "02:01:30:15".
    int64_t rel = ms - o.item->trackStart(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(t), int(rel / 60000 % 100), int(rel / 1000 % 60),
        int(rel % 1000 * CD_FRAMES_PER_SECOND / 1000));
    return text;
}

void CommandTable::closeAll()
{
    // The table is cleared only after the loop, since erasing an entry inside it would invalidate
    // the iterator.
    for (auto& [alias, o] : m_open) {
        interrupt(o, NOTIFY_ABORTED);
        o.item->stop();
    }
    m_open.clear();
}

bool CommandTable::playing()
{
    // Paused items do not count as playing.
    for (auto& [alias, o] : m_open) {
        if (o.item->mode() == Mode::Playing)
            return true;
    }
    return false;
}

} // namespace qrv::mci
