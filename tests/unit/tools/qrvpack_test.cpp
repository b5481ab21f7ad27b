// The packer qrvpack run as a program: create, list, extract and its refusals.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_text.h"
#include "tests/support/script_runner.h"

namespace {

namespace stdfs = std::filesystem;
using qrv::test::binPath;
using qrv::test::runProgram;

// What one extraction case prepares in its directory before the run.
enum class Before {
    None,
    LinkOutside, // out/a.txt is a symbolic link to outside.txt
    ExistingFile, // out/a.txt holds "old"
    ArchiveInTarget, // the archive itself is out/x.dpm
    HardLinkToArchive, // out/y.dpm is a second name of the archive
    HardLinkOutside, // out/a.txt is a second name of outside.txt
};

using Members = std::vector<std::pair<std::string, std::string>>;
using Expect = std::vector<std::pair<std::string, std::optional<std::string>>>; // nullopt: must not exist

// A symbolic link to a file; true when the link is there. MinGW's
// create_symlink is not implemented, so Windows gets the system call.
bool makeFileLink(stdfs::path const& target, stdfs::path const& link)
{
#ifdef _WIN32
    // A Windows link keeps its target text as given, so the slashes of "../outside.txt" become
    // backslashes first; with slashes the link would be made but not resolve.
    std::wstring const to = stdfs::path(target).make_preferred().wstring();
    DWORD const unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Windows versions that do not know the unprivileged flag refuse the whole call, so the second
    // try goes without it and then needs the privilege for links.
    if (!CreateSymbolicLinkW(link.wstring().c_str(), to.c_str(), unprivileged)
        && !CreateSymbolicLinkW(link.wstring().c_str(), to.c_str(), 0))
        return false;
    // Reads the attributes of the link itself, not of its target, so the reparse bit shows that a
    // link was made and not a plain file.
    DWORD const attributes = GetFileAttributesW(link.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    // A relative target is stored as written and resolves from the link's own folder:
    // "../outside.txt" in out/a.txt means outside.txt beside out. symlink_status does not follow
    // the link, so a missing target does not matter here.
    std::error_code ec;
    stdfs::create_symlink(target, link, ec);
    return !ec && stdfs::is_symlink(stdfs::symlink_status(link));
#endif
}

// One extraction: the archive's members, what the directory holds before,
// and what the run must do.
struct ExtractCase {
    // Shown with every failure of the case through SCOPED_TRACE.
    char const* what;
    Members members;
    Before before;
    // Goes between "extract" and the archive name. An empty text leaves two blanks in a row, which
    // run() takes as one separator.
    char const* options;
    int status;
    // An empty text is found at position 0 of whatever was printed, so a case with "" checks
    // nothing about the error output.
    char const* message; // part of the error text
    Expect files;
};

// Gives each test a directory of its own, named after the test, and runs the packer as a separate
// process. Tests give the packer names relative to that directory, and read() and write() resolve
// the same names against it. The output of a run lands there too, in stdout.txt and stderr.txt.
class QrvpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        packer = binPath("qrvpack");
        // A fatal failure here skips the test body but not TearDown, which then finds dir still
        // empty.
        ASSERT_TRUE(stdfs::exists(packer)) << "qrvpack is not built";
        dir = stdfs::temp_directory_path()
            / ("qrv_pack_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed may have left its files behind; they would change what the packer
        // finds.
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
    }
    void TearDown() override
    {
        // dir is empty when SetUp stopped before setting it; there is nothing to remove then.
        if (!dir.empty())
            stdfs::remove_all(dir);
    }
    // args: words separated by blanks; single quotes group blanks. A
    // launcher, when given, starts the packer.
    int run(std::string const& args, std::vector<std::string> const& launcher = {})
    {
        // Splits args one character at a time: "bind '/a b/qrvrun' game" gives the three words
        // bind, /a b/qrvrun and game. The launcher's words, if there are some, come before the
        // packer's path.
        std::vector<std::string> argv = launcher;
        argv.push_back(packer.string());
        bool quoted = false, inWord = false;
        for (char c : args) {
            if (c == '\'') {
                quoted = !quoted;
                // The quote itself opens the word, so '' passes an empty argument instead of
                // vanishing.
                if (!inWord)
                    argv.emplace_back();
                inWord = true;
            } else if (c == ' ' && !quoted) {
                // Only ends the word; the next one is added when its first character comes, so
                // repeated blanks make no empty arguments.
                inWord = false;
            } else {
                if (!inWord)
                    argv.emplace_back();
                inWord = true;
                argv.back() += c;
            }
        }
        // Each run uses the same two output files, so a test has to look at them before it starts
        // the next run.
        return runProgram(argv, dir, {}, dir / "stdout.txt", dir / "stderr.txt");
    }
    // A file of the directory by its UTF-8 name.
    stdfs::path at(std::string const& name) const { return dir / qrv::platform::pathFromNative(name); }
    // A file that cannot be opened reads as an empty text. Comparing with a non-empty text
    // therefore also proves that the file exists.
    std::string read(std::string const& name)
    {
        std::ifstream in(at(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces what the file held. The folder must exist already, since an ofstream creates none.
    void write(std::string const& name, std::string const& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a program is started on it.
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

    // An archive written byte by byte, so that it can hold names the packer
    // itself would refuse.
    static std::string archiveOf(std::vector<std::pair<std::string, std::string>> const& members)
    {
        auto le32 = [](std::string& out, size_t at, size_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = static_cast<char>(v >> (8 * i));
        };
        // The layout is a header of 16 bytes, 32 bytes for each member, then the data. Two members
        // thus put the data at 16 + 64 = 80. The zero fill also pads the names.
        std::string out(16 + 32 * members.size(), '\0');
        std::memcpy(out.data(), "DPMX", 4);
        le32(out, 4, out.size());
        le32(out, 8, members.size());
        std::string data;
        for (size_t i = 0; i < members.size(); ++i) {
            // A name must fit in the 24 bytes before its entry's offset field; the length is not
            // checked here.
            std::memcpy(out.data() + 16 + 32 * i, members[i].first.data(), members[i].first.size());
            // Offsets count from the start of the data, not of the file: members "A" and "cp932"
            // get 0 and 1.
            le32(out, 16 + 32 * i + 24, data.size());
            le32(out, 16 + 32 * i + 28, members[i].second.size());
            data += members[i].second;
        }
        return out + data;
    }

    // Runs one extraction case in a fresh directory.
    void extract(ExtractCase const& c)
    {
        SCOPED_TRACE(c.what);
        // Many cases share one test and so one directory; without this a case would see the files
        // of the one before.
        stdfs::remove_all(dir);
        stdfs::create_directories(dir / "out");
        std::string archive = "a.dpm";
        std::string const bytes = archiveOf(c.members);
        switch (c.before) {
        case Before::None:
            break;
        case Before::LinkOutside:
            write("outside.txt", "safe");
            // A failed ASSERT leaves this method only; a loop over cases would go on with the next
            // one.
            ASSERT_TRUE(makeFileLink("../outside.txt", dir / "out/a.txt")) << "no symbolic link can be made here";
            break;
        case Before::ExistingFile:
            write("out/a.txt", "old");
            break;
        case Before::ArchiveInTarget:
            archive = "out/x.dpm";
            break;
        case Before::HardLinkOutside:
            write("outside.txt", "safe");
            stdfs::create_hard_link(dir / "outside.txt", dir / "out/a.txt");
            break;
        case Before::HardLinkToArchive:
            // The archive has to exist before it can get a second name. The write after the switch
            // then refills the same file without replacing it, so both names still lead to one
            // file.
            write(archive, bytes);
            stdfs::create_hard_link(dir / archive, dir / "out/y.dpm");
            break;
        }
        write(archive, bytes);
        // For example "extract --force out/x.dpm out" when the archive lies in the target folder.
        EXPECT_EQ(run(std::string("extract ") + c.options + " " + archive + " out"), c.status);
        EXPECT_NE(read("stderr.txt").find(c.message), std::string::npos) << read("stderr.txt");
        // Holds for accepted and refused cases alike, and matters most where a member's name leads
        // back to the archive.
        EXPECT_EQ(read(archive), bytes) << "the archive was changed";
        // Files that must be absent are looked up without following links, so even a link to
        // nowhere counts as present.
        for (auto const& [name, content] : c.files) {
            if (content)
                EXPECT_EQ(read(name), *content) << name;
            else
                EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at(name)))) << name;
        }
    }

    stdfs::path packer;
    stdfs::path dir;
};

// Follows the names through a whole round: the archive holds them in small letters and without
// their folder, so Start.AX comes back as start.ax and sub/pic.bmp as pic.bmp.
TEST_F(QrvpackTest, CreateListExtract)
{
    write("Start.AX", "object");
    write("表.txt", "cp932 name");
    stdfs::create_directories(dir / "sub");
    write("sub/pic.bmp", std::string(1000, 'p'));
    ASSERT_EQ(run("create a.dpm Start.AX 表.txt sub/pic.bmp"), 0) << read("stderr.txt");
    ASSERT_EQ(run("list a.dpm"), 0);
    // The size is right-aligned in ten columns and two blanks stand before the name.
    EXPECT_EQ(
        qrv::test::consoleText(read("stdout.txt")), "         6  start.ax\n        10  表.txt\n      1000  pic.bmp\n");
    ASSERT_EQ(run("extract a.dpm out"), 1); // out does not exist yet
    stdfs::create_directories(dir / "out");
    ASSERT_EQ(run("extract a.dpm out"), 0) << read("stderr.txt");
    EXPECT_EQ(read("out/start.ax"), "object");
    EXPECT_EQ(read("out/表.txt"), "cp932 name");
    EXPECT_EQ(read("out/pic.bmp"), std::string(1000, 'p'));
}

#ifndef _WIN32
// On a disk that takes no more (a file-size limit stands in for it), create
// and bind fail with a message and leave the archive or program that was
// there as it was; small outputs still go through.
TEST_F(QrvpackTest, FullDiskLeavesTheOldOutput)
{
    write("start.ax", "object");
    // Large enough to be stopped by the limit, whereas an archive of start.ax alone must pass
    // under it, as the last run checks.
    write("big.bin", std::string(200000, 'b'));
    ASSERT_EQ(run("create old.dpm start.ax"), 0) << read("stderr.txt");
    std::string const old = read("old.dpm");
    // The program to be replaced gets the old archive's bytes, so one text serves for both
    // comparisons.
    write("game", old);
    for (char const* args : { "create old.dpm start.ax big.bin", "bind " QRV_BIN_DIR "/qrvrun game start.ax" }) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(args, qrv::test::fileSizeLimited()), 1);
        EXPECT_NE(read("stderr.txt").find("was left as it was"), std::string::npos) << read("stderr.txt");
        EXPECT_EQ(read("old.dpm"), old);
        EXPECT_EQ(read("game"), old);
    }
    // rfind with position 0 tests for a prefix: no temporary file may stay behind after the failed
    // runs.
    for (auto const& entry : stdfs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".qrvtmp", 0), std::string::npos) << entry.path();
    EXPECT_EQ(run("create new.dpm start.ax", qrv::test::fileSizeLimited()), 0) << read("stderr.txt");
}
#endif

