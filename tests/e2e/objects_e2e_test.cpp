// GUI object scripts run on the headless backend: placement, slots, the
// write-back of every kind, event-file actions and close requests.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

using ObjectCase = ScriptCase;

// Runs short GUI scripts on the headless backend and compares the text they append to out with an
// expected string. Each row of kCases becomes one run: its script creates objects, its event lines
// act on them, and the script then reads back variables, stat or the position. The tests after the
// table call runScript themselves where the exit code or the error text matters, and put their
// event lines in a file of the run directory named by QRV_EVENTS. The window tests at the end send
// scroll and resize events and read the resulting geometry through ginfo.
class ObjectScript : public ::testing::TestWithParam<ObjectCase> { };

TEST_P(ObjectScript, Runs)
{
    ObjectCase const& c = GetParam();
    // Only events is set; the other run options keep their defaults, so a row can't depend on
    // extra files or environment entries.
    expectCollects(c.source, { .events = c.events }, c.out);
}

// A numeric box typed into: the text and the value it stores.
#define NUMERIC_CASE(label, typed, value)                                                                              \
    ObjectCase                                                                                                         \
    {                                                                                                                  \
        "NumericBoxStores" label,                                                                                      \
            "n = 99 : input n, 64, 24, 20 : button \"b\", *go\nstop\n*go\nout += \"\" + n + \",\" + stat", value ",1", \
            "wait objtype 0 0 " typed "\n0 objclick 0 1\n"                                                             \
    }

