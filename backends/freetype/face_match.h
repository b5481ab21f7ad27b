// Where the FreeType text service finds the file of a face: fontconfig on
// a desktop system, a fixed table of shipped fonts where there is none (the
// web build). One matcher per text service.
#pragma once

#include <memory>
#include <string>

namespace qrv::platform::freetype {

struct FaceFile {
    std::string path;
    std::string family; // the matcher's first name for the face
    int index = 0;
    bool bold = false; // the face itself is bold
    bool italic = false; // the face itself is slanted
};

class FaceMatcher {
public:
    virtual ~FaceMatcher() = default;
    // The file of the family asked for, or the matcher's best substitute
    // unless exactOnly; japanese asks for a face that covers Japanese.
    virtual bool match(char const* family, bool japanese, bool bold, bool italic, bool exactOnly, FaceFile& out) = 0;
    // Makes the file readable before it is first opened; false when it
    // cannot be had. Files on disk need nothing.
    virtual bool prepare(FaceFile const&) { return true; }
};

std::unique_ptr<FaceMatcher> createFaceMatcher();

// Family names compare without regard to ASCII case.
inline bool sameFamily(char const* a, char const* b)
{
    for (; *a && *b; ++a, ++b) {
        char const x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        char const y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

} // namespace qrv::platform::freetype
