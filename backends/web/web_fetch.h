// Files of the folders beside the page (fonts/, sounds/: what qrvpack web
// copies there), fetched the first time the runtime needs one.
#pragma once

extern "C" {
// Fetches <folder>/<name> beside the page into the file /<folder>/<name>;
// 1 when it arrived (web_library.js; suspends the runtime meanwhile).
int qrv_web_fetch_beside(char const* folder, char const* name);
}
