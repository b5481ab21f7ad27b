// Whole-file commands: bload, bput, copyfile, filesize.
//
// Reads go through the file layer (archive members and disk files alike);
// writes always go to the disk.
//
// A transfer never leaves the variable's buffer: a size above the variable's
// total size (or above the bytes that really lie behind its data, when that
// is less) is cut to it, and bytecount tells how many bytes were moved.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interp/cells.h"
#include "interp/error_report.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/vars.h"
#include "platform/fs.h"
#include "services/files/archive.h"
#include "services/files/file_errors.h"

namespace qrv {

namespace {

constexpr size_t COPY_CHUNK = 32768;

struct Transfer {
    char const* name = nullptr; // in the string work buffer
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t offset = -1;
};

// Reads the parameters shared by bload and bput. Returns 0 or an error.
int readTransfer(Transfer& t)
{
    beginParams();
    char const* name = readStrParam();
    if (int const e = paramError())
        return e;
    // The next string evaluation would overwrite the accumulator.
    copyText(workBuffer(), STRING_BUFFER_SIZE, name);
    VarElem const v = readVarParam();
    int32_t const size = readIntParam(0);
    t.offset = readIntParam(-1);
    if (!v)
        return ERR_VARPARAM;
    if (int const e = paramError())
        return e;
    if (size < 0)
        return ERR_RANGE;
    VarElem const whole = wholeVar(v.var);
    uint32_t const wanted = size == 0 ? varByteSize(v.var) : static_cast<uint32_t>(size);
    t.name = workBuffer();
    t.data = whole.ptr;
    t.size = whole.ptr ? std::min({ wanted, varByteSize(v.var), whole.avail }) : 0;
    return 0;
}

// bput's writing: with an offset the file is created anew and the bytes land
// at the offset (the gap reads as zeros); without one an existing file is
// updated from its start and keeps any longer tail. Either way the new
// content is written whole beside the old file and replaces it only when
// every byte was written, so a full disk leaves the old file as it was.
// Returns the bytes written, -1 when the file cannot be opened, -2 when the
// writing failed.
int32_t writeFile(char const* name, uint8_t const* data, uint32_t size, int32_t offset)
{
    std::vector<uint8_t> tail;
    if (offset < 0) {
        // The old content past the new bytes; a missing file cannot be updated.
        std::FILE* old = fs::open(name, "rb");
        if (!old)
            return -1;
        int64_t const length = fs::fileLength(old);
        bool ok = length >= 0;
        if (ok && length > int64_t(size)) {
            tail.resize(size_t(length - int64_t(size)));
            ok = fs::seek(old, size) && std::fread(tail.data(), 1, tail.size(), old) == tail.size();
        }
        std::fclose(old);
        if (!ok)
            return -2;
    }
    fs::WholeFileWriter out(fs::nativePath(name));
    if (!out.opened())
        return -1;
    if (offset > 0)
        out.seekTo(offset);
    out.write(data, size);
    out.write(tail.data(), tail.size());
    return out.commit() ? static_cast<int32_t>(size) : -2;
}

} // namespace

int cmdBload()
{
    Transfer t;
    if (int const e = readTransfer(t))
        return e;
    int32_t const n = readFile(t.name, t.data, t.size, t.offset);
    if (n < 0)
        return fileReadError(t.name);
    g_cells.bytecount = n;
    return 0;
}

int cmdBput()
{
    Transfer t;
    if (int const e = readTransfer(t))
        return e;
    int32_t const n = writeFile(t.name, t.data, t.size, t.offset);
    if (n == -1 && t.offset < 0 && !fs::exists(t.name)) {
        noteError(ERR_FILE,
            whyUnreadable(t.name)
                + "; bput without an offset only updates an existing file (an offset of 0 creates it)");
        return ERR_FILE;
    }
    if (n < 0)
        return fileWriteError(t.name); // a short write or a failed close too: nothing was saved
    g_cells.bytecount = n;
    return 0;
}

// The source is opened before the destination is written, so a source that
// cannot be read leaves the destination alone; copying onto the source's own
// file (a disk file, or the archive holding the member) is refused. The copy
// replaces the destination only once it is complete: a failed copy leaves an
// existing destination as it was and creates none.
int cmdCopyfile()
{
    beginParams();
    char const* source = readStrParam();
    if (int const e = paramError())
        return e;
    char* const src = workBuffer();
    copyText(src, STRING_BUFFER_SIZE, source);
    char const* given = readStrParam();
    if (int const e = paramError())
        return e;
    std::string const destName = given ? given : "";
    char const* dest = destName.c_str();

    int64_t const size = fileSize(src);
    if (size < 0)
        return fileReadError(src);
    bool const member = findMember(src) == 0;
    closeRead();
    if (fs::sameFile(member ? archivePath().c_str() : src, dest)) {
        noteError(ERR_FILE, "a file cannot be copied onto itself");
        return ERR_FILE;
    }
    if (!openRead(src))
        return fileReadError(src);
    fs::WholeFileWriter out(fs::nativePath(dest));
    if (!out.opened()) {
        closeRead();
        return fileWriteError(dest);
    }
    std::vector<uint8_t> chunk(COPY_CHUNK);
    int64_t remaining = size;
    while (remaining > 0) {
        size_t const want = static_cast<size_t>(std::min<int64_t>(remaining, COPY_CHUNK));
        size_t const got = readStream(chunk.data(), want);
        if (got != want) {
            closeRead();
            return fileReadError(src);
        }
        if (!out.write(chunk.data(), got))
            break;
        remaining -= static_cast<int64_t>(got);
    }
    closeRead();
    return remaining == 0 && out.commit() ? 0 : fileWriteError(dest);
}

// Sizes beyond the script's integers read as the largest integer.
int cmdFilesize()
{
    beginParams();
    char const* name = readStrParam();
    if (int const e = paramError())
        return e;
    int64_t const size = fileSize(name);
    g_cells.bytecount = static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
    return 0;
}

} // namespace qrv
