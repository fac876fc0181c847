// Buffered host file I/O: opening by mode, reads through a read-ahead buffer,
// writes through a pending buffer, flushes that keep what fitted, and
// replacements renamed over their files.
#include "platform/dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/dos/host_support.h"

namespace platform::dosfs {

namespace {

// DOS gives handles 0-4 to the standard devices; files start at 5.
constexpr FileHandle firstHandle = 5;
constexpr std::size_t bufferBytes = fileBufferBytes;

// Writes out the buffered bytes. On a short write the bytes that fitted
// stay in the file and the rest are dropped.
DosError flush(OpenFile& file) {
    std::size_t done = 0;
    int error = 0;
    while (done < file.pending.size()) {
        // pwrite takes its own offset, so the descriptor's file offset plays no part; `position`
        // is the only place the handle stands at.
        const ssize_t written =
            pwrite(file.fd, file.pending.data() + done, file.pending.size() - done,
                   static_cast<off_t>(file.pendingStart + done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        // A write that accepts nothing sets no errno, so it is counted as a full disk; without
        // this exit the loop would never end.
        if (written == 0) {
            error = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    const bool complete = done == file.pending.size();
    // The maximum matters when a flush rewrites earlier bytes: the size must not shrink. Bytes
    // that fitted before a failure count too.
    if (file.writtenSize) {
        file.writtenSize = std::max(*file.writtenSize, file.pendingStart + done);
    }
    // `position` had already moved past all buffered bytes, so it is pulled back to the end of
    // what reached the file. With pendingStart 1000, 300 bytes pending and 100 written, it goes
    // from 1300 to 1100.
    if (!complete) {
        file.position = file.pendingStart + done;
    }
    file.pending.clear();
    file.pendingStart = file.position;
    return complete ? DosError::none : dosErrorOf(error);
}

// Writes a folder's entries to the disk (a rename in it among them). A file
// system that cannot sync folders (EINVAL) keeps them as it does anyway.
DosError syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return dosErrorOf(errno);
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ? DosError::none : dosErrorOf(error);
}

// The digits of `text` as a number; false when it is empty, holds anything
// else or exceeds `limit`.
bool decimalOf(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    value = 0;
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (limit - static_cast<std::uint64_t>(c - '0')) / 10) {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The permissions a file made with mode 0666 gets: those the umask leaves.
// Read once; the programs never change their umask.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

// Clamps before narrowing, because a plain cast would wrap: 5,368,709,120 bytes would come out as
// 1,073,741,824 instead of 4,294,967,295.
std::uint32_t dosLength(std::uint64_t hostSize) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(hostSize, std::numeric_limits<std::uint32_t>::max()));
}

HandleTable::~HandleTable() {
    for (auto& file : files_) {
        if (file) {
            if (file->replacement) {
                ::close(file->fd);
                ::unlink(file->replacement->temporaryPath().c_str());
                continue;
            }
            flush(*file);
            ::close(file->fd);
        }
    }
    removeLeftovers();
}

// Gives nullptr for handles below 5, past the table or on an empty slot, so the methods taking a
// handle use it as their validity check. The pointer holds until that slot is reset.
OpenFile* HandleTable::fileOf(FileHandle handle) {
    const int index = handle - firstHandle;
    if (index < 0 || index >= maxOpenFiles || !files_[static_cast<std::size_t>(index)]) {
        return nullptr;
    }
    return &*files_[static_cast<std::size_t>(index)];
}

// Compares device and inode rather than paths, so a file reached through another name or a hard
// link is recognised as the same one.
bool HandleTable::openForReading(const struct stat& info) const {
    return std::any_of(files_.begin(), files_.end(), [&](const auto& file) {
        return file && file->reading && file->device == info.st_dev && file->inode == info.st_ino;
    });
}

bool HandleTable::hasFreeSlot() const {
    return freeSlot() != files_.size();
}

std::size_t HandleTable::freeSlot() const {
    return static_cast<std::size_t>(
        std::find_if(files_.begin(), files_.end(), [](const auto& f) { return !f.has_value(); }) -
        files_.begin());
}

DosError HandleTable::open(const HostFileName& name, OpenMode mode, bool exists, FileHandle& handle,
                           bool& made) {
    handle = noHandle;
    made = false;
    const std::size_t slot = freeSlot();
    if (slot == files_.size()) {
        return DosError::tooManyOpenFiles;
    }
    // Relative to the folder's descriptor a name opens in that folder
    // whatever its path leads to meanwhile, as long as it is a leaf.
    const bool inFolder = name.folderFd >= 0;
    if (inFolder && !isLeafName(name.leaf)) {
        return DosError::invalidName;
    }
    const int at = inFolder ? name.folderFd : AT_FDCWD;
    const char* const target = inFolder ? name.leaf.c_str() : name.path.c_str();
    const bool creating = mode != OpenMode::read;
    if (mode == OpenMode::create && !exists) {
        // A new file: the exclusive open makes a fresh regular file or finds
        // that the name exists after all (then it is treated as existing).
        const int fd =
            ::openat(at, target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made = true;
            OpenFile file;
            file.fd = fd;
            file.writable = true;
            file.writtenSize = 0;
            files_[slot] = std::move(file);
            handle = firstHandle + static_cast<FileHandle>(slot);
            return DosError::none;
        }
        if (errno != EEXIST) {
            const int error = errno;
            return error == ENOENT ? DosError::pathNotFound : dosErrorOf(error);
        }
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    // An existing file is emptied only once it is known to be a regular file.
    int flags = O_RDONLY;
    if (creating) {
        flags = O_RDWR | O_CREAT | O_NOFOLLOW;
    }
    bool writable = creating;
    int fd = ::openat(at, target, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && mode == OpenMode::byteAccess && exists &&
        (errno == EACCES || errno == EROFS || errno == ELOOP || errno == EPERM)) {
        // A file that may not be written (a read-only archive) can still be read.
        const int refusal = errno;
        fd = ::openat(at, target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writable = false;
        if (fd < 0) {
            errno = refusal;
        }
    }
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT && creating ? DosError::pathNotFound : dosErrorOf(error);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return DosError::accessDenied;
    }
    // An existing file (create comes here only for one) that is read-only,
    // to root too, is written by no mode; byte access may still read it.
    if (writable && (exists || mode == OpenMode::create) && isReadOnly(at, target, info)) {
        if (mode != OpenMode::byteAccess) {
            ::close(fd);
            return DosError::accessDenied;
        }
        writable = false;
    }
    if (mode == OpenMode::create && openForReading(info)) {
        ::close(fd);
        return DosError::sharingViolation;
    }
    if (mode == OpenMode::create && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return dosErrorOf(error);
    }
    // Clears O_NONBLOCK; no other status flag was set.
    fcntl(fd, F_SETFL, 0);

    OpenFile file;
    file.fd = fd;
    file.writable = writable;
    if (mode == OpenMode::read) {
        file.reading = true;
        file.device = info.st_dev;
        file.inode = info.st_ino;
    }
    if (mode == OpenMode::create) {
        file.writtenSize = 0;
    }
    if (mode == OpenMode::append && info.st_size > 0) {
        // Writing starts at the first end-of-file byte 1Ah in the last 128 bytes.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t tail = std::min<std::uint64_t>(size, 128);
        std::array<std::uint8_t, 128> bytes{};
        const ssize_t got = pread(fd, bytes.data(), tail, static_cast<off_t>(size - tail));
        file.position = size;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[static_cast<std::size_t>(i)] == 0x1A) {
                file.position = size - tail + static_cast<std::uint64_t>(i);
                break;
            }
        }
    }
    file.pendingStart = file.position;
    files_[slot] = std::move(file);
    handle = firstHandle + static_cast<FileHandle>(slot);
    return DosError::none;
}

std::string Replacement::targetPath() const {
    return joinHost(folder, targetName);
}

std::string Replacement::temporaryPath() const {
    return joinHost(folder, temporaryName);
}

DosError HandleTable::createReplacement(const std::string& folder, const std::string& targetName,
                                        bool targetExists, FileHandle& handle, Replacement& made) {
    handle = noHandle;
    made = Replacement{};
    const std::size_t slot = freeSlot();
    if (slot == files_.size()) {
        return DosError::tooManyOpenFiles;
    }
    const std::string targetPath = joinHost(folder, targetName);
    std::optional<mode_t> keptMode;
    if (targetExists) {
        // Only a file that create could write may be replaced: a regular
        // file (no link, directory or FIFO) that may be written.
        struct stat info {};
        if (fstatat(AT_FDCWD, targetPath.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return dosErrorOf(errno);
            }
        } else if (!S_ISREG(info.st_mode)) {
            return DosError::accessDenied;
        } else if (isReadOnly(targetPath, info)) {
            return DosError::accessDenied;
        } else {
            keptMode = info.st_mode & 07777;
        }
    }
    // A fresh name each time: a replacement left behind by a process that
    // was killed is never taken for one's own.
    Replacement replacement{folder, targetName, "", targetExists};
    if (processId_ == 0) {
        processId_ = getpid();  // a forked copy keeps it: O_EXCL steps over a name taken
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char number[48];
        std::snprintf(number, sizeof number, ".%ld-%llu.$$$", static_cast<long>(processId_),
                      static_cast<unsigned long long>(++replacementsMade_));
        replacement.temporaryName = "." + targetName + number;
        fd = ::open(replacement.temporaryPath().c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            return error == ENOENT ? DosError::pathNotFound : dosErrorOf(error);
        }
    }
    if (fd < 0) {
        return DosError::accessDenied;
    }
    if (keptMode && *keptMode != newFileMode() && fchmod(fd, *keptMode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(replacement.temporaryPath().c_str());
        return dosErrorOf(error);
    }
    made = replacement;
    OpenFile file;
    file.fd = fd;
    file.writable = true;
    file.writtenSize = 0;
    file.replacement = std::move(replacement);
    files_[slot] = std::move(file);
    handle = firstHandle + static_cast<FileHandle>(slot);
    return DosError::none;
}

const Replacement* HandleTable::replacementOf(FileHandle handle) {
    OpenFile* file = fileOf(handle);
    return file != nullptr && file->replacement ? &*file->replacement : nullptr;
}

DosError HandleTable::commitReplacement(FileHandle handle, bool& renamed) {
    renamed = false;
    OpenFile* file = fileOf(handle);
    if (file == nullptr || !file->replacement) {
        return DosError::invalidHandle;
    }
    const Replacement replacement = *file->replacement;
    DosError error = flush(*file);
    // On the disk before it takes the file's place, so that after a power
    // failure the file is its old or its new content, never an empty or
    // partial one.
    if (error == DosError::none && ::fsync(file->fd) != 0) {
        error = dosErrorOf(errno);
    }
    if (::close(file->fd) != 0 && error == DosError::none) {
        error = dosErrorOf(errno);
    }
    files_[static_cast<std::size_t>(handle - firstHandle)].reset();
    const std::string temporaryPath = replacement.temporaryPath();
    if (error == DosError::none) {
        if (::rename(temporaryPath.c_str(), replacement.targetPath().c_str()) != 0) {
            error = dosErrorOf(errno);
        } else {
            renamed = true;
            // The rename itself is on the disk once the folder is.
            error = syncFolder(replacement.folder);
        }
    }
    if (!renamed && ::unlink(temporaryPath.c_str()) != 0 && errno != ENOENT) {
        leftovers_.push_back(temporaryPath);
    }
    return error;
}

DosError HandleTable::discardReplacement(FileHandle handle) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr || !file->replacement) {
        return DosError::invalidHandle;
    }
    const std::string temporaryPath = file->replacement->temporaryPath();
    ::close(file->fd);
    files_[static_cast<std::size_t>(handle - firstHandle)].reset();
    if (::unlink(temporaryPath.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        leftovers_.push_back(temporaryPath);
        return dosErrorOf(error);
    }
    return DosError::none;
}

void HandleTable::abandonReplacement(FileHandle handle) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr || !file->replacement) {
        return;
    }
    leftovers_.push_back(file->replacement->temporaryPath());
    ::close(file->fd);
    files_[static_cast<std::size_t>(handle - firstHandle)].reset();
}

void HandleTable::removeLeftovers() {
    for (const std::string& path : leftovers_) {
        ::unlink(path.c_str());
    }
    leftovers_.clear();
}

bool isReplacementName(std::string_view name, pid_t& processId) {
    processId = 0;
    constexpr std::string_view ending = ".$$$";
    if (!name.starts_with('.') || !name.ends_with(ending)) {
        return false;
    }
    name.remove_suffix(ending.size());
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    const std::size_t dot = name.rfind('.', dash);
    std::uint64_t number = 0;
    std::uint64_t process = 0;
    // At least one character of the replaced file's name between the dots.
    if (dot == std::string_view::npos || dot < 2 ||
        !decimalOf(name.substr(dash + 1), std::numeric_limits<std::uint64_t>::max(), number) ||
        !decimalOf(name.substr(dot + 1, dash - dot - 1),
                   static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()), process) ||
        process == 0) {
        return false;
    }
    processId = static_cast<pid_t>(process);
    return true;
}

