// Fast forms of simple statements (see fastpath.cpp).
#pragma once

#include <cstdint>

namespace qrv {

// Forgets every fast form; sizes the index for a program of codeWords words.
// QRV_NO_FASTPATH=1 in the environment switches the fast forms off, so that
// every statement runs through its handler.
void resetFastForms(uint32_t codeWords);

// Runs at most limit statements from the current token through their fast
// forms, as long as each has one and takes it this time; then leaves the
// cursor on the next statement as its handler would. Returns the number of
// statements run (0: nothing changed).
uint32_t runFastStatements(uint32_t limit);

} // namespace qrv
