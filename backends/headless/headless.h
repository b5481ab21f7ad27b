// The headless backend: no display, a virtual clock, scripted input from the
// event file named by QRV_EVENTS, screens dumped to QRV_DUMP at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qrv::platform::headless {

// One line of the event file: fired when the virtual clock reaches time, or,
// for onWait events, the next time the program waits for an event.
struct ScriptedEvent {
    uint32_t time = 0;
    bool onWait = false;
    Event event;
    int screenId = -1; // screen whose window the event goes to (resolved when fired)
    std::string text; // payload of text actions (typing, dialog answers)
};

// Parses an event file. Returns false with a message (file:line: text) on a
// malformed line. Implemented in event_script.cpp.
bool loadEventScript(char const* path, std::vector<ScriptedEvent>& out, std::string& error);

// Virtual time at which the clock starts.
constexpr uint32_t START_TICK = 1000;

} // namespace qrv::platform::headless
