// Start-up: the command line, where the object file and "data.dpm" are
// looked for, and the loader's failure texts as the host shows them.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/objfile.h"
#include "host/commandline.h"
#include "interp/params.h"
#include "interp/program.h"
#include "platform/native_text.h"
#include "services/files/archive_writer.h"
#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

struct LineCase {
    char const* raw;
    bool fullScreen;
    char const* objectName;
    char const* argline;
};

TEST(CommandLine, Tokens)
{
    LineCase const cases[] = {
        { "qrvrun", false, "", "" },
        { "qrvrun *@game.ax extra words", true, "game.ax", "extra words" },
        { "qrvrun @game.ax", false, "game.ax", "" },
        { "\"C:\\my dir\\qrvrun.exe\" \"my game.ax\" a \"b c\"", false, "my game.ax", "a \"b c\"" },
        { "qrvrun game\"x y\".ax tail", false, "gamex y.ax", "tail" },
        { "qrvrun  game.ax", false, "", "game.ax" },
    };
    for (auto const& c : cases) {
        CommandLine cl = parseCommandLine(c.raw);
        EXPECT_EQ(cl.fullScreen, c.fullScreen) << c.raw;
        EXPECT_EQ(cl.objectName, c.objectName) << c.raw;
        EXPECT_EQ(cl.argline, c.argline) << c.raw;
    }
}

TEST(CommandLine, LongPartsAreCut)
{
    std::string longName(5000, 'n');
    CommandLine cl = parseCommandLine("qrvrun " + longName + " " + std::string(400, 'a'));
    EXPECT_EQ(cl.objectName.size(), COMMAND_TOKEN_LIMIT - 1);
    EXPECT_EQ(cl.argline.size(), ARGLINE_LIMIT - 1);
}

std::string compiled(char const* source)
{
    std::vector<uint8_t> object;
    std::string errors;
    EXPECT_TRUE(compileScript(source, object, errors)) << errors;
    return std::string(object.begin(), object.end());
}

void writeDpm(std::filesystem::path const& path, std::vector<ArchiveMember> const& members)
{
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(buildArchive(members, image, error)) << error;
    writeFile(path, std::string(image.begin(), image.end()));
}

constexpr char kWriteArgline[]
    = "sdim t, 300 : t = \"[\" + argline + \"]\"\ntextlen n, t : bput \"args.txt\", t, n, 0\n";

TEST(Startup, ArglineAfterPrefixes)
{
    auto dir = freshDir();
    writeFile(dir / "game.ax", compiled(kWriteArgline));
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "*@game.ax", "extra", "words" }, {}, err), 0) << err;
    EXPECT_EQ(readFile(dir / "args.txt"), "[extra words]");
}

// An unbound runtime offers the about item in the main window's system
// menu (a bound one only when Ctrl is held at start: see BoundExecutable).
TEST(Startup, UnboundRuntimeHasTheAboutItem)
{
    auto dir = freshDir();
    writeFile(dir / "game.ax", compiled("stop"));
    writeFile(dir / "events.txt", "0 menu 0\n");
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "game.ax" }, { { "QRV_EVENTS", "events.txt" } }, err), 0) << err;
    EXPECT_NE(err.find("QRV information: This program is running under"), std::string::npos) << err;
}

TEST(Startup, ScriptInAnotherDirectoryRunsThere)
{
    // qrvrun sub/game.ax started elsewhere: the script's directory becomes
    // the current one, and its data.dpm is used.
    auto dir = freshDir();
    std::filesystem::create_directories(dir / "sub");
    writeFile(dir / "sub" / "game.ax",
        compiled("bload \"inside.txt\", v : s = \"\" : getb s, v, 0\ntextlen n, s : bput \"result.txt\", s, n, 0"));
    writeDpm(dir / "sub" / "data.dpm", { { "inside.txt", { 'p', 'a', 'c', 'k', 0 } } });
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "sub/game.ax" }, {}, err), 0) << err;
    EXPECT_EQ(readFile(dir / "sub" / "result.txt"), "pack");
}

TEST(Startup, StartAxFromDataDpm)
{
    // Without arguments the runtime loads start.ax, here from the archive.
    auto dir = freshDir();
    std::string object = compiled(kWriteArgline);
    writeDpm(dir / "data.dpm", { { "start.ax", std::vector<uint8_t>(object.begin(), object.end()) } });
    std::string err;
    // The runtime's own directory (build/bin) holds no start.ax: run it from a
    // copy of the runtime placed beside the archive.
    auto copy = dir / binPath("qrvrun").filename();
    std::filesystem::copy_file(binPath("qrvrun"), copy);
    EXPECT_EQ(
        runProgram({ copy.string() }, dir, { { "QRV_PLATFORM", "headless" } }, dir / "out.txt", dir / "stderr.txt"), 0)
        << readFile(dir / "stderr.txt");
    EXPECT_EQ(readFile(dir / "args.txt"), "[]");
}

