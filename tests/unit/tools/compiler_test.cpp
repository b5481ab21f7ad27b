// Compiler tests: golden token encodings, block skip words, object-file
// layout, error messages and warnings.
#include "base/objfile.h"
#include "base/token.h"
#include "interp/listing.h"
#include "tests/support/script_runner.h"
#include "tools/qrvc/compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qrv;
using qrv::compiler::Diagnostic;

namespace {

// Wraps the bytes of one compiled object file and reads them back the way the tests need: whole
// sections, the code as words, tables as 32-bit values and single header fields. Each accessor
// looks its section up in the header again and returns a copy, so results stay valid after the
// Object is gone.
struct Object {
    std::vector<uint8_t> bytes;
    // The header holds a byte offset from the start of the file and a byte size for each section
    // number s. An empty section has size 0 and gives an empty vector.
    std::vector<uint8_t> section(int s) const
    {
        uint32_t off = loadLE32(&bytes[objSectionOffsetField(s)]);
        uint32_t size = loadLE32(&bytes[objSectionSizeField(s)]);
        return { bytes.begin() + off, bytes.begin() + off + size };
    }
    // The words come back in file order, with operand words, skip words and the closing END_WORD
    // included, so an index into the result is the same word position that the label and user
    // command tables use.
    std::vector<uint16_t> code() const
    {
        std::vector<uint8_t> c = section(SEC_CODE);
        std::vector<uint16_t> words;
        // The test is i + 1 < size rather than i < size - 1 because the size is unsigned: on an
        // empty section the subtraction would wrap to a huge number. An odd last byte would be
        // left out.
        for (size_t i = 0; i + 1 < c.size(); i += 2)
            words.push_back(loadWord(&c[i]));
        return words;
    }
    // Suits the sections made of 32-bit entries, such as labels, functions and user commands.
    // Records are not split: two function entries of four fields each come back as eight numbers
    // in a row.
    std::vector<uint32_t> table(int s) const
    {
        std::vector<uint8_t> c = section(s);
        std::vector<uint32_t> v;
        for (size_t i = 0; i + 3 < c.size(); i += 4)
            v.push_back(loadLE32(&c[i]));
        return v;
    }
    // Takes a byte offset into the header, such as OBJ_OFF_VERSION or the result of
    // objSectionSizeField, not a section number.
    uint32_t field(int off) const { return loadLE32(&bytes[off]); }
};

// Compiles source that must succeed without a single diagnostic. The checks are EXPECT, so a
// failing source is reported together with its messages and the calling test goes on to its next
// case.
Object compileOk(std::string const& source, compiler::Options options = {})
{
    Object o;
    std::vector<Diagnostic> diagnostics;
    bool ok = compiler::compile(source, "t.qrv", options, o.bytes, diagnostics);
    std::string all;
    for (Diagnostic const& d : diagnostics)
        all += compiler::formatDiagnostic(d) + "\n";
    EXPECT_TRUE(ok) << source << "\n" << all;
    EXPECT_TRUE(diagnostics.empty());
    // After a failed compile a header of zeros stands in for the object. Every section then has
    // offset 0 and size 0, so the accessors return empty vectors instead of reading past an empty
    // buffer.
    if (!ok)
        o.bytes.assign(OBJ_HEADER_SIZE, 0);
    return o;
}

// Compiles source that must fail and returns its messages formatted as file:line:column: text, in
// the order the compiler reported them. The file name is fixed to t.qrv, which is why the expected
// messages start with it.
std::vector<std::string> compileErrors(std::string const& source)
{
    // The buffer starts out filled so that the emptiness check below proves something: a failing
    // compile has to clear what the caller passed in, not merely leave it untouched.
    std::vector<uint8_t> object { 1, 2, 3 };
    std::vector<Diagnostic> diagnostics;
    bool ok = compiler::compile(source, "t.qrv", {}, object, diagnostics);
    EXPECT_FALSE(ok) << source;
    EXPECT_TRUE(object.empty()) << "nothing may be produced on error";
    std::vector<std::string> out;
    for (Diagnostic const& d : diagnostics)
        out.push_back(compiler::formatDiagnostic(d));
    return out;
}

// Turns words into text so that a failed comparison prints hexadecimal tokens instead of decimal
// numbers. Words are not padded, 0x0405 becomes 405, but the space after each one keeps neighbours
// apart, so equal texts mean equal words.
std::string hex(std::vector<uint16_t> const& words)
{
    std::ostringstream s;
    s << std::hex;
    for (uint16_t w : words)
        s << w << ' ';
    return s.str();
}

// One source text with the words it must compile to. The test adds END_WORD itself, because every
// program ends with it, even one whose last statement is already end.
struct Golden {
    char const* source;
    std::vector<uint16_t> code; // without the final TK_END
};

} // namespace

// Pins the exact words of each token form. A change here means that object files change too, so an
// expected value should move only together with the file format and its readers.
TEST(Compiler, GoldenEncodings)
{
    // In these words 0x0100 marks the first token of a statement and 0x0200 the start of a
    // parameter after the first. So mes is 0x2013 + 0x0100 = 0x2113, and the 100 in "pos , 100" is
    // 0x0400 + 0x0200 + 0x64 = 0x0664. Integers up to 255 sit in the low byte; 256 to 65535 set
    // 0x8000 and add one word; larger and negative ones set 0xC000 and add two, low word first:
    // 65536 gives 0x0000, 0x0001, and -5 gives 0xFFFB, 0xFFFF.
    Golden const cases[] = {
        // One-, two- and three-word integers, negative constants.
        { "mes 5", { 0x2113, 0x0405 } },
        { "mes 255", { 0x2113, 0x04FF } },
        { "mes 256", { 0x2113, 0x8400, 0x0100 } },
        { "mes 65535", { 0x2113, 0x8400, 0xFFFF } },
        { "mes 65536", { 0x2113, 0xC400, 0x0000, 0x0001 } },
        { "mes -5", { 0x2113, 0xC400, 0xFFFB, 0xFFFF } },
        { "mes -2147483648", { 0x2113, 0xC400, 0x0000, 0x8000 } },
        { "mes 0xFFFFFFFF", { 0x2113, 0xC400, 0xFFFF, 0xFFFF } },
        { "mes 1 - -1", { 0x2113, 0x0401, 0x002D, 0xC400, 0xFFFF, 0xFFFF } },
        // A leading minus before a non-constant folds as 0 - value.
        { "a = -a", { 0x1100, 0x003D, 0x002D, 0x1000 } },
        // Character, hexadecimal and binary constants.
        { "a = 'A' + $10 + 0x20 + 0b101", { 0x1100, 0x003D, 0x0441, 0x002B, 0x0410, 0x002B, 0x0420, 0x002B, 0x0405 } },
        // Every operator mark.
        { "a = 1 <= 2 >= 3 << 4 >> 5 != 6 ! 7 == 8 = 9",
            { 0x1100, 0x003D, 0x0401, 0x0061, 0x0402, 0x0062, 0x0403, 0x0063, 0x0404, 0x0064, 0x0405, 0x0021, 0x0406,
                0x0021, 0x0407, 0x003D, 0x0408, 0x003D, 0x0409 } },
        { "a = 1 + 2 - 3 * 4 / 5 \\ 6 & 7 | 8 ^ 9 < 1 > 2",
            { 0x1100, 0x003D, 0x0401, 0x002B, 0x0402, 0x002D, 0x0403, 0x002A, 0x0404, 0x002F, 0x0405, 0x005C, 0x0406,
                0x0026, 0x0407, 0x007C, 0x0408, 0x005E, 0x0409, 0x003C, 0x0401, 0x003E, 0x0402 } },
        { "a = (1 + 2) * 3", { 0x1100, 0x003D, 0x0028, 0x0401, 0x002B, 0x0402, 0x0029, 0x002A, 0x0403 } },
        // Assignment forms.
        { "a += 5", { 0x1100, 0x002B, 0x003D, 0x0405 } },
        { "a -= 5", { 0x1100, 0x002D, 0x003D, 0x0405 } },
        { "a++", { 0x1100, 0x002B, 0x002B } },
        { "a--", { 0x1100, 0x002D, 0x002D } },
        { "a = 1, 2, 3", { 0x1100, 0x003D, 0x0401, 0x0602, 0x0603 } },
        { "a.2 = b.i.cnt", { 0x1100, 0x002E, 0x0402, 0x003D, 0x1001, 0x002E, 0x1002, 0x002E, 0x1C03 } },
        // Variables are numbered by first appearance; system variables by code.
        { "b = 1 : a = b + stat", { 0x1100, 0x003D, 0x0401, 0x1101, 0x003D, 0x1000, 0x002B, 0x1C4A } },
        // Label parameters: "*" carries the parameter's flag, the label none.
        { "*a : goto *a", { 0x2100, 0x002A, 0x0C01 } },
        { "*a : button \"ok\", *a", { 0x2500, 0x0800, 0x022A, 0x0C01 } },
        // Omitted parameters: leading and trailing need no token, a middle one a flagged "?".
        { "pos , 100", { 0x2511, 0x0664 } },
        { "pos 5,", { 0x2511, 0x0405 } },
        { "dim a, 10, , 5", { 0x2114, 0x1000, 0x060A, 0x023F, 0x0605 } },
        { "gcopy 1, , , 32", { 0x251E, 0x0401, 0x023F, 0x023F, 0x0620 } },
        { "gcopy , , , 32", { 0x251E, 0x023F, 0x023F, 0x0620 } },
        // end in the middle of the code is a statement-flagged TK_END.
        { "end : mes", { 0x3D00, 0x2113 } },
        // repeat with break (loopexit to the statement after loop).
        { "repeat : break : loop", { 0x2111, 0x2103, 0x002A, 0x0C01, 0x2112 } },
        // continue: its label carries the statement flag, the new counter none.
        { "repeat 3 : continue : loop", { 0x2111, 0x0403, 0x212B, 0x0D01, 0x2112 } },
        { "repeat 3 : continue 2 : loop", { 0x2111, 0x0403, 0x212B, 0x0D01, 0x0402, 0x2112 } },
    };
    for (Golden const& g : cases) {
        Object o = compileOk(g.source);
        std::vector<uint16_t> expected = g.code;
        // Appended for each case, including "end : mes": the end in the middle is a token of its
        // own and does not replace the closing one.
        expected.push_back(END_WORD);
        EXPECT_EQ(hex(o.code()), hex(expected)) << g.source;
    }
}

