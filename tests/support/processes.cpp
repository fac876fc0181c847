// What the kernel says about a process a test started.
#include "tests/support/processes.h"

#include <fstream>
#include <string>

namespace testsupport {

bool waitingForALock(pid_t pid) {
    // A waiting lock's line has "->" before the waiter's fields.
    std::ifstream locks("/proc/locks");
    const std::string wanted = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
