// The exit statuses of vpk, the one place that names them; the --help text
// and the manual page list the same values.
#pragma once

namespace vpk {

enum class ExitStatus : int {
    done = 0,             // the command did what it was asked (or the help or version shown)
    archiveProblems = 1,  // the archive is damaged, or a file could not be read or written
    usage = 2,            // bad usage
};

// The number a status ends the process with.
constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace vpk
