// The tutorial's examples compile and run headless, and the reference's
// command tables describe every command and system variable exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/script_runner.h"
#include "tools/qrvc/compiler.h"

namespace qrv::test {

namespace {

namespace fs = std::filesystem;

struct Described {
    char const* name;
    char const* text;
};

constexpr char const* COMMAND_NAMES[] = {
#define QRV_COMMAND(type, code, name, handler, params) #name,
#include "interp/commands.def"
#undef QRV_COMMAND
};

constexpr char const* SYSVAR_NAMES[] = {
#define QRV_SYSVAR(code, name) #name,
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

constexpr Described COMMAND_TEXTS[] = {
#define QRV_COMMAND_DOC(name, text) { #name, text },
#define QRV_SYSVAR_DOC(name, text)
#include "tools/qrvc/command_docs.def"
#undef QRV_SYSVAR_DOC
#undef QRV_COMMAND_DOC
};

constexpr Described SYSVAR_TEXTS[] = {
#define QRV_COMMAND_DOC(name, text)
#define QRV_SYSVAR_DOC(name, text) { #name, text },
#include "tools/qrvc/command_docs.def"
#undef QRV_SYSVAR_DOC
#undef QRV_COMMAND_DOC
};

// Every name has exactly one description, every description names a known
// name, and each text fits in one table cell.
template<size_t N, size_t M>
void expectDescribedOnce(char const* const (&names)[N], Described const (&texts)[M], char const* what)
{
    std::map<std::string, int> count;
    for (char const* name : names)
        count[name] = 0;
    for (Described const& d : texts) {
        auto it = count.find(d.name);
        EXPECT_NE(it, count.end()) << "a description names the unknown " << what << " " << d.name;
        if (it != count.end())
            ++it->second;
        std::string_view text = d.text;
        EXPECT_FALSE(text.empty()) << d.name;
        EXPECT_EQ(text.find_first_of("|\r\n"), std::string_view::npos)
            << "the description of " << d.name << " breaks the table cell";
    }
    for (auto const& [name, n] : count)
        EXPECT_EQ(n, 1) << what << " " << name << " has " << n << " descriptions";
}

TEST(CommandDocs, EveryCommandHasExactlyOneDescription)
{
    expectDescribedOnce(COMMAND_NAMES, COMMAND_TEXTS, "command");
}

TEST(CommandDocs, EverySystemVariableHasExactlyOneDescription)
{
    expectDescribedOnce(SYSVAR_NAMES, SYSVAR_TEXTS, "system variable");
}

TEST(CommandDocs, TheTablesCarryTheDescriptions)
{
    std::string tables = compiler::docTables();
    for (Described const& d : COMMAND_TEXTS)
        EXPECT_NE(tables.find(std::string("| `") + d.name + "` | "), std::string::npos) << d.name;
    for (Described const& d : COMMAND_TEXTS)
        EXPECT_NE(tables.find(std::string(" | ") + d.text + " |\n"), std::string::npos) << d.name;
    for (Described const& d : SYSVAR_TEXTS)
        EXPECT_NE(tables.find(std::string(" | ") + d.text + " |\n"), std::string::npos) << d.name;
}

// One ```qrv block of the tutorial. HTML comments right after it, unseen by
// readers, give the event file of its run ("<!-- events", its lines, "-->")
// and texts its run must write to standard error or to the trace, which show
// that the input reached the program ("<!-- expect text -->").
struct TutorialBlock {
    int line = 0;
    std::string source;
    std::string events;
    std::vector<std::string> expected;
};

std::vector<TutorialBlock> tutorialBlocks(std::string const& doc)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < doc.size()) {
        size_t end = doc.find('\n', start);
        if (end == std::string::npos)
            end = doc.size();
        std::string line = doc.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    std::vector<TutorialBlock> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```qrv")
            continue;
        TutorialBlock block;
        block.line = static_cast<int>(i) + 1;
        size_t j = i + 1;
        for (; j < lines.size() && lines[j] != "```"; ++j)
            block.source += lines[j] + "\n";
        std::string_view const expectStart = "<!-- expect ", expectEnd = " -->";
        for (size_t k = j + 1; k < lines.size(); ++k) {
            std::string_view line = lines[k];
            if (line == "<!-- events") {
                for (++k; k < lines.size() && lines[k] != "-->"; ++k)
                    block.events += lines[k] + "\n";
            } else if (line.starts_with(expectStart) && line.ends_with(expectEnd)
                && line.size() > expectStart.size() + expectEnd.size()) {
                line.remove_prefix(expectStart.size());
                line.remove_suffix(expectEnd.size());
                block.expected.emplace_back(line);
            } else if (!line.empty()) {
                break;
            }
        }
        blocks.push_back(block);
        i = j;
    }
    return blocks;
}

// The tutorial's example files, handed to every run as the reader has them
// beside the scripts.
std::map<std::string, std::string> exampleFiles()
{
    std::map<std::string, std::string> files;
    fs::path dir = fs::path(QRV_SOURCE_DIR) / "examples" / "tutorial";
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && entry.path().extension() != ".txt")
            files[entry.path().filename().string()] = readFile(entry.path());
    }
    return files;
}