// Object files with broken headers fail with the loader's texts.
std::string header(char const* magic, uint32_t version)
{
    std::string h(OBJ_HEADER_SIZE, '\0');
    std::copy(magic, magic + 4, h.begin());
    storeLE32(reinterpret_cast<uint8_t*>(h.data()) + OBJ_OFF_VERSION, version);
    return h;
}

// An 80-byte file whose header declares every section at the largest size
// the loader takes.
std::string largestSections()
{
    std::string h = header("QRV2", 0x205);
    for (int s = 0; s < SEC_COUNT; ++s)
        storeLE32(reinterpret_cast<uint8_t*>(h.data()) + objSectionSizeField(s), 64u << 20);
    return h;
}

TEST(Loader, FailureTexts)
{
    struct Case {
        char const* name;
        std::string bytes;
        char const* text;
    } const cases[] = {
        { "NotQrv", header("QRV1", 0x205), "error: Invalid file\n" },
        { "Short", std::string("QR"), "error: Invalid file\n" },
        { "OldVersion", header("QRV2", 0x204), "error: Version Error\n" },
        { "HugeSection",
            [] {
                std::string h = header("QRV2", 0x205);
                storeLE32(reinterpret_cast<uint8_t*>(h.data()) + objSectionSizeField(SEC_DATA), 0xFFFFFF00u);
                return h;
            }(),
            "error: Invalid file\n" },
        { "TooManyVariables",
            [] {
                std::string h = header("QRV2", 0x205);
                storeLE32(reinterpret_cast<uint8_t*>(h.data()) + OBJ_OFF_VARCOUNT, 70000);
                return h;
            }(),
            "error: Invalid file\n" },
        { "LargestSectionsInAHeaderAlone", largestSections(), "error: Invalid file\n" },
    };
    for (auto const& c : cases) {
        auto dir = freshDir();
        writeFile(dir / "start.ax", c.bytes);
        std::string err;
        EXPECT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 1) << c.name;
        EXPECT_EQ(withoutRuntimeNotes(err), c.text) << c.name;
    }
}

TEST(Loader, MissingFileNamesIt)
{
    auto dir = freshDir();
    std::string err;
    EXPECT_EQ(runRuntime(dir, {}, {}, err), 1);
    EXPECT_EQ(withoutRuntimeNotes(err),
        "error: start.ax\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n");
}

TEST(Loader, NewerVersionAndWrongOffsetsLoad)
{
    // Offsets are not read: only the sizes and the order of the sections count.
    std::string object = compiled("s = \"ok\" : bput \"v.txt\", s, 2, 0");
    auto* p = reinterpret_cast<uint8_t*>(object.data());
    storeLE32(p + OBJ_OFF_VERSION, 0x300);
    for (int s = 0; s < SEC_COUNT; ++s)
        storeLE32(p + objSectionOffsetField(s), 12345);
    auto dir = freshDir();
    writeFile(dir / "start.ax", object);
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 0) << err;
    EXPECT_EQ(readFile(dir / "v.txt"), "ok");
}

// A truncated object file never runs as a shorter program: cut inside the
// header or inside any section, it is refused, also as a member of the
// archive a bound program carries.
TEST(Loader, TruncatedFileIsInvalid)
{
    std::string const object = compiled("a = 1\nb = 2\nc = 3\nd = 4 : bput \"v.txt\", a, 4, 0");
    for (size_t length : { size_t(8), size_t(20), size_t(23), size_t(OBJ_HEADER_SIZE - 1), size_t(OBJ_HEADER_SIZE),
             size_t(OBJ_HEADER_SIZE + 6), object.size() - 1 }) {
        SCOPED_TRACE(length);
        auto dir = freshDir();
        writeFile(dir / "start.ax", object.substr(0, length));
        std::string err;
        EXPECT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 1);
        EXPECT_EQ(withoutRuntimeNotes(err), "error: Invalid file\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "v.txt"));
    }
    {
        SCOPED_TRACE("bound program");
        auto dir = freshDir();
        writeFile(dir / "start.ax", object.substr(0, object.size() - 2));
        std::string const game = "game" QRV_EXE_SUFFIX;
        ASSERT_EQ(runProgram({ binPath("qrvpack").string(), "bind", binPath("qrvrun").string(), game, "start.ax" }, dir,
                      {}, dir / "pack-out.txt", dir / "pack.txt"),
            0)
            << readFile(dir / "pack.txt");
        std::filesystem::remove(dir / "start.ax");
        EXPECT_EQ(runProgram({ (dir / game).string() }, dir, { { "QRV_PLATFORM", "headless" } }, dir / "out.txt",
                      dir / "err.txt"),
            1);
        EXPECT_EQ(withoutRuntimeNotes(readFile(dir / "err.txt")), "error: Invalid file\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "v.txt"));
    }
    auto dir = freshDir();
    writeFile(dir / "start.ax", object);
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 0) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "v.txt"));
}

