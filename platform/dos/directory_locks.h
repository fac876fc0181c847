// The host's advisory locks on directories (flock), by which programs that
// share a folder take turns at updating the files in it. Private to
// velor_dos: only its own .cpp files include it.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_types.h"

namespace platform::dosfs {

class DirectoryLocks {
public:
    DirectoryLocks() = default;
    // Gives back every lock still held.
    ~DirectoryLocks();
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;

    // Takes the exclusive lock of host folder `folder`, waiting while another
    // open of it holds the lock; `waited` tells whether it had to.
    // lockViolation when the wait was interrupted by a signal.
    DosError lock(const std::string& folder, LockHandle& lock, bool& waited);
    // Gives a lock back (closing the folder releases it).
    DosError unlock(LockHandle lock);
    // The open folder of a lock held and its host path; false for no lock.
    bool folderOf(LockHandle lock, int& folderFd, std::string& folder) const;
    // Gives back every lock.
    void unlockAll();

private:
    struct Held {
        int fd = -1;  // the open folder, -1 when the handle is free
        std::string folder;
    };
    std::vector<Held> held_;  // per lock handle
};

}  // namespace platform::dosfs
