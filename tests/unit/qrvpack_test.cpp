// The packer qrvpack run as a program: create, list, extract and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script_runner.h"

namespace {

namespace stdfs = std::filesystem;
using qrv::test::binPath;
using qrv::test::runProgram;

// Drives the packer from outside, judging it by exit status, printed text and the files it leaves.
// SetUp finds the program and makes an empty folder named after the test; write puts input there,
// run starts the packer with its output sent to stdout.txt and stderr.txt, and read fetches those
// or extracted members. Output is read after the run that made it, and TearDown deletes the
// folder.
class QrvpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        packer = binPath("qrvpack");
        ASSERT_TRUE(stdfs::exists(packer)) << "qrvpack is not built";
        dir = stdfs::temp_directory_path()
            / ("qrv_pack_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp returns before dir is set, and TearDown still runs.
        if (!dir.empty())
            stdfs::remove_all(dir);
    }
    // args: words separated by blanks; single quotes group blanks.
    int run(std::string const& args)
    {
        std::vector<std::string> argv { packer.string() };
        bool quoted = false, inWord = false;
        for (char c : args) {
            if (c == '\'') {
                quoted = !quoted;
                // The quote itself begins a word, so '' passes one empty argument; inside a word
                // it only groups, so a' 'b is the single argument "a b".
                if (!inWord)
                    argv.emplace_back();
                inWord = true;
            } else if (c == ' ' && !quoted) {
                inWord = false;
            } else {
                if (!inWord)
                    argv.emplace_back();
                inWord = true;
                argv.back() += c;
            }
        }
        return runProgram(argv, dir, {}, dir / "stdout.txt", dir / "stderr.txt");
    }
    std::string read(std::string const& name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(std::string const& name, std::string const& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    stdfs::path packer;
    stdfs::path dir;
};

TEST_F(QrvpackTest, CreateListExtract)
{
    write("Start.AX", "object");
    write("表.txt", "cp932 name");
    stdfs::create_directories(dir / "sub");
    write("sub/pic.bmp", std::string(1000, 'p'));
    ASSERT_EQ(run("create a.dpm Start.AX 表.txt sub/pic.bmp"), 0) << read("stderr.txt");
    ASSERT_EQ(run("list a.dpm"), 0);
    // Sizes are right-aligned in ten columns; names come back in lower case and without their
    // folder, so sub/pic.bmp is listed as pic.bmp.
    EXPECT_EQ(read("stdout.txt"), "         6  start.ax\n        10  表.txt\n      1000  pic.bmp\n");
    ASSERT_EQ(run("extract a.dpm out"), 1); // out does not exist yet
    stdfs::create_directories(dir / "out");
    ASSERT_EQ(run("extract a.dpm out"), 0) << read("stderr.txt");
    EXPECT_EQ(read("out/start.ax"), "object");
    EXPECT_EQ(read("out/表.txt"), "cp932 name");
    EXPECT_EQ(read("out/pic.bmp"), std::string(1000, 'p'));
}

TEST_F(QrvpackTest, Refusals)
{
    write("a.txt", "a");
    write("A.TXT", "b");
    // Seventeen characters, one over the limit.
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
    for (auto const& c : cases)
        EXPECT_EQ(run(c.args), c.status) << c.args;
    // A refused create must leave no archive behind, not even a partial one.
    EXPECT_FALSE(stdfs::exists(dir / "x.dpm"));
}

TEST_F(QrvpackTest, ExtractStaysInItsDirectory)
{
    // A hand-made archive whose member is named "../evil".
    std::string archive(16 + 32, '\0');
    std::memcpy(archive.data(), "DPMX", 4);
    archive[4] = 48;
    archive[8] = 1;
    std::memcpy(archive.data() + 16, "../evil", 7);
    archive[16 + 28] = 4;
    archive += "evil";
    write("bad.dpm", archive);
    stdfs::create_directories(dir / "out");
    EXPECT_EQ(run("extract bad.dpm out"), 1);
    // out/../evil would land here; the status alone would not reveal a file written before the
    // refusal.
    EXPECT_FALSE(stdfs::exists(dir / "evil"));
}

} // namespace
