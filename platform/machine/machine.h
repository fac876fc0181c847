// The emulated PC that a DOS program runs on: its devices, its data segment,
// the DOS services and a front end. The program reaches the outside world
// only through these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/native_form_cache.h"
#include "platform/machine/pointer_pair.h"
#include "platform/machine/pointer_pair_shortcut.h"
#include "platform/machine/process_end.h"
#include "platform/machine/real_mode.h"
#include "platform/machine/video.h"

namespace platform {

struct Machine {
    Machine(DriveTable drives, std::string currentHostFolder, FrontEnd& frontEnd);

    VideoMemory video;
    KeyboardBuffer keyboard;
    MouseDriver mouse;
    DataSegment memory;
    // The native form of the routine last far-called in `memory`.
    NativeFormCache nativeForms{memory};
    DosFiles files;
    CommandInterpreter interpreter;
    FrontEnd& frontEnd;
    // Where the run ends (a host runner's, with the program's closing work);
    // without one, the same end path with none (small test rigs).
    EndPath* endPath = nullptr;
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
        return nativeForms.farCall(entryOffset, interruptHandler);
    }
    // The mouse service's account of what a hide and a show of the pointer
    // leave behind, for pointerPairChangesNothing.
    void describePointerPair(PointerPair pair) { pointerPair_.describe(std::move(pair)); }
    // Whether a hide followed by a show of the pointer would leave everything
    // as it is now (the routine's bytes, the reading, the driver, the front
    // end quiet), so that the program may leave the pair out. Exact: any
    // doubt gives false; false before the pair is described.
    bool pointerPairChangesNothing();
    // Whether the pair may be left out at all (the default); off, so that a
    // run can be compared with one that makes every call.
    void allowPointerPairShortcut(bool allowed) { pointerPair_.allow(allowed); }
    // Runs `commandLine` through the command interpreter (COMSPEC).
    int runCommand(std::string_view commandLine);
    // Today's date as DOS gives it: the front end's (the host's by default).
    DosDate date();
    // Ends the program with DOS exit code `code` (INT 21h function 4Ch)
    // through the end path. Does not return.
    [[noreturn]] void exit(int code);
    // Ends the run for a reason the host gives (a signal, a failed script).
    [[noreturn]] void end(ProgramEnd why);
    // An internal error: the terminal is given back, the message printed,
    // and the process aborts. Does not return.
    [[noreturn]] void fatal(std::string_view message);

private:
    PointerPairShortcut pointerPair_;
    bool lastRetraceBit_ = false;
    // The end path used when no runner gave one.
    ProcessEnd defaultEnd_{"", files, frontEnd};
};

}  // namespace platform
