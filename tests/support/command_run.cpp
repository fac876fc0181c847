// Running a shell command for tests: its exit status and both outputs.
#include "tests/support/command_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

// Runs shell commands and hands back how they ended and what they wrote. The outputs go to files
// in a temporary folder, which are read back before that folder is removed on return. The variant
// for a folder only puts a cd in front and uses the plain runner, while the closed-pipe one forks
// its own shell, since its standard output must be a pipe end and not a file.
CommandRun runCommand(const std::string& command) {
    CommandRun run;
    const TempFolder outputs;
    const std::string outName = outputs / "out";
    const std::string errName = outputs / "err";
    // The braces make the redirections cover a whole list such as "a; b", and the newline ends the
    // command even when its last line is a comment.
    const std::string line = "{ " + command + "\n} >" + shellQuoted(outName) + " 2>" +
                             shellQuoted(errName) + " </dev/null";
    const int wait = std::system(line.c_str());
    if (wait == -1) {
        return run;
    }
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    run.out = readFile(outName);
    run.err = readFile(errName);
    return run;
}

CommandRun runInFolder(const std::string& folder, const std::string& command) {
    return runCommand("cd " + shellQuoted(folder) + " && " + command);
}

CommandRun runIntoClosedPipe(const std::string& folder, const std::string& command) {
    CommandRun run;
    const TempFolder outputs;
    const std::string errName = outputs / "err";
    int ends[2];
    if (::pipe(ends) != 0) {
        return run;
    }
    ::close(ends[0]);  // the reader has gone before the first write
    const std::string line = "cd " + shellQuoted(folder) + " && " + command;
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (err < 0 || null < 0) {
            ::_exit(120);
        }
        ::dup2(null, STDIN_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int wait = 0;
    // A failed fork must be caught first: waitpid(-1) would wait for any child of this process.
    if (child < 0 || ::waitpid(child, &wait, 0) != child) {
        return run;
    }
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    run.err = readFile(errName);
    return run;
}

}  // namespace testsupport
