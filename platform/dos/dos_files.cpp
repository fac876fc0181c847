// The DOS file services' API: each call passes the fault hook, then resolves
// its DOS path and hands the work to the handle table, the folder name tables,
// the directory locks or the directory search.
#include "platform/dos/dos_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/cp437.h"
#include "platform/dos/directory_locks.h"
#include "platform/dos/directory_search.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/fault_hook.h"
#include "platform/dos/folder_names.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_support.h"

namespace platform {

using dosfs::Location;
using dosfs::OpenMode;
using dosfs::Resolved;

// Turns DOS file calls into work on host files while keeping the cached folder names in step with
// it. A path is resolved to a host folder plus a last name, with lastHost set when the folder has
// such an entry; the operation then runs on the host, and a name it adds or removes is reported
// through noteChange so that later lookups find the folder as it is. Calls that enter the hook
// preset their results first, and the hook's second callback, where given, cleans up when the hook
// fails the call.
struct DosFiles::Impl {
    Impl(DriveTable drives, const std::string& currentHostFolder, PathForm form)
        : paths(std::move(drives), currentHostFolder, names, form) {}

    dosfs::FaultHook hook;
    dosfs::FolderNameCache names;  // before paths, which looks names up from the start
    dosfs::PathResolver paths;
    dosfs::HandleTable handles;
    dosfs::DirectorySearch search;
    dosfs::DirectoryLocks locks;
    // The resolution of open, kept between calls so that its strings keep
    // their room (a file's folder path is longer than a string holds inline).
    Resolved opened;