// Extension libraries are no archive members: bind names them, and with
// --plugins places them beside the bound program, which then runs anywhere.
TEST_F(QrvpackTest, BindPlacesThePlugins)
{
    std::vector<uint8_t> object;
    std::string errors;
    // The script writes done.txt after its call into the library, so the file shows that the call
    // was found and returned.
    ASSERT_TRUE(qrv::test::compileScript("#lib \"koru.dll\"\n#func k_pset screen\nk_pset 3, 4, 5\n"
                                         "sdim s, 4 : s = \"ok\" : bput \"done.txt\", s, 2, 0\n",
        object, errors))
        << errors;
    write("start.ax", std::string(object.begin(), object.end()));
    std::string const game = "game" QRV_EXE_SUFFIX;
    std::string const runtime = qrv::test::binPath("qrvrun").string();
    std::map<std::string, std::string> const headless { { "QRV_PLATFORM", "headless" } };
    stdfs::create_directories(dir / "alone");
    // The quotes keep a build path with blanks in one word. Without --plugins the bind succeeds
    // and only names the library; the bound program then fails when it starts.
    ASSERT_EQ(run("bind '" + runtime + "' alone/" + game + " start.ax"), 0) << read("stderr.txt");
    EXPECT_NE(read("stderr.txt").find("uses the extension library koru.dll"), std::string::npos) << read("stderr.txt");
    EXPECT_EQ(qrv::test::runProgram(
                  { (dir / "alone" / game).string() }, dir / "alone", headless, dir / "out.txt", dir / "err.txt"),
        1);
    EXPECT_NE(read("err.txt").find("cannot load the extension library \"koru.dll\""), std::string::npos)
        << read("err.txt");

    stdfs::create_directories(dir / "shipped");
    ASSERT_EQ(run("bind --plugins '" + runtime + "' shipped/" + game + " start.ax"), 0) << read("stderr.txt");
    EXPECT_TRUE(stdfs::exists(dir / "shipped" / qrv::test::koruPath().filename())) << read("stderr.txt");
    EXPECT_EQ(qrv::test::runProgram(
                  { (dir / "shipped" / game).string() }, dir / "shipped", headless, dir / "out.txt", dir / "err.txt"),
        0)
        << read("err.txt");
    EXPECT_EQ(read("shipped/done.txt"), "ok");
}

