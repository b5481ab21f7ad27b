// The packed-data archive and the file layer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/files/archive.h"
#include "services/files/archive_writer.h"

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string const& s)
{
    return Bytes(s.begin(), s.end());
}

// Binary mode stops Windows from turning newline bytes into two, which would shift the offsets
// inside an image. An existing file is replaced, and the stream closes on return, so the bytes are
// written out before a test opens the file.
void writeBytes(stdfs::path const& p, Bytes const& data)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<char const*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Writes in place, lowest byte first whatever the host's byte order: 48 becomes 30 00 00 00 in
// hex. The vector is not grown, so bytes at to at + 3 must already exist.
void putLe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A hand-made directory entry (names are stored exactly as given).
struct RawEntry {
    std::string name;
    // Counted from the data base that the header names, not from the start of the file.
    uint32_t offset;
    uint32_t size;
};

// Lays out a 16-byte header, one 32-byte record per entry and then the data. The count and the
// data base are written as passed and not worked out from the entries, so that a test can make
// them lie. A consistent image with one entry has its data base at 16 + 32 = 48.
Bytes rawArchive(std::vector<RawEntry> const& entries, Bytes const& data, uint32_t count, uint32_t dataOffset)
{
    // The zero fill supplies the padding after short names as well as the header and record bytes
    // that are not set below.
    Bytes b(16 + 32 * entries.size(), 0);
    std::memcpy(b.data(), "DPMX", 4);
    putLe32(b, 4, dataOffset);
    putLe32(b, 8, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t const at = 16 + 32 * i;
        // Up to 20 bytes are copied although a name ends after 16, so a test can put stray bytes
        // behind a full name. The limit also keeps the copy clear of the offset field at 24.
        std::memcpy(b.data() + at, entries[i].name.data(), std::min<size_t>(entries[i].name.size(), 20));
        putLe32(b, at + 24, entries[i].offset);
        putLe32(b, at + 28, entries[i].size);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Gives each test an empty directory of its own as the working directory, so that relative names
// reach the test's own files both for archives and for the fallback to disk. The open archive is
// state shared through the qrv functions, not an object of the fixture, so it has to be closed
// between tests.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = stdfs::temp_directory_path()
            / ("qrv_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run may have left behind if it ended before TearDown.
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
        // Must be saved before the switch below, because TearDown goes back to it.
        oldCwd = stdfs::current_path();
        stdfs::current_path(dir);
    }
    void TearDown() override
    {
        // The order matters: Windows does not delete an open file or a directory that is some
        // process's current one, so the archive is closed and the directory left before the tree
        // is removed.
        qrv::closeArchive();
        stdfs::current_path(oldCwd);
        stdfs::remove_all(dir);
    }
    // Writes an archive built from members to data.dpm and opens it.
    void openBuilt(std::vector<qrv::ArchiveMember> const& members)
    {
        Bytes archive;
        std::string error;
        // A failing ASSERT returns from this helper alone; the calling test carries on with its
        // next statement.
        ASSERT_TRUE(qrv::buildArchive(members, archive, error)) << error;
        writeBytes(dir / "data.dpm", archive);
        // The relative name works because SetUp made dir the current directory. The 0 is the
        // position of the archive within the file.
        ASSERT_EQ(qrv::openArchive("data.dpm", 0), 0);
    }
    // Calls readFile with a guard zone behind the requested size, then trims out to the bytes
    // delivered. For size 4 the buffer has 12 bytes, and bytes 4 to 11 must still be 0xEE
    // afterwards. A negative result leaves out empty and is passed on.
    int32_t read(char const* name, Bytes& out, uint32_t size, int32_t offset)
    {
        out.assign(size + 8, 0xEE);
        int32_t n = qrv::readFile(name, out.data(), size, offset);
        for (size_t i = size; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "write past the requested size";
        out.resize(n >= 0 ? static_cast<size_t>(n) : 0);
        return n;
    }

    stdfs::path dir;
    stdfs::path oldCwd;
};

TEST_F(ArchiveTest, LooksUpNamesWithoutRegardToAsciiCase)
{
    openBuilt({ { "pic.bmp", bytesOf("PICTURE") }, { "start.ax", bytesOf("code") } });
    // Nine bytes against the member's seven, so the size alone tells which of the two was found.
    writeBytes(dir / "pic.bmp ", bytesOf("disk copy"));

    struct Case {
        char const* name;
        int64_t size;
    } const cases[] = {
        { "pic.bmp", 7 },
        { "PIC.BMP", 7 },
        { "Pic.Bmp", 7 },
        { "start.ax", 4 },
        { "pic.bmp ", 9 }, // trailing blank: not the member, the disk file
        { "pic.bm", -1 },
        { "missing.txt", -1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qrv::fileSize(c.name), c.size) << c.name;
}

TEST_F(ArchiveTest, LowersTrailBytesOfDoubleByteCharactersToo)
{
    // 0x83 0x41 is a double-byte character whose trail byte is "A".
    Bytes data = bytesOf("xyz");
    // Two records put the data base at 16 + 64 = 80. The members are 1 and 2 bytes long, so a
    // returned size shows which one matched.
    Bytes image = rawArchive({ { "\x83\x61.txt", 0, 1 }, { "\x83\x42.txt", 1, 2 } }, data, 2, 16 + 64);
    writeBytes(dir / "data.dpm", image);
    ASSERT_EQ(qrv::openArchive("data.dpm", 0), 0);

    // The request is lowered byte by byte, so the trail byte 0x41 becomes 0x61 and meets the first
    // entry.
    EXPECT_EQ(qrv::fileSize("\x83\x41.txt"), 1);
    EXPECT_EQ(qrv::fileSize("\x83\x61.txt"), 1);
    // Stored without lowering: no request can reach it.
    EXPECT_EQ(qrv::fileSize("\x83\x42.txt"), -1);
    // Lowering leaves 0x62 as it is, and the stored 0x42 is compared unlowered, so the two differ.
    EXPECT_EQ(qrv::fileSize("\x83\x62.txt"), -1);
}

TEST_F(ArchiveTest, ReadFileStaysInsideTheMember)
{
    // The archive has a second member, so a read that ran past the end of the first could pick up
    // letters instead of stopping after the digits.
    openBuilt({ { "a.bin", bytesOf("0123456789") }, { "b.bin", bytesOf("ABCDEFGHIJ") } });
    Bytes out;
    // The result is the smaller of the size asked for and the bytes left: 100 bytes at offset 8 of
    // 10 give 2. A negative offset reads from the start, and one at or past the end gives 0, not
    // the -1 of a missing file.
    struct Case {
        uint32_t size;
        int32_t offset;
        std::string expect;
    } const cases[] = {
        { 10, -1, "0123456789" },
        { 4, 0, "0123" },
        { 3, 7, "789" },
        { 100, 0, "0123456789" }, // larger than the member: the member's bytes only
        { 100, 8, "89" },
        { 5, 10, "" }, // at the end
        { 5, 50, "" }, // beyond the end
        { 5, -20, "01234" },
        { 0, 0, "" },
    };
    for (auto const& c : cases) {
        int32_t n = read("A.BIN", out, c.size, c.offset);
        EXPECT_EQ(n, static_cast<int32_t>(c.expect.size())) << c.size << "," << c.offset;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expect) << c.size << "," << c.offset;
    }
}

TEST_F(ArchiveTest, ReadFileFromDisk)
{
    writeBytes(dir / "plain.txt", bytesOf("hello world"));
    Bytes out;
    // Offset 6 skips "hello " and leaves exactly the five bytes asked for. No archive is open
    // here, so the names go straight to disk.
    EXPECT_EQ(read("plain.txt", out, 5, 6), 5);
    EXPECT_EQ(std::string(out.begin(), out.end()), "world");
    EXPECT_EQ(read("plain.txt", out, 64, -1), 11);
    EXPECT_EQ(read("plain.txt", out, 4, 100), 0);
    EXPECT_EQ(read("nothing.txt", out, 4, 0), -1);
    EXPECT_EQ(qrv::fileSize("plain.txt"), 11);
}

TEST_F(ArchiveTest, FileSizeIsTheDirectorySize)
{
    // 300 does not fit in one byte, so a size field read too narrowly would show up.
    openBuilt({ { "first", Bytes(5, 1) }, { "second", Bytes(300, 2) } });
    EXPECT_EQ(qrv::fileSize("first"), 5);
    EXPECT_EQ(qrv::fileSize("second"), 300);
}

TEST_F(ArchiveTest, StreamsAreBoundedToTheMember)
{
    openBuilt({ { "a", bytesOf("aaaa") }, { "b", bytesOf("bbbbbb") } });
    // streamSize, readStream and closeRead take no handle: they work on the one stream opened
    // here. The pointer is merely tested for null, and the stream is ended through closeRead.
    std::FILE* f = qrv::openRead("A");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qrv::streamSize(), 4);
    char buf[16] = {};
    // Sixteen bytes are asked for and four delivered, although the archive holds another member.
    // The next read then reports the end with 0.
    EXPECT_EQ(qrv::readStream(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "aaaa");
    EXPECT_EQ(qrv::readStream(buf, sizeof buf), 0u);
    qrv::closeRead();
    // Without an open stream the size is -1, which keeps it apart from an empty file's 0.
    EXPECT_EQ(qrv::streamSize(), -1);

    Bytes whole;
    EXPECT_TRUE(qrv::readWholeFile("b", whole, 100));
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "bbbbbb");
    EXPECT_FALSE(qrv::readWholeFile("b", whole, 5)); // over the limit
    EXPECT_FALSE(qrv::readWholeFile("c", whole, 100));
}

TEST_F(ArchiveTest, EmptyArchiveIsActiveAndFallsBackToDisk)
{
    openBuilt({});
    EXPECT_TRUE(qrv::archiveActive());
    writeBytes(dir / "disk.txt", bytesOf("abc"));
    EXPECT_EQ(qrv::fileSize("disk.txt"), 3);
    // findMember searches the archive's directory alone, so it misses a file that fileSize has
    // just found on disk.
    EXPECT_EQ(qrv::findMember("disk.txt"), -1);
    std::FILE* f = qrv::openRead("disk.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qrv::streamSize(), 3);
    qrv::closeRead();
}

TEST_F(ArchiveTest, OpenArchiveRefusesMissingAndForeignFiles)
{
    EXPECT_EQ(qrv::openArchive("nothing.dpm", 0), -1);
    EXPECT_FALSE(qrv::archiveActive());
    // With no archive open the path part is empty and the offset is -1.
    EXPECT_EQ(qrv::archiveInfo(), ",-1");
    // Longer than the 16-byte header, so it is the fourth letter of the mark that gets it refused,
    // not its length.
    writeBytes(dir / "foreign.dpm", bytesOf("DPMYxxxxxxxxxxxxxxxxxxxx"));
    EXPECT_EQ(qrv::openArchive("foreign.dpm", 0), -1);
    // The mark is right, but the rest of the header is absent.
    writeBytes(dir / "short.dpm", bytesOf("DPMX"));
    EXPECT_EQ(qrv::openArchive("short.dpm", 0), -1);
    EXPECT_FALSE(qrv::archiveActive());
}

TEST_F(ArchiveTest, ArchiveAtAnOffsetOfItsHostFile)
{
    Bytes archive;
    std::string error;
    ASSERT_TRUE(qrv::buildArchive({ { "start.ax", bytesOf("QRV2") } }, archive, error));
    // The filler before the archive means that a member is found only if 1000 is added to the
    // positions stored in it.
    Bytes host(1000 + archive.size(), 0x90);
    std::copy(archive.begin(), archive.end(), host.begin() + 1000);
    writeBytes(dir / "game", host);
    ASSERT_EQ(qrv::openArchive("game", 1000), 0);
    EXPECT_EQ(qrv::archiveInfo(), "game,1000");
    Bytes out;
    EXPECT_EQ(read("start.ax", out, 16, 0), 4);
    EXPECT_EQ(std::string(out.begin(), out.end()), "QRV2");
    // One byte early the mark reads 0x90 "DPM", so the open fails.
    EXPECT_EQ(qrv::openArchive("game", 999), -1);
}

TEST_F(ArchiveTest, LongHostPaths)
{
    // A host file deep in the directory tree: its path is longer than any
    // member name may be, and still opens.
    stdfs::path deep = dir;
    // Six names of 60 characters, with their separators, add 366 characters to the path.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    stdfs::create_directories(deep);
    // Taken down from the inside: MinGW's directory listing, which remove_all
    // uses, stops at MAX_PATH characters.
    struct Cleanup {
        // A copy of the path, since the destructor shortens it as it climbs. The destructor runs
        // before TearDown, also when an ASSERT leaves the test early.
        stdfs::path deep;
        ~Cleanup()
        {
            qrv::closeArchive();
            // The overloads taking an error code do not throw on a file system error; an exception
            // leaving a destructor would end the program.
            std::error_code ec;
            stdfs::remove(deep / "game.dpm", ec);
            // Starts at the innermost directory, because remove takes only empty ones. After six
            // steps the path is dir itself, which is left to TearDown.
            for (int i = 0; i < 6; ++i, deep = deep.parent_path())
                stdfs::remove(deep, ec);
        }
    } cleanup { deep };
    Bytes archive;
    std::string error;
    ASSERT_TRUE(qrv::buildArchive({ { "m", bytesOf("deep") } }, archive, error));
    writeBytes(deep / "game.dpm", archive);
    std::string const path = (deep / "game.dpm").string();
    ASSERT_GT(path.size(), qrv::FILE_NAME_MAX);
    ASSERT_EQ(qrv::openArchive(path.c_str(), 0), 0);
    EXPECT_EQ(qrv::fileSize("m"), 4);
    EXPECT_EQ(qrv::archiveInfo(), path + ",0");
}

TEST_F(ArchiveTest, SixteenByteNamesHaveNoNul)
{
    // The bytes after a 16-byte name are not part of it, even when not zero.
    Bytes image = rawArchive({ { "0123456789abcdefZZZZ", 0, 3 } }, bytesOf("hey"), 1, 48);
    writeBytes(dir / "data.dpm", image);
    ASSERT_EQ(qrv::openArchive("data.dpm", 0), 0);
    EXPECT_EQ(qrv::fileSize("0123456789ABCDEF"), 3);
    // A longer request is not cut to 16 bytes to make it fit, and the 15-byte one below does not
    // match as a prefix.
    EXPECT_EQ(qrv::fileSize("0123456789abcdefzzzz"), -1);
    EXPECT_EQ(qrv::fileSize("0123456789abcde"), -1);
}

TEST_F(ArchiveTest, HostileDirectoriesStayInsideTheFile)
{
    // These archives open in spite of their false fields, and the values are cut to what the file
    // holds. With "okay" at base 48 the file has 52 bytes, so offset 1 leaves 52 - 49 = 3 bytes,
    // "kay". An entry starting past the end is still found, with size 0, whereas -1 means that no
    // entry exists.
    struct Case {
        char const* what;
        Bytes image;
        int64_t size; // fileSize("m")
        std::string bytes; // what readFile gets
    } const cases[] = {
        { "count beyond the file", rawArchive({ { "m", 0, 2 } }, bytesOf("ok"), 0xFFFFFFFF, 48), 2, "ok" },
        { "count with no entries", rawArchive({}, {}, 1000000, 16), -1, "" },
        { "offset beyond the file", rawArchive({ { "m", 0xFFFFFF00, 2 } }, bytesOf("ok"), 1, 48), 0, "" },
        { "size beyond the file", rawArchive({ { "m", 1, 0xFFFFFFFF } }, bytesOf("okay"), 1, 48), 3, "kay" },
        { "data base beyond the file", rawArchive({ { "m", 0, 4 } }, bytesOf("okay"), 1, 0xFFFFFFF0), 0, "" },
    };
    for (auto const& c : cases) {
        writeBytes(dir / "data.dpm", c.image);
        ASSERT_EQ(qrv::openArchive("data.dpm", 0), 0) << c.what;
        EXPECT_EQ(qrv::fileSize("m"), c.size) << c.what;
        Bytes out;
        int32_t const n = read("m", out, 64, 0);
        EXPECT_EQ(n, c.size < 0 ? -1 : static_cast<int32_t>(c.bytes.size())) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.what;
        Bytes whole;
        // A member cut down to nothing still counts as read; failure is expected only where the
        // name is not found.
        EXPECT_EQ(qrv::readWholeFile("m", whole, 1 << 20), c.size >= 0) << c.what;
        // Closed here so that the next round can write data.dpm anew.
        qrv::closeArchive();
    }
}

TEST_F(ArchiveTest, OverlongNamesAreRefused)
{
    // One character more than the 255 that are allowed.
    std::string const name(256, 'a');
    writeBytes(dir / "short", bytesOf("x"));
    EXPECT_EQ(qrv::fileSize(name.c_str()), -1);
    EXPECT_EQ(qrv::openRead(name.c_str()), nullptr);
    char buf[4];
    EXPECT_EQ(qrv::readFile(name.c_str(), buf, 4, 0), -1);
    EXPECT_EQ(qrv::fileSize(std::string(255, 'a').c_str()), -1); // allowed length, just missing
}

TEST(ArchiveWriter, RefusesBadNames)
{
    std::string name, error;
    EXPECT_TRUE(qrv::memberNameFor("Start.AX", name, error));
    EXPECT_EQ(name, "start.ax");
    // Sixteen bytes just fit the name field; the seventeenth in the next case is refused.
    EXPECT_TRUE(qrv::memberNameFor("0123456789ABCDEF", name, error));
    EXPECT_FALSE(qrv::memberNameFor("0123456789abcdefg", name, error));
    EXPECT_FALSE(qrv::memberNameFor("", name, error));
    EXPECT_FALSE(qrv::memberNameFor("dir/a.txt", name, error));
    EXPECT_FALSE(qrv::memberNameFor("dir\\a.txt", name, error));
    // The trail byte 0x5C of a double-byte character is no separator.
    EXPECT_TRUE(qrv::memberNameFor("\x95\x5C.txt", name, error));

    Bytes out;
    // Two members with the same name are refused, as a lookup could not tell them apart.
    EXPECT_FALSE(qrv::buildArchive({ { "a", {} }, { "a", {} } }, out, error));
    // buildArchive does not lower names itself but refuses capitals, so names go through
    // memberNameFor first.
    EXPECT_FALSE(qrv::buildArchive({ { "A", {} } }, out, error));
}

TEST(ArchiveWriter, DirectoryRoundTrip)
{
    Bytes out;
    std::string error;
    ASSERT_TRUE(qrv::buildArchive({ { "one", bytesOf("1") }, { "two", bytesOf("22") } }, out, error));
    // Header 16, two records of 32 and three data bytes make 83.
    ASSERT_EQ(out.size(), 16u + 64 + 3);
    std::vector<qrv::ArchiveEntry> entries;
    ASSERT_TRUE(qrv::readArchiveDirectory(out.data(), out.size(), entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "two");
    // Counted from the start of the archive, 81 here, unlike the offset in RawEntry, which starts
    // at the data base.
    EXPECT_EQ(entries[1].offset, 16u + 64 + 1);
    EXPECT_EQ(entries[1].size, 2u);
    // The last member now lacks its second byte. readArchiveDirectory rejects this, where
    // openArchive would accept the file and shorten the member.
    out.pop_back();
    EXPECT_FALSE(qrv::readArchiveDirectory(out.data(), out.size(), entries, error));
    Bytes hostile = rawArchive({}, {}, 0xFFFFFFFF, 16);
    EXPECT_FALSE(qrv::readArchiveDirectory(hostile.data(), hostile.size(), entries, error));
}

} // namespace
