// End-to-end tests of the interpreter: scripts compiled, run headless, and
// judged by the text they collected in the variable out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/objfile.h"
#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

// The fixture adds nothing to the parameter. It exists as a type of its own because googletest
// ties a TEST_P body and its INSTANTIATE line together by fixture name, so each table in this file
// needs its own class to be run through the right check.
class ScriptOutput : public ::testing::TestWithParam<ScriptCase> { };

// One body serves the whole table: a new case is a row in kCases, not a new test. A row passes
// when the script, run with default options, leaves exactly the row's third text in out.
TEST_P(ScriptOutput, Collects)
{
    ScriptCase const& c = GetParam();
    expectCollects(c.source, {}, c.out);
}

ScriptCase const kCases[] = {
    // Evaluation is strictly left to right.
    { "LeftToRight", "a = 1 + 2 * 3 : b = 1 + (2 * 3) : c = 10 - 2 - 3\nout += \"\" + a + \",\" + b + \",\" + c",
        "9,7,5" },
    { "DivisionTruncates",
        "a = 7 / 2 : b = -7 / 2 : c = -7 \\ 2 : d = 1 << 35 : e = -8 >> 1\n"
        "out += \"\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + e",
        "3,-3,-1,8,-4" },
    { "Wraparound", "a = 0x7FFFFFFF : a++ : b = 0x7FFFFFFF * 2\nout += \"\" + a + \",\" + b", "-2147483648,-2" },
    { "Comparisons",
        "a = 3 < 4 : b = 3 >= 4 : c = 3 != 3 : d = -1 < 0 : e = 5 = 5\n"
        "out += \"\" + a + b + c + d + e",
        "10011" },
    { "TextFolding", "s = \"ab\" + 1 : a = 1 + \"2\" : b = 0 + \"12abc\"\nout += s + \",\" + a + \",\" + b",
        "ab1,3,12" },
    { "NumbersInTexts", "m = -7 : n = 0x80000000 : z = 0\nout += \"\" + n + \",\" + m + \",\" + z + \",\" + 0x7FFFFFFF",
        "-2147483648,-7,0,2147483647" },
    { "TextComparison",
        "a = \"abc\" = \"abc\" : b = \"abc\" ! \"abd\" : c = \"b\" ! \"a\" : d = \"a\" = \"a\" + 1\n"
        "out += \"\" + a + \",\" + b + \",\" + c + \",\" + d",
        "1,-1,1,2" },
    { "FreshVariable", "out += \"\" + v + \",\" + v.15", "0,0" },
    { "ListAssignment", "a = 1, 2, 3\nout += \"\" + a.0 + a.1 + a.2", "123" },
    { "AddForms", "a = 1 : a += 5 : a++ : a -= 2 : a--\ns = \"x\" : s += \"yz\"\nout += \"\" + a + s", "4xyz" },
    { "TextOnIntegerVariable", "a = 5 : a = \"abc\"\nout += a", "abc" },
    { "StringArrays", "sdim s, 10, 5 : s.0 = \"first\" : s.4 = \"last\"\nout += s.0 + s.4", "firstlast" },
    { "Multidimensional", "dim b, 3, 4 : b.2.3 = 7 : b.0.1 = 5 : varref r, b\nout += \"\" + r.11 + \",\" + r.3 + b.2.3",
        "7,57" },
    { "Varref", "a = 0, 1, 2, 3, 4, 5 : varref r, a.3\nout += \"\" + r + \",\" + r.1", "3,4" },
    { "RepeatCounts", "repeat 3 : out += \"\" + cnt : loop : repeat 3, 5 : out += \"\" + cnt : loop", "012567" },
    { "RepeatZeroRunsOnce", "repeat 0 : out += \"x\" : loop", "x" },
    { "Break", "repeat\nif cnt = 4 : break\nout += \"\" + cnt\nloop\nout += \"|\" + cnt", "0123|0" },
    { "ContinueWithCounter", "repeat 20\nif cnt = 2 : continue 10\nout += \"\" + cnt + \",\"\nloop",
        "0,1,10,11,12,13,14,15,16,17,18,19," },
    { "ContinueSkips", "repeat 5\nif cnt = 2 : continue\nout += \"\" + cnt\nloop", "0134" },
    { "NestedCnt", "repeat 2\nrepeat 2, 5\nout += \"\" + cnt\nloop\nout += \"-\" + cnt + \" \"\nloop", "56-0 56-1 " },
    { "IfElse",
        "a = 2\nif a = 1 {\nout += \"one\"\n} else if a = 2 {\nout += \"two\"\n} else {\nout += \"other\"\n}\n"
        "if a > 1 : out += \"+\" : else : out += \"-\"\nif a > 5 : out += \"big\"",
        "two+" },
    { "GosubReturn", "gosub *sub : out += \"b\"\ngoto *done\n*sub\nout += \"a\"\nreturn\n*done", "ab" },
    { "SixteenGosubs",
        "n = 0 : gosub *deep : out += \"\" + n\ngoto *done\n*deep\nn++\nif n < 16 : gosub *deep\nreturn\n"
        "*done",
        "16" },
    { "UserCommands",
        "twice 21, r : greet \"Bob\"\nout += \"\" + r\ngoto *done\n#cmd twice int v, var res\n"
        "res = v * 2\nreturn\n#cmd greet str who\nout += \"hi \" + who + \";\"\nreturn\n*done",
        "hi Bob;42" },
    { "Tostr", "a = 255 : tostr a, 0x14 : b = 42 : tostr b, 5 : c = -12 : tostr c\nout += a + \",\" + b + \",\" + c",
        "00ff,00042,-12" },
    { "Toint", "s = \" 12x\" : toint s : s += 1\nout += \"\" + s", "13" },
    { "Getline",
        "t = \"ab\\ncd\"\ngetline l, t, 0 : out += l + \",\" + bytecount + \";\"\n"
        "getline l, t, 4 : out += l + \",\" + bytecount + \";\"\n"
        "u = \"a,b\" : getline l, u, 0, 44 : out += l + \",\" + bytecount",
        "ab,4;cd,3;a,2" },
    { "SubstrFindstr",
        "s = \"abcdef\" : substr p, s, -3, 3 : findstr f, s, \"cd\", 1 : findstr g, s, \"zz\"\n"
        "textlen n, s\nout += p + \",\" + f + \",\" + g + \",\" + n",
        "def,1,-1,6" },
    { "Randint", "randint r, 1000 : randint one, 1\nout += \"\" + r + \",\" + one", "41,0" },
    { "PutwGetb",
        "putw a, 0, 0x12345 : getb b, a, 0 : getb c, a, 1 : getw w, a, 0\n"
        "out += \"\" + b + \",\" + c + \",\" + w",
        "69,35,9029" },
    { "PutbText", "putb a, 2, \"hi\" : getb s, a, 2 : sdim t, 16 : getb t, a, 2\nout += t + bytecount", "hi2" },
    { "Errskip", "errskip 1 : a = 1 / 0 : out += \"\" + lasterr : errskip 0 : out += \",\" + lasterr", "3,0" },
    { "SystemVariables", "out += \"\" + rtver + \",\" + cnt + \",\" + stat", "132359,0,0" },
    { "MemmapStat", "memmap s, 64 : s = 77\nout += \"\" + stat", "77" },
    { "MemmapArguments",
        "show 5, 6\ngoto *done\n#cmd show int a, int b\nmemmap q, 1\nout += \"\" + a + b + q\nreturn\n"
        "*done",
        "566" },
    { "LongAppend",
        "sdim big, 40000 : s = \"0123456789\"\nrepeat 3500 : big += s : loop\ntextlen n, big\n"
        "out += \"\" + n",
        "35000" },
    { "MemmapResultTextIsCut",
        "sdim t, 400\nrepeat 300 : t += \"x\" : loop\nmemmap m, 65 : m = t\n"
        "sdim u, 400 : u = restext : textlen n, u\nout += \"\" + n",
        "255" },
    { "AccumulatorLimit",
        "sdim big, 40000 : big = \"x\"\nrepeat 16 : big = big + big : loop\ntextlen n, big\n"
        "out += \"\" + n",
        "31999" },
};

