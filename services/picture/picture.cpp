// The picture readers in use, by kind, and the kind a file name asks for.
#include "services/picture/picture.h"

#include <cstring>

namespace qrv::picture {

namespace {

// A table of function pointers indexed by the kind's value: slots start null, setPictureReader
// fills them, and slot 0 (None) stays null, so readerOf can return a reference for it too.
PictureReader g_readers[4];

} // namespace

PictureReader const& readerOf(PictureKind kind)
{
    return g_readers[static_cast<int>(kind)];
}

void setPictureReader(PictureKind kind, PictureReader const& reader)
{
    if (kind != PictureKind::None)
        g_readers[static_cast<int>(kind)] = reader;
}

PictureKind pictureKind(char const* name)
{
    // The first dot counts, so "a.b.bmp" yields "b.bmp", which is too long and gives None.
    char const* dot = name ? std::strchr(name, '.') : nullptr;
    if (!dot)
        return PictureKind::None;
    char ext[4] = {};
    size_t n = 0;
    for (char const* p = dot + 1; *p; ++p) {
        // Refusing a fourth character keeps ext[3] zero, which the strcmp calls below need.
        if (n == 3)
            return PictureKind::None;
        char c = *p;
        ext[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    if (!std::strcmp(ext, "bmp"))
        return PictureKind::Bmp;
    if (!std::strcmp(ext, "mag"))
        return PictureKind::Mag;
    if (!std::strcmp(ext, "jpg"))
        return PictureKind::Jpeg;
    return PictureKind::None;
}

} // namespace qrv::picture
