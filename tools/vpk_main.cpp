// The vpk program: creates, lists and checks packet archives.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/command_line.h"
#include "tools/vpk.h"

int main(int argc, char** argv) {
    // Before any file is opened: no archive may take the number of a closed
    // standard stream.
    platform::reserveStandardDescriptors();
    // A reader that goes away makes an output failure, reported like any other.
    platform::ignoreBrokenPipes();
    std::string out;
    std::string err;
    vpk::ExitStatus status = vpk::runVpk(std::vector<std::string>(argv + 1, argv + argc), out, err);
    if (const int error = platform::writeText(STDOUT_FILENO, out); error != 0) {
        err += "vpk: cannot write standard output: " + platform::hostErrorText(error) + "\n";
        status = vpk::ExitStatus::archiveProblems;
    }
    platform::writeText(STDERR_FILENO, err);
    return vpk::exitCode(status);
}
