// The line rules of text buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/system/textlines.h"

namespace {

using qrv::lines::PutResult;

// Lines end at CR or CR LF, and a last line without an ending still counts. "a\r\nb" and
// "a\r\nb\r\n" therefore both give 2, while "" gives 0. In "a\n\rb" the LF belongs to the first
// line and the CR ends it, which leaves "b" as the second.
TEST(TextLines, LineCount)
{
    struct Case {
        char const* text;
        int32_t count;
    } const cases[] = {
        { "", 0 },
        { "a", 1 },
        { "a\r\n", 1 },
        { "a\r", 1 },
        { "\r\n\r\n", 2 },
        { "\r\n", 1 },
        { "a\r\nb", 2 },
        { "a\r\nb\r\n", 2 },
        { "a\rb\r", 2 },
        { "a\nb\n", 1 }, // LF alone is an ordinary character
        { "a\n\rb", 2 },
        { "a\r\n\r\nb", 3 },
        { "\n", 1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qrv::lines::lineCount(c.text), c.count) << '"' << c.text << '"';
}

TEST(TextLines, GetLine)
{
    struct Case {
        char const* text;
        // Zero-based. A negative index finds nothing here, whereas the put cases use -1 to append.
        int32_t n;
        char const* line; // nullptr: no such line
    } const cases[] = {
        { "a\r\nb", 0, "a" },
        { "a\r\nb", 1, "b" },
        { "a\r\nb", 2, nullptr },
        { "a\r\n", 0, "a" },
        { "a\r\n", 1, nullptr }, // an empty last line cannot be read
        { "", 0, nullptr },
        { "\r\nx", 0, "" },
        { "\r\nx", 1, "x" },
        { "a\rb", 1, "b" },
        { "a\nb", 0, "a\nb" },
        { "one\r\n\r\nthree\r\n", 1, "" },
        { "one\r\n\r\nthree\r\n", 2, "three" },
        { "a\r\nb", -1, nullptr },
    };
    for (auto const& c : cases) {
        std::string_view line;
        bool const found = qrv::lines::getLine(c.text, c.n, line);
        EXPECT_EQ(found, c.line != nullptr) << '"' << c.text << "\" " << c.n;
        // Both conditions are needed: if a line is found where none was expected, c.line is null
        // and must not be compared as a string.
        if (found && c.line) {
            EXPECT_EQ(line, c.line) << '"' << c.text << "\" " << c.n;
        }
    }
}

struct PutCase {
    char const* text;
    char const* t;
    int32_t n;
    // 0 inserts before line n and 1 replaces line n. With n = -1 the text is appended in either
    // mode.
    int32_t mode;
    PutResult result;
    char const* after;
};

// Runs one case in a buffer of the given capacity. The capacity must hold c.text and its NUL,
// since the text is copied in before putLine is called.
void runPut(PutCase const& c, size_t capacity)
{
    // The four extra bytes lie beyond the capacity passed to putLine, so a changed '#' there
    // reveals an overrun. The filler also means no spare zero bytes follow the text, so a missing
    // NUL shows up in the string comparison.
    std::vector<char> buf(capacity + 4, '#');
    std::memcpy(buf.data(), c.text, std::strlen(c.text) + 1);
    PutResult const r = qrv::lines::putLine(buf.data(), capacity, c.t, c.n, c.mode);
    std::string const where = std::string("\"") + c.text + "\" put \"" + c.t + "\" at " + std::to_string(c.n) + " mode "
        + std::to_string(c.mode) + " cap " + std::to_string(capacity);
    EXPECT_EQ(r, c.result) << where;
    EXPECT_STREQ(buf.data(), c.after) << where;
    for (size_t i = capacity; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], '#') << where << ": wrote past the buffer";
}

// Text that lacks a final line end gets one before an append, so "" with -1 becomes "\r\nx\r\n",
// but inserting at 0 gives just "x\r\n". Inserting at the line count works only after a line end:
// "a\r\n" accepts 1, "a\r\nb" refuses 2.
TEST(TextLines, PutLine)
{
    PutCase const cases[] = {
        { "a", "x", -1, 0, PutResult::Ok, "a\r\nx\r\n" },
        { "", "x", -1, 0, PutResult::Ok, "\r\nx\r\n" },
        { "", "x", 0, 0, PutResult::Ok, "x\r\n" },
        { "a\r\nb", "x", 0, 1, PutResult::Ok, "x\r\nb" },
        { "a\r\nb", "x", 1, 1, PutResult::Ok, "a\r\nx\r\n" },
        { "a\r\nb", "x", 1, 0, PutResult::Ok, "a\r\nx\r\nb" },
        { "a\r\nb", "x", 2, 0, PutResult::NoLine, "a\r\nb" },
        { "a\r\n", "x", 1, 0, PutResult::Ok, "a\r\nx\r\n" },
        { "a\r\n", "x", -1, 0, PutResult::Ok, "a\r\nx\r\n" },
        { "a\r\n", "x", 2, 0, PutResult::NoLine, "a\r\n" },
        { "a\n", "x", -1, 0, PutResult::Ok, "a\nx\r\n" }, // a final LF counts as a line start
        { "a\rb\rc", "x", 1, 1, PutResult::Ok, "a\rx\r\nc" },
        { "a", "", -1, 0, PutResult::Ok, "a\r\n" }, // empty text: only the line end
        { "a\r\n", "", 0, 0, PutResult::Ok, "a\r\n" },
        { "one\r\ntwo\r\n", "longer line", 0, 1, PutResult::Ok, "longer line\r\ntwo\r\n" },
        { "a\r\nb", "x", -1, 1, PutResult::Ok, "a\r\nb\r\nx\r\n" },
    };
    for (auto const& c : cases)
        runPut(c, 64);
}

// Putting empty text in mode 1 removes the line together with its ending, where mode 0 would
// insert a blank line. Each case runs through putLine and then deleteLine on a fresh copy, so both
// must agree.
TEST(TextLines, DeleteLine)
{
    PutCase const cases[] = {
        { "a\r\nb", "", 0, 1, PutResult::Ok, "b" },
        { "a\r\nb", "", 1, 1, PutResult::Ok, "a\r\n" },
        { "a\r\nb", "", 2, 1, PutResult::NoLine, "a\r\nb" },
        { "a\rb", "", 0, 1, PutResult::Ok, "b" },
        { "a\r\n\r\nc", "", 1, 1, PutResult::Ok, "a\r\nc" },
        { "a\r\n", "", 1, 1, PutResult::Ok, "a\r\n" },
        { "", "", 0, 1, PutResult::Ok, "" },
        { "", "", 1, 1, PutResult::NoLine, "" },
    };
    for (auto const& c : cases) {
        runPut(c, 64);
        std::vector<char> buf(64);
        std::strcpy(buf.data(), c.text);
        EXPECT_EQ(qrv::lines::deleteLine(buf.data(), buf.size(), c.n), c.result);
        EXPECT_STREQ(buf.data(), c.after);
    }
}

TEST(TextLines, ChangesThatDoNotFitAreRefused)
{
    // "abc\r\nd\r\n" is 8 bytes and needs 9 with its NUL.
    runPut({ "abc", "d", -1, 0, PutResult::NoRoom, "abc" }, 8);
    runPut({ "abc", "d", -1, 0, PutResult::Ok, "abc\r\nd\r\n" }, 9);
    // "xyz\r\nb" takes 6 bytes plus the NUL, exactly 7. One more letter needs 8, and the refused
    // call must leave the old text intact.
    runPut({ "a\r\nb", "xyz", 0, 1, PutResult::Ok, "xyz\r\nb" }, 7);
    runPut({ "a\r\nb", "xyzw", 0, 1, PutResult::NoRoom, "a\r\nb" }, 7);
    // The buffer starts exactly full, 4 bytes plus the NUL, and removing a line needs no spare
    // room.
    runPut({ "a\r\nb", "", 1, 1, PutResult::Ok, "a\r\n" }, 5);
}

TEST(TextLines, BufferWithoutNul)
{
    // A full buffer without a NUL: reads stop at its end, deletes still work.
    char buf[8] = { 'a', '\r', '\n', 'b', 'c', 'd', 'e', 'f' };
    EXPECT_EQ(qrv::lines::textLength(buf, sizeof buf), 8u);
    EXPECT_EQ(qrv::lines::putLine(buf, sizeof buf, "x", 0, 0), PutResult::NoRoom);
    // Relies on the refused put having changed nothing. Dropping "a\r\n" frees 3 of the 8 bytes,
    // which leaves room for a NUL after "bcdef".
    EXPECT_EQ(qrv::lines::deleteLine(buf, sizeof buf, 0), PutResult::Ok);
    EXPECT_STREQ(buf, "bcdef");
}

} // namespace
