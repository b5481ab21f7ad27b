// Parameter readers: the only way commands read their parameters.
//
// A handler calls beginParams() right after its command token, then one reader
// per parameter in order, and finally returns paramError() if it is not 0.
// Readers never stop at their own errors; the last error is kept.
#pragma once

#include <cstdint>

#include "interp/vars.h"

namespace qrv {

void beginParams();

// Integer parameter; an omitted parameter gives def. A string records error 6.
int32_t readIntParam(int32_t def);

// Required string parameter: omitted records error 5, an integer error 6.
// The text lives in the string accumulator until the next string evaluation;
// copy it (for example into the string work buffer) before reading another.
char const* readStrParam();

// String parameter with a default text for an omitted parameter.
char const* readStrParamOr(char const* def);

// Label parameter ("*" + label, or a bare label). Returns 0 or 8 (also
// recorded); on success labelTarget() is the label's code-word position.
int readLabelParam();
uint32_t labelTarget();
int32_t labelIndex();

// Variable parameter with an optional index. On failure the result is empty
// (and nothing is recorded: callers return ERR_VARPARAM themselves).
VarElem readVarParam();

// The last error recorded by a reader since beginParams(), or 0.
int paramError();

// True when the statement has no further parameters.
bool paramsEnded();

// Kind of the value the last readIntParam/readStrParam/evalValue produced.
enum class ValueKind { None, Int, Str };

// Reads one parameter of either kind (objprm, putb, mes). On Int the value is
// in intValue, on Str the text is in strValue (the string accumulator).
struct AnyValue {
    ValueKind kind = ValueKind::None;
    int32_t intValue = 0;
    char const* strValue = "";
    uint32_t strLength = 0;
};
AnyValue readAnyParam();

// Ends the current slice after this statement with result r (see errors.h).
void setSliceResult(int32_t r);

// The 32000-byte string work buffer shared by the runtime (file names kept
// between reads, error texts, plug-in string arguments).
char* workBuffer();

} // namespace qrv

namespace qrv {

// Per-character text output in progress: the next slice first lets it go on
// through textOutputStep() (services/screen/text.h).
void setTextPending(bool pending);

} // namespace qrv