// The lambda makes the row's name part of the test's name. Googletest wants these names unique
// within a table and made of letters, digits and underscores, so a row with a space or a dash in
// its name breaks the test program.
INSTANTIATE_TEST_SUITE_P(
    Interp, ScriptOutput, ::testing::ValuesIn(kCases), [](auto const& info) { return std::string(info.param.name); });

// Used by two tables: FastFormErrors compares two runs of the script, ScriptError checks the form
// of the message. The scripts have to compile, because the error meant here is one raised while
// running.
struct ErrorCase {
    char const* name;
    char const* source;
    // The number the runtime has to report, for instance 3 for a division by zero. It is looked up
    // in the report between fixed text, so 7 cannot be satisfied by a report of error 75.
    int error;
};

// Statements with fast forms (assignments of integer values, ++ and --, +=
// and -=, if and else, gosub, return, loop, memmap, user-command calls) next to the runs that make them
// hand over to their handlers. Each case runs with the fast forms and again
// with QRV_NO_FASTPATH=1; both must collect the same text.
class FastForms : public ::testing::TestWithParam<ScriptCase> { };

// Both runs are held against the same written-out text instead of against each other. A wrong
// result that the fast forms and the handlers have in common therefore still fails.
void expectCollectsBothWays(std::string const& source, char const* out)
{
    // This run leaves the environment as the harness sets it, so the fast forms take part.
    expectCollects(source, {}, out);
    RunOptions off;
    // The switch goes through the environment of the run, so the script and its compiled form stay
    // the same and a difference in output can come from the runtime alone.
    off.env["QRV_NO_FASTPATH"] = "1";
    expectCollects(source, off, out);
}

TEST_P(FastForms, AgreeWithTheHandlers)
{
    // A failure here may come from either run; the first call inside the helper is the one with
    // the fast forms.
    expectCollectsBothWays(GetParam().source, GetParam().out);
}

