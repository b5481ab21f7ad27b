// Faces found through fontconfig.
#include <fontconfig/fontconfig.h>

#include <string>
#include <string_view>

#include "backends/freetype/face_match.h"
#include "platform/platform.h"

namespace qrv::platform::freetype {

namespace {

// Holders of fontconfig: the matchers alive, and one more for good once a
// toolkit of the process shares it (it must never be finalised under it).
int g_fontconfigUsers = 0;

class FontconfigMatcher final : public FaceMatcher {
public:
    ~FontconfigMatcher() override
    {
        // fontconfig keeps its configuration until told to let it go.
        if (m_ready && --g_fontconfigUsers == 0)
            FcFini();
    }

    bool match(char const* family, bool japanese, bool bold, bool italic, bool exactOnly, FaceFile& out) override;

private:
    // fontconfig reads its whole configuration when it starts (a good part
    // of the runtime's start-up), so it starts with the first font lookup.
    bool ready()
    {
        if (!m_tried) {
            m_tried = true;
            m_ready = FcInit() != 0;
            if (m_ready)
                ++g_fontconfigUsers;
        }
        return m_ready;
    }
    bool m_tried = false;
    bool m_ready = false;
};

bool FontconfigMatcher::match(char const* family, bool japanese, bool bold, bool italic, bool exactOnly, FaceFile& out)
{
    if (!ready())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    if (family && *family)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<FcChar8 const*>(family));
    if (japanese)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<FcChar8 const*>("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;

    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        ok = true;
        if (exactOnly && family) {
            ok = false;
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                if (name && sameFamily(reinterpret_cast<char const*>(name), family)) {
                    ok = true;
                    break;
                }
            }
        }
    }
    if (ok) {
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        FcChar8* name = nullptr;
        FcPatternGetString(match, FC_FAMILY, 0, &name);
        out.family = name ? reinterpret_cast<char const*>(name) : "";
        out.path = reinterpret_cast<char const*>(file);
        out.index = index;
        // A face without a bold style comes back with the bold weight asked
        // for and "embolden" set: the bold is then ours to draw.
        FcBool embolden = FcFalse;
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
        out.bold = weight >= FC_WEIGHT_DEMIBOLD && !embolden;
        out.italic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

} // namespace

std::unique_ptr<FaceMatcher> createFaceMatcher()
{
    return std::make_unique<FontconfigMatcher>();
}

} // namespace qrv::platform::freetype

namespace qrv::platform {

void shareOsFontLibrary()
{
    static bool shared = false;
    if (!shared && FcInit())
        ++freetype::g_fontconfigUsers;
    shared = true;
}

} // namespace qrv::platform
