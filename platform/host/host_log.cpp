// A host file that a program's log lines are appended to.
#include "platform/host/host_log.h"

namespace platform {

AppendedLog::~AppendedLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool AppendedLog::open(const std::string& path) {
    if (file_ == nullptr && !path.empty()) {
        file_ = std::fopen(path.c_str(), "a");
    }
    return file_ != nullptr;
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
