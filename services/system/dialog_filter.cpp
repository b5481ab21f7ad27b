// Filter building of the file dialogs.
#include "services/system/dialog_filter.h"

#include <cstdio>
#include <cstring>

#include "base/bounded_text.h"

namespace qrv {

namespace {

// "ﾌｧｲﾙ" (file) in half-width katakana, and the all-files entry
// "すべてのﾌｧｲﾙ (*.*)@*.*@@" in CP932.
constexpr char FILE_WORD[] = "\xCC\xA7\xB2\xD9";
constexpr char ALL_FILES[] = "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\xCC\xA7\xB2\xD9 (*.*)@*.*@@";

// Appends text to the NUL-terminated dst, keeping at most limit bytes of text.
void append(char* dst, size_t limit, char const* text)
{
    size_t have = std::strlen(dst);
    size_t add = std::strlen(text);
    if (have >= limit)
        return;
    if (add > limit - have)
        add = limit - have;
    std::memcpy(dst + have, text, add);
    dst[have + add] = 0;
}

} // namespace

size_t buildFileFilter(char const* ext, char const* desc, char* filter, char* fileName)
{
    std::memset(filter, 0, FILTER_BUFFER_SIZE);
    std::memset(fileName, 0, FILE_NAME_BUFFER_SIZE);
    char extension[EXTENSION_SIZE];
    copyText(extension, sizeof extension, ext && *ext ? ext : "*");
    std::snprintf(fileName, FILE_NAME_BUFFER_SIZE, "*.%s", extension);

    // Room for the text: two bytes stay for the NULs that end the list.
    constexpr size_t limit = FILTER_BUFFER_SIZE - 2;
    if (extension[0] != '*') {
        char description[DESCRIPTION_SIZE] = {};
        if (desc && *desc) {
            copyText(description, sizeof description, desc);
        } else {
            copyText(description, sizeof description, extension);
            append(description, sizeof description - 1, FILE_WORD);
        }
        append(filter, limit, description);
        append(filter, limit, " (*.");
        append(filter, limit, extension);
        append(filter, limit, ")@*.");
        append(filter, limit, extension);
        append(filter, limit, "@");
    }
    append(filter, limit, ALL_FILES);

    size_t length = std::strlen(filter);
    for (size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(filter[i]);
        if (c & 0x80)
            ++i;
        else if (c == '@')
            filter[i] = 0;
    }
    // The list ends at the first empty text.
    size_t end = 0;
    while (end + 1 < FILTER_BUFFER_SIZE && !(filter[end] == 0 && (end == 0 || filter[end - 1] == 0)))
        ++end;
    return end + 1;
}

} // namespace qrv
