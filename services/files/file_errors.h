// Why a file could not be read or written, for the error report.
#pragma once

#include <string>

namespace qrv {

// "\"save.dat\" does not exist", "\"pics\" is a folder", ... for a name a
// script gave (CP932), in UTF-8.
std::string whyUnreadable(char const* name);
std::string whyUnwritable(char const* name);

// Notes the reason with error 12 and returns 12.
int fileReadError(char const* name);
int fileWriteError(char const* name);

} // namespace qrv