#ifdef QRV_GTK_MODULE
// A runtime whose desktop module is missing says so and runs headless.
TEST(Startup, MissingDesktopModuleFallsBackToHeadless)
{
    auto dir = freshDir();
    std::filesystem::copy_file(binPath("qrvrun"), dir / "qrvrun");
    writeFile(dir / "start.ax", compiled("s = \"ok\" : bput \"v.txt\", s, 2, 0"));
    int const status
        = runProgram({ (dir / "qrvrun").string() }, dir, { { "DISPLAY", ":4711" } }, dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(status, 0) << readFile(dir / "err.txt");
    EXPECT_NE(readFile(dir / "err.txt").find("the module " QRV_GTK_MODULE " cannot be used"), std::string::npos)
        << readFile(dir / "err.txt");
    EXPECT_EQ(readFile(dir / "v.txt"), "ok");
}
#endif

// When no backend can start, the message says which and why, once.
TEST(Startup, BackendRefusalsSayWhy)
{
    struct Case {
        char const* platform;
        char const* events; // nullptr: no QRV_EVENTS
        char const* message;
    } const cases[] = {
        { "headless", "missing.txt",
            "qrvrun: platform \"headless\" cannot run here: missing.txt: cannot open the event file\n" },
#ifndef _WIN32 // on Windows the system's own windows run without any display
        { "", "missing.txt", "qrvrun: missing.txt: cannot open the event file\n" },
#endif
        { "nosuch", nullptr, "qrvrun: there is no platform \"nosuch\" (this build has:" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + (c.events ? c.events : "-"));
        auto dir = freshDir();
        writeFile(dir / "start.ax", compiled("stop"));
        std::map<std::string, std::string> env { { "QRV_PLATFORM", c.platform }, { "DISPLAY", "" },
            { "WAYLAND_DISPLAY", "" } };
        if (c.events)
            env["QRV_EVENTS"] = c.events;
        EXPECT_EQ(
            runProgram({ binPath("qrvrun").string(), "start.ax" }, dir, env, dir / "out.txt", dir / "err.txt"), 2);
        EXPECT_EQ(consoleText(readFile(dir / "err.txt")).rfind(c.message, 0), 0u) << readFile(dir / "err.txt");
    }
}

// --help and --version as the only argument: a text on standard output and
// exit status 0, for each program.
TEST(Programs, HelpAndVersion)
{
    for (std::string program : { "qrvrun", "qrvc", "qrvpack" }) {
        for (std::string option : { "--help", "--version" }) {
            SCOPED_TRACE(program + " " + option);
            auto dir = freshDir();
            EXPECT_EQ(runProgram({ binPath(program).string(), option }, dir, {}, dir / "out.txt", dir / "err.txt"), 0);
            std::string out = consoleText(readFile(dir / "out.txt"));
            if (option == "--help")
                EXPECT_TRUE(out.rfind("usage:", 0) == 0 && out.find(program + " ") != std::string::npos) << out;
            else
                EXPECT_EQ(out, program + " " QRV_VERSION_TEXT "\n");
            EXPECT_EQ(readFile(dir / "err.txt"), "");
        }
    }
}

// File names from the command line outside the system's ANSI code page
// ("表" on a Western Windows) reach the programs whole: qrvc compiles
// 表.qrv into 表.ax and qrvrun runs it by that name.
TEST(Programs, TakeNamesOutsideTheAnsiCodePage)
{
    auto dir = freshDir();
    writeFile(dir / qrv::platform::pathFromNative("表.qrv"), "s = \"ok\" : bput \"v.txt\", s, 2, 0\n");
    ASSERT_EQ(runProgram({ binPath("qrvc").string(), "表.qrv" }, dir, {}, dir / "out.txt", dir / "err.txt"), 0)
        << readFile(dir / "err.txt");
    EXPECT_TRUE(std::filesystem::exists(dir / qrv::platform::pathFromNative("表.ax")));
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "表.ax" }, {}, err), 0) << err;
    EXPECT_EQ(readFile(dir / "v.txt"), "ok");
}

