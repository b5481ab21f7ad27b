// Plug-in binding and calls: the loader's binding failures, the argument
// forming of every type code and the result protocol, run in-process on a
// fake library; then the koru library through the real runtime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "commands/plugin.h"
#include "interp/cells.h"
#include "interp/dispatch.h"
#include "interp/params.h"
#include "interp/program.h"
#include "interp/texts.h"
#include "interp/vm.h"
#include "platform/platform.h"
#include "services/screen/screen.h"
#include "tests/support/script_runner.h"

namespace qrv {
namespace {

// What the fake library saw and what it answers.
struct FakeState {
    // Gets each path handed to loadModule, refused ones included, so its size counts load attempts
    // and not loaded libraries.
    std::vector<std::string> loadedPaths;
    // Goes up only for the module handle the fake gave out, so a test can match it against the
    // successful loads.
    int frees = 0;
    int calls = 0;
    // Holds the last call that went through fakeRecord. Addresses are kept as raw numbers, and
    // several tests read through them after the run, which needs the program or screen they point
    // into to be still loaded.
    QrvArg args[4] = {};
    int32_t result = 0;
    int exitCalls = 0;
    // Starts as ones, so finding zeros later proves that an exit call wrote them and that they are
    // not just the initial state.
    QrvArg exitArgs[4] = { 1, 1, 1, 1 };
    std::string text2; // argument 2 read as a text during the call
    std::string text4; // argument 4 read as a text during the call
    int16_t newType = 0; // written into a PluginVarInfo's type when not 0
} g_fake;

// The recorder behind every ordinary export; fakeTexts and fakeRetype end in it too. The answer
// comes from g_fake.result, which a test may set after load() because the script's calls happen
// only in run().
int32_t QRV_PLUGIN_CALL fakeRecord(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    // Counted before anything else, so a test expecting 0 calls proves that the runtime stopped
    // while forming the arguments.
    ++g_fake.calls;
    g_fake.args[0] = a1;
    g_fake.args[1] = a2;
    g_fake.args[2] = a3;
    g_fake.args[3] = a4;
    return g_fake.result;
}

// Copies the texts while the call is running, because the test wants what the plug-in itself could
// read at that moment, whatever later happens to the buffers behind the addresses.
int32_t QRV_PLUGIN_CALL fakeTexts(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    // Small values are integer arguments, not addresses.
    g_fake.text2 = a2 > 4096 ? reinterpret_cast<char const*>(a2) : "";
    g_fake.text4 = a4 > 4096 ? reinterpret_cast<char const*>(a4) : "";
    return fakeRecord(a1, a2, a3, a4);
}

// Plays a plug-in that changes a variable's type. It writes through argument 1 without checking
// it, so the script must declare the function with a type code that passes a PluginVarInfo there.
// With newType at 0 it only records.
int32_t QRV_PLUGIN_CALL fakeRetype(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    if (g_fake.newType)
        reinterpret_cast<PluginVarInfo*>(a1)->type = g_fake.newType;
    return fakeRecord(a1, a2, a3, a4);
}

// Keeps its own counter and arguments, apart from fakeRecord, so that exit calls never show up in
// g_fake.calls. It does not look at g_fake.result and answers 0 each time.
int32_t QRV_PLUGIN_CALL fakeExit(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    ++g_fake.exitCalls;
    g_fake.exitArgs[0] = a1;
    g_fake.exitArgs[1] = a2;
    g_fake.exitArgs[2] = a3;
    g_fake.exitArgs[3] = a4;
    return 0;
}

// Only the address matters: it is the module handle that loadModule gives out and that findSymbol
// and freeModule compare against.
int g_moduleToken;

// "fake.dll" exports every "_f_...@16" except "_f_missing@16".
class FakeModules final : public platform::ModuleService {
public:
    void* loadModule(char const* path) override
    {
        // Noted before the name is judged, so failed loads can be checked as well.
        g_fake.loadedPaths.push_back(path);
        std::string p = path;
        // The tail "\fake.dll" is 9 characters long, and the size test keeps p.size() - 9 from
        // wrapping on shorter paths. "/opt/qrv\fake.dll" matches, while a bare "fake.dll" does
        // not, so the runtime has to put a directory in front.
        return p.size() >= 9 && p.compare(p.size() - 9, 9, "\\fake.dll") == 0 ? &g_moduleToken : nullptr;
    }
    void* findSymbol(void* module, char const* name) override
    {
        if (module != &g_moduleToken)
            return nullptr;
        // The three special exports are matched first, since their names would also satisfy the
        // general pattern further down and end up in plain fakeRecord.
        std::string n = name;
        if (n == "_f_texts@16")
            return reinterpret_cast<void*>(&fakeTexts);
        if (n == "_f_retype@16")
            return reinterpret_cast<void*>(&fakeRetype);
        if (n == "_f_exit@16")
            return reinterpret_cast<void*>(&fakeExit);
        // The size test asks for at least one character between the 3 of "_f_" and the 3 of "@16":
        // "_f_a@16" has 7 and passes.
        if (n.rfind("_f_", 0) == 0 && n != "_f_missing@16" && n.size() > 6 && n.compare(n.size() - 3, 3, "@16") == 0)
            return reinterpret_cast<void*>(&fakeRecord);
        return nullptr;
    }
    void freeModule(void* module) override
    {
        // A handle the fake never gave out, null included, is ignored and leaves the count alone.
        if (module == &g_moduleToken)
            ++g_fake.frees;
    }
};

// Runs scripts inside the test process on a fake module service. A test calls load(), may then
// adjust g_fake, and calls run(); what the plug-in received is in g_fake and what the runtime made
// of the answer is in g_cells and the work buffer.
class PluginCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto b = std::make_unique<platform::Backend>();
        b->name = "plugin-test";
        b->modules = std::make_unique<FakeModules>();
        platform::setBackend(std::move(b));
        // g_fake is a global, so without this reset the counters and paths of the previous test
        // would leak into the next one.
        g_fake = FakeState {};
        // The directory the runtime puts in front of library names. Expected paths in the tests,
        // such as "/opt/qrv\nothere.dll", are built on this value.
        copyText(g_cells.exedir, sizeof g_cells.exedir, "/opt/qrv");
        g_cells.stat = 0;
        // Screen 0, 64 x 32 in palette mode. The size matters to
        // BytesAtAnswersFromTheRuntimesOwnNotes, which expects a pixel buffer of 64 * 32 = 2048
        // bytes.
        createScreen(0, 1, -1, -1, 64, 32, 64, 32, 1);
    }
    void TearDown() override
    {
        // Must come before the backend is taken away: releasing the program frees its libraries
        // through the module service, which here is the fake.
        releaseProgram();
        destroyAllScreens();
        platform::setBackend(nullptr);
    }

