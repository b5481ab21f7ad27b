// The error numbers' meanings and usual causes.
#include "interp/error_catalog.h"

#include "base/errors.h"

#include <iterator>

namespace qrv {

namespace {

// Ties each of the interpreter's error numbers to a short meaning and its usual causes, and serves
// them as a lookup, as a single text or as a Markdown table. findError scans the table,
// errorMeaning adds a wording for numbers that have no entry, and errorsMarkdown writes one row
// for each entry in the order used here. The texts go into the table cells unescaped, so their
// backticks act as Markdown, and a vertical bar or line break in one would break its row.
constexpr ErrorEntry ERRORS[] = {
    { ERR_BADCMD, "command code does not exist",
        "an object file made by a newer compiler, or a damaged one (recompile the script)" },
    { ERR_SYNTAX, "statement cannot start with this",
        "a statement that begins with something other than a variable or a command; an assignment whose "
        "variable is not followed by `=`, `+=` or `-=`" },
    { ERR_RANGE, "parameter value out of range",
        "a value outside what the command accepts (`pause 0`, a dimension below 1, `membuf` below 64, a "
        "negative file size), a screen or object number that is not in use, a source of `textlen` or "
        "`findstr` that is no text variable" },
    { ERR_OPERATOR, "bad operator or operand in an expression",
        "an operator that texts do not have (only `+`, `=` and `!` work on texts), an index after a value "
        "that is no variable, an index that is a text variable" },
    { ERR_MISSING, "required value missing",
        "a text parameter left out, a `.` with no index after it, a `membuf` size that is no integer" },
    { ERR_TYPE, "wrong type of value",
        "a text where the command wants an integer or the other way round, an `if` condition that is a "
        "text, a dimension given as a text, an assignment list whose values change type" },
    { ERR_INDEX, "index outside the variable",
        "an index below 0 or not below the size given to `dim`/`sdim` (the last element of `dim a,5` is "
        "`a.4`)" },
    { ERR_LABEL, "label missing or not a label", "a `goto`, `gosub` or `button` without a `*label`" },
    { ERR_STACK, "too deeply nested",
        "`gosub` or user-command calls 16 levels deep (often a `gosub` that never returns), or 15 `repeat` "
        "loops open" },
    { ERR_RETURN, "return without gosub", "a `return` reached by falling into a subroutine instead of calling it" },
    { ERR_NOLOOP, "loop without repeat", "`loop`, `loopexit` or `continue` with no `repeat` open" },
    { ERR_FILE, "file operation failed",
        "a file that does not exist or cannot be read, a disk that is full or read-only, a folder that does "
        "not exist (`bload`, `bput`, `copyfile`, `bmpwrite`, `chdir`, `makedir`, `erase`, ...)" },
    { ERR_PICTURE, "picture could not be loaded",
        "a picture file that does not exist, is not a BMP, MAG or JPEG picture, or is damaged" },
    { ERR_LAUNCH, "program could not be started", "`exec` of a program or document that does not exist" },
    { ERR_PAREN, "parentheses do not match or are not allowed here",
        "more than 8 open, a `)` without `(`, a `)` right after an operator, parentheses around or inside a "
        "text expression (`\"a\" + (\"b\")`), or parentheses left open" },
    { ERR_VARPARAM, "variable parameter missing or bad",
        "a command that stores a result in a variable given a value instead of a variable, or a variable "
        "whose index is outside it" },
};

} // namespace

// Compares entry by entry, so the order of the table is free and the first of two equal numbers
// would win. The result points into the constant table: it stays valid for the whole run and is
// not to be freed. An unlisted number gives nullptr.
ErrorEntry const* findError(int number)
{
    for (ErrorEntry const& e : ERRORS) {
        if (e.number == number)
            return &e;
    }
    return nullptr;
}

// A number without an entry is put down to an extension library, whose call result
// dispatchStatement passes on unchanged.
std::string errorMeaning(int number)
{
    if (ErrorEntry const* e = findError(number))
        return e->meaning;
    return "error returned by an extension library";
}

std::string errorsMarkdown()
{
    std::string out = "| number | meaning | usual causes |\n|---|---|---|\n";
    // The row for error 1 starts "| 1 | command code does not exist |", followed by its causes.
    for (ErrorEntry const& e : ERRORS)
        out += "| " + std::to_string(e.number) + " | " + e.meaning + " | " + e.causes + " |\n";
    // 0 has no entry, so errorMeaning(0) yields the wording for unlisted numbers. Adding an entry
    // for 0 would change this row.
    out += "| other 1-255 | " + errorMeaning(0) + " | see the library's documentation |\n";
    return out;
}

} // namespace qrv