// Label table entries are word positions in the code section, not bytes. The first label of a
// program gets number 1, as in its token 0x0C01; entry 0 comes before it and is 0 in all these
// programs. Labels made for break and continue take the next numbers.
TEST(Compiler, LabelPositions)
{
    Object o = compileOk("*a : goto *a");
    EXPECT_EQ(o.table(SEC_LABELS), (std::vector<uint32_t> { 0, 0 }));
    // break and continue both go to the statement after loop.
    o = compileOk("repeat 3 : continue 2 : loop\nmes");
    // The code is repeat, 3, continue, its label, 2, loop: six words at positions 0 to 5. The
    // statement after loop therefore starts at word 6, where mes stands.
    EXPECT_EQ(o.table(SEC_LABELS), (std::vector<uint32_t> { 0, 6 }));
    o = compileOk("mes\n*x\nrepeat : break : loop");
    // The mes is word 0, so *x is 1. Then repeat is word 1, break takes words 2 to 4 and loop word
    // 5, which puts the label made for break at 6, the position of the closing END_WORD.
    EXPECT_EQ(o.table(SEC_LABELS), (std::vector<uint32_t> { 0, 1, 6 }));
}

// The word after an if or else token says how many words to skip, counted from the word behind it.
// An if skips over a following else token and its skip word into the else body, so that a false
// condition runs that body.
TEST(Compiler, IfElseSkipWordsOverNestedBlocks)
{
    struct Case {
        char const* source;
        std::vector<uint16_t> code;
    };
    // In "if a : mes 1 : else : mes 2" the if has its skip word at position 1 with value 5, so it
    // leads to 2 + 5 = 7, the second mes. The else has its skip word at position 6 with value 2
    // and leads to 7 + 2 = 9, the end. In the four-way chain the first else leads from 7 by 9 to
    // 16, which is mes 4.
    Case const cases[] = {
        { "if a : mes 1", { 0x2D00, 0x0003, 0x1000, 0x2113, 0x0401 } },
        { "if a : mes 1 : else : mes 2", { 0x2D00, 0x0005, 0x1000, 0x2113, 0x0401, 0x2D01, 0x0002, 0x2113, 0x0402 } },
        // The one-line if closes at the end of its line.
        { "if a : mes 1\nmes 2", { 0x2D00, 0x0003, 0x1000, 0x2113, 0x0401, 0x2113, 0x0402 } },
        { "if a {\n if b : mes 1 : else : mes 2\n} else {\n mes 3\n}",
            { 0x2D00, 0x000C, 0x1000, 0x2D00, 0x0005, 0x1001, 0x2113, 0x0401, 0x2D01, 0x0002, 0x2113, 0x0402, 0x2D01,
                0x0002, 0x2113, 0x0403 } },
        // else on the line after the closing brace.
        { "if a {\n mes 1\n}\nelse {\n mes 2\n}",
            { 0x2D00, 0x0005, 0x1000, 0x2113, 0x0401, 0x2D01, 0x0002, 0x2113, 0x0402 } },
        // else if chains: every else skips to the end of the whole chain.
        { "if a {\n mes 1\n} else if b {\n mes 2\n} else {\n mes 3\n}\nmes 4",
            { 0x2D00, 0x0005, 0x1000, 0x2113, 0x0401, 0x2D01, 0x0009, 0x2D00, 0x0005, 0x1001, 0x2113, 0x0402, 0x2D01,
                0x0002, 0x2113, 0x0403, 0x2113, 0x0404 } },
        { "if a : mes 1 : else if b : mes 2 : else : mes 3",
            { 0x2D00, 0x0005, 0x1000, 0x2113, 0x0401, 0x2D01, 0x0009, 0x2D00, 0x0005, 0x1001, 0x2113, 0x0402, 0x2D01,
                0x0002, 0x2113, 0x0403 } },
        // A block if on one line, and an empty body.
        { "if a { mes 1 }", { 0x2D00, 0x0003, 0x1000, 0x2113, 0x0401 } },
        { "if a {\n}", { 0x2D00, 0x0001, 0x1000 } },
        // A repeat inside a one-line if closes on the same line.
        { "if a : repeat 2 : loop", { 0x2D00, 0x0004, 0x1000, 0x2111, 0x0402, 0x2112 } },
    };
    for (Case const& c : cases) {
        Object o = compileOk(c.source);
        std::vector<uint16_t> expected = c.code;
        // A skip to the end of the program lands on this closing word, so even an if as the last
        // statement has a statement to go to.
        expected.push_back(END_WORD);
        EXPECT_EQ(hex(o.code()), hex(expected)) << c.source;
    }
}