    DosError open(std::string_view path, OpenMode mode, FileHandle& handle);
    DosError createReplacement(std::string_view path, FileHandle& handle);
    // Keeps the folder's name table current once a replacement is gone:
    // renamed over its file (`committed`) or removed.
    void noteReplacementGone(const dosfs::Replacement& replacement, bool committed);
};

// Resolves the path, checks the name for the creating modes, opens the host
// file and keeps the folder's name table current when the open made a file.
DosError DosFiles::Impl::open(std::string_view path, OpenMode mode, FileHandle& handle) {
    handle = noHandle;
    // Byte access and append count as creating too: for them a missing file is no error, but the
    // name has to be valid.
    const bool creating = mode != OpenMode::read;
    // Checked before the host is touched, so that a full handle table cannot leave a new or
    // emptied file behind without a handle to it.
    if (!handles.hasFreeSlot()) {
        return DosError::tooManyOpenFiles;
    }
    // The shared member is overwritten by the next open, so nothing may keep a reference into it
    // after this call returns.
    Resolved& resolved = opened;
    if (const DosError error = paths.resolve(path, resolved, mode == OpenMode::create);
        error != DosError::none) {
        return error;
    }
    // lastTyped is empty when the path names a folder and nothing after it, the case in which
    // hostPathOf answers with the folder itself.
    if (resolved.lastTyped.empty()) {
        return creating ? DosError::invalidName : DosError::fileNotFound;
    }
    // The name is judged as typed, not by lastShort, from which the host name of a new file is
    // made.
    if (creating && !isValidDosFileName(resolved.lastTyped)) {
        return DosError::invalidName;
    }
    if (!creating && !resolved.lastHost) {
        return DosError::fileNotFound;
    }
    // An existing file keeps the spelling it has on the host. A new one gets its short name in
    // UTF-8: the CP437 byte 8Eh (Ä), for instance, becomes the two bytes C3h 84h.
    const std::string hostName =
        resolved.lastHost ? *resolved.lastHost : cp437NameToUtf8(resolved.lastShort);
    // A file of the recalled folder is opened by its name in that folder.
    const std::string hostPath =
        resolved.folderFd >= 0 ? std::string() : dosfs::joinHost(resolved.folderHost, hostName);
    bool made = false;
    // This is what the name table believed at the time of resolving; the host may differ by now,
    // which is why `made` is asked for separately.
    const bool exists = resolved.lastHost.has_value();
    if (const DosError error =
            handles.open({hostPath, resolved.folderFd, hostName}, mode, exists, handle, made);
        error != DosError::none) {
        return error;
    }
    // A byte access or append open that succeeds on a name the table lacked proves that the file
    // is there now, so it is entered even with `made` false. With `exists` true and `made` false
    // the table was right and nothing is noted.
    if (made || (!exists && mode != OpenMode::create)) {
        names.noteChange(resolved.folderHost, dosUpper(resolved.lastShort), hostName, true,
                         resolved.folderFd);
    } else if (!exists) {
        // The exclusive create found the name taken: the table missed it,
        // or it is one of this program's files that the table leaves out.
        names.noteTaken(resolved.folderHost);
    }
    return DosError::none;
}

// Checks the path as open does for a creating mode, but the handle it gives writes to a temporary
// file beside the target. The target keeps its content until commitReplacement.
DosError DosFiles::Impl::createReplacement(std::string_view path, FileHandle& handle) {
    handle = noHandle;
    if (!handles.hasFreeSlot()) {
        return DosError::tooManyOpenFiles;
    }
    Resolved resolved;
    if (const DosError error = paths.resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty() || !isValidDosFileName(resolved.lastTyped)) {
        return DosError::invalidName;
    }
    // Kept with the replacement as well: noteReplacementGone later needs to know whether the
    // commit brought a new name into the folder.
    const bool exists = resolved.lastHost.has_value();
    const std::string hostName = exists ? *resolved.lastHost : cp437NameToUtf8(resolved.lastShort);
    dosfs::Replacement made;
    if (const DosError error =
            handles.createReplacement(resolved.folderHost, hostName, exists, handle, made);
        error != DosError::none) {
        return error;
    }
    // The new file's DOS name is of no use: the table only learns that the
    // folder changed.
    names.noteChange(made.folder, "", made.temporaryName, false);
    return DosError::none;
}

void DosFiles::Impl::noteReplacementGone(const dosfs::Replacement& replacement, bool committed) {
    names.noteChange(replacement.folder, "", replacement.temporaryName, false);
    // A commit over an existing file leaves the set of names as it was, so only a target that was
    // missing before has to be entered.
    if (committed && !replacement.targetExisted) {
        // The replacement carries only the host name of its target, so the DOS name is worked back
        // from it.
        names.noteChange(replacement.folder, dosUpper(utf8ToCp437(replacement.targetName)),
                         replacement.targetName, true);
    }
}

DosFiles::DosFiles(DriveTable drives, std::string currentHostFolder, PathForm form)
    : impl_(new Impl(std::move(drives), currentHostFolder, form)) {}

DosFiles::~DosFiles() = default;

DosError DosFiles::openRead(std::string_view path, FileHandle& handle) {
    // Set here as well as in Impl::open, because a call failed by the hook may never get that far
    // and must not leave an old handle value with the caller.
    handle = noHandle;
    return impl_->hook.pass([&] { return impl_->open(path, OpenMode::read, handle); });
}

DosError DosFiles::create(std::string_view path, FileHandle& handle) {
    handle = noHandle;
    return impl_->hook.pass([&] { return impl_->open(path, OpenMode::create, handle); });
}

DosError DosFiles::openByteAccess(std::string_view path, FileHandle& handle) {
    handle = noHandle;
    return impl_->hook.pass([&] { return impl_->open(path, OpenMode::byteAccess, handle); });
}

DosError DosFiles::openAppend(std::string_view path, FileHandle& handle) {
    handle = noHandle;
    return impl_->hook.pass([&] { return impl_->open(path, OpenMode::append, handle); });
}

DosError DosFiles::read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    bytesRead = 0;
    return impl_->hook.pass([&] { return impl_->handles.read(handle, buffer, bytesRead); });
}

DosError DosFiles::write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    return impl_->hook.pass([&] { return impl_->handles.write(handle, bytes); });
}

