// The packed-data archive and the file layer through which every
// script-visible file is read.
//
// Archive layout (integers little-endian, unsigned 32-bit; offsets relative to
// the archive's start in its host file):
//
//   header, 16 bytes     "DPMX", data-area offset, entry count, 0
//   directory            entry count x 32 bytes:
//                          name[16] lower case, NUL-padded (16 bytes: no NUL)
//                          0, 0, data offset (from the data area), size
//   data area            the members' bytes
//
// A name is looked up in the active archive first and taken from the disk
// (through platform/fs.h) only when the archive does not hold it, so archive
// members and disk files are alike to every consumer. Only one stream is open
// through this layer at a time.
//
// The archive is treated as hostile: entry counts are never trusted beyond
// the entries the file really holds, and a member whose directory range runs
// past the end of the file is cut to the bytes that exist (its size, as
// fileSize and the bounded readers report it, is the cut size). Nothing is
// allocated from a directory field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qrv {

constexpr size_t ARCHIVE_HEADER_SIZE = 16;
constexpr size_t ARCHIVE_ENTRY_SIZE = 32;
constexpr size_t ARCHIVE_NAME_SIZE = 16; // name field of a directory entry
constexpr size_t FILE_NAME_MAX = 255; // longer file names are refused outright (not archive paths)

// Makes the archive at startOffset of path the active archive. path is a name
// in the scripts' form (CP932, "\" allowed; see platform/fs.h). Returns 0, or
// -1 (archive inactive) when the file cannot be opened or holds no "DPMX"
// header there.
int openArchive(char const* path, int64_t startOffset);

// Makes the archive inactive again (tests, shutdown).
void closeArchive();

bool archiveActive();

// Path of the active archive's host file ("" when none).
std::string const& archivePath();

// "path,offset" of the active archive for plug-ins, or ",-1" when none.
std::string archiveInfo();

// Looks name up in the active archive. On success the current stream is the
// archive file positioned at the member's first byte and 0 is returned;
// otherwise -1 and no stream is open.
int findMember(char const* name);

// The stream to read a file: the archive member when the active archive holds
// the name, else the disk file. nullptr when neither exists (or the name is
// longer than FILE_NAME_MAX). An archive stream is positioned at the member
// but not limited to it; readStream() below never reads past its end.
std::FILE* openRead(char const* name);
void closeRead();

// Size of the file open through openRead (member size or disk file length),
// or -1 when no stream is open.
int64_t streamSize();

// Reads up to size bytes from the current stream, never beyond the end of the
// member (or file). Returns the number of bytes read.
size_t readStream(void* buffer, size_t size);

// Reads up to size bytes of the file, starting offset bytes into it (a
// negative offset counts as 0), into buffer. Returns the number of bytes read,
// or -1 when the file cannot be found or opened.
int32_t readFile(char const* name, void* buffer, uint32_t size, int32_t offset);

// Size of the member or disk file in bytes, or -1 when there is none.
int64_t fileSize(char const* name);

// Reads a whole member or disk file into out. Files larger than limit bytes
// are refused. Returns false when the file is missing, too large or cannot
// be read completely.
bool readWholeFile(char const* name, std::vector<uint8_t>& out, size_t limit);

// Lowered copy of a member name: ASCII A-Z become a-z; every other byte
// (both bytes of a double-byte character too) is kept.
std::string lowerMemberName(char const* name);

} // namespace qrv