// Rows are positional: name, script, expected text, then event lines where the script needs them.
// Event times are in milliseconds, and label order in a script matters because object ids count up
// from 0. The positions are worked out from the object height: a button moves posy by 24, so from
// 10 it goes to 34, 58 and 82. A listpick with a list height of 100 adds 124 by default, but 120
// after objsize sets the height to 20, hence 30 and then 150.
ObjectCase const kCases[] = {
    // Only the first input box of a screen takes the focus, also after a clear.
    { "ClearKeepsTheInputBoxCount",
        "input a : objfocus -1 : out += \"\" + stat\nwipe : input b : objfocus -1 : out += \",\" + stat", "0,-1" },
    { "ButtonsGetIdsAndAdvance",
        "pos 5, 10 : button \"a\", *x : out += \"\" + posy\nbutton \"b\", *x : out += \",\" + posy\n"
        "button \"c\", *x : out += \",\" + posy + \",\" + posx\nchkbox \"d\", c : out += \",\" + stat\n*x",
        "34,58,82,5,3" },
    { "ObjsizeMinimumAdvance",
        "objsize 80, 20, 30 : button \"a\", *x : out += \"\" + posy\nlistpick v, 100, \"p\\nq\" : out += \",\" + "
        "posy\n*x",
        "30,150" },
    { "ListBoxAdvancesByItsListHeight",
        "listpick v, 100, \"p\\nq\" : out += \"\" + posy\ncombox w, 100, \"p\" : out "
        "+= \",\" + posy",
        "124,148" },
    { "RemovedSlotIsReused",
        "button \"a\", *x : button \"b\", *x : button \"c\", *x\nobjremove 1, 1\nchkbox \"d\", c : out += \"\" + "
        "stat\n*x",
        "1" },
    { "SixtyFifthObjectTakesSlotZero",
        "repeat 64 : button \"b\", *x : loop\nchkbox \"c\", c : out += \"\" + stat\n"
        "objremove 1 : chkbox \"d\", d : out += \",\" + stat\n*x",
        "0,1" },
    { "InputShowsTheIntegerAndWritesBack",
        "n = 42 : input n : out += \"\" + n + \",\" + stat\nsdim m, 16 : objmessage 0, 0x0D, 16, m : out += \",\" + m",
        "42,0,42" },
    { "PlainIntegerBoxTakesThreeCharacters", "dim n, 1 : input n : button \"b\", *go\nstop\n*go\nout += \"\" + n",
        "123", "wait objtype 0 0 12345\n0 objclick 0 1\n" },
    NUMERIC_CASE("Decimal", "12ab", "12"),
    NUMERIC_CASE("Negative", "-7", "-7"),
    NUMERIC_CASE("HexLower", "$ff", "255"),
    NUMERIC_CASE("HexUpper", "$FF", "255"),
    NUMERIC_CASE("HexWithBadDigit", "$1g", "16"),
    NUMERIC_CASE("EmptyAsZero", "\"\"", "0"),
    NUMERIC_CASE("LeadingBlanks", "\\s\\s+31x", "31"),
    { "StringBoxKeepsCapacity", "sdim s, 64 : input s : button \"b\", *go\nstop\n*go\nout += \"\" + s",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk",
        "wait objtype 0 0 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop\n0 objclick 0 1\n" },
    { "ObjprmTextWritesBackInTheMiddle",
        "sdim s, 8 : input s : objprm 0, \"abcdefghijkl\" : out += s + \",\" + stat\n"
        "n = 1 : input n : objprm 1, 77 : out += \",\" + n + \",\" + stat",
        "abcdefg,0,77,1" },
    { "ObjprmIntegerOnStringBoxDoesNothing", "sdim s, 16 : s = \"keep\" : input s : objprm 0, 5 : out += s", "keep" },
    { "ObjprmOnEmptySlotIsNoError", "objprm 9, \"x\" : objprm 70, 1 : out += \"ok\"", "ok" },
    { "TextBoxWritesTypedLines", "sdim t, 64 : mesbox t, 200, 100, 1 : button \"b\", *go\nstop\n*go\nout += t",
        "one\r\ntwo", "wait objtype 0 0 one\\ntwo\n0 objclick 0 1\n" },
    { "ReadOnlyTextBoxIgnoresTyping", "sdim t, 64 : t = \"fixed\" : mesbox t : button \"b\", *go\nstop\n*go\nout += t",
        "fixed", "wait objtype 0 0 changed\n0 objclick 0 1\n" },
    { "LabelBoxWritesItsTextBack", "sdim t, 64 : t = \"label\" : mesbox t, 100, 20, 2 : out += t + \",\" + stat",
        "label,0" },
    { "MesboxNeedsAString", "errskip 1 : mesbox n : out += \"\" + lasterr", "6" },
    { "ChkboxNeedsAnInteger", "sdim s, 8 : errskip 1 : chkbox \"c\", s : out += \"\" + lasterr", "6" },
    { "ChkboxNormalisesTheVariable", "button \"b\", *x : c = 5 : chkbox \"c\", c : out += \"\" + c + \",\" + stat\n*x",
        "1,1" },
    { "CheckBoxTicked", "c = 0 : chkbox \"c\", c : button \"b\", *go\nstop\n*go\nout += \"\" + c + \",\" + stat", "1,1",
        "wait objcheck 0 0 1\n0 objclick 0 1\n" },
    { "ComboKeepsTheVariableUntilPicked",
        "c = 2 : combox c, 100, \"a\\nb\\nc\" : out += \"\" + c\nobjmessage 0, 0x147, 0, c : out += \",\" + stat\n"
        "button \"b\", *go\nstop\n*go\nout += \",\" + c",
        "2,2,1", "wait objpick 0 0 1\n0 objclick 0 1\n" },
    { "ListPickStoresTheIndex", "button \"b\", *go\nl = 0 : listpick l, 60, \"x\\ny\\nz\"\nstop\n*go\nout += \"\" + l",
        "2", "wait objpick 0 1 2\n0 objclick 0 0\n" },
    { "ClickWhileWaitingJumpsAtOnce",
        "button \"b\", *go\nawait 120000 : out += \"late\"\n*go\nclockpart m, 5 : out += \"go\" + stat + \",\" + m",
        "go0,0", "100 objclick 0 0\n" },
    { "SecondClickReplacesThePendingLabel",
        "button \"a\", *a : button \"b\", *b\nawait 60000\n*a\nout += \"a\" : goto *e\n*b\nout += \"b\"\n*e", "b",
        "100 objclick 0 0\n100 objclick 0 1\n" },
    { "FirstInputHasTheFocus",
        "button \"b\", *x : objfocus -1 : out += \"\" + stat\ninput n : input m : objfocus -1 : out += \",\" + stat\n"
        "objremove : objfocus -1 : out += \",\" + stat\n*x",
        "-1,1,-1" },
    { "ObjfocusMovesTheFocus", "input n : input m : objfocus 1 : objfocus -1 : out += \"\" + stat", "1" },
    { "ObjfocusOnEmptySlotIsError3", "errskip 1 : objfocus 3 : out += \"\" + lasterr", "3" },
    { "ObjmessageOnEmptySlotIsError3", "errskip 1 : objmessage 3, 0x0E, 0, v : out += \"\" + lasterr", "3" },
    { "ObjmessageUnsupportedSetsMinusOne", "input n : objmessage 0, 0x1234, 0, n : out += \"\" + stat", "-1" },
    { "ObjmessageListMessages",
        "l = 0 : listpick l, 50, \"a\\nbb\" : sdim s, 16 : s = \"ccc\"\nobjmessage 0, 0x180, 0, s : out += \"\" + "
        "stat\n"
        "objmessage 0, 0x18B, 0, s : out += \",\" + stat\nobjmessage 0, 0x189, 1, s : out += \",\" + stat + s",
        "2,3,2bb" },
    { "TitleSetsAnObjectsText", "sdim s, 16 : input s : title \"xyz\", 0 : out += s", "xyz" },
    { "ObjprmStringFillsAList",
        "l = 0 : listpick l, 50, \"a\" : objprm 0, \"p\\nq\\nr\" : objmessage 0, 0x18B, 0, l : out += \"\" + stat",
        "3" },
    { "ObjectFontsAreMadeAndReleased",
        "font \"Sans\", 20 : objfont 2 : button \"a\", *x : objfont 1 : input n : objfont 0 : chkbox \"c\", c\n"
        "objremove : chkbox \"d\", d : out += \"\" + stat\n*x",
        "0" },
    { "CloseWithExitLabelJumps", "closejump *q\nstop\n*q\nout += \"closed\"", "closed", "wait close 0\n" },
    { "ObjectsOnABufferReportToItsTable",
        "buffer 2, 64, 64 : n = 0 : input n, 40, 20, 9\ngsel 0 : button \"b\", *go\nstop\n*go\nout += \"\" + n", "55",
        "wait objtype 2 0 55\n0 objclick 0 0\n" },
};

