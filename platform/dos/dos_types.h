// The value types of the DOS file services: the drive table, file and lock
// handles, seek origins, directory search matches and their attribute bits,
// and the fault plan of test builds. Shared by the file services' front
// header (dos_files.h) and their parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/dos_error.h"

namespace platform {

// Host folders that stand for drives A: to Z:; an empty string is an unmapped drive.
struct DriveTable {
    std::array<std::string, 26> roots;

    // The host folder of drive letter `letter` (either case), or "" when unmapped.
    const std::string& root(char letter) const;
    void map(char letter, std::string hostFolder);
};

// One match of a directory search, as the DOS disk transfer area reports it.
struct FoundFile {
    std::string name;  // 8.3 name, upper case, CP437 (an alias for host names that are not 8.3)
    std::uint8_t attributes = 0;
    std::uint32_t sizeBytes = 0;
};

// File attribute bits of a directory search.
inline constexpr std::uint8_t attributeReadOnly = 0x01;
inline constexpr std::uint8_t attributeHidden = 0x02;
inline constexpr std::uint8_t attributeSystem = 0x04;
inline constexpr std::uint8_t attributeDirectory = 0x10;
inline constexpr std::uint8_t attributeArchive = 0x20;

// A file handle as returned by the open calls; negative is no handle.
using FileHandle = int;
inline constexpr FileHandle noHandle = -1;

// Where a seek counts from, as INT 21h function 42h takes it in AL.
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

// A directory lock as returned by lockDirectory; negative is no lock.
using LockHandle = int;
inline constexpr LockHandle noLock = -1;

// Bytes buffered for each open file, ahead of its reads and behind its writes:
// a file's pending writes reach the host file when this many have gathered,
// and at its close or flush, so that a file written from its start by writes
// alone reaches the host a full buffer at each multiple of this. The archive
// reader confirms its writes there (archive::confirmBytes). 256 KiB: on
// 16 MB entries the programs ran 8 to 10 % faster than with 64 KiB (a
// quarter of the reads and writes), the same on small ones.
inline constexpr std::size_t fileBufferBytes = 256 * 1024;

// Test hook: make the Nth file-service operation (1-based, counted from when
// the plan is set) fail with `error`, once or from then on.
struct FaultPlan {
    std::uint64_t failAt = 0;  // 0 = no fault
    DosError error = DosError::accessDenied;
    bool persistent = false;
};

// How the file services read the paths they are given.
enum class PathForm : std::uint8_t {
    // DOS paths: an optional drive letter A to Z (either case) and a colon,
    // names between \ or /, each without its trailing blanks. Any other
    // character before a colon in the second place is an invalid drive.
    dos,
    // Host paths, for a program whose names come from the host's command
    // line: names between / only, taken with every character they hold (a
    // colon, a backslash, blanks), no drives, ".." and a leading / as on the
    // host. A name that is not found as spelt is looked up by its DOS name.
    host,
};

}  // namespace platform
