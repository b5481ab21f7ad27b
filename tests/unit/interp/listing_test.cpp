// Object-file listing tests: decoded statements, tables, and broken files.
#include "base/objfile.h"
#include "base/token.h"
#include "interp/listing.h"
#include "tools/qrvc/compiler.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qrv;

namespace {

// Builds an object file from code words and a data section, the other
// sections empty.
std::vector<uint8_t> buildObject(
    std::vector<uint16_t> const& code, std::string const& data, std::vector<uint32_t> const& labels = {})
{
    // Every header byte starts at zero, so a field that isn't stored below reads as 0.
    std::vector<uint8_t> file(OBJ_HEADER_SIZE, 0);
    std::copy(OBJ_MAGIC, OBJ_MAGIC + 4, file.begin());
    storeLE32(&file[OBJ_OFF_VERSION], OBJ_VERSION);
    storeLE32(&file[OBJ_OFF_VARCOUNT], 1);
    // Only the first three entries are given, and the language zeroes the rest. The order code,
    // data, labels must match the order in which the bytes are appended below, or the stored
    // offsets would point at the wrong section.
    uint32_t sizes[SEC_COUNT] = { static_cast<uint32_t>(code.size() * 2), static_cast<uint32_t>(data.size()),
        static_cast<uint32_t>(labels.size() * 4) };
    uint32_t offset = OBJ_HEADER_SIZE;
    for (int s = 0; s < SEC_COUNT; ++s) {
        // Sections lie back to back. An empty one gets the running offset and size 0, so after the
        // last section offset equals the length of the finished file.
        storeLE32(&file[objSectionOffsetField(s)], offset);
        storeLE32(&file[objSectionSizeField(s)], sizes[s]);
        offset += sizes[s];
    }
    storeLE32(&file[OBJ_OFF_TOTALSIZE], offset);
    for (uint16_t w : code) {
        // Words are stored low byte first: 0x2115 becomes 0x15, 0x21.
        file.push_back(static_cast<uint8_t>(w));
        file.push_back(static_cast<uint8_t>(w >> 8));
    }
    file.insert(file.end(), data.begin(), data.end());
    for (uint32_t l : labels) {
        uint8_t b[4];
        storeLE32(b, l);
        file.insert(file.end(), b, b + 4);
    }
    return file;
}

std::string listSource(std::string const& source)
{
    std::vector<uint8_t> object;
    std::vector<compiler::Diagnostic> diagnostics;
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
    // compile the listing still runs on whatever object holds.
    EXPECT_TRUE(compiler::compile(source, "t.qrv", {}, object, diagnostics)) << source;
    std::string error;
    std::string text = listObject(object, error);
    EXPECT_EQ(error, "");
    return text;
}

} // namespace

