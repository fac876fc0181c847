// Running a shell command for tests: its exit status and both outputs, in a
// folder when asked, or with its output into a pipe nobody reads.
#pragma once

#include <string>

namespace testsupport {

struct CommandRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs the shell command `command` with standard input from /dev/null and
// both outputs captured (redirections inside `command` win); status -1 when
// no shell could be started.
CommandRun runCommand(const std::string& command);
// The same in `folder` as the current folder.
CommandRun runInFolder(const std::string& folder, const std::string& command);
// The same with standard output a pipe whose reader has gone (as after
// `| head` has read its lines and ended), and SIGPIPE at its default
// action whatever this process has: `out` stays empty.
CommandRun runIntoClosedPipe(const std::string& folder, const std::string& command);

}  // namespace testsupport