// Most rows loop so that a statement runs again after its operands changed. In OperandTurnsText
// the first pass computes 0 + 1 = 1, then a becomes "5" and the same statement has to give the
// text 51. lasterr keeps its value across statements that succeed: in ElementErrorsAreSkipped
// "2564;" is 256 followed by 4, and the first 4 of "44;" is left over from the pass before. Rows
// that need a fresh value per pass run errskip 0 : errskip 1 to clear it. A skipped assignment
// leaves its target as it was.
ScriptCase const kFastCases[] = {
    { "Operators",
        "a = 3 : m = -1 : n = 0x80000000\nrepeat 2\nb = a * 2 + 1 - cnt : c = -b : e = 7 \\ m : f = n / m\n"
        "g = a << 30 >> 29 : h = b ^ 5 | 8 & 12 : i = a <= 3 : j = rtver + stat\n"
        "out += \"\" + b + \",\" + c + \",\" + e + \",\" + f + \",\" + g + \",\" + h + \",\" + i + \",\" + j + \";\"\n"
        "loop",
        "7,-7,0,-2147483648,-2,8,1,132359;6,-6,0,-2147483648,-2,8,1,132359;" },
    { "Parentheses",
        "x = 6 : y = 7\nrepeat 2\na = (x + y) & 15 : b = -(x - cnt) * 2 : c = x - (y - (2 - cnt)) : d = ((x)) : e += "
        "(cnt + 1) * 3\n"
        "out += \"\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + e + \";\"\nloop",
        "13,-12,1,6,3;13,-10,0,6,9;" },
    { "OperandTurnsText", "repeat 3\nb = a + 1 : out += \"\" + b + \",\" : a = \"5\"\nloop", "1,51,51," },
    { "TargetTurnsInteger", "s = \"x\"\nrepeat 2 : s = cnt + 1 : loop\nout += \"\" + s", "2" },
    { "DivisionByZeroIsSkipped",
        "errskip 1\nrepeat 3\nz = cnt - 1 : a = 10 / z : out += \"\" + a + \";\"\nloop\nout += \"\" + lasterr",
        "-10;-10;10;3" },
    { "StepForms",
        "repeat 5 : a++ : b-- : c += cnt * 2 : d -= cnt : loop\ns = \"abc\" : s++\nout += \"\" + a + b + c + d + s",
        "5-520-10bbc" },
    { "AddToForms",
        "m = 0x80000000 : a = 1 : a -= m : b += 5 : c -= 2 * 3 : d += -4\nout += \"\" + a + \",\" + b + \",\" + c + "
        "\",\" + d",
        "-2147483647,5,-6,-4" },
    { "AddToTextVariable", "s = \"n\"\nrepeat 3 : s += cnt : loop\nout += s",
        "q" }, // integer addition on the text's first bytes
    { "IfChain",
        "repeat 8\nk = cnt & 3\nif k = 0 {\nout += \"a\"\n} else if k < 2 {\nout += \"b\"\n} else {\nout += "
        "\"c\"\n}\nloop",
        "abccabcc" },
    { "IfOnTextTurnsError", "errskip 1\nrepeat 2\nif a : out += \"y\"\nout += \"\" + lasterr : a = \"t\"\nloop",
        "0y6" },
    // A text variable or element against a text constant: equal, a prefix
    // either way, empty; a variable that turns integer (the handler reads
    // the constant as a number) and one of another kind from the start.
    { "IfTextTests",
        "sdim s, 16 : sdim t, 8, 3 : t.1 = \"beta\" : s = \"alpha\"\n"
        "repeat 6 : i = cnt \\ 3\n"
        "if s = \"alpha\" : out += \"=\"\nif s != \"alpha\" : out += \"!\"\nif s = \"alph\" : out += \"p\"\n"
        "if s = \"alphab\" : out += \"q\"\nif s = \"\" : out += \"e\"\nif t.i = \"beta\" : out += \"b\"\n"
        "if t.i != \"\" : out += \"n\"\nout += \";\"\n"
        "if cnt = 1 : s = \"\"\nif cnt = 2 : s = \"alphabet\"\nif cnt = 3 : s = 0\nif cnt = 4 : s = \"alpha\"\n"
        "loop\nn = 12 : if n = \"12\" : out += \"i\"",
        "=;=bn;!e;!;=pqebn;=;i" },
    { "ContinueInFastLoop", "repeat 4 : a += cnt : continue : b++ : loop\nout += \"\" + a + \",\" + b", "6,0" },
    { "ContinueForms",
        "repeat 3 : repeat 5 : if cnt & 1 : continue\nout += \"\" + cnt : loop : out += \";\" : continue : out += "
        "\"x\" : "
        "loop\nrepeat 6 : if cnt = 1 : continue cnt + 3\nout += \"\" + cnt : loop",
        "024;024;024;045" },
    // Counts that run past the top of the integers: every pass runs, cnt
    // wraps; a negative start is no endless loop.
    { "CountsPastTheTop",
        "repeat 3, 0x7ffffffe : out += \"\" + cnt + \",\" : loop\nrepeat 4, 0x7ffffffe : n++ : continue : loop\n"
        "repeat 5, -6 : out += \"\" + cnt : loop\nout += \";\" + n",
        "2147483646,2147483647,-2147483648,-6-5-4-3-2;4" },
    // cnt beside a variable, an element or a constant, near the top of the
    // integers where sums wrap.
    { "CountPairs",
        "dim a, 2 : a.1 = 5 : v = 10 : i = 1\nrepeat 3, 0x7ffffffe\n"
        "x = v + cnt : y = v - cnt : a.0 = a.i + cnt : z = cnt \\ 7 : w = cnt & 3 : q = a.i < cnt\n"
        "if cnt = 0x7fffffff : out += \"m\"\nif v <= cnt : out += \"l\"\nif cnt > v : out += \"g\"\n"
        "out += \"\" + x + \",\" + y + \",\" + a.0 + \",\" + z + \",\" + w + \",\" + q + \";\"\nloop",
        "lg-2147483640,-2147483636,-2147483645,0,2,1;mlg-2147483639,-2147483637,-2147483644,1,3,1;"
        "-2147483638,-2147483638,-2147483643,-2,0,0;" },
    { "GosubInLoop",
        "repeat 3 : gosub *twice : loop\nout += \"\" + n\ngoto *done\n*twice\nn++ : gosub "
        "*once\nreturn\n*once\nn++\nreturn\n"
        "*done",
        "6" },
    { "NestedLoopsInGosub",
        "repeat 2 : gosub *inner : loop\ngoto *done\n*inner\nrepeat 3 : t += cnt : loop\nout += \"\" + t + "
        "\",\"\nreturn\n"
        "*done",
        "3,6," },
    { "MemmapInCommands",
        "errskip 1\nrepeat 3 : add cnt, cnt * 10 : loop\nrepeat 2 : memmap q, cnt * 0x10 + 0x10 : out += \"\" + "
        "lasterr + \",\" : loop\n"
        "out += \"\" + total\ngoto *done\n#cmd add int x, int y\nmemmap z, 1 + 2 : total += (x + y) * 2 + "
        "z\nreturn\n*done",
        "3,3,66" },
    { "Elements",
        "dim v, 4 : dim b, 3, 4\nrepeat 4 : i = cnt : v.i = i * i + v.i : v.cnt++ : v.i += 2 : b.1.cnt = v.i - b.0.3 : "
        "loop\n"
        "out += \"\" + v.0 + v.1 + v.2 + v.3 + \",\" + b.1.0 + b.1.3",
        "34712,312" },
    { "ElementErrorsAreSkipped",
        "dim v, 2 : s = \"t\" : errskip 1\nrepeat 4\ni = cnt - 1 : v.i = cnt : out += \"\" + lasterr : x = v.s + 1 : "
        "out += \"\" + lasterr + \";\"\n"
        "loop\nout += \"\" + v.0 + v.1",
        "2564;44;44;2564;12" },
    { "TextElementOperand", "sdim t, 8, 2 : t.1 = \"7\" : i = 1\nrepeat 2 : u = t.i + cnt : loop\nout += u", "71" },
    // One and two indices at and past each bound; the failing runs are left
    // to the handlers, which skip them here.
    { "ElementBounds",
        "dim a, 3, 4 : dim v, 5 : errskip 1\nrepeat 5\ni = cnt - 1 : a.2.3 = 7 : a.i.3 = cnt : x = a.2.i : v.i = x + 1 "
        ": "
        "y = v.i + a.i.i\nout += \"\" + lasterr + \",\" + x + \",\" + y + \";\" : errskip 0 : errskip 1\nloop\n"
        "out += \"\" + a.0.3 + a.1.3 + a.2.3 + v.0 + v.1 + v.2 + v.3 + v.4",
        "7,0,0;0,0,1;0,0,1;0,0,1;7,7,1;12711180" },
    { "ElementsBeyondTheBuffer",
        "dim a, 300 : a.299 = 5 : varref r, a.298 : errskip 1\nrepeat 3\nx = r.cnt : r.cnt += 1 : out += \"\" + x + "
        "\",\" + "
        "lasterr + \";\" : errskip 0 : errskip 1\nloop\nout += \"\" + a.298 + a.299",
        "0,0;5,0;5,256;16" },
    // Appending to a text knows where it ends until something else may have
    // written there: a store through another name, a handler, new storage.
    { "AppendsUpToTheBufferEnd",
        "sdim s, 8\nrepeat 4 : s += \"abc\" : textlen n, s : out += \"\" + n + \",\" : loop\nout += s + \";\"\n"
        "s = \"\" : s += \"z\" : out += s",
        "3,6,7,7,abcabca;z" },
    { "AppendAfterAStoreThroughAnotherName",
        "sdim s, 64 : varref r, s\nrepeat 3 : s += \"abc\" : r = 0x41 : s += \"d\" : loop\nout += s", "Ad" },
    { "AppendAfterAHandlerWrote", "sdim s, 64\nrepeat 2 : s += \"abc\" : putb s, 1, 0 : s += \"d\" : loop\nout += s",
        "ad" },
    { "AppendAfterNewStorage", "sdim s, 64\nrepeat 2 : s += \"abc\" : sdim s, 64 : s += \"d\" : loop\nout += s", "d" },
    { "AppendToTwoSlots",
        "sdim t, 16, 2\nrepeat 3 : t.0 += \"a\" : t.1 += \"b\" + cnt : loop\nout += t.0 + \",\" + t.1", "aaa,b0b1b2" },
    { "AppendToAnArgumentCopy",
        "repeat 2 : show \"ab\" : loop\ngoto *done\n#cmd show str w\nw += \"c\" : w += \"d\" : out += w + "
        "\";\"\nreturn\n"
        "*done",
        "abcd;abcd;" },
    { "GetbForms",
        "dim d, 3 : sdim t, 8, 2 : t.1 = \"AZ\" : membuf m, 64 : putb m, 63, 9 : s = \"xy\" : errskip 1\n"
        "repeat 3 : i = cnt : getb d.i, t.1, i : getb b, m, 62 + cnt : out += \"\" + d.i + \",\" + b + \",\" + "
        "lasterr + \";\" : loop\ngetb c, s : getb u, s, 1 : sdim w, 8 : getb w, t.1 : out += \"\" + c + u + w",
        "65,0,0;90,9,0;0,9,3;120121AZ" },
    // User-command calls: arguments of each kind of operand, none to four of
    // them, nested calls rebinding the shared argument names, recursion.
    { "CallArguments",
        "dim v, 4 : v.2 = 30 : i = 2\nrepeat 2\nnone : one cnt : two v.i + 1, (i + 3) * 2 : four 1, cnt, i, -5\n"
        "loop\ngoto *done\n#cmd none\nout += \"n;\"\nreturn\n#cmd one int a\nout += \"\" + a + \";\"\nreturn\n"
        "#cmd two int a, int b\nout += \"\" + a + \",\" + b + \";\"\nreturn\n"
        "#cmd four int a, int b, int c, int d\nout += \"\" + a + b + c + d + \";\"\nreturn\n*done",
        "n;0;31,10;102-5;n;1;31,10;112-5;" },
    { "NestedCallsRebindArguments",
        "repeat 3 : outer cnt, 10 : loop\ngoto *done\n#cmd outer int a, int b\ns = a + b : inner s, a\n"
        "gosub *tally\nout += \"\" + a + \",\" + b + \";\"\nreturn\n#cmd inner int a, int b\n"
        "total += a * b\nreturn\n*tally\ncalls++\nreturn\n*done\nout += \"\" + total + \",\" + calls",
        "10,0;11,1;12,2;35,3" },
    { "Recursion",
        "fact 10\nout += \"\" + r\ngoto *done\n#cmd fact int n\nif n <= 1 {\nr = 1\n} else {\nm = n - 1 : fact m\n"
        "memmap n, 0 : r = r * n\n}\nreturn\n*done",
        "3628800" },
    { "CallArgumentTurnsText",
        "errskip 1\nrepeat 2\nshow a, 1 : out += \"\" + lasterr + \";\" : a = \"t\"\nloop\ngoto *done\n"
        "#cmd show int x, int y\nout += \"\" + x + y + \",\"\nreturn\n*done",
        "01,0;6;" }, // the failing call is abandoned
    { "CallDivisionByZeroIsSkipped",
        "errskip 1\nrepeat 2\nshow 6 / cnt : out += \"\" + lasterr + \";\"\nloop\ngoto *done\n"
        "#cmd show int x\nout += \"\" + x + \",\"\nreturn\n*done",
        "3;6,3;" },
    { "ReturnWithoutCallIsSkipped", "errskip 1\nrepeat 2 : return : out += \"\" + lasterr : loop", "1010" },
    { "ArgumentNameWithItsOwnBuffer",
        "dim x, 4 : x.2 = 9\nrepeat 2 : show cnt + 5 : loop\nout += \"\" + x\ngoto *done\n#cmd show int x\n"
        "out += \"\" + x + \";\"\nreturn\n*done",
        "5;6;6" },
    // Values of one or two operands computed inline (k = a + 1, m = b.a,
    // b.a <= k): each shape, and the same statements once a turned text.
    { "InlineValuesAndATextOperand",
        "a = 1 : dim b, 3 : b.1 = 4 : b.2 = 9\nerrskip 1\nrepeat 3\n"
        "k = a + 1 : m = b.a : n = b.a + b.k : p = a : q = cnt : r = 5 : s = a * 3 : t = b.1 - a\n"
        "if a = 1 : out += \"one;\"\nif b.a <= k : out += \"le;\"\n"
        "out += \"\" + k + \",\" + m + \",\" + n + \",\" + p + \",\" + q + \",\" + r + \",\" + s + \",\" + t + \",\" + "
        "lasterr + \";\"\nif cnt = 1 : a = \"2\" : else : a = 2\nloop",
        "one;2,4,13,1,0,5,3,3,0;3,9,13,2,1,5,6,2,7;le;21,9,13,2,2,5,6,2,4;" },
    // Ifs and assignments with their operator fixed: each comparison, + and -.
    { "FixedOperators",
        "dim b, 3 : b.0 = 2 : b.1 = 5 : b.2 = 5 : v = 5\nrepeat 3\ni = cnt\n"
        "if b.i < v : out += \"a\"\nif b.i <= v : out += \"b\"\nif v > b.i : out += \"c\"\n"
        "if b.i >= 5 : out += \"d\"\nif b.i = b.2 : out += \"e\"\nif v != i : out += \"f\"\n"
        "k = v + i : m = b.i - v : b.i = b.i + 1 : n = i - b.i\nout += \"\" + k + \",\" + m + \",\" + n + \";\"\nloop",
        "abcf5,-3,-3;bdef6,0,-5;bdef7,0,-4;" },
    { "CallArgumentsWithALeadingOperator",
        "v = 4\nrepeat 2 : show -v, -cnt : loop\ngoto *done\n#cmd show int x, int y\n"
        "out += \"\" + x + \",\" + y + \";\"\nreturn\n*done",
        "-4,0;-4,-1;" },
    // Two indices that are variables, at and past each bound, as operands and
    // targets; then the array shrinks under them.
    { "TwoIndexElements",
        "dim g, 3, 2 : errskip 1\nrepeat 8\nx = cnt \\ 3 - (cnt = 7) : y = cnt / 3 : g.x.y = cnt + 1 : g.x.y++ : "
        "g.x.y += 2 : v = g.x.y\nif g.x.y > 5 : out += \"big,\"\n"
        "out += \"\" + v + \",\" + lasterr + \";\" : errskip 0 : errskip 1\nif cnt = 4 : dim g, 2, 2\nloop\n"
        "out += \"\" + g.0.0 + g.1.1",
        "4,0;5,0;big,6,0;big,7,0;big,8,0;big,8,7;big,8,7;big,8,7;00" },
    // Two comparisons joined ("x < 0 | (y >= 640)"): true and false either
    // side, a division by zero inside, the second variable turning text.
    { "JoinedConditions",
        "x = 5 : y = 700 : errskip 1\nrepeat 4\nif x < 0 | (y >= 640) : out += \"a\"\n"
        "if x >= 0 & (y < 640) : out += \"b\"\nc = x > 9 | (y \\ 0 > 1) : d = x = 5 & (y = 10)\n"
        "out += \"\" + c + d + lasterr + \";\" : errskip 0 : errskip 1\n"
        "if cnt = 0 : y = 10\nif cnt = 1 : x = -1\nif cnt = 2 : y = \"7\"\nloop",
        "a003;b013;a003;ab0015;" },
    // Handlers that change a variable's buffer, bounds or kind between runs
    // of statements that found it otherwise before.
    { "HandlerResizesAnArray",
        "dim a, 8 : i = 6 : errskip 1\nrepeat 3\na.i = cnt + 5 : x = a.i : y = x + a.i\n"
        "out += \"\" + x + \",\" + y + \",\" + lasterr + \";\" : errskip 0 : errskip 1\n"
        "if cnt = 0 : dim a, 4\nif cnt = 1 : dim a, 10\nloop",
        "5,10,0;5,10,7;7,14,0;" },
    { "VarrefRetargets",
        "dim p, 3 : dim q, 3 : p.1 = 3 : q.1 = 7 : varref r, p : j = 1\n"
        "repeat 2 : x = r.j : r.j += 1 : out += \"\" + x + \";\" : varref r, q : loop\n"
        "out += \"\" + p.1 + \",\" + q.1",
        "3;7;4,8" },
    { "SdimChangesKind",
        "z = 4\nrepeat 2 : y = z + 1 : z++ : out += \"\" + y + \",\" + z + \";\" : sdim z, 8 : z = \"7\" : loop",
        "5,5;71,8;" },
    { "UserCommandWithVariableArgument",
        "repeat 2 : twice cnt + 4, r : out += \"\" + r + \";\" : loop\ngoto *done\n#cmd twice int v, var res\n"
        "res = v * 2\nreturn\n*done",
        "8;10;" },
};