// gtest builds the test name from the row's name, so names must be unique and hold only letters,
// digits and underscores. This also covers the labels that NUMERIC_CASE appends to its prefix.
INSTANTIATE_TEST_SUITE_P(Objects, ObjectScript, ::testing::ValuesIn(kCases),
    [](::testing::TestParamInfo<ObjectCase> const& info) { return std::string(info.param.name); });

TEST(ObjectEvents, CloseWithoutExitLabelEndsTheProgram)
{
    // With no closejump in the script, a close request has no label to go to and must end the run
    // normally, with exit code 0. CloseWithExitLabelJumps in the table is the counterpart.
    RunOptions options;
    options.files["events.txt"] = "wait close 0\n";
    options.env["QRV_EVENTS"] = "events.txt";
    // The first append runs before the stop, the second stands after it. Neither may show up in
    // the result: closing the window neither resumes the script behind the stop nor lets it reach
    // its end.
    RunResult r = runScript("out += \"x\"\nstop\nout += \"never\"", options);
    // A script that doesn't compile would also leave out empty, so this check has to come before
    // the ones that follow and end the test.
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, ""); // the collector after the script never ran
}

TEST(ObjectEvents, BadActionLinesAreRefused)
{
    // Each line breaks one rule of its action: a missing object id, an id past the last slot (ids
    // run from 0 to 63), no text to type, an unknown escape, a surplus word, a check state other
    // than 0 or 1, an unknown answer, too few colour parts, a colour part above 255, no file name,
    // and a word medianotify does not take. A new action with arguments should get its malformed
    // forms here.
    char const* const bad[] = { "0 objclick 0\n", "0 objclick 0 64\n", "0 objtype 0 1\n", "0 objtype 0 1 a\\q\n",
        "0 objpick 0 1 x\n", "0 objcheck 0 1 2\n", "0 answer maybe\n", "0 colordialog 1 2\n", "0 colordialog 1 2 300\n",
        "0 filedialog\n", "0 medianotify x\n" };
    // Every line gets a run of its own, because the first refusal ends a run and would hide the
    // lines after it. It also makes the expected line number 1 each time.
    for (char const* line : bad) {
        RunOptions options;
        options.files["events.txt"] = line;
        options.env["QRV_EVENTS"] = "events.txt";
        RunResult r = runScript("out += \"ran\"", options);
        // EXPECT rather than ASSERT lets the loop go on, so one failure still shows the result of
        // the other lines; the streamed line tells which one it was.
        EXPECT_NE(r.exitCode, 0) << line;
        // Only the file name and line number are pinned, not the wording of the message, which may
        // differ from action to action.
        EXPECT_NE(r.stderrText.find("events.txt:1:"), std::string::npos) << line << r.stderrText;
    }
}

