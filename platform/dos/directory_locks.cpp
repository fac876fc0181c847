// Directory locks: an open of the folder and flock on it, held until unlock.
#include "platform/dos/directory_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/host_support.h"

namespace platform::dosfs {

DirectoryLocks::~DirectoryLocks() {
    unlockAll();
}

DosError DirectoryLocks::lock(const std::string& folder, LockHandle& lock, bool& waited) {
    lock = noLock;
    waited = false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR ? DosError::pathNotFound : dosErrorOf(error);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            const int error = errno;
            ::close(fd);
            return dosErrorOf(error);
        }
        // Another program holds it, for as long as one update of its files
        // takes. An end signal interrupts the wait (its handler does not
        // restart calls), so that the run can end without the lock.
        waited = true;
        if (flock(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EINTR ? DosError::lockViolation : dosErrorOf(error);
        }
    }
    auto free = std::find_if(held_.begin(), held_.end(), [](const Held& h) { return h.fd < 0; });
    if (free == held_.end()) {
        free = held_.insert(held_.end(), Held{});
    }
    *free = Held{fd, folder};
    lock = static_cast<LockHandle>(free - held_.begin());
    return DosError::none;
}

DosError DirectoryLocks::unlock(LockHandle lock) {
    if (lock < 0 || static_cast<std::size_t>(lock) >= held_.size() ||
        held_[static_cast<std::size_t>(lock)].fd < 0) {
        return DosError::invalidHandle;
    }
    Held& held = held_[static_cast<std::size_t>(lock)];
    const int closed = ::close(held.fd);
    held = Held{};
    return closed == 0 ? DosError::none : dosErrorOf(errno);
}

bool DirectoryLocks::folderOf(LockHandle lock, int& folderFd, std::string& folder) const {
    if (lock < 0 || static_cast<std::size_t>(lock) >= held_.size() ||
        held_[static_cast<std::size_t>(lock)].fd < 0) {
        return false;
    }
    folderFd = held_[static_cast<std::size_t>(lock)].fd;
    folder = held_[static_cast<std::size_t>(lock)].folder;
    return true;
}

void DirectoryLocks::unlockAll() {
    for (Held& held : held_) {
        if (held.fd >= 0) {
            ::close(held.fd);
            held = Held{};
        }
    }
}

}  // namespace platform::dosfs
