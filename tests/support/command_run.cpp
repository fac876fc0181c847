// Running a shell command for tests: its exit status and both outputs.
#include "tests/support/command_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    const TempFolder outputs;
    const std::string outName = outputs / "out";
    const std::string errName = outputs / "err";
    // The braces put the redirections on the whole command list, and the line end before the
    // closing brace ends a command that has no semicolon of its own.
    const std::string line = "{ " + command + "\n} >" + shellQuoted(outName) + " 2>" +
                             shellQuoted(errName) + " </dev/null";
    const int wait = std::system(line.c_str());
    if (wait == -1) {
        return run;
    }
    // A shell that exits with 3 gives 3; one ended by signal 9 gives 128 + 9 = 137.
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    // Both outputs must be read before the temporary folder goes at the return.
    run.out = readFile(outName);
    run.err = readFile(errName);
    return run;
}

CommandRun runInFolder(const std::string& folder, const std::string& command) {
    return runCommand("cd " + shellQuoted(folder) + " && " + command);
}

}  // namespace testsupport