    // Compiles and loads a script; returns startProgram's result.
    int load(std::string const& source)
    {
        std::vector<uint8_t> object;
        std::string errors;
        // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value and so
        // cannot stand in a function that returns int. After a compile error the load still goes
        // on, with the failure already recorded.
        EXPECT_TRUE(test::compileScript(source, object, errors)) << errors;
        auto dir = test::freshDir();
        // The object is binary and may hold zero bytes, so the string is built from the iterator
        // range and not from a C string.
        test::writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
        return startProgram((dir / "start.ax").string().c_str());
    }

    // Runs slices until the program ends, errs or waits; returns that result.
    int32_t run()
    {
        // The bound keeps a script that goes on asking for another slice from hanging the test.
        // After 100 such slices the result is 0.
        for (int i = 0; i < 100; ++i) {
            int32_t r = runSlice();
            if (r != SLICE_CATCHUP)
                return r;
        }
        return 0;
    }

    static std::string errorText(int n)
    {
        // Uses the runtime's own format text, so the tests check the error number and do not
        // repeat the wording.
        char buf[64];
        std::snprintf(buf, sizeof buf, texts::ERROR_FORMAT, n);
        return buf;
    }
};

TEST_F(PluginCalls, NoLibrariesBindsAndLoadsNothing)
{
    // A script without #lib must get through startProgram without touching the module service,
    // which the empty path list shows.
    ASSERT_EQ(load("a = 1"), 0);
    EXPECT_TRUE(g_fake.loadedPaths.empty());
    EXPECT_EQ(run(), SLICE_END);
}

TEST_F(PluginCalls, MissingLibraryFailsWithItsPath)
{
    // The failure comes from load() itself, before any slice runs. The work buffer then holds the
    // full path that was tried, followed by the not-found text.
    ASSERT_EQ(load("#lib \"nothere.dll\"\n#func f_a 0\nf_a"), -1);
    EXPECT_EQ(std::string(workBuffer()), std::string("/opt/qrv\\nothere.dll") + texts::NOT_FOUND);
}

TEST_F(PluginCalls, MissingFunctionFailsWithDecoratedName)
{
    // f_a resolves and f_missing does not. The start fails even though the script never calls
    // f_missing, so functions are bound when the program is loaded and not at their first call.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\n#func f_missing 0\nf_a"), -1);
    // The name looked up is the declared one in stdcall decoration: an underscore in front and
    // "@16" behind, the byte count of four 4-byte arguments.
    EXPECT_EQ(std::string(workBuffer()), std::string("_f_missing@16") + texts::NOT_FOUND);
    ASSERT_EQ(g_fake.loadedPaths.size(), 1u);
    EXPECT_EQ(g_fake.loadedPaths[0], "/opt/qrv\\fake.dll");
    EXPECT_EQ(g_fake.frees, 1) << "a library of a failed binding is not kept";
}

TEST_F(PluginCalls, ResultProtocol)
{
    // For one plug-in result: what run() returns, what stat holds afterwards and how many of the
    // script's two calls were made. Zero or less lets the script go on with the negated value in
    // stat, so -300 gives 300. 1 to 255 is an error number and stops after the first call. Larger
    // values are handed on as the slice result, with stat at 0.
    struct Case {
        int32_t result;
        int32_t slice;
        int32_t stat;
        int calls;
    } const cases[] = {
        { -1, SLICE_END, 1, 2 }, { 0, SLICE_END, 0, 2 }, { -300, SLICE_END, 300, 2 }, { 5, SLICE_ERROR, 5, 1 },
        { 255, SLICE_ERROR, 255, 1 }, { 0x10000 + 30, 0x10000 + 30, 0, 1 }, { 300, 300, 0, 1 },
        { 0x20000, SLICE_END, 0, 2 }, // masked to 0: the slice goes on to the second call
    };
    for (Case const& c : cases) {
        // Only the fake is reset between cases. The 0x10000 + 30 case expects stat 0 right after
        // the 255 case left 255 there, so it relies on the runtime to clear the cell.
        g_fake = FakeState {};
        g_fake.result = c.result;
        ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\nf_a 1\nf_a 2"), 0);
        EXPECT_EQ(run(), c.slice) << c.result;
        EXPECT_EQ(g_cells.stat, c.stat) << c.result;
        EXPECT_EQ(g_fake.calls, c.calls) << c.result;
        // Error results also leave a message, which carries the plug-in's own number: result 5
        // reads as error 5.
        if (c.slice == SLICE_ERROR) {
            EXPECT_EQ(std::string(workBuffer()), errorText(c.result));
        }
    }
}

TEST_F(PluginCalls, ScreenArgumentReadsThreeParameters)
{
    // Type code 2 puts the current screen record in argument 1 and moves the script's parameters
    // up by one, so 10, 20, 5 arrive as arguments 2 to 4.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_pset 2\nf_pset 10, 20, 5"), 0);
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.args[0], reinterpret_cast<QrvArg>(currentScreen()));
    EXPECT_EQ(g_fake.args[1], 10);
    EXPECT_EQ(g_fake.args[2], 20);
    EXPECT_EQ(g_fake.args[3], 5);
}

