// Whole-file commands, text buffer line commands and bound executables, run
// as scripts on the headless runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "services/files/archive_writer.h"
#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

namespace stdfs = std::filesystem;

// Byte i of the result is i mod 256, so a value read back tells which offset it came from. The
// pattern starts over at 256: bytes 255, 256 and 257 are 255, 0 and 1.
std::string counting(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i & 0xFF);
    return s;
}

// The check is EXPECT and not ASSERT because GoogleTest's ASSERT macros return without a value and
// so need a void function. A failed build is therefore reported, and the caller goes on with
// whatever bytes there are.
std::string archiveOf(std::vector<ArchiveMember> const& members)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(buildArchive(members, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// Converting char to uint8_t wraps modulo 256, so a char holding 0xFF stays 0xFF even where char
// is signed. counting() data passes through unchanged.
std::vector<uint8_t> bytesOf(std::string const& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// One row of a script table, used by both FileCommands and LineCommands. The pointers refer to
// string literals, which live as long as the program, so rows can be copied freely.
struct FileCase {
    char const* name;
    char const* source;
    // The full text the script must have gathered in its variable out, compared as a whole. Rows
    // separate their values with commas or bars so that neighbouring numbers can't run together.
    char const* out;
};

// Adds nothing to its base. It exists as a type of its own so that its tests and their parameter
// table stay apart from those of LineCommands, which takes the same row type.
class FileCommands : public ::testing::TestWithParam<FileCase> { };

// Every case runs next to data.bin (bytes 0..99), big.bin (32768 bytes) and
// an archive data.dpm holding pic.bmp ("PICTURE") and 32k.bin (32768 bytes).
TEST_P(FileCommands, Collects)
{
    FileCase const& c = GetParam();
    RunOptions options;
    // Values equal offsets in this file. Loading 10 bytes from offset 20 must give 20 at index 0
    // and 29 at index 9, while index 10 still reads 0 because byte 30 was not asked for.
    options.files["data.bin"] = counting(100);
    // Four bytes read at offset 256 are 0, 1, 2, 3, which make the little-endian integer
    // 0x03020100, or 50462976, the number the CopyDiskFile row expects.
    options.files["big.bin"] = counting(32768);
    // Member names are lower case here while some rows ask for PIC.BMP or 32K.BIN, so the lookup
    // has to ignore case. The last four bytes of 32k.bin, from offset 32764, are FC FD FE FF, read
    // as -66052; that number proves a copy complete to its end.
    options.files["data.dpm"]
        = archiveOf({ { "pic.bmp", bytesOf("PICTURE") }, { "32k.bin", bytesOf(counting(32768)) } });
    expectCollects(c.source, options, c.out);
}

// Rows that expect an error start with errskip 1, so the script goes on and can report lasterr: 12
// for a file that can't be used, 3 for a negative size. The bput rows pin down the offset
// argument. Without it the file must exist and is changed in place: data.bin stays 100 bytes long
// and byte 4 is still 4. With offset 10 the file is made anew: ten zero bytes and the four of
// 0x44434241, stored low byte first as ABCD, give 14.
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

// The lambda makes the row's name part of the test name, as in
// Files/FileCommands.Collects/Filesize. GoogleTest wants such names unique within the suite and
// made of letters and digits, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Files, FileCommands, ::testing::ValuesIn(kFileCases),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FileCommandsErrors, IncompleteCopies)
{
    RunOptions options;
    options.files["big.bin"] = counting(32768);
    // Two rounds of escaping apply: the four backslashes in C++ become two in the script source,
    // which stand for one in the path. The folder nodir does not exist, so the target can't be
    // created.
    RunResult r = runScript("errskip 1 : copyfile \"big.bin\", \"nodir\\\\x.bin\" : out += \"\" + lasterr", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.out, "12");
    // A device that takes no bytes: the copy fails, and the device stays.
    if (!stdfs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Opening /dev/full works, but each write to it fails for lack of space. This reaches the
    // failure in the middle of a copy, where the missing folder above stops it at the start.
    r = runScript("errskip 1 : copyfile \"big.bin\", \"/dev/full\" : out += \"\" + lasterr", options);
    EXPECT_EQ(r.out, "12");
    // A failed copy that cleaned up by deleting its target by name could take the device node with
    // it.
    EXPECT_TRUE(stdfs::exists("/dev/full"));
}

#ifndef _WIN32
// Every command that writes a whole file, run where a file may not grow past
// about 32 KiB, as on a full disk: the command reports error 12, an existing
// file keeps its old content, a new one is not created, and no partial or
// temporary file is left behind. Each case writes save.dat, which starts as
// 1000 bytes of "old" save, or new.dat, which does not exist.
struct FullDiskCase {
    char const* name;
    char const* source;
    // The file the command writes. It also selects the check: save.dat must keep its old content,
    // another name must not exist afterwards.
    char const* target;
};

// The sizes are chosen to pass the limit clearly. An array of 50000 integers of 4 bytes holds
// 200000 bytes, and a picture of 400 by 300 has 120000 pixels, too many even at one byte each.
FullDiskCase const kFullDiskCases[] = {
    { "BputWithOffset", "dim a, 50000 : a = 7 : bput \"save.dat\", a, 200000, 0", "save.dat" },
    { "BputWithoutOffset", "dim a, 50000 : a = 7 : bput \"save.dat\", a", "save.dat" },
    { "BputOfANewFile", "dim a, 50000 : bput \"new.dat\", a, 200000, 0", "new.dat" },
    { "Copyfile", "copyfile \"big.bin\", \"save.dat\"", "save.dat" },
    { "CopyfileToANewFile", "copyfile \"big.bin\", \"new.dat\"", "new.dat" },
    { "Bmpwrite", "screen 0, 400, 300, 0 : bmpwrite \"save.dat\"", "save.dat" },
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> { };

TEST_P(FullDisk, LeavesTheOldFile)
{
    std::string const old(1000, 'o');
    RunOptions options;
    options.launcher = fileSizeLimited();
    options.files["save.dat"] = old;
    // About six times the limit, so the copy is bound to break off after some of the data has been
    // written.
    options.files["big.bin"] = counting(200000);
    // errskip 1 goes in front of the row's command so that its error does not end the run. The
    // added second line then collects the error number and the byte count.
    RunResult r = runScript(
        std::string("errskip 1 : ") + GetParam().source + "\nout += \"\" + lasterr + \",\" + bytecount", options);
    ASSERT_EQ(r.compileErrors, "");
    // On POSIX systems a write past the file size limit can raise a signal that ends the process.
    // Exit code 0 shows that the runtime met an ordinary write error and ran on.
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, "12,0");
    // The target is wrapped in std::string because comparing two char pointers with == would
    // compare addresses and not text.
    if (std::string(GetParam().target) == "save.dat")
        EXPECT_EQ(readFile(r.dir / "save.dat"), old);
    else
        EXPECT_FALSE(stdfs::exists(r.dir / GetParam().target));
    // rfind with position 0 can match only at the very start of the name, so this is a prefix
    // test: npos means the name does not begin with .qrvtmp.
    for (auto const& entry : stdfs::directory_iterator(r.dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".qrvtmp", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Files, FullDisk, ::testing::ValuesIn(kFullDiskCases),
    [](auto const& info) { return std::string(info.param.name); });

// The same limit lets writes under it through: the cases above fail for the
// size alone. A replaced file keeps its permissions.
TEST(FullDiskControl, SmallWritesSucceed)
{
    RunOptions options;
    options.launcher = fileSizeLimited();
    options.files["save.dat"] = std::string(1000, 'o');
    options.files["small.bin"] = counting(3000);
    RunResult r = runScript("a = 0x44434241 : bput \"save.dat\", a, 4 : out += \"\" + bytecount\n"
                            "copyfile \"small.bin\", \"copy.bin\" : screen 0, 32, 16, 0 : bmpwrite \"s.bmp\"",
        options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, "4");
    // bput without an offset writes over the first four bytes and leaves the rest, so 996 of the
    // 1000 old bytes follow ABCD.
    EXPECT_EQ(readFile(r.dir / "save.dat"), "ABCD" + std::string(996, 'o'));
    EXPECT_EQ(readFile(r.dir / "copy.bin"), counting(3000));
    EXPECT_TRUE(stdfs::exists(r.dir / "s.bmp"));
}
#endif

#ifndef _WIN32
// A file reached through a symbolic link is replaced where it lies (the link
// stays a link), and a replaced file keeps its permissions.
TEST(FileCommandsReplace, KeepsLinksAndPermissions)
{
    // The steps are done by hand here, without runScript, because the link and the file mode must
    // be in place before the runtime starts, and the options used elsewhere give files as names
    // and contents.
    auto dir = freshDir();
    std::vector<uint8_t> object;
    std::string errors;
    // Both commands pass offset 0, which selects the path that replaces a whole file. Without the
    // offset the files would be changed in place, and links and modes would not be put to the
    // test.
    ASSERT_TRUE(compileScript("s = \"new\" : bput \"link.dat\", s, 3, 0 : bput \"mode.dat\", s, 3, 0", object, errors))
        << errors;
    writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
    writeFile(dir / "real.dat", "old content");
    // The link target is relative and is resolved from the folder that holds the link, so it finds
    // real.dat whatever the current directory is.
    stdfs::create_symlink("real.dat", dir / "link.dat");
    writeFile(dir / "mode.dat", "old");
    // Owner read, write and execute is an unusual mode for a data file. A newly created file would
    // normally lack the execute bit, so a replacement that did not take over the mode shows up.
    auto const mode = stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::owner_exec;
    stdfs::permissions(dir / "mode.dat", mode);
    std::string err;
    ASSERT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 0) << err;
    // Renaming a new file over the name link.dat would leave a regular file here and the old
    // content in real.dat.
    EXPECT_TRUE(stdfs::is_symlink(dir / "link.dat"));
    EXPECT_EQ(readFile(dir / "real.dat"), "new");
    // The mask keeps the nine read, write and execute bits and drops special ones such as
    // set-user-ID before the comparison.
    EXPECT_EQ(stdfs::status(dir / "mode.dat").permissions() & stdfs::perms::all, mode);
    EXPECT_EQ(readFile(dir / "mode.dat"), "new");
}
#endif

class LineCommands : public ::testing::TestWithParam<FileCase> { };

TEST_P(LineCommands, Collects)
{
    FileCase const& c = GetParam();
    expectCollects(c.source, {}, c.out);
}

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
    // Assigning a text makes s a string variable, which linecount refuses as its target with error
    // 6.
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
    // The second program has chosen no buffer, so lineput must set stat to 1, which it saves as
    // text. textlen supplies the exact length, so that chain.txt holds one character and no
    // padding.
    ASSERT_TRUE(
        compileScript("lineput \"x\" : s = \"\" + stat : textlen n, s : bput \"chain.txt\", s, n, 0", second, errors))
        << errors;
    RunOptions options;
    options.files["second.ax"] = std::string(second.begin(), second.end());
    options.collectOutput = false;
    // The buffer is chosen right before the chain. If it survived, lineput in second.ax would find
    // it and chain.txt would hold 0.
    RunResult r = runScript("sdim t, 64 : linebuf t : runobj \"second.ax\"", options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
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
    // The script asks for msg.txt although the file is packed as Msg.TXT, so the lookup in the
    // bound archive must ignore case as well.
    ASSERT_TRUE(compileScript("sdim s, 64 : bload \"msg.txt\", s : s += \",\" + argline\n"
                              "textlen n, s : bput \"result.txt\", s, n, 0",
        object, errors))
        << errors;
    writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
    writeFile(dir / "Msg.TXT", "packed");
    std::string const game = "game" QRV_EXE_SUFFIX;
    // The packer runs inside dir, so the output and member names are relative to it, while the
    // runtime is named by its full path.
    ASSERT_EQ(runProgram({ packer.string(), "bind", runtime.string(), game, "--size", "320x200", "--flags", "1",
                             "start.ax", "Msg.TXT" },
                  dir, {}, dir / "pack-out.txt", dir / "pack.txt"),
        0)
        << readFile(dir / "pack.txt");
    // With the loose files gone, the program can get its script and its text from the bound
    // archive alone. Left in place, they could hide a failure to read it.
    stdfs::remove(dir / "start.ax");
    stdfs::remove(dir / "Msg.TXT");
    writeFile(dir / "events.txt", "0 menu 0\n");
    // The two arguments are meant for the script, which sees them joined by a space in argline.
    // The environment selects the headless backend and the event file written above.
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
