// The pure parts of objects, dialogs and program start: numeric write-back,
// filter building, wildcard matching, command-line splitting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/objects.h"
#include "platform/platform.h"
#include "services/system/dialog_filter.h"
#include "services/system/wildcard.h"
#include "tests/support/script_runner.h"

namespace qrv {
namespace {

struct NumberCase {
    char const* text;
    int32_t value;
};

// Reading stops at the first character that is no digit, so "12ab" gives 12 and "x12" gives 0; a
// sign must touch its number, so "- 5" gives 0. After "$" nothing stops it that way: in "$-1" the
// "-" is a bad digit counting 0, and the 1 follows it. Just the low 32 bits stay: 4294967297 is
// 2^32 + 1 and gives 1, and "$123456789" loses its leading 1.
TEST(NumericBox, ValueOfText)
{
    NumberCase const cases[] = {
        { "", 0 },
        { "12ab", 12 },
        { "-7", -7 },
        { "$ff", 255 },
        { "$FF", 255 },
        { "$1g", 16 }, // a bad digit counts 0 and still shifts
        { "$", 0 },
        { "$-1", 1 },
        { "  \t+42", 42 },
        { "x12", 0 },
        { "- 5", 0 },
        { "4294967297", 1 }, // wraps at 32 bits
        { "$123456789", 0x23456789 },
        { "-2147483648", INT32_MIN },
    };
    for (auto const& c : cases)
        EXPECT_EQ(numericBoxValue(c.text), c.value) << c.text;
}

TEST(NumericBox, OnlySixtyThreeCharactersCount)
{
    // The 9 is character 64 and is dropped, which leaves 63 zeros.
    std::string text(63, '0');
    text += "9";
    EXPECT_EQ(numericBoxValue(text.c_str()), 0);
    // Here the 7 is character 63 and still counts, while the 9 after it is cut; reading both would
    // give 79.
    text = std::string(62, '0') + "7" + "9";
    EXPECT_EQ(numericBoxValue(text.c_str()), 7);
}

// Runs buildFileFilter on buffers of the real sizes, so cuts at their limits show up in the tests.
// The filter comes back as the result and the initial file name through name.
std::string filterOf(char const* ext, char const* desc, std::string& name)
{
    char filter[FILTER_BUFFER_SIZE];
    char fileName[FILE_NAME_BUFFER_SIZE];
    size_t bytes = buildFileFilter(ext, desc, filter, fileName);
    name = fileName;
    // The filter holds NULs between its parts, so the string is built from the returned byte
    // count; built from the pointer alone it would end after the first label.
    return std::string(filter, bytes);
}

// The entry that closes each list. Its NULs are appended as single characters because a literal
// converted to a string ends at its first NUL. Of the last two, one ends the pattern and the other
// the whole list.
std::string const ALL
    = std::string("\x82\xB7\x82\xD7\x82\xC4\x82\xCC\xCC\xA7\xB2\xD9 (*.*)") + '\0' + "*.*" + '\0' + '\0';

// With no description the extension itself starts the label, and the pattern also becomes the
// initial file name.
TEST(FileFilter, ExtensionWithoutDescription)
{
    std::string name;
    std::string f = filterOf("txt", "", name);
    EXPECT_EQ(f, std::string("txt\xCC\xA7\xB2\xD9 (*.txt)") + '\0' + "*.txt" + '\0' + ALL);
    EXPECT_EQ(name, "*.txt");
}

TEST(FileFilter, EmptyExtensionGivesOnlyAllFiles)
{
    std::string name;
    EXPECT_EQ(filterOf("", "", name), ALL);
    EXPECT_EQ(name, "*.*");
}

TEST(FileFilter, DescriptionIsUsed)
{
    std::string name;
    EXPECT_EQ(filterOf("bmp", "Pictures", name), std::string("Pictures (*.bmp)") + '\0' + "*.bmp" + '\0' + ALL);
}

TEST(FileFilter, WalkSkipsTheByteAfterAHighByte)
{
    // An odd number of half-width katakana bytes right before the "@" hides
    // it from the walk: the entry and its pattern stay one text.
    std::string name;
    std::string f = filterOf("t", "\xB1", name);
    // The 12 bytes are the label's 7, a NUL, the pattern's 3 and a NUL. The byte skipped after
    // \xB1 is the space here, so both separators still turn into NULs.
    EXPECT_EQ(f.substr(0, 12), std::string("\xB1 (*.t)") + '\0' + "*.t" + '\0');
    // A high byte ending the extension takes the "@" after the pattern with it.
    std::string g = filterOf("t\xB1", "d", name);
    // The "@" is still in the text, so the pattern runs straight on into the label of the
    // all-files entry.
    EXPECT_NE(g.find("*.t\xB1@\x82\xB7"), std::string::npos);
}

TEST(FileFilter, LongTextsAreCutAndTheListStaysTerminated)
{
    std::string name;
    std::string longExt(40, 'e');
    std::string longDesc(300, 'd');
    std::string f = filterOf(longExt.c_str(), longDesc.c_str(), name);
    EXPECT_LE(f.size(), FILTER_BUFFER_SIZE);
    // Stops the test before the indexes below, which would wrap round on a shorter text.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[f.size() - 1], '\0');
    EXPECT_EQ(f[f.size() - 2], '\0');
    // The extension is cut from 40 characters to 15, and the name is built from the cut form.
    EXPECT_EQ(name, "*." + std::string(15, 'e'));
}

struct WildCase {
    char const* pattern;
    char const* name;
    bool match;
};

TEST(Wildcard, Matches)
{
    WildCase const cases[] = {
        { "*.*", "a.txt", true },
        { "*.*", "abc", true },
        { "*.*", ".", true },
        { "*.*", "..", true },
        { "*", "x.y.z", true },
        { "*.txt", "A.TXT", true },
        { "*.txt", "a.txt.bak", false },
        { "*.", "readme", true },
        { "*.", "a.txt", false },
        { "a?c", "abc", true },
        { "a?c", "ac", false },
        { "a?.txt", "a.txt", true },
        { "ab?", "ab", true },
        { "?", "\x82\xA0", true }, // one double-byte character
        { "??", "\x82\xA0", true },
        { "\x82\xA0*", "\x82\xA0x", true },
        { "a*b*c", "axxbyyc", true },
        { "a*b*c", "axxbyy", false },
        { "abc.*", "abc", true },
        { "b", "abc", false },
        { "", "a", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(matchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// The cut is at the last separator of either kind, which belongs to neither part, except that a
// root keeps its backslash as the directory. The same two strings serve every call, so each call
// has to overwrite both.
TEST(Wildcard, SplitPattern)
{
    std::string dir, file;
    splitPattern("*.txt", dir, file);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(file, "*.txt");
    splitPattern("sub\\deep/*.b", dir, file);
    EXPECT_EQ(dir, "sub\\deep");
    EXPECT_EQ(file, "*.b");
    splitPattern("\\*", dir, file);
    EXPECT_EQ(dir, "\\");
    EXPECT_EQ(file, "*");
    // 0x95 0x5C is one character: its trail byte is no separator.
    splitPattern("\x95\x5C*", dir, file);
    // An empty result also shows that the "\" left by the call before was cleared.
    EXPECT_EQ(dir, "");
    EXPECT_EQ(file, "\x95\x5C*");
}

// Backslashes are special just before a quote: two of them give one and let the quote open or
// close, one makes the quote literal, and elsewhere they stay as written. A doubled quote inside
// quotes gives one quote. The 0x5C of a double-byte character is no backslash, so the quote after
// it still opens. Shell characters are plain text.
TEST(CommandLine, Splits)
{
    struct Case {
        char const* line;
        std::vector<std::string> args;
    } const cases[] = {
        { "", {} },
        { "   ", {} },
        { "prog", { "prog" } },
        { "  prog  a   b ", { "prog", "a", "b" } },
        { "\"C:\\Program Files\\x.exe\" -v", { "C:\\Program Files\\x.exe", "-v" } },
        { "p \"a b\" c", { "p", "a b", "c" } },
        { "p a\\\\\"b c\"", { "p", "a\\b c" } },
        { "p a\\\"b", { "p", "a\"b" } },
        { "p a\\b\\\\c", { "p", "a\\b\\\\c" } },
        { "p \"\"", { "p", "" } },
        { "p \"a\"\"b\"", { "p", "a\"b" } },
        { "p ; rm -rf x", { "p", ";", "rm", "-rf", "x" } },
        { "p $(id) `id` >f", { "p", "$(id)", "`id`", ">f" } },
        { "p \x95\x5C\"a b\"",
            { "p",
                "\x95\x5C"
                "a b" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(platform::splitCommandLine(c.line), c.args) << c.line;
}

} // namespace
} // namespace qrv

namespace qrv {
namespace {

// The test child started by its full path writes the arguments it got into
// a file: a shell would have run the text after ";" as a second command.
TEST(OsProcess, FindsAndStartsProgramsWithoutAShell)
{
    auto p = platform::createOsProcessService();
    ASSERT_TRUE(p);
    // The quotes keep a path with spaces together as the program's name when the command line is
    // split.
    std::string const child = "\"" + std::filesystem::absolute(test::binPath("qrv_test_child")).string() + "\"";
    std::filesystem::path const args = test::freshDir() / "args.txt";
    // The whole command line is passed, arguments included; just its first word names the program
    // looked for.
    EXPECT_TRUE(p->programExists((child + " -c exit").c_str()));
    EXPECT_FALSE(p->programExists("no-such-program-qrv arg"));
    EXPECT_FALSE(p->programExists(""));
    EXPECT_FALSE(p->startProgram("no-such-program-qrv", platform::SW_SHOWDEFAULT_));
    EXPECT_FALSE(p->startProgram("   ", platform::SW_SHOWDEFAULT_));
    ASSERT_TRUE(p->startProgram(
        (child + " \"" + args.string() + "\" ; no-such-program-qrv >x $(id)").c_str(), platform::SW_SHOWDEFAULT_));
    // The child runs detached; its file is complete once it holds the last line.
    std::string const expected = ";\nno-such-program-qrv\n>x\n$(id)\n";
    std::string got;
    // Waits up to 600 times 100 ms, a minute, and leaves as soon as the whole text matches, so a
    // file read half written is simply read again.
    for (int i = 0; i < 600 && got != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = test::readFile(args);
    }
    EXPECT_EQ(got, expected);
}

} // namespace
} // namespace qrv