TEST_F(PluginCalls, PaletteArgumentReadsTwoParameters)
{
    // With 0x32 both ends are taken: the screen record is argument 1 and the work palette argument
    // 4, leaving room for two script parameters. The statement after the call checks that the
    // script carries on properly once those two are read.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_save 0x32\nf_save 7, 8\nout = 1"), 0);
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.args[0], reinterpret_cast<QrvArg>(currentScreen()));
    EXPECT_EQ(g_fake.args[1], 7);
    EXPECT_EQ(g_fake.args[2], 8);
    EXPECT_EQ(g_fake.args[3], reinterpret_cast<QrvArg>(workPalette()));
}

TEST_F(PluginCalls, OmittedIntegersAreZero)
{
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\nf_a 9"), 0);
    // Set to 77 after loading and before the call, so the zeros found below must have been passed
    // by the runtime and cannot be left from the reset in SetUp.
    g_fake.args[1] = g_fake.args[2] = g_fake.args[3] = 77;
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.args[0], 9);
    EXPECT_EQ(g_fake.args[1], 0);
    EXPECT_EQ(g_fake.args[3], 0);
}

TEST_F(PluginCalls, VariableDataOfAnElement)
{
    // Type code 1 passes the address of the element's data and not its value. Indexes start at 0,
    // so v.2 is the third element, 12.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_var 1\nv = 10, 11, 12\nf_var v.2, 3"), 0);
    EXPECT_EQ(run(), SLICE_END);
    ASSERT_NE(g_fake.args[0], 0);
    EXPECT_EQ(*reinterpret_cast<int32_t const*>(g_fake.args[0]), 12);
    EXPECT_EQ(g_fake.args[1], 3);
}

TEST_F(PluginCalls, ParameterErrorStopsTheCall)
{
    // A text where type code 0 wants an integer. The arguments are formed before the library is
    // entered, so the error ends the run with no call made.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\nf_a \"text\""), 0);
    EXPECT_EQ(run(), SLICE_ERROR);
    EXPECT_EQ(std::string(workBuffer()), errorText(ERR_TYPE));
    EXPECT_EQ(g_fake.calls, 0);
}

TEST_F(PluginCalls, VariableInfoCopyAndTypeWriteBack)
{
    // Type code 3 passes a PluginVarInfo filled from the variable, not the variable's own record.
    // The fake changes the type in that copy, and the negative result set below is what makes the
    // runtime carry the change back.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_retype 3\ndim v, 3, 4\nf_retype v.1, 6"), 0);
    g_fake.result = -1;
    g_fake.newType = QRV_VAR_STRING;
    EXPECT_EQ(run(), SLICE_END);
    auto const* info = reinterpret_cast<PluginVarInfo const*>(g_fake.args[0]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dim1, 3);
    EXPECT_EQ(info->dim2, 4);
    EXPECT_EQ(info->unit, 1);
    // The variable is found by its dimensions 3 and 4, which nothing else in the script has, so
    // the test need not know its number in the table.
    VarRecord const* v = nullptr;
    for (uint32_t i = 0; i < vm.prog.varCount; ++i)
        if (vm.prog.vars[i].dim1 == 3 && vm.prog.vars[i].dim2 == 4)
            v = &vm.prog.vars[i];
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(info->data, v->data) << "the index does not change what is passed";
    EXPECT_EQ(v->type, QRV_VAR_STRING) << "type copied back on a negative result";
}

TEST_F(PluginCalls, UnknownTypeIsNotWrittenBack)
{
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_retype 3\ndim v, 3, 4\nf_retype v"), 0);
    g_fake.result = -1;
    // Not a type the runtime knows. Even with a negative result, which would otherwise copy the
    // type back, the variable has to stay an integer array.
    g_fake.newType = 9;
    EXPECT_EQ(run(), SLICE_END);
    for (uint32_t i = 0; i < vm.prog.varCount; ++i)
        if (vm.prog.vars[i].dim1 == 3 && vm.prog.vars[i].dim2 == 4) {
            EXPECT_EQ(vm.prog.vars[i].type, QRV_VAR_INT);
        }
}

TEST_F(PluginCalls, LiveVariableRecord)
{
    // 0x83 passes the variable's record itself where 3 passes a copy, so argument 1 is read as a
    // VarRecord here and not as a PluginVarInfo.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_live 0x83\ndim v, 5\nf_live v"), 0);
    EXPECT_EQ(run(), SLICE_END);
    auto const* rec = reinterpret_cast<VarRecord const*>(g_fake.args[0]);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->dim1, 5);
    EXPECT_EQ(rec->type, QRV_VAR_INT);
}

TEST_F(PluginCalls, StringCopyAndResultBuffers)
{
    // 0x14 turns the second parameter into a text, copied to the work buffer, and gives the
    // runtime's result text buffer as argument 4. The integers around the text keep their places.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_texts 0x14\nf_texts 1, \"hello\", 3"), 0);
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.text2, "hello");
    EXPECT_EQ(g_fake.args[1], reinterpret_cast<QrvArg>(workBuffer()));
    EXPECT_EQ(g_fake.args[2], 3);
    EXPECT_EQ(g_fake.args[3], reinterpret_cast<QrvArg>(g_cells.resultText));

    // Loads a second program in the same test. Code 0x20 takes three integers and fills argument 4
    // with a text that describes the archive.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_texts 0x20\nf_texts 1, 2, 3"), 0);
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.text4, ",-1") << "no archive in use";
}

