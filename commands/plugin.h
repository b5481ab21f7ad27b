// Plug-in binding and calls: libraries named by the object file, resolved
// functions, the four-argument call and the exit calls.
#pragma once

#include <cstdint>
#include <string>

#include "base/qrvplugin.h"

namespace qrv {

// Loads every library of the library table from the runtime's directory and
// resolves every function of the function table. Returns 0, or 1 with the
// missing path or decorated name in the string work buffer.
int bindPlugins(uint8_t const* libraryTable, uint32_t libraryBytes, uint8_t* functionTable, uint32_t functionBytes,
    char const* data, uint32_t dataBytes);

// Why the last bindPlugins failed, in English, naming the folder it looked in.
std::string const& pluginFailureText();

// Executes a TK_DLLFUNC statement whose token value is value; the current
// token is the function token. Returns 0 or an error number.
int callPluginFunction(int32_t value);

// Calls every exit function once per binding.
void runPluginExitCalls();

// Frees the libraries of the program.
void unloadPlugins();

// The services table handed to plug-ins (qrv_plugin_init, memory DCs).
QrvHostOps const* pluginHostOps();

} // namespace qrv
