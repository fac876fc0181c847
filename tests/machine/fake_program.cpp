// A small DOS program for the host runner's tests: shows a line, then takes
// keys: 'c' makes C:\SUB current through the command interpreter, 'w' writes
// C:\OUT.TXT and leaves it open, 's' writes C:\STALL.TXT and then stalls
// for FAKE_STALL_SECONDS (default 3) without a device call, as a program in
// long work does, 'r' returns from the run function, Esc ends with DOS exit
// code 7; anything else is echoed. Its closing work prints the final
// directory and whether every file was closed, and maps the end to a status
// 10 above the code.
//
// Usage: machine_fake_program [SCRIPT DRIVE_C_FOLDER]: headless with that
// script and drive C:, else on the terminal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/cp437.h"
#include "platform/host/host_program.h"
#include "platform/host/host_setup.h"
#include "platform/machine/pc.h"

namespace {

// Real time passes; signals only interrupt the sleeps.
void stall() {
    const char* seconds = std::getenv("FAKE_STALL_SECONDS");
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 3);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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
        } else if (key == "s") {
            platform::FileHandle handle = platform::noHandle;
            if (pc.files().create("C:\\STALL.TXT", handle) == platform::DosError::none) {
                (void)pc.files().close(handle);
            }
            stall();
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