DosError removeStaleReplacements(int folderFd, std::vector<std::string>& removed) {
    removed.clear();
    const int listing = ::dup(folderFd);
    DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
    if (folder == nullptr) {
        const int error = errno;
        if (listing >= 0) {
            ::close(listing);
        }
        return dosErrorOf(error);
    }
    // The dup shares its position with the lock's open: start from the top.
    ::rewinddir(folder);
    std::vector<std::string> stale;
    const pid_t self = getpid();
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        pid_t maker = 0;
        // kill(pid, 0) fails with ESRCH only when no such process exists;
        // EPERM is a process of another user, which still runs.
        if (isReplacementName(entry->d_name, maker) && maker != self && ::kill(maker, 0) != 0 &&
            errno == ESRCH) {
            stale.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    DosError result = errno != 0 ? dosErrorOf(errno) : DosError::none;
    ::closedir(folder);
    for (const std::string& name : stale) {
        struct stat info {};
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;  // gone meanwhile, or no file this program made
        }
        if (::unlinkat(folderFd, name.c_str(), 0) == 0) {
            removed.push_back(name);
        } else if (errno != ENOENT && result == DosError::none) {
            result = dosErrorOf(errno);
        }
    }
    return result;
}

DosError HandleTable::read(FileHandle handle, std::span<std::uint8_t> buffer,
                           std::size_t& bytesRead) {
    bytesRead = 0;
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    // Pending bytes must reach the file first, because the loop below fetches from the host and
    // would otherwise return old contents.
    if (!file->pending.empty()) {
        if (const DosError flushed = flush(*file); flushed != DosError::none) {
            return flushed;
        }
    }
    std::size_t total = 0;
    // Each pass either copies from the read-ahead buffer or fetches more. A 100,000-byte request
    // goes straight into the caller's buffer; if the host gives 70,000, the other 30,000 come
    // through the read-ahead buffer.
    while (total < buffer.size()) {
        const std::uint64_t position = file->position;
        if (position >= file->readStart && position < file->readStart + file->readAhead.size()) {
            const auto offset = static_cast<std::size_t>(position - file->readStart);
            const std::size_t count =
                std::min(file->readAhead.size() - offset, buffer.size() - total);
            std::memcpy(buffer.data() + total, file->readAhead.data() + offset, count);
            total += count;
            file->position += count;
            continue;
        }
        const std::size_t wanted = buffer.size() - total;
        const bool direct = wanted >= bufferBytes;
        if (!direct) {
            file->readAhead.resize(bufferBytes);
        }
        std::uint8_t* target = direct ? buffer.data() + total : file->readAhead.data();
        const ssize_t got =
            pread(file->fd, target, direct ? wanted : bufferBytes, static_cast<off_t>(position));
        if (got < 0) {
            // The buffer was resized for this fetch and holds no valid file bytes, so it must not
            // serve the next pass or a later read.
            file->readAhead.clear();
            if (errno == EINTR) {
                continue;
            }
            // Bytes copied before the failure are still reported, and `position` has already moved
            // past them.
            bytesRead = total;
            return dosErrorOf(errno);
        }
        if (direct) {
            if (got == 0) {
                break;
            }
            total += static_cast<std::size_t>(got);
            file->position += static_cast<std::uint64_t>(got);
            continue;
        }
        // Cut to what arrived, as the range test above relies on the size. Nothing is copied here;
        // the next pass does that. An empty result means end of file, which is success with a
        // short count.
        file->readAhead.resize(static_cast<std::size_t>(got));
        file->readStart = position;
        if (got == 0) {
            break;
        }
    }
    bytesRead = total;
    return DosError::none;
}

