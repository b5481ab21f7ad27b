// Fast forms of simple statements (see fastpath.cpp).
#pragma once

#include <cstdint>

namespace qrv {

// Forgets every fast form; sizes the index for a program of codeWords words.
void resetFastForms(uint32_t codeWords);

// Runs the assignment at the current token through its fast form. Returns
// false (having changed nothing) when the statement has none or when this
// run needs the generic path.
bool runFastAssignment();

} // namespace qrv
