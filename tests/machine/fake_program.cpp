// A small DOS program for the host runner's tests: shows a line, then takes
// keys: 'c' makes C:\SUB current through the command interpreter, 'w' writes
// C:\OUT.TXT and leaves it open, 'r' returns from the run function, Esc ends
// with DOS exit code 7; anything else is echoed. Its closing work prints the
// final directory and whether every file was closed, and maps the end to a
// status 10 above the code.
//
// Usage: machine_fake_program [SCRIPT DRIVE_C_FOLDER]: headless with that
// script and drive C:, else on the terminal.
#include <cstdio>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/host/host_program.h"
#include "platform/host/host_setup.h"
#include "platform/machine/pc.h"

namespace {

void runFake(platform::Pc& pc) {
    pc.video().writeText(1, 1, "fake ready");
    int row = 2;
    while (true) {
        const std::string key = pc.readKey();
        if (key.empty()) {
            pc.readPort(0x3DA);
            continue;
        }
        if (key == "c") {
            pc.runCommand("MD C:\\SUB");
            pc.runCommand("C:");
            pc.runCommand("cd\\SUB");
        } else if (key == "w") {
            platform::FileHandle handle = platform::noHandle;
            if (pc.files().create("C:\\OUT.TXT", handle) == platform::DosError::none) {
                const std::string text = "buffered";
                (void)pc.files().write(
                    handle, std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            }
        } else if (key == "r") {
            return;
        } else if (key == "\x1B") {
            pc.exit(7);
        } else {
            pc.video().writeText(row++, 1, "key " + key);
        }
    }
}

// Its own statuses, 10 above what the end gives: the DOS exit code, the
// signal rule, 3 for a failed script; 2 when the terminal is missing.
int statusOf(const platform::ProgramEnd& why) {
    switch (why.cause) {
        case platform::ProgramEnd::Cause::exited:
            return why.code + 10;
        case platform::ProgramEnd::Cause::signal:
            return platform::signalExitCode(why.code) + 10;
        case platform::ProgramEnd::Cause::scriptFailed:
            return 3 + 10;
        case platform::ProgramEnd::Cause::frontEndFailed:
            break;
    }
    return 2;
}

int closingWork(const platform::ProgramEnd& why, platform::Pc& pc) {
    std::printf("fake: %s, %d open\n",
                platform::cp437NameToUtf8(pc.files().currentDosDirectory()).c_str(),
                pc.files().openFileCount());
    return statusOf(why);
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
        setup.frontEnd = platform::FrontEndKind::headless;
    }
    if (!platform::currentHostFolder(setup.currentFolder, error)) {
        std::fprintf(stderr, "fake: %s\n", error.c_str());
        return 2;
    }
    platform::DosProgram program;
    program.run = runFake;
    program.closingWork = closingWork;
    return statusOf(platform::runDosProgram(std::move(setup), program));
}