TEST(Listing, SevenWordExample)
{
    // Fills offsets 0 to 662, with the last byte a terminator, so "abc" begins at 663, which is
    // the 0x0297 in the code below. The explicit length 4 keeps the terminator of "abc".
    std::string data(663, 'x');
    data[662] = 0;
    data += std::string("abc", 4);
    std::string error;
    std::string text
        = listObject(buildObject({ 0x2115, 0x1000, 0x0620, 0x1100, 0x003D, 0x8800, 0x0297, 0x3D00 }, data), error);
    EXPECT_EQ(error, "");
    EXPECT_NE(text.find("     0: sdim v0, 32\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     3: v0 = \"abc\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     7: end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("code: 8 words"), std::string::npos) << text;
}

TEST(Listing, StatementsOfCompiledScripts)
{
    struct Case {
        char const* source;
        char const* expected;
    };
    // Numbers before the colon and after @ are word offsets. A skip counts from the word after the
    // skip word: the if at 0 has its skip word at 1, so skip 5 gives 2 + 5 = 7, and the else at 5
    // gives 7 + 2 = 9. An omitted argument between others prints as ?, an omitted first one as a
    // bare comma, and \n in a script string comes back as \r\n.
    Case const cases[] = {
        { "if a : mes 1 : else : mes 2", "     0: if [skip 5 -> @7] v0\n" },
        { "if a : mes 1 : else : mes 2", "     5: else [skip 2 -> @9]\n     7: mes 2\n" },
        { "repeat 3 : continue 2 : loop", "     2: continue L1(@6) 2\n     5: loop\n*L1:\n     6: end\n" },
        { "*top : goto *top", "*L1:\n     0: goto *L1(@0)\n" },
        { "dim a, 10, , 5", "     0: dim v0, 10, ?, 5\n" },
        { "pos , 100", "     0: pos, 100\n" },
        { "a = -70000 <= b", "     0: v0 = -70000 <= v1\n" },
        { "mes \"tab\\t\\n\" + restext", "     0: mes \"tab\\t\\r\\n\" + restext\n" },
        { "#lib \"koru.dll\"\n#func k_pset screen\nk_pset 1, 2, 3", "     0: func#16 \"k_pset\" 1, 2, 3\n" },
        { "#lib \"koru.dll\"\n#func k_pset screen", "  func#16 library 0 type 0x2 name \"k_pset\"\n" },
        { "#lib \"koru.dll\"", "libraries:\n  0 koru.dll\n" },
        { "#cmd f str s, var v\nreturn", "  usercmd#16 args str, var body @0\n" },
    };
    for (Case const& c : cases) {
        std::string text = listSource(c.source);
        // This is a substring search, so each case pins only its own fragment, and one source can
        // appear twice to check two places.
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.source << "\n" << text;
    }
}

TEST(Listing, BrokenFilesGiveErrorsOrNotes)
{
    std::string error;
    // Ten zero bytes have no magic either, so this also fixes that the length is checked first.
    EXPECT_EQ(listObject(std::vector<uint8_t>(10, 0), error), "");
    EXPECT_NE(error.find("too short"), std::string::npos);

    std::vector<uint8_t> bad = buildObject({ 0x3D00 }, "");
    bad[0] = 'X';
    EXPECT_EQ(listObject(bad, error), "");
    EXPECT_NE(error.find("QRV2"), std::string::npos);

    // A section that claims more bytes than the file holds.
    std::vector<uint8_t> shortFile = buildObject({ 0x2113, 0x0405, 0x3D00 }, "abc");
    storeLE32(&shortFile[objSectionSizeField(SEC_DATA)], 0x7FFFFFFF);
    std::string text = listObject(shortFile, error);
    // error still held the magic message from the call before, so this also checks that listObject
    // clears it. Damage behind a good header is reported in the text, not in error.
    EXPECT_EQ(error, "");
    EXPECT_NE(text.find("file ends"), std::string::npos) << text;

    // A three-word token cut off by the end of the code, and strings and
    // labels that point outside their sections.
    text = listObject(buildObject({ 0x2113, 0xC400, 0x0001 }, ""), error);
    EXPECT_NE(text.find("<token cut off by the end of the code>"), std::string::npos) << text;
    // 0x0805 refers to data offset 5 while the data has two bytes, 0x0C07 names label 7 while the
    // label table is empty, and 0x2D00 is the last word, so its skip count is absent.
    text = listObject(buildObject({ 0x2113, 0x0805, 0x2100, 0x002A, 0x0C07, 0x2D00 }, "ab"), error);
    EXPECT_NE(text.find("outside the data section"), std::string::npos) << text;
    EXPECT_NE(text.find("L7(<no such label>)"), std::string::npos) << text;
    EXPECT_NE(text.find("<skip word missing>"), std::string::npos) << text;

    // Jumps into the middle of a statement are pointed out.
    text = listObject(buildObject({ 0x2D00, 0x0001, 0x1000, 0x2113, 0x0405, 0x3D00 }, "", { 0, 4 }), error);
    EXPECT_NE(text.find("if [skip 1 -> @3]"), std::string::npos) << text;
    EXPECT_EQ(text.find("@3 (not"), std::string::npos) << text;
    EXPECT_NE(text.find("*L1 -> @4 (not a statement start)"), std::string::npos) << text;
    // With skip 2 the target is 2 + 2 = 4, again the argument.
    text = listObject(buildObject({ 0x2D00, 0x0002, 0x1000, 0x2113, 0x0405, 0x3D00 }, ""), error);
    EXPECT_NE(text.find("if [skip 2 -> @4 (not a statement start)]"), std::string::npos) << text;

    // Old version is listed with a note.
    std::vector<uint8_t> old = buildObject({ 0x3D00 }, "");
    // Unlike a wrong magic, which gives an empty listing and an error, an old version only adds a
    // note to the text.
    storeLE32(&old[OBJ_OFF_VERSION], 0x204);
    text = listObject(old, error);
    EXPECT_NE(text.find("too old"), std::string::npos) << text;
}

// Arbitrary bytes after a valid header never make the listing misbehave.
TEST(Listing, SurvivesGarbage)
{
    // A fixed seed makes every run produce the same files, so the round number in a failure
    // message is enough to repeat it.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint16_t> words;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245 + 12345;
            // The high half is taken because the low bits of such a generator repeat after short
            // periods.
            words.push_back(static_cast<uint16_t>(seed >> 16));
        }
        std::vector<uint8_t> file = buildObject(words, "x", { 0, 5, 0xFFFFFFFF });
        // Starts at 2 to leave the code and data sizes intact, since the checks below count on all
        // 40 code words. The seed advances in every round, but only every third round gets damaged
        // sizes.
        for (int s = 2; s < SEC_COUNT; ++s) {
            seed = seed * 1103515245 + 12345;
            if (round % 3 == 0)
                storeLE32(&file[objSectionSizeField(s)], seed);
        }
        std::string error;
        std::string text = listObject(file, error);
        // A valid header is always listed, with every word of its code.
        EXPECT_EQ(error, "") << round;
        EXPECT_NE(text.find("code: 40 words\n"), std::string::npos) << round << "\n" << text;
        if (round % 3 == 0) {
            EXPECT_NE(text.find("file ends"), std::string::npos) << round << "\n" << text;
        }
        // Statement lines ("offset: ...") rise and stay inside the code.
        std::istringstream lines(text);
        // Starts below zero so that a first statement at offset 0 passes the strict comparison.
        long last = -1;
        for (std::string line; std::getline(lines, line);) {
            // Statement lines have the offset right-aligned in six columns and then a colon, as in
            // "     0: ". The length test comes first so that the indexing stays inside short
            // lines.
            if (line.size() < 8 || line[6] != ':' || line[5] < '0' || line[5] > '9')
                continue;
            long offset = std::stol(line.substr(0, 6));
            EXPECT_GT(offset, last) << round << ": " << line;
            EXPECT_LT(offset, 40) << round << ": " << line;
            last = offset;
        }
        // Without this, a listing with no statement lines at all would pass the loop unchecked.
        EXPECT_GE(last, 0) << round << "\n" << text;
    }
}

