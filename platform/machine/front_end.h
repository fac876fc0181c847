// The interface between the emulated machine and the outside world. A front
// end supplies time, the date and input and shows the screen; it decides
// nothing of the programs' behaviour. Also the one way a program's run ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine/devices.h"
#include "platform/machine/dos_console.h"
#include "platform/machine/video.h"

namespace platform {

class Machine;

// What the program was doing when it handed control to the front end.
enum class PollKind {
    mouseRead,     // INT 33h function 3
    keyboardRead,  // non-blocking key read
    statusPort,    // port 3DAh
    other,         // any other device call (mouse show/hide ...): a chance to
                   // present during long work; costs no virtual time
};

// Why a program's run ended.
struct ProgramEnd {
    enum class Cause {
        exited,          // the program ended itself; `code` is its DOS exit code
        signal,          // the host asked it to end; `code` is the signal number
        scriptFailed,    // a headless script could not be carried out (the front end said why)
        frontEndFailed,  // the front end could not start (the runner said why); nothing ran
    };
    Cause cause = Cause::exited;
    int code = 0;
};

// The signal rule: the status a shell shows for a process that signal
// `signalNumber` ended (SIGINT gives 130), whatever the program. A run a
// signal ended dies of it after the end path; this status is the one it
// exits with when the signal cannot end it (ignored since the start).
constexpr int signalExitCode(int signalNumber) {
    return 128 + signalNumber;
}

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
    // Whether polls of kind `other` made now would change nothing: feed no
    // input, present nothing, end nothing, carry out no script command. A
    // program may leave out device calls whose effects cancel out (a hide and
    // a show of the pointer) only while this holds. Cheap: no clock is read.
    // It may do what such a poll would do first without depending on the
    // devices (note the picture for a trace, search it for a script's text),
    // so that the answer stays true for the same picture.
    virtual bool quiet() { return false; }
    // Whether quiet() still holds, given that it held when events() stood
    // where it stands now and the picture has not changed since: then only
    // what comes asynchronously (a signal, a timer) can have ended it. A
    // front end that answers this more cheaply than quiet() raises events()
    // whenever anything else that quiet() depends on may change.
    virtual bool stillQuiet() { return quiet(); }
    // Asked while quiet() holds: whether it would go on holding through
    // drawings of the program that write only characters of `written` into
    // page 0, with nothing between them but polls of kind `other` (which it
    // makes quiet), so that no picture but the last could be seen. Exact:
    // any doubt gives false, as this default does.
    virtual bool drawingsUnseen(const CharacterSet& written) {
        static_cast<void>(written);
        return false;
    }
    // A count of the front end's own changes of state (its polls, waits and
    // script steps); see stillQuiet.
    std::uint64_t events() const { return events_; }
    // The date the program reads (DOS's get-date): the host's local date
    // unless the front end has been told a fixed one.
    virtual DosDate today() = 0;
    // The DOS console, when the front end carries one to the host (a
    // command-line program's standard streams); else the machine's screen
    // serves as the console.
    virtual DosConsole* console() { return nullptr; }
    // Gives back what the front end took over (the terminal's modes), once,
    // as the run ends; afterwards it shows and reads nothing. A front end
    // that knows the run failed (a script with commands left) says so in `end`.
    virtual void stop(ProgramEnd& end) = 0;

protected:
    void noteEvent() { ++events_; }

private:
    std::uint64_t events_ = 0;
};

// The host's one way to end a process that runs a program: close every DOS
// file, stop the front end, do the closing work, flush, exit.
class EndPath {
public:
    virtual ~EndPath() = default;
    [[noreturn]] virtual void end(ProgramEnd why) = 0;
    // An internal error the program cannot go on from: the terminal is given
    // back first, then the message is printed, and the process aborts.
    [[noreturn]] virtual void fatal(std::string_view message) = 0;
};

}  // namespace platform
