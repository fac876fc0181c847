// A host file that a program's log lines are appended to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// A log file on the host, appended to line by line. Each line reaches the
// file at once, so that the log is whole however the process ends. A log
// that could not be opened takes its lines without a word: the log is an
// aid, and its absence changes nothing else.
class AppendedLog {
public:
    AppendedLog() = default;
    ~AppendedLog();
    AppendedLog(const AppendedLog&) = delete;
    AppendedLog& operator=(const AppendedLog&) = delete;

    // Opens the file at `path` for appending (created when missing); an empty
    // path opens nothing. False when no file is open afterwards.
    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    // Appends `line` and a line end, and flushes them.
    void writeLine(std::string_view line);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace platform
