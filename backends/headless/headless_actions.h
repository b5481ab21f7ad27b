// Scripted user actions on controls and dialogs, and the headless services
// for controls, dialogs, media and program start, with the trace file.
//
// An action line of the event file becomes a Command event with a = 0 (no
// control id: the host has nothing to do with it); b is the action, c the
// object id, the screen the one whose object table holds the object, and the
// payload text is kept in ScriptedEvent::text. The action is applied to the
// control as the event is delivered, and the control then reports as it
// would for a user.
#pragma once

#include <cstdarg>
#include <memory>

#include "backends/headless/headless.h"

namespace qrv::platform::headless {

enum ScriptAction : int32_t {
    ACTION_CLICK = 1, // click an object (button, check box)
    ACTION_TYPE, // replace an edit box's text by typing text
    ACTION_PICK, // pick item c2 (text: its index) of a combo or list box
    ACTION_CHECK, // set a check box to the state in text ("0" or "1") by clicking
    ACTION_FOCUS, // give an object the keyboard focus
    ACTION_ANSWER, // answer the next message box (text: the ID_ code)
    ACTION_FILE, // answer the next file dialog (text: path; empty = cancel)
    ACTION_FILE_CANCEL,
    ACTION_COLOR, // answer the next colour dialog (text: "colorref custom-index")
    ACTION_COLOR_CANCEL,
};

// Applies an action line as it is delivered.
void applyScriptedAction(Event const& e, ScriptedEvent const& s);

std::unique_ptr<ControlService> createControlService();
std::unique_ptr<DialogService> createDialogService();
std::unique_ptr<MediaService> createMediaService();
std::unique_ptr<ProcessService> createProcessService();

// Queued answers for the next dialogs (filled by applyScriptedAction).
void queueDialogAnswer(int32_t action, std::string const& text);

// Handles delivered control actions (headless_controls.cpp).
void applyControlAction(Event const& e, ScriptedEvent const& s);

// The trace of QRV_TRACE: one line per platform request without a visible
// effect. Does nothing when QRV_TRACE is not set.
#if defined(__MINGW32__)
// The formats of MinGW's own printf, which the Windows build uses.
void trace(char const* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#elif defined(__GNUC__)
void trace(char const* format, ...) __attribute__((format(printf, 1, 2)));
#else
void trace(char const* format, ...);
#endif
bool traceOn();

} // namespace qrv::platform::headless