// The two statements of the object-file format's example: sdim, then an
// assignment of the string at byte 663 of the data section.
TEST(Compiler, SevenWordExample)
{
    // Eleven function names fill bytes 0..662 of the data section first.
    std::string source = "#lib \"x.dll\"\n";
    // Each name takes its length plus a zero byte. Ten names of 60 characters fill 610 bytes and
    // the eleventh, of 52, fills 53, so the next text starts at byte 663.
    for (int i = 0; i < 11; ++i) {
        std::string name = "f" + std::to_string(i) + "_";
        // Padding with x leaves the start of each name as it is, so f0_ to f10_ stay different.
        // Equal names would share one entry in the data section and the count would fall short.
        name.resize(i < 10 ? 60 : 52, 'x');
        source += "#func " + name + " 0\n";
    }
    source += "sdim a, 32\na = \"text\"\n";
    Object o = compileOk(source);
    // Offset 663 does not fit into the low byte of the token, so the text is written as 0x8800
    // with 0x0297 in a word of its own. A text at offset 255 or below would need only one word.
    EXPECT_EQ(hex(o.code()), hex({ 0x2115, 0x1000, 0x0620, 0x1100, 0x003D, 0x8800, 0x0297, 0x3D00 }));
    std::vector<uint8_t> data = o.section(SEC_DATA);
    // An ASSERT, because the next check builds iterators at byte 663 and would run past the end of
    // a shorter section.
    ASSERT_EQ(data.size(), 663u + 5u);
    EXPECT_EQ(std::string(data.begin() + 663, data.end()), std::string("text", 5));
}

// Checks one program that puts something into nearly every section: a library, two functions, a
// user command, a label and a text used twice. Offsets, indices and word positions have to agree
// across sections, so most numbers below depend on the order of the source lines.
TEST(Compiler, ObjectFileLayout)
{
    Object o = compileOk("#lib \"KORU.DLL\"\n#func k_pset screen\n#func k_bye exitcall\n"
                         "#cmd show str s, var v, int n\nmes s\nreturn\n"
                         "*main\nshow \"hi\", x, 3\nk_pset 10, 20, 5\nk_bye 0\nmes \"hi\"\ngoto *main\n");
    EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.begin() + 4), "QRV2");
    EXPECT_EQ(o.field(OBJ_OFF_VERSION), 0x205u);
    EXPECT_EQ(o.field(OBJ_OFF_VARCOUNT), 4u); // s, v, n, x
    EXPECT_EQ(o.field(OBJ_OFF_TOTALSIZE), o.bytes.size());
    // Sections follow the header in the order of their numbers without gaps. Each offset must
    // equal the header size plus the sizes of all sections before it, and after the last one the
    // sum must be the file size.
    uint32_t expect = OBJ_HEADER_SIZE;
    for (int s = 0; s < SEC_COUNT; ++s) {
        EXPECT_EQ(o.field(objSectionOffsetField(s)), expect) << s;
        expect += o.field(objSectionSizeField(s));
    }
    EXPECT_EQ(expect, o.bytes.size());
    // Library names are stored in lower case, NUL-padded.
    std::vector<uint8_t> lib = o.section(SEC_LIBRARIES);
    // One library entry is a 32-bit number followed by a name field of 20 bytes. One byte is kept
    // for the closing zero, which is why a library name may have at most 19 bytes.
    ASSERT_EQ(lib.size(), 24u);
    EXPECT_EQ(loadLE32(lib.data()), 1u);
    // Reading the name as a C string works because of that zero byte; the compiler has also turned
    // KORU.DLL into lower case.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(&lib[4])), "koru.dll");
    // Function entries: library, type code, name offset, 0. Strings are shared.
    EXPECT_EQ(o.table(SEC_FUNCTIONS), (std::vector<uint32_t> { 0, 2, 0, 0, 0, 0x100, 7, 0 }));
    // The name k_pset takes bytes 0 to 6, k_bye 7 to 12 and hi 13 to 15. These are the name
    // offsets 0 and 7 of the function table and the text offset 13 of the code below. Although the
    // source uses "hi" twice, it is stored once.
    std::vector<uint8_t> data = o.section(SEC_DATA);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("k_pset\0k_bye\0hi\0", 16));
    // User command: kinds str, var, int; body at word 0 starting with memmap.
    EXPECT_EQ(o.table(SEC_USERCMDS), (std::vector<uint32_t> { 0, 0x012, 0, 0 }));
    std::vector<uint16_t> code = o.code();
    // The body of a user command starts with one memmap per parameter: the variable that receives
    // it, then kind * 16 + parameter index, where int is 0, var 1 and str 2. So str s gives 0x20,
    // var v 0x11 and int n 0x02. The kinds field 0x012 of the table holds the same values, the
    // first parameter in the lowest digit.
    std::vector<uint16_t> prologue { 0x212C, 0x1000, 0x0620, 0x212C, 0x1001, 0x0611, 0x212C, 0x1002, 0x0602 };
    EXPECT_EQ(hex({ code.begin(), code.begin() + 9 }), hex(prologue));
    // mes s, return, then the call: usercmd 16 with its three arguments.
    std::vector<uint16_t> rest { 0x2113, 0x1000, 0x2102, 0x3110, 0x0800 + 13, 0x1203, 0x0603, 0x2910, 0x040A, 0x0614,
        0x0605, 0x2911, 0x0400, 0x2113, 0x0800 + 13, 0x2100, 0x002A, 0x0C01, 0x3D00 };
    // User commands and library functions are both numbered from 16: show is 0x3110, k_pset 0x2910
    // and k_bye 0x2911. The x is variable 3, because the parameters s, v and n were numbered
    // first.
    EXPECT_EQ(hex({ code.begin() + 9, code.end() }), hex(rest));
    // Empty sections still have their offset and size in the header and took part in the sum
    // above.
    EXPECT_EQ(o.section(SEC_DEBUG).size(), 0u);
    EXPECT_EQ(o.section(SEC_RESERVED).size(), 0u);
}

// A function can have one name in the script and another in the library. Only the export name
// reaches the object file; script names end up as function numbers in the code.
TEST(Compiler, ExportNames)
{
    // The script calls the function "draw"; the library exports "DrawThing".
    Object o = compileOk("#lib \"gfx.dll\"\n#func draw \"DrawThing\" varinfo | livevar\n#func Fill 0\ndraw a, 1\nfill");
    // The type code 0x83 joins varinfo (3) and livevar (0x80). The second entry has name offset
    // 10, because DrawThing and its zero byte fill bytes 0 to 9.
    EXPECT_EQ(o.table(SEC_FUNCTIONS), (std::vector<uint32_t> { 0, 0x83, 0, 0, 0, 0, 10, 0 }));
    std::vector<uint8_t> data = o.section(SEC_DATA);
    // Without a quoted export name the declared name is used with its case kept, so Fill is stored
    // with a capital although the script calls fill.
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("DrawThing\0Fill\0", 15));
    EXPECT_EQ(hex(o.code()), hex({ 0x2910, 0x1000, 0x0601, 0x2911, 0x3D00 }));
}

