// Fuzz harness for the archive reader: the input is an archive file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "services/files/archive.h"

namespace {

std::string const& tempPath()
{
    // Built once on the first call, so every input in this process reuses one file, while the
    // random number makes a clash between parallel processes unlikely. An unset or empty TMPDIR
    // falls back to /tmp.
    static std::string const path = [] {
        char const* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/qrv_archive_fuzz_" + std::to_string(std::random_device {}())
            + ".dpm";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Mode wb truncates, so no bytes of a longer earlier input remain behind this one.
    std::FILE* f = std::fopen(tempPath().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // A few bytes of the input also pick the archive's start offset.
    int64_t const start = size > 0 ? data[0] % 4 * 16 : 0;
    // The first byte gives a start of 0, 16, 32 or 48: a 7 leaves remainder 3 and so 48.
    if (qrv::openArchive(tempPath().c_str(), start) != 0)
        return 0;
    static char const* const names[] = { "start.ax", "a", "PIC.BMP", "0123456789abcdef", "" };
    std::vector<uint8_t> buffer(4096);
    for (char const* name : names) {
        qrv::fileSize(name);
        qrv::readFile(name, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
        qrv::readFile(name, buffer.data(), 16, 7);
        if (qrv::openRead(name)) {
            qrv::streamSize();
            qrv::readStream(buffer.data(), buffer.size());
            qrv::closeRead();
        }
        std::vector<uint8_t> whole;
        qrv::readWholeFile(name, whole, 1 << 20);
    }
    // Reached after each successful open, so the archive is closed before the next input rewrites
    // the file.
    qrv::closeArchive();
    return 0;
}