TEST(Listing, DebugInfoGivesNamesAndLines)
{
    compiler::Options options;
    options.debugInfo = true;
    std::vector<uint8_t> object;
    std::vector<compiler::Diagnostic> diagnostics;
    // ASSERT stops the test here because the code below indexes into object, which needs a
    // complete header.
    ASSERT_TRUE(compiler::compile("count = 1\n*top\nshow count\ngoto *top\n#cmd show int n\nmes n\nreturn", "demo.qrv",
        options, object, diagnostics));
    std::string error;
    std::string text = listObject(object, error);
    EXPECT_EQ(error, "");
    // With debug info, count and top replace v0 and L1. The first statement takes words 0 to 2, so
    // top lands on 3. The #cmd line itself yields a statement, the memmap for its parameter n.
    for (char const* expected : { "debug info: source demo.qrv\n", "     0: [line 1] count = 1\n",
             "*top:\n     3: [line 3] usercmd#16 show count\n", "goto *top(@3)", "usercmd#16: show\n",
             "[line 5] memmap n, 0\n", "[line 6] mes n\n" })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // A debug section of another form is noted and otherwise ignored; a
    // cut-off one too.
    for (size_t cut : { size_t(0), size_t(5), size_t(20) }) {
        // A fresh copy for each pass keeps the damage from adding up.
        std::vector<uint8_t> broken = object;
        uint32_t debugOffset = loadLE32(&broken[objSectionOffsetField(SEC_DEBUG)]);
        uint32_t debugSize = loadLE32(&broken[objSectionSizeField(SEC_DEBUG)]);
        // Cut 0 spoils the first byte of the section. The other values keep that many bytes and
        // overwrite the rest with 0xFF, leaving the stored size alone. The section must be at
        // least 20 bytes long for the fill range to be valid.
        if (cut == 0)
            broken[debugOffset] = 'X';
        else
            std::fill(broken.begin() + debugOffset + cut, broken.begin() + debugOffset + debugSize, 0xFF);
        // The listing has to fall back to numbered variables, so count = 1 shows as v0 = 1.
        text = listObject(broken, error);
        EXPECT_NE(text.find("debug info: not in a form this listing knows"), std::string::npos) << cut;
        EXPECT_NE(text.find("v0 = 1"), std::string::npos);
    }
}
