// DOS file services on the host: drive letters mapped onto host folders, DOS
// path resolution, handle-based file I/O, directory search and directories.
//
// Every call returns a DosError and decides nothing: what to do about a failure
// is the caller's business. Paths are DOS paths in CP437 bytes; names are
// matched against the host folder without regard to letter case, and CP437 in
// names is UTF-8 on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_types.h"

namespace platform {

class DosFiles {
public:
    // `drives` maps the letters; `currentHostFolder` is the folder that
    // relative paths without a drive resolve from (the host's current directory).
    // A path rooted without a drive ("\x") resolves from the current drive's
    // root. ".." never climbs above the root of a drive; when
    // `currentHostFolder` lies on no drive, that start folder is the root
    // there, for ".." and for rooted paths alike. With PathForm::host the
    // drives are not used, and paths go wherever the host's paths go.
    DosFiles(DriveTable drives, std::string currentHostFolder, PathForm form = PathForm::dos);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // --- files ---------------------------------------------------------------
    // Opens an existing file for reading at position 0.
    DosError openRead(std::string_view path, FileHandle& handle);
    // Creates a file, or empties an existing one (of any letter case), for writing.
    // The last component must pass isValidDosFileName (invalidName otherwise);
    // a base longer than 8 or an extension longer than 3 characters is cut to
    // 8.3 as DOS does. An existing host symbolic link is never written through,
    // and an existing read-only file (see remove) is accessDenied.
    // sharingViolation, touching nothing, when the file is the same host file
    // as one open through openRead (whatever name either goes by), so that an
    // archive cannot be emptied by an entry of its own name.
    DosError create(std::string_view path, FileHandle& handle);
    // Opens for byte access (reading and writing at position 0), creating an
    // empty file when none exists; nothing is written by the open itself. A
    // read-only file (see remove) is opened for reading: writes are accessDenied.
    DosError openByteAccess(std::string_view path, FileHandle& handle);
    // Opens for appending, creating a missing file; an existing read-only file
    // (see remove) is accessDenied. In an existing file writing starts at the
    // first 1Ah byte within its last 128 bytes, or else at its end.
    DosError openAppend(std::string_view path, FileHandle& handle);

    // Reads up to buffer.size() bytes at the current position; `bytesRead` is
    // how many were there (short at the end of the file).
    DosError read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& bytesRead);
    // Writes all bytes at the current position (writes may be buffered; a
    // failure is reported by the write that finds it, or by close). diskFull
    // when the medium takes only part of them: the part that fitted stays.
    DosError write(FileHandle handle, std::span<const std::uint8_t> bytes);
    // Length of the open file in bytes (pending writes included).
    DosError length(FileHandle handle, std::uint32_t& sizeBytes);
    // Whether the position is at or past the end of the file.
    DosError atEnd(FileHandle handle, bool& endReached);
    // Moves the file position `offset` bytes from `origin`, as INT 21h
    // function 42h does; `position` is the new one, counted from the start.
    // seekError, the position unchanged, when it would lie before the start
    // or past 4 GiB. A position past the end is allowed (as on DOS).
    DosError seek(FileHandle handle, SeekOrigin origin, std::int32_t offset,
                  std::uint32_t& position);
    // Flushes pending writes and closes. The handle is gone afterwards even on
    // failure. A replacement (below) is discarded.
    DosError close(FileHandle handle);
    // Flushes and closes every open file, for a program that ends while files
    // are open (an end signal during unpacking). The first failure is
    // returned; every handle is gone afterwards. Replacements still open are
    // discarded, and every directory lock is given back.
    DosError closeAll();

