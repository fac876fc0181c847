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
    const auto free = std::find(folders_.begin(), folders_.end(), -1);
    if (free != folders_.end()) {
        *free = fd;
        lock = static_cast<LockHandle>(free - folders_.begin());
    } else {
        folders_.push_back(fd);
        lock = static_cast<LockHandle>(folders_.size() - 1);
    }
    return DosError::none;
}

DosError DirectoryLocks::unlock(LockHandle lock) {
    if (lock < 0 || static_cast<std::size_t>(lock) >= folders_.size() ||
        folders_[static_cast<std::size_t>(lock)] < 0) {
        return DosError::invalidHandle;
    }
    int& fd = folders_[static_cast<std::size_t>(lock)];
    const int closed = ::close(fd);
    fd = -1;
    return closed == 0 ? DosError::none : dosErrorOf(errno);
}

void DirectoryLocks::unlockAll() {
    for (int& fd : folders_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

}  // namespace platform::dosfs