// With the prefix these tests form the suite Interp/FastForms. The plain TESTs named FastForms
// below make a suite without the prefix and do not use the fixture class, so the shared name
// causes no clash.
INSTANTIATE_TEST_SUITE_P(
    Interp, FastForms, ::testing::ValuesIn(kFastCases), [](auto const& info) { return std::string(info.param.name); });

// More statements in a row than a block of records holds, made in turn as
// they first run, with an if among them that goes both ways.
TEST(FastForms, LongStraightRunsAgreeWithTheHandlers)
{
    // Forty equal statements, placed once before and once after the if, so that the straight run
    // is long on both sides of the branch.
    std::string half;
    for (int i = 0; i < 40; ++i)
        half += "a = a + 1\n";
    // The if is taken in the second pass alone. Pass one adds 40 + 40 = 80, pass two 40 + 100 + 40
    // to reach 260, pass three another 80 to reach 340. A statement lost or run twice at the edge
    // of a block would shift these sums.
    expectCollectsBothWays(
        "repeat 3\n" + half + "if cnt = 1 : a = a + 100\n" + half + "out += \"\" + a + \";\"\nloop", "80;260;340;");
}

// Every operator in every shape of two operands, in each kind of statement
// whose fast forms fix the operator, against 32-bit arithmetic: the left
// operand is v or a.i, the right one w, a.k or the constant.
TEST(FastForms, FixedOperatorsAgreeWithArithmetic)
{
    // Left and right operand as they are written in the script. The capital W is a mark, not a
    // script variable: it is replaced below by the pair's second value as a constant.
    char const* const shapes[][2]
        = { { "v", "W" }, { "v", "w" }, { "v", "a.k" }, { "a.i", "W" }, { "a.i", "w" }, { "a.i", "a.k" } };
    // The first two yield a sum or difference and go through more kinds of statement further down;
    // the six comparisons yield 0 or 1 and are tested through if.
    char const* const ops[] = { "+", "-", "=", "!=", "<", ">", "<=", ">=" };
    // The model the scripts are judged by. Sums and differences are formed on unsigned values,
    // where C++ defines the wrap: 0x7FFFFFFF + 1 gives 0x80000000. Comparisons need the signed
    // view, in which that same 0x80000000 is the smallest integer and so less than 1. The last arm
    // stands for >=, so an operator added to ops without an arm of its own would be computed as
    // >=.
    auto apply = [](std::string const& op, uint32_t a, uint32_t b) -> uint32_t {
        auto sa = static_cast<int32_t>(a);
        auto sb = static_cast<int32_t>(b);
        return op == "+" ? a + b
            : op == "-"  ? a - b
            : op == "="  ? sa == sb
            : op == "!=" ? sa != sb
            : op == "<"  ? sa < sb
            : op == ">"  ? sa > sb
            : op == "<=" ? sa <= sb
                         : sa >= sb;
    };
    // The first three pairs are less, equal and greater, which separates each comparison from its
    // neighbours: 7 and 7 tells < from <=. The next two wrap, upward with 0x7FFFFFFF + 1 and
    // downward with 0x80000000 - 1. The last compares -1 with 0, which an unsigned comparison
    // would get the wrong way round.
    uint32_t const pairs[][2]
        = { { 5, 7 }, { 7, 7 }, { 9, 7 }, { 0x7FFFFFFF, 1 }, { 0x80000000, 1 }, { 0xFFFFFFFF, 0 } };
    // i and k stay 0 and 1 for the whole script, so a.i is a.0, a.k is a.1 and g.k.i is g.1.0.
    // Nothing generated below may assign to them, or the shapes would no longer name the intended
    // operands.
    std::string source = "dim a, 2 : dim r, 2 : dim g, 2, 2 : i = 0 : k = 1\n";
    // Grows in step with source: whatever the script is made to print has to be added here in the
    // same order, as the two meet in one single comparison at the end.
    std::string expected;
    for (auto const& pair : pairs) {
        // Room enough for the longest line: the fixed text plus two values of eight hex digits
        // comes to 61 characters and the terminating zero.
        char values[96];
        // a.0 repeats v and a.1 repeats w, so the six shapes have the same operands and share one
        // expected value. The values are set before the repeat opened here, which lets each
        // statement run a second time on unchanged operands.
        std::snprintf(values, sizeof values, "v = 0x%X : a.0 = v : w = 0x%X : a.1 = w\nrepeat 2\n", pair[0], pair[1]);
        source += values;
        // The output expected from one pass of the loop for this pair.
        std::string pass;
        for (auto const& shape : shapes) {
            for (std::string op : ops) {
                char right[16];
                std::snprintf(right, sizeof right, "0x%X", pair[1]);
                // Gives for example "a.i <= 0x7" for the shape with a constant and "a.i <= w" for
                // the one with a variable.
                std::string expr = std::string(shape[0]) + " " + op + " "
                    + (std::strcmp(shape[1], "W") == 0 ? std::string(right) : std::string(shape[1]));
                // Computed from the pair and not from the shape, since the shapes differ just in
                // where the operands are stored.
                uint32_t value = apply(op, pair[0], pair[1]);
                // The condition ends with its line, so the dot is written whether or not the t
                // was. Without it a missing t could be made up for by a wrong one further on. Sums
                // and differences work as conditions too: 7 - 7 is 0 and gives ".", 5 - 7 is -2
                // and gives "t.".
                source += "if " + expr + " : out += \"t\"\nout += \".\"\n";
                pass += value ? "t." : ".";
                // A comparison ends here; the assignments below are made for + and - alone.
                if (op != "+" && op != "-")
                    continue;
                // To a variable, to elements of one and two indices, += and -=.
                source += "x = " + expr + " : r.k = " + expr + " : g.k.i = " + expr + " : y = 3 : y += " + expr
                    + " : r.i = 3 : r.i -= " + expr + "\n";
                // The five results can be printed together because their targets do not overlap:
                // r.k is r.1 while r.i is r.0, and x, y and g are apart. None of them is an
                // operand of expr, so the second pass starts from the same values.
                source += "out += \"\" + x + \",\" + r.k + \",\" + g.k.i + \",\" + y + \",\" + r.i + \";\"\n";
                // Scripts print integers as signed, so 0xFFFFFFFF has to be expected as -1.
                auto text = [](uint32_t u) { return std::to_string(static_cast<int32_t>(u)); };
                // The last two are 3 plus and 3 minus the value, matching y and r.i, which start
                // from 3. For 5 - 7 the row is "-2,-2,-2,1,5;". The unsigned arithmetic wraps as
                // the script's does: with the value 0x80000000 both come to 0x80000003, printed as
                // -2147483645.
                pass += text(value) + "," + text(value) + "," + text(value) + "," + text(3 + value) + ","
                    + text(3 - value) + ";";
            }
        }
        // Closes the repeat opened together with the pair's values; the next pair opens its own.
        source += "loop\n";
        // Two equal passes, since the loop body leaves v, w, a, i and k alone. A difference in the
        // second half alone points at what a statement does when it runs again.
        expected += pass + pass;
    }
    // One script holds 6 pairs, 6 shapes and 8 operators, 288 conditions in all, and is run once
    // with and once without the fast forms.
    expectCollectsBothWays(source, expected.c_str());
}

