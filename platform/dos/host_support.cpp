// Host-side helpers of the DOS file services: errno mapping, host paths and
// folder descriptors.
#include "platform/dos/host_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace platform::dosfs {

DosError dosErrorOf(int hostError) {
    switch (hostError) {
        case ENOENT:
            return DosError::fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return DosError::pathNotFound;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return DosError::diskFull;
        case EMFILE:
        case ENFILE:
            return DosError::tooManyOpenFiles;
        default:
            return DosError::accessDenied;  // EACCES, EPERM, EROFS, EISDIR, ELOOP, EIO ...
    }
}

std::string joinHost(const std::string& folder, const std::string& name) {
    // The root "/" already ends in a slash, so "/" and "a" give "/a", not "//a"; an empty folder
    // gives "/a" too.
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string normalHostPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        // Without a current folder to start from, the path is normalized as given and may stay
        // relative.
        absolute = path;
    }
    // Works on the text alone and follows no links: "/a/link/../b" becomes "/a/b" wherever link
    // leads.
    std::string text = absolute.lexically_normal().string();
    // Normalizing keeps a trailing slash, as in "/a/b/"; the size check spares the root "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text.empty() ? std::string("/") : text;
}

std::vector<std::string> splitHostPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    // The last part has no slash after it to store it in the loop: "/a//b" still holds "b" here.
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool isLeafName(std::string_view name) {
    // The explicit length 2 keeps the zero byte in the search set; without it the literal would
    // end after the slash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool FolderDescriptor::open(const std::string& hostPath, dev_t device, ino_t inode) {
    close();
    const int fd = ::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the check holds for the folder actually opened even if
    // the path now names another.
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != device ||
        info.st_ino != inode) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FolderDescriptor::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool isReadOnly(const std::string& hostPath, const struct stat& info) {
    return isReadOnly(AT_FDCWD, hostPath.c_str(), info);
}

bool isReadOnly(int folderFd, const char* path, const struct stat& info) {
    // AT_EACCESS asks for the effective user; a failed call, for a missing file too, counts as
    // read-only.
    return (info.st_mode & S_IWUSR) == 0 || faccessat(folderFd, path, W_OK, AT_EACCESS) != 0;
}

}  // namespace platform::dosfs
