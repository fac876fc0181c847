// A small DOS program for the host runner's tests: shows a line, then takes
// keys: 'c' makes C:\SUB current through the command interpreter, 'r' returns
// from the run function, Esc ends with status 7; anything else is echoed.
#include <string>

#include "platform/host/host_program.h"
#include "platform/machine/machine.h"

namespace {

void runFake(platform::Machine& machine) {
    machine.video.writeText(1, 1, "fake ready");
    int row = 2;
    while (true) {
        const std::string key = machine.readKey();
        if (key.empty()) {
            machine.readPort(0x3DA);
            continue;
        }
        if (key == "c") {
            machine.runCommand("MD C:\\SUB");
            machine.runCommand("C:");
            machine.runCommand("cd\\SUB");
        } else if (key == "r") {
            return;
        } else if (key == "\x1B") {
            machine.exit(7);
        } else {
            machine.video.writeText(row++, 1, "key " + key);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const platform::DosProgram program{"fake", "tests the host runner", &runFake};
    return platform::runDosProgram(program, argc, argv);
}
