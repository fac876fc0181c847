// The one way a process that runs a DOS program ends: every DOS file closed,
// the front end stopped (the terminal given back), the closing work done,
// every output stream flushed, then the exit with the status that work gave,
// or, for a run a signal ended, death by that signal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/machine/front_end.h"

namespace platform {

// The exit status of a run that ended for `why` when no program maps the end
// to a status of its own (a small test rig; a second end during the closing
// work): the DOS exit code, the signal rule, or EXIT_FAILURE for a run the
// host ended otherwise. The host names no program's statuses.
int plainExitCode(const ProgramEnd& why);

class ProcessEnd final : public EndPath {
public:
    // What the program adds once the run is over and the terminal is back
    // (summary lines, files for the shell): returns the exit status, which
    // the program maps from `why` (its own statuses, the signal rule).
    using ClosingWork = std::function<int(const ProgramEnd& why)>;
    // Ends the process by the signal it is given with that signal's default
    // action; returns when the signal would not end it (the process was
    // started with it ignored).
    using SignalDeath = void (*)(int signalNumber);

    // `programName` starts the messages on stderr (none when empty). Without
    // closing work the status is plainExitCode's. Without `signalDeath` a
    // run a signal ended exits with the status too.
    ProcessEnd(std::string programName, DosFiles& files, FrontEnd& frontEnd,
               ClosingWork closingWork = {}, SignalDeath signalDeath = nullptr);

    // Ends the process: a run a signal ended dies of that signal once the
    // closing work is done, so that the parent (a shell loop) sees it; the
    // status counts only when the signal does not end the process. An end
    // that starts while one is under way (during the closing work) leaves at
    // once with the plain status.
    [[noreturn]] void end(ProgramEnd why) override;
    // Closes the files, gives the terminal back, then prints "NAME: internal
    // error: MESSAGE" and aborts.
    [[noreturn]] void fatal(std::string_view message) override;

private:
    std::string programName_;
    DosFiles& files_;
    FrontEnd& frontEnd_;
    ClosingWork closingWork_;
    SignalDeath signalDeath_;
    bool ending_ = false;
};

}  // namespace platform
