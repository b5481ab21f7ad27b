// Fuzz target: the object-file loader and a bounded run of the program.
//
// The input is written as an object file into a scratch directory (the
// current directory while the program runs, so that its file commands touch
// nothing else), loaded, and run for a few slices with a statement budget
// per slice. The directory libFuzzer was started in is restored after every
// run, so relative corpus and artifact paths keep working.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/objfile.h"
#include "host/host.h"
#include "interp/dispatch.h"
#include "interp/program.h"
#include "platform/platform.h"
#include "services/picture/readers.h"
#include "services/screen/screen.h"

namespace {

std::filesystem::path g_dir;
std::filesystem::path g_home;

void setUp()
{
    g_dir = std::filesystem::temp_directory_path() / ("qrv-loader-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_home = std::filesystem::current_path();
    setenv("QRV_EVENTS", "", 1);
    qrv::platform::setBackend(qrv::platform::createBackend("headless"));
    qrv::picture::installPictureReaders();
    qrv::installRuntimeHooks();
    qrv::createScreen(0, qrv::SCREEN_MAIN, -1, -1, 64, 48, 64, 48, 0);
    qrv::g_fuzzStatementBudget = 5000;
}

} // namespace

// Sections the header declares beyond the file are zero-filled buffers of
// that size; such inputs only measure memset, so the fuzzer skips them.
bool declaresTooMuch(uint8_t const* data, size_t size)
{
    // The loader reads a short header as far as it goes; the rest is zero.
    uint8_t header[qrv::OBJ_HEADER_SIZE] = {};
    std::memcpy(header, data, size < sizeof header ? size : sizeof header);
    uint64_t total = 0;
    for (int s = 0; s < qrv::SEC_COUNT; ++s)
        total += qrv::loadLE32(header + qrv::objSectionSizeField(s));
    total += 64ull * qrv::loadLE32(header + qrv::OBJ_OFF_VARCOUNT);
    return total > (1u << 20);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    if (declaresTooMuch(data, size))
        return 0;
    std::filesystem::current_path(g_dir);
    if (std::FILE* f = std::fopen("fuzz.ax", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (qrv::startProgram("fuzz.ax") == 0) {
        for (int slice = 0; slice < 4; ++slice) {
            int32_t r = qrv::runSlice();
            if (r == -1 || r == -3 || r == -4)
                break;
        }
    }
    qrv::releaseProgram();
    std::filesystem::current_path(g_home);
    return 0;
}