TEST_F(PluginCalls, ExitCallsRunOnceWithZeros)
{
    // The script calls only f_a. Declaring f_exit with 0x100 is enough to have it called at exit.
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\n#func f_exit 0x100\nf_a 1"), 0);
    EXPECT_EQ(run(), SLICE_END);
    runPluginExitCalls();
    // The second round must find nothing left to do; an exit call is used up by running it.
    runPluginExitCalls();
    EXPECT_EQ(g_fake.exitCalls, 1);
    for (QrvArg a : g_fake.exitArgs)
        EXPECT_EQ(a, 0);
    releaseProgram();
    EXPECT_EQ(g_fake.frees, 1);
    // By now the library has been freed, so a call here would jump into unloaded code in a real
    // process.
    runPluginExitCalls();
    EXPECT_EQ(g_fake.exitCalls, 1);
}

TEST_F(PluginCalls, LibraryWithoutFunctionsIsFreedWithTheProgram)
{
    // The library is loaded although it declares no function, so it has to be tracked for release
    // apart from the function table.
    ASSERT_EQ(load("#lib \"fake.dll\"\na = 1"), 0);
    EXPECT_EQ(g_fake.loadedPaths.size(), 1u);
    releaseProgram();
    EXPECT_EQ(g_fake.frees, 1);
}

TEST_F(PluginCalls, UnloadSkipsPendingExitCalls)
{
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_exit 0x100\nf_exit"), 0);
    EXPECT_EQ(run(), SLICE_END);
    EXPECT_EQ(g_fake.exitCalls, 1) << "called from the script";
    // Releasing the program drops the exit call that was still pending. The count therefore stays
    // at the 1 from the script's own call, which shows that calling the function directly does not
    // run its exit call as well.
    releaseProgram();
    runPluginExitCalls();
    EXPECT_EQ(g_fake.exitCalls, 1);
}

TEST_F(PluginCalls, FunctionIndexOutsideTheTable)
{
    ASSERT_EQ(load("#lib \"fake.dll\"\n#func f_a 0\nf_a"), 0);
    // Plug-in functions are numbered from 16 and the script declares one, so 17 is just past the
    // table and 15 just before it. Both are refused without entering the library.
    EXPECT_EQ(callPluginFunction(16 + 1), ERR_BADCMD);
    EXPECT_EQ(callPluginFunction(15), ERR_BADCMD);
    EXPECT_EQ(g_fake.calls, 0);
}

TEST_F(PluginCalls, BytesAtAnswersFromTheRuntimesOwnNotes)
{
    // bytesAt tells how many bytes remain from an address to the end of the buffer holding it:
    // 2048 at the start, 2038 ten bytes in, 0 at the end.
    auto const bytesAt = pluginHostOps()->bytesAt;
    ScreenRecord* r = screenRecord(0);
    // Both addresses are kept in locals because the record's own fields are overwritten below and
    // must be put back from here.
    uint8_t* const pixels = r->pixels;
    uint8_t* const table = r->colorTable;
    EXPECT_EQ(bytesAt(pixels), 64u * 32u);
    EXPECT_EQ(bytesAt(pixels + 10), 64u * 32u - 10u);
    EXPECT_EQ(bytesAt(pixels + 64 * 32), 0u);
    EXPECT_EQ(bytesAt(table), 1024u);
    EXPECT_EQ(bytesAt(table + 1024), 0u);
    // A script may rewrite the record: the answers stay those of the real
    // buffer, so a plug-in bounding its loops by them stays inside it.
    r->height = 33;
    r->paletteMode = 0;
    r->pixels = pixels + 8;
    r->colorTable = nullptr;
    EXPECT_EQ(bytesAt(pixels), 64u * 32u);
    EXPECT_EQ(bytesAt(pixels + 8), 64u * 32u - 8u);
    EXPECT_EQ(bytesAt(table), 1024u);
    // The true values go back before the test ends, as TearDown destroys this screen.
    r->height = 32;
    r->paletteMode = 1;
    r->pixels = pixels;
    r->colorTable = table;
}

TEST_F(PluginCalls, BrokenTablesStayInsideTheirBytes)
{
    // A library name filling all 20 bytes without its NUL.
    uint8_t libs[24] = { 1, 0, 0, 0 };
    // An entry is 24 bytes with the name starting at byte 4, so these 20 characters end exactly
    // where the table ends. Reading for a NUL would run past it.
    std::memcpy(libs + 4, "abcdefghijklmnopqrst", 20);
    EXPECT_EQ(bindPlugins(libs, sizeof libs, nullptr, 0, "", 0), 1);
    // Called directly, bindPlugins returns 1 on failure and leaves just the path; the not-found
    // text seen in the load() tests is not part of it.
    EXPECT_EQ(std::string(workBuffer()), "/opt/qrv\\abcdefghijklmnopqrst");
    unloadPlugins();

    // A function whose name offset lies beyond the data, one whose name runs
    // to the data's end, and one naming a library that does not exist.
    uint8_t fake[24] = { 1, 0, 0, 0 };
    // Nine bytes, so the NUL is copied too and this library loads. The failures below then come
    // from the function table.
    std::memcpy(fake + 4, "fake.dll", 9);
    char const data[] = { 'f', '_', 'a', 'b' }; // no NUL
    // The work buffer shows how much of the name was used. Offset 100 lies past the 4 data bytes
    // and gives an empty name, "_@16". Offset 2 gives "ab", cut at the data's end. The last case
    // names "_f_ab@16", which the fake does export, so it fails only because library 5 is not in a
    // table of one.
    struct Case {
        uint32_t library, nameOffset;
        char const* text;
    } const cases[] = { { 0, 100, "_@16" }, { 0, 2, "_ab@16" }, { 5, 0, "_f_ab@16" } };
    for (Case const& c : cases) {
        // A function entry is 16 bytes, with the library number at byte 0 and the name offset at
        // byte 8. The values fit in one byte, so the rest of each field stays zero.
        uint8_t fn[16] = {};
        fn[0] = uint8_t(c.library);
        fn[8] = uint8_t(c.nameOffset);
        EXPECT_EQ(bindPlugins(fake, sizeof fake, fn, sizeof fn, data, sizeof data), 1) << c.text;
        EXPECT_EQ(std::string(workBuffer()), c.text);
        unloadPlugins();
    }
    EXPECT_EQ(g_fake.frees, 3) << "each failed binding freed its library";
    // Tables shorter than one entry bind nothing.
    EXPECT_EQ(bindPlugins(fake, 23, nullptr, 15, data, sizeof data), 0);
    // One attempt for the overlong name and one for each of the three cases. The 23-byte and
    // 15-byte tables, one byte short of an entry, added none.
    EXPECT_TRUE(g_fake.loadedPaths.size() == 4);
    unloadPlugins();
}

