// File-system access for names that come from scripts.
//
// Script names are CP932 texts written for a file system that ignores case
// and separates directories with "\". Every file access of the runtime goes
// through this one rule: on Linux a name is converted to UTF-8, "\" works as
// a directory separator, and when the exact name does not exist each path
// component is matched without regard to ASCII case (an existing exact match
// always wins). On Windows names pass through unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qrv::fs {

// The native path for a script name (resolving case where the exact name is
// missing). For a name to be created, the last component is kept as written
// unless an entry matching it without regard to case already exists.
std::string nativePath(char const* scriptName);

// fopen through nativePath; mode as for fopen ("rb", "wb", "r+b").
std::FILE* open(char const* scriptName, char const* mode);

// Size of an open file, or -1.
int64_t fileLength(std::FILE* f);

// The current directory as a CP932 text (cut to size - 1 bytes).
std::string currentDir();
bool changeDir(char const* scriptName);
bool makeDir(char const* scriptName);
bool removeFile(char const* scriptName);
bool exists(char const* scriptName);

// Full path of the running executable (native form) and its directory as a
// CP932 text without a trailing separator.
std::string executablePath();
std::string executableDir();
// The executable's full path as a CP932 text, usable wherever a script name
// is expected (for example openArchive); empty when it cannot be expressed.
std::string executablePathText();

// 64-bit seek (from the start) and position of an open file.
bool seek(std::FILE* f, int64_t position);
int64_t tell(std::FILE* f);

// True when both names exist and are the same file.
bool sameFile(char const* scriptNameA, char const* scriptNameB);

// fopen of a native path (UTF-8), as the tools take them from their command
// lines; no name rule applies.
std::FILE* openNative(std::string const& nativePath, char const* mode);

// Marks a file as executable by everyone who may read it (no-op where the
// file system has no such mode). Takes a native path.
bool setExecutable(std::string const& nativePath);

// The file names a plug-in library that scripts name as on Windows
// ("koru.dll") is looked for under, in the order the runtime tries them
// (on POSIX systems "koru.so" first).
std::vector<std::string> pluginFileNames(std::string const& scriptName);

// One entry of a directory listing; name in CP932.
struct DirEntry {
    std::string name;
    bool directory = false;
    bool hidden = false;
    bool system = false;
};

// Lists a directory (a script name; "" = the current directory): "." and
// ".." first, then the other entries sorted byte-wise without regard to
// ASCII case, the order of a directory search on a case-insensitive file
// system. Entries whose names CP932 cannot hold are left out (no script
// could name them). False when the directory cannot be read.
bool listDirectory(char const* scriptDir, std::vector<DirEntry>& out);

// Puts entries into the order listDirectory promises ("." and ".." first, the
// rest without regard to ASCII case); the systems' listings share it.
void orderListing(std::vector<DirEntry>& entries);

// Makes a write past the process's file-size limit fail like one on a full
// disk instead of ending the process; the programs call it at start-up.
void failOversizedWrites();

// Writes a whole file so that it ends complete or not at all: the bytes go
// to a new file beside the target, which takes the target's place only when
// commit() finds every byte written and the file closed. A full disk or a
// failed write leaves an existing target as it was and no partial file. A
// target that exists but is not a regular file (a device, a pipe) is written
// in place, as is one in a directory where no new file may be made. A new
// file gets the mode a plain create would give it, a replaced one keeps its
// own; a symbolic link is followed, not replaced.
class WholeFileWriter {
public:
    // Takes a native path (nativePath of a script name, or a tool's argument).
    explicit WholeFileWriter(std::string nativeTarget);
    ~WholeFileWriter();
    WholeFileWriter(WholeFileWriter const&) = delete;
    WholeFileWriter& operator=(WholeFileWriter const&) = delete;

    bool opened() const { return file_ != nullptr; }
    // False once any write came up short; later writes are skipped.
    bool write(void const* data, size_t size)
    {
        if (!file_ || failed_)
            return false;
        failed_ = size != 0 && std::fwrite(data, 1, size, file_) != size;
        return !failed_;
    }
    // Moves the write position (a gap reads as zeros).
    bool seekTo(int64_t position)
    {
        if (!file_ || failed_)
            return false;
        failed_ = !seek(file_, position);
        return !failed_;
    }
    // Puts the file in place. False (the target untouched, unless written in
    // place) when a write, the flush or the close failed.
    bool commit();

private:
    std::string target_, temp_; // temp_ empty: written in place
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Directory separator of the platform's native paths.
#ifdef _WIN32
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

} // namespace qrv::fs
