// Fuzz harness for the line rules: a text, a capacity, a line number, a mode
// and an inserted text, all taken from the input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "services/system/textlines.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 4)
        return 0;
    size_t const capacity = data[0] + 1u;
    int32_t const n = static_cast<int8_t>(data[1]);
    int32_t const mode = data[2] & 1;
    size_t const split = data[3] % (size - 3);
    std::string_view const rest(reinterpret_cast<char const*>(data + 4), size - 4);
    std::string_view const text = rest.substr(0, std::min(split, rest.size()));
    std::string_view const t = rest.substr(text.size());

    // The buffer is exactly capacity bytes, so any write past it is caught.
    std::vector<char> buffer(capacity);
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), capacity));
    if (text.size() < capacity)
        buffer[text.size()] = '\0';
    size_t const before = qrv::lines::textLength(buffer.data(), capacity);
    qrv::lines::lineCount({ buffer.data(), before });
    std::string_view line;
    qrv::lines::getLine({ buffer.data(), before }, n, line);
    std::string_view const inserted = t.substr(0, t.find('\0')); // texts end at a NUL
    qrv::lines::putLine(buffer.data(), capacity, inserted, n, mode);
    qrv::lines::deleteLine(buffer.data(), capacity, n);
    return 0;
}