// ---- koru through the real runtime -------------------------------------------

std::string const kKoruDecls = "#lib \"koru.dll\"\n"
                               "#func kr_set 2\n#func kr_rotate 2\n#func kr_rot90 2\n#func kr_gcopy 2\n"
                               "#func kr_gcopy2 2\n#func kr_zoom 0\n#func kr_mode 0\n#func kr_sin 0\n#func kr_cos 0\n"
                               "#func k_pset 2\n#func k_pget 2\n#func k_line 2\n#func k_box 2\n#func k_boxf 2\n"
                               "#func k_paint 2\n#func kw_set 2\n#func kw_pixel 2\n#func kc_dir 0\n"
                               "#func ks_down 2\n#func ks_chg 2\n#func ks_xchg 2\n#func ks_save 0x32\n"
                               "#func ks_load 0x32\n#func ks_free 0\n#func kv_set 2\n#func kv_get 1\n#func kv_put 1\n"
                               "#func k_bye 0x100\n";

// One script for the real library. The script appends its findings to out, and the third field is
// the whole text expected there at the end.
struct KoruCase {
    char const* name;
    char const* source;
    char const* out;
};

class KoruScript : public ::testing::TestWithParam<KoruCase> { };

TEST_P(KoruScript, Collects)
{
    // The setup line fills screen 3 with colour 0 up to its last pixel, 639, 479. The pos after it
    // is needed because k_boxf leaves the drawing position at the corner it was given.
    KoruCase const& c = GetParam();
    // A palette buffer of its own, cleared to colour 0.
    test::RunResult r
        = test::runScript(kKoruDecls + "buffer 3, 640, 480, 1 : k_boxf 639, 479, 0 : pos 0, 0\n" + c.source);
    // Checked first and fatally: without a compiled script the exit code and the output say
    // nothing about koru.
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, c.out) << r.stderrText;
}

// Results come back through stat. Sine is offset by 256 so it stays positive, with 256 steps to
// the circle: step 64 gives 512, step 192 gives 0. Colours keep their low byte: 0x1F5 reads back
// as 245, 300 as 44. Colour -1 flips bit 0, so 16 becomes 17 and then 16 again, and the line's end
// point is not drawn. A box whose end lies before its start draws nothing but still moves the
// position. The work buffer starts with the bottom row.
KoruCase const kKoruCases[] = {
    { "Sine",
        "repeat 5 : kr_sin cnt : s = stat - 256 : out += \"\" + s + \",\" : loop\n"
        "kr_sin 32 : out += \"\" + stat + \",\" : kr_sin 64 : out += \"\" + stat + \",\"\n"
        "kr_sin 192 : out += \"\" + stat + \",\" : kr_cos 128 : out += \"\" + stat + \",\"\n"
        "kr_cos 0 : out += \"\" + stat + \",\" : kr_sin 129 : s = stat - 256 : out += \"\" + s",
        "0,6,12,18,25,437,512,0,0,512,-6" },
    { "PixelsAndStat",
        "k_pset 10, 20, 0x1F5 : k_pget 10, 20 : out += \"\" + stat + \",\"\n"
        "k_pget -1, 0 : out += \"\" + stat + \",\" : k_pset 3, 3, 0 : k_pget 3, 3 : out += \"\" + stat",
        "245,0,0" },
    { "LineXorTwice",
        "k_boxf 639, 479, 16\npos 0, 0 : k_line 5, 0, -1 : k_pget 0, 0 : out += \"\" + stat + \",\"\n"
        "k_pget 5, 0 : out += \"\" + stat + \",\"\npos 0, 0 : k_line 5, 0, -1 : k_pget 0, 0 : out += \"\" + stat",
        "17,16,16" },
    { "LineMovesPosition", "pos 1, 2 : k_line 30, 40, 1 : out += \"\" + posx + \",\" + posy", "30,40" },
    { "BoxFillClips",
        "pos -5, -5 : k_boxf 10, 10, 7 : k_pget 0, 0 : out += \"\" + stat\n"
        "k_pget 10, 10 : out += \"\" + stat : k_pget 11, 10 : out += \"\" + stat\n"
        "pos 10, 10 : k_boxf 5, 5, 3 : k_pget 7, 7 : out += \",\" + stat + \",\" + posx",
        "770,7,5" },
    { "PaintSameColour",
        "pos 0, 0 : k_boxf 639, 479, 4 : k_paint 100, 100, 4 : k_pget 100, 100 : out += \"\" + stat\n"
        "pos 10, 10 : k_box 20, 20, 9 : k_paint 15, 15, 2 : k_pget 15, 15 : out += \"\" + stat\n"
        "k_pget 25, 25 : out += \"\" + stat",
        "424" },
    { "Directions",
        "kc_dir 0, 0, 0, 10 : out += \"\" + stat + \",\" : kc_dir 0, 0, 10, 0 : out += \"\" + stat + \",\"\n"
        "kc_dir 0, 0, 10, 10 : out += \"\" + stat + \",\" : kc_dir 0, 0, -10, 0 : out += \"\" + stat + \",\"\n"
        "kc_dir 0, 0, 0, -10 : out += \"\" + stat + \",\" : kc_dir 0, 0, 10, -10 : out += \"\" + stat + \",\"\n"
        "kc_dir 0, 0, -10, -10 : out += \"\" + stat + \",\" : kc_dir 0, 0, -10, 10 : out += \"\" + stat + \",\"\n"
        "kc_dir 5, 5, 5, 5 : out += \"\" + stat",
        "2,63,32,192,125,95,160,223,0" },
    { "SaveLoadModes",
        "k_pset 1, 1, 50 : ks_save 3, 1 : k_pset 1, 1, 60 : ks_load 3, 0 : k_pget 1, 1\n"
        "out += \"\" + stat + \",\"\nks_save 4, 2 : k_pset 1, 1, 70 : ks_load 4, 0 : k_pget 1, 1\n"
        "out += \"\" + stat + \",\"\nks_free 3 : ks_load 3, 0 : k_pget 1, 1 : out += \"\" + stat",
        "50,70,70" },
    { "ChangeAndExchange",
        "k_pset 0, 0, 5 : ks_chg 5, 300 : k_pget 0, 0 : out += \"\" + stat + \",\"\n"
        "ks_chg -1, 0 : k_pget 0, 0 : out += \"\" + stat + \",\"\n"
        "k_pset 1, 0, 3 : k_pset 2, 0, 4 : ks_xchg 3, 4 : k_pget 1, 0 : out += \"\" + stat\n"
        "k_pget 2, 0 : out += \"\" + stat : ks_xchg 3, 4 : k_pget 1, 0 : out += \"\" + stat",
        "44,44,433" },
    { "ScrollDown",
        "k_pset 7, 0, 9 : k_pset 7, 1, 8 : ks_down 1 : k_pget 7, 0 : out += \"\" + stat\n"
        "k_pget 7, 1 : out += \"\" + stat : k_pget 7, 2 : out += \"\" + stat",
        "998" },
    { "WorkBuffer",
        "buffer 2, 8, 4, 1 : k_pset 0, 3, 11 : kv_get v : out += \"\" + stat + \",\"\n"
        "kv_set : dim v, 8 : kv_get v : out += \"\" + stat + \",\"\n"
        "getb b, v, 0 : out += \"\" + b + \",\"\nv = 0x05040302 : kv_put v, 0 : k_pget 1, 3\n"
        "out += \"\" + stat + \",\" : kv_put v, 1, 3, 31 : k_pget 7, 0 : out += \"\" + stat",
        "1,0,11,3,5" },
    { "Rot90",
        "buffer 2, 16, 16, 1 : k_pset 0, 0, 1 : k_pset 3, 0, 4 : k_pset 0, 3, 13\n"
        "gmode 0, 4, 4 : kr_set -1, 0 : pos 8, 8 : kr_rot90 1, 0, 0 : k_pget 8, 8 : out += \"\" + stat + \",\"\n"
        "k_pget 11, 8 : out += \"\" + stat + \",\" : kr_rot90 5, 0, 0 : k_pget 11, 11 : out += \"\" + stat",
        "13,1,4" },
    { "PaletteRestoredAsTheRuntimeUsesIt",
        "k_pset 0, 0, 5 : ks_save 1, 1 : palentry 5, 1, 2, 3 : palshade 0\n"
        "getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb + \";\"\n"
        "ks_load 1, 2 : getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb + \";\"\n"
        "palshade 0 : getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb",
        "1,2,3;128,0,128;1,2,3" },
    { "ByeEmptiesSlots",
        "k_pset 0, 0, 1 : ks_save 1, 0 : k_bye : k_pset 0, 0, 2 : ks_load 1, 0 : k_pget 0, 0\n"
        "out += \"\" + stat",
        "2" },
};

