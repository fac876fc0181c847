// A host file that a program's log lines are appended to.
#include "platform/host/host_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

AppendedLog::~AppendedLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool AppendedLog::open(const std::string& path, std::string& error) {
    if (file_ != nullptr) {
        return true;
    }
    // Without O_NONBLOCK, opening a FIFO that nobody reads would wait for
    // ever; with it, such an open fails at once, and one with a reader is
    // refused below like every other file that is not a regular one.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    file_ = ::fdopen(fd, "a");
    if (file_ == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}

void AppendedLog::writeLine(std::string_view line) {
    if (file_ == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace platform