// Source encoding and stored encoding are separate matters: the option says how to read the
// source, while texts are always stored as CP932. Sizes here include the zero byte that ends each
// text.
TEST(Compiler, TextsInCp932)
{
    // UTF-8 source and CP932 source give the same CP932 bytes.
    Object utf8 = compileOk("mes \"\xE3\x81\x82\\n\"");
    compiler::Options cp932;
    cp932.cp932Source = true;
    Object sjis = compileOk("mes \"\x82\xA0\\n\"", cp932);
    // The five bytes are the two CP932 bytes of one character, then carriage return and line feed
    // for the single \n of the source, then the closing zero. The length is passed explicitly so
    // that this zero is compared too.
    std::string const expected("\x82\xA0\r\n", 5);
    std::vector<uint8_t> a = utf8.section(SEC_DATA), b = sjis.section(SEC_DATA);
    EXPECT_EQ(std::string(a.begin(), a.end()), expected);
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
    // Identical texts share one entry.
    Object shared = compileOk("mes \"x\" : mes \"y\" : mes \"x\"");
    // The texts x and y take two bytes each. A second copy of x would make it 6.
    EXPECT_EQ(shared.section(SEC_DATA).size(), 4u);
    // The third mes refers to offset 0 again, the same token as the first.
    EXPECT_EQ(hex(shared.code()), hex({ 0x2113, 0x0800, 0x2113, 0x0802, 0x2113, 0x0800, 0x3D00 }));
    // Byte escapes give raw bytes; a half-width katakana is one byte.
    Object raw = compileOk("mes \"\\x82\\xA0\" : a = '\xEF\xBD\xB1'");
    std::vector<uint8_t> r = raw.section(SEC_DATA);
    EXPECT_EQ(std::string(r.begin(), r.end()), std::string("\x82\xA0", 3));
    // The katakana is three bytes in the UTF-8 source but a single byte, 0xB1, in CP932, so it is
    // allowed as a character constant and becomes the one-word integer 0x04B1.
    EXPECT_EQ(hex(raw.code()), hex({ 0x2113, 0x0800, 0x1100, 0x003D, 0x04B1, 0x3D00 }));
    // Escapes and a byte-order mark.
    Object esc = compileOk("\xEF\xBB\xBFmes \"a\\t\\\"\\\\\\x41\"");
    std::vector<uint8_t> e = esc.section(SEC_DATA);
    // Six bytes: a, tab, quote, backslash, A and the closing zero. The byte-order mark is dropped
    // before the first token; otherwise it would be reported as a non-ASCII character outside a
    // text.
    EXPECT_EQ(std::string(e.begin(), e.end()), std::string("a\t\"\\A", 6));
}

// Commands and variable names ignore case: MES and Mes give the same token, and A and a are both
// variable 0. A comment runs to the end of its line, so the ': mes 3' behind the slashes adds no
// statement.
TEST(Compiler, CaseAndComments)
{
    Object o = compileOk("MES 1 ; comment\n// whole line\n  Mes 2 // trailing : mes 3\nA = 1 : a++");
    EXPECT_EQ(
        hex(o.code()), hex({ 0x2113, 0x0401, 0x2113, 0x0402, 0x1100, 0x003D, 0x0401, 0x1100, 0x002B, 0x002B, 0x3D00 }));
}

// Compares whole messages, since position and wording are what a user sees. Each source is kept as
// small as possible so that the tested mistake is the first one reported.
TEST(Compiler, ErrorMessages)
{
    // The source is a std::string because one case holds a zero byte in a text. A plain C string
    // would end there and hide the mistake.
    struct Case {
        std::string source;
        char const* message;
    };
    // Line and column both count from 1 and point at the offending token, not at the start of the
    // statement. With ten opening parentheses from column 5 on, the ninth, one more than the limit
    // of 8, is at column 13. In "repeat 3" without loop the position is that of the repeat, since
    // the end of the file would tell nothing.
    Case const cases[] = {
        { "prnt \"x\"", "t.qrv:1:1: unknown command 'prnt'" },
        { "mes 1, 2", "t.qrv:1:6: too many parameters for 'mes' (at most 1)" },
        { "return 1", "t.qrv:1:8: too many parameters for 'return' (at most 0)" },
        { "mes\ngoto *nowhere", "t.qrv:2:6: undefined label *nowhere" },
        { "*a\n*a", "t.qrv:2:1: label *a is defined twice" },
        { "repeat 3\nmes 1", "t.qrv:1:1: repeat without loop" },
        { "if a {\nmes 1", "t.qrv:1:1: '{' block not closed with '}' before the end of the file" },
        { "loop", "t.qrv:1:1: loop without repeat" },
        { "repeat\nif a {\nloop", "t.qrv:3:1: loop found while the if of line 2 (inside the repeat) is still open" },
        { "}", "t.qrv:1:1: '}' without an open '{'" },
        { "else", "t.qrv:1:1: else without a matching if" },
        { "if a\nmes", "t.qrv:1:5: expected ':' or '{' after the if condition" },
        { "if a : if b {\n}", "t.qrv:1:13: a '{' block cannot open inside a one-line if" },
        { "if a : repeat\nloop", "t.qrv:1:8: repeat opened inside a one-line if must close on the same line" },
        { "break", "t.qrv:1:1: break outside a repeat loop" },
        { "repeat : continue 1, 2 : loop",
            "t.qrv:1:20: too many parameters for continue (at most 1: the new counter)" },
        { "#lib \"averyveryverylongname.dll\"",
            "t.qrv:1:6: library name 'averyveryverylongname.dll' is too long for a table entry (at most 19 bytes)" },
        { "#cmd f int a, int b, int c, int d, int e", "t.qrv:1:36: too many arguments: a command takes at most 4" },
        { "#cmd f int a, int b, str c",
            "t.qrv:1:22: only the first two arguments can be var or str; the third and fourth are int" },
        { "#cmd mes int a", "t.qrv:1:6: 'mes' is already a command of the language" },
        { "#func f 0", "t.qrv:1:1: #func needs a #lib line before it" },
        { "#lib \"k.dll\"\n#func f screen\nf 1, 2, 3, 4", "t.qrv:3:10: too many parameters for 'f' (at most 3)" },
        { "#lib \"k.dll\"\n#func f 0x40", "t.qrv:2:9: type code has bits without meaning" },
        { "#cmd g var v\ng 5", "t.qrv:2:3: parameter 1 of 'g' must be a variable" },
        { "#foo", "t.qrv:1:1: unknown directive '#foo' (known: #cmd, #lib, #func)" },
        { "mes \"abc", "t.qrv:1:5: text without closing '\"'" },
        { "mes \"\\q\"", "t.qrv:1:6: unknown escape sequence \\q" },
        { "mes 4294967296", "t.qrv:1:5: number too large for 32 bits" },
        { "mes 12ab", "t.qrv:1:5: malformed number" },
        { "goto 5", "t.qrv:1:6: parameter 1 of 'goto' must be a label (*name)" },
        { "goto", "t.qrv:1:5: 'goto' needs parameter 1 (a label)" },
        { "mes *a", "t.qrv:1:5: parameter 1 of 'mes' cannot be a label" },
        { "dim 5", "t.qrv:1:5: parameter 1 of 'dim' must be a variable" },
        { "dim a + 1",
            "t.qrv:1:7: parameter 1 of 'dim' must be a variable (with an optional index), not an expression" },
        { "a = ", "t.qrv:1:3: missing value after '='" },
        { "a = 1, , 2", "t.qrv:1:8: empty value in an assignment list" },
        { "a = (1", "t.qrv:1:7: '(' not closed with ')'" },
        { "a = 1)", "t.qrv:1:6: ')' without '('" },
        { "a = ((((((((((1))))))))))", "t.qrv:1:13: more than 8 nested parentheses" },
        { "a = 1 +", "t.qrv:1:8: expression ends without a value" },
        { "a = 1 * -b", "t.qrv:1:9: a minus sign here needs a number after it; write (0 - value) instead" },
        { "a = b.(1)", "t.qrv:1:7: an index must be a number, a variable or a system variable" },
        { "a = cnt.1", "t.qrv:1:8: a system variable takes no index" },
        { "a = mes", "t.qrv:1:5: 'mes' is a command, not a value" },
        { "cnt = 1", "t.qrv:1:1: system variable 'cnt' cannot be assigned" },
        { "a = 1 2", "t.qrv:1:7: expected an operator, ',' or the end of the statement, found '2'" },
        // Characters CP932 lacks are named with their code point.
        { "mes \"ab\xF0\x9F\x98\x80\"",
            "t.qrv:1:8: character '\xF0\x9F\x98\x80' (U+1F600) in a text has no CP932 form (texts are stored in "
            "CP932)" },
        { "mes \"\xE2\x82\xAC\"",
            "t.qrv:1:6: character '\xE2\x82\xAC' (U+20AC) in a text has no CP932 form (texts are "
            "stored in CP932)" },
        { "mes \"\xC2\x85\"", "t.qrv:1:6: character U+0085 in a text has no CP932 form (texts are stored in CP932)" },
        { "mes \"\x82\xA0\"", "t.qrv:1:6: byte 0x82 in a text is not UTF-8 (a CP932 source needs --cp932)" },
        { "mes \"\xE3\x81\"", "t.qrv:1:6: byte 0xE3 in a text is not UTF-8 (a CP932 source needs --cp932)" },
        { "a = 1\xE3\x80\x80+ 2",
            "t.qrv:1:6: character '\xE3\x80\x80' (U+3000) outside a text is not allowed: only texts and comments may "
            "hold non-ASCII characters" },
        { "a = 1 \x82\xA0", "t.qrv:1:7: byte 0x82 outside a text is not UTF-8 (a CP932 source needs --cp932)" },
        // A statement after an if condition without ':' gets a hint.
        { "if a = 1 mes \"x\"",
            "t.qrv:1:10: expected an operator, found 'mes'; statements after an if condition on the same line need "
            "':' before them (if condition : mes ...), or put them in a '{' block" },
        { "if a b = 2",
            "t.qrv:1:6: expected an operator, found 'b'; statements after an if condition on the same line need ':' "
            "before them (if condition : b ...), or put them in a '{' block" },
        { "if a : mes 1 : else if b Goto *x",
            "t.qrv:1:26: expected an operator, found 'Goto'; statements after an if condition on the same line need "
            "':' before them (if condition : Goto ...), or put them in a '{' block" },
        // Outside a condition, no hint.
        { "a = 1 mes", "t.qrv:1:7: expected an operator, ',' or the end of the statement, found 'mes'" },
        // A bare integer of the command table cannot be left out.
        { "membuf m", "t.qrv:1:9: 'membuf' needs parameter 2 (an integer)" },
        { "mes 'ab'", "t.qrv:1:5: a character constant holds exactly one single-byte character" },
        { "mes '\\n'", "t.qrv:1:5: a character constant holds exactly one single-byte character" },
        { "mes 1 @", "t.qrv:1:7: unexpected character '@'" },
        { "if a :", "t.qrv:1:6: if needs statements after ':' on its line, or '{'" },
        { "if a {\n} else\nmes 1", "t.qrv:2:3: else needs statements after it on its line, or '{'" },
        { "if a : mes 1 : else :", "t.qrv:1:16: else needs statements after it on its line, or '{'" },
        { "#lib \"k.dll\"\n#func f \"a b\" 0", "t.qrv:2:9: export name must be printable ASCII without spaces" },
        { "#lib \"k.dll\"\n#func f \"ab\" 0x80 | 1",
            "t.qrv:2:14: livevar (0x80) works only together with varinfo (3)" },
        { "mes 1 \x1B", "t.qrv:1:7: unexpected control byte 0x1B" },
        { std::string("mes \"a\0b\"", 9), "t.qrv:1:7: a text cannot hold a zero byte" },
        { "*a mes 1", "t.qrv:1:4: expected ':' or the end of the line" },
    };
    for (Case const& c : cases) {
        std::vector<std::string> errors = compileErrors(c.source);
        // Must be an ASSERT: errors[0] below does not exist if the source compiled after all. It
        // ends the whole test, so the remaining cases are not tried.
        ASSERT_FALSE(errors.empty()) << c.source;
        // Only the first message is compared. Further ones may follow from the same mistake; the
        // number of reports is the subject of the tests below and of OneErrorPerMistake.
        EXPECT_EQ(errors[0], c.message) << c.source;
    }
}

