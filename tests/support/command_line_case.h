// The command line of a host tool run in a folder, as one row of a test's
// table, and the checks every row gets: what the tools' command lines
// promise alike (one line on standard error, the usage hint, the status).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/text.h"

namespace testsupport {

// A row's status, given as one of the program's own (devpk::ExitStatus,
// vpk::ExitStatus, each with a `usage` status): its number, and whether it
// is the program's usage status.
struct RowStatus {
    template <typename Status>
    RowStatus(Status status)  // implicit: a row gives the program's own status
        : code(static_cast<int>(status)), usage(status == Status::usage) {}
    int code;
    bool usage;
};

struct CommandLineCase {
    std::string args;  // shell words after the program's name
    RowStatus status;
    std::string errLine;                 // the first line of standard error
    std::string outLine = {};            // the first line of standard output
    std::set<std::string> created = {};  // what the run adds below the folder
};

// Runs the program at `programPath` with the row's arguments in `folder` and
// checks its status; its first line of standard error, followed after a
// usage error by "Try 'NAME --help'." and otherwise by nothing; its first
// line of standard output, unless `outChecked` is false; and that the folder
// then holds what it held and the row's new files, nothing else. Gives the
// run for further checks.
inline CommandRun expectCommandLine(const std::string& programPath, const std::string& name,
                                    const CommandLineCase& c, const std::string& folder,
                                    bool outChecked = true) {
    const std::set<std::string> before = treeOf(folder);
    const CommandRun run = runInFolder(folder, shellQuoted(programPath) + " " + c.args);
    EXPECT_EQ(run.status, c.status.code) << run.err;
    EXPECT_EQ(firstLine(run.err), c.errLine);
    if (c.status.usage) {
        EXPECT_EQ(run.err, c.errLine + "\nTry '" + name + " --help'.\n");
    } else {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.errLine.empty() ? 0 : 1);
    }
    if (outChecked) {
        EXPECT_EQ(firstLine(run.out), c.outLine);
    }
    std::set<std::string> expected = before;
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(treeOf(folder), expected);
    return run;
}

}  // namespace testsupport
