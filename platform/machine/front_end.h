// The interface between the emulated machine and the outside world. A front
// end supplies time and input and shows the screen; it decides nothing of the
// programs' behaviour.
#pragma once

#include <cstdint>

namespace platform {

struct Machine;

// What the program was doing when it handed control to the front end.
enum class PollKind {
    mouseRead,     // INT 33h function 3
    keyboardRead,  // non-blocking key read
    statusPort,    // port 3DAh
    other,         // any other device call (mouse show/hide ...): a chance to
                   // present during long work; costs no virtual time
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // The machine's clock in nanoseconds: real time in a terminal, virtual
    // time in the headless front end. Never goes backwards.
    virtual std::uint64_t now() = 0;
    // Waits until the clock reaches `time`, serving input and the display
    // meanwhile (a real wait in a terminal; a jump of virtual time headless).
    virtual void waitUntil(std::uint64_t time) = 0;
    // The program polled a device: feed pending input into the devices, present
    // the screen if due, and (headless) let a little virtual time pass.
    virtual void poll(PollKind kind) = 0;
    // Ends the process with `status` after restoring whatever the front end
    // changed (terminal modes). Does not return.
    [[noreturn]] virtual void endProgram(int status) = 0;
};

}  // namespace platform