DosError DosFiles::length(FileHandle handle, std::uint32_t& sizeBytes) {
    sizeBytes = 0;
    return impl_->hook.pass([&] {
        std::uint64_t hostSize = 0;
        // The size is asked for after a flush, so that bytes written through this handle but still
        // pending are counted.
        if (const DosError error = impl_->handles.flushedSize(handle, hostSize);
            error != DosError::none) {
            return error;
        }
        sizeBytes = dosfs::dosLength(hostSize);
        return DosError::none;
    });
}

DosError DosFiles::atEnd(FileHandle handle, bool& endReached) {
    // Preset to true so that a loop reading until the end stops when the hook fails the call.
    endReached = true;
    return impl_->hook.pass([&] { return impl_->handles.atEnd(handle, endReached); });
}

DosError DosFiles::seek(FileHandle handle, SeekOrigin origin, std::int32_t offset,
                        std::uint32_t& position) {
    position = 0;
    return impl_->hook.pass([&] {
        std::uint64_t moved = 0;
        const DosError error = impl_->handles.seek(handle, origin, offset, moved);
        // Set on failure too: `position` is then 0 unless the handle table stored another value in
        // `moved`.
        position = dosfs::dosLength(moved);
        return error;
    });
}

DosError DosFiles::close(FileHandle handle) {
    // Closing a replacement without a commit drops the new content. The branch comes before the
    // hook because discardReplacement passes the hook itself; inside, one close would pass it
    // twice.
    if (impl_->handles.replacementOf(handle) != nullptr) {
        return discardReplacement(handle);
    }
    // A failed close still ends the handle; its pending bytes are lost.
    return impl_->hook.pass([&] { return impl_->handles.close(handle); },
                            [&] { impl_->handles.discard(handle); });
}

DosError DosFiles::closeAll() {
    // Not counted: this runs on the way out, after the program's own
    // operations are over.
    impl_->locks.unlockAll();
    return impl_->handles.closeAll();
}

DosError DosFiles::createReplacement(std::string_view path, FileHandle& handle) {
    handle = noHandle;
    return impl_->hook.pass([&] { return impl_->createReplacement(path, handle); });
}

DosError DosFiles::commitReplacement(FileHandle handle) {
    const dosfs::Replacement* open = impl_->handles.replacementOf(handle);
    // A copy, because `open` points into the handle table, whose entry ends with the commit, while
    // the folder and names are needed after it. From here on `open` is only compared with null.
    const dosfs::Replacement replacement = open != nullptr ? *open : dosfs::Replacement{};
    // A failed commit leaves the file as it was: the replacement goes.
    return impl_->hook.pass(
        [&] {
            // Tested inside the hook, so that a call with a wrong handle passes it like any other.
            if (open == nullptr) {
                return DosError::invalidHandle;
            }
            bool renamed = false;
            const DosError error = impl_->handles.commitReplacement(handle, renamed);
            // `renamed` decides here, not `error`: if the rename took place and a later step
            // failed, the target name still has to be entered.
            impl_->noteReplacementGone(replacement, renamed);
            return error;
        },
        [&] {
            if (open != nullptr) {
                // The result is dropped because the caller gets the error of the failed commit.
                static_cast<void>(impl_->handles.discardReplacement(handle));
                impl_->noteReplacementGone(replacement, false);
            }
        });
}

DosError DosFiles::discardReplacement(FileHandle handle) {
    const dosfs::Replacement* open = impl_->handles.replacementOf(handle);
    // Copied for the same reason as in commitReplacement. When the hook fails the call, nothing is
    // noted, since the temporary file is still in the folder.
    const dosfs::Replacement replacement = open != nullptr ? *open : dosfs::Replacement{};
    // A failed discard is one whose removal failed: closeAll tries again.
    return impl_->hook.pass(
        [&] {
            if (open == nullptr) {
                return DosError::invalidHandle;
            }
            const DosError error = impl_->handles.discardReplacement(handle);
            impl_->noteReplacementGone(replacement, false);
            return error;
        },
        [&] { impl_->handles.abandonReplacement(handle); });
}

