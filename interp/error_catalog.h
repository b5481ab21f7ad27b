// What each error number means, in English, for error reports and the
// generated list of errors (docs/errors.md).
#pragma once

#include <string>

namespace qrv {

struct ErrorEntry {
    int number;
    char const* meaning; // one line, lower case, no full stop
    char const* causes; // the usual causes, for the list of errors
};

// The entry of an error number, or nullptr for numbers that only plug-ins
// return.
ErrorEntry const* findError(int number);

// One line for any number: the entry's meaning, or what a plug-in's own
// number is.
std::string errorMeaning(int number);

// The list of errors as markdown, generated so that it cannot drift from
// what the runtime says.
std::string errorsMarkdown();

} // namespace qrv
