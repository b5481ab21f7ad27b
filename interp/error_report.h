// Error reports: what a failed statement tells the user beyond its number.
//
// The report of the failed statement shows the note a command made
// (base/error_notes.h) when the numbers agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_notes.h"
#include "interp/vars.h"

namespace qrv {

// The parameter being read, counted from 1 (for "parameter 2 ...").
int currentParameterNumber();

// A variable's name for notes: from the debug information, else "v<index>".
std::string variableName(VarRecord const* var);
// Called when the program is released.
void forgetProgramNames();

struct ErrorReport {
    int number = 0;
    bool located = false; // the object file has debug information
    std::string location; // "game.qrv:12" or "start.ax, code word 40"
    std::string meaning; // "index outside the variable"
    std::string detail; // the note, or empty
    std::string statement; // the statement as text
    std::vector<std::string> callers; // "game.qrv:30" of each open gosub or user-command call, innermost first
    // The whole report, several lines, each ending in a newline.
    std::string text() const;
    // One line for the error box under its own text.
    std::string boxLine() const;
};

// Remembers the error that ends the slice: its number and the code word
// where its statement starts.
void setFailedStatement(int number, uint32_t statementStart);

// The report of the error that ended the last slice; objectName names the
// object file when it has no debug information. Takes the note.
ErrorReport takeErrorReport(std::string const& objectName);

} // namespace qrv
