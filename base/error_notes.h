// Notes of errors: where a command knows more than the number (which file,
// which index, which parameter), it notes that just before it returns the
// error; the interpreter's report of the failed statement shows the note when
// the numbers agree (interp/error_report.h).
#pragma once

#include <string>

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

int notedErrorNumber();
std::string const& notedErrorDetail();

} // namespace qrv