TEST(Compiler, ReportsErrorsOnSeveralLines)
{
    std::vector<std::string> errors = compileErrors("prnt 1\nmes 1\nfoo 2\ngoto *x");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "t.qrv:1:1: unknown command 'prnt'");
    EXPECT_EQ(errors[1], "t.qrv:3:1: unknown command 'foo'");
    EXPECT_EQ(errors[2], "t.qrv:4:6: undefined label *x");
    // Errors of malformed tokens come in the order of the lines too.
    errors = compileErrors("prnt 1\nmes \"abc\nfoo 2");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "t.qrv:1:1: unknown command 'prnt'");
    EXPECT_EQ(errors[1], "t.qrv:2:5: text without closing '\"'");
    EXPECT_EQ(errors[2], "t.qrv:3:1: unknown command 'foo'");
}

namespace {

// Compiles with warnings shown; the source must compile.
std::vector<std::string> compileWarnings(std::string const& source)
{
    compiler::Options options;
    // Has to be set, because warnings are off by default and every case would come back empty.
    options.warnings = compiler::Warnings::Show;
    std::vector<uint8_t> object;
    std::vector<Diagnostic> diagnostics;
    bool ok = compiler::compile(source, "t.qrv", options, object, diagnostics);
    std::vector<std::string> out;
    for (Diagnostic const& d : diagnostics) {
        out.push_back(compiler::formatDiagnostic(d));
        // Catches an error that slips into the list; without it, a case that expects one message
        // could not tell an error from a warning except by its text.
        EXPECT_EQ(d.severity, compiler::Severity::Warning) << out.back();
    }
    EXPECT_TRUE(ok) << source;
    EXPECT_FALSE(object.empty()) << "warnings alone still give the object file";
    return out;
}

constexpr char const* PLUGIN = "#lib \"k.dll\"\n#func put screen | str2\n#func add 0\n";
constexpr char const* USER_COMMAND = "end\n#cmd show int n, str t, int z\nreturn\n";

} // namespace

