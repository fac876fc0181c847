// A small DOS program for the host runner's tests: shows a line, then takes
// keys: 'c' makes C:\SUB current through the command interpreter, 'w' writes
// C:\OUT.TXT and leaves it open, 'r' returns from the run function, Esc ends
// with DOS exit code 7; anything else is echoed. Its closing work prints the
// final directory and whether every file was closed, and adds 10 to the code.
//
// Usage: machine_fake_program [SCRIPT DRIVE_C_FOLDER]: headless with that
// script and drive C:, else on the terminal.
#include <cstdio>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/host/host_program.h"
#include "platform/host/host_setup.h"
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
        } else if (key == "w") {
            platform::FileHandle handle = platform::noHandle;
            if (machine.files.create("C:\\OUT.TXT", handle) == platform::DosError::none) {
                const std::string text = "buffered";
                (void)machine.files.write(
                    handle, std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            }
        } else if (key == "r") {
            return;
        } else if (key == "\x1B") {
            machine.exit(7);
        } else {
            machine.video.writeText(row++, 1, "key " + key);
        }
    }
}

int closingWork(const platform::ProgramEnd& why, platform::Machine& machine) {
    std::printf("fake: %s, %d open\n",
                platform::cp437NameToUtf8(machine.files.currentDosDirectory()).c_str(),
                machine.files.openFileCount());
    return platform::defaultExitCode(why) + 10;
}

}  // namespace

int main(int argc, char** argv) {
    platform::HostSetup setup;
    setup.programName = "fake";
    std::string error;
    if (argc == 3) {
        std::string text;
        if (!platform::readHostFile(argv[1], text, error) ||
            !platform::parseScript(text, setup.script, error) ||
            !platform::mapDrive(setup.drives, 'C', argv[2], error)) {
            std::fprintf(stderr, "fake: %s\n", error.c_str());
            return 2;
        }
        setup.headless = true;
    }
    if (!platform::currentHostFolder(setup.currentFolder, error)) {
        std::fprintf(stderr, "fake: %s\n", error.c_str());
        return 2;
    }
    platform::DosProgram program;
    program.run = runFake;
    program.closingWork = closingWork;
    return platform::runDosProgram(std::move(setup), program);
}