// A page: the web runtime's files and folders (fonts, sounds) copied beside
// the program's archive; a folder without a web runtime is refused before
// anything is written.
TEST_F(QrvpackTest, WebWritesAPage)
{
    stdfs::create_directories(dir / "runtime/fonts");
    stdfs::create_directories(dir / "runtime/sounds");
    // Each file holds its own name, so a copy that landed in the wrong place would show in the
    // comparison.
    for (char const* name : { "index.html", "qrvrun.js", "qrvrun.wasm", "fonts/face.ttf", "sounds/gm.sf2" })
        write(std::string("runtime/") + name, name);
    write("start.ax", "object");
    write("pic.bmp", "picture");
    ASSERT_EQ(run("web --runtime runtime site start.ax pic.bmp"), 0) << read("stderr.txt");
    for (char const* name : { "index.html", "qrvrun.js", "qrvrun.wasm", "fonts/face.ttf", "sounds/gm.sf2" })
        EXPECT_EQ(read(std::string("site/") + name), name);
    ASSERT_EQ(run("list site/data.dpm"), 0);
    EXPECT_EQ(qrv::test::consoleText(read("stdout.txt")), "         6  start.ax\n         7  pic.bmp\n");

    stdfs::remove(dir / "runtime/qrvrun.wasm");
    EXPECT_EQ(run("web --runtime runtime other start.ax"), 1);
    EXPECT_NE(read("stderr.txt").find("qrvrun.wasm is missing"), std::string::npos) << read("stderr.txt");
    // The missing file must be noticed before the output folder is made.
    EXPECT_FALSE(stdfs::exists(dir / "other"));
    EXPECT_EQ(run("web --runtime runtime"), 1);
}

