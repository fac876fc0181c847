// The devpk program: unpacks packet archives into a folder.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "devpk/devpk.h"
#include "platform/host/command_line.h"

int main(int argc, char** argv) {
    // Before any file is opened: no archive or entry may take the number of
    // a closed standard stream.
    platform::reserveStandardDescriptors();
    devpk::Options options;
    std::string out;
    std::string err;
    if (const auto status = devpk::readCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                   options, out, err)) {
        if (const int error = platform::writeText(STDOUT_FILENO, out); error != 0) {
            err += "devpk: cannot write standard output: " + platform::hostErrorText(error) + "\n";
            platform::writeText(STDERR_FILENO, err);
            return platform::exitCode(platform::ExitStatus::extractFailed);
        }
        platform::writeText(STDERR_FILENO, err);
        return platform::exitCode(*status);
    }
    platform::ignoreFileSizeSignal();
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) {
        platform::writeText(STDERR_FILENO, "devpk: cannot find the current folder: " +
                                               platform::hostErrorText(errno) + "\n");
        return platform::exitCode(platform::ExitStatus::extractFailed);
    }
    // No drives: archive names are host paths, relative to this folder.
    platform::DosFiles files(platform::DriveTable{}, folder, devpk::pathForm);
    platform::Console console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    return platform::exitCode(devpk::runDevpk(options, console, files));
}