DosError HandleTable::write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    if (!file->writable) {
        return DosError::accessDenied;
    }
    // The bytes read ahead may overlap those about to be written, and a later read would return
    // them stale.
    file->readAhead.clear();
    // Pending bytes form one contiguous run, so a write that does not continue it forces the old
    // run out first.
    if (file->pending.empty()) {
        file->pendingStart = file->position;
    } else if (file->position != file->pendingStart + file->pending.size()) {
        if (const DosError flushed = flush(*file); flushed != DosError::none) {
            return flushed;
        }
    }
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (file->pending.capacity() < bufferBytes) {
            file->pending.reserve(bufferBytes);
        }
        // Never zero, because a full buffer is flushed at once below. Writing 70,000 bytes into an
        // empty buffer flushes 65,536 and leaves 4,464 pending.
        const std::size_t count =
            std::min(bufferBytes - file->pending.size(), bytes.size() - offset);
        file->pending.insert(file->pending.end(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        offset += count;
        file->position += count;
        if (file->pending.size() == bufferBytes) {
            // On failure the rest of `bytes` is not taken, and flush has set `position` to where
            // the file's written data ends.
            if (const DosError flushed = flush(*file); flushed != DosError::none) {
                return flushed;
            }
        }
    }
    return DosError::none;
}