// Statements that compile but always fail when run (each warning checked
// against the runtime: the error number it names is the one the run gives),
// and their neighbours that may succeed and must not warn.
TEST(Compiler, WarnsWhereARunCanOnlyFail)
{
    // The source is a std::string since many cases are put together from a statement and one of
    // the two texts above.
    struct Case {
        std::string source;
        char const* warning; // nullptr: no warning
    };
    // Copied into std::string because two character pointers cannot be joined with +.
    std::string const plugin = PLUGIN;
    std::string const user = USER_COMMAND;
    // The expected results fit an evaluation strictly from left to right, without operator
    // precedence. In "a" + 1 * 2 the sum is a text when * arrives, so it warns. In "a" = "b" - 1
    // the comparison has already given an integer, so - is fine. A variable can hold either kind,
    // so an expression starting with one draws no warning unless a later part settles it.
    Case const cases[] = {
        // A literal of the kind a command's parameter never takes.
        { "title 5",
            "t.qrv:1:7: warning: parameter 1 of 'title' must be a text, not an integer; this always fails when run "
            "(error 6); \"\" + value gives the decimal text of a number" },
        { "pos \"a\",10",
            "t.qrv:1:5: warning: parameter 1 of 'pos' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        { "pos 10, \"a\"",
            "t.qrv:1:9: warning: parameter 2 of 'pos' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        { "title \"x\", \"1\"",
            "t.qrv:1:12: warning: parameter 2 of 'title' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        // A quoted default makes a text parameter.
        { "dialog \"a\", 0, 5",
            "t.qrv:1:16: warning: parameter 3 of 'dialog' must be a text, not an integer; this always fails when run "
            "(error 6); \"\" + value gives the decimal text of a number" },
        { "dim a, \"3\"",
            "t.qrv:1:8: warning: parameter 2 of 'dim' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        // membuf reads anything but an integer as missing.
        { "membuf m, \"x\"",
            "t.qrv:1:11: warning: parameter 2 of 'membuf' must be an integer, not a text; this always fails when run "
            "(error 5)" },
        // System variables have fixed kinds; expressions of known kind count.
        { "pos restext",
            "t.qrv:1:5: warning: parameter 1 of 'pos' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        { "title cnt + 1",
            "t.qrv:1:7: warning: parameter 1 of 'title' must be a text, not an integer; this always fails when run "
            "(error 6); \"\" + value gives the decimal text of a number" },
        { "pos \"a\" + x",
            "t.qrv:1:5: warning: parameter 1 of 'pos' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        // Texts and numbers mixed in ways the evaluator refuses.
        { "s = \"a\" + (\"b\")",
            "t.qrv:1:11: warning: a '(' after a text always fails when run (error 15); write the values without "
            "parentheses" },
        { "s = \"a\" + (1)",
            "t.qrv:1:11: warning: a '(' after a text always fails when run (error 15); write the values without "
            "parentheses" },
        { "c = (\"a\")",
            "t.qrv:1:9: warning: a text in parentheses always fails when run (error 15); only integers may be "
            "grouped" },
        { "x = 1 + (\"a\" = \"a\")",
            "t.qrv:1:19: warning: a text in parentheses always fails when run (error 15); only integers may be "
            "grouped" },
        { "mes (restext) * 2",
            "t.qrv:1:13: warning: a text in parentheses always fails when run (error 15); only integers may be "
            "grouped" },
        { "b = \"a\" - 1",
            "t.qrv:1:9: warning: '-' cannot follow a text (texts take only '+', '=' and '!='); this always fails when "
            "run (error 4)" },
        { "mes \"a\" + 1 * 2",
            "t.qrv:1:13: warning: '*' cannot follow a text (texts take only '+', '=' and '!='); this always fails "
            "when run (error 4)" },
        { "x = \"a\" < s",
            "t.qrv:1:9: warning: '<' cannot follow a text (texts take only '+', '=' and '!='); this always fails when "
            "run (error 4)" },
        { "x = -\"a\"",
            "t.qrv:1:5: warning: a minus sign cannot go before a text; this always fails when run (error 4)" },
        { "e -= \"x\"", "t.qrv:1:6: warning: '-=' cannot take a text; this always fails when run (error 4)" },
        { "d = 1, \"x\"",
            "t.qrv:1:8: warning: the values of an assignment list must all be integers or all texts; this text "
            "follows an integer, which always fails when run (error 6)" },
        { "d = x, \"a\", 2",
            "t.qrv:1:13: warning: the values of an assignment list must all be integers or all texts; this integer "
            "follows a text, which always fails when run (error 6)" },
        { "if \"x\" : mes 1",
            "t.qrv:1:4: warning: an if condition must be an integer, not a text; this always fails when run (error "
            "6); compare the text instead, for example s = \"yes\"" },
        { "repeat : continue \"a\" : loop",
            "t.qrv:1:19: warning: the new counter of continue must be an integer, not a text; this always fails when "
            "run (error 6)" },
        // User commands and plug-in functions have typed parameters.
        { "show \"x\", \"t\"\n" + user,
            "t.qrv:1:6: warning: parameter 1 of 'show' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        { "show 1, 2\n" + user,
            "t.qrv:1:9: warning: parameter 2 of 'show' must be a text, not an integer; this always fails when run "
            "(error 6); \"\" + value gives the decimal text of a number" },
        { "show 1, \"t\", \"z\"\n" + user,
            "t.qrv:1:14: warning: parameter 3 of 'show' must be an integer, not a text; this always fails when run "
            "(error 6)" },
        { plugin + "put 5, 1",
            "t.qrv:4:5: warning: parameter 1 of 'put' must be a text, not an integer; this always fails when run "
            "(error 6); \"\" + value gives the decimal text of a number" },
        { plugin + "add \"x\"",
            "t.qrv:4:5: warning: parameter 1 of 'add' must be an integer, not a text; this always fails when run "
            "(error 6)" },

        // Neighbours that may succeed: no warning.
        { "mes 5", nullptr }, // mes takes either kind
        { "mes \"a\" + 1", nullptr },
        { "objprm 0, \"x\" : objprm 0, 1", nullptr },
        { "putb m, 0, \"x\" : putw m, 0, 1", nullptr },
        { "title \"\" + 5", nullptr },
        { "title s : pos s, t", nullptr }, // a variable may hold either kind
        { "pos 1 + \"2\"", nullptr }, // an integer first reads the text as a number
        { "x = (1) + \"a\"", nullptr },
        { "x = 1 + (\"a\" = \"a\" + 1)", nullptr }, // the comparison comes first
        { "x = \"a\" = \"b\" - 1", nullptr },
        { "x = \"1\" ! 1 * 2", nullptr },
        { "s = \"a\" + 1 = \"a1\"", nullptr },
        { "s = t + (1)", nullptr },
        { "x = -(1 + \"a\")", nullptr },
        { "if s = \"x\" : mes 1", nullptr },
        { "if s : mes 1", nullptr },
        { "d = 1, 2 : d = \"a\", \"b\" : d = x, 1, y", nullptr },
        { "e += \"x\" : e -= 1", nullptr },
        { "repeat : continue cnt + 1 : loop", nullptr },
        { "show 1, \"t\", 3\n" + user, nullptr },
        { plugin + "put \"x\", 1 : add 1, 2, 3, 4", nullptr },
        { "mediaload \"a.wav\", 0 : font \"x\", 12 : bload \"f\", v, 4", nullptr },
    };
    for (Case const& c : cases) {
        std::vector<std::string> warnings = compileWarnings(c.source);
        if (!c.warning) {
            // Compared with an empty list rather than asking for empty(), so that a failure prints
            // the warning that should not be there.
            EXPECT_EQ(warnings, std::vector<std::string> {}) << c.source;
            continue;
        }
        // Exactly one: a mistake must not be reported a second time by an enclosing expression or
        // by the check of the parameter.
        ASSERT_EQ(warnings.size(), 1u) << c.source;
        EXPECT_EQ(warnings[0], c.warning) << c.source;
    }
}

// Walks through the three modes with one source. Warnings decide about reports and, in Errors
// mode, about success, but they never change the generated code. The same diagnostics list serves
// all calls and is emptied wherever the next count depends on it.
TEST(Compiler, WarningModes)
{
    std::string const source = "mes 1\ntitle 5\npos \"a\"";
    std::vector<uint8_t> object;
    std::vector<Diagnostic> diagnostics;
    compiler::Options options;

    // Off (the default): compiled, nothing reported.
    EXPECT_TRUE(compiler::compile(source, "t.qrv", options, object, diagnostics));
    EXPECT_TRUE(diagnostics.empty());
    // Kept as the reference for Show mode, because the next compile writes into the same buffer.
    std::vector<uint8_t> const plain = object;

    // Show: the same object file, the warnings in the order of the lines.
    options.warnings = compiler::Warnings::Show;
    EXPECT_TRUE(compiler::compile(source, "t.qrv", options, object, diagnostics));
    EXPECT_EQ(object, plain);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].line, 2);
    EXPECT_EQ(diagnostics[1].line, 3);

    // Errors: the same reports, and no object file.
    diagnostics.clear();
    options.warnings = compiler::Warnings::Errors;
    EXPECT_FALSE(compiler::compile(source, "t.qrv", options, object, diagnostics));
    // The buffer still held the file of the Show run, so this also proves that a refusal empties
    // it.
    EXPECT_TRUE(object.empty());
    ASSERT_EQ(diagnostics.size(), 2u);
    // Errors mode changes the outcome, not the reports: each one is still a warning, and formatted
    // text would still say so.
    EXPECT_EQ(diagnostics[0].severity, compiler::Severity::Warning);
    diagnostics.clear();
    // Under Errors a source without warnings has to succeed as before.
    EXPECT_TRUE(compiler::compile("mes 1", "t.qrv", options, object, diagnostics));
    EXPECT_TRUE(diagnostics.empty());

    // Warnings beside errors are reported in line order.
    diagnostics.clear();
    options.warnings = compiler::Warnings::Show;
    EXPECT_FALSE(compiler::compile("title 5\nprnt", "t.qrv", options, object, diagnostics));
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(compiler::formatDiagnostic(diagnostics[1]), "t.qrv:2:1: unknown command 'prnt'");

    // Many warnings neither stop the compile early nor cut the program.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "title 5\n";
    // This last statement comes after all 200 warnings. If the compiler stopped at the limit of
    // reports, it would be absent from the object file and the comparison at the end would fail.
    many += "mes \"last\"\n";
    diagnostics.clear();
    ASSERT_TRUE(compiler::compile(many, "t.qrv", options, object, diagnostics));
    // Reports stop at 50 although 200 lines warn. The compile itself goes on and still succeeds.
    EXPECT_EQ(diagnostics.size(), 50u);
    options.warnings = compiler::Warnings::Off;
    std::vector<uint8_t> quiet;
    ASSERT_TRUE(compiler::compile(many, "t.qrv", options, quiet, diagnostics));
    // The run with warnings off never reaches a limit of reports, so equality shows that the
    // capped run compiled the whole program.
    EXPECT_EQ(object, quiet);
}

// The qrvc program: warnings on stderr with an object file written and
// status 0; with -Werror status 1 and nothing written; with -w silence.
TEST(Compiler, ProgramWarnsAndFailsWithWerror)
{
    using namespace qrv::test;
    // All runs of the program share this directory, and later steps overwrite w.qrv with another
    // source. The steps therefore depend on their order.
    std::filesystem::path const dir = freshDir();
    writeFile(dir / "w.qrv", "mes \"ok\"\ntitle 5\n");
    // Runs qrvc with the given arguments inside dir and returns its exit status, with standard
    // output in out.txt and standard error in err.txt. The arguments are taken by value because
    // the path of the program is put in front of them.
    auto qrvc = [&](std::vector<std::string> args) {
        args.insert(args.begin(), binPath("qrvc").string());
        // Removes the result of the run before, so that a w.ax found afterwards can only come from
        // this run. Removing a file that does not exist is no error here.
        std::filesystem::remove(dir / "w.ax");
        return runProgram(args, dir, {}, dir / "out.txt", dir / "err.txt");
    };
    std::string const warning = "w.qrv:2:7: warning: parameter 1 of 'title' must be a text, not an integer; this "
                                "always fails when run (error 6); \"\" + value gives the decimal text of a number\n";

    // Warnings alone leave the status at 0, so build scripts that check the status keep working.
    EXPECT_EQ(qrvc({ "w.qrv" }), 0);
    EXPECT_EQ(consoleText(readFile(dir / "err.txt")), warning);
    EXPECT_TRUE(std::filesystem::exists(dir / "w.ax"));

    // The same source and the same warning text as before; only the status, the extra closing line
    // and the absent object file differ.
    EXPECT_EQ(qrvc({ "-Werror", "w.qrv" }), 1);
    EXPECT_EQ(consoleText(readFile(dir / "err.txt")),
        warning + "qrvc: w.qrv: warnings are errors with -Werror; nothing written\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "w.ax"));

    EXPECT_EQ(qrvc({ "-w", "w.qrv" }), 0);
    // Compared as an empty text, so not even a summary line may be printed under -w.
    EXPECT_EQ(readFile(dir / "err.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "w.ax"));

    // -w wins over -Werror: nothing reported, nothing to fail on.
    EXPECT_EQ(qrvc({ "-Werror", "-w", "w.qrv" }), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "w.ax"));

    // A clean source compiles under -Werror.
    writeFile(dir / "w.qrv", "title \"ok\"\n");
    EXPECT_EQ(qrvc({ "-Werror", "w.qrv" }), 0);
    EXPECT_EQ(readFile(dir / "err.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "w.ax"));

    // The listing of a source shows its warnings too.
    writeFile(dir / "w.qrv", "pos \"a\"\n");
    EXPECT_EQ(qrvc({ "--list", "w.qrv" }), 0);
    // The listing is on standard output and the warning on standard error, which keeps the listing
    // usable when it is redirected to a file.
    EXPECT_NE(consoleText(readFile(dir / "err.txt")).find("w.qrv:1:5: warning:"), std::string::npos);
    EXPECT_NE(readFile(dir / "out.txt").find("pos"), std::string::npos);

    // The options are in the help text.
    EXPECT_EQ(qrvc({ "--help" }), 0);
    std::string const help = readFile(dir / "out.txt");
    EXPECT_NE(help.find("-Werror"), std::string::npos) << help;
    // The space after -w keeps a longer option that begins the same way from satisfying the
    // search.
    EXPECT_NE(help.find("-w "), std::string::npos) << help;
}

// Programs the runtime would refuse are refused here, at the line that goes
// past the limit; the limit itself still compiles.
TEST(Compiler, KeepsTheRuntimeLimits)
{
    // Builds a program with count different variables, one new name per line. Variable number n is
    // on line n, so the line in the expected message is also the number of the first variable too
    // many.
    auto variables = [](uint32_t count) {
        std::string s;
        for (uint32_t i = 0; i < count; ++i)
            s += "v" + std::to_string(i) + " = 1\n";
        return s;
    };
    // Opens depth loops inside each other and then closes them all, one statement per line. The
    // program is balanced, so depth is the only thing that can be wrong with it.
    auto repeats = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "repeat 1\n";
        for (int i = 0; i < depth; ++i)
            s += "loop\n";
        return s;
    };
    EXPECT_EQ(compileOk(variables(OBJ_MAX_VARIABLES)).field(OBJ_OFF_VARCOUNT), OBJ_MAX_VARIABLES);
    // The result is not needed: compileOk itself fails the test if the deepest allowed nesting is
    // refused.
    compileOk(repeats(OBJ_MAX_REPEAT_DEPTH));
    // The whole list is compared, so exactly one report is allowed. The names run from v0, so
    // v65536 is the 65537th variable.
    EXPECT_EQ(compileErrors(variables(OBJ_MAX_VARIABLES + 1)),
        (std::vector<std::string> {
            "t.qrv:65537:1: too many variables: 'v65536' is number 65537, a program has at most "
            "65536" }));
    EXPECT_EQ(compileErrors(repeats(OBJ_MAX_REPEAT_DEPTH + 1)),
        (std::vector<std::string> { "t.qrv:16:1: repeat nested too deeply: at most 15 loops can be open at once" }));
}

// Guards the recovery after an error: block statements must still be counted when they are wrong,
// or one mistake would make every later block statement look unmatched.
TEST(Compiler, OneErrorPerMistake)
{
    // A repeat or loop with bad parameters still opens or closes its loop.
    EXPECT_EQ(compileErrors("repeat 1, 2, 3\nloop").size(), 1u);
    EXPECT_EQ(compileErrors("repeat\nloop 5").size(), 1u);
    // The loop inside the if is the only mistake. It must leave both the if and the repeat open,
    // so that the brace and the last loop still find their partners.
    EXPECT_EQ(compileErrors("repeat\nif a {\nloop\n}\nloop").size(), 1u);
}

TEST(Compiler, UserCommandsMayBeCalledBeforeTheirDefinition)
{
    // The call is translated before the definition has been read, so the number of the command and
    // the kinds of its parameters have to be known ahead of the code. The call takes words 0 and 1
    // and end word 2, which puts the body at word 3, the last field of the table entry.
    Object o = compileOk("twice 4\nend\n#cmd twice int n\nmes n * 2\nreturn");
    EXPECT_EQ(o.table(SEC_USERCMDS), (std::vector<uint32_t> { 0, 0, 0, 3 }));
    EXPECT_EQ(hex(o.code()),
        hex({ 0x3110, 0x0404, 0x3D00, 0x212C, 0x1000, 0x0600, 0x2113, 0x1000, 0x002A, 0x0402, 0x2102, 0x3D00 }));
}

// Every example script of the project compiles, without warnings.
TEST(Compiler, ExamplesCompile)
{
    // QRV_SOURCE_DIR comes from the build and makes the test independent of the directory it is
    // started in.
    std::filesystem::path dir = std::filesystem::path(QRV_SOURCE_DIR) / "examples";
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".qrv")
            continue;
        // Opened in binary mode so the compiler gets the bytes exactly as they are on disk, line
        // ends included.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> object;
        std::vector<Diagnostic> diagnostics;
        compiler::Options options;
        // Turns any warning into a failed compile, so the single check of ok below covers errors
        // and warnings alike.
        options.warnings = compiler::Warnings::Errors;
        bool ok = compiler::compile(source, entry.path().filename().string(), options, object, diagnostics);
        std::string all;
        for (Diagnostic const& d : diagnostics)
            all += compiler::formatDiagnostic(d) + "\n";
        EXPECT_TRUE(ok) << all;
        ++count;
    }
    // Without a lower limit the test would pass with nothing checked if the directory held no
    // scripts, for instance after a move or a change of the extension.
    EXPECT_GE(count, 4);
}

// The language reference carries the generated command tables verbatim.
TEST(Compiler, ReferenceTablesMatchTheCommandTable)
{
    std::ifstream in(std::filesystem::path(QRV_SOURCE_DIR) / "docs" / "language.md", std::ios::binary);
    // Stops here if the document cannot be opened; otherwise the search would fail on an empty
    // text and advise regenerating tables that may be up to date.
    ASSERT_TRUE(in.good());
    std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tables must appear as one unbroken piece, so an edit by hand inside them fails the test
    // as much as a changed command table does.
    EXPECT_NE(doc.find(compiler::docTables()), std::string::npos)
        << "regenerate the tables with qrvc --doc-tables and paste them into docs/language.md";
}

// Random statements built from the language's pieces either compile into a
// well-formed object file or give errors; they never crash the compiler.
TEST(Compiler, SurvivesRandomSources)
{
    // Pieces rather than random letters, so that many sources get past the first token. The line
    // break is listed three times to make it likelier, since directives need a line of their own.
    // Single quotes, dots and backslashes are there to break tokens.
    char const* const pieces[] = { "if", "else", "{", "}", "repeat", "loop", "break", "continue", ":", "*a", "*b",
        "goto", "gosub", "return", "mes", "dim", "pos", "a", "b.1", "=", "+=", "++", "+", "-", "*", "(", ")", ",", "1",
        "-5", "70000", "\"x\"", "cnt", "end", "#cmd f int n", "f", "\n", "\n", "\n", "#lib \"k.dll\"", "#func k screen",
        "k", "\"", "'", ".", "\\" };
    // A fixed start makes every run produce the same sources, so a failure can be repeated. The
    // second part below continues the same sequence.
    uint32_t seed = 2024;
    int compiled = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        // Lengths go round from 1 to 25 pieces. Short sources compile more often, long ones reach
        // deeper nesting.
        int length = 1 + round % 25;
        for (int i = 0; i < length; ++i) {
            // A linear congruential generator; unsigned arithmetic wraps at 32 bits by definition.
            // Its low bits repeat after short periods, so the choice of the piece uses the upper
            // half.
            seed = seed * 1103515245 + 12345;
            source += pieces[(seed >> 16) % std::size(pieces)];
            // The space keeps neighbouring pieces from growing together into one token, such as
            // two names or two numbers.
            source += ' ';
        }
        std::vector<uint8_t> object;
        std::vector<Diagnostic> diagnostics;
        // Warnings never change what is compiled.
        compiler::Options warn;
        warn.warnings = compiler::Warnings::Show;
        std::vector<uint8_t> warnedObject;
        std::vector<Diagnostic> warned;
        // Compiled with warnings first and into buffers of its own, so that both results can be
        // compared afterwards. If only the plain compile succeeds, the check of warnedOk fails.
        bool const warnedOk = compiler::compile(source, "r.qrv", warn, warnedObject, warned);
        if (compiler::compile(source, "r.qrv", {}, object, diagnostics)) {
            ++compiled;
            EXPECT_TRUE(warnedOk) << source;
            EXPECT_EQ(warnedObject, object) << source;
            // The smallest valid file is a header and one word of code, the closing END_WORD. An
            // ASSERT, since the reads below need at least the header.
            ASSERT_GE(object.size(), static_cast<size_t>(OBJ_HEADER_SIZE + 2)) << source;
            EXPECT_EQ(loadLE32(&object[OBJ_OFF_TOTALSIZE]), object.size()) << source;
            std::vector<uint8_t> code(object.begin() + loadLE32(&object[objSectionOffsetField(SEC_CODE)]),
                object.begin() + loadLE32(&object[objSectionOffsetField(SEC_CODE)])
                    + loadLE32(&object[objSectionSizeField(SEC_CODE)]));
            // Holds for every compiled source, even one that is only line breaks: the last two
            // bytes of the code are always END_WORD.
            EXPECT_EQ(loadWord(&code[code.size() - 2]), END_WORD) << source;
            // Every skip target and label lands on a statement start.
            std::string error;
            // The listing serves as an independent reader of the file: it walks the code token by
            // token and names targets that do not fall on the start of a statement.
            std::string listing = listObject(object, error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(listing.find("not a statement start"), std::string::npos) << source << "\n" << listing;
        } else {
            // A failure without a message would leave the user with nothing to act on, so both are
            // required: at least one diagnostic and no object bytes.
            EXPECT_FALSE(diagnostics.empty()) << source;
            EXPECT_TRUE(object.empty());
        }
    }
    // Makes sure that the branch for compiled sources really ran; if every source were refused,
    // the checks in it would prove nothing.
    EXPECT_GT(compiled, 10);

    // Raw bytes of every value, including broken UTF-8 and zero bytes.
    for (int round = 0; round < 2000; ++round) {
        std::string source;
        for (int i = 0; i < 1 + round % 60; ++i) {
            seed = seed * 1103515245 + 12345;
            // Takes the top byte of the generator, whose bits vary best. All 256 values can occur,
            // including zero bytes and halves of multi-byte characters.
            source += static_cast<char>(seed >> 24);
        }
        std::vector<uint8_t> object;
        std::vector<Diagnostic> diagnostics;
        bool ok = compiler::compile(source, "r.qrv", {}, object, diagnostics);
        // Warnings are off here, so a diagnostic can only be an error: success and an empty list
        // have to go together in both directions.
        EXPECT_EQ(ok, diagnostics.empty());
        compiler::Options cp932;
        cp932.cp932Source = true;
        // The result is deliberately not checked: the same bytes may be valid or not when read as
        // CP932, and the point is that the compiler returns at all.
        compiler::compile(source, "r.qrv", cp932, object, diagnostics);
    }
}
