// Processes a test starts, and what the kernel says about them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Starts `program` with the words `argv` (its name first) as a child of this
// process, in `folder`, its standard output into `outFile` (made or
// emptied), its standard input and error on /dev/null. `inChild` runs in the
// child just before the program starts (to ignore a signal, set a
// variable). A child that cannot be set up so exits with 120, one that
// cannot start the program with 121. The child's process id; -1 when it
// cannot be made.
pid_t startChild(const std::string& program, const std::vector<std::string>& argv,
                 const std::filesystem::path& folder, const std::filesystem::path& outFile,
                 const std::function<void()>& inChild = {});

// Stops process `pid` with SIGSTOP and waits until the kernel shows it
// stopped; false when it does not stop within ten seconds (it has ended).
bool stopProcess(pid_t pid);

// Whether /proc/locks shows process `pid` waiting for a file lock.
bool waitingForALock(pid_t pid);

}  // namespace testsupport
