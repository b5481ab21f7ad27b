// GUI object commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

int cmdButton() { return notAvailable(); }
int cmdObjsize() { return notAvailable(); }
int cmdInput() { return notAvailable(); }
int cmdMesbox() { return notAvailable(); }
int cmdObjremove() { return notAvailable(); }
int cmdChkbox() { return notAvailable(); }
int cmdCombox() { return notAvailable(); }
int cmdObjprm() { return notAvailable(); }
int cmdObjmessage() { return notAvailable(); }
int cmdObjfont() { return notAvailable(); }
int cmdListpick() { return notAvailable(); }
int cmdObjfocus() { return notAvailable(); }

} // namespace qrv
