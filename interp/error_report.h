// Error reports: what a failed statement tells the user beyond its number.
//
// Where a command knows more than the number (which file, which index, which
// parameter), it notes that just before it returns the error; the report of
// the failed statement shows the note when the numbers agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interp/vars.h"

namespace qrv {

// Notes the particulars of error number, which the caller is about to return.
void noteError(int number, std::string detail);

// A caller that turns an error into another number (an index error into 256)
// keeps the note of the first.
void renumberNotedError(int from, int to);

// Forgets any note; called when a statement succeeds after all, or its error
// is ignored.
void forgetNotedError();
bool errorNoted();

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
