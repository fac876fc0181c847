// The devpk program: unpacks packet archives into a folder.
#include <string>
#include <vector>

#include "devpk/devpk.h"

int main(int argc, char** argv) {
    return devpk::runDevpkProgram(std::vector<std::string>(argv + 1, argv + argc));
}
