// The object-file loader and the program record's lifecycle.
#include "interp/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "base/objfile.h"
#include "interp/error_report.h"
#include "interp/fastpath.h"
#include "interp/hooks.h"
#include "interp/params.h"
#include "interp/profile.h"
#include "interp/texts.h"
#include "interp/vm.h"
#include "platform/fs.h"
#include "services/files/archive.h"

namespace qrv {

namespace {

// Limits on what a header may declare, checked before anything is
// allocated: far above any real script, far below what would exhaust memory.
constexpr uint32_t MAX_SECTION_BYTES = 64u << 20;

// Both buffers are static and outlive every program. startProgram lends them to vm, and releasing
// a program does not free them.
char g_stringAccumulator[STRING_BUFFER_SIZE];
char g_workBuffer[STRING_BUFFER_SIZE];

std::string g_loadFailure; // the last load failure in English, for stderr

void failWith(char const* text)
{
    copyTextToWork(text);
}

std::string quotedName(char const* name)
{
    return "\"" + cp932ToUtf8(name) + "\"";
}

// Every place a missing object file was looked for.
std::string whereLooked(char const* name)
{
    std::string where = "looked for " + quotedName(name);
    if (archiveActive())
        where += " in the archive \"" + cp932ToUtf8(archivePath()) + "\" and";
    where += " in the folder \"" + cp932ToUtf8(fs::currentDir()) + "\"";
    if (!archiveActive())
        where += " (no archive is open)";
    return where;
}

// What the first bytes of a file that is no object file look like.
std::string notAnObjectFile(char const* name, uint8_t const* head, size_t got)
{
    // Bytes from 0x80 up pass as text, so Japanese script source is recognised too. One control
    // byte other than tab, CR or LF settles it as binary, and an empty file does not count as
    // text.
    bool text = got > 0;
    for (size_t i = 0; i < got && text; ++i)
        text = head[i] >= 0x20 || head[i] == '\t' || head[i] == '\r' || head[i] == '\n';
    if (text)
        return quotedName(name)
            + " is not an object file but text, perhaps script source: compile it with qrvc, or run the .qrv file "
              "itself";
    return quotedName(name) + " is not an object file (it does not begin with QRV2)";
}

size_t g_reservedBytes; // by the load in progress or the last one

// Reads size bytes; the header check has made sure the file holds them.
void readSection(void* buffer, uint32_t size)
{
    if (size)
        (void)readStream(buffer, size);
}

// A request for no bytes is raised to one, so that a null result means a failed allocation and not
// an empty section. The bytes are counted before the call, so a failed request is included.
void* zeroAlloc(size_t bytes)
{
    g_reservedBytes += bytes ? bytes : 1;
    return std::calloc(1, bytes ? bytes : 1);
}

// Sizes the loader refuses before allocating anything. Every section must
// lie inside the file: a truncated file (a broken download, a full disk when
// it was written) is refused rather than run as a shorter program.
bool headerAcceptable(uint32_t const sizes[SEC_COUNT], uint32_t varCount, int64_t fileBytes)
{
    // Summed in 64 bits, so that large sizes cannot wrap round to a small total.
    uint64_t declared = 0;
    for (int s = 0; s < SEC_COUNT; ++s) {
        if (sizes[s] > MAX_SECTION_BYTES)
            return false;
        declared += sizes[s];
    }
    // Has to come before the subtraction below, which is unsigned: a file shorter than the header
    // would seem to have an enormous amount of room.
    if (fileBytes < OBJ_HEADER_SIZE)
        return false;
    return varCount <= OBJ_MAX_VARIABLES && declared <= static_cast<uint64_t>(fileBytes) - OBJ_HEADER_SIZE;
}

void freeProgramBuffers(Program& p)
{
    // The whole program goes away, so references need no redirecting.
    for (uint32_t i = 0; i < p.varCount; ++i) {
        // Records with other storage do not own their data, so only the owned blocks may go to
        // free.
        if (p.vars[i].storage == QRV_STORAGE_OWNED)
            std::free(p.vars[i].data);
    }
    std::free(p.userCmds);
    std::free(p.reserved);
    std::free(p.libraries);
    std::free(p.functions);
    std::free(p.debug);
    std::free(p.vars);
    std::free(p.varExtents);
    std::free(p.labels);
    std::free(p.data);
    std::free(p.code);
    // The pool survives the reset because releaseProgram frees it separately. Everything else
    // becomes null or zero, so a second call here frees nothing twice.
    uint8_t* pool = p.pool;
    p = Program {};
    p.pool = pool;
}

} // namespace

void copyTextToWork(char const* text)
{
    // The text goes in through "%s", so a percent sign in it is not taken as a format.
    std::snprintf(workBuffer(), STRING_BUFFER_SIZE, "%s", text);
}

char* workBuffer()
{
    return g_workBuffer;
}

// Puts the execution state back to the start of the code without touching vm.prog, which is why it
// serves both after a load and after a release.
void resetInterpreter()
{
    vm.pc = 0;
    vm.lastPos = 0;
    vm.tok = Token {};
    vm.pendingJump = 0;
    vm.sliceResult = 0;
    vm.returnDepth = 0;
    vm.loopDepth = 0;
    vm.lasterr = 0;
    vm.errorIgnore = 0;
    vm.exitLabel = 0;
    forgetNotedError();
    forgetProgramNames();
    for (Frame& f : vm.frames)
        f = Frame {};
}

// Reads the file front to back without seeking, so the sections must be read in the order in which
// they are stored. Buffers are put into vm.prog as they are allocated and stay there on failure,
// for startProgram to free. The record must be empty on entry, because old pointers are
// overwritten and not freed.
int loadObjectFile(char const* name)
{
    Program& p = vm.prog;
    g_reservedBytes = 0;
    g_loadFailure.clear();
    std::FILE* f = openRead(name);
    if (!f) {
        std::snprintf(workBuffer(), STRING_BUFFER_SIZE, "%s%s", name, texts::NOT_PRESENT);
        g_loadFailure = "cannot find the object file: " + whereLooked(name);
        return 1;
    }
    // Only for use while the stream is open, since it closes it. Without a reason of its own the
    // failure is reported as lack of memory.
    auto fail = [name](char const* text, std::string why = {}) {
        closeRead();
        failWith(text);
        g_loadFailure = why.empty() ? quotedName(name) + " cannot be loaded: there is not enough memory" : why;
        return 1;
    };
    uint8_t header[OBJ_HEADER_SIZE] = {};
    size_t got = readStream(header, sizeof header);
    // Tested before the full header length, so that a ten-byte text file is reported as text and
    // not as a damaged header.
    if (got < 4 || std::memcmp(header, OBJ_MAGIC, 4) != 0)
        return fail(texts::INVALID_FILE, notAnObjectFile(name, header, got));
    if (got < sizeof header)
        return fail(texts::INVALID_FILE, quotedName(name) + " is damaged: it ends inside its header");
    if (uint32_t const version = loadLE32(header + OBJ_OFF_VERSION); version < OBJ_MIN_VERSION) {
        char v[16];
        std::snprintf(v, sizeof v, "0x%X", version);
        return fail(texts::VERSION_ERROR,
            quotedName(name) + " was made for an older runtime (version " + v + "; this one reads 0x205 and later)");
    }
    uint32_t sizes[SEC_COUNT];
    for (int s = 0; s < SEC_COUNT; ++s)
        sizes[s] = loadLE32(header + objSectionSizeField(s));
    uint32_t varCount = loadLE32(header + OBJ_OFF_VARCOUNT);
    if (!headerAcceptable(sizes, varCount, streamSize()))
        return fail(texts::INVALID_FILE,
            quotedName(name)
                + " is damaged: its sections run past its end, or it declares more than the runtime takes");

    // Code: words converted from little-endian, followed by end tokens.
    uint32_t codeWords = sizes[SEC_CODE] / 2;
    // A temporary copy of the raw bytes: p.code needs converted words and the end padding, so the
    // section cannot be read straight into it.
    auto* codeBytes = static_cast<uint8_t*>(zeroAlloc(sizes[SEC_CODE]));
    p.code = static_cast<uint16_t*>(zeroAlloc((codeWords + CODE_PADDING) * sizeof(uint16_t)));
    if (!codeBytes || !p.code) {
        std::free(codeBytes);
        return fail(texts::INVALID_FILE);
    }
    readSection(codeBytes, sizes[SEC_CODE]);
    for (uint32_t i = 0; i < codeWords; ++i) // an odd last byte belongs to no word
        p.code[i] = loadWord(codeBytes + 2 * i);
    // Reading a little past the last instruction meets these words instead of memory behind the
    // buffer. A section of 7 bytes gives 3 code words, then the padding.
    for (uint32_t i = 0; i < CODE_PADDING; ++i)
        p.code[codeWords + i] = END_WORD;
    p.codeWords = codeWords;
    std::free(codeBytes);
    resetFastForms(codeWords);

    // The extra byte stays zero, so a text that runs to the end of the section is still
    // terminated. dataBytes does not count it.
    p.data = static_cast<char*>(zeroAlloc(sizes[SEC_DATA] + 1));
    if (!p.data)
        return fail(texts::INVALID_FILE);
    p.dataBytes = sizes[SEC_DATA];
    readSection(p.data, sizes[SEC_DATA]);

    auto* labelBytes = static_cast<uint8_t*>(zeroAlloc(sizes[SEC_LABELS]));
    uint32_t labelCount = sizes[SEC_LABELS] / LABEL_ENTRY_SIZE;
    p.labels = static_cast<int32_t*>(zeroAlloc(labelCount * sizeof(int32_t)));
    if (!labelBytes || !p.labels) {
        std::free(labelBytes);
        return fail(texts::INVALID_FILE);
    }
    readSection(labelBytes, sizes[SEC_LABELS]);
    p.labelCount = labelCount;
    // Targets are stored as they were read; labelPosition checks them against the code when they
    // are used.
    for (uint32_t i = 0; i < p.labelCount; ++i)
        p.labels[i] = static_cast<int32_t>(loadLE32(labelBytes + 4 * i));
    std::free(labelBytes);

    // An empty table leaves its pointer null and counts as success, so users of these tables must
    // go by the size or test the pointer.
    auto readTable = [&](uint8_t*& buffer, uint32_t size) {
        if (size) {
            buffer = static_cast<uint8_t*>(zeroAlloc(size));
            if (!buffer)
                return false;
            readSection(buffer, size);
        }
        return true;
    };
    // The chain runs from left to right and stops at the first failure, so its order is also the
    // order of reading.
    if (!readTable(p.debug, sizes[SEC_DEBUG]) || !readTable(p.libraries, sizes[SEC_LIBRARIES])
        || !readTable(p.functions, sizes[SEC_FUNCTIONS]) || !readTable(p.userCmds, sizes[SEC_USERCMDS])
        || !readTable(p.reserved, sizes[SEC_RESERVED]))
        return fail(texts::INVALID_FILE);
    p.debugBytes = sizes[SEC_DEBUG];
    p.libraryBytes = sizes[SEC_LIBRARIES];
    p.functionBytes = sizes[SEC_FUNCTIONS];
    p.userCmdCount = sizes[SEC_USERCMDS] / USERCMD_ENTRY_SIZE;
    p.reservedCount = sizes[SEC_RESERVED] / RESERVED_ENTRY_SIZE;
    // Failures from here on return directly and not through fail, which would close the stream a
    // second time.
    closeRead();

    if (varCount) {
        p.vars = static_cast<VarRecord*>(zeroAlloc(varCount * sizeof(VarRecord)));
        p.varExtents = static_cast<uint32_t*>(zeroAlloc(varCount * sizeof(uint32_t)));
        if (!p.vars || !p.varExtents) {
            failWith(texts::INVALID_FILE);
            return 1;
        }
        // Set only once both arrays exist: freeProgramBuffers walks vars up to this count and
        // would otherwise go through a null pointer.
        p.varCount = varCount;
        for (uint32_t i = 0; i < varCount; ++i)
            initVar(&p.vars[i]);
    }
    resetInterpreter();

    if (programHooks().bindLibraries(p.libraries, p.libraryBytes, p.functions, p.functionBytes, p.data, p.dataBytes)
        != 0) {
        // Appends to what the work buffer already holds, using only the room that is left, so a
        // long text is cut and stays terminated.
        size_t len = std::strlen(workBuffer());
        std::snprintf(workBuffer() + len, STRING_BUFFER_SIZE - len, "%s", texts::NOT_FOUND);
        g_loadFailure = programHooks().libraryFailure();
        return 1;
    }
    // Comes last, so programLoaded is true only after every step has succeeded.
    p.loaded = true;
    return 0;
}

size_t loaderReservedBytes()
{
    return g_reservedBytes;
}

int startProgram(char const* name)
{
    releaseProgram();
    // loadObjectFile sets the byte count back to 0, so the pool does not show in
    // loaderReservedBytes.
    vm.prog.pool = static_cast<uint8_t*>(zeroAlloc(POOL_TOTAL_BYTES));
    vm.strAcc = g_stringAccumulator;
    vm.workBuf = g_workBuffer;
    vm.strLength = 0;
    g_stringAccumulator[0] = 0;
    if (loadObjectFile(name) != 0) {
        // A program that failed to load is released at once.
        freeProgramBuffers(vm.prog);
        programHooks().unloadLibraries();
        return -1;
    }
    // Needs the code in place and pc at 0, both of which the load has just seen to.
    nextToken();
    vm.textPending = false;
    return 0;
}

void releaseProgram()
{
    // Must run before the buffers go, because it reads the code, data and debug sections to name
    // the sampled lines.
    profile::programEnds();
    freeProgramBuffers(vm.prog);
    programHooks().unloadLibraries();
    // freeProgramBuffers keeps the pool pointer, so the pool is freed here, before the record is
    // cleared and the pointer lost.
    std::free(vm.prog.pool);
    vm.prog = Program {};
    resetFastForms(0);
    resetInterpreter();
}

std::string const& loadFailureText()
{
    return g_loadFailure;
}

bool programLoaded()
{
    return vm.prog.loaded;
}

bool labelPosition(int32_t index, uint32_t& pos)
{
    if (index < 0 || static_cast<uint32_t>(index) >= vm.prog.labelCount)
        return false;
    int32_t target = vm.prog.labels[index];
    // A target equal to codeWords is allowed: it lands on the end padding. With 120 words, 120
    // passes and 121 is refused. On failure pos is left unchanged.
    if (target < 0 || static_cast<uint32_t>(target) > vm.prog.codeWords)
        return false;
    pos = static_cast<uint32_t>(target);
    return true;
}

} // namespace qrv
