// The exit statuses of velins, the one place that names them; the --help
// text and the manual page list the same values. A run a signal ends dies
// of that signal after its clean-up (a shell shows 128 + its number,
// platform::signalExitCode, the status it exits with when it cannot die of
// it).
#pragma once

namespace velins {

enum class ExitStatus : int {
    ok = 0,                   // asked for its help or version, and shown them
    installed = 0,            // every file of the installation was written completely
    nothingInstalled = 1,     // by the user's choice: terms declined, Esc in the field or the list
    usage = 2,                // bad usage or a bad answer file, or no terminal
    scriptFailed = 3,         // a headless script failed, or a screen never came
    installedIncomplete = 4,  // installed, but a file of the installation is missing or cut
    // --verify and --remove (bad usage and refusals are `usage`):
    checked = 0,  // --verify: every file as installed; --remove: every file gone or still another
                  // packet's
    differs = 4,  // --verify: a file changed or missing; --remove: a changed file kept, or a file
                  // not deleted
};

// The number a status ends the process with.
constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace velins
