// File-system, program-start and dialog scripts on the headless backend:
// listings with every flag, directory commands, launch (recorded in the
// trace, never started) and dialog answers from the event file.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

// Checks directory listings, file commands, program starts and dialogs by running each row's
// script behind a common prelude that builds a small directory tree. The text collected in out is
// compared first. Where a row names a trace line, the trace written by the same run must contain
// it, which is how launches and dialogs that have no visible effect are checked. Dialog answers
// and focus changes come from the row's event lines. A separate test covers answers that the
// message box cannot give.
struct SystemCase {
    char const* name;
    char const* source;
    char const* out;
    // Stays null in rows without events and is handed on as it is. Rows are positional, so one
    // that sets only the trace must write a nullptr here.
    char const* events = nullptr;
    char const* trace = nullptr; // lines the trace must hold, if given
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SystemCase. Without it a failing test would print the bytes of the struct instead of the row's
// name.
void PrintTo(SystemCase const& c, std::ostream* os)
{
    *os << c.name;
}

class SystemScript : public ::testing::TestWithParam<SystemCase> { };

// A prepared directory d: two files, a hidden file and a directory.
constexpr char PREPARE[] = "sdim b, 8 : b = \"x\"\nmakedir \"d\" : makedir \"d\\\\sub\"\n"
                           "bput \"d\\\\b.dat\", b, 1, 0 : bput \"d\\\\A.txt\", b, 1, 0 : bput \"d\\\\.hid\", b, 1, 0\n"
                           "sdim l, 256\n";

TEST_P(SystemScript, Runs)
{
    SystemCase const& c = GetParam();
    RunOptions options;
    // A relative name puts the trace in the run's own directory, where it is read back after the
    // run.
    options.env["QRV_TRACE"] = "trace.txt";
    options.env["PATH"] = searchPathWithBinDir(); // launch finds qrv_test_child
    options.events = c.events;
    // The prelude ends in a newline, so the row's script starts on a line of its own. It may rely
    // on directory d and on l being a string of 256 bytes. The result is kept because the trace
    // lies in its directory.
    RunResult r = expectCollects(std::string(PREPARE) + c.source, options, c.out);
    if (c.trace) {
        std::string trace = readFile(r.dir / "trace.txt");
        // This is a search for a part of the text, so a row pins one line, or a piece of one, and
        // not the rest of the trace. On failure the whole trace is printed.
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
    }
}

// The pieces are joined as adjacent string literals, so every argument must be a literal. The
// count is glued to the end of the listing because the script appends stat right after l.
#define LIST_CASE(label, flags, listing, count)                                                                        \
    SystemCase                                                                                                         \
    {                                                                                                                  \
        "ListfilesFlags" label, "listfiles l, \"d\\\\*.*\", " flags " : out += l + stat", listing count                \
    }

// The flags add up: 1 leaves out directories, 2 leaves out hidden files, and 4 turns the choice
// round. So 3 lists A.txt and b.dat, and 7 lists the other four entries. In
// ListfilesIsCutAtTheVariable the first three names take 3 + 4 + 6 = 13 characters; A.txt with its
// line end would need 7 more than the 16 bytes allow, so it is dropped whole and stat counts 3.
SystemCase const kCases[] = {
    LIST_CASE("0", "0", ".\r\n..\r\n.hid\r\nA.txt\r\nb.dat\r\nsub\r\n", "6"),
    LIST_CASE("1", "1", ".hid\r\nA.txt\r\nb.dat\r\n", "3"),
    LIST_CASE("2", "2", ".\r\n..\r\nA.txt\r\nb.dat\r\nsub\r\n", "5"),
    LIST_CASE("3", "3", "A.txt\r\nb.dat\r\n", "2"),
    LIST_CASE("4", "4", "", "0"),
    LIST_CASE("5", "5", ".\r\n..\r\nsub\r\n", "3"),
    LIST_CASE("6", "6", ".hid\r\n", "1"),
    LIST_CASE("7", "7", ".\r\n..\r\n.hid\r\nsub\r\n", "4"),
    { "ListfilesPattern", "listfiles l, \"D/*.TXT\" : out += l + stat", "A.txt\r\n1" },
    { "ListfilesNoMatchIsEmpty", "l = \"old\" : listfiles l, \"d\\\\*.none\" : out += l + stat", "0" },
    { "ListfilesMissingDirectoryIsEmpty", "listfiles l, \"nodir\\\\*\" : out += l + stat", "0" },
    { "ListfilesTurnsAnIntegerIntoAString", "dim n, 8 : listfiles n, \"d\\\\*.dat\", 1 : out += n + stat",
        "b.dat\r\n1" },
    { "ListfilesIsCutAtTheVariable", "sdim s, 16 : listfiles s, \"d\\\\*\" : out += s + stat", ".\r\n..\r\n.hid\r\n3" },
    { "MakedirTwiceIsError12",
        "errskip 1 : makedir \"n\" : out += \"\" + stat + lasterr\nmakedir \"n\" : out += \",\" + stat + \",\" + "
        "lasterr",
        "00,-1,12" },
    { "ChdirMovesAndFailsCleanly",
        "errskip 1 : chdir \"nodir\" : out += \"\" + stat + \",\" + lasterr\nchdir \"d\" : out += \",\" + stat\n"
        "listfiles l, \"*.dat\" : out += \",\" + l\nchdir \"..\"",
        "-1,12,0,b.dat\r\n" },
    { "EraseRemovesAndFailsOnMissing",
        "erase \"d\\\\b.dat\" : listfiles l, \"d\\\\*.dat\" : out += \"\" + stat\n"
        "errskip 1 : erase \"d\\\\b.dat\" : out += \",\" + lasterr + \",\" + stat",
        "0,12,0" },
    { "LaunchOfAMissingProgramIsError14", "errskip 1 : launch \"no-such-program-qrv\" : out += \"\" + lasterr", "14",
        nullptr, "launch show 10 [no-such-program-qrv] -> not found" },
    { "LaunchSplitsWithoutAShell", "launch \"qrv_test_child -c \\\"echo hi; rm -rf d\\\" >x\", 2 : out += \"ok\"", "ok",
        nullptr, "launch show 2 [qrv_test_child] [-c] [echo hi; rm -rf d] [>x] -> started" },
    { "LaunchOpenHandsTheFileOver", "launch \"d\\\\A.txt\", 16 + 32 : out += \"ok\"", "ok", nullptr,
        "open show 10 [d\\A.txt]" },
    { "LaunchPrint", "launch \"report.txt\", 32 + 2 : out += \"ok\"", "ok", nullptr, "print show 2 [report.txt]" },
    { "LaunchWaitsForTheFocus", "launch \"qrv_test_child\", 1 : clockpart s, 6 : out += \"\" + s", "3",
        "3000 focus 0\n" },
    // Focus on no window or on another screen's window goes on waiting.
    { "LaunchWaitsForTheMainWindowsFocus",
        "screen 2, 64, 48 : gsel 0 : launch \"qrv_test_child\", 1 : clockpart s, 6 : out += \"\" + s", "3",
        "1000 focus none\n2000 focus 2\n3000 focus 0\n" },
    { "MessageBoxDefaults", "dialog \"hi\" : out += \"\" + stat\ndialog \"q\", 3, \"cap\" : out += \",\" + stat", "1,7",
        nullptr, "messagebox style 0x34 caption \"cap\" text \"q\" -> 7" },
    { "MessageBoxAnswers", "dialog \"q\", 2 : out += \"\" + stat\ndialog \"w\", 1 : out += \",\" + stat", "6,1",
        "0 answer yes\n0 answer ok\n", "messagebox style 0x30 caption \"\" text \"w\" -> 1" },
    { "FileDialogCancelled", "dialog \"txt\", 16 : out += \"\" + stat + \",\" + restext", "0,*.txt", nullptr,
        "filedialog open flags 0x2004 filter \"txtﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||\" name \"*.txt\" -> "
        "cancel" },
    { "FileDialogAllFiles", "dialog \"\", 17, \"ignored\" : out += \"\" + stat + \",\" + restext", "0,*.*", nullptr,
        "filedialog save flags 0x6 filter \"すべてのﾌｧｲﾙ (*.*)|*.*||\" name \"*.*\" -> cancel" },
    { "FileDialogChosenAndKept",
        "dialog \"bmp\", 48, \"Pictures\" : out += \"\" + stat + \",\" + restext\n"
        "dialog \"x\", 18 : out += \";\" + stat + \",\" + restext",
        "1,C:\\pics\\a b.bmp;0,C:\\pics\\a b.bmp", "0 filedialog C:\\pics\\a b.bmp\n",
        "filter \"Pictures (*.bmp)|*.bmp|" },
    { "ColorDialogConfirmedAndCancelled",
        "dialog \"\", 32 : out += \"\" + stat + \",\" + selr + \",\" + selg + \",\" + selb\n"
        "dialog \"\", 33 : out += \";\" + stat + \",\" + selr",
        "1,255,0,0;0,255", "0 colordialog 255 0 0 3\n0 colordialog cancel\n",
        "colordialog start 0x808080 full 1 custom 000000 000000 000000 0000FF" },
};

// An answer the message box has no button for is an error of the event
// file: the run says so and fails.
TEST(SystemDialogs, AnswerWithoutItsButtonFailsTheRun)
{
    // The expected message carries the answer as its button number: 1 for ok, 2 for cancel, 6 for
    // yes. The last digit of the style is the button set, 0 for a lone OK and 4 for yes and no,
    // which is why each of these answers has no button.
    struct Case {
        char const* source;
        char const* events;
        char const* message;
    } const cases[] = {
        { "dialog \"hi\"", "0 answer yes\n", "answer 6 is not a button of this message box (style 0x40)" },
        { "dialog \"q\", 2", "0 answer ok\n", "answer 1 is not a button of this message box (style 0x44)" },
        { "dialog \"q\", 3", "0 answer cancel\n", "answer 2 is not a button of this message box (style 0x34)" },
    };
    for (Case const& c : cases) {
        // The append follows the dialog on the same line, so it would run at once if the bad
        // answer were merely ignored or replaced by a default.
        RunResult r = runScript(std::string(c.source) + " : out += \"went on\"", { .events = c.events });
        EXPECT_EQ(r.exitCode, 1) << c.source << "\n" << r.stderrText;
        // The prefix is part of the check: the fault has to be reported as one of the event file
        // and not as an error of the script.
        EXPECT_NE(r.stderrText.find(std::string("qrvrun: event file: ") + c.message), std::string::npos)
            << c.source << "\n"
            << r.stderrText;
        EXPECT_EQ(r.out, "") << c.source;
    }
}

// Row names end up in the gtest name, so they must be unique and consist of letters, digits and
// underscores; LIST_CASE therefore appends a bare digit to its prefix.
INSTANTIATE_TEST_SUITE_P(System, SystemScript, ::testing::ValuesIn(kCases),
    [](::testing::TestParamInfo<SystemCase> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