// The case name becomes the test name, so it must be unique in the table and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Koru, KoruScript, ::testing::ValuesIn(kKoruCases), [](auto const& info) { return std::string(info.param.name); });

// ---- koru on a screen record the script has rewritten ------------------------
//
// Each case maps the current screen's record with memmap 67 and, inside
// "[...]", runs koru with width, height and image size doubled (so every
// access past the real buffer starts right at its end, where the sanitizer
// build catches it); "]" puts the true values back. The case then collects
// how many words of the real buffer changed (none: koru left it alone) and
// the result of the same function on the intact record. Fields are named by
// placeholders (%W width, %H height, %M paletteMode, %I imageSize, %P/%P1
// pixels, %T/%T1 colorTable, %D/%D1 memDC; the 1 is the high word of a
// 64-bit address), so the cases hold for either pointer width.

std::string koruRecordScript(std::string source)
{
    // memmap shows the record to the script as an array of 32-bit integers, so byte offsets are
    // divided by 4 to give element numbers.
    auto word = [](size_t offset) { return std::to_string(offset / 4); };
    // On a 64-bit build the upper half of a pointer is the next element. With 32-bit pointers this
    // gives the same element as word(), so saving and restoring both halves does no harm there.
    auto high = [](size_t offset) { return std::to_string(offset / 4 + (sizeof(void*) == 8 ? 1 : 0)); };
    // The order matters: "%P1" must come before "%P", or replacing the shorter key first would
    // leave a stray "1" behind the number. The doubled size is 128 * 96 = 12288 and the true one
    // 64 * 48 = 3072 bytes, which are the 768 words that CHANGED counts.
    std::pair<char const*, std::string> const fields[] = {
        { "%P1", high(offsetof(ScreenRecord, pixels)) },
        { "%T1", high(offsetof(ScreenRecord, colorTable)) },
        { "%D1", high(offsetof(ScreenRecord, memDC)) },
        { "%P", word(offsetof(ScreenRecord, pixels)) },
        { "%T", word(offsetof(ScreenRecord, colorTable)) },
        { "%D", word(offsetof(ScreenRecord, memDC)) },
        { "%W", word(offsetof(ScreenRecord, width)) },
        { "%H", word(offsetof(ScreenRecord, height)) },
        { "%M", word(offsetof(ScreenRecord, paletteMode)) },
        { "%I", word(offsetof(ScreenRecord, imageSize)) },
        { "[", "scr.%W = 128 : scr.%H = 96 : scr.%I = 12288 : " },
        { "]", " : scr.%W = 64 : scr.%H = 48 : scr.%I = 3072" },
        { "CHANGED", "memmap pix, 66 : n = 0 : repeat 768 : if pix.cnt : n++\nloop : out += \"\" + n + \";\"\n" },
    };
    // Brackets first: they bring placeholders of their own.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto const& [key, value] : fields) {
            // True for "[", "]" and CHANGED, recognised by their first character. Pass 0 expands
            // these and pass 1 the field placeholders, including those the brackets brought in.
            bool const bracket = std::strchr("[]C", key[0]) != nullptr;
            if (bracket != (pass == 0))
                continue;
            // The search resumes behind the inserted text, so a replacement is never searched for
            // its own key.
            for (size_t at = source.find(key); at != std::string::npos; at = source.find(key, at + value.size()))
                source.replace(at, std::strlen(key), value);
        }
    }
    // Screen 2: an 8 x 4 source of colour 9; screen 4: 128 x 96 of colour 6
    // (the doubled size of screen 3); screen 3, current: 64 x 48 of colour 0.
    return kKoruDecls
        + "buffer 2, 8, 4, 1 : pos 0, 0 : k_boxf 7, 3, 9\nbuffer 4, 128, 96, 1 : pos 0, 0 : k_boxf 127, 95, 6\n"
          "buffer 3, 64, 48, 1 : pos 0, 0 : k_boxf 63, 47, 0 : gmode 0, 8, 4\n"
          "memmap scr, 67 : memmap s2, 98\n"
        + source;
}