DosError HandleTable::flushedSize(FileHandle handle, std::uint64_t& sizeBytes) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    if (const DosError flushed = flush(*file); flushed != DosError::none) {
        return flushed;
    }
    // Files that create made or emptied answer from the tracked size; others need fstat, which is
    // right only because the flush came first.
    if (file->writtenSize) {
        sizeBytes = *file->writtenSize;
        return DosError::none;
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) {
        return dosErrorOf(errno);
    }
    sizeBytes = static_cast<std::uint64_t>(info.st_size);
    return DosError::none;
}

DosError HandleTable::atEnd(FileHandle handle, bool& endReached) {
    std::uint64_t hostSize = 0;
    if (const DosError failure = flushedSize(handle, hostSize); failure != DosError::none) {
        return failure;
    }
    // flushedSize has already validated the handle, so fileOf cannot give nullptr here. An empty
    // file is at its end immediately.
    endReached = fileOf(handle)->position >= hostSize;
    return DosError::none;
}

DosError HandleTable::seek(FileHandle handle, SeekOrigin origin, std::int64_t offset,
                           std::uint64_t& position) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    std::int64_t base = 0;
    switch (origin) {
        case SeekOrigin::start:
            break;
        case SeekOrigin::current:
            base = static_cast<std::int64_t>(file->position);
            break;
        case SeekOrigin::end: {
            std::uint64_t size = 0;
            if (const DosError error = flushedSize(handle, size); error != DosError::none) {
                return error;
            }
            base = static_cast<std::int64_t>(size);
            break;
        }
        default:
            return DosError::invalidFunction;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > std::numeric_limits<std::uint32_t>::max()) {
        return DosError::seekError;
    }
    // Pending writes stay where they were made; the next write elsewhere or
    // read flushes them.
    file->position = static_cast<std::uint64_t>(target);
    position = file->position;
    return DosError::none;
}