// Errors at statements with fast forms stop the run at the same statement,
// with the same report, whether the fast forms are on or off.
class FastFormErrors : public ::testing::TestWithParam<ErrorCase> { };

// The two runs differ in one environment variable, so their reports can be compared as whole
// texts, including the part that tells where the script stopped.
TEST_P(FastFormErrors, StopAtTheSameStatement)
{
    ErrorCase const& c = GetParam();
    RunResult on = runScript(c.source, { .collectOutput = false });
    RunResult off = runScript(c.source, { .env = { { "QRV_NO_FASTPATH", "1" } }, .collectOutput = false });
    // Checked for one run, as both compile the same source. It ends the test at once: without a
    // compiled script the comparisons below would say nothing about the statement meant.
    ASSERT_EQ(on.compileErrors, "");
    // Has to stand beside the equality below, which two runs that both succeeded would satisfy as
    // well.
    EXPECT_NE(on.exitCode, 0);
    EXPECT_EQ(on.exitCode, off.exitCode);
    // Pins the number itself. Two runs that agree on the wrong error would pass the comparison of
    // the reports.
    EXPECT_NE(on.stderrText.find(": error " + std::to_string(c.error) + ": "), std::string::npos) << on.stderrText;
    EXPECT_EQ(on.stderrText, off.stderrText);
}

