// Buffered host file I/O behind the DOS file handles: the handle table, the
// open modes, read-ahead, write buffering and flushing. Private to velor_dos:
// only its own .cpp files include it.
#pragma once

#ifndef VELOR_DOS_PRIVATE
#error "a private header of velor_dos"
#endif

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"

namespace platform::dosfs {

enum class OpenMode { read, create, byteAccess, append };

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
};

// A host file size as DOS reports it: 32 bits, a larger file at the maximum.
std::uint32_t dosLength(std::uint64_t hostSize);

class HandleTable {
public:
    HandleTable() = default;
    // Flushes and closes whatever is still open (failures are not reported).
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Whether another file can be opened (tooManyOpenFiles otherwise).
    bool hasFreeSlot() const;
    // Opens the host file `hostPath` in `mode`. `exists` says whether the
    // path named an existing entry: a create of a name that did not exist
    // makes the file exclusively, and a byte-access open of an existing file
    // that may not be written falls back to reading. Only regular files
    // open; anything else is accessDenied. A create empties an existing file
    // only after that check, and refuses (sharingViolation) one that is open
    // for reading through this table. `made` tells that the open made a new file
    // (as far as it knows: creating modes other than create do not tell).
    DosError open(const std::string& hostPath, OpenMode mode, bool exists, FileHandle& handle,
                  bool& made);

    DosError read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& bytesRead);
    DosError write(FileHandle handle, std::span<const std::uint8_t> bytes);
    // The size of an open file with its pending writes flushed.
    DosError flushedSize(FileHandle handle, std::uint64_t& sizeBytes);
    DosError atEnd(FileHandle handle, bool& endReached);
    // Flushes and closes; the handle is gone afterwards even on failure.
    DosError close(FileHandle handle);
    // Closes without writing the pending bytes (a close that failed as a whole).
    void discard(FileHandle handle);
    // Flushes and closes every open file; the first failure is returned.
    DosError closeAll();
    int openCount() const;

private:
    static constexpr int maxOpenFiles = 64;

    OpenFile* fileOf(FileHandle handle);
    bool openForReading(const struct stat& info) const;
    std::array<std::optional<OpenFile>, maxOpenFiles> files_;
};

}  // namespace platform::dosfs