DosError DosFiles::lockDirectory(std::string_view path, LockHandle& lock, bool& waited) {
    lock = noLock;
    waited = false;
    return impl_->hook.pass([&] {
        // The lock belongs to the host folder, so different DOS paths to one folder compete for
        // it. Each lock call opens the folder anew, and flock treats two opens as rivals even
        // within one process: locking a folder again before unlocking it waits on oneself.
        Location location;
        if (const DosError error = impl_->paths.resolveDirectory(path, location);
            error != DosError::none) {
            return error;
        }
        return impl_->locks.lock(impl_->paths.hostOf(location), lock, waited);
    });
}

DosError DosFiles::unlockDirectory(LockHandle lock) {
    // The lock is given back even when the call is failed.
    return impl_->hook.pass([&] { return impl_->locks.unlock(lock); },
                            [&] { static_cast<void>(impl_->locks.unlock(lock)); });
}

DosError DosFiles::removeStaleReplacements(LockHandle lock) {
    return impl_->hook.pass([&] {
        int folderFd = -1;
        std::string folder;
        // Demanding a held lock keeps the cleanup to folders where this program has its turn. The
        // work then goes through the lock's open folder, not through a path looked up again.
        if (!impl_->locks.folderOf(lock, folderFd, folder)) {
            return DosError::invalidHandle;
        }
        std::vector<std::string> removed;
        const DosError error = dosfs::removeStaleReplacements(folderFd, removed);
        // Done before the error is returned: some files may be gone although a later removal
        // failed, and the table has to learn of those.
        for (const std::string& name : removed) {
            impl_->names.noteChange(folder, "", name, false);
        }
        return error;
    });
}

DosError DosFiles::remove(std::string_view path) {
    return impl_->hook.pass([&] {
        Resolved resolved;
        if (const DosError error = impl_->paths.resolve(path, resolved); error != DosError::none) {
            return error;
        }
        if (resolved.lastTyped.empty() || !resolved.lastHost) {
            return DosError::fileNotFound;
        }
        const std::string hostPath = dosfs::joinHost(resolved.folderHost, *resolved.lastHost);
        struct stat info {};
        // lstat looks at a link itself, which matches unlink: that removes the link and not the
        // file it points to.
        if (lstat(hostPath.c_str(), &info) != 0) {
            return dosfs::dosErrorOf(errno);
        }
        // DOS deletes no directory and no read-only file.
        if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && dosfs::isReadOnly(hostPath, info))) {
            // The host would not refuse a read-only file by itself: unlink asks for write
            // permission on the folder, not on the file.
            return DosError::accessDenied;
        }
        if (unlink(hostPath.c_str()) != 0) {
            return dosfs::dosErrorOf(errno);
        }
        impl_->names.noteChange(resolved.folderHost, dosUpper(resolved.lastShort),
                                *resolved.lastHost, false);
        return DosError::none;
    });
}

DosError DosFiles::fileLength(std::string_view path, std::uint32_t& sizeBytes) {
    sizeBytes = 0;
    return impl_->hook.pass([&] {
        FileHandle handle = noHandle;
        // Uses Impl::open and not openRead, so the whole query passes the hook once. It borrows a
        // handle slot for the moment and so can fail with tooManyOpenFiles.
        if (const DosError error = impl_->open(path, OpenMode::read, handle);
            error != DosError::none) {
            return error;
        }
        std::uint64_t hostSize = 0;
        const DosError error = impl_->handles.flushedSize(handle, hostSize);
        sizeBytes = dosfs::dosLength(hostSize);
        impl_->handles.discard(handle);
        return error;
    });
}

DosError DosFiles::makeDirectory(std::string_view path) {
    return impl_->hook.pass([&] {
        Resolved resolved;
        if (const DosError error = impl_->paths.resolve(path, resolved); error != DosError::none) {
            return error;
        }
        // A name already taken, by a file or a directory, gives accessDenied, and so does a path
        // without a last name.
        if (resolved.lastTyped.empty() || resolved.lastHost) {
            return DosError::accessDenied;
        }
        if (!isValidDosFileName(resolved.lastTyped)) {
            return DosError::invalidName;
        }
        const std::string hostName = cp437NameToUtf8(resolved.lastShort);
        // The process's umask takes its bits from 0777. ENOENT here means that the parent folder
        // has gone since the path was resolved, hence pathNotFound.
        if (mkdir(dosfs::joinHost(resolved.folderHost, hostName).c_str(), 0777) != 0) {
            const int failure = errno;
            return failure == ENOENT ? DosError::pathNotFound : dosfs::dosErrorOf(failure);
        }
        impl_->names.noteChange(resolved.folderHost, dosUpper(resolved.lastShort), hostName, true);
        return DosError::none;
    });
}

