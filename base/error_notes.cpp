// The one note of the error about to be returned.
#include "base/error_notes.h"

namespace qrv {

namespace {

struct Note {
    int number = 0;
    std::string detail;
};

Note g_note;

} // namespace

void noteError(int number, std::string detail)
{
    g_note.number = number;
    g_note.detail = std::move(detail);
}

void renumberNotedError(int from, int to)
{
    if (g_note.number == from)
        g_note.number = to;
}

void forgetNotedError()
{
    g_note.number = 0;
    g_note.detail.clear();
}

bool errorNoted()
{
    return g_note.number != 0;
}

int notedErrorNumber()
{
    return g_note.number;
}

std::string const& notedErrorDetail()
{
    return g_note.detail;
}

} // namespace qrv
