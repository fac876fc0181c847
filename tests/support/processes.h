// What the kernel says about a process a test started.
#pragma once

#include <sys/types.h>

namespace testsupport {

// Whether /proc/locks shows process `pid` waiting for a file lock.
bool waitingForALock(pid_t pid);

}  // namespace testsupport