    // --- replacing a file whole --------------------------------------------------
    // Creates an empty file for writing that is to take the place of the file
    // at `path` (which need not exist) once it is complete, so that the file
    // is at every moment either its old or its new content, never a part.
    // The new file lies in the same folder under a host name that starts
    // with a dot: no directory search lists it. The name rules of create
    // apply; an existing file must be one that create could write
    // (accessDenied for a directory, a symbolic link or a read-only file), and
    // the replacement gets its permissions. Written with write.
    DosError createReplacement(std::string_view path, FileHandle& handle);
    // Writes what is pending, syncs the replacement to the disk and puts it
    // in its file's place with one host rename, then syncs the folder, so
    // that the new content survives a power failure once this returns. On a
    // failure before the rename (a full disk among them) the replacement is
    // removed and the file stays as it was; a failed sync of the folder is
    // reported though the file has its new content (which a power failure
    // may then undo). The handle is gone afterwards either way.
    DosError commitReplacement(FileHandle handle);
    // Closes and removes a replacement; its file stays as it was. The handle
    // is gone afterwards even on failure, and a replacement that could not
    // be removed is removed by closeAll.
    DosError discardReplacement(FileHandle handle);

    // Deletes a file. accessDenied, touching nothing, for a directory or a
    // read-only file: one whose owner has no write permission by its mode
    // (which holds for root too) or that this user may not write.
    DosError remove(std::string_view path);
    // Length of a file given by path (opens, asks, closes).
    DosError fileLength(std::string_view path, std::uint32_t& sizeBytes);

    // --- directories -----------------------------------------------------------
    // Creates the last level of `path`; its parent must exist.
    DosError makeDirectory(std::string_view path);
    // pathNotFound unless `path` names an existing directory.
    DosError checkDirectory(std::string_view path);

    // --- directory locks -------------------------------------------------------------
    // Takes the host's advisory lock (flock) of the directory `path`, waiting
    // while another program holds it; `waited` tells whether it had to.
    // Programs that take the same lock take turns; nothing on disk changes.
    // pathNotFound when `path` names no directory; lockViolation when a
    // signal interrupted the wait (the lock is not held then).
    DosError lockDirectory(std::string_view path, LockHandle& lock, bool& waited);
    // Gives a lock back. It is gone afterwards even on failure.
    DosError unlockDirectory(LockHandle lock);
    // Removes from the directory of a lock held the replacements that
    // programs which no longer run left there (killed before they renamed
    // or removed them): the regular files with a replacement's host name
    // whose maker, by the process id in the name, is no running process.
    // Those of a program that still runs, this one included, stay.
    // invalidHandle for no lock; otherwise the first failure, the others
    // still removed.
    DosError removeStaleReplacements(LockHandle lock);

    // --- directory search ------------------------------------------------------
    // Starts a search (a snapshot of the folder), in DOS name order. A pattern
    // is an optional directory path and a name with the wildcards * and ?.
    // With attributeDirectory set, subdirectories match too; hidden and system
    // files (host names starting with a dot) never match. noMoreFiles when none.
    DosError findFirst(std::string_view pattern, std::uint8_t attributes, FoundFile& found);
    // The next match of the last findFirst; noMoreFiles at the end.
    DosError findNext(FoundFile& found);

    // --- current drive and directory -------------------------------------------
    // Makes drive `letter` current (its own current directory becomes the
    // folder relative paths resolve from). invalidDrive when unmapped.
    DosError setCurrentDrive(char letter);
    // Changes the current directory of a drive (the drive in `path`, else the
    // current one). pathNotFound when the directory does not exist.
    DosError changeDirectory(std::string_view path);
    // The current drive letter, or 0 when the current folder lies on no drive.
    char currentDrive() const;
    // The DOS form of the current directory ("C:\GAMES"); "" when on no drive.
    std::string currentDosDirectory() const;
    // The host folder relative paths resolve from.
    const std::string& currentHostFolder() const;

    // --- host side ---------------------------------------------------------------
    // The host path that `path` resolves to (existing components in their host
    // case, new ones as typed), for messages and logs. The error tells why
    // the path cannot be resolved.
    DosError hostPathOf(std::string_view path, std::string& hostPath);
    const DriveTable& drives() const;
    // Open handles right now (tests check that nothing is left open).
    int openFileCount() const;

    // --- test hook ---------------------------------------------------------------
    // Only the test build (VELOR_TEST_HOOKS) acts on the plan and counts; in
    // the programs' build setFaultPlan does nothing and the count stays 0.
    void setFaultPlan(FaultPlan plan);
    // Operations counted since the plan was last set.
    std::uint64_t operationCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
