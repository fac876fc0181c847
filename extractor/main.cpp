// The devpk program: unpacks one packet archive into the current folder.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "extractor/extractor.h"

int main(int argc, char** argv) {
    std::string out;
    std::string err;
    const int status =
        extractor::handleArguments(std::vector<std::string>(argv + 1, argv + argc), out, err);
    if (status >= 0) {
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return status;
    }
    platform::ignoreFileSizeSignal();
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) {
        std::perror("devpk: cannot find the current folder");
        return extractor::exitFailure;
    }
    // No drives: the typed name is a host path, relative to this folder.
    platform::DosFiles files(platform::DriveTable{}, folder);
    platform::Console console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    return extractor::runExtractor(console, files);
}
