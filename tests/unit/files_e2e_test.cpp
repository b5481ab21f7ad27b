// Whole-file commands, text buffer line commands and bound executables, run
// as scripts on the headless runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/archive_writer.h"
#include "script_runner.h"

namespace qrv::test {
namespace {

namespace stdfs = std::filesystem;

// Runs short scripts on the built runtime and compares the text they gather in out with the
// expected text. Two tables of cases each feed one parameterised test body, while runs that need
// several programs, a special device or a packed executable have tests of their own. Scripts that
// provoke an error start with errskip 1, so that they go on and can report lasterr. Commands that
// report through stat use 0 for done and 1 for refused.
std::string counting(size_t n)
{
    std::string s(n, '\0');
    // The value of a byte tells its offset modulo 256, so the scripts can prove where data came
    // from. Four bytes at 256 are 0, 1, 2, 3, read as the little-endian 50462976; at 32764 they
    // are FC to FF in hex, which as a signed number is -66052.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i & 0xFF);
    return s;
}

std::string archiveOf(std::vector<ArchiveMember> const& members)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string. After a failure the caller still gets whatever bytes there
    // are.
    EXPECT_TRUE(buildArchive(members, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> bytesOf(std::string const& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// name becomes part of the gtest test name, so it must be unique within its table and made of
// letters and digits. out is the whole expected text, not a part of it.
struct FileCase {
    char const* name;
    char const* source;
    char const* out;
};

class FileCommands : public ::testing::TestWithParam<FileCase> { };

// Every case runs next to data.bin (bytes 0..99), big.bin (32768 bytes) and
// an archive data.dpm holding pic.bmp ("PICTURE") and 32k.bin (32768 bytes).
TEST_P(FileCommands, Collects)
{
    FileCase const& c = GetParam();
    RunOptions options;
    // The contents are set again for each case, because some scripts overwrite data.bin or
    // recreate it shorter.
    options.files["data.bin"] = counting(100);
    options.files["big.bin"] = counting(32768);
    // Members are found regardless of case, as the scripts ask for PIC.BMP and 32K.BIN. Reading
    // past a member's end is cut short: PICTURE from offset 5 gives RE and a count of 2, from
    // offset 50 nothing and 0.
    options.files["data.dpm"]
        = archiveOf({ { "pic.bmp", bytesOf("PICTURE") }, { "32k.bin", bytesOf(counting(32768)) } });
    expectCollects(c.source, options, c.out);
}

// Without a size, bload fills the variable: a fresh one takes 64 bytes, and two integers take 8
// even when 100 are asked for. bput without an offset changes an existing file in place and keeps
// its 100 bytes, whereas bput with an offset starts a new file: 4 bytes at offset 10 make it 14
// long, with zeros in front. A failed file access gives error 12, a negative size error 3.
FileCase const kFileCases[] = {
    { "BloadFillsAFreshVariable", "bload \"data.bin\", a : getb x, a, 63\nout += \"\" + bytecount + \",\" + x",
        "64,63" },
    { "BloadSizeAndOffset",
        "bload \"data.bin\", a, 10, 20 : getb x, a, 0 : getb y, a, 9 : getb z, a, 10\n"
        "out += \"\" + bytecount + \",\" + x + \",\" + y + \",\" + z",
        "10,20,29,0" },
    { "BloadStaysInsideTheVariable", "dim a, 2 : bload \"data.bin\", a, 100\nout += \"\" + bytecount", "8" },
    { "BloadMissingLeavesTheVariable", "a = 5 : errskip 1 : bload \"none.bin\", a\nout += \"\" + lasterr + \",\" + a",
        "12,5" },
    { "BloadNegativeSize", "errskip 1 : bload \"data.bin\", a, -1\nout += \"\" + lasterr", "3" },
    { "BloadMember", "sdim s, 64 : bload \"PIC.BMP\", s\nout += s + \",\" + bytecount", "PICTURE,7" },
    { "BloadMemberOffsets",
        "sdim s, 64 : bload \"pic.bmp\", s, 3, 2 : out += s + \",\" + bytecount\n"
        "sdim s, 64 : bload \"pic.bmp\", s, 0, 5 : out += \",\" + s + \",\" + bytecount\n"
        "sdim s, 64 : bload \"pic.bmp\", s, 0, 50 : out += \",\" + s + \",\" + bytecount",
        "CTU,3,RE,2,,0" },
    { "Filesize",
        "filesize \"pic.bmp\" : out += \"\" + bytecount\nfilesize \"data.bin\" : out += \",\" + bytecount\n"
        "filesize \"none\" : out += \",\" + bytecount",
        "7,100,-1" },
    { "BputWithoutOffsetNeedsTheFile", "errskip 1 : bput \"new.bin\", a, 4\nout += \"\" + lasterr", "12" },
    { "BputUpdatesInPlace",
        "a = 0x44434241 : bput \"data.bin\", a, 4 : out += \"\" + bytecount\n"
        "filesize \"data.bin\" : out += \",\" + bytecount\n"
        "sdim s, 64 : bload \"data.bin\", s, 4 : out += \",\" + s\n"
        "bload \"data.bin\", b, 1, 4 : out += \",\" + b",
        "4,100,ABCD,4" },
    { "BputWithOffsetCreatesAnew",
        "a = 0x44434241 : bput \"data.bin\", a, 4, 10 : filesize \"data.bin\" : out += \"\" + bytecount\n"
        "b = -1 : bload \"data.bin\", b, 4 : out += \",\" + b\n"
        "sdim s, 64 : bload \"data.bin\", s, 4, 10 : out += \",\" + s",
        "14,0,ABCD" },
    { "CopyMemberToDisk",
        "copyfile \"32K.BIN\", \"copy.bin\" : filesize \"copy.bin\" : out += \"\" + bytecount\n"
        "bload \"copy.bin\", a, 4, 32764 : out += \",\" + a",
        "32768,-66052" },
    { "CopyDiskFile",
        "copyfile \"big.bin\", \"copy.bin\" : filesize \"copy.bin\" : out += \"\" + bytecount\n"
        "bload \"copy.bin\", a, 4, 256 : out += \",\" + a",
        "32768,50462976" },
    { "CopyMissingSource",
        "errskip 1 : copyfile \"none.bin\", \"copy.bin\"\nfilesize \"copy.bin\"\n"
        "out += \"\" + lasterr + \",\" + bytecount",
        "12,-1" },
    { "CopyOntoItselfIsRefused",
        "errskip 1 : copyfile \"data.bin\", \"DATA.BIN\"\nfilesize \"data.bin\"\n"
        "out += \"\" + lasterr + \",\" + bytecount",
        "12,100" },
    { "CopyOntoTheArchiveIsRefused",
        "errskip 1 : copyfile \"pic.bmp\", \"data.dpm\"\nfilesize \"pic.bmp\"\n"
        "out += \"\" + lasterr + \",\" + bytecount",
        "12,7" },
};

// The lambda replaces gtest's running numbers with the case names, so that a failing case can be
// picked out by a filter.
INSTANTIATE_TEST_SUITE_P(Files, FileCommands, ::testing::ValuesIn(kFileCases),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FileCommandsErrors, IncompleteCopies)
{
    RunOptions options;
    options.files["big.bin"] = counting(32768);
    // The four backslashes become two in the script text and one in its string. The target folder
    // does not exist, so the copy fails when opening its target.
    RunResult r = runScript("errskip 1 : copyfile \"big.bin\", \"nodir\\\\x.bin\" : out += \"\" + lasterr", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.out, "12");
    // A device that takes no bytes: the copy fails, and the device stays.
    if (!stdfs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // On Linux this device can be opened but every write to it reports a full disk, so the failure
    // comes in the middle of the copy and not at its start.
    r = runScript("errskip 1 : copyfile \"big.bin\", \"/dev/full\" : out += \"\" + lasterr", options);
    EXPECT_EQ(r.out, "12");
    // Tidying up after a failed copy must not delete a target that is a device.
    EXPECT_TRUE(stdfs::exists("/dev/full"));
}

// A separate fixture type ties the second table to its own body; otherwise the file cases would
// run here as well.
class LineCommands : public ::testing::TestWithParam<FileCase> { };

TEST_P(LineCommands, Collects)
{
    FileCase const& c = GetParam();
    expectCollects(c.source, {}, c.out);
}

// Lines count from 0 and end in CR LF, which is what the script's \n yields; a bare LF does not
// split a line. Without an index lineput appends, first ending an open last line, so an empty text
// gains an empty line before x. A change that does not fit is refused whole: abc, CR LF, d, CR LF
// are 8 characters, and with the closing zero they exceed the 8 bytes of t.
FileCase const kLineCases[] = {
    { "CountAndGet",
        "sdim t, 64 : t = \"a\\nb\" : linebuf t : linecount n : lineget l, 1 : out += \"\" + n + l + stat\n"
        "lineget l, 2 : out += \",\" + l + stat",
        "2b0,b1" },
    { "FinalLineEnd", "t = \"a\\n\" : linebuf t : linecount n : lineget l, 1 : out += \"\" + n + \",\" + stat", "1,1" },
    { "PutAfterTheLastLine", "t = \"a\" : linebuf t : lineput \"x\" : out += t + stat", "a\r\nx\r\n0" },
    { "PutIntoEmpty",
        "t = \"\" : linebuf t : lineput \"x\" : out += t + \"|\"\n"
        "u = \"\" : linebuf u : lineput \"x\", 0 : out += u",
        "\r\nx\r\n|x\r\n" },
    { "Replace", "t = \"a\\nb\" : linebuf t : lineput \"x\", 0, 1 : out += t", "x\r\nb" },
    { "Delete",
        "t = \"a\\nb\" : linebuf t : linedel 0 : out += t + \"|\"\n"
        "u = \"a\\nb\" : linebuf u : linedel 1 : out += u + \"|\" + stat\n"
        "linedel 5 : out += \"\" + stat",
        "b|a\r\n|01" },
    { "LfOnlyIsOneLine", "t = \"a\\x0ab\\x0a\" : linebuf t : linecount n : out += \"\" + n", "1" },
    { "LinebufMakesAString", "a = 0 : linebuf a : lineput \"hi\", 0 : out += a", "hi\r\n" },
    { "BeforeAnyLinebuf",
        "lineput \"x\" : out += \"\" + stat\nl = \"old\" : lineget l : out += l\n"
        "n = 7 : linecount n : out += \"\" + n",
        "1old7" },
    { "ChangesBeyondTheVariableAreRefused",
        "sdim t, 8 : t = \"abc\" : linebuf t : lineput \"d\" : out += t + stat\n"
        "lineput \"\", -1 : out += \"|\" + t + stat",
        "abc1|abc\r\n0" },
    { "LinegetIntoASmallTarget",
        "sdim t, 64 : t = \"0123456789\\nb\" : linebuf t : sdim l, 8 : l = \"old\" : lineget l, 0\n"
        "out += l + stat",
        "old1" },
    { "LinegetFromItself", "sdim t, 64 : t = \"first\\nsecond\" : linebuf t : lineget t, 1 : out += t + stat",
        "second0" },
    { "BufferFollowsTheVariable",
        "t = \"a\" : linebuf t : sdim t, 64 : t = \"x\\ny\\nz\" : linecount n : out += \"\" + n", "3" },
};

INSTANTIATE_TEST_SUITE_P(Lines, LineCommands, ::testing::ValuesIn(kLineCases),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LineCommandsErrors, LinecountNeedsAnInteger)
{
    // s holds a string, so it cannot take the count; the second script line still runs and records
    // error 6.
    RunResult r = runScript("t = \"a\" : linebuf t : s = \"x\" : errskip 1 : linecount s\nout += \"\" + lasterr");
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.out, "6");
}

// The text buffer belongs to the program that chose it: after a chain to
// another object file there is none.
TEST(LineCommandsErrors, ChainLeavesNoBuffer)
{
    std::vector<uint8_t> second;
    std::string errors;
    // The second program reports its stat through a file. The final 0 in bput is an offset, and it
    // is needed because bput without one fails when the file does not exist.
    ASSERT_TRUE(
        compileScript("lineput \"x\" : s = \"\" + stat : textlen n, s : bput \"chain.txt\", s, n, 0", second, errors))
        << errors;
    RunOptions options;
    options.files["second.ax"] = std::string(second.begin(), second.end());
    // The answer comes from the second program by way of chain.txt, so out is not gathered from
    // this run.
    options.collectOutput = false;
    RunResult r = runScript("sdim t, 64 : linebuf t : runobj \"second.ax\"", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // A stat of 1 is the same answer lineput gives before any linebuf, so the buffer chosen by the
    // first program is gone.
    EXPECT_EQ(readFile(r.dir / "chain.txt"), "1");
}

// A copy of the runtime bound with an archive: it loads start.ax from its
// own archive, reads members through the file layer and starts with the
// binding block's settings.
TEST(BoundExecutable, RunsItsOwnArchive)
{
    stdfs::path const runtime = binPath("qrvrun");
    stdfs::path const packer = binPath("qrvpack");
    stdfs::path const dir = freshDir();
    std::vector<uint8_t> object;
    std::string errors;
    // The script asks for msg.txt while the packed file is Msg.TXT, so the lookup must ignore case
    // here too. It adds the command line, then writes with offset 0 to create the result file.
    ASSERT_TRUE(compileScript("sdim s, 64 : bload \"msg.txt\", s : s += \",\" + argline\n"
                              "textlen n, s : bput \"result.txt\", s, n, 0",
        object, errors))
        << errors;
    writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
    writeFile(dir / "Msg.TXT", "packed");
    std::string const game = "game" QRV_EXE_SUFFIX;
    // The packer runs inside dir, so the bare file names and the output name are resolved there.
    ASSERT_EQ(runProgram({ packer.string(), "bind", runtime.string(), game, "--size", "320x200", "--flags", "1",
                             "start.ax", "Msg.TXT" },
                  dir, {}, dir / "pack-out.txt", dir / "pack.txt"),
        0)
        << readFile(dir / "pack.txt");
    // With the loose files gone, the program and its message can only come from the archive inside
    // the executable.
    stdfs::remove(dir / "start.ax");
    stdfs::remove(dir / "Msg.TXT");
    writeFile(dir / "events.txt", "0 menu 0\n");
    // The two arguments reach the script as one argline joined by a space. The environment selects
    // the headless backend and the event file that picks the menu item.
    int const status = runProgram({ (dir / game).string(), "hello", "world" }, dir,
        { { "QRV_PLATFORM", "headless" }, { "QRV_EVENTS", "events.txt" } }, dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(status, 0) << readFile(dir / "err.txt");
    EXPECT_EQ(readFile(dir / "result.txt"), "packed,hello world");
    // No about item in a bound copy started without Ctrl held: choosing
    // it from the (scripted) menu shows nothing.
    EXPECT_EQ(readFile(dir / "err.txt").find("QRV information"), std::string::npos) << readFile(dir / "err.txt");
}

} // namespace
} // namespace qrv::test
