// Services of the headless backend provided by the screens, input and dialog
// parts of the backend.
#pragma once

#include <memory>

#include "backends/headless/headless.h"

namespace qrv::platform::headless {

// Views of window-type screens, the display (a fixed mode list) and the
// screen dump of QRV_DUMP (in beforeClose).
std::unique_ptr<WindowService> createWindowService();

// Key and mouse-button state, cursor, display modes.
std::unique_ptr<InputService> createInputService();

// Called for every scripted event as it is delivered, so that key and button
// state, focus and object actions follow the script.
void noteDeliveredEvent(Event const& e, ScriptedEvent const& s);
// Whether the window an event goes to has the about item.
bool hasAboutItem(Event const& e);

// Answer of the next message box when the script gave one, else 0.
int scriptedMessageBoxAnswer();

} // namespace qrv::platform::headless
