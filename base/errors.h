// Error numbers, run-slice results and the fixed buffer sizes of the interpreter.
#pragma once

#include <cstdint>

namespace qrv {

// Error numbers returned by command handlers. 1 to 255 may also come from plug-ins.
enum ErrorNumber : int {
    ERR_NONE = 0,
    ERR_BADCMD = 1, // command code does not exist
    ERR_SYNTAX = 2, // statement starts with a token that is no command or variable
    ERR_RANGE = 3, // parameter value out of range, missing screen or object
    ERR_OPERATOR = 4, // bad operator or operand in an expression
    ERR_MISSING = 5, // required string omitted, index missing after "."
    ERR_TYPE = 6, // integer given a string or the other way round
    ERR_INDEX = 7, // index outside the variable
    ERR_LABEL = 8, // label parameter missing or not a label
    ERR_STACK = 9, // gosub or repeat nested too deeply
    ERR_RETURN = 10, // return without gosub
    ERR_NOLOOP = 11, // loop without repeat
    ERR_FILE = 12, // file operation failed
    ERR_PICTURE = 13, // picture failed to load
    ERR_LAUNCH = 14, // program failed to start
    ERR_PAREN = 15, // parentheses
    ERR_VARPARAM = 256 // variable parameter missing or bad
};

// Run-slice results: what a slice asks the host to do.
constexpr int32_t SLICE_RUN = 0; // internal: the slice may go on
constexpr int32_t SLICE_END = -1; // program ended
constexpr int32_t SLICE_EVENTWAIT = -2; // host only: block until an event resumes
constexpr int32_t SLICE_ERROR = -3; // error text in the string work buffer
constexpr int32_t SLICE_CHAIN = -4; // load the object file named in the work buffer
constexpr int32_t SLICE_STOP = -5; // wait for events only
constexpr int32_t SLICE_FOCUSWAIT = -6; // wait until the main window has the focus
constexpr int32_t SLICE_TICKWAIT = 0x10000; // + milliseconds; 1..0xFFFF are timer waits
constexpr int32_t SLICE_CATCHUP = 1; // 1 ms timer wait that lets windows paint

constexpr int STRING_BUFFER_SIZE = 32000; // string accumulator and string work buffer
constexpr int RESULT_TEXT_SIZE = 256; // result-text buffer (restext)

constexpr int32_t RUNTIME_VERSION = 0x20507; // rtver

} // namespace qrv
