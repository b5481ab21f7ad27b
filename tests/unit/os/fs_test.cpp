// The file-name rule for script names, on each system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = stdfs::temp_directory_path()
            / ("qrv_fs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
        oldCwd = stdfs::current_path();
        stdfs::current_path(dir);
    }
    void TearDown() override
    {
        stdfs::current_path(oldCwd);
        stdfs::remove_all(dir);
    }
    static void write(stdfs::path const& p, std::string const& text)
    {
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Content of the file the script name opens, or "<none>".
    static std::string contentOf(char const* scriptName)
    {
        std::FILE* f = qrv::fs::open(scriptName, "rb");
        if (!f)
            return "<none>";
        char buf[64];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        return std::string(buf, n);
    }

    stdfs::path dir;
    stdfs::path oldCwd;
};

TEST_F(FsTest, ResolvesSeparatorsAndCase)
{
    write(dir / "Data" / "Pic.BMP", "pic");
    write(dir / "Data" / "sub" / "a.txt", "a");
    struct Case {
        char const* name;
        char const* content;
    } const cases[] = {
        { "Data/Pic.BMP", "pic" },
        { "Data\\Pic.BMP", "pic" },
        { "data\\pic.bmp", "pic" },
        { "DATA\\SUB\\A.TXT", "a" },
        { ".\\data\\.\\sub\\..\\pic.bmp", "pic" },
        { "data\\\\pic.bmp", "pic" },
        { "data\\pic.bm", "<none>" },
        { "nodir\\pic.bmp", "<none>" },
        { "data", "<none>" }, // a directory is no file
        { "", "<none>" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(contentOf(c.name), c.content) << c.name;

    std::string const absolute = (dir / "DATA" / "PIC.bmp").string();
    EXPECT_EQ(contentOf(absolute.c_str()), "pic");
}

TEST_F(FsTest, ExactMatchWins)
{
    write(dir / "abc.txt", "lower");
    write(dir / "ABC.txt", "upper");
#ifdef _WIN32
    // The system ignores case itself: both names are one file, the last written.
    EXPECT_EQ(contentOf("abc.txt"), "upper");
    EXPECT_EQ(contentOf("ABC.txt"), "upper");
#else
    EXPECT_EQ(contentOf("abc.txt"), "lower");
    EXPECT_EQ(contentOf("ABC.txt"), "upper");
#endif
    // No exact match: the entry that sorts first byte-wise.
    EXPECT_EQ(contentOf("Abc.TXT"), "upper");
}

TEST_F(FsTest, Cp932Names)
{
    // "表" is 0x95 0x5C in CP932: its trail byte is a backslash.
    write(dir / u8"表" / u8"日本語.txt", "jp");
    EXPECT_EQ(contentOf("\x95\x5C\\\x93\xFA\x96\x7B\x8C\xEA.txt"), "jp");
    EXPECT_EQ(contentOf("\x95\x5C\\\x93\xFA\x96\x7B\x8C\xEA.TXT"), "jp");
    EXPECT_TRUE(qrv::fs::exists("\x95\x5C"));

    ASSERT_TRUE(qrv::fs::changeDir("\x95\x5C"));
    std::string const cwd = qrv::fs::currentDir();
    ASSERT_GE(cwd.size(), 2u);
    EXPECT_EQ(cwd.substr(cwd.size() - 2), "\x95\x5C");
}

// The names of the entries in a folder, as the file system stores them
// (exists() cannot tell the cases apart where the system ignores case).
static std::vector<std::string> entryNames(stdfs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& e : stdfs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FsTest, NewNamesKeepTheirLastComponent)
{
    stdfs::create_directories(dir / "Save");
    std::FILE* f = qrv::fs::open("save\\New.Dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(entryNames(dir), std::vector<std::string> { "Save" });
    EXPECT_EQ(entryNames(dir / "Save"), std::vector<std::string> { "New.Dat" });
    // An existing entry matching without regard to case is reused.
    f = qrv::fs::open("SAVE\\new.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(entryNames(dir), std::vector<std::string> { "Save" });
    EXPECT_EQ(entryNames(dir / "Save"), std::vector<std::string> { "New.Dat" });
}

TEST_F(FsTest, DirectoryOperations)
{
    EXPECT_TRUE(qrv::fs::makeDir("Made"));
    EXPECT_FALSE(qrv::fs::makeDir("made")); // exists already, in another case
    EXPECT_TRUE(qrv::fs::changeDir("MADE"));
#ifdef _WIN32
    // Windows keeps the case the caller gave for the current folder.
    EXPECT_TRUE(stdfs::equivalent(stdfs::current_path(), dir / "Made"));
#else
    EXPECT_EQ(stdfs::current_path().filename(), "Made");
#endif
    write(stdfs::current_path() / "x.txt", "x");
    EXPECT_TRUE(qrv::fs::removeFile("X.TXT"));
    EXPECT_FALSE(qrv::fs::removeFile("X.TXT"));
    EXPECT_FALSE(qrv::fs::exists("x.txt"));
}

TEST_F(FsTest, FileHelpers)
{
    write(dir / "f.bin", std::string(1000, 'z'));
    std::FILE* f = qrv::fs::open("F.BIN", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qrv::fs::fileLength(f), 1000);
    EXPECT_TRUE(qrv::fs::seek(f, 990));
    EXPECT_EQ(qrv::fs::tell(f), 990);
    EXPECT_FALSE(qrv::fs::seek(f, -1));
    std::fclose(f);
    EXPECT_TRUE(qrv::fs::sameFile("f.bin", "F.BIN"));
    write(dir / "g.bin", "g");
    EXPECT_FALSE(qrv::fs::sameFile("f.bin", "g.bin"));
    EXPECT_FALSE(qrv::fs::sameFile("f.bin", "missing"));

    EXPECT_TRUE(qrv::fs::setExecutable((dir / "g.bin").string()));
#ifndef _WIN32 // Windows runs a file by its name: there is no mode to set
    auto const perms = stdfs::status(dir / "g.bin").permissions();
    EXPECT_NE(perms & stdfs::perms::owner_exec, stdfs::perms::none);
#endif
    EXPECT_FALSE(qrv::fs::setExecutable((dir / "missing.bin").string()));
}

#ifndef _WIN32
// Opening a FIFO would wait for its other end: it is refused at once, for
// reading and writing, as a directory is; a device stays usable.
TEST_F(FsTest, PipesAndDirectoriesAreNoFiles)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    stdfs::create_directories(dir / "sub");
    for (char const* mode : { "rb", "wb", "r+b" }) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(qrv::fs::open("pipe", mode), nullptr);
        EXPECT_EQ(qrv::fs::open("sub", mode), nullptr);
    }
    std::FILE* f = qrv::fs::open("/dev/null", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite("x", 1, 1, f), 1u);
    std::fclose(f);
}
#endif

TEST(FsExecutable, PathAndDirectory)
{
    std::string const path = qrv::fs::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(stdfs::exists(path));
    std::string const dir = qrv::fs::executableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(stdfs::path(path).parent_path().string(), dir);
    EXPECT_EQ(qrv::fs::executablePathText(), path); // an ASCII path is the same text
}

} // namespace
