// qrvpack: builds, lists and extracts packed-data archives, and binds an
// archive to a copy of the runtime.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "base/objfile.h"
#include "host/binding.h"
#include "platform/fs.h"
#include "platform/native_text.h"
#include "services/files/archive.h"
#include "services/files/archive_writer.h"
#include "tools/qrvpack/target_dir.h"

namespace {

using qrv::ArchiveEntry;
using qrv::ArchiveMember;

// Turns files into one archive image and back, and places that image behind a runtime's bytes or
// next to a web page. main picks a command by its first argument, passes it the remaining ones and
// returns its result as the exit code: 0 on success, 1 through fail, while main itself gives 2 for
// a missing or unknown command. create, bind and web share one path: collectMembers loads the
// named files, buildArchive makes the image in memory, and writeAll puts it on disk. list and
// extract go the other way through loadDirectory, keeping the image in memory while its entries
// are used. Helpers return false and fill an error string, which the command then prints through
// fail.
constexpr char const* USAGE
    = "usage:\n"
      "  qrvpack create out.dpm files...\n"
      "  qrvpack list archive.dpm\n"
      "  qrvpack extract [--force] archive.dpm [dir]\n"
      "  qrvpack bind runtime out [--mode w|f|s] [--size WxH] [--flags N] [--plugins] files...\n"
      "  qrvpack web [--runtime dir] outdir start.ax [files...]\n"
      "\n"
      "bind lists the extension libraries the object files declare; --plugins copies\n"
      "them from the runtime's folder beside the bound program, where it loads them.\n"
      "web writes a page (index.html, qrvrun.js, qrvrun.wasm, fonts/ and sounds/ from the web\n"
      "runtime's folder, and data.dpm of the files) that any static web server serves.\n";

// Returns the exit code as well as printing, so a command can end with "return fail(...)". It
// writes to stderr, which keeps the output of list on stdout free of messages.
int fail(std::string const& message)
{
    std::fprintf(stderr, "qrvpack: %s\n", message.c_str());
    return 1;
}

// Reads to the end of the stream instead of asking for a size first. On a read error it returns
// false, and out may still hold the bytes that came before it.
bool readAll(std::string const& path, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    std::FILE* f = qrv::fs::openNative(path, "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    // fread may deliver less than a full chunk, so only n bytes are appended: a 70000-byte file
    // arrives as 65536 and then 4464. A result of 0 ends the loop for both end of file and
    // failure.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    // Tells a failed read from a plain end of file. It has to be asked before fclose, after which
    // the stream may no longer be used.
    bool const ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        error = "cannot read " + path;
    return ok;
}

// Writes a and then b with nothing between them, so b starts at offset a.size() in the file. bind
// relies on this to put the archive behind the runtime; the other callers pass an empty b.
bool writeAll(std::string const& path, std::vector<uint8_t> const& a, std::vector<uint8_t> const& b, std::string& error)
{
    // A failed write (a full disk) leaves an existing file as it was.
    qrv::fs::WholeFileWriter out(path);
    if (!out.opened()) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The chain stops at the first failure, so commit is reached only after both buffers were
    // written.
    bool const ok = out.write(a.data(), a.size()) && out.write(b.data(), b.size()) && out.commit();
    if (!ok)
        error = "cannot write " + path + " (it was left as it was)";
    return ok;
}

// Members from file paths: the member name is the file's own name (without
// its directories) in CP932, lower-cased.
bool collectMembers(std::vector<std::string> const& files, std::vector<ArchiveMember>& members, std::string& error)
{
    for (auto const& path : files) {
        // The backslash counts as a separator only where the platform's own separator is not "/";
        // elsewhere it is an ordinary character of a file name.
        size_t const slash = path.find_last_of(qrv::fs::SEPARATOR == '/' ? "/" : "/\\");
        std::string const base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string cp932;
        if (!qrv::utf8ToCp932(base, cp932)) {
            error = "file name \"" + base + "\" cannot be written in CP932";
            return false;
        }
        ArchiveMember m;
        // memberNameFor fills error without knowing the path, so the path is put in front of its
        // message here. For "data/Start.AX" the name passed in is "Start.AX" and the member
        // becomes "start.ax".
        if (!qrv::memberNameFor(cp932, m.name, error)) {
            error = path + ": " + error;
            return false;
        }
        if (!readAll(path, m.data, error))
            return false;
        members.push_back(std::move(m));
    }
    return true;
}

// A program packed to run by itself starts at start.ax.
void warnWithoutStart(std::vector<ArchiveMember> const& members, char const* why)
{
    // An exact comparison is enough because collectMembers has already lower-cased the names. A
    // missing start file gives only a warning, and the command goes on.
    for (auto const& m : members) {
        if (m.name == "start.ax")
            return;
    }
    std::fprintf(stderr, "qrvpack: warning: no start.ax among the files; %s\n", why);
}

int create(std::vector<std::string> const& args)
{
    if (args.size() < 2)
        return fail(std::string("create needs an output and at least one file\n") + USAGE);
    std::vector<ArchiveMember> members;
    std::vector<uint8_t> archive;
    std::string error;
    std::vector<std::string> const files(args.begin() + 1, args.end());
    // The steps run in order and stop at the first failure, with error filled by the step that
    // failed. The output is touched last, so an unreadable input file leaves an earlier archive
    // alone.
    if (!collectMembers(files, members, error) || !qrv::buildArchive(members, archive, error)
        || !writeAll(args[0], archive, {}, error))
        return fail(error);
    return 0;
}

// Hands back the whole file along with its directory, because an entry holds only an offset and a
// size. A caller that wants a member's bytes must keep image unchanged for as long as it uses the
// entries.
bool loadDirectory(
    std::string const& path, std::vector<uint8_t>& image, std::vector<ArchiveEntry>& entries, std::string& error)
{
    if (!readAll(path, image, error))
        return false;
    if (!qrv::readArchiveDirectory(image.data(), image.size(), entries, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int list(std::vector<std::string> const& args)
{
    if (args.size() != 1)
        return fail(std::string("list needs one archive\n") + USAGE);
    std::vector<uint8_t> image;
    std::vector<ArchiveEntry> entries;
    std::string error;
    if (!loadDirectory(args[0], image, entries, error))
        return fail(error);
    for (auto const& e : entries) {
        // The cast matches the argument to %llu whatever integer type the size has. Names are
        // stored in CP932 and are converted for the UTF-8 console.
        std::printf("%10llu  %s\n", static_cast<unsigned long long>(e.size), qrv::cp932ToUtf8(e.name).c_str());
    }
    return 0;
}

// A member's file in the target directory, as found before anything is written.
struct Target {
    std::string name; // native (UTF-8) file name
    // Points into the entries vector given to planExtract, so that vector must neither change nor
    // go away while the targets are in use.
    ArchiveEntry const* entry = nullptr;
    // Decides the cleanup after a failed run: only a file that was not there before is removed
    // again.
    bool existed = false;
};

// Checks where every member would go: names and files are all judged before
// the first byte is written, so a refusal leaves the directory as it was.
bool planExtract(qrvpack::TargetDir& dir, std::vector<ArchiveEntry> const& entries, qrvpack::FileId const& archive,
    bool force, std::vector<Target>& targets, std::string& error)
{
    std::vector<std::string> names;
    // All names are checked before the loop below turns the first one into a file name, so a
    // refused name is never looked up in the directory.
    for (auto const& e : entries) {
        if (!qrv::checkMemberName(e.name, error))
            return false;
        names.push_back(e.name);
    }
    if (!qrv::checkUniqueNames(names, error))
        return false;
    for (auto const& e : entries) {
        Target t { qrv::cp932ToUtf8(e.name), &e, false };
        qrvpack::EntryKind kind = qrvpack::EntryKind::Missing;
        qrvpack::FileId id;
        if (!dir.inspect(t.name, kind, id, error))
            return false;
        // A missing file needs no further test. For an existing one the refusals that --force
        // cannot lift come first, and --force itself is asked last.
        if (kind != qrvpack::EntryKind::Missing) {
            t.existed = true;
            if (kind == qrvpack::EntryKind::Link) {
                error = t.name + " is a symbolic link; nothing is written through one";
                return false;
            }
            // Compares file identity instead of the path text, so the archive is recognised even
            // when the member name and the path on the command line spell it differently.
            if (id == archive) {
                error = t.name + " is the archive being extracted";
                return false;
            }
            if (kind != qrvpack::EntryKind::File) {
                error = t.name + " exists and is not a regular file";
                return false;
            }
            if (!force) {
                error = t.name + " exists (--force replaces existing files)";
                return false;
            }
        }
        targets.push_back(std::move(t));
    }
    return true;
}

// Member names come from the archive and are treated as hostile: see
// planExtract and writeMember.
int extract(std::vector<std::string> const& args)
{
    bool force = false;
    std::vector<std::string> positional;
    for (auto const& a : args) {
        // Options may stand before, between or after the positional arguments. Only a leading "--"
        // marks one, so a name that starts with a single "-" is taken as a path.
        if (a == "--force")
            force = true;
        else if (a.rfind("--", 0) == 0)
            return fail("unknown option " + a + "\n" + USAGE);
        else
            positional.push_back(a);
    }
    if (positional.empty() || positional.size() > 2)
        return fail(std::string("extract needs an archive and at most one directory\n") + USAGE);
    std::string const& path = positional[0];
    std::string const dir = positional.size() == 2 ? positional[1] : ".";
    std::vector<uint8_t> image;
    std::vector<ArchiveEntry> entries;
    std::string error;
    if (!loadDirectory(path, image, entries, error))
        return fail(error);
    // Taken before anything is written, so that planExtract can refuse a member that would replace
    // the archive itself.
    qrvpack::FileId archive;
    if (!qrvpack::fileIdOf(path, archive, error))
        return fail(error);
    qrvpack::TargetDir target;
    if (!target.open(dir, error))
        return fail(error);
    std::vector<Target> targets;
    bool ok = planExtract(target, entries, archive, force, targets, error);
    size_t written = 0;
    // If planning failed, ok is already false, the loop does not run and written stays 0, so the
    // cleanup below has nothing to remove.
    while (ok && written < targets.size()) {
        Target const& t = targets[written];
        ok = target.write(t.name, t.existed, image.data() + t.entry->offset, t.entry->size, error);
        // Counts the failed write too, because it may have left a file behind. If the second of
        // three writes fails, written is 2: the cleanup looks at the first two targets and leaves
        // the third alone.
        ++written;
    }
    if (!ok) {
        // Files this run created go again; replaced ones cannot come back.
        for (size_t i = 0; i < written; ++i) {
            if (!targets[i].existed)
                target.remove(targets[i].name);
        }
    }
    return ok ? 0 : fail(error);
}

// Accepts a decimal number only if the whole text is used and it lies within min and max, both
// included. value is overwritten even when the result is false, so callers must not use it then.
bool parseNumber(std::string const& text, long min, long max, long& value)
{
    // strtol turns an empty text into 0 with end at the terminator, which would pass the test
    // below wherever 0 is in range.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not reset it on success, so a value left by
    // an earlier call would look like a failure.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= min && value <= max;
}

// The folder part of a native path ("" for a bare name).
std::string folderOf(std::string const& path)
{
    // Keeps the trailing separator, so a file name can be appended directly: "bin/run" gives
    // "bin/", and a bare "run" gives "", which stays in the current folder.
    size_t const slash = path.find_last_of(qrv::fs::SEPARATOR == '/' ? "/" : "/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Extension libraries are no archive members: a bound program loads them
// from its own folder. Names them, and with copy places them there from the
// runtime's folder.
bool placePlugins(std::vector<ArchiveMember> const& members, std::string const& runtime, std::string const& out,
    bool copy, std::string& error)
{
    std::vector<std::string> libraries;
    for (auto const& m : members) {
        // The length test comes first because the sizes are unsigned: for a shorter name, size() -
        // 3 would wrap around to a huge position.
        if (m.name.size() < 3 || m.name.compare(m.name.size() - 3, 3, ".ax") != 0)
            continue;
        for (std::string const& name : qrv::objectLibraryNames(m.data)) {
            // Names are compared and stored in lower case, so two object files that declare
            // "Foo.dll" and "foo.dll" lead to one note or one copy.
            if (std::find(libraries.begin(), libraries.end(), qrv::lowerMemberName(name.c_str())) == libraries.end())
                libraries.push_back(qrv::lowerMemberName(name.c_str()));
        }
    }
    for (std::string const& library : libraries) {
        std::string const shown = qrv::cp932ToUtf8(library);
        if (!copy) {
            std::fprintf(stderr,
                "qrvpack: %s uses the extension library %s: it must lie beside %s (--plugins copies it there)\n",
                out.c_str(), shown.c_str(), out.c_str());
            continue;
        }
        std::string from, tried;
        // One library may have several possible file names. They are tried in the order given, the
        // first one found is copied, and tried gathers the paths for the error message.
        for (std::string const& name : qrv::fs::pluginFileNames(library)) {
            std::string script;
            if (!qrv::utf8ToCp932(folderOf(runtime), script))
                continue;
            script += name;
            tried += (tried.empty() ? "" : ", ") + qrv::cp932ToUtf8(script);
            if (qrv::fs::exists(script.c_str())) {
                // script is a CP932 path, as needed for the lookup; readAll opens native paths, so
                // it is converted before use.
                from = qrv::fs::nativePath(script.c_str());
                std::string const to = folderOf(out) + qrv::cp932ToUtf8(name);
                std::vector<uint8_t> bytes;
                if (!readAll(from, bytes, error) || !writeAll(to, bytes, {}, error))
                    return false;
                std::fprintf(stderr, "qrvpack: copied %s to %s\n", from.c_str(), to.c_str());
                break;
            }
        }
        if (from.empty()) {
            error = "cannot find the extension library " + shown + " beside the runtime: looked for " + tried;
            return false;
        }
    }
    return true;
}

int bind(std::vector<std::string> const& args)
{
    char mode = 'w';
    long width = 640;
    long height = 480;
    long flags = 0;
    bool plugins = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        // An option that needs a value but stands last matches none of the value branches and ends
        // up as an unknown option.
        bool const hasValue = i + 1 < args.size();
        if (a == "--mode" && hasValue) {
            std::string const& m = args[++i];
            if (m != "w" && m != "f" && m != "s")
                return fail("--mode takes w (window), f (full screen) or s (screen saver)");
            mode = m[0];
        } else if (a == "--size" && hasValue) {
            std::string const& s = args[++i];
            // Splits at the first "x": "640x480" gives "640" and "480". In "640x480x2" the second
            // part is "480x2", which parseNumber refuses because text is left over.
            size_t const x = s.find('x');
            if (x == std::string::npos || !parseNumber(s.substr(0, x), 1, 32767, width)
                || !parseNumber(s.substr(x + 1), 1, 32767, height))
                return fail("--size takes WxH with both between 1 and 32767");
        } else if (a == "--flags" && hasValue) {
            if (!parseNumber(args[++i], -32768, 32767, flags))
                return fail("--flags takes a number between -32768 and 32767");
        } else if (a == "--plugins") {
            plugins = true;
        } else if (a.rfind("--", 0) == 0) {
            return fail("unknown option " + a + "\n" + USAGE);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 3)
        return fail(std::string("bind needs a runtime, an output and at least one file\n") + USAGE);

    std::string error;
    std::vector<uint8_t> image;
    if (!readAll(positional[0], image, error))
        return fail(error);
    // The result is an offset into image, negative when there is no block to fill in. Checking it
    // here rejects a wrong runtime file before the members are read.
    int64_t const block = qrv::findBindingBlock(image.data(), image.size(), error);
    if (block < 0)
        return fail(positional[0] + ": " + error);

    std::vector<ArchiveMember> members;
    std::vector<uint8_t> archive;
    std::vector<std::string> const files(positional.begin() + 2, positional.end());
    if (!collectMembers(files, members, error) || !qrv::buildArchive(members, archive, error))
        return fail(error);
    warnWithoutStart(members, "the bound program loads start.ax");

    // Changes only the copy in memory. The size of image is passed because the archive is appended
    // directly behind it, so image must not grow or shrink before writeAll. The narrowing casts
    // lose nothing, since the option ranges fit into 16 bits and so do the defaults.
    if (!qrv::writeBinding(image.data() + block, static_cast<int64_t>(image.size()), mode, static_cast<int16_t>(width),
            static_cast<int16_t>(height), static_cast<int16_t>(flags), error))
        return fail(error);
    std::string const& out = positional[1];
    if (!writeAll(out, image, archive, error))
        return fail(error);
    // Only the runtime's bytes were copied, not its permissions, so the right to execute has to be
    // set separately.
    if (!qrv::fs::setExecutable(out))
        return fail("cannot make " + out + " executable");
    // Runs after the program is written, so a library that cannot be found or copied makes the
    // command fail while the bound file stays in place.
    if (!placePlugins(members, positional[0], out, plugins, error))
        return fail(error);
    return 0;
}

#ifndef QRV_WEB_RUNTIME_DIR
// Used when the build does not define the folder itself.
#define QRV_WEB_RUNTIME_DIR "/usr/share/quarve/web"
#endif

// findWebRuntime requires these files and web copies them, so a name added here becomes both
// mandatory and part of the page.
char const* const kWebRuntimeFiles[] = { "index.html", "qrvrun.js", "qrvrun.wasm" };
// The folders beside the runtime whose files a page fetches when it needs
// them: fonts when it draws text in them, the sound font at its first MIDI
// item. A runtime may lack one (its page does without).
char const* const kWebRuntimeFolders[] = { "fonts", "sounds" };

// The first folder that holds the web runtime's files; otherwise an
// error naming what is missing where.
bool findWebRuntime(std::vector<std::string> const& candidates, std::filesystem::path& found, std::string& error)
{
    namespace fs = std::filesystem;
    for (std::string const& candidate : candidates) {
        fs::path const dir = fs::u8path(candidate);
        // Keeps the first missing name and skips the later tests. A folder holding only index.html
        // is reported as lacking qrvrun.js.
        char const* missing = nullptr;
        for (char const* name : kWebRuntimeFiles) {
            if (!missing && !fs::is_regular_file(dir / name))
                missing = name;
        }
        if (!missing) {
            found = dir;
            return true;
        }
        // Collects one reason per rejected folder, so the final message covers every place that
        // was searched.
        error += (error.empty() ? "" : "; ") + candidate + " holds no web runtime (" + missing + " is missing)";
    }
    error += "; scripts/web-build.sh makes one in build-web/bin, the quarve-web package installs one";
    return false;
}

// The page: the web runtime's three files and the program's archive.
int web(std::vector<std::string> const& args)
{
    // Without --runtime: share/quarve/web of the installation this qrvpack
    // runs from (wherever it was unpacked), then of the prefix it was built for.
    std::vector<std::string> runtimes;
    std::string const exeDir = qrv::fs::executableDir();
    if (!exeDir.empty())
        runtimes.push_back(exeDir + "/../share/quarve/web");
    // Skips the built-in folder only if it is spelled exactly like the first candidate, which
    // avoids searching and reporting the same path twice.
    if (runtimes.empty() || runtimes.front() != QRV_WEB_RUNTIME_DIR)
        runtimes.push_back(QRV_WEB_RUNTIME_DIR);
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        // Replaces the default candidates instead of joining them, so a wrong --runtime folder is
        // an error and not a silent fall back to an installed runtime.
        if (args[i] == "--runtime" && i + 1 < args.size())
            runtimes = { args[++i] };
        else if (args[i].rfind("--", 0) == 0)
            return fail("unknown option " + args[i] + "\n" + USAGE);
        else
            positional.push_back(args[i]);
    }
    if (positional.size() < 2)
        return fail(std::string("web needs an output folder and at least start.ax\n") + USAGE);
    namespace fs = std::filesystem;
    fs::path from;
    // Kept apart from error because findWebRuntime may leave text here even when it succeeds with
    // a later candidate.
    std::string runtimeError;
    if (!findWebRuntime(runtimes, from, runtimeError))
        return fail(runtimeError);

    std::vector<ArchiveMember> members;
    std::vector<uint8_t> archive;
    std::string error;
    std::vector<std::string> const files(positional.begin() + 1, positional.end());
    // The archive is complete in memory before the output folder is made, so a bad input file
    // leaves nothing behind.
    if (!collectMembers(files, members, error) || !qrv::buildArchive(members, archive, error))
        return fail(error);
    warnWithoutStart(members, "the page runs start.ax");

    fs::path const out = fs::u8path(positional[0]);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec)
        return fail("cannot create " + positional[0] + ": " + ec.message());
    for (char const* name : kWebRuntimeFiles) {
        std::vector<uint8_t> bytes;
        if (!readAll((from / name).string(), bytes, error) || !writeAll((out / name).string(), bytes, {}, error))
            return fail(error);
    }
    // Unlike the three files above, a folder the runtime lacks is skipped without an error.
    for (char const* folder : kWebRuntimeFolders) {
        if (!fs::is_directory(from / folder))
            continue;
        fs::create_directories(out / folder, ec);
        // Looks at one level only: subfolders are not regular files, so they and their contents
        // are left out.
        for (auto const& file : fs::directory_iterator(from / folder, ec)) {
            if (ec || !file.is_regular_file())
                continue;
            // Overwriting lets web run again into the same folder, where these files already
            // exist.
            fs::copy_file(file.path(), out / folder / file.path().filename(), fs::copy_options::overwrite_existing, ec);
            if (ec)
                return fail("cannot copy " + file.path().string() + ": " + ec.message());
        }
    }
    if (!writeAll((out / "data.dpm").string(), archive, {}, error))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qrv::fs::failOversizedWrites();
    qrv::platform::useUtf8Console();
    std::vector<std::string> const argsWithCommand = qrv::platform::programArguments(argc, argv);
    if (argsWithCommand.size() < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string const command = argsWithCommand[1];
    // Recognised only when given alone; with further arguments they fall through to the usage text
    // and exit code 2.
    if (argsWithCommand.size() == 2 && (command == "--help" || command == "--version")) {
        if (command == "--help")
            std::fputs(USAGE, stdout);
        else
            std::printf("qrvpack %s\n", QRV_VERSION);
        return 0;
    }
    // Drops the program name and the command. The size test above guarantees that both are there,
    // so the range is valid and may be empty.
    std::vector<std::string> const args(argsWithCommand.begin() + 2, argsWithCommand.end());
    if (command == "create")
        return create(args);
    if (command == "list")
        return list(args);
    if (command == "extract")
        return extract(args);
    if (command == "bind")
        return bind(args);
    if (command == "web")
        return web(args);
    std::fputs(USAGE, stderr);
    return 2;
}
