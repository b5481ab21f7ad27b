// Error reports: a failing script says on stderr what failed, where and why,
// and the error box adds the place when the program has debug information.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "interp/error_catalog.h"
#include "tests/support/script_runner.h"
#include "tools/qrvc/compiler.h"

namespace qrv::test {
namespace {

// Compiles source as game.qrv (with or without debug information) into
// start.ax of a fresh directory, runs it headless and returns its stderr.
RunResult runFailing(std::string const& source, bool debugInfo, std::map<std::string, std::string> const& files = {})
{
    RunResult r;
    r.dir = freshDir();
    std::vector<uint8_t> object;
    std::vector<compiler::Diagnostic> diags;
    compiler::Options options;
    options.debugInfo = debugInfo;
    // A source that does not compile is never run: the diagnostics come back in compileErrors,
    // which is why the tests assert that it is empty before they look at anything else.
    if (!compiler::compile(source, "game.qrv", options, object, diags)) {
        for (auto const& d : diags)
            r.compileErrors += compiler::formatDiagnostic(d) + "\n";
        return r;
    }
    // The object is stored as start.ax, but the name given to the compiler was game.qrv, so
    // reports with debug information speak of game.qrv. That source is not written to the
    // directory here.
    writeFile(r.dir / "start.ax", std::string(object.begin(), object.end()));
    for (auto const& [name, bytes] : files)
        writeFile(r.dir / name, bytes);
    r.exitCode = runRuntime(r.dir, { "start.ax" }, {}, r.stderrText);
    r.stderrText = consoleText(r.stderrText);
    return r;
}

// One failing script and the pieces of text its report must hold. The name becomes part of the
// test's name, so it has to be unique in the table and made of letters and digits.
struct ReportCase {
    char const* name;
    char const* source;
    std::vector<char const*> lines; // each must appear in stderr
};

// GoogleTest finds this overload through the namespace of ReportCase, so it must stay beside the
// type. Without it a failing case would be shown as raw bytes instead of by name.
void PrintTo(ReportCase const& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture holds no state; it only ties the test body below to the table that is instantiated
// for it.
class ErrorReportScript : public ::testing::TestWithParam<ReportCase> { };

TEST_P(ErrorReportScript, SaysWhatAndWhere)
{
    ReportCase const& c = GetParam();
    RunResult r = runFailing(c.source, true);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 1);
    // Each piece is searched for on its own, so their order in the report is not checked. EXPECT
    // keeps the loop going, and one run lists all the missing pieces.
    for (char const* line : c.lines)
        EXPECT_NE(r.stderrText.find(line), std::string::npos) << "missing: " << line << "\nstderr:\n" << r.stderrText;
}

// Line numbers and limits follow from the scripts: "dim a, 5" allows 0..4, so a.5 is the first
// index to fail, and the second dimension is reported as 2. The same mistake gives error 256 on an
// assignment's target but 7 inside an expression. notes.txt is never created, so its case also
// expects the kind of file to be reported rather than its absence. The box text is split before
// "256" because a hex escape would otherwise take in the digits that follow it.
ReportCase const kReports[] = {
    { "IndexOutsideTheVariable", "dim a, 5\nmes \"x\"\na.5 = 1\n",
        { "game.qrv:3: error 256: variable parameter missing or bad: index 5 is outside 0..4 of a\n",
            "\n    a.5 = 1\n" } },
    { "IndexOfTheSecondDimension", "dim grid, 3, 4\ngrid.1.7 = 2\n",
        { "game.qrv:2: error 256:", "index 7 of dimension 2 is outside 0..3 of grid", "    grid.1.7 = 2\n" } },
    { "IndexInAnExpression", "dim a, 2\nb = 1 + a.2\n",
        { "game.qrv:2: error 7: index outside the variable: index 2 is outside 0..1 of a", "    b = 1 + a.2\n" } },
    { "TextGivenForAnInteger", "pos 1, \"a\"\n",
        { "game.qrv:1: error 6: wrong type of value: parameter 2 must be an integer, not a text",
            "    pos 1, \"a\"\n" } },
    { "IntegerGivenForAText", "x = 1\ntitle x\n",
        { "game.qrv:2: error 6: wrong type of value: parameter 1 must be a text, not an integer" } },
    { "MissingFileIsNamed", "sdim b, 10\nbload \"nothere.dat\", b\n",
        { "game.qrv:2: error 12: file operation failed: \"nothere.dat\" does not exist (looked in" } },
    { "BputWithoutOffsetExplainsItself", "sdim b, 10\nbput \"new.dat\", b\n",
        { "\"new.dat\" does not exist", "bput without an offset only updates an existing file" } },
    { "MissingPictureIsNamed", "picload \"nothere.bmp\"\n",
        { "game.qrv:1: error 13: picture could not be loaded: \"nothere.bmp\" does not exist" } },
    { "NotAPictureKind", "picload \"notes.txt\"\n",
        { "error 13:", "\"notes.txt\": not a kind of picture the runtime reads" } },
    { "ParenthesesAroundText", "s = \"a\" + (\"b\")\n",
        { "game.qrv:1: error 15: parentheses do not match or are not allowed here: texts cannot be put in "
          "parentheses" } },
    { "CallersAreListed", "gosub *sub\nend\n*sub\n  dim a, 2\n  a.3 = 1\n  return\n",
        { "game.qrv:5: error 256:", "  called from game.qrv:1\n" } },
    { "BoxAddsThePlace", "dim a, 2\na.2 = 0\n",
        { "QRV Error: \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"
          "256 \xE3\x81\x8C\xE7\x99\xBA\xE7\x94\x9F\xE3\x81\x97"
          "\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\ngame.qrv:2: variable parameter missing or bad: index 2 is outside "
          "0..1 of a\n" } },
};

// Test names come out as Errors/ErrorReportScript.SaysWhatAndWhere/IndexOutsideTheVariable, which
// allows a single case to be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Errors, ErrorReportScript, ::testing::ValuesIn(kReports),
    [](::testing::TestParamInfo<ReportCase> const& info) { return info.param.name; });

TEST(ErrorReport, WithoutDebugInformationGivesTheCodePosition)
{
    RunResult r = runFailing("dim a, 5\na.5 = 1\n", false);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("start.ax, code word "), std::string::npos) << r.stderrText;
    // Without debug information the report cannot use the script's name a; the variable appears as
    // v0.
    EXPECT_NE(r.stderrText.find("index 5 is outside 0..4 of v0"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("compile with qrvc -g"), std::string::npos) << r.stderrText;
    // The box keeps its own text alone.
    EXPECT_NE(r.stderrText.find("\xE3\x81\x9F\n"), std::string::npos) << r.stderrText;
    // The check above proves that the closing bytes of the box text were printed at all; without
    // it this one would also pass if the box were missing.
    EXPECT_EQ(r.stderrText.find("\xE3\x81\x9F\nstart.ax"), std::string::npos) << r.stderrText;
}

TEST(ErrorReport, IgnoredErrorsLeaveNoNoteBehind)
{
    // The index note of the ignored error must not describe the later one.
    RunResult r = runFailing("dim a, 2\nerrskip 1\na.9 = 1\nerrskip 0\ndim b, 16\nmes \"x\"\nb = 1, 2, 3, 4, 5, 6, 7, "
                             "8, 9, 10, 11, 12, 13, 14, 15, 16, 17\n",
        true);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("game.qrv:7: error 7:"), std::string::npos) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("index 9"), std::string::npos) << r.stderrText;
}