TEST(Tutorial, EveryExampleCompilesAndRunsToItsEnd)
{
    std::string doc = readFile(fs::path(QRV_SOURCE_DIR) / "docs" / "tutorial.md");
    ASSERT_FALSE(doc.empty()) << "docs/tutorial.md is missing";
    std::vector<TutorialBlock> blocks = tutorialBlocks(doc);
    ASSERT_FALSE(blocks.empty()) << "docs/tutorial.md has no ```qrv blocks";
    std::map<std::string, std::string> files = exampleFiles();
    ASSERT_FALSE(files.empty()) << "examples/tutorial holds no files";

    for (TutorialBlock const& block : blocks) {
        SCOPED_TRACE("docs/tutorial.md:" + std::to_string(block.line));
        RunOptions options;
        options.collectOutput = false;
        options.files = files;
        options.env["QRV_TRACE"] = "trace.txt";
        if (!block.events.empty())
            options.events = block.events.c_str();
        RunResult r = runScript(block.source, options);
        EXPECT_EQ(r.compileErrors, "");
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        // Scripted input that finds no object, or a program that waits with
        // nothing left to wake it, would test nothing.
        EXPECT_EQ(r.stderrText.find("event"), std::string::npos) << r.stderrText;
        std::string said = consoleText(r.stderrText) + readFile(r.dir / "trace.txt");
        for (std::string const& text : block.expected)
            EXPECT_NE(said.find(text), std::string::npos) << "expected \"" << text << "\" in:\n" << said;
    }
}

#ifndef _WIN32
// The game of the tutorial (its block starts with "; catch.qrv"), packed and
// bound as the tutorial shows: it runs with its archive beside it, and bound
// into one program it runs from a folder holding nothing else.
TEST(Tutorial, PackedAndBoundGameRunsAsShown)
{
    std::string doc = readFile(fs::path(QRV_SOURCE_DIR) / "docs" / "tutorial.md");
    TutorialBlock game;
    for (TutorialBlock const& block : tutorialBlocks(doc)) {
        if (block.source.starts_with("; catch.qrv"))
            game = block;
    }
    ASSERT_FALSE(game.source.empty()) << "docs/tutorial.md has no block starting with \"; catch.qrv\"";
    ASSERT_FALSE(game.events.empty());

    fs::path work = freshDir();
    std::vector<uint8_t> object;
    std::string errors;
    ASSERT_TRUE(compileScript(game.source, object, errors)) << errors;
    writeFile(work / "start.ax", std::string(object.begin(), object.end()));
    for (auto const& [name, bytes] : exampleFiles())
        writeFile(work / name, bytes);
    writeFile(work / "events.txt", game.events);
    std::map<std::string, std::string> const noEnv;
    std::string const qrvpack = binPath("qrvpack").string();
    ASSERT_EQ(runProgram({ qrvpack, "create", "data.dpm", "start.ax", "sprites.bmp", "pickup.wav" }, work, noEnv,
                  work / "pack.out", work / "pack.err"),
        0)
        << readFile(work / "pack.err");
    ASSERT_EQ(
        runProgram({ qrvpack, "bind", binPath("qrvrun").string(), "catch", "start.ax", "sprites.bmp", "pickup.wav" },
            work, noEnv, work / "bind.out", work / "bind.err"),
        0)
        << readFile(work / "bind.err");

    std::map<std::string, std::string> env { { "QRV_EVENTS", (work / "events.txt").string() } };

    // start.ax and data.dpm alone: the picture and the sound come from the archive.
    fs::path packed = freshDir();
    fs::copy_file(work / "start.ax", packed / "start.ax");
    fs::copy_file(work / "data.dpm", packed / "data.dpm");
    env["QRV_TRACE"] = (work / "packed-trace.txt").string();
    std::string stderrText;
    EXPECT_EQ(runRuntime(packed, { "start.ax" }, env, stderrText), 0) << stderrText;
    EXPECT_NE(readFile(work / "packed-trace.txt").find("sound play"), std::string::npos);

    // The bound program alone in its folder.
    fs::path bound = freshDir();
    fs::copy_file(work / "catch", bound / "catch");
    fs::permissions(bound / "catch", fs::perms::owner_exec, fs::perm_options::add);
    env["QRV_TRACE"] = (work / "bound-trace.txt").string();
    env["QRV_PLATFORM"] = "headless";
    EXPECT_EQ(runProgram({ (bound / "catch").string() }, bound, env, work / "bound.out", work / "bound.err"), 0)
        << readFile(work / "bound.err");
    EXPECT_NE(readFile(work / "bound-trace.txt").find("sound play"), std::string::npos);
}
#endif

} // namespace

} // namespace qrv::test
