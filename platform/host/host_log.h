// A host file that a program's log lines are appended to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// A log file on the host, appended to line by line. Each line reaches the
// file at once, so that the log is whole however the process ends. A line
// that cannot be written is dropped without a word: the log is an aid, and
// its failing changes nothing else.
class AppendedLog {
public:
    AppendedLog() = default;
    ~AppendedLog();
    AppendedLog(const AppendedLog&) = delete;
    AppendedLog& operator=(const AppendedLog&) = delete;

    // Opens the regular file at `path` for appending (created when missing).
    // Never waits: a FIFO, a device or a folder there is refused, as is a
    // path that cannot be opened. False with the reason in `error`; no file
    // is open then.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    // Appends `line` and a line end, and flushes them.
    void writeLine(std::string_view line);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace platform
