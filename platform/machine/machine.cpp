// The emulated PC: routes the program's device calls to the devices and hands
// control to the front end at every poll.
#include "platform/machine/machine.h"

namespace platform {

Machine::Machine(DriveTable drives, std::string currentHostFolder, FrontEnd& frontEndRef)
    : files(std::move(drives), std::move(currentHostFolder)),
      interpreter(files, [this](std::string_view text) { video.writeConsole(text); }),
      frontEnd(frontEndRef),
      interruptHandler([this](std::uint8_t number, Registers& registers) {
          if (number != 0x33) {
              return false;
          }
          mouseInterrupt(registers);
          return true;
      }) {}

std::uint8_t Machine::readPort(std::uint16_t port) {
    if (port != 0x3DA) {
        return 0xFF;
    }
    frontEnd.poll(PollKind::statusPort);
    bool retrace = FrameTiming::inRetrace(frontEnd.now());
    if (retrace == lastRetraceBit_) {
        // The value would repeat: sleep (or jump virtual time) to the edge
        // instead of letting the program spin on the port.
        // The read reports the state just after that edge, even when the host
        // wakes late (the retrace lasts only 64 microseconds).
        frontEnd.waitUntil(FrameTiming::nextEdge(frontEnd.now()));
        retrace = !lastRetraceBit_;
    }
    lastRetraceBit_ = retrace;
    return retrace ? 0x08 : 0x00;  // bit 3: vertical retrace in progress
}

std::string Machine::readKey() {
    frontEnd.poll(PollKind::keyboardRead);
    Key key;
    if (!keyboard.take(key)) {
        return {};
    }
    return key.text();
}

void Machine::mouseInterrupt(Registers& registers) {
    frontEnd.poll(registers.ax == 3 ? PollKind::mouseRead : PollKind::other);
    mouse.interrupt(registers);
}

bool Machine::pointerPairChangesNothing() {
    return pointerPair_.changesNothing(memory, nativeForms, mouse, frontEnd);
}

int Machine::runCommand(std::string_view commandLine) {
    return interpreter.run(commandLine);
}

DosDate Machine::date() {
    return frontEnd.today();
}

void Machine::exit(int code) {
    end(ProgramEnd{ProgramEnd::Cause::exited, code});
}

// Without a runner's end path the default one ends the process just the same.
void Machine::end(ProgramEnd why) {
    (endPath != nullptr ? *endPath : defaultEnd_).end(why);
    std::abort();  // not reached: an end path never returns
}

void Machine::fatal(std::string_view message) {
    (endPath != nullptr ? *endPath : defaultEnd_).fatal(message);
    std::abort();  // not reached
}

}  // namespace platform
