// The exit statuses of devpk, the one place that names them; the --help text
// and the manual page list the same values. A run a signal ends dies of that
// signal after its clean-up (a shell shows 128 + its number,
// platform::signalExitCode, the status it exits with when it cannot die of
// it).
#pragma once

namespace devpk {

enum class ExitStatus : int {
    extracted = 0,      // every entry extracted whole (or the help or version shown)
    extractFailed = 1,  // anything else ("File not found." included)
    usage = 2,          // bad usage
};

// The number a status ends the process with.
constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace devpk
