// What the interpreter asks of the layers above it: the plug-in libraries a
// program declares, and the screens some statements read. The runtime
// installs its answers once at start-up; until then the defaults stand for a
// runtime with neither (a program that declares libraries fails to load, a
// screen reads as absent).
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Memory of a screen a variable may refer to (memmap/varref).
struct ScreenMemory {
    uint8_t* data = nullptr;
    uint32_t avail = 0; // bytes really there
    uint32_t size = 0; // nominal bytes (the variable's dimension)
};

struct ProgramHooks {
    // Binds the libraries and functions of the object file's tables: 0, or 1
    // with the missing name in the work buffer and the reason in English
    // from libraryFailure.
    int (*bindLibraries)(uint8_t const* libraries, uint32_t libraryBytes, uint8_t* functions, uint32_t functionBytes,
        char const* data, uint32_t dataBytes);
    std::string (*libraryFailure)();
    void (*unloadLibraries)();
    // A statement that calls a library function (token value); 0 or an error.
    int (*callLibraryFunction)(int32_t value);
    // Goes on with text output that is shown character by character; 0 when
    // it is done, else the slice result to end the slice with.
    int32_t (*textOutputStep)();
    // The current screen's position (posx, posy) and size (sizex, sizey).
    int32_t (*screenValue)(int code);
    // Memory of the current screen (which 0: pixels, 1: its record) or of
    // screen id's record (which 2); false when there is none.
    bool (*screenMemory)(int which, int id, ScreenMemory& out);
};

// Installs hooks; entries left null keep their defaults.
void installProgramHooks(ProgramHooks const& hooks);
ProgramHooks const& programHooks();

// Codes of screenValue.
enum ScreenValue : int { SCREEN_POS_X, SCREEN_POS_Y, SCREEN_SIZE_X, SCREEN_SIZE_Y };

} // namespace qrv
