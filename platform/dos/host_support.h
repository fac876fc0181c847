// Host-side helpers of the DOS file services: host errors as DOS errors, host
// path text and an open folder's descriptor. Private to velor_dos: only its
// own .cpp files include it.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_error.h"

namespace platform::dosfs {

// The DOS error that a failed host call's errno stands for (accessDenied for
// anything without a closer DOS meaning).
DosError dosErrorOf(int hostError);

// `folder` and `name` joined by one slash.
std::string joinHost(const std::string& folder, const std::string& name);

// An absolute host path without ".", ".." or repeated and trailing slashes.
std::string normalHostPath(const std::string& path);

// The non-empty parts of a host path between its slashes.
std::vector<std::string> splitHostPath(const std::string& path);

bool sameTime(const timespec& a, const timespec& b);

// Whether `name` names an entry of a folder and nothing beyond it: not
// empty, no '/' and no zero byte, and neither "." nor "..".
bool isLeafName(std::string_view name);

// A descriptor of one host folder (O_PATH: it reads nothing, it only names
// the folder for calls relative to it), held until it is closed, replaced or
// destroyed. It is no DOS handle.
class FolderDescriptor {
public:
    FolderDescriptor() = default;
    ~FolderDescriptor() { close(); }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;

    // Opens the folder at `hostPath` in place of the one held, and keeps it
    // only when it is the folder of `device` and `inode` (the one a walk
    // found there); false, holding nothing, otherwise.
    bool open(const std::string& hostPath, dev_t device, ino_t inode);
    void close();
    // The descriptor, or -1 when none is held.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Whether DOS sees the host file at `hostPath` (of status `info`) as
// read-only: its owner may not write it (by its mode bits, which hold for
// root too, to whom every file is writable), or this user may not.
bool isReadOnly(const std::string& hostPath, const struct stat& info);
// The same for the file `path` relative to folder descriptor `folderFd`
// (AT_FDCWD: the current folder).
bool isReadOnly(int folderFd, const char* path, const struct stat& info);

}  // namespace platform::dosfs