DosError DosFiles::checkDirectory(std::string_view path) {
    return impl_->hook.pass([&] {
        // The location is thrown away; only whether the path resolves to a directory matters.
        Location location;
        return impl_->paths.resolveDirectory(path, location);
    });
}

DosError DosFiles::findFirst(std::string_view pattern, std::uint8_t attributes, FoundFile& found) {
    found = FoundFile{};
    // Cleared before the hook, so that after a findFirst that fails in any way findNext reports
    // noMoreFiles and does not go on with the search before it.
    impl_->search.clear();
    return impl_->hook.pass([&] {
        const PathForm form = impl_->paths.form();
        // Only the directory part is resolved as a path; the name part keeps its wildcards for the
        // search to match.
        const dosfs::PatternParts parts = dosfs::splitPattern(pattern, form);
        Location location;
        if (const DosError error = impl_->paths.resolveDirectory(parts.directory, location);
            error != DosError::none) {
            return error;
        }
        const std::string name =
            form == PathForm::dos ? withoutTrailingBlanks(parts.name) : std::string(parts.name);
        // Reached by a pattern that ends in its directory part or, in the DOS form, has only
        // blanks after it.
        if (name.empty()) {
            return DosError::noMoreFiles;
        }
        return impl_->search.first(impl_->names, impl_->paths.hostOf(location), name, attributes,
                                   found);
    });
}

DosError DosFiles::findNext(FoundFile& found) {
    found = FoundFile{};
    return impl_->hook.pass([&] { return impl_->search.next(found); });
}

DosError DosFiles::setCurrentDrive(char letter) {
    return impl_->paths.setCurrentDrive(letter);
}

DosError DosFiles::changeDirectory(std::string_view path) {
    return impl_->hook.pass([&] {
        Location location;
        // Resolved in full before anything is changed, so a path that fails leaves the current
        // directory as it was.
        if (const DosError error = impl_->paths.resolveDirectory(path, location);
            error != DosError::none) {
            return error;
        }
        impl_->paths.changeDirectory(location);
        return DosError::none;
    });
}

char DosFiles::currentDrive() const {
    return impl_->paths.currentDrive();
}

std::string DosFiles::currentDosDirectory() const {
    return impl_->paths.currentDosDirectory();
}

const std::string& DosFiles::currentHostFolder() const {
    return impl_->paths.currentHostFolder();
}

// Does not pass the hook. The last name need not exist: for a missing entry the answer is the host
// path that create would use, but a folder that does not resolve is an error and leaves hostPath
// empty.
DosError DosFiles::hostPathOf(std::string_view path, std::string& hostPath) {
    hostPath.clear();
    Resolved resolved;
    if (const DosError error = impl_->paths.resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty()) {
        hostPath = resolved.folderHost;
    } else {
        hostPath = dosfs::joinHost(resolved.folderHost, resolved.lastHost
                                                            ? *resolved.lastHost
                                                            : cp437NameToUtf8(resolved.lastShort));
    }
    return DosError::none;
}

const DriveTable& DosFiles::drives() const {
    return impl_->paths.drives();
}

int DosFiles::openFileCount() const {
    return impl_->handles.openCount();
}

void DosFiles::setFaultPlan(FaultPlan plan) {
    // A plan affects only calls that pass the hook; closeAll, setCurrentDrive, hostPathOf and the
    // plain queries do not, so it cannot fail them.
    impl_->hook.setPlan(plan);
}

std::uint64_t DosFiles::operationCount() const {
    return impl_->hook.count();
}

}  // namespace platform
