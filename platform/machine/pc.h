// The PC as a DOS program sees it, the one door between a DOS program and the
// host: video memory, the display status port, the keyboard, the data
// segment with far calls into it (and the tests that a pointer hide and show,
// or drawings between them, would change nothing), the DOS file services, the DOS console, the
// command interpreter, the date, the end of the program and a fatal internal error. The emulated
// machine (machine.h) is the only implementation; a DOS program includes this header and the device
// and value headers it exposes, nothing else of the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/machine/devices.h"
#include "platform/machine/dos_console.h"
#include "platform/machine/pointer_pair.h"
#include "platform/machine/real_mode.h"
#include "platform/machine/video.h"

namespace platform {

class Machine;

// The exit code a DOS program hands to DOS when it ends normally (the
// closing wipe's "exit code 0"); what it means to the host is decided above.
inline constexpr int dosNormalExit = 0;

class Pc {
public:
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // --- the screen ------------------------------------------------------------

    // Video memory of the 80 x 25 colour text mode: page 0 is shown, and
    // VideoMemory::copyPage copies one display page onto the other.
    VideoMemory& video() { return video_; }
    const VideoMemory& video() const { return video_; }
    // IN AL, port. Port 3DAh gives the retrace bit (08h); a read that would
    // see the same value as the previous one first waits for the next edge,
    // so that a polling loop does not spin the host's processor. Any other
    // port reads FFh.
    std::uint8_t readPort(std::uint16_t port);

    // --- the keyboard ----------------------------------------------------------

    // Non-blocking key read: "" when no key waits, one character, or two
    // (00h and the scan code) for an extended key.
    std::string readKey();

    // --- the data segment --------------------------------------------------------

    DataSegment& memory() { return memory_; }
    const DataSegment& memory() const { return memory_; }
    // Far call into the data segment at `entryOffset`: INT 33h issued by that
    // code goes to the mouse driver, any other interrupt stops the call with
    // an error.
    FarCallResult farCall(std::uint16_t entryOffset);
    // The mouse service's account of what a hide and a show of the pointer
    // leave behind, for pointerPairChangesNothing.
    void describePointerPair(PointerPair pair);
    // Whether a hide followed by a show of the pointer would leave everything
    // as it is now (the routine's bytes, its reading, the driver's ranges,
    // and no input, picture or end due), so that the program may leave the
    // pair out. Exact: any doubt gives false; false before the pair is
    // described.
    bool pointerPairChangesNothing();
    // A drawing of the cells in `area` that the program would frame with a
    // hide and a show of the pointer: true when the pair may be left out so
    // far; then the program draws, touching video memory alone, and calls
    // endDrawingWithoutPointerPair. False when it is to hide, draw and show
    // as usual (pointerPairChangesNothing does not hold, or the pointer's
    // cell lies in the area).
    bool beginDrawingWithoutPointerPair(const CellArea& area);
    // After that drawing: true when the pair is left out whole, as it would
    // have changed nothing. False when the show would have had something to
    // do: the hide has then been made as it would have been before the
    // drawing, and the program shows the pointer now.
    bool endDrawingWithoutPointerPair();
    // Whether a run of drawings of cells in `area`, each writing only
    // characters of `written` and each framed by a hide and a show of the
    // pointer, with nothing else between them, would show nothing before the
    // last of them, so that the program may make the last one alone (framed
    // as usual). True only where pointerPairChangesNothing holds, the
    // pointer's cell lies outside the area and the front end says that such
    // drawings keep its polls idle. Exact: any doubt gives false.
    bool drawingsUnseen(const CellArea& area, const CharacterSet& written);

    // --- DOS -------------------------------------------------------------------

    // The DOS file services (INT 21h's file functions).
    DosFiles& files() { return files_; }
    const DosFiles& files() const { return files_; }
    // The DOS console: standard input and output (INT 21h's character and
    // line functions) and the error channel. The front end's console when it
    // has one (a command-line program's), else the screen and the keyboard.
    DosConsole& console() { return *console_; }
    // Runs `commandLine` through the command interpreter (COMSPEC); its
    // output goes to the screen at the cursor. Gives the command's status.
    int runCommand(std::string_view commandLine);
    // Today's date as DOS gives it.
    DosDate date();
    // Ends the program with DOS exit code `code` (INT 21h function 4Ch).
    // Does not return.
    [[noreturn]] void exit(int code);
    // An internal error the program cannot go on from (a broken build): the
    // terminal is given back, the message printed, and the process aborts.
    [[noreturn]] void fatal(std::string_view message);

private:
    // Only a Machine is a Pc: the door's operations that reach beyond these
    // members are the machine's own (machine.cpp).
    friend class Machine;
    Pc(DriveTable drives, std::string currentHostFolder, PathForm pathForm);
    ~Pc() = default;
    Machine& machine();

    VideoMemory video_;
    DataSegment memory_;
    DosFiles files_;
    DosConsole* console_ = nullptr;
};

}  // namespace platform
