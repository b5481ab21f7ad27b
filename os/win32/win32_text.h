// Text conversions at the edge of the Win32 API. Script texts are CP932 and
// the runtime's native paths UTF-8; the system takes UTF-16 everywhere (the
// wide calls), so names mean the same whatever the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace qrv::win32 {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
// CP932 through UTF-8 with the runtime's own table (bytes that map to
// nothing become U+FFFD).
std::wstring wideFromCp932(std::string_view text);
// False when the text holds a character CP932 lacks.
bool cp932FromWide(std::wstring_view text, std::string& out);

} // namespace qrv::win32
