// The exit statuses of the three programs, the one place that names them.
// Every program ends with one of these, or with 128 + n when signal n ended
// it; the --help texts and the manual pages list the same values.
#pragma once

namespace platform {

enum class ExitStatus : int {
    // every program
    ok = 0,  // asked for its help or version, and shown them

    // velins
    installed = 0,            // every file of the installation was written completely
    nothingInstalled = 1,     // by the user's choice: terms declined, Esc in the field or the list
    usage = 2,                // bad usage or a bad answer file (devpk and vpk: bad usage)
    scriptFailed = 3,         // a headless script failed, or a screen never came
    installedIncomplete = 4,  // installed, but a file of the installation is missing or cut

    // devpk
    extracted = 0,      // every entry extracted whole (or the help or version shown)
    extractFailed = 1,  // anything else ("File not found." included)

    // vpk
    done = 0,             // the command did what it was asked
    archiveProblems = 1,  // the archive is damaged, or a file could not be read or written
};

// The number a status ends the process with.
constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}

// The status of a process that signal `signalNumber` ended (SIGINT gives 130).
constexpr int signalExitCode(int signalNumber) {
    return 128 + signalNumber;
}

}  // namespace platform
