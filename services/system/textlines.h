// Line access to a text held in a buffer: the line rules shared by the text
// buffer commands, combo and list box item lists and getline.
//
// A line ends at CR, or at CR LF (the LF then belongs to the line end); a lone
// LF is an ordinary character. Lines are numbered from 0. The line count is
// the number of line ends plus one, less one when the last line is empty, so
// "" has 0 lines, "a" 1, "a\r\n" 1 and "\r\n\r\n" 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qrv::lines {

int32_t lineCount(std::string_view text);

// Line n (n >= 0) without its line end. False when the text has no such line;
// an empty last line cannot be read ("a\r\n" has no line 1).
bool getLine(std::string_view text, int32_t n, std::string_view& line);

enum class PutResult {
    Ok,
    NoLine, // line n does not exist; nothing changed
    NoRoom, // the result would not fit the buffer; nothing changed
};

// Changes the NUL-terminated text in buffer (capacity bytes, NUL included;
// a buffer without a NUL is taken as full):
// mode 0 inserts t as a new line before line n (n < 0: after the last line),
// any other mode replaces line n (with its line end) by t. A non-empty t gets
// CR LF appended. When n < 0 and the text does not end in CR or LF (or is
// empty), CR LF is added first so the new line starts on a line of its own.
PutResult putLine(char* buffer, size_t capacity, std::string_view t, int32_t n, int32_t mode);

// Deletes line n with its line end: putLine with an empty text and mode 1.
inline PutResult deleteLine(char* buffer, size_t capacity, int32_t n)
{
    return putLine(buffer, capacity, {}, n, 1);
}

// Length of the text in buffer: up to its NUL, or capacity when it has none.
size_t textLength(char const* buffer, size_t capacity);

} // namespace qrv::lines

namespace qrv {

// Forgets the current text buffer of linebuf. Called when the program that
// owns its variable is released.
void resetLineBuffer();

} // namespace qrv