TEST_F(QrvpackTest, Refusals)
{
    // Where the file system ignores case these two are one file; the member names clash either
    // way.
    write("a.txt", "a");
    write("A.TXT", "b");
    // 17 characters, one more than a member name may have.
    write("0123456789abcdefg", "long");
    struct Case {
        char const* args;
        int status;
    } const cases[] = {
        { "create x.dpm a.txt A.TXT", 1 }, // same member name
        { "create x.dpm 0123456789abcdefg", 1 }, // longer than 16 bytes
        { "create x.dpm missing.txt", 1 },
        { "list a.txt", 1 }, // no archive
        { "bind a.txt out start.ax", 1 }, // not a runtime
        { "bind", 1 },
        { "frobnicate", 2 },
    };
    // An unknown command word gives status 2; the other refusals here give 1.
    for (auto const& c : cases)
        EXPECT_EQ(run(c.args), c.status) << c.args;
    EXPECT_FALSE(stdfs::exists(dir / "x.dpm"));
}

TEST_F(QrvpackTest, ExtractStaysInItsDirectory)
{
    // A hand-made archive whose member is named "../evil".
    std::string archive(16 + 32, '\0');
    std::memcpy(archive.data(), "DPMX", 4);
    // The data starts at 16 + 32 = 48, and the one member has 4 bytes at offset 0. If the name
    // were followed, the file would land in dir/evil.
    archive[4] = 48;
    archive[8] = 1;
    std::memcpy(archive.data() + 16, "../evil", 7);
    archive[16 + 28] = 4;
    archive += "evil";
    write("bad.dpm", archive);
    stdfs::create_directories(dir / "out");
    EXPECT_EQ(run("extract bad.dpm out"), 1);
    EXPECT_FALSE(stdfs::exists(dir / "evil"));
}

