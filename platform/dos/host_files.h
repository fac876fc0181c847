// Buffered host file I/O behind the DOS file handles: the handle table, the
// open modes, read-ahead, write buffering and flushing, and replacements that
// take a file's place whole. Private to velor_dos: only its own .cpp files
// include it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_types.h"

namespace platform::dosfs {

enum class OpenMode { read, create, byteAccess, append };

// A new file that is to take the place of another with one rename.
struct Replacement {
    std::string folder;         // the host folder of both
    std::string targetName;     // host name of the file it replaces
    std::string temporaryName;  // host name of the new file, starting with a dot
    bool targetExisted = false;

    std::string targetPath() const;
    std::string temporaryPath() const;
};

// The host file an open names: its path, and when the caller holds its
// folder open, that folder's descriptor and the file's name in it (a leaf,
// see isLeafName), by which it is opened instead of the path.
struct HostFileName {
    const std::string& path;
    int folderFd = -1;
    const std::string& leaf;
};

// One open host file. Reads come through a read-ahead buffer, writes collect
// in a pending buffer that is written out when full, before a read, a seek
// elsewhere, a length question and the close.
struct OpenFile {
    int fd = -1;
    bool writable = false;
    bool reading = false;  // opened in OpenMode::read: create may not empty this file
    dev_t device = 0;      // the host file, for reading handles
    ino_t inode = 0;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> pending;  // buffered writes starting at pendingStart
    std::uint64_t pendingStart = 0;
    std::vector<std::uint8_t> readAhead;  // file bytes starting at readStart
    std::uint64_t readStart = 0;
    // For a file that create made or emptied: its size as this handle's
    // writes left it (as DOS keeps it with the open file), so that its
    // length needs no question to the host.
    std::optional<std::uint64_t> writtenSize;
    // Set for a file made by createReplacement: it never stays under its own
    // name, it is either renamed over its target or removed.
    std::optional<Replacement> replacement;
};

// A host file size as DOS reports it: 32 bits, a larger file at the maximum.
std::uint32_t dosLength(std::uint64_t hostSize);

// Whether host name `name` is that of a replacement, "." + the replaced
// file's name + "." + the process id of its maker + "-" + a number +
// ".$$$"; `processId` is that maker.
bool isReplacementName(std::string_view name, pid_t& processId);

// Removes from the folder open as `folderFd` the replacements (regular files
// of a replacement's name) whose makers no longer run; `removed` gets their
// names. A process keeps its replacements only while it runs, so these are
// left by programs that were killed. Only for a caller that holds the
// folder's lock: a program that takes the lock has replacements there only
// while it holds it, and one that could not take it only while it runs.
// The first failure is returned; the others are still tried.
DosError removeStaleReplacements(int folderFd, std::vector<std::string>& removed);

class HandleTable {
public:
    HandleTable() = default;
    // Flushes and closes whatever is still open (failures are not reported).
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Whether another file can be opened (tooManyOpenFiles otherwise).
    bool hasFreeSlot() const;
    // Opens the host file `name` in `mode` (invalidName for a name relative
    // to a folder that is no leaf). `exists` says whether the
    // path named an existing entry: a create of a name that did not exist
    // makes the file exclusively, and a byte-access open of an existing file
    // that may not be written falls back to reading. Only regular files
    // open; anything else is accessDenied. A create empties an existing file
    // only after that check, and refuses (sharingViolation) one that is open
    // for reading through this table. `made` tells that the open made a new file
    // (as far as it knows: creating modes other than create do not tell).
    DosError open(const HostFileName& name, OpenMode mode, bool exists, FileHandle& handle,
                  bool& made);

    // Makes a replacement for the file `targetName` of host folder `folder`
    // (`targetExists`: the name is that of an existing entry): an empty
    // file of a fresh name ("." + targetName + a number + ".$$$") opened for
    // writing. An existing target must be a regular file that may be
    // written (accessDenied otherwise); the replacement gets its
    // permissions. `made` describes it.
    DosError createReplacement(const std::string& folder, const std::string& targetName,
                               bool targetExists, FileHandle& handle, Replacement& made);
    // Flushes a replacement, syncs it to the disk, closes it and renames it
    // over its target, then syncs the folder; on a failure before the
    // rename it is removed instead. `renamed` tells whether the rename was
    // made (a failed sync of the folder is reported after it). The handle
    // is gone afterwards.
    DosError commitReplacement(FileHandle handle, bool& renamed);
    // Closes and removes a replacement. The handle is gone afterwards; a
    // file that could not be removed is tried again by closeAll.
    DosError discardReplacement(FileHandle handle);
    // Closes a replacement as if its removal had failed: it is removed by
    // closeAll (a discard that failed as a whole).
    void abandonReplacement(FileHandle handle);
    // The replacement of a handle, or nullptr when it is an ordinary file.
    const Replacement* replacementOf(FileHandle handle);

    DosError read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& bytesRead);
    DosError write(FileHandle handle, std::span<const std::uint8_t> bytes);
    // The size of an open file with its pending writes flushed.
    DosError flushedSize(FileHandle handle, std::uint64_t& sizeBytes);
    DosError atEnd(FileHandle handle, bool& endReached);
    // Moves the position to `offset` from `origin`; seekError when the new
    // position lies before the start or past the 32-bit range.
    DosError seek(FileHandle handle, SeekOrigin origin, std::int64_t offset,
                  std::uint64_t& position);
    // Flushes and closes; the handle is gone afterwards even on failure. A
    // replacement is discarded.
    DosError close(FileHandle handle);
    // Closes without writing the pending bytes (a close that failed as a
    // whole); a replacement is removed.
    void discard(FileHandle handle);
    // Flushes and closes every open file and removes every replacement
    // still open or left behind by a failed removal; the first failure is
    // returned.
    DosError closeAll();
    int openCount() const;

private:
    static constexpr int maxOpenFiles = 64;

    OpenFile* fileOf(FileHandle handle);
    bool openForReading(const struct stat& info) const;
    // A free slot's index, or maxOpenFiles when there is none.
    std::size_t freeSlot() const;
    // Removes the replacements that failed to be removed before.
    void removeLeftovers();
    std::array<std::optional<OpenFile>, maxOpenFiles> files_;
    // Host paths of replacements whose removal failed.
    std::vector<std::string> leftovers_;
    std::uint64_t replacementsMade_ = 0;  // numbers the replacements' names
    pid_t processId_ = 0;                 // in the replacements' names
};

}  // namespace platform::dosfs