DosError HandleTable::close(FileHandle handle) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    if (file->replacement) {
        return discardReplacement(handle);
    }
    DosError error = flush(*file);
    if (::close(file->fd) != 0 && error == DosError::none) {
        error = dosErrorOf(errno);
    }
    files_[static_cast<std::size_t>(handle - firstHandle)].reset();
    return error;
}

void HandleTable::discard(FileHandle handle) {
    if (OpenFile* file = fileOf(handle)) {
        if (file->replacement) {
            static_cast<void>(discardReplacement(handle));
            return;
        }
        ::close(file->fd);
        files_[static_cast<std::size_t>(handle - firstHandle)].reset();
    }
}

DosError HandleTable::closeAll() {
    DosError first = DosError::none;
    for (std::optional<OpenFile>& file : files_) {
        if (!file) {
            continue;
        }
        if (file->replacement) {
            // Never committed: it is not complete, and its file stays.
            leftovers_.push_back(file->replacement->temporaryPath());
            ::close(file->fd);
            file.reset();
            continue;
        }
        DosError error = flush(*file);
        if (::close(file->fd) != 0 && error == DosError::none) {
            error = dosErrorOf(errno);
        }
        file.reset();
        if (first == DosError::none) {
            first = error;
        }
    }
    removeLeftovers();
    return first;
}

int HandleTable::openCount() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                          [](const auto& file) { return file.has_value(); }));
}

}  // namespace platform::dosfs
