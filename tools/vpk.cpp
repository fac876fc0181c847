// The packet archive tool: builders, the checked writer, the lister, the
// format checker and the vpk command line.
#include "tools/vpk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "archive/archive.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/host/command_line.h"
#include "platform/host/json_writer.h"
#include "velor_version.h"

namespace vpk {

namespace {

namespace fs = std::filesystem;

// Gives exactly `width` bytes: short text is padded with spaces on the right, and text past the
// width is dropped without a word. "AB" in a field of 4 becomes "AB" and two spaces. Callers that
// care about a cut must check the length first, as writeArchive does through entryNameProblem and
// entrySizeProblem.
void appendField(Bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '});
    }
}

// `code` is an errno value. A caller takes it before any clean-up call, since close or remove
// could change errno.
std::string hostError(int code) {
    return std::generic_category().message(code);
}

// The result holds at least the two quotes even for an empty name; listingLines relies on that to
// tell "no entry" from "an entry with an empty name".
std::string quotedName(std::string_view cp437) {
    return "\"" + printableName(cp437) + "\"";
}

const char* const usageText =
    "usage: vpk create [--no-marker] ARCHIVE FILE...\n"
    "       vpk list [--json] ARCHIVE\n"
    "       vpk test ARCHIVE\n"
    "       vpk [COMMAND] -h | --help\n"
    "       vpk --version\n"
    "Creates, lists and checks packet archives.\n"
    "\n"
    "Commands:\n"
    "  create  write ARCHIVE from the FILEs, each entry named by its file's base\n"
    "          name (a DOS 8.3 name) and holding 1 to 16,777,215 bytes\n"
    "  list    print each entry's name, size and offset, then where the archive ends\n"
    "  test    check the whole archive against the format\n"
    "\n"
    "Options:\n"
    "      --no-marker  (create) leave out the end marker\n"
    "      --json       (list) print the listing as one JSON object\n"
    "  -h, --help       show this text, or with a COMMAND that command's usage\n"
    "      --version    show the version\n"
    "\n"
    "Exit status: 0 success (test: the archive is sound), 1 problems in the\n"
    "archive (list, test) or a file that could not be read or written (standard\n"
    "output too, a reader that went away included), 2 bad usage.\n";

const char* const createHelp =
    "usage: vpk create [--no-marker] ARCHIVE FILE...\n"
    "Writes a packet archive of the FILEs, each entry named by the file's base\n"
    "name (a DOS 8.3 name) and holding 1 to 16,777,215 bytes, followed by the\n"
    "end marker unless --no-marker is given. Nothing is written when a file\n"
    "cannot go into the archive; a FILE that is the ARCHIVE itself is refused.\n";

const char* const listHelp =
    "usage: vpk list [--json] ARCHIVE\n"
    "Prints each entry's name, size and offset, then where the archive ends.\n"
    "Exits with 1 when the archive has problems (vpk test shows them).\n"
    "With --json the listing is one JSON object: the archive, the status, the\n"
    "outcome, the entries with their names, sizes and offsets, where the archive\n"
    "ends, and its problems.\n";

// The 20 here repeats shownProblems as plain text, so the two must be changed together.
const char* const testHelp =
    "usage: vpk test ARCHIVE\n"
    "Checks the whole archive against the format: prints \"ok\" and exits with\n"
    "0, or reports the problems on standard error (the first 20 of them, how\n"
    "many more there are, and a summary line) and exits with 1.\n";

// Problem lines vpk test shows before it only counts the rest.
constexpr std::size_t shownProblems = 20;

// The ids start at 0, and runVpk uses -1 for "neither help nor version asked for", so no id may be
// negative.
enum OptionId { optionHelp, optionVersion, optionNoMarker, optionJson };

constexpr platform::OptionSpec optionSpecs[] = {
    {"help", 'h', false, optionHelp},
    {"version", 0, false, optionVersion},
    {"no-marker", 0, false, optionNoMarker},
    {"json", 0, false, optionJson},
};

// These words are the values of "end" in the JSON listing, so changing one changes what readers of
// that output see. The switch has no default, which lets a compiler warn about a new ArchiveEnd
// value; the last case leaves the switch so that the function ends in a return.
const char* endWord(ArchiveEnd end) {
    switch (end) {
        case ArchiveEnd::endMarker:
            return "end_marker";
        case ArchiveEnd::endOfFile:
            return "end_of_file";
        case ArchiveEnd::cutShort:
            return "cut_short";
        case ArchiveEnd::sizeTooLarge:
            break;
    }
    return "size_too_large";
}

// vpk list --json: the listing as one object. `error` says why the archive
// could not be read ("" when it was).
std::string listingJson(const std::string& archivePath, const Listing& listing,
                        const std::vector<std::string>& problems, ExitStatus status,
                        const std::string& error) {
    platform::JsonWriter json;
    json.beginObject();
    json.field("archive", archivePath);
    json.field("status", exitCode(status));
    // An unreadable archive gives a short object: archive, status and error, with no outcome,
    // entries or end. The listing may be half filled at this point and is not looked at.
    if (!error.empty()) {
        json.field("error", error);
        json.endObject();
        return json.text();
    }
    // The outcome follows from the problems and the status comes from the caller, so the caller
    // must derive both from the same list, as runVpk does.
    json.field("outcome", problems.empty() ? "sound" : "problems");
    json.field("files", static_cast<std::uint64_t>(listing.entries.size()));
    json.key("entries");
    json.beginArray();
    for (const ListedEntry& entry : listing.entries) {
        json.beginObject();
        json.field("name", printableName(entry.name));
        json.field("size", entry.sizeBytes);
        json.field("offset", entry.offset);
        json.endObject();
    }
    json.endArray();
    json.field("end", endWord(listing.end));
    json.field("end_offset", listing.endOffset);
    json.field("file_bytes", listing.fileBytes);
    json.field("problems", problems);
    json.endObject();
    return json.text();
}

// Appends to `err` and hands back the status, so that a caller can report and return in one
// statement.
ExitStatus usageError(std::string& err, const std::string& reason) {
    err += "vpk: " + reason + "\nTry 'vpk --help'.\n";
    return ExitStatus::usage;
}

// The plural is formed with a bare "s": 1 gives "1 problem", 0 and 3 give "0 problems" and "3
// problems". A noun with another plural would need its own handling.
std::string countOf(std::size_t count, const char* singular) {
    return std::to_string(count) + " " + singular + (count == 1 ? "" : "s");
}

// What a node that is no regular file is, for messages.
std::string kindOf(mode_t mode) {
    // There is no branch for a regular file or a symbolic link: callers have ruled out the first,
    // and have followed links or used stat, which follows them.
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a special file";
}

std::string notRegular(const std::string& path, mode_t mode) {
    return path + ": " + kindOf(mode) + ", not a regular file";
}

// Where create puts the archive: `archivePath`, or the file its symbolic
// links lead to (as tar writes through a link), so that the links stay. Only
// a regular file is ever replaced; a missing one is made. False with the
// reason in `error` for a folder, device, FIFO or socket there.
bool archiveDestination(const std::string& archivePath, std::string& destination,
                        std::string& error) {
    destination = archivePath;
    // `links` counts the links followed so far. A chain of 40 links is still resolved; a 41st is
    // met with links == 40 and reported as ELOOP, which also ends a chain that leads back to
    // itself.
    for (int links = 0;; ++links) {
        // lstat looks at the link itself. With stat, a link to a regular file would pass as that
        // file, and the later rename would replace the link instead of the file behind it.
        struct stat info {};
        if (::lstat(destination.c_str(), &info) != 0) {
            // ENOENT also comes back when the folder is missing. That case passes here and fails
            // later, when createTemporary cannot make its file in that folder.
            if (errno == ENOENT) {
                return true;  // a new file (a dangling link's target is made)
            }
            error = archivePath + ": " + hostError(errno);
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            return true;
        }
        // Messages use the path the user gave, not the one reached through the links.
        if (!S_ISLNK(info.st_mode)) {
            error = notRegular(archivePath, info.st_mode) + "; not written";
            return false;
        }
        std::error_code code;
        const fs::path target = fs::read_symlink(destination, code);
        if (code || links == 40) {
            error = archivePath + ": " + (code ? code.message() : hostError(ELOOP));
            return false;
        }
        // A relative target counts from the folder of the link, not from the current folder:
        // /a/b/link pointing to ../x becomes /a/b/../x. An absolute target replaces the path
        // whole.
        destination =
            (target.is_absolute() ? target : fs::path(destination).parent_path() / target).string();
    }
}

// Opens an archive for reading only when it is a regular file, without
// blocking on a FIFO or a device that takes its place between the look and
// the open. Gives the descriptor and the file's size, or -1 with the reason
// in `error`.
int openArchiveFile(const std::string& archivePath, std::uint64_t& sizeBytes, std::string& error) {
    struct stat info {};
    if (::stat(archivePath.c_str(), &info) != 0) {
        error = archivePath + ": " + hostError(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = notRegular(archivePath, info.st_mode);
        return -1;
    }
    // With O_NONBLOCK, opening a FIFO for reading returns at once even when it has no writer, so
    // the check after the open gets its turn.
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = archivePath + ": " + hostError(errno);
        return -1;
    }
    // The path may lead to another file by now, so the type is checked again on the open
    // descriptor. The size is taken from this second look too, and so belongs to the file the
    // reads will use.
    if (::fstat(fd, &info) != 0) {
        error = archivePath + ": " + hostError(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = notRegular(archivePath, info.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, 0);  // reads of a regular file wait as usual
    sizeBytes = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

// Reads up to `count` bytes at `offset`; how many there were, or -1 on a
// failed read (errno set).
ssize_t readAt(int fd, std::uint64_t offset, char* bytes, std::size_t count) {
    // pread may give fewer bytes than asked for, so the loop goes on until `count` is reached or a
    // read gives 0. A result below `count` therefore means the file ended there. An interrupted
    // read is tried again; another error gives -1 even when some bytes had already arrived.
    std::size_t got = 0;
    while (got < count) {
        const ssize_t part =
            ::pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part < 0) {
            return -1;
        }
        if (part == 0) {
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    return static_cast<ssize_t>(got);
}

// A new file for the archive's bytes beside it: never one that exists (an
// input, or a leftover of an earlier run). Gives the descriptor, or -1 with
// errno set.
int createTemporary(const std::string& archivePath, std::string& temporary) {
    // Tries X.vpk-tmp, then X.vpk-tmp1 up to X.vpk-tmp99. O_EXCL makes the open fail on a name
    // already in use, and only that failure leads to the next name; others, such as a folder
    // without write permission, are returned at once. When all 100 names are in use, errno is
    // still EEXIST from the last try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = archivePath + ".vpk-tmp" + (attempt == 0 ? "" : std::to_string(attempt));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

// Joins the two fields without checking them, so a malformed header can be built as well as a good
// one. The size is passed as text for the same reason: what is given is what lands in the field,
// cut or padded to its width.
Bytes headerBytes(std::string_view nameField, std::string_view sizeField) {
    Bytes out;
    out.reserve(archive::headerBytes);
    appendField(out, nameField, archive::nameFieldBytes);
    appendField(out, sizeField, archive::sizeFieldBytes);
    return out;
}

// The name field is all 0x00 and the size field all spaces. listArchive knows the marker by the
// name field alone.
Bytes endMarker() {
    Bytes out(archive::headerBytes, std::uint8_t{' '});
    std::fill_n(out.begin(), archive::nameFieldBytes, std::uint8_t{0});
    return out;
}

// The size is written as decimal digits from the first byte of its field, then spaces: 300 bytes
// of data give "300" and padding. Name and size are not checked here; empty data gives a size of
// 0, which listingProblems reports.
Bytes entryBytes(std::string_view name, const Bytes& data) {
    Bytes out = headerBytes(name, std::to_string(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The same count and seed give the same bytes, and a shorter run is the start of a longer one with
// the same seed. The arithmetic is unsigned and wraps at 32 bits by design. Bits 16 to 23 are
// taken because the lowest bits of such a generator repeat after very few steps. With seed 0 the
// state starts at 1, becomes 1103527590, and the first byte is 198.
Bytes patternBytes(std::size_t count, std::uint32_t seed) {
    Bytes out(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
}

// Builds in memory the layout writeArchive puts on disk, but without its checks on names, sizes
// and duplicates. No entries and no marker give zero bytes, which listArchive reads as an archive
// that ends at offset 0.
Bytes archiveBytes(const std::vector<MemoryEntry>& entries, bool marker) {
    Bytes out;
    for (const auto& entry : entries) {
        const Bytes one = entryBytes(entry.name, entry.data);
        out.insert(out.end(), one.begin(), one.end());
    }
    if (marker) {
        const Bytes end = endMarker();
        out.insert(out.end(), end.begin(), end.end());
    }
    return out;
}

std::optional<std::string> entryNameProblem(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return "name with 0x00";
    }
    // Without a dot, find gives npos and the minimum below becomes the whole length: "README" has
    // a base of 6. Lengths are bytes, which in code page 437 are also characters. An empty base
    // passes this length test and is left to isValidDosFileName.
    const std::size_t dot = name.find('.');
    const std::size_t baseLength = std::min(dot, name.size());
    if (baseLength > 8) {
        return "base name longer than 8 characters";
    }
    if (dot != std::string_view::npos) {
        // Counts everything after the first dot: "NOTES.TEXT" has its dot at 5 and a length of 10,
        // so the extension is 4 and refused. "NOTES." gives 0 and is refused as well.
        const std::size_t extensionLength = name.size() - dot - 1;
        if (extensionLength == 0 || extensionLength > 3) {
            return "extension not 1 to 3 characters";
        }
    }
    if (!platform::isValidDosFileName(name)) {
        return "not a DOS file name";
    }
    return std::nullopt;
}

// Both ends of the range are accepted: 1 and archive::maxEntrySize. The writer and the checker
// share this test, so what create accepts by size, test accepts too.
std::optional<std::string> entrySizeProblem(std::uint64_t sizeBytes) {
    if (sizeBytes == 0) {
        return "size 0 is outside the format (1 to 16777215)";
    }
    if (sizeBytes > archive::maxEntrySize) {
        return "size " + std::to_string(sizeBytes) + " is outside the format (1 to 16777215)";
    }
    return std::nullopt;
}

std::string printableName(std::string_view cp437) {
    // 0x00 would look like a blank: spell it out.
    std::string out;
    // `start` is where the current run without 0x00 begins. The loop goes one step past the last
    // byte so that the final run is also converted. For the bytes A, 0x00, B it converts "A" at i
    // = 1, adds the two characters \0, moves start to 2, and converts "B" at i = 3. After a
    // trailing 0x00, start equals the size, for which substr gives an empty view.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cp437.size(); ++i) {
        if (i == cp437.size() || cp437[i] == '\0') {
            out += platform::cp437ToUtf8(cp437.substr(start, i - start));
            if (i < cp437.size()) {
                out += "\\0";
            }
            start = i + 1;
        }
    }
    return out;
}

bool writeArchive(const std::string& archivePath, const std::vector<std::string>& inputs,
                  bool marker, std::string& error) {
    // Check everything before writing anything.
    std::string destination;
    if (!archiveDestination(archivePath, destination, error)) {
        return false;
    }
    struct stat archiveStat {};
    const bool archiveExists = ::stat(destination.c_str(), &archiveStat) == 0;
    // Holds one name and size for each input, in the same order. The copying loop below pairs
    // entries[i] with inputs[i], so an input must either be added here or end the function.
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    for (const auto& input : inputs) {
        struct stat inputStat {};
        // stat follows links, so a link to a regular file is accepted. Its entry is named after
        // the link and not after the file it leads to.
        if (::stat(input.c_str(), &inputStat) != 0) {
            error = input + ": " + hostError(errno);
            return false;
        }
        if (!S_ISREG(inputStat.st_mode)) {
            error = input + ": not a regular file";
            return false;
        }
        // However it is spelt, the archive's own file cannot go into it: the
        // finished archive would replace what it was read from.
        if (archiveExists && inputStat.st_dev == archiveStat.st_dev &&
            inputStat.st_ino == archiveStat.st_ino) {
            error = input + " is the archive; not added";
            return false;
        }
        const auto sizeBytes = static_cast<std::uint64_t>(inputStat.st_size);
        const fs::path path(input);
        bool complete = false;
        // Only the last part of the path goes in: docs/NOTES.TXT becomes NOTES.TXT. `complete`
        // turns false when a character has no place in code page 437; the converted name is then
        // not used.
        const std::string name = platform::utf8ToCp437(path.filename().string(), &complete);
        std::optional<std::string> problem;
        if (!complete) {
            problem = "name has characters code page 437 lacks";
        } else {
            problem = entryNameProblem(name);
        }
        if (!problem) {
            problem = entrySizeProblem(sizeBytes);
        }
        if (problem) {
            error = input + ": " + *problem;
            return false;
        }
        // Names that differ only in case count as the same: a.txt and A.TXT cannot go in together,
        // even from different folders. The entry still keeps the spelling of its file.
        for (const auto& earlier : entries) {
            if (platform::dosUpper(earlier.first) == platform::dosUpper(name)) {
                error = input + ": a second entry named " + quotedName(name);
                return false;
            }
        }
        // This size goes into the header before any data is read, so the copy below must deliver
        // exactly this many bytes.
        entries.emplace_back(name, sizeBytes);
    }

    std::string temporary;
    // The temporary file lies beside `destination`, in the same folder, so the final rename need
    // not cross file systems. Until that rename, an archive already there keeps its old contents.
    const int fd = createTemporary(destination, temporary);
    if (fd < 0) {
        error = archivePath + ": " + hostError(errno);
        return false;
    }
    // Gives up while the descriptor is still open: closes it, removes the temporary file and
    // returns false for the caller to pass on. It must not be used after the close further down,
    // which would close the descriptor a second time.
    auto fail = [&](const std::string& why) {
        ::close(fd);
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = why;
        return false;
    };
    // Gives 0 on success or an errno value, which is why the callers treat a nonzero result as the
    // failure.
    auto put = [&](const char* bytes, std::size_t count) {
        return platform::writeText(fd, std::string_view(bytes, count));
    };
    std::vector<char> buffer(64 * 1024);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Bytes header = headerBytes(entries[i].first, std::to_string(entries[i].second));
        if (const int code = put(reinterpret_cast<const char*>(header.data()), header.size())) {
            return fail(archivePath + ": " + hostError(code));
        }
        std::ifstream in(inputs[i], std::ios::binary);
        std::uint64_t left = entries[i].second;
        // Copies at most the size noted earlier, in pieces of up to 64 KiB: 150,000 bytes go as
        // 65,536, 65,536 and 18,928. A read that comes up short ends the loop after its bytes are
        // written. Bytes the file has gained since the check are not copied, as the header already
        // gives the smaller size.
        while (in && left > 0) {
            const auto want =
                static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
            in.read(buffer.data(), want);
            const std::streamsize got = in.gcount();
            if (const int code = put(buffer.data(), static_cast<std::size_t>(got))) {
                return fail(archivePath + ": " + hostError(code));
            }
            left -= static_cast<std::uint64_t>(got);
        }
        // Catches a file that shrank or failed while being read, and also one that could not be
        // opened: the stream is then false from the start and `left` keeps its full value, which
        // is at least 1 because empty files were refused.
        if (left != 0) {
            return fail(inputs[i] + ": changed or unreadable while it was read");
        }
    }
    if (marker) {
        const Bytes end = endMarker();
        if (const int code = put(reinterpret_cast<const char*>(end.data()), end.size())) {
            return fail(archivePath + ": " + hostError(code));
        }
    }
    // A write error may show up only at the close, so the result is checked before the old archive
    // is replaced. The descriptor is given up either way, hence the clean-up written out here
    // instead of fail.
    if (::close(fd) != 0) {
        const int code = errno;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = archivePath + ": " + hostError(code);
        return false;
    }
    std::error_code code;
    // Puts the finished file in place in one step, replacing the old archive if there is one.
    fs::rename(temporary, destination, code);
    if (code) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = archivePath + ": " + code.message();
        return false;
    }
    return true;
}

bool listArchive(const std::string& archivePath, Listing& listing, std::string& error) {
    listing = Listing{};
    const int fd = openArchiveFile(archivePath, listing.fileBytes, error);
    if (fd < 0) {
        return false;
    }
    // Closes the descriptor on each way out of the loop below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::uint64_t offset = 0;
    while (true) {
        // Set before each header is read, so a return from inside the loop leaves it at the start
        // of the header where reading stopped. The one exception is data that runs past the file,
        // which sets it to the file's end.
        listing.endOffset = offset;
        // Reached when the last entry ends exactly where the file does. `offset` cannot be larger
        // here, because the check at the bottom of the loop has returned in that case.
        if (offset == listing.fileBytes) {
            listing.end = ArchiveEnd::endOfFile;
            return true;
        }
        // Filled with 0x00 first, so the bytes a cut header lacks have a known value. `got` is
        // what tells them from 0x00 bytes that are really in the file.
        std::string field(archive::headerBytes, '\0');
        const ssize_t read = readAt(fd, offset, field.data(), field.size());
        if (read < 0) {
            error = archivePath + ": " + hostError(errno);
            return false;
        }
        const auto got = static_cast<std::size_t>(read);
        ListedEntry entry;
        entry.offset = offset;
        entry.nameField = field.substr(0, archive::nameFieldBytes);
        entry.sizeField = field.substr(archive::nameFieldBytes);
        const auto nameBytes = std::span(
            reinterpret_cast<const std::uint8_t*>(entry.nameField.data()), entry.nameField.size());
        const auto sizeBytes = std::span(
            reinterpret_cast<const std::uint8_t*>(entry.sizeField.data()), entry.sizeField.size());
        // A name field of 0x00 counts as the marker only when all of it was read; otherwise part
        // of it is the filling from above and the archive is cut short. The size field of the
        // marker is not examined.
        if (entry.nameField == std::string(archive::nameFieldBytes, '\0')) {
            listing.end =
                got >= archive::nameFieldBytes ? ArchiveEnd::endMarker : ArchiveEnd::cutShort;
            listing.cutInHeader = got < archive::nameFieldBytes;
            return true;
        }
        entry.name = archive::fileNameOf(nameBytes);
        entry.sizeBytes = archive::sizeFieldValue(sizeBytes);
        // Drops trailing spaces only, so leading ones stay visible; a field of nothing but spaces
        // gives "".
        std::size_t shownEnd = entry.sizeField.find_last_not_of(' ');
        entry.shownSize =
            shownEnd == std::string::npos ? "" : entry.sizeField.substr(0, shownEnd + 1);
        // Added before the checks below, so that for a size too large or data cut short the last
        // entry is the one concerned. listingLines names it from there.
        listing.entries.push_back(entry);
        if (got < archive::headerBytes) {
            listing.end = ArchiveEnd::cutShort;
            listing.cutInHeader = true;
            return true;
        }
        // The next header is found by adding this size, so a size outside the format leaves
        // nowhere to go on from. Stopping here also keeps the addition below small enough not to
        // overflow.
        if (entry.sizeBytes > archive::maxEntrySize) {
            listing.end = ArchiveEnd::sizeTooLarge;
            return true;
        }
        // Moves on by at least a header, even for a size of 0, so the loop comes to an end. If the
        // sum equals the file size, the next turn reports the end of the file; if it is larger,
        // data is missing.
        offset += archive::headerBytes + entry.sizeBytes;
        if (offset > listing.fileBytes) {
            listing.endOffset = listing.fileBytes;
            listing.end = ArchiveEnd::cutShort;
            return true;
        }
    }
}

std::vector<std::string> listingLines(const Listing& listing) {
    std::vector<std::string> lines;
    // Room enough: the row format needs at most 42 characters, two 20-digit numbers with a space
    // before each. The name is joined outside this buffer, so its length does not matter.
    char line[128];
    std::snprintf(line, sizeof line, "%-14s %10s %10s", "NAME", "SIZE", "OFFSET");
    lines.emplace_back(line);
    for (const auto& entry : listing.entries) {
        std::string name = printableName(entry.name);
        // Pad by characters, not bytes: the glyphs are UTF-8.
        std::size_t glyphs = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "é" is 0xC3
        // 0xA9: the first counts, the second does not, so it takes one column. A name of 14 or
        // more gets no padding and pushes its row to the right.
        for (const char byte : name) {
            glyphs += (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80 ? 1 : 0;
        }
        name.append(glyphs < 14 ? 14 - glyphs : 0, ' ');
        std::snprintf(line, sizeof line, " %10llu %10llu",
                      static_cast<unsigned long long>(entry.sizeBytes),
                      static_cast<unsigned long long>(entry.offset));
        lines.push_back(name + line);
    }
    const std::string at = std::to_string(listing.endOffset);
    const std::string last =
        listing.entries.empty() ? std::string() : quotedName(listing.entries.back().name);
    // Each case adds one line, so the last line tells how the archive ended. listingProblems takes
    // it from there and depends on that order.
    switch (listing.end) {
        case ArchiveEnd::endMarker:
            lines.push_back("end marker at offset " + at);
            break;
        case ArchiveEnd::endOfFile:
            lines.push_back("end of file at offset " + at);
            break;
        case ArchiveEnd::cutShort:
            if (listing.cutInHeader && last.empty()) {
                lines.push_back("cut short inside a header at offset " + at);
            } else if (listing.cutInHeader) {
                lines.push_back("cut short inside the header of entry " + last + " at offset " +
                                at);
            } else {
                lines.push_back("cut short inside entry " + last + " at offset " + at);
            }
            break;
        case ArchiveEnd::sizeTooLarge:
            lines.push_back("entry " + last + " has a size outside the format; cannot read on");
            break;
    }
    return lines;
}

// Problems come in the order vpk test prints them: entry by entry, then repeated names, then the
// end of the archive. One entry can add several.
std::vector<std::string> listingProblems(const Listing& listing) {
    std::vector<std::string> problems;
    for (const auto& entry : listing.entries) {
        if (listing.cutInHeader && &entry == &listing.entries.back()) {
            break;  // its fields are incomplete: the cut is the problem
        }
        const std::string where =
            "entry " + quotedName(entry.name) + " at offset " + std::to_string(entry.offset) + ": ";
        if (const auto problem = entryNameProblem(entry.name)) {
            problems.push_back(where + *problem);
        }
        // The writer's form: digits from the first byte, then spaces only.
        const std::size_t digits = entry.sizeField.find_first_not_of("0123456789");
        // `digits` is the position of the first byte that is no digit. "300" and spaces gives 3
        // with only spaces after it: plain. A leading space gives 0: not plain. "12 4" gives 2,
        // but the 4 follows the space: not plain. A field full of digits gives npos: plain.
        const bool plain =
            digits != 0 && (digits == std::string::npos ||
                            entry.sizeField.find_first_not_of(' ', digits) == std::string::npos);
        if (!plain) {
            problems.push_back(where + "size field \"" + printableName(entry.sizeField) +
                               "\" is not plain digits");
        }
        if (const auto problem = entrySizeProblem(entry.sizeBytes)) {
            problems.push_back(where + *problem);
        }
    }
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        // Compares with earlier entries only and stops at the first match, so each repeat is
        // reported once: three entries of one name give two problems.
        for (std::size_t j = 0; j < i; ++j) {
            if (platform::dosUpper(listing.entries[i].name) ==
                platform::dosUpper(listing.entries[j].name)) {
                problems.push_back("entry " + quotedName(listing.entries[i].name) + " at offset " +
                                   std::to_string(listing.entries[i].offset) +
                                   ": same name as an earlier entry");
                break;
            }
        }
    }
    const std::string at = std::to_string(listing.endOffset);
    switch (listing.end) {
        case ArchiveEnd::endMarker:
            // The marker takes a whole header. The comparison also guards the subtraction below,
            // which is unsigned and would wrap for a marker whose size field is cut off;
            // listArchive accepts such a marker.
            if (listing.fileBytes > listing.endOffset + archive::headerBytes) {
                problems.push_back(
                    "data after the marker: " +
                    std::to_string(listing.fileBytes - listing.endOffset - archive::headerBytes) +
                    " bytes from offset " +
                    std::to_string(listing.endOffset + archive::headerBytes));
            }
            break;
        // A missing marker is no problem, since create --no-marker writes archives that way.
        case ArchiveEnd::endOfFile:
            break;
        case ArchiveEnd::cutShort: {
            // Uses the last line of the listing, so that list and test describe the cut in the
            // same words.
            const std::vector<std::string> lines = listingLines(listing);
            problems.push_back(lines.back());
            break;
        }
        case ArchiveEnd::sizeTooLarge:
            // The size itself has been reported with its entry above; this adds that whatever
            // follows was not examined.
            problems.push_back("the archive cannot be read past offset " + at);
            break;
    }
    return problems;
}

// Prints nothing itself: text is appended to `out` and `err`, and the caller gets the status. The
// checks run in a fixed order, which decides the answer when several things are wrong at once.
ExitStatus runVpk(const std::vector<std::string>& args, std::string& out, std::string& err) {
    platform::ParsedCommandLine parsed;
    std::string error;
    if (!platform::parseCommandLine(args, optionSpecs, parsed, error)) {
        return usageError(err, error);
    }
    // The first of --help and --version decides; --no-marker is only noted.
    int shown = -1;
    bool marker = true;
    bool json = false;
    for (const auto& option : parsed.options) {
        if (option.id == optionNoMarker) {
            marker = false;
        } else if (option.id == optionJson) {
            json = true;
        } else if (shown < 0) {
            shown = option.id;
        }
    }
    const std::vector<std::string>& operands = parsed.operands;
    const std::string command = operands.empty() ? std::string() : operands[0];
    const bool known = command == "create" || command == "list" || command == "test";
    // Comes before the command is looked at, so --version works with an unknown command or none.
    if (shown == optionVersion) {
        out += "vpk " VELOR_VERSION "\n";
        return ExitStatus::done;
    }
    if (command.empty()) {
        if (shown == optionHelp) {
            out += usageText;
            return ExitStatus::done;
        }
        return usageError(err, "missing command");
    }
    // Comes before the help, so an unknown command with --help is bad usage and not a help text.
    if (!known) {
        return usageError(err, "unknown command '" + command + "'");
    }
    // Comes before the option and operand checks: "vpk test --json --help" shows the help for test
    // although test does not take --json.
    if (shown == optionHelp) {
        out += command == "create" ? createHelp : command == "list" ? listHelp : testHelp;
        return ExitStatus::done;
    }
    if (!marker && command != "create") {
        return usageError(err, "option '--no-marker' is only for create");
    }
    if (json && command != "list") {
        return usageError(err, "option '--json' is only for list");
    }

    if (command == "create") {
        if (operands.size() < 2) {
            return usageError(err, "create: missing ARCHIVE operand");
        }
        if (operands.size() < 3) {
            return usageError(err, "create: missing FILE operand after '" + operands[1] + "'");
        }
        // operands[0] is the command and operands[1] the archive; the files start at the third,
        // which the check above has made sure exists.
        if (!writeArchive(operands[1], {operands.begin() + 2, operands.end()}, marker, error)) {
            err += "vpk: " + error + "\n";
            return ExitStatus::archiveProblems;
        }
        return ExitStatus::done;
    }

    if (operands.size() < 2) {
        return usageError(err, command + ": missing ARCHIVE operand");
    }
    if (operands.size() > 2) {
        return usageError(err, command + ": extra operand '" + operands[2] + "'");
    }
    const std::string& archivePath = operands[1];
    Listing listing;
    // With --json the reason goes both to `err` as a line and into the object, so a reader of
    // either one learns it.
    if (!listArchive(archivePath, listing, error)) {
        err += "vpk: " + error + "\n";
        if (json) {
            out += listingJson(archivePath, listing, {}, ExitStatus::archiveProblems, error);
        }
        return ExitStatus::archiveProblems;
    }
    const std::vector<std::string> problems = listingProblems(listing);
    if (json) {
        // Here the problems are inside the object, so nothing is added to `err`; the status is the
        // same as without --json.
        const ExitStatus status = problems.empty() ? ExitStatus::done : ExitStatus::archiveProblems;
        out += listingJson(archivePath, listing, problems, status, "");
        return status;
    }
    if (command == "list") {
        // The listing is printed in full even when there are problems; these are only counted
        // here.
        for (const auto& line : listingLines(listing)) {
            out += line + "\n";
        }
        if (!problems.empty()) {
            err += "vpk: " + archivePath + ": " + countOf(problems.size(), "problem") +
                   " found; vpk test shows them\n";
            return ExitStatus::archiveProblems;
        }
        return ExitStatus::done;
    }
    if (problems.empty()) {
        out += "ok\n";
        return ExitStatus::done;
    }
    // With 23 problems this gives 20 lines, then "... and 3 more", then a summary with the full
    // count of 23.
    for (std::size_t i = 0; i < problems.size() && i < shownProblems; ++i) {
        err += "vpk: " + archivePath + ": " + problems[i] + "\n";
    }
    if (problems.size() > shownProblems) {
        err += "vpk: ... and " + std::to_string(problems.size() - shownProblems) + " more\n";
    }
    err += "vpk: " + archivePath + ": " + countOf(problems.size(), "problem") +
           " found; exit status " + std::to_string(exitCode(ExitStatus::archiveProblems)) + "\n";
    return ExitStatus::archiveProblems;
}

}  // namespace vpk