// Many rows succeed for some passes and fail in a later one, when the statement has run before.
// IndexPastTheFirstBound reads a.0.1, a.1.1 and a.2.1 and fails in the fourth pass with i = 3;
// DivisionByZeroAfterTwoOperands gets x = 6 first and then divides by z = 0. A bad index gives 7
// where an element is read and 256 where it is assigned, so InlineElementCopyPastTheEnd, a.3 =
// a.2, expects 256. Error 9 is a seventeenth open call, with gosubs and command calls counted
// together.
ErrorCase const kFastErrors[] = {
    { "SeventeenCalls", "deep 0\nend\n#cmd deep int n\nm = n + 1 : deep m\nreturn", 9 },
    { "CallsAndGosubsShareTheStack",
        "repeat 2\ngosub *g\nloop\nend\n*g\nn++ : deep n\nreturn\n#cmd deep int k\ngosub *g\nreturn", 9 },
    { "ReturnWithoutCallInABody", "show 1\n#cmd show int x\nout += \"\" + x\nreturn", 10 },
    { "IndexPastTheFirstBound", "dim a, 3, 4\nrepeat 4 : i = cnt : x = a.i.1 : loop", 7 },
    { "IndexPastTheSecondBound", "dim a, 3, 4\nrepeat 5 : j = cnt : a.2.j = 1 : loop", 256 },
    { "NegativeIndexAtTheTarget", "dim a, 3\nrepeat 3 : i = 1 - cnt : a.i += 1 : loop", 256 },
    { "SecondIndexOfOneDimension", "dim a, 3\nrepeat 2 : i = cnt : x = a.0.i : loop", 7 },
    { "ElementBeyondTheReference", "dim a, 300 : varref r, a.298\nrepeat 3 : x = r.cnt : loop", 7 },
    { "TextElementPastTheEnd", "sdim s, 12, 5\nrepeat 6 : i = cnt : s.i = \"x\" : loop", 256 },
    { "GetbPastTheEnd", "membuf m, 64\nrepeat 66 : getb b, m, cnt : loop", 3 },
    { "GetbIntoAnElementPastTheEnd", "dim d, 2\nrepeat 3 : getb d.cnt, s, 0 : loop", 256 },
    { "InlineConditionIndexPastTheEnd", "dim a, 3 : v = 1\nrepeat 4 : j = cnt : if a.j <= v : x = 1\nloop", 7 },
    { "InlineElementCopyPastTheEnd", "dim a, 3\nrepeat 3 : j = cnt : k = j + 1 : a.k = a.j : loop", 256 },
    { "InlineSumIndexPastTheEnd", "dim a, 3\nrepeat 3 : j = cnt : k = j + 1 : x = a.j + a.k : loop", 7 },
    { "TextTestIndexPastTheEnd", "sdim t, 8, 3\nrepeat 4 : i = cnt : if t.i = \"x\" : y = 1\nloop", 7 },
    { "DivisionByZeroAfterTwoOperands", "repeat 3 : z = 1 - cnt : x = 5 + 1 / z : y = x * 2 - z : loop", 3 },
    { "CallArgumentIndexPastTheEnd", "dim v, 4\nrepeat 5 : i = cnt : show v.i : loop\nend\n#cmd show int x\nreturn",
        7 },
    { "CallArgumentDivisionByZero", "repeat 3 : show 1, 4 / (1 - cnt) : loop\nend\n#cmd show int x, int y\nreturn", 3 },
};

INSTANTIATE_TEST_SUITE_P(Interp, FastFormErrors, ::testing::ValuesIn(kFastErrors),
    [](auto const& info) { return std::string(info.param.name); });

// Takes the same kind of row as FastFormErrors but runs it once, with the default options, and
// looks at how the message is built.
class ScriptError : public ::testing::TestWithParam<ErrorCase> { };

TEST_P(ScriptError, StopsWithErrorBox)
{
    ErrorCase const& c = GetParam();
    RunResult r = runScript(c.source);
    // A row whose script does not compile would also end without the expected box, so that is told
    // apart first and ends the test.
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_NE(r.exitCode, 0);
    // The number stands in the middle of the message, between two runs of UTF-8 bytes. Writing
    // those as escapes keeps the comparison independent of how the compiler reads the source file.
    // The closing line break belongs to the expected text, because the check is for the very end
    // of the output.
    std::string expected = "QRV Error: \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC" + std::to_string(c.error)
        + " \xE3\x81\x8C\xE7\x99\xBA\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\n";
    // The box's own text, after the report that says what failed where.
    EXPECT_TRUE(r.stderrText.ends_with(expected)) << r.stderrText;
    // The two searches cover the report printed before the box: it has to give a position in the
    // code, whose value is left open here, and the same error number as the box.
    EXPECT_NE(r.stderrText.find(", code word "), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find(": error " + std::to_string(c.error) + ": "), std::string::npos) << r.stderrText;
}

// Several rows stand one step past a limit that kCases shows to be good. A fresh variable can be
// read up to v.15, so v.16 gives 7. Its buffer ends at byte 64: putb at offset 64 is outside, and
// getw at 63 would need a second byte at 64, so both give 3. SixteenGosubs succeeds in kCases and
// the seventeenth level here gives 9. DivisionByZeroInLoop fails in its first pass, where cnt is
// 0.
ErrorCase const kErrors[] = {
    { "DivisionByZero", "a = 0 : b = 5 / a", 3 },
    { "RemainderByZero", "a = 0 : b = 5 \\ a", 3 },
    { "IndexOutOfRange", "a = v.16", 7 },
    { "NegativeIndex", "i = -1 : a = v.i", 7 },
    { "StringIndexRange", "sdim s, 12, 5 : t = s.5", 7 },
    { "AssignmentIndexRange", "sdim s, 12, 5 : s.5 = \"x\"", 256 },
    { "ListTypeChange", "a = 1, \"x\"", 6 },
    { "DimZero", "dim a, 10, 0", 3 },
    { "MembufTooSmall", "membuf m, 10", 3 },
    { "PauseZero", "pause 0", 3 },
    { "StringOperator", "s = \"a\" - 1", 4 },
    { "ParenInText", "s = \"a\" + (\"b\")", 15 },
    { "ReturnWithoutGosub", "return", 10 },
    { "ReturnWithoutGosubInLoop", "repeat 2 : return : loop", 10 },
    { "IfOnText", "s = \"x\" : if s : a = 1", 6 },
    { "DivisionByZeroInLoop", "repeat 3 : a = 5 / cnt : loop", 3 },
    { "SeventeenGosubs", "n = 0 : gosub *deep\n*deep\nn++\ngosub *deep", 9 },
    { "TextlenOfInteger", "a = 5 : textlen n, a", 3 },
    { "IntegerGivenText", "dim a, \"x\"", 6 },
    { "PutbOutsideTheBuffer", "putb a, 64, 1", 3 },
    { "GetwAtTheLastByte", "getw b, a, 63", 3 },
    { "ReferenceBeyondItsSource", "dim a, 300 : varref r, a.299 : x = r.1", 7 },
};