TEST(ObjectEvents, ActionOnAMissingObjectIsReported)
{
    RunOptions options;
    // Object 5 is a valid id, so the line passes the syntax checks that the previous test covers.
    // The mistake can only be noticed when the action is carried out, as the script creates no
    // object at all.
    options.files["events.txt"] = "wait objclick 0 5\n";
    options.env["QRV_EVENTS"] = "events.txt";
    RunResult r = runScript("stop", options);
    EXPECT_NE(r.stderrText.find("screen 0 has no object 5"), std::string::npos) << r.stderrText;
}

} // namespace
} // namespace qrv::test

namespace qrv::test {
namespace {

TEST(WindowEvents, ScrollBarsStepByLinesAndPages)
{
    RunOptions options;
    // The horizontal bar ends on the 30 that its last step names, whatever the steps before it
    // did. The vertical bar gets one more step after the one that names 99 and ends at 8, so the
    // order of the lines is part of the test.
    options.files["events.txt"] = "wait scroll 2 v 1\n0 scroll 2 v 3\n0 scroll 2 h 1\n0 scroll 2 h 3\n"
                                  "0 scroll 2 h 5 30\n0 scroll 2 v 4 99\n0 scroll 2 v 2\n";
    options.env["QRV_EVENTS"] = "events.txt";
    // The buffer is 200 by 200 but only 100 by 100 is shown, which leaves room to scroll both
    // ways. The await gives the run time to take the events before ginfo 4 reads the scroll
    // position.
    RunResult r
        = runScript("screen 2, 200, 200, 0, -1, -1, 100, 100\nawait 100\nginfo 4 : out += \"\" + prmx + \",\" + "
                    "prmy",
            options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.out, "30,8") << r.stderrText;
}

// A sizeable window never shows more than its buffer: a size change, made by
// the script or by the user, re-fits it (scroll bars included) every time.
TEST(WindowEvents, SizeChangesRefitSizeableWindows)
{
    // One size change per row, with the expected text as outer width x height, a blank, and the
    // scroll position. For the shrunk window the numbers are 150 + 6 + 16 = 172 and 120 + 25 + 16
    // = 161: the requested inner size, the frame and one bar in each direction.
    struct Case {
        char const* name;
        char const* events;
        // Goes between the two awaits, so it must be empty or end with a newline; otherwise it
        // would run into the await that follows.
        char const* script;
        char const* out;
    } const cases[] = {
        // 200 x 150 buffer, frame 6 x 25: the window snaps back to 206 x 175.
        { "winsize larger than the buffer", "0 scroll 2 h 5 30\n", "winsize 400, 400\n", "206x175 0,0" },
        // Smaller than the buffer: both bars (16 pixels each) come back.
        { "user shrinks it", "20 resize 2 150 120\n", "", "172x161 0,0" },
        // The guard of the first re-fit is released: the second one acts too.
        { "user shrinks, then enlarges it", "20 resize 2 150 120\n30 resize 2 500 500\n", "", "206x175 0,0" },
    };
    for (auto const& c : cases) {
        // Puts the row's name into any failure reported inside expectCollects, which would
        // otherwise not tell which row failed.
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.events = c.events;
        // The first await lets the scroll event at 0 act before winsize, so the expected 0,0 shows
        // that enlarging the window takes the scroll position back. The second covers the resizes
        // at 20 and 30. ginfo 2 gives the left and top edge and ginfo 3 the right and bottom one,
        // so their differences are the outer size.
        std::string script = std::string("screen 2, 200, 150, 0, -1, -1, 100, 100\nawait 10\n") + c.script
            + "await 100\nginfo 2 : l = prmx : t = prmy : ginfo 3 : w = prmx - l : h = prmy - t\n"
              "ginfo 4 : out += \"\" + w + \"x\" + h + \" \" + prmx + \",\" + prmy";
        expectCollects(script, options, c.out);
    }
}

} // namespace
} // namespace qrv::test