// Load failures: the box keeps the runtime's own text; stderr says why, and
// where the runtime looked.
struct LoadCase {
    char const* name;
    // These bytes are written as they are, without the compiler, so a case can hold a file that
    // qrvc would not produce.
    std::string startAx; // the bytes of start.ax ("" for none)
    std::vector<char const*> lines;
};

void PrintTo(LoadCase const& c, std::ostream* os)
{
    *os << c.name;
}

// The plain TEST of the same name further down does not clash with this fixture, because the
// instantiated suite is registered as Errors/LoadFailure.
class LoadFailure : public ::testing::TestWithParam<LoadCase> { };

TEST_P(LoadFailure, SaysWhyAndWhere)
{
    LoadCase const& c = GetParam();
    std::filesystem::path const dir = freshDir();
    // With no bytes the file is left out altogether, while the runtime is still asked for
    // start.ax; that is the Missing case.
    if (!c.startAx.empty())
        writeFile(dir / "start.ax", c.startAx);
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "start.ax" }, {}, err), 1);
    err = consoleText(err);
    for (char const* line : c.lines)
        EXPECT_NE(err.find(line), std::string::npos) << "missing: " << line << "\nstderr:\n" << err;
}

// The byte strings carry explicit lengths because they contain NULs, at which a plain literal
// would be cut. Both damaged headers are 80 bytes long: 8 + 12 + 1 + 59 and 8 + 72. TooOld has the
// bytes 04 02 after the "QRV2" mark, which the message shows as 0x204.
LoadCase const kLoads[] = {
    { "Missing", "",
        { "qrvrun: cannot find the object file: looked for \"start.ax\" in the folder", "(no archive is open)" } },
    { "ScriptSourceInstead", "mes \"hello\"\n",
        { "Invalid file",
            "\"start.ax\" is not an object file but text, perhaps script source: compile it with qrvc" } },
    { "Truncated",
        std::string("QRV2\x05\x02\x00\x00", 8) + std::string(12, '\0') + std::string("\x64", 1) + std::string(59, '\0'),
        { "Invalid file", "\"start.ax\" is damaged: its sections run past its end" } },
    { "TooOld", std::string("QRV2\x04\x02\x00\x00", 8) + std::string(72, '\0'),
        { "Version Error", "was made for an older runtime (version 0x204" } },
};