INSTANTIATE_TEST_SUITE_P(
    Interp, ScriptError, ::testing::ValuesIn(kErrors), [](auto const& info) { return std::string(info.param.name); });

TEST(Interp, ListBeyondVariableIsRefused)
{
    // errskip 1 lets the script go on after the refused list, so that it can report both the error
    // and what became of the array.
    RunResult r = runScript("dim a, 2 : errskip 1 : a = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17\n"
                            "out += \"\" + lasterr + \",\" + a.1");
    ASSERT_EQ(r.compileErrors, "");
    // The list is not taken back as a whole: error 7 is set, yet a.1 already holds the 2 stored
    // before the failing value was reached.
    EXPECT_EQ(r.out, "7,2");
}

TEST(Interp, IgnoredErrorsResumeAtNextStatement)
{
    // A failing statement in the middle of a line must not run again for ever.
    RunResult r = runScript("errskip 1\nrepeat 3 : a = 1 / 0 : out += \"\" + cnt : loop\nout += \"|\" + lasterr");
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0);
    // A digit per pass shows that the statement after the failing one ran in each of the three,
    // and that the loop went on counting. The 3 is the division by zero, still in lasterr after
    // the loop.
    EXPECT_EQ(r.out, "012|3");
}

TEST(Interp, StopWithNothingToWakeEndsNormally)
{
    // The script writes out.txt itself ahead of stop, because statements placed after the stop are
    // not reached.
    RunResult r = runScript("out = \"before\"\ntextlen n, out : bput \"out.txt\", out, n, 0\nstop\nout = \"after\"");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "before");
    // The exit status of 0 alone would look like a normal end of the script, so the runtime has to
    // say that it gave up waiting.
    EXPECT_NE(r.stderrText.find("nothing is left to wake it"), std::string::npos);
}

TEST(Interp, WaitsRunAtFullSpeed)
{
    // The waits add up to 110 seconds of script time: 100 times 1000 ms, then 10 times 100 units
    // of 10 ms. No line measures this; a backend that really slept would show by the test taking
    // that long.
    RunResult r = runScript("repeat 100 : await 1000 : loop\nrepeat 10 : pause 100 : loop\nout = \"done\"");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "done");
}

// The headless clock's local time follows the virtual tick count, so a
// script can see how long its waits took.
constexpr char kNow[] = "\n#cmd now var t\nclockpart s__, 6 : clockpart m__, 7 : t = s__ * 1000 + m__\nreturn\n";

TEST(Interp, TickWaitsKeepTheirPeriod)
{
    // The await 0 sets the point from which the next tick wait counts, so t1 - t0 covers one full
    // period. now is defined in kNow, which goes between goto *done and *done so that its body
    // runs by call alone. The label has to follow kNow's closing line break to start a line. now
    // combines seconds and milliseconds, so the differences hold as long as the script stays
    // within one minute.
    RunResult r = runScript(std::string("await 0 : now t0 : await 50 : now t1 : await 50 : now t2\n"
                                        "a = t1 - t0 : b = t2 - t1 : out += \"\" + a + \",\" + b\ngoto *done")
        + kNow + "*done");
    EXPECT_EQ(r.out, "50,50") << r.stderrText;
}

TEST(Interp, TickWaitAfterTimerWaitMayEndAtOnce)
{
    // The tick wait counts from the end of the previous tick wait, which the
    // timer wait in between left 100 ms behind.
    RunResult r = runScript(std::string("await 10 : pause 10 : now t0 : await 50 : now t1 : await 50 : now t2\n"
                                        "a = t1 - t0 : b = t2 - t1 : out += \"\" + t0 + \",\" + a + \",\" + b\n"
                                        "goto *done")
        + kNow + "*done");
    // The first await ends at 10 and the pause of 10 units of 10 ms at 110. The next await 50 was
    // due at 10 + 50 = 60, which has passed, so it takes 0 ms. The last one takes the full 50: it
    // counts from 110, where the late wait ended, and not from 60, which would have let it end at
    // once too.
    EXPECT_EQ(r.out, "110,0,50") << r.stderrText;
}

// Runs a script with a prepared list of window events. The file name is passed together with its
// directory, since runScript is not told about this one and the script runs in a directory of the
// harness's choosing.
RunResult runWithEvents(std::string const& source, std::string const& events)
{
    auto dir = freshDir();
    writeFile(dir / "events.txt", events);
    return runScript(source, { .env = { { "QRV_EVENTS", (dir / "events.txt").string() } } });
}

