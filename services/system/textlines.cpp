// The line rules on plain texts.
#include "services/system/textlines.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qrv::lines {

namespace {

// Edits and reads lines inside one flat text, scanning from its start on each call, so nothing is
// cached that an edit could make stale. seekLine turns a line number into a byte position, from
// which getLine reads and at which putLine changes the buffer. putLine measures the text with
// textLength, works out the new size and only then moves bytes.
constexpr char CR = '\r';
constexpr char LF = '\n';

// Length of the line end at pos (0 when pos is not at a CR).
size_t lineEndLength(std::string_view text, size_t pos)
{
    if (pos >= text.size() || text[pos] != CR)
        return 0;
    return pos + 1 < text.size() && text[pos + 1] == LF ? 2 : 1;
}

// Position of line n (n >= 0) after passing n line ends; npos when the text
// ends first.
size_t seekLine(std::string_view text, int32_t n)
{
    size_t pos = 0;
    for (int32_t passed = 0; passed < n; ++passed) {
        size_t const cr = text.find(CR, pos);
        if (cr == std::string_view::npos)
            return std::string_view::npos;
        pos = cr + lineEndLength(text, cr);
    }
    return pos;
}

} // namespace

int32_t lineCount(std::string_view text)
{
    int32_t ends = 0;
    size_t lastStart = 0;
    for (size_t pos = 0; (pos = text.find(CR, pos)) != std::string_view::npos;) {
        pos += lineEndLength(text, pos);
        lastStart = pos;
        ++ends;
    }
    // "a\r\n" leaves lastStart at 3, the size, so only its one line end counts; "a\r\nb" also has
    // one, but the "b" after it makes 2.
    return lastStart == text.size() ? ends : ends + 1;
}

bool getLine(std::string_view text, int32_t n, std::string_view& line)
{
    if (n < 0)
        return false;
    size_t const pos = seekLine(text, n);
    if (pos == std::string_view::npos || pos >= text.size())
        return false;
    size_t end = text.find(CR, pos);
    if (end == std::string_view::npos)
        end = text.size();
    line = text.substr(pos, end - pos);
    return true;
}

size_t textLength(char const* buffer, size_t capacity)
{
    if (!buffer)
        return 0;
    void const* nul = std::memchr(buffer, 0, capacity);
    return nul ? static_cast<size_t>(static_cast<char const*>(nul) - buffer) : capacity;
}

PutResult putLine(char* buffer, size_t capacity, std::string_view t, int32_t n, int32_t mode)
{
    size_t const len = textLength(buffer, capacity);
    std::string_view const text(buffer, len);

    size_t pos;
    bool lineStart = true;
    if (n < 0) {
        pos = len;
        lineStart = len > 0 && (text[len - 1] == CR || text[len - 1] == LF);
    } else {
        pos = seekLine(text, n);
        if (pos == std::string_view::npos)
            return PutResult::NoLine;
    }

    // Work out the whole change first so a change that does not fit leaves
    // the buffer untouched.
    std::string inserted;
    if (!lineStart)
        inserted = "\r\n";
    if (!t.empty()) {
        // This copies t, so t may even point into buffer.
        inserted.append(t);
        inserted.append("\r\n");
    }
    size_t removed = 0;
    if (mode != 0 && pos < len) {
        size_t end = text.find(CR, pos);
        if (end == std::string_view::npos)
            end = len;
        // On a last line without a line end, end is len and lineEndLength adds 0.
        removed = end - pos + lineEndLength(text, end);
    }
    size_t const newLen = len - removed + inserted.size();
    if (newLen + 1 > capacity)
        return PutResult::NoRoom;

    // The tail moves before the new text is copied in, since a longer insertion would overwrite
    // it; the ranges may overlap, hence memmove.
    std::memmove(buffer + pos + inserted.size(), buffer + pos + removed, len - pos - removed);
    std::memcpy(buffer + pos, inserted.data(), inserted.size());
    buffer[newLen] = '\0';
    return PutResult::Ok;
}

} // namespace qrv::lines