TEST_F(QrvpackTest, ExtractIsSafe)
{
    // Where good.txt comes first and must not exist, the case checks that all names are looked at
    // before the first file is written. The cp932 name ends its first character with the byte 5C,
    // a backslash in ASCII, and must still pass. The --force cases show that the option replaces
    // an old file but does not lift the other refusals.
    ExtractCase const cases[] = {
        { "plain members", { { "a.txt", "A" }, { "\x95\x5c.txt", "cp932" } }, Before::None, "", 0, "",
            { { "out/a.txt", "A" }, { "out/表.txt", "cp932" } } },
        { "member named as the archive", { { "x.dpm", "evil" } }, Before::ArchiveInTarget, "--force", 1,
            "archive being extracted", {} },
        { "hard link to the archive", { { "y.dpm", "evil" } }, Before::HardLinkToArchive, "--force", 1,
            "archive being extracted", {} },
        { "later backslash traversal", { { "good.txt", "g" }, { "..\\..\\x", "evil" } }, Before::None, "", 1,
            "separator", { { "out/good.txt", std::nullopt } } },
        { "drive letter", { { "good.txt", "g" }, { "c:x", "evil" } }, Before::None, "", 1, "colon",
            { { "out/good.txt", std::nullopt } } },
        { "dot dot", { { "..", "evil" } }, Before::None, "", 1, "directory", {} },
        { "slash", { { "/etc", "evil" } }, Before::None, "", 1, "separator", {} },
        { "trailing dot", { { "a.txt.", "evil" } }, Before::None, "", 1, "ends in a dot", {} },
        { "control byte", { { "a\tb", "evil" } }, Before::None, "", 1, "control", {} },
        { "duplicate in another case", { { "a.txt", "first" }, { "A.TXT", "second" } }, Before::None, "", 1,
            "two members", { { "out/a.txt", std::nullopt }, { "out/A.TXT", std::nullopt } } },
        { "existing file kept", { { "a.txt", "new" } }, Before::ExistingFile, "", 1, "--force",
            { { "out/a.txt", "old" } } },
        { "existing file replaced", { { "a.txt", "new" } }, Before::ExistingFile, "--force", 0, "",
            { { "out/a.txt", "new" } } },
        { "hard link replaced, not written through", { { "a.txt", "new" } }, Before::HardLinkOutside, "--force", 0, "",
            { { "out/a.txt", "new" }, { "outside.txt", "safe" } } },
        { "unknown option", { { "a.txt", "A" } }, Before::None, "--frob", 1, "unknown option",
            { { "out/a.txt", std::nullopt } } },
    };
    for (auto const& c : cases)
        extract(c);
}

// Apart from the other cases: Wine makes no symbolic links.
TEST_F(QrvpackTest, ExtractRefusesSymbolicLinks)
{
    // Even --force must not write through the link, so outside.txt has to keep its text.
    extract({ "symlink in the target", { { "a.txt", "evil" } }, Before::LinkOutside, "--force", 1, "symbolic link",
        { { "outside.txt", "safe" } } });
}

TEST_F(QrvpackTest, CreateRefusesUnsafeNames)
{
    write("a.txt.", "dot");
    write("c:x", "colon");
    write("a.txt", "a");
    struct Case {
        char const* args;
        char const* message;
    } const cases[] = {
        { "create x.dpm a.txt.", "ends in a dot" },
        { "create x.dpm c:x", "colon" },
        { "create x.dpm a.txt ./a.txt", "two members" },
    };
    // The last case names one file in two ways; without the folder part both give the member
    // a.txt.
    for (auto const& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_NE(read("stderr.txt").find(c.message), std::string::npos) << read("stderr.txt");
    }
    EXPECT_FALSE(stdfs::exists(dir / "x.dpm"));
}

} // namespace
