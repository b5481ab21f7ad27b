// The text commands: mes, font, stockfont and typedelay.
#include <cstdio>
#include <string>

#include "interp/handlers.h"
#include "interp/params.h"
#include "services/screen/screen.h"
#include "services/screen/text.h"

namespace qrv {

// mes value: an integer prints as its decimal text; a missing value prints
// an empty line.
int cmdMes()
{
    beginParams();
    AnyValue value = readAnyParam();
    if (int e = paramError())
        return e;
    char number[16];
    char const* text = "";
    if (value.kind == ValueKind::Int) {
        std::snprintf(number, sizeof number, "%d", static_cast<int>(value.intValue));
        text = number;
    } else if (value.kind == ValueKind::Str && value.strValue) {
        text = value.strValue;
    }
    ScreenRecord* r = currentScreen();
    if (!r)
        return 0;
    if (r->printWait != 0) {
        setSliceResult(startCharPrint(r, text));
        setTextPending(true);
        return 0;
    }
    printLines(r, text);
    return 0;
}

int cmdFont()
{
    beginParams();
    // The name must be kept: reading the size may evaluate other strings.
    std::string name = readStrParam();
    int32_t size = readIntParam(12);
    int32_t style = readIntParam(0);
    if (int e = paramError())
        return e;
    return setScreenFont(currentScreen(), name.c_str(), size, style);
}

int cmdStockfont()
{
    beginParams();
    int32_t id = readIntParam(0);
    if (int e = paramError())
        return e;
    return setStockFont(currentScreen(), id);
}

int cmdTypedelay()
{
    beginParams();
    int32_t ms = readIntParam(0);
    if (int e = paramError())
        return e;
    setTypeDelay(currentScreen(), ms);
    return 0;
}

} // namespace qrv