// Checks that koru goes by the runtime's knowledge of the buffer and not by the record it is
// handed. Each source is a template and has to pass through koruRecordScript before it can run.
class KoruRewrittenRecord : public ::testing::TestWithParam<test::ScriptCase> { };

TEST_P(KoruRewrittenRecord, LeavesTheBufferAlone)
{
    // Rows are stored bottom up, so in the claimed 128 x 96 geometry row 71 has 24 rows below it
    // and starts at byte 24 * 128 = 3072, exactly the true size. Expected texts mostly read "0;5":
    // no word changed, then the result on the intact record. SaveKeepsTheSlotEmpty has a 1 there
    // because the script sets a pixel itself after the brackets.
    test::expectCollects(koruRecordScript(GetParam().source), {}, GetParam().out);
}

// In the doubled geometry pixel (0, 71) is the first byte past the buffer.
test::ScriptCase const kRewrittenRecordCases[] = {
    { "Pset", "[k_pset 0, 71, 5]\nCHANGED k_pset 0, 0, 5 : k_pget 0, 0 : out += \"\" + stat", "0;5" },
    { "Pget", "[k_pget 0, 71 : a = stat]\nCHANGED k_pset 1, 1, 7 : k_pget 1, 1 : out += \"\" + a + \",\" + stat",
        "0;0,7" },
    { "LineStillMoves",
        "pos 0, 71 : [k_line 10, 71, 5]\nCHANGED out += \"\" + posx + \",\" + posy + \",\"\n"
        "pos 0, 1 : k_line 10, 1, 5 : k_pget 9, 1 : out += \"\" + stat",
        "0;10,71,5" },
    { "Box", "pos 0, 71 : [k_box 10, 75, 5]\nCHANGED pos 0, 1 : k_box 10, 5, 5 : k_pget 10, 3 : out += \"\" + stat",
        "0;5" },
    { "BoxFillWholeRows",
        "pos 0, 0 : [k_boxf 127, 95, 5]\nCHANGED pos 0, 0 : k_boxf 63, 47, 5 : k_pget 63, 47 : out += \"\" + stat",
        "0;5" },
    { "Paint", "[k_paint 0, 71, 5]\nCHANGED k_paint 0, 0, 5 : k_pget 63, 47 : out += \"\" + stat", "0;5" },
    { "Gcopy",
        "gsel 2 : kr_set -1, 0 : gsel 3 : pos 0, 71 : [kr_gcopy 0, 0, 0]\n"
        "CHANGED pos 0, 0 : kr_gcopy 0, 0, 0 : k_pget 7, 3 : out += \"\" + stat",
        "0;9" },
    { "Gcopy2",
        "gsel 2 : kr_set -1, 0 : gsel 3 : pos 0, 71 : [kr_gcopy2 0, 0, 2]\n"
        "CHANGED pos 0, 0 : kr_gcopy2 0, 0, 2 : k_pget 6, 3 : out += \"\" + stat",
        "0;9" },
    { "Rot90",
        "gsel 2 : kr_set -1, 0 : gsel 3 : pos 0, 71 : [kr_rot90 0, 0, 0]\n"
        "CHANGED pos 0, 0 : kr_rot90 0, 0, 0 : k_pget 7, 3 : out += \"\" + stat",
        "0;9" },
    { "Rotate",
        "gsel 2 : kr_set -1, 0 : gsel 3 : pos 0, 71 : [kr_rotate 0, 4, 2]\n"
        "CHANGED pos 0, 0 : kr_rotate 0, 4, 2 : k_pget 7, 3 : out += \"\" + stat",
        "0;9" },
    { "Dissolve",
        "gsel 4 : kw_set 0 : gsel 3 : [kw_pixel 0, 1]\nCHANGED kw_pixel 0, 1 : k_pget 63, 47 : out += \"\" + stat",
        "0;6" },
    { "ScrollDown", "[ks_down 1]\nCHANGED k_pset 3, 0, 5 : ks_down 1 : k_pget 3, 1 : out += \"\" + stat", "0;5" },
    { "Change", "[ks_chg 0, 5]\nCHANGED ks_chg 0, 5 : k_pget 10, 10 : out += \"\" + stat", "0;5" },
    { "Exchange", "[ks_xchg 0, 5]\nCHANGED ks_xchg 0, 5 : k_pget 10, 10 : out += \"\" + stat", "0;5" },
    { "SaveKeepsTheSlotEmpty",
        "[ks_save 1, 1]\nk_pset 2, 2, 7 : ks_load 1, 0 : k_pget 2, 2 : out += \"\" + stat + \",\"\n"
        "CHANGED k_pset 2, 2, 5 : ks_save 1, 0 : k_pset 2, 2, 7 : ks_load 1, 0 : k_pget 2, 2 : out += \"\" + stat",
        "7,1;5" },
    { "Load",
        "gsel 4 : ks_save 2, 0 : gsel 3 : [ks_load 2, 0]\n"
        "CHANGED k_pset 1, 1, 5 : ks_save 3, 0 : k_pset 1, 1, 0 : ks_load 3, 0 : k_pget 1, 1 : out += \"\" + stat",
        "0;5" },
    { "WorkBufferIsNone",
        "dim v, 3072 : [kv_set : kv_get v : a = stat]\nout += \"\" + a + \",\"\n"
        "CHANGED k_pset 0, 47, 5 : kv_set : kv_get v : getb b, v, 0 : out += \"\" + stat + \",\" + b",
        "1,0;0,5" },
    { "FullColourClaimed",
        "scr.%M = 0 : ks_save 4, 0 : scr.%M = 1\n"
        "CHANGED k_pset 2, 2, 5 : ks_save 4, 0 : k_pset 2, 2, 0 : ks_load 4, 0 : k_pget 2, 2 : out += \"\" + stat",
        "0;5" },
    { "PixelsMoved",
        "p = scr.%P : scr.%P = p + 1024 : k_pset 0, 0, 5 : scr.%P = p\n"
        "CHANGED k_pset 0, 0, 5 : k_pget 0, 0 : out += \"\" + stat",
        "0;5" },
    { "ColourTableMovedOnSave",
        "t0 = scr.%T : t1 = scr.%T1 : scr.%T = s2.%P : scr.%T1 = s2.%P1 : ks_save 6, 2 : scr.%T = t0 : scr.%T1 = t1\n"
        "k_pset 0, 0, 5 : palentry 5, 1, 2, 3 : palshade 0 : ks_load 6, 2 : getdot 0, 0\n"
        "out += \"\" + selr + \",\" + selg + \",\" + selb + \";\"\n"
        "ks_save 6, 2 : palentry 5, 4, 5, 6 : palshade 0 : ks_load 6, 2 : getdot 0, 0\n"
        "out += \"\" + selr + \",\" + selg + \",\" + selb",
        "1,2,3;1,2,3" },
    { "ColourTableMovedOnLoad",
        "k_pset 0, 0, 5 : ks_save 6, 2 : palentry 5, 1, 2, 3 : palshade 0\n"
        "t0 = scr.%T : t1 = scr.%T1 : scr.%T = s2.%P : scr.%T1 = s2.%P1 : ks_load 6, 2 : scr.%T = t0 : scr.%T1 = t1\n"
        "gsel 2 : k_pget 0, 0 : out += \"\" + stat + \";\" : k_pget 7, 3 : out += \"\" + stat + \";\" : gsel 3\n"
        "ks_load 6, 2 : getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb",
        "9;9;128,0,128" },
    { "DeviceContextOverwritten",
        "k_pset 0, 0, 5 : ks_save 7, 1 : palentry 5, 1, 2, 3 : palshade 0\n"
        "d0 = scr.%D : d1 = scr.%D1 : scr.%D = 4096 : scr.%D1 = 0 : ks_load 7, 2 : scr.%D = d0 : scr.%D1 = d1\n"
        "out += \"ok;\" : ks_load 7, 2 : getdot 0, 0 : out += \"\" + selr + \",\" + selg + \",\" + selb",
        "ok;128,0,128" },
};

