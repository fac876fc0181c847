// The emulated PC that the installer runs on: its devices, its data segment,
// the DOS services and a front end. The program reaches the outside world
// only through these.
#pragma once

#include <cstdint>
#include <string>

#include "installer/install_report.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/real_mode.h"
#include "platform/machine/video.h"

namespace platform {

// A DOS date.
struct DosDate {
    int month = 1;
    int day = 1;
    int year = 1980;
};

struct Machine {
    Machine(DriveTable drives, std::string currentHostFolder, FrontEnd& frontEnd);

    VideoMemory video;
    KeyboardBuffer keyboard;
    MouseDriver mouse;
    DataSegment memory;
    DosFiles files;
    CommandInterpreter interpreter;
    FrontEnd& frontEnd;
    // What the program reports about its run, read by the host runner at the end.
    ProgramReport report;
    // The handler farCall gives the code: INT 33h goes to mouseInterrupt,
    // nothing else is served. Built once, as far calls come by the thousand.
    InterruptHandler interruptHandler;

    // IN AL, port. Port 3DAh gives the retrace bit (08h); a read that would
    // see the same value as the previous one first waits for the next edge,
    // so that a polling loop does not spin the host's processor.
    std::uint8_t readPort(std::uint16_t port);
    // Non-blocking key read: "" when no key waits, one character, or two
    // (00h and the scan code) for an extended key.
    std::string readKey();
    // INT 33h.
    void mouseInterrupt(Registers& registers);
    // Far call into `memory` at `entryOffset`; INT 33h issued by that code goes
    // to mouseInterrupt, any other interrupt stops the call with an error.
    FarCallResult farCall(std::uint16_t entryOffset) {
        return platform::farCall(memory, entryOffset, interruptHandler);
    }
    // Runs `commandLine` through the command interpreter (COMSPEC).
    int runCommand(std::string_view commandLine);
    // Today's date from the host's local clock.
    DosDate date() const;
    // Ends the program: flushes and closes every open DOS file, then the
    // front end restores the terminal and ends the process. Does not return.
    [[noreturn]] void exit(int status);

private:
    bool lastRetraceBit_ = false;
};

}  // namespace platform
