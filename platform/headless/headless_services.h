// Services of the headless backend provided by the screens, input and dialog
// parts of the backend.
#pragma once

#include <memory>

#include "platform/headless/headless.h"

namespace qrv::platform::headless {

// Views of window-type screens, the display (a fixed mode list) and the
// screen dump of QRV_DUMP (in beforeClose).
std::unique_ptr<WindowService> createWindowService();

// Key and mouse-button state, cursor, display modes.
std::unique_ptr<InputService> createInputService();

// Called for every scripted event as it is delivered, so that key and button
// state, focus and object actions follow the script.
void noteDeliveredEvent(Event const& e, ScriptedEvent const& s);

// True when the window an event names has the menu item it chooses.
bool menuItemExists(Event const& e);

// Answer of the next message box when the script gave one, else 0.
int scriptedMessageBoxAnswer();

} // namespace qrv::platform::headless