TEST(Interp, CloseRequestJumpsToTheExitLabelEveryTime)
{
    // The close cancels the open loop; the exit label stays set.
    RunResult r = runWithEvents("closejump *bye\nrepeat 2 : repeat : await 10 : loop : loop\n*bye\n"
                                "out += \"bye\" + cnt + \";\" : n++\nif n < 2 : repeat : await 10 : loop\n",
        "100 close 0\n200 close 0\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // The first close leaves two nested loops, and cnt reads 0 at the label, as outside a loop. n
    // is then 1, so the script waits again in an endless loop; the second close jumps to the same
    // label and prints a second "bye0;". Now n is 2, the if fails and the script runs to its end.
    EXPECT_EQ(r.out, "bye0;bye0;");
}

TEST(Interp, CloseWithoutExitLabelEndsTheProgram)
{
    // As the program is to end inside the stop, the text is written to out.txt before it.
    RunResult r = runWithEvents("out = \"started\"\ntextlen n, out : bput \"out.txt\", out, n, 0\nstop\n"
                                "out = \"never\"",
        "wait close 0\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, "started");
    // Empty output tells this end from the one in StopWithNothingToWakeEndsNormally: the close
    // event did wake the script, so the notice about nothing being left must not appear.
    EXPECT_EQ(r.stderrText, "");
}

TEST(Interp, ChainsToAnotherObjectFile)
{
    // The second program is compiled here and handed over as a finished object file, since runobj
    // loads one by name while the first program is running.
    std::vector<uint8_t> second;
    std::string errors;
    ASSERT_TRUE(compileScript(
        "sdim t, 64 : t = \"second:\" + argline\ntextlen n, t : bput \"chain.txt\", t, n, 0", second, errors))
        << errors;
    // The first program saves its text before the change, and the second writes to a file of
    // another name, so both can be checked afterwards.
    RunResult r = runScript("out = \"first\"\ntextlen n, out : bput \"out.txt\", out, n, 0\nrunobj \"second.ax\"",
        { .files = { { "second.ax", std::string(second.begin(), second.end()) } }, .args = { "start.ax", "xyz" } });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, "first");
    // The xyz was given on the command line along with start.ax. The second program still sees it
    // in argline, so loading another object file leaves the argument line in place.
    EXPECT_EQ(readFile(r.dir / "chain.txt"), "second:xyz");
}

// Labels are word offsets and may point into a statement: the statement
// then starts at that word, whether it runs through a fast form or not.
TEST(Interp, JumpIntoTheMiddleOfAStatement)
{
    // The compiler puts labels at the start of statements, so the case is made by hand: compile,
    // find the words of an expression, move the label onto them, and run the changed file.
    std::vector<uint8_t> object;
    std::string errors;
    ASSERT_TRUE(compileScript("sdim out, 64 : b = 5\ngoto *mid\na = b + 1\n*mid\nout = \"\" + a + \",\" + b\n"
                              "textlen n, out : bput \"out.txt\", out, n, 0",
        object, errors))
        << errors;
    // Reads a 32-bit little-endian value at a byte offset from the start of the file. Putting it
    // together from bytes needs no alignment.
    auto field = [&](int offset) {
        return uint32_t(object[offset]) | uint32_t(object[offset + 1]) << 8 | uint32_t(object[offset + 2]) << 16
            | uint32_t(object[offset + 3]) << 24;
    };
    // The words of "b + 1" (variable 1, the mark, the constant), each one word long.
    uint16_t const tail[] = { 0x1001, '+', 0x0401 };
    // A byte offset in the file, whereas label entries count in words from the start of the code.
    // The two are brought together by the 2 * w below.
    uint32_t const code = field(objSectionOffsetField(SEC_CODE));
    // Code words are 16 bits wide, so the section's size in bytes is halved.
    uint32_t const words = field(objSectionSizeField(SEC_CODE)) / 2;
    // Zero means not found. That cannot hide a match, because the code starts with the sdim
    // statement and "b + 1" comes later.
    uint32_t at = 0;
    // The bound w + 3 <= words keeps the six bytes compared inside the code section. The search
    // stops at the first match.
    for (uint32_t w = 0; w + 3 <= words && !at; ++w)
        if (std::memcmp(&object[code + 2 * w], tail, sizeof tail) == 0)
            at = w;
    ASSERT_NE(at, 0u);
    // *mid is the label of the statement after "b + 1"; it is moved onto b.
    uint32_t const labels = field(objSectionOffsetField(SEC_LABELS));
    // The count also serves as the value for "no such label" in mid, since valid indices end one
    // below it.
    uint32_t const labelCount = field(objSectionSizeField(SEC_LABELS)) / LABEL_ENTRY_SIZE;
    uint32_t mid = labelCount;
    // The expression is three words long, so the statement after it, which *mid names, starts at
    // at + 3. The entry is found by this offset because the label's name plays no part here.
    for (uint32_t i = 0; i < labelCount; ++i)
        if (field(static_cast<int>(labels + LABEL_ENTRY_SIZE * i)) == at + 3)
            mid = i;
    ASSERT_LT(mid, labelCount);
    // Writes the new offset back in the byte order that field reads, lowest byte first. The size
    // of the file and its other entries stay as they are.
    for (uint32_t i = 0; i < 4; ++i)
        object[labels + LABEL_ENTRY_SIZE * mid + i] = uint8_t(at >> (8 * i));
    for (char const* off : { "0", "1" }) {
        // The source given here is a mere "end"; the arguments name mid.ax, so the edited object
        // file is the program that runs. The jump passes over the words that make a the target, so
        // a prints as 0, while b goes from 5 to 6.
        RunResult r = runScript("end",
            { .files = { { "mid.ax", std::string(object.begin(), object.end()) } },
                .env = { { "QRV_NO_FASTPATH", off } },
                .args = { "mid.ax" },
                .collectOutput = false });
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(r.out, "0,6") << "QRV_NO_FASTPATH=" << off; // "b + 1" alone adds 1 to b
    }
}

TEST(Interp, RunobjOfMissingFileFailsToLoad)
{
    RunResult r = runScript("runobj \"nope.ax\"", { .collectOutput = false });
    // The same status as when the first object file cannot be loaded, although here a script was
    // already running.
    EXPECT_EQ(r.exitCode, 1);
    // The message names the file asked for by runobj, not the program that asked for it, and has
    // the loader's form instead of the numbered script error box.
    EXPECT_EQ(withoutRuntimeNotes(r.stderrText),
        "error: nope.ax\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n");
}

// QRV_PROFILE writes calls and time per command when the run ends, and
// leaves what the script does unchanged.
TEST(Profile, CountsEachCommand)
{
    // The counts expected below are known from the text: boxf stands inside the loop and runs
    // three times, while repeat and goto are each passed once.
    char const* source = "repeat 3\nboxf 0, 0, 10, 10\nout += \"\" + cnt\nloop\ngosub *s\nout += \";\"\n"
                         "goto *e\n*s\nreturn\n*e";
    RunOptions options;
    // A name without a directory, so the profile lands in the directory of the run, where it is
    // read back through r.dir.
    options.env["QRV_PROFILE"] = "profile.txt";
    RunResult r = runScript(source, options);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, "012;");
    std::string table = readFile(r.dir / "profile.txt");
    // Finds the table line that begins with the command's name and reads the number after it. The
    // line break in front and the space behind keep a name from matching as part of a longer one.
    // A missing line gives -1, which differs from a count of 0.
    auto calls = [&](std::string const& name) {
        size_t at = table.find("\n" + name + " ");
        if (at == std::string::npos)
            return -1L;
        // Skips the line break and the name; strtol itself passes over the spaces used to line up
        // the column.
        return std::strtol(table.c_str() + at + 1 + name.size(), nullptr, 10);
    };
    EXPECT_EQ(calls("boxf"), 3) << table;
    // The repeat statement is counted when it opens the loop, not once per pass: one call against
    // three for boxf.
    EXPECT_EQ(calls("repeat"), 1) << table;
    EXPECT_EQ(calls("goto"), 1) << table;
    // These two lines are totals and not commands. They are searched from the start of a line like
    // the others, which a mention elsewhere in the table would not satisfy.
    EXPECT_NE(table.find("\n(whole run) "), std::string::npos) << table;
    EXPECT_NE(table.find("\n(host: present, events, waits) "), std::string::npos) << table;

    // A profile that cannot be written is said so; the run still succeeds.
    options.env["QRV_PROFILE"] = "no-such-folder/profile.txt";
    // The options are those of the first run except for the path, whose folder does not exist, so
    // the complaint can be put down to the path.
    r = runScript(source, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "012;");
    EXPECT_NE(r.stderrText.find("cannot write the profile"), std::string::npos) << r.stderrText;
}

// With debug information (source run directly) the profile also gives the
// time per source line, fast statements included.
TEST(Profile, TimesEachSourceLine)
{
    char const* source = "repeat 10000000\na = a + cnt\nloop\nb = 1";
    RunOptions options;
    options.collectOutput = false;
    // The source is also stored as a file and named in the arguments, so that the runtime is
    // started on prog.qrv itself and can name its lines in the profile.
    options.files["prog.qrv"] = source;
    options.args = { "prog.qrv" };
    options.env["QRV_PROFILE"] = "profile.txt";
    RunResult r = runScript(source, options);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::string table = readFile(r.dir / "profile.txt");
    size_t at = table.find("\nprog.qrv:2 ");
    ASSERT_NE(at, std::string::npos) << table;
    // The 12 is the length of the text searched for: the line break, eight characters of file
    // name, ":2" and the space. It has to change along with the name or the line number.
    EXPECT_GT(std::strtol(table.c_str() + at + 12, nullptr, 10), 0) << table;
    // Searched from the entry found above, so that the source text has to stand at or after the
    // line's own figures.
    EXPECT_NE(table.find("a = a + cnt", at), std::string::npos) << table;
    EXPECT_NE(table.find("\nline "), std::string::npos) << table;
}

} // namespace
} // namespace qrv::test
