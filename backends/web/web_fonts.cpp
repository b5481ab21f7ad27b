// Faces in a page: no fontconfig, so a table names the font files shipped
// beside the runtime (fonts/, copied there by scripts/web-build.sh from the
// Debian packages a Linux system draws with) the way fontconfig resolves
// the same names there, so text pixels match. A file is fetched the first
// time a face of it is opened, so a page that draws no text in a face never
// downloads it.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "backends/freetype/face_match.h"
#include "backends/web/web_fetch.h"
#include "platform/platform.h"

namespace qrv::platform::freetype {

namespace {

constexpr char FONT_DIR[] = "/fonts/";

struct Face {
    char const* family; // as asked for, ASCII case ignored
    char const* file;
    char const* boldFile; // null: synthesised from file
    bool japanese; // covers Japanese
};

Face const kFaces[] = {
    { "DejaVu Sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", false },
    { "DejaVu Sans Mono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", false },
    { "DejaVu Serif", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", false },
    { "IPAGothic", "ipag.ttf", nullptr, true },
    { "IPAPGothic", "ipagp.ttf", nullptr, true },
    { "IPAMincho", "ipam.ttf", nullptr, true },
    { "IPAPMincho", "ipamp.ttf", nullptr, true },
    { "Unifont", "unifont.otf", nullptr, true },
};

// The generic names, as fontconfig's defaults on Debian resolve them.
struct Alias {
    char const* name;
    char const* latin;
    char const* japanese;
};

Alias const kAliases[] = {
    { "sans-serif", "DejaVu Sans", "IPAGothic" },
    { "sans", "DejaVu Sans", "IPAGothic" },
    { "serif", "DejaVu Serif", "IPAMincho" },
    { "monospace", "DejaVu Sans Mono", "IPAGothic" },
};

Face const* findFace(char const* family)
{
    for (auto const& f : kFaces) {
        if (sameFamily(f.family, family))
            return &f;
    }
    return nullptr;
}

class TableMatcher final : public FaceMatcher {
public:
    bool match(char const* family, bool japanese, bool bold, bool, bool exactOnly, FaceFile& out) override
    {
        char const* name = family && *family ? family : "sans-serif";
        Face const* face = findFace(name);
        if (!face) {
            for (auto const& a : kAliases) {
                if (sameFamily(a.name, name))
                    face = findFace(japanese ? a.japanese : a.latin);
            }
        }
        if (!face && exactOnly)
            return false;
        if (!face)
            face = findFace(japanese ? "IPAGothic" : "DejaVu Sans");
        out.family = face->family;
        out.index = 0;
        out.italic = false;
        out.bold = bold && face->boldFile;
        out.path = std::string(FONT_DIR) + (out.bold ? face->boldFile : face->file);
        return true;
    }

    bool prepare(FaceFile const& file) override
    {
        struct stat st;
        if (::stat(file.path.c_str(), &st) == 0)
            return true;
        if (file.path.compare(0, sizeof FONT_DIR - 1, FONT_DIR) != 0)
            return false;
        return qrv_web_fetch_beside("fonts", file.path.c_str() + sizeof FONT_DIR - 1) != 0;
    }
};

} // namespace

std::unique_ptr<FaceMatcher> createFaceMatcher()
{
    return std::make_unique<TableMatcher>();
}

} // namespace qrv::platform::freetype

namespace qrv::platform {

void shareOsFontLibrary() { }

} // namespace qrv::platform
