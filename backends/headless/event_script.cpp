// The event file of QRV_EVENTS: scripted input for the headless backend.
// The format is described in docs/events.md.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backends/headless/headless.h"
#include "backends/headless/headless_actions.h"

namespace qrv::platform::headless {

namespace {

// Turns a text file of timed input actions into a list of ScriptedEvent in file order.
// loadEventScript cuts each line into words, puts its time in a base event and hands both to
// parseAction, which copies the base, fills in the action's operands and appends the result. The
// small parsers return false on a bad word, parseAction returns a message, and loadEventScript
// adds the path and line number to it. Nothing is kept between calls; all results travel through
// the reference parameters.
constexpr int32_t MAX_SCREEN_ID = 7;
// Keeps START_TICK plus a script time at or below 0x7FFFFFFF, so the sum never wraps and also fits
// a signed 32-bit value.
constexpr long MAX_TIME = 0x7FFFFFFFL - START_TICK;

// Names must be lower case, since parseKey lowers the script's word before comparing. Several
// names may share one code, as enter and return do.
struct KeyName {
    char const* name;
    int32_t vk;
};

// Key names (ASCII letters and digits stand for themselves).
KeyName const KEY_NAMES[] = {
    { "left", 0x25 },
    { "up", 0x26 },
    { "right", 0x27 },
    { "down", 0x28 },
    { "space", 0x20 },
    { "enter", 0x0D },
    { "return", 0x0D },
    { "ctrl", 0x11 },
    { "control", 0x11 },
    { "shift", 0x10 },
    { "alt", 0x12 },
    { "esc", 0x1B },
    { "escape", 0x1B },
    { "tab", 0x09 },
    { "backspace", 0x08 },
    { "lbutton", 0x01 },
    { "rbutton", 0x02 },
    { "mbutton", 0x04 },
    { "f1", 0x70 },
    { "f2", 0x71 },
    { "f3", 0x72 },
    { "f4", 0x73 },
    { "f5", 0x74 },
    { "f6", 0x75 },
    { "f7", 0x76 },
    { "f8", 0x77 },
    { "f9", 0x78 },
    { "f10", 0x79 },
    { "f11", 0x7A },
    { "f12", 0x7B },
};

// Accepts a word only if all of it is a number within lo to hi, and leaves out unchanged
// otherwise. Base 0 lets the prefix choose the notation: "0x10" is 16, "010" is 8, and "08" fails
// because 8 is no octal digit.
bool parseNumber(std::string const& s, long lo, long hi, long& out)
{
    if (s.empty())
        return false;
    // strtol sets errno on overflow but never resets it, so a stale value would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Changes ASCII letters only, independent of the locale; other bytes pass through as they are.
std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// Tries a numeric code first, then a single letter or digit, then the name table. vk is written
// only on success.
bool parseKey(std::string const& s, int32_t& vk)
{
    long v;
    // The length test keeps one-digit words for the digit keys: "5" is the key 5 with code 0x35,
    // while "0x05" is code 5 and "65" is the same key as "a".
    if (s.size() > 1 && parseNumber(s, 0, 255, v)) {
        vk = int32_t(v);
        return true;
    }
    if (s.size() == 1) {
        char c = s[0];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            vk = c;
            return true;
        }
        return false;
    }
    std::string l = lower(s);
    for (KeyName const& k : KEY_NAMES) {
        if (l == k.name) {
            vk = k.vk;
            return true;
        }
    }
    return false;
}

// These button numbers are not the key codes of KEY_NAMES: middle is 3 here, but mbutton is 4
// there.
bool parseButton(std::string const& s, int32_t& button)
{
    std::string l = lower(s);
    if (l == "left" || l == "1")
        button = 1;
    else if (l == "right" || l == "2")
        button = 2;
    else if (l == "middle" || l == "3")
        button = 3;
    else
        return false;
    return true;
}

bool parseScreen(std::string const& s, int32_t& id)
{
    long v;
    if (!parseNumber(s, 0, MAX_SCREEN_ID, v))
        return false;
    id = int32_t(v);
    return true;
}

// Escapes of typed text: \n (CR LF), \r, \t, \s (space), \\, \xHH; a text
// of just "" is empty.
bool unescape(std::string const& in, std::string& out)
{
    out.clear();
    // The line is split at white space, so an empty text could not be given as a word of its own;
    // the two quotes stand in for it.
    if (in == "\"\"")
        return true;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has nothing
        // to escape and is an error.
        if (++i >= in.size())
            return false;
        switch (in[i]) {
        case 'n':
            out += "\r\n";
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 's':
            out += ' ';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            // Two hex digits must follow.
            long v;
            // Here i is at the x, so three characters must remain. In "\x41" the size is 4 and i
            // is 1, which just passes, and "0x41" gives the byte 65. The lower bound of 1 refuses
            // \x00.
            if (in.size() - i < 3 || !parseNumber("0x" + in.substr(i + 1, 2), 1, 255, v))
                return false;
            out += char(v);
            // Moves to the last digit; the loop's own increment then steps past it.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Parses the action words of one line into one or two events. Returns an
// empty text on success, else what is wrong.
std::string parseAction(std::vector<std::string> const& w, ScriptedEvent const& base, std::vector<ScriptedEvent>& out)
{
    std::string const& action = w[1];
    // Counts the words after the action. The caller guarantees at least two words in w; with fewer
    // this unsigned subtraction would wrap to a huge count.
    size_t args = w.size() - 2;
    // Each action must check its word count before it reads w[2] and beyond, as the indexing
    // itself is unchecked.
    auto need = [&](size_t lo, size_t hi) { return args >= lo && args <= hi; };
    // The copy carries over the time and wait flag, so both events of a click or key share them.
    ScriptedEvent e = base;
    if (action == "move") {
        long x, y;
        if (!need(3, 3))
            return "move takes a screen id, x and y";
        if (!parseScreen(w[2], e.screenId))
            return "bad screen id \"" + w[2] + "\" (0 to 7)";
        if (!parseNumber(w[3], 0, 65535, x) || !parseNumber(w[4], 0, 65535, y))
            return "bad mouse position (0 to 65535)";
        e.event.type = EventType::MouseMove;
        e.event.a = int32_t(x);
        e.event.b = int32_t(y);
        out.push_back(e);
        return {};
    }
    if (action == "press" || action == "release" || action == "click") {
        if (!need(2, 2))
            return action + " takes a screen id and a button";
        if (!parseScreen(w[2], e.screenId))
            return "bad screen id \"" + w[2] + "\" (0 to 7)";
        if (!parseButton(w[3], e.event.a))
            return "bad button \"" + w[3] + "\" (left, right, middle)";
        e.event.type = EventType::MouseButton;
        e.event.b = action == "release" ? 0 : 1;
        out.push_back(e);
        // A click is a press followed by a release: the first copy is already in the list, so only
        // the state in b changes for the second.
        if (action == "click") {
            e.event.b = 0;
            out.push_back(e);
        }
        return {};
    }
    if (action == "keydown" || action == "keyup" || action == "key") {
        if (!need(1, 2))
            return action + " takes a key and an optional screen id";
        if (!parseKey(w[2], e.event.a))
            return "bad key \"" + w[2] + "\"";
        // A key without a screen id goes to screen 0.
        e.screenId = 0;
        if (args == 2 && !parseScreen(w[3], e.screenId))
            return "bad screen id \"" + w[3] + "\" (0 to 7)";
        e.event.type = EventType::Key;
        e.event.b = action == "keyup" ? 0 : 1;
        out.push_back(e);
        if (action == "key") {
            e.event.b = 0;
            out.push_back(e);
        }
        return {};
    }
    if (action == "scroll") {
        // scroll <screen> h|v <request> [position]: a scroll bar request.
        long request, position = 0;
        if (!need(3, 4))
            return "scroll takes a screen id, h or v, a request and an optional position";
        if (!parseScreen(w[2], e.screenId))
            return "bad screen id \"" + w[2] + "\" (0 to 7)";
        if (w[3] != "h" && w[3] != "v")
            return "bad scroll bar \"" + w[3] + "\" (h or v)";
        if (!parseNumber(w[4], 0, 8, request))
            return "bad scroll request \"" + w[4] + "\" (0 to 8)";
        if (args == 4 && !parseNumber(w[5], 0, 65535, position))
            return "bad scroll position (0 to 65535)";
        e.event.type = EventType::Scroll;
        // The bar goes in a (0 for h, 1 for v), the request in b and the position in c, which is 0
        // when omitted.
        e.event.a = w[3] == "h" ? 0 : 1;
        e.event.b = int32_t(request);
        e.event.c = int32_t(position);
        out.push_back(e);
        return {};
    }
    if (action == "resize") {
        // resize <screen> <width> <height>: the user drags the window's frame
        // until its client area has that size.
        long width, height;
        if (!need(3, 3) || !parseScreen(w[2], e.screenId))
            return "resize takes a screen id, a width and a height";
        if (!parseNumber(w[3], 0, 32767, width) || !parseNumber(w[4], 0, 32767, height))
            return "bad client size (0 to 32767)";
        e.event.type = EventType::Size;
        e.event.a = int32_t(width);
        e.event.b = int32_t(height);
        out.push_back(e);
        return {};
    }
    if (action == "close") {
        if (!need(1, 1) || !parseScreen(w[2], e.screenId))
            return "close takes a screen id (0 to 7)";
        e.event.type = EventType::Close;
        out.push_back(e);
        return {};
    }
    if (action == "menu") {
        if (!need(1, 1) || !parseScreen(w[2], e.screenId))
            return "menu takes a screen id (0 to 7)";
        e.event.type = EventType::Menu;
        e.event.a = ABOUT_ITEM;
        out.push_back(e);
        return {};
    }
    if (action == "focus") {
        if (!need(1, 1))
            return "focus takes a screen id or none";
        // -1 lies outside the ids that parseScreen can return, so it cannot be confused with a
        // real screen.
        if (w[2] == "none")
            e.screenId = -1;
        else if (!parseScreen(w[2], e.screenId))
            return "bad screen id \"" + w[2] + "\" (0 to 7, or none)";
        e.event.type = EventType::FocusIn;
        out.push_back(e);
        return {};
    }
    if (action == "objclick" || action == "objfocus" || action == "objtype" || action == "objpick"
        || action == "objcheck") {
        // obj... <screen> <object id> [argument]: a user action on an object.
        bool typing = action == "objtype";
        bool argument = typing || action == "objpick" || action == "objcheck";
        long id;
        // Typed text may hold spaces and so span any number of words, hence only a minimum of 3.
        // The others need an exact count: 3 with an argument, 2 for objclick and objfocus.
        if (typing ? args < 3 : !need(argument ? 3 : 2, argument ? 3 : 2))
            return action + " takes a screen id, an object id" + (argument ? " and " : "")
                + (typing                      ? "a text"
                        : action == "objpick"  ? "an item index"
                        : action == "objcheck" ? "0 or 1"
                                               : "");
        if (!parseScreen(w[2], e.screenId))
            return "bad screen id \"" + w[2] + "\" (0 to 7)";
        if (!parseNumber(w[3], 0, 63, id))
            return "bad object id \"" + w[3] + "\" (0 to 63)";
        e.event.type = EventType::Command;
        e.event.a = 0;
        // Object actions share one layout: the object id in c, the action code in b and any
        // argument in text.
        e.event.c = int32_t(id);
        if (typing) {
            std::string text;
            // Joins the words with single spaces, so a run of blanks in the script shrinks to one;
            // \s is the way to type more. Unescaping has to come after the join and not before the
            // split, or the blanks it makes would be lost.
            for (size_t i = 4; i < w.size(); ++i)
                text += (i > 4 ? " " : "") + w[i];
            if (!unescape(text, e.text))
                return "bad escape in \"" + text + "\" (\\n \\r \\t \\s \\\\ \\xHH, or \"\" for nothing)";
            e.event.b = ACTION_TYPE;
        } else if (action == "objpick") {
            long index;
            if (!parseNumber(w[4], 0, 0x7FFFFFFF, index))
                return "bad item index \"" + w[4] + "\"";
            // Written back in decimal, so an index given as 0x10 is passed on as "16".
            e.text = std::to_string(index);
            e.event.b = ACTION_PICK;
        } else if (action == "objcheck") {
            if (w[4] != "0" && w[4] != "1")
                return "objcheck takes 0 or 1";
            e.text = w[4];
            e.event.b = ACTION_CHECK;
        } else {
            e.event.b = action == "objclick" ? ACTION_CLICK : ACTION_FOCUS;
        }
        out.push_back(e);
        return {};
    }
    if (action == "answer") {
        // answer ok|cancel|yes|no|<number>: the next message box's button.
        static char const* const kNames[] = { "ok", "cancel", "", "", "", "yes", "no" };
        long code = 0;
        if (!need(1, 1))
            return "answer takes ok, cancel, yes, no or a button number";
        std::string l = lower(w[2]);
        // The button code is the position in kNames plus one: yes, at index 5, gives 6. The blank
        // entries hold the places of codes 3 to 5, which a script must give as numbers.
        for (int i = 0; i < 7; ++i) {
            if (*kNames[i] && l == kNames[i])
                code = i + 1;
        }
        // 0 means that no name matched, which is why the numeric form starts at 1.
        if (!code && !parseNumber(w[2], 1, 0x7FFFFFFF, code))
            return "bad answer \"" + w[2] + "\" (ok, cancel, yes, no or a button number)";
        e.event.type = EventType::Command;
        e.event.b = ACTION_ANSWER;
        e.text = std::to_string(code);
        out.push_back(e);
        return {};
    }
    if (action == "filedialog") {
        // filedialog <path>|cancel: the next file dialog's answer.
        if (args < 1)
            return "filedialog takes a path or cancel";
        e.event.type = EventType::Command;
        // Only the single word cancel, in any case, is the keyword; followed by more words it is
        // the start of a path.
        if (args == 1 && lower(w[2]) == "cancel") {
            e.event.b = ACTION_FILE_CANCEL;
        } else {
            // A path with spaces is rejoined here with single spaces. It is not unescaped, so
            // backslashes stay as written.
            for (size_t i = 2; i < w.size(); ++i)
                e.text += (i > 2 ? " " : "") + w[i];
            e.event.b = ACTION_FILE;
        }
        out.push_back(e);
        return {};
    }
    if (action == "colordialog") {
        // colordialog <r> <g> <b> [custom slot]|cancel: the next colour dialog's answer.
        e.event.type = EventType::Command;
        // Must come before the count check below, which would refuse a single argument.
        if (args == 1 && lower(w[2]) == "cancel") {
            e.event.b = ACTION_COLOR_CANCEL;
            out.push_back(e);
            return {};
        }
        long r, g, b, slot = -1;
        if (!need(3, 4))
            return "colordialog takes red, green, blue and an optional custom colour slot, or cancel";
        if (!parseNumber(w[2], 0, 255, r) || !parseNumber(w[3], 0, 255, g) || !parseNumber(w[4], 0, 255, b))
            return "bad colour (red, green and blue 0 to 255)";
        if (args == 4 && !parseNumber(w[5], 0, 15, slot))
            return "bad custom colour slot \"" + w[5] + "\" (0 to 15)";
        // Packs red into the low byte: 255 128 0 gives 255 + 32768 = 33023. With slot 3 the text
        // becomes "33023 3"; without a slot, which stays -1, it is the colour alone.
        e.text = std::to_string(r + g * 256 + b * 65536);
        if (slot >= 0)
            e.text += " " + std::to_string(slot);
        e.event.b = ACTION_COLOR;
        out.push_back(e);
        return {};
    }
    if (action == "medianotify") {
        // medianotify [flags]: the playing media item reports its end.
        long flags = 1;
        // On a line without flags the parse is skipped and the preset value 1 is used.
        if (!need(0, 1) || (args == 1 && !parseNumber(w[2], 0, 0xFFFF, flags)))
            return "medianotify takes optional notify flags (0 to 65535)";
        e.event.type = EventType::MediaNotify;
        e.event.a = int32_t(flags);
        e.screenId = 0;
        out.push_back(e);
        return {};
    }
    // Action words are compared with their case, unlike key and button names, so "Move" ends up
    // here.
    return "unknown action \"" + action + "\"";
}

} // namespace

// Replaces the contents of out. The first bad line ends the load with out empty and error naming
// that line; a file with no actions loads successfully as an empty list.
bool loadEventScript(char const* path, std::vector<ScriptedEvent>& out, std::string& error)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(path) + ": cannot open the event file";
        return false;
    }
    std::string line;
    int lineNo = 0;
    // Starting at START_TICK gives a "wait" line that precedes any timed line a valid time.
    uint32_t lastTime = START_TICK;
    while (std::getline(in, line)) {
        ++lineNo;
        // The file is opened in binary mode, so the CR of a CR LF line end is still there and is
        // dropped here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t hash = line.find('#');
        // Cuts at the first # wherever it stands, even inside a text to type; there \x23 produces
        // the character.
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // Blank and comment lines are skipped after lineNo has counted them, so messages match the
        // file's real line numbers.
        if (w.empty())
            continue;
        // Also discards the events of earlier lines, so a caller never gets half a script. It
        // returns false so that callers can write return fail(...).
        auto fail = [&](std::string const& what) {
            error = std::string(path) + ":" + std::to_string(lineNo) + ": " + what;
            out.clear();
            return false;
        };
        if (w.size() < 2)
            return fail("a line needs a time (or \"wait\") and an action");
        ScriptedEvent base;
        if (w[0] == "wait") {
            base.onWait = true;
            // A wait line takes the time of the last timed line and does not advance it: after a
            // line at 500 it gets START_TICK + 500, and the next timed line may again be 500.
            base.time = lastTime;
        } else {
            long t;
            if (!parseNumber(w[0], 0, MAX_TIME, t))
                return fail("bad time \"" + w[0] + "\" (milliseconds from the start, or wait)");
            base.time = START_TICK + uint32_t(t);
            // Equal times pass, so several actions can share one moment and keep their file order.
            if (base.time < lastTime)
                return fail("times must not decrease (events fire in file order)");
            lastTime = base.time;
        }
        std::string problem = parseAction(w, base, out);
        if (!problem.empty())
            return fail(problem);
    }
    return true;
}

} // namespace qrv::platform::headless
