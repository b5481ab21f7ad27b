/*
 * Every conversion pivots on UTF-8: the two CP932 functions chain the runtime's table with the
 * UTF-8/UTF-16 pair, which calls the system twice, first to measure and then to fill.
 */
#include "os/win32/win32_text.h"

#include <windows.h>

#include "base/cp932.h"

namespace qrv::win32 {

std::wstring wideFromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // The explicit length keeps a terminator out of the count, so "abc" gives n = 3; 0 means
    // failure and ends in an empty string.
    int const n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string utf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    int const n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wideFromCp932(std::string_view text)
{
    return wideFromUtf8(cp932ToUtf8(text));
}

bool cp932FromWide(std::wstring_view text, std::string& out)
{
    return utf8ToCp932(utf8FromWide(text), out);
}

} // namespace qrv::win32
