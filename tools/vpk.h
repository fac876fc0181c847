// The packet archive tool's library: byte builders for archives (also used by
// the tests to make fixtures), the checked archive writer, the lister and the
// format checker. Host tool: works on host paths with the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/exit_status.h"

namespace vpk {

using Bytes = std::vector<std::uint8_t>;

// --- raw builders (no checks: tests use them for damaged archives too) ------

// A 22-byte header: `nameField` (CP437 bytes) and `sizeField`, each cut to its
// field and filled with spaces.
Bytes headerBytes(std::string_view nameField, std::string_view sizeField);
// The end marker as the writer puts it: 12 x 00h, then 10 x 20h.
Bytes endMarker();
// One entry: its header with the plain decimal size, then its data.
Bytes entryBytes(std::string_view name, const Bytes& data);
// `count` bytes of a repeatable pattern that differs from block to block.
Bytes patternBytes(std::size_t count, std::uint32_t seed = 1);

struct MemoryEntry {
    std::string name;  // CP437
    Bytes data;
};
// A whole archive held in memory, unchecked: the entries, then the marker
// when `marker` is set.
Bytes archiveBytes(const std::vector<MemoryEntry>& entries, bool marker = true);

// --- the writer's rules --------------------------------------------------------

// Why `name` (CP437) cannot be an entry name, or nothing when it can: a DOS
// file name with a base of 1 to 8 and an optional extension of 1 to 3 characters.
std::optional<std::string> entryNameProblem(std::string_view name);
// Why `sizeBytes` cannot be an entry size (1 to 16,777,215), or nothing.
std::optional<std::string> entrySizeProblem(std::uint64_t sizeBytes);

// Writes an archive of the host files `inputs` (entry name = the base name,
// UTF-8 on the host, CP437 in the archive) to `archivePath`, with the end
// marker unless `marker` is false. Checks everything first (an input that is
// the archive's own file, by device and inode, is refused) and writes through
// a new temporary file renamed at the end, so a refusal or failure leaves no
// archive behind and an existing one untouched. On failure gives false with
// `error` set.
bool writeArchive(const std::string& archivePath, const std::vector<std::string>& inputs,
                  bool marker, std::string& error);

// --- reading -----------------------------------------------------------------------

struct ListedEntry {
    std::string nameField;  // the 12 bytes as stored (zero-filled when cut short)
    std::string sizeField;  // the 10 bytes as stored (zero-filled when cut short)
    std::string name;       // the name field without trailing spaces (CP437)
    std::string shownSize;  // the size field without trailing spaces
    std::uint64_t sizeBytes = 0;
    std::uint64_t offset = 0;  // of the header
};

enum class ArchiveEnd {
    endMarker,     // 12 x 00h in place of a header
    endOfFile,     // the file ends right after an entry
    cutShort,      // the file ends inside a header or an entry's data
    sizeTooLarge,  // a size above the format's limit: cannot be read on
};

struct Listing {
    std::vector<ListedEntry> entries;
    ArchiveEnd end = ArchiveEnd::endOfFile;
    std::uint64_t endOffset = 0;  // where the marker, the end or the cut is
    std::uint64_t fileBytes = 0;  // length of the archive file
    bool cutInHeader = false;     // cutShort: inside a header, not in data
};

// Reads the headers of the archive at `archivePath` (skipping the data) as
// the reader would meet them. False with `error` when it cannot be opened.
bool listArchive(const std::string& archivePath, Listing& listing, std::string& error);

// The lines `vpk list` prints for a listing.
std::vector<std::string> listingLines(const Listing& listing);

// Every way the listed archive departs from the format, one line each; empty
// when it is sound.
std::vector<std::string> listingProblems(const Listing& listing);

// A CP437 name made printable for messages: UTF-8 glyphs, so control bytes
// never reach a terminal.
std::string printableName(std::string_view cp437);

// The vpk command line: args without the program name. Normal output (help,
// listings, "ok") goes into `out`, every message about a problem into `err`
// with the "vpk: " prefix. Checks every option and operand before anything is
// created or changed. Gives the exit status.
ExitStatus runVpk(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace vpk