INSTANTIATE_TEST_SUITE_P(Errors, LoadFailure, ::testing::ValuesIn(kLoads),
    [](::testing::TestParamInfo<LoadCase> const& info) { return info.param.name; });

TEST(LoadFailure, MissingLibraryNamesTheFolder)
{
    RunResult r = runFailing("#lib \"nothere.dll\"\n#func nt_call int\nnt_call 1\n", true);
    // The missing library does not stop the compiler; it is only noticed when the program is run.
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("cannot load the extension library \"nothere.dll\": extension libraries are looked "
                                "for in the runtime's own folder"),
        std::string::npos)
        << r.stderrText;
}

TEST(SourceRun, ScriptSourceRunsStraightAway)
{
    // The success path: the script runs and writes its file.
    std::filesystem::path const dir = freshDir();
    // The length 4 writes just "made" out of the 16-byte variable, and the offset 0 is needed
    // because bput without one only updates an existing file.
    writeFile(dir / "hello.qrv", "sdim s, 16\ns = \"made\"\nbput \"out.txt\", s, 4, 0\n");
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "hello.qrv" }, {}, err), 0) << err;
    EXPECT_EQ(readFile(dir / "out.txt"), "made");
}

TEST(SourceRun, ErrorsPointIntoTheSource)
{
    std::filesystem::path const dir = freshDir();
    writeFile(dir / "game.qrv", "dim a, 3\nmes \"x\"\na.3 = 1\n");
    writeFile(dir / "bad.qrv", "mes \"hi\" +\n");
    std::string err;
    EXPECT_EQ(runRuntime(dir, { "game.qrv" }, {}, err), 1);
    // A source started directly is reported with file, line and quoted statement, like an object
    // compiled with debug information.
    EXPECT_NE(consoleText(err).find("game.qrv:3: error 256: variable parameter missing or bad: index 3 is outside "
                                    "0..2 of a\n    a.3 = 1\n"),
        std::string::npos)
        << err;
    // What would fail is said before the program runs.
    writeFile(dir / "warn.qrv", "title 5\n");
    EXPECT_EQ(runRuntime(dir, { "warn.qrv" }, {}, err), 1);
    // Column 7 is the 5 in "title 5", counted from 1. The run still ends with 1, as the warning
    // does not replace the failure.
    EXPECT_NE(consoleText(err).find("warn.qrv:1:7: warning: "), std::string::npos) << err;
    EXPECT_EQ(runRuntime(dir, { "bad.qrv" }, {}, err), 1);
    // Only the line is checked here, so the column and the wording of the message may change.
    EXPECT_NE(consoleText(err).find("bad.qrv:1:"), std::string::npos) << err;
}

TEST(ErrorCatalog, EveryNumberHasAMeaning)
{
    // The numbers are listed by hand, so a new catalog entry is covered only once it is added
    // here.
    for (int n : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 256 }) {
        ASSERT_NE(findError(n), nullptr) << n;
        EXPECT_NE(std::string(findError(n)->causes), "") << n;
    }
    // An unlisted number has no entry, yet errorMeaning still answers with a general text, so
    // callers that only need the wording can do without the lookup.
    EXPECT_EQ(findError(200), nullptr);
    EXPECT_EQ(errorMeaning(200), "error returned by an extension library");
}

TEST(ErrorCatalog, DocumentMatchesTheRuntime)
{
    std::ifstream in(std::filesystem::path(QRV_SOURCE_DIR) / "docs" / "errors.md", std::ios::binary);
    ASSERT_TRUE(in) << "docs/errors.md is missing";
    std::stringstream doc;
    doc << in.rdbuf();
    std::string const table = errorsMarkdown();
    // The table may stand anywhere in the document with other text around it, but it must agree
    // byte for byte, line ends included, since the file is read in binary mode.
    if (doc.str().find(table) == std::string::npos) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the failure message names it.
        std::ofstream(std::filesystem::path(QRV_BIN_DIR) / "errors-table.md", std::ios::binary) << table;
        ADD_FAILURE() << "docs/errors.md does not hold the current table; it was written to "
                      << (std::filesystem::path(QRV_BIN_DIR) / "errors-table.md").string();
    }
}

} // namespace
} // namespace qrv::test
