// Running a program's command line in a folder for tests of command lines:
// exit status, standard output and standard error apart, and the files left.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

struct CommandRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs the shell command `command` in `folder` with standard input from
// /dev/null and both outputs captured (redirections inside `command` win).
inline CommandRun runInFolder(const std::string& folder, const std::string& command) {
    CommandRun run;
    const TempFolder outputs;
    const std::string outName = outputs / "out";
    const std::string errName = outputs / "err";
    const std::string line = "cd " + shellQuoted(folder) + " && { " + command + "; } >" +
                             shellQuoted(outName) + " 2>" + shellQuoted(errName) + " </dev/null";
    const int wait = std::system(line.c_str());
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    run.out = readFile(outName);
    run.err = readFile(errName);
    return run;
}

// The first line of `text`, without its line end.
inline std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Every file and folder under `folder`, as paths relative to it.
inline std::set<std::string> treeOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    }
    return names;
}

}  // namespace testsupport