INSTANTIATE_TEST_SUITE_P(Koru, KoruRewrittenRecord, ::testing::ValuesIn(kRewrittenRecordCases),
    [](auto const& info) { return std::string(info.param.name); });

// Screen functions declared with integer parameters get numbers where the
// screen record belongs: koru asks the runtime and leaves them alone, and
// the script goes on.
TEST(KoruBinding, NumberForAScreenIsRefused)
{
    // Type code 0 passes plain integers, so the 5 of k_pset 5, 5, 3 arrives where the library
    // expects the screen record's address. The final "ok" shows both that nothing was read through
    // it and that the refusal is not reported as an error.
    test::expectCollects("#lib \"koru.dll\"\n#func k_pset 0\n#func k_boxf 0\n#func kr_rotate 0\n#func ks_save 0\n"
                         "k_pset 5, 5, 3 : k_boxf 0x7FFFFFF0, 10, 10 : kr_rotate -1, 1, 1 : ks_save 0x10000000, 1, 1\n"
                         "out += \"ok\"",
        {}, "ok");
}

TEST(KoruBinding, MissingFunctionInRealLibrary)
{
    // The script compiles, since the compiler takes the #func line as given; the missing export
    // only comes out when the program is started.
    test::RunResult r = test::runScript("#lib \"koru.dll\"\n#func k_nothing 0\nk_nothing");
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_NE(r.exitCode, 0);
    // The decorated name directly followed by the not-found text, as in
    // MissingFunctionFailsWithDecoratedName, but here read from the error output of a full run.
    EXPECT_NE(r.stderrText.find("_k_nothing@16が見つかりません"), std::string::npos) << r.stderrText;
}

TEST(KoruBinding, MissingLibrary)
{
    test::RunResult r = test::runScript("#lib \"absent.dll\"\n#func k_pset 2\nk_pset 1, 1, 1");
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_NE(r.exitCode, 0);
    // Only the tail of the path is compared, from the backslash on, because the directory in front
    // depends on where the runtime is run.
    EXPECT_NE(r.stderrText.find("\\absent.dllが見つかりません"), std::string::npos) << r.stderrText;
}

} // namespace
} // namespace qrv
