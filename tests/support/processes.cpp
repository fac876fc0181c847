// Processes a test starts, and what the kernel says about them.
#include "tests/support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace testsupport {

pid_t startChild(const std::string& program, const std::vector<std::string>& argv,
                 const std::filesystem::path& folder, const std::filesystem::path& outFile,
                 const std::function<void()>& inChild) {
    // Made before the fork: the child only opens, duplicates and starts.
    std::vector<std::string> copies = argv;
    std::vector<char*> words;
    for (std::string& word : copies) {
        words.push_back(word.data());
    }
    words.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || null < 0 || chdir(folder.c_str()) != 0) {
            _exit(120);
        }
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (inChild) {
            inChild();
        }
        execv(program.c_str(), words.data());
        _exit(121);
    }
    return child;
}

bool stopProcess(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // The state follows the name in brackets, which may hold blanks.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) {
            return false;  // gone
        }
        const char state = line[nameEnd + 2];
        if (state == 'T') {
            return true;
        }
        if (state == 'Z' || state == 'X') {
            return false;
        }
        usleep(100);  // for the other process, not for a clock
    }
    return false;
}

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