// What the loader reserves stays near the size of the file: nothing for a
// header that claims far more than the file holds, and for a file that is
// only somewhat short, the missing part read as zeros.
TEST(Loader, ReservesMemoryByTheFileSize)
{
    auto dir = freshDir();
    auto load = [&](std::string const& bytes) {
        writeFile(dir / "start.ax", bytes);
        int result = startProgram((dir / "start.ax").string().c_str());
        size_t reserved = loaderReservedBytes();
        releaseProgram();
        return std::pair { result, reserved };
    };
    auto [refused, nothing] = load(largestSections());
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(std::string(workBuffer()), "Invalid file");
    EXPECT_EQ(nothing, 0u);

    // Half a megabyte of code missing at the end: refused before anything
    // is allocated.
    std::string object = compiled("a = 1");
    std::string longer = object;
    auto* p = reinterpret_cast<uint8_t*>(longer.data());
    storeLE32(p + objSectionSizeField(SEC_CODE), loadLE32(p + objSectionSizeField(SEC_CODE)) + (512u << 10));
    auto [missing, none] = load(longer);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(none, 0u);

    // A whole file takes about its own size.
    object += std::string(512u << 10, '\0');
    p = reinterpret_cast<uint8_t*>(object.data());
    storeLE32(p + objSectionSizeField(SEC_RESERVED), loadLE32(p + objSectionSizeField(SEC_RESERVED)) + (512u << 10));
    auto [loaded, reserved] = load(object);
    EXPECT_EQ(loaded, 0) << workBuffer();
    EXPECT_GT(reserved, object.size() - OBJ_HEADER_SIZE);
    EXPECT_LT(reserved, 2 * object.size() + 64 * 1024);
}

// What start-up asks of the window system: the about item for unbound
// runtimes (chosen from the event file, it shows the about box), the saver
// check before any window, and a preview made inside the window /p names
// (the headless backend knows no window 1234, so the preview keeps the bound
// size). Each case: a copy bound with a mode (or none), its arguments, the
// outer size of screen 0's window, and whether the check and the box came.
struct StartCase {
    char const* name;
    char const* mode; // qrvpack bind --mode; nullptr: run unbound
    std::vector<std::string> args;
    char const* size;
    bool saverCheck;
    bool aboutBox;
};

void PrintTo(StartCase const& c, std::ostream* os)
{
    *os << c.name;
}

class WindowSystemStart : public ::testing::TestWithParam<StartCase> { };

TEST_P(WindowSystemStart, AsksForWhatTheModeNeeds)
{
    StartCase const& c = GetParam();
    auto dir = freshDir();
    writeFile(dir / "start.ax",
        compiled("ginfo 2 : l = prmx : t = prmy : ginfo 3 : w = prmx - l : h = prmy - t\nsdim s, 64 : s = \"\" + w + "
                 "\"x\" + h\n"
                 "textlen n, s : bput \"size.txt\", s, n, 0\nstop"));
    writeFile(dir / "events.txt", "0 menu 0\n");
    std::vector<std::string> argv;
    if (c.mode) {
        std::string const game = "game" QRV_EXE_SUFFIX;
        ASSERT_EQ(runProgram({ binPath("qrvpack").string(), "bind", binPath("qrvrun").string(), game, "--mode", c.mode,
                                 "--size", "320x200", "start.ax" },
                      dir, {}, dir / "pack-out.txt", dir / "pack.txt"),
            0)
            << readFile(dir / "pack.txt");
        argv.push_back((dir / game).string());
    } else {
        argv = { binPath("qrvrun").string(), "start.ax" };
    }
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int status = runProgram(argv, dir,
        { { "QRV_PLATFORM", "headless" }, { "QRV_TRACE", (dir / "trace.txt").string() },
            { "QRV_EVENTS", (dir / "events.txt").string() } },
        dir / "out.txt", dir / "err.txt");
    std::string err = readFile(dir / "err.txt");
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(readFile(dir / "size.txt"), c.size);
    EXPECT_EQ(readFile(dir / "trace.txt").find("screen saver") != std::string::npos, c.saverCheck);
    EXPECT_EQ(err.find("QRV information: This program is running under") != std::string::npos, c.aboutBox) << err;
}

StartCase const kStartCases[] = {
    { "UnboundHasTheAboutItem", nullptr, {}, "646x505", false, true },
    { "BoundHasNone", "w", {}, "326x225", false, false },
    { "SaverRunChecksForAnother", "s", { "/s" }, "326x225", true, false },
    { "SaverConfigurationChecksToo", "s", { "/c" }, "326x225", true, false },
    { "PreviewOfAnUnknownWindowKeepsItsSize", "s", { "/p", "1234" }, "320x200", true, false },
};

INSTANTIATE_TEST_SUITE_P(Modes, WindowSystemStart, ::testing::ValuesIn(kStartCases),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
