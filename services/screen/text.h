// Text output on screens: fonts, line printing and per-character printing.
//
// Every text is CP932 and goes through the backend's text service
// (platform::TextService). A record's `font` points at a ScreenFont of this
// module (or is null: text then uses the device's default font, the system
// font); handles that this module did not make are never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qrvplugin.h"
#include "platform/platform.h"

namespace qrv {

// The run slice's text-output hook: lets a per-character printing in
// progress draw its next character. Returns 0 when nothing is left to print,
// else the tick wait (0x10000 + ms) before the next character.
int32_t textOutputStep();

// ---- fonts of a record ----------------------------------------------------------

// A new record's first font: "FixedSys" of size 14, plain. A record whose
// font this module never set up gets the font its logFont describes on first
// use, so the screen table only fills logFont.
void initScreenFont(ScreenRecord* r);

// Releases what the record holds of this module (its font, a per-character
// text in progress). Installed as the screen table's releaseFont hook.
void releaseScreenText(ScreenRecord* r);

// The font command: face name (CP932; cut to 31 bytes), size in pixels,
// style bits (1 bold, 2 italic). Returns 0, or ERR_RANGE when no font can be
// made (the record then has no font and draws with the default one).
int setScreenFont(ScreenRecord* r, char const* faceName, int32_t size, int32_t style);

// stockfont: a stock font by its Windows id, or "FixedSys" of size 12.
int setStockFont(ScreenRecord* r, int32_t id);

// The text service's handle of the font r draws with.
platform::FontHandle screenFontHandle(ScreenRecord* r);

// ---- drawing ---------------------------------------------------------------------

// Draws one line at (posX, posY) in the current colour, refreshes what it
// covers and moves posY down by max(text height, minAdvance).
void drawTextLine(ScreenRecord* r, char const* text, size_t length);

// mes without per-character printing: splits the text into lines (0, CR or
// CR LF end a line) and draws each; a text ending in a line break draws a
// final empty line.
void printLines(ScreenRecord* r, char const* text);

// typedelay: 0 switches per-character printing off; other values are
// clamped to 1..65535 milliseconds (a negative value switches it off).
void setTypeDelay(ScreenRecord* r, int32_t milliseconds);

// Starts per-character printing of a copy of text on r. Returns the tick wait
// the statement ends its slice with (r->printWait).
int32_t startCharPrint(ScreenRecord* r, char const* text);

// One step of per-character printing on r (what the hook does on the current
// screen).
int32_t charPrintStep(ScreenRecord* r);

// ---- the text service ---------------------------------------------------------------

// The service text goes through: the one set by useTextService, else the
// backend's, else a default that draws nothing.
platform::TextService& textService();

// Replaces the service (tests). Fonts made through the previous one are
// forgotten: records keep drawing with the default font until they get a new
// one. nullptr returns to the backend's service.
void useTextService(platform::TextService* service);

} // namespace qrv
